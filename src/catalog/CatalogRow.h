#pragma once

#include <QString>

// One entry of a catalogue page of the products hub (units, categories,
// brands, warranties, variation templates, selling-price groups).
struct CatalogRow {
    qint64 id = 0;
    QString name;
    QString extra;
    QString description;
    int duration = 1;
    QString durationType = QStringLiteral("months");
    QString shortName;
    QString shortCode;
    bool allowDecimal = false;
    qint64 parentId = 0;

    friend bool operator==(const CatalogRow&, const CatalogRow&) = default;
};

// The four simple catalogue lists.
enum class CatalogKind { units, categories, brands, warranties };
