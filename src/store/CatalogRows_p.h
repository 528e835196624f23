#pragma once

#include "store/CatalogItem.h"
#include "store/SQLiteStore.h"

#include <QList>

#include <QString>


// What the catalogue's lookups and its search share.
namespace catalogrows {

// The price as read: NULL for a variation the server gave no usable price.
inline const QString kPriceColumn = QStringLiteral("CASE WHEN price_missing=1 THEN NULL ELSE price END");
// The stock as read: NULL for one the server gave unreadable.
inline const QString kQtyColumn = QStringLiteral("CASE WHEN qty_missing=1 THEN NULL ELSE qty END");
inline const QString kFullColumns = QStringLiteral("SELECT variation_id,product_id,name,sku,") + kPriceColumn
    + QStringLiteral(",") + kQtyColumn + QStringLiteral(",enable_stock,image_url,category_name,sub_category_name,"
                     "brand_name,unit_name,purchase_price,product_sku FROM ob_sku");
// Set in ob_kv while the index misses rows that were never logged: searches
// scan, and the next fold rebuilds the index from the whole table.
inline const QString kRebuildKey = QStringLiteral("catalog_search_rebuild");

// A row of kFullColumns (`full`) or of its first seven columns.
CatalogItem readItem(const SQLiteRow& row, bool full);

// "`select` variation_id IN (...)" for the rows of `ids` (a removed one is
// missing), a few dozen a statement: `select` ends in WHERE or AND, and is
// made once by the caller, so every read runs one cached statement.
QString byIds(const QString& select);
// Runs `statement` (made by byIds()) over `ids`, a few dozen at a time.
void forRowsOfIds(SQLiteStore& db, const QString& statement, const QList<qint64>& ids,
                  const SQLiteStore::RowReader& onRow);

} // namespace catalogrows
