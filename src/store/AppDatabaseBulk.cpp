// Bulk catalogue upsert of a download page whose rows each carry their own
// updated-at text: one transaction, several rows per statement.
#include "store/AppDatabase.h"

#include "store/CatalogItem.h"
#include "store/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"
#include "store/TypedStoreSupport_p.h"

#include <QStringList>
#include <QVariantList>

#include <algorithm>

using typedstore::live;

namespace {

// The same row and conflict rule as the single-row catalogue upsert.
const QString kHead = QStringLiteral(
    "INSERT INTO "
    "ob_sku(variation_id,product_id,name,sku,price,qty,enable_stock,not_for_selling,updated_at,image_url,category_"
    "name,sub_category_name,brand_name,unit_name,purchase_price)\n");
const QString kValues = QStringLiteral("(?,?,?,?,?,?,?,0,?,?,?,?,?,?,?)");
const QString kTail = QStringLiteral(
    "\nON CONFLICT(variation_id) DO UPDATE SET\n"
    "  product_id=excluded.product_id, name=excluded.name, sku=excluded.sku,\n"
    "  price=excluded.price, qty=excluded.qty, enable_stock=excluded.enable_stock,\n"
    "  updated_at=excluded.updated_at, image_url=excluded.image_url, category_name=excluded.category_name,\n"
    "  sub_category_name=excluded.sub_category_name, brand_name=excluded.brand_name,\n"
    "  unit_name=excluded.unit_name, purchase_price=excluded.purchase_price");

// Rows per statement: a page of 100 takes four statements.
constexpr int kRowsPerStatement = 32;

QVariant optionalText(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant();
}

void appendBinds(QVariantList& binds, const CatalogItem& item, const std::optional<QString>& updatedAt)
{
    binds << item.variationId << item.productId << item.name << item.sku << item.price << item.qty
          << (item.enableStock ? 1 : 0) << optionalText(updatedAt) << optionalText(item.imageURL)
          << optionalText(item.categoryName) << optionalText(item.subCategoryName) << optionalText(item.brandName)
          << optionalText(item.unitName) << item.purchasePrice;
}

QString statementFor(int rows)
{
    QStringList values;
    for (int i = 0; i < rows; ++i)
        values << kValues;
    return kHead + QStringLiteral("VALUES") + values.join(QLatin1Char(',')) + kTail;
}

} // namespace

qsizetype AppDatabase::upsertDatedCatalogItems(const QList<DatedCatalogItem>& items)
{
    if (items.isEmpty())
        return 0;
    std::shared_ptr<SQLiteStore> db;
    try {
        db = live(store());
    } catch (const SQLiteError&) {
        return 0;
    }
    ensureCatalogSearch(db);

    QMutexLocker transaction(&m_writeTxMutex);
    try {
        db->exec(QStringLiteral("SAVEPOINT orbel_sku_dated_bulk"));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue bulk upsert could not start:" << e.message();
        return 0;
    }
    static const QString fullStatement = statementFor(kRowsPerStatement);
    static const QString oneRow = statementFor(1);
    qsizetype stored = 0;
    for (qsizetype start = 0; start < items.size(); start += kRowsPerStatement) {
        const int count = int(std::min<qsizetype>(kRowsPerStatement, items.size() - start));
        QVariantList binds;
        binds.reserve(count * 14);
        for (int i = 0; i < count; ++i)
            appendBinds(binds, items.at(start + i).first, items.at(start + i).second);
        try {
            db->run(count == kRowsPerStatement ? fullStatement : statementFor(count), binds);
            stored += count;
        } catch (const SQLiteError&) {
            // One bad row fails the whole statement: store the rows one by
            // one so that only the bad ones are skipped.
            for (int i = 0; i < count; ++i) {
                const DatedCatalogItem& row = items.at(start + i);
                QVariantList one;
                appendBinds(one, row.first, row.second);
                try {
                    db->run(oneRow, one);
                    ++stored;
                } catch (const SQLiteError& e) {
                    qCWarning(lcStore) << "catalogue row skipped:" << row.first.variationId << e.message();
                }
            }
        }
    }
    try {
        db->exec(QStringLiteral("RELEASE orbel_sku_dated_bulk"));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue bulk upsert could not commit:" << e.message();
        try {
            db->exec(QStringLiteral("ROLLBACK TO orbel_sku_dated_bulk; RELEASE orbel_sku_dated_bulk;"));
        } catch (const SQLiteError&) {
        }
        return 0;
    }
    return stored;
}
