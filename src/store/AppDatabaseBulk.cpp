// Bulk catalogue upsert of a download page whose rows each carry their own
// updated-at text: one transaction, one cached single-row statement.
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
// Fifteen columns but fourteen placeholders: the eighth, not_for_selling, is a literal 0, so
// appendBinds supplies no value for it.
const QString kValues = QStringLiteral("(?,?,?,?,?,?,?,0,?,?,?,?,?,?,?)");
// not_for_selling is left out of the SET list, so a row already stored keeps its flag. An absent
// optional text does overwrite the stored one.
const QString kTail = QStringLiteral(
    "\nON CONFLICT(variation_id) DO UPDATE SET\n"
    "  product_id=excluded.product_id, name=excluded.name, sku=excluded.sku,\n"
    "  price=excluded.price, qty=excluded.qty, enable_stock=excluded.enable_stock,\n"
    "  updated_at=excluded.updated_at, image_url=excluded.image_url, category_name=excluded.category_name,\n"
    "  sub_category_name=excluded.sub_category_name, brand_name=excluded.brand_name,\n"
    "  unit_name=excluded.unit_name, purchase_price=excluded.purchase_price");

// Keeps an absent text (invalid QVariant) distinct from one that is present but empty.
QVariant optionalText(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant();
}

// The order must match the placeholders in kValues. It only appends, so the caller empties the
// list between rows.
void appendBinds(QVariantList& binds, const CatalogItem& item, const std::optional<QString>& updatedAt)
{
    binds << item.variationId << item.productId << item.name << item.sku << item.price << item.qty
          << (item.enableStock ? 1 : 0) << optionalText(updatedAt) << optionalText(item.imageURL)
          << optionalText(item.categoryName) << optionalText(item.subCategoryName) << optionalText(item.brandName)
          << optionalText(item.unitName) << item.purchasePrice;
}


} // namespace

// Returns how many rows were written, or 0 when the savepoint could not be opened or released.
// With 50 rows of which 2 fail, the other 48 are kept and 48 is returned.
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
    // Called before the lock below because it may take m_writeTxMutex itself. A false result only
    // leaves the search log on; the rows are still written.
    const bool searchReady = ensureCatalogSearch(db);

    QMutexLocker transaction(&m_writeTxMutex);
    try {
        db->exec(QStringLiteral("SAVEPOINT orbel_sku_dated_bulk"));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue bulk upsert could not start:" << e.message();
        return 0;
    }
    // Single-row statements: a multi-row one keeps a statement journal that
    // spills every page it touches to a temporary file (see
    // upsertCatalogItems).
    static const QString oneRow = kHead + QStringLiteral("VALUES") + kValues + kTail;
    // Needs the open savepoint, so that a rollback also undoes the dropped triggers and the
    // rebuild mark.
    const bool logOff = searchReady && suspendCatalogSearchLog(*db);
    qsizetype stored = 0;
    QVariantList binds;
    binds.reserve(14);
    for (const DatedCatalogItem& row : items) {
        binds.clear();
        appendBinds(binds, row.first, row.second);
        // Caught per row, so one bad row does not end the loop. A variation_id repeated in the
        // list updates the earlier row and counts twice.
        try {
            db->run(oneRow, binds);
            ++stored;
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "catalogue row skipped:" << row.first.variationId << e.message();
        }
    }
    try {
        // Comes before the release; if the triggers cannot be recreated, the throw undoes the
        // whole page.
        if (logOff)
            resumeCatalogSearchLog(*db);
        db->exec(QStringLiteral("RELEASE orbel_sku_dated_bulk"));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue bulk upsert could not commit:" << e.message();
        try {
            // ROLLBACK TO leaves the savepoint open, hence the RELEASE after it.
            db->exec(QStringLiteral("ROLLBACK TO orbel_sku_dated_bulk; RELEASE orbel_sku_dated_bulk;"));
        } catch (const SQLiteError&) {
        }
        return 0;
    }
    return stored;
}
