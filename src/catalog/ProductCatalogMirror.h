#pragma once

#include "catalog/ProductDraft.h"
#include "catalog/ProductNamed.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class AppDatabase;

// Writes what the products screen learns from the server into the local
// catalogue, one row per sellable variation, so the counter sees it before
// the next sync. Store errors are logged and skipped.
namespace ProductCatalogMirror {

// Products of a server list (first page, search): one row per variation
// with its stock summed over the locations, in one write. A product marked
// not for selling loses its rows instead.
void ingestRemoteProducts(AppDatabase& db, const QList<QJsonObject>& products);
void ingestRemoteProduct(AppDatabase& db, const QJsonObject& product);

struct References {
    QList<ProductNamed> units;
    QList<ProductNamed> brands;
    QList<ProductNamed> categories;
};

// A saved product replaces every row of its product, keeping the local stock
// of each variation. `draft` is the mapped saved product. Returns the first
// variation id written, none when nothing was written.
std::optional<qint64> ingestSaved(AppDatabase& db, const QJsonObject& product, const QString& name,
                                  const ProductDraft& draft, const References& refs);

} // namespace ProductCatalogMirror
