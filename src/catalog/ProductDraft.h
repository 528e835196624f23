#pragma once

#include "catalog/ProductVariantStock.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One value of a variation group with its own code, prices and picture.
struct ProductVariantDraft {
    QUuid id = QUuid::createUuid(); // editor identity only
    std::optional<qint64> serverId;
    std::optional<qint64> templateValueId;
    QString value;
    QString sku;
    double purchasePrice = 0;
    double purchasePriceIncTax = 0;
    double profitPercent = 25;
    double sellPrice = 0;
    double sellPriceIncTax = 0;
    std::optional<QString> imageURL;
    std::optional<QString> imageBase64;

    friend bool operator==(const ProductVariantDraft&, const ProductVariantDraft&) = default;
};

// One variation group (a colour, a size) of a variable product.
struct ProductVariationGroupDraft {
    QUuid id = QUuid::createUuid();
    std::optional<qint64> serverId;
    std::optional<qint64> templateId;
    QString name;
    QList<ProductVariantDraft> variants;

    friend bool operator==(const ProductVariationGroupDraft&, const ProductVariationGroupDraft&) = default;
};

// The stock of a product at one location.
struct LocationStock {
    qint64 id = 0;
    QString name;
    double qty = 0;

    friend bool operator==(const LocationStock&, const LocationStock&) = default;
};

// The editable form of one product: a plain value, copied and replaced whole.
// A default-built draft is the empty new product.
struct ProductDraft {
    std::optional<qint64> id;
    qint64 variationId = 0;
    // As read (DisplayFormat::outsideName: cut to what a screen holds).
    QString name;
    // The name as the server sent it, whole: what the detail's "copy the
    // whole text" copies. Empty when the server gave none.
    QString wholeName;
    QString sku;
    QString barcodeType = QStringLiteral("C128");
    QString productType = QStringLiteral("single");
    qint64 unitId = 0;
    qint64 brandId = 0;
    qint64 categoryId = 0;
    qint64 subCategoryId = 0;
    qint64 locationId = 0;
    QSet<qint64> locationIds;
    bool enableStock = true;
    bool enableSrNo = false;
    bool notForSelling = false;
    QString alertQty;
    qint64 warrantyId = 0;
    qint64 secondaryUnitId = 0;
    QSet<qint64> subUnitIds;
    QString weight;
    QString expiryPeriod;
    QString expiryPeriodType = QStringLiteral("months");
    QString preparationMinutes;
    QString dgiCpbs;
    QStringList customFields = QStringList(4, QString());
    bool disableWebshopSync = false;
    QString description;
    qint64 taxId = 0;
    QString taxType = QStringLiteral("exclusive");
    double purchasePrice = 0;
    double purchasePriceIncTax = 0;
    double profitPercent = 25;
    double sellPrice = 0;
    double sellPriceIncTax = 0;
    QList<ProductVariationGroupDraft> variationGroups;
    std::optional<QString> imageURL;
    std::optional<QString> imageBase64;
    QList<LocationStock> locationStocks;
    QList<ProductVariantStock> variantStocks;

    friend bool operator==(const ProductDraft&, const ProductDraft&) = default;
};
