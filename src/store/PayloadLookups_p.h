#pragma once

// The catalogue, contact and location reads that completing many sale
// records shares, each read once (not installed beyond the store library).

#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"

#include <QHash>
#include <QJsonObject>

#include <optional>

struct AppDatabase::PayloadLookups {
    QHash<qint64, std::optional<CatalogItem>> byVariation;
    QHash<qint64, std::optional<CatalogItem>> byProduct;
    QHash<qint64, std::optional<LocalContact>> contacts;
    QHash<qint64, std::optional<QJsonObject>> locations;

    template <typename T, typename Read>
    static const std::optional<T>& remembered(QHash<qint64, std::optional<T>>& kept, qint64 id, Read read)
    {
        auto it = kept.find(id);
        if (it == kept.end())
            it = kept.insert(id, read(id));
        return *it;
    }
};
