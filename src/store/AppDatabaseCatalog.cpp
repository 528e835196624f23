// The local catalogue (ob_sku): upserts, lookups and the upkeep of the
// trigram index that keeps the search fast on large shops (the search itself
// and the product view are in AppDatabaseCatalogSearch.cpp).
#include "store/AppDatabase.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"

#include "store/CatalogItem.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"
#include "store/TypedStoreSupport_p.h"
#include "store/CatalogRows_p.h"

#include <QCollator>
#include <QRegularExpression>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariantList>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

using typedstore::live;


namespace {

// The searched columns as the index holds them (see ensureCatalogSearch).
const QString kIndexedColumns = QStringLiteral(
    "variation_id, name||char(1,1), sku||char(1,1), category_name||char(1,1), brand_name||char(1,1)");
// The whole catalogue for the index, in id order: the name index holds the
// same columns and would hand them over in name order, which makes the
// full-text index several times slower to fill.
const QString kAllIndexedRows = QStringLiteral("SELECT ") + kIndexedColumns + QStringLiteral(" FROM ob_sku NOT INDEXED");
// The row log of inserts and updates, which a bulk write into an empty
// catalogue switches off (see suspendCatalogSearchLog).
const QString kWriteLogTriggers = QStringLiteral(
    "CREATE TRIGGER ob_sku_search_ai AFTER INSERT ON ob_sku BEGIN"
    " INSERT INTO ob_sku_search_changes(variation_id) VALUES(new.variation_id); END;"
    "CREATE TRIGGER ob_sku_search_au AFTER UPDATE OF variation_id,name,sku,category_name,brand_name ON ob_sku"
    " WHEN old.variation_id IS NOT new.variation_id OR old.name IS NOT new.name OR old.sku IS NOT new.sku"
    " OR old.category_name IS NOT new.category_name OR old.brand_name IS NOT new.brand_name BEGIN"
    " INSERT INTO ob_sku_search_changes(variation_id) VALUES(old.variation_id);"
    " INSERT INTO ob_sku_search_changes(variation_id) VALUES(new.variation_id); END;");

const QString kUpsertHead = QStringLiteral(
    "INSERT INTO "
    "ob_sku(variation_id,product_id,name,sku,price,qty,enable_stock,not_for_selling,updated_at,image_url,category_"
    "name,sub_category_name,brand_name,unit_name,purchase_price,product_sku,price_missing,qty_missing)\n");
const QString kUpsertValues = QStringLiteral("(?,?,?,?,?,?,?,0,?,?,?,?,?,?,?,?,?,?)");
const QString kUpsertTail = QStringLiteral(
    "\nON CONFLICT(variation_id) DO UPDATE SET\n"
    "  product_id=excluded.product_id, name=excluded.name, sku=excluded.sku,\n"
    "  price=excluded.price, price_missing=excluded.price_missing, qty=excluded.qty, qty_missing=excluded.qty_missing, enable_stock=excluded.enable_stock,\n"
    "  updated_at=excluded.updated_at, image_url=excluded.image_url, category_name=excluded.category_name,\n"
    "  sub_category_name=excluded.sub_category_name, brand_name=excluded.brand_name,\n"
    "  unit_name=excluded.unit_name, purchase_price=excluded.purchase_price,\n"
    // A writer that does not know the product's own code keeps the stored one.
    "  product_sku=COALESCE(excluded.product_sku, ob_sku.product_sku)");

// Trigram row counts kept between searches.
constexpr qsizetype kRememberedTerms = 4096;

// The values of kUpsertValues for one row.
void bindCatalogRow(SQLiteBinder& bind, const CatalogItem& row, const std::optional<QString>& updatedAt)
{
    bind.int64(1, row.variationId);
    bind.int64(2, row.productId);
    // Stored as it may be shown: every screen that lists it reads it here.
    bind.text(3, DisplayFormat::outsideName(row.name));
    bind.text(4, row.sku);
    // No usable price: 0 in the column (older readers of the file), and
    // the mark that says so.
    const bool priced = JSONValue::isAmount(row.price);
    bind.real(5, priced ? row.price : 0.0);
    // An unreadable stock likewise: 0 in the column, and its mark.
    const bool counted = JSONValue::isAmount(row.qty);
    bind.real(6, counted ? row.qty : 0.0);
    bind.int64(7, row.enableStock ? 1 : 0);
    bind.optText(8, updatedAt);
    bind.optText(9, row.imageURL);
    // The category, brand and unit names are the server's too.
    const auto outside = [](const std::optional<QString>& name) {
        return name ? std::optional<QString>(DisplayFormat::outsideName(*name)) : std::nullopt;
    };
    bind.optText(10, outside(row.categoryName));
    bind.optText(11, outside(row.subCategoryName));
    bind.optText(12, outside(row.brandName));
    bind.optText(13, outside(row.unitName));
    bind.real(14, row.purchasePrice);
    bind.optText(15, row.productSku.isEmpty() ? std::nullopt : std::optional<QString>(row.productSku));
    bind.int64(16, priced ? 0 : 1);
    bind.int64(17, counted ? 0 : 1);
}

const QString& upsertOneRow()
{
    static const QString sql = kUpsertHead + QStringLiteral("VALUES") + kUpsertValues + kUpsertTail;
    return sql;
}

} // namespace

namespace catalogrows {

CatalogItem readItem(const SQLiteRow& row, bool full)
{
    CatalogItem item;
    item.variationId = row.int64(0);
    item.productId = row.int64(1);
    item.name = row.text(2);
    item.sku = row.text(3);
    item.price = row.isNull(4) ? std::numeric_limits<double>::quiet_NaN() : row.real(4);
    item.qty = row.isNull(5) ? std::numeric_limits<double>::quiet_NaN() : row.real(5);
    item.enableStock = row.isOne(6);
    if (full) {
        item.imageURL = row.optText(7);
        item.categoryName = row.optText(8);
        item.subCategoryName = row.optText(9);
        item.brandName = row.optText(10);
        item.unitName = row.optText(11);
        item.purchasePrice = row.real(12);
        item.productSku = row.optText(13).value_or(QString());
    }
    return item;
}

} // namespace catalogrows

bool AppDatabase::ensureCatalogSearch(const std::shared_ptr<SQLiteStore>& db)
{
    {
        QMutexLocker lock(&m_mutex);
        if (typedCaches().searchCheckedStore.lock() == db)
            return typedCaches().searchAvailable;
    }
    // The check may build the index: the write lock before m_mutex.
    QMutexLocker transaction(&m_writeTxMutex);
    QMutexLocker lock(&m_mutex);
    TypedCaches& caches = typedCaches();
    if (caches.searchCheckedStore.lock() == db)
        return caches.searchAvailable;
    caches.searchCheckedStore = db;
    caches.searchAvailable = false;
    caches.searchTermCounts.clear();

    bool present = false;
    try {
        db->query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='ob_sku_search_changes'"), {},
                  [&](const SQLiteRow&) { present = true; });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue search index check failed:" << e.message();
        return false;
    }
    if (!present) {
        // The index keeps its own copy of the searched columns. Triggers only
        // log which rows changed (cheap on the write path, whoever writes:
        // this store, the product editor, the account reset); the log is
        // folded into the index later, and searches treat logged rows as
        // candidates until then, so answers are always exact. Quantity
        // updates are not logged. Built once per database.
        // Each indexed text ends in two U+0001 marks, so that every one- or
        // two-character piece of it starts some trigram of the index.
        static const QString script = QStringLiteral(
            "SAVEPOINT orbel_sku_search;"
            "DROP TRIGGER IF EXISTS ob_sku_search_ai; DROP TRIGGER IF EXISTS ob_sku_search_ad;"
            "DROP TRIGGER IF EXISTS ob_sku_search_au; DROP TABLE IF EXISTS ob_sku_search_vocab;"
            "DROP TABLE IF EXISTS ob_sku_search; DROP TABLE IF EXISTS ob_sku_search_changes;"
            "CREATE VIRTUAL TABLE ob_sku_search USING fts5(name, sku, category_name, brand_name,"
            " tokenize='trigram', detail='none');"
            "CREATE VIRTUAL TABLE ob_sku_search_vocab USING fts5vocab(ob_sku_search, 'row');"
            "CREATE TABLE ob_sku_search_changes(seq INTEGER PRIMARY KEY, variation_id INTEGER NOT NULL);"
            "CREATE TRIGGER ob_sku_search_ad AFTER DELETE ON ob_sku BEGIN"
            " INSERT INTO ob_sku_search_changes(variation_id) VALUES(old.variation_id); END;")
            + kWriteLogTriggers + QStringLiteral(
            "INSERT INTO ob_sku_search(rowid,name,sku,category_name,brand_name) ")
            + kAllIndexedRows + QStringLiteral("; RELEASE orbel_sku_search;");
        try {
            db->exec(script);
        } catch (const SQLiteError& e) {
            // Without the index (an SQLite without trigram search, a table that
            // lacks the added columns) the plain statements still answer.
            qCWarning(lcStore) << "catalogue search index unavailable:" << e.message();
            try {
                db->exec(QStringLiteral("ROLLBACK TO orbel_sku_search; RELEASE orbel_sku_search;"));
            } catch (const SQLiteError&) {
            }
            return false;
        }
    }
    caches.searchAvailable = true;
    return true;
}

bool AppDatabase::refreshCatalogSearch()
{
    std::shared_ptr<SQLiteStore> db;
    try {
        db = live(store());
    } catch (const SQLiteError&) {
        return false;
    }
    if (!ensureCatalogSearch(db))
        return false;
    if (!rebuildCatalogSearchInSteps(*db))
        return false;
    QMutexLocker transaction(&m_writeTxMutex);
    const bool folded = foldCatalogSearchLog(*db);
    // The rows kept in memory for the searches follow the download here,
    // not on the cashier's next keystroke (none are read when no search
    // has used them).
    bool kept = false;
    {
        QMutexLocker lock(&m_mutex);
        kept = (typedCaches().nameOrder && typedCaches().nameOrderStore.lock() == db) || typedCaches().nameOrderWanted;
    }
    if (kept)
        catalogNameOrder(db);
    return folded;
}

bool AppDatabase::finishPendingCatalogSearchRebuild()
{
    bool pending = false;
    try {
        live(store())->query(QStringLiteral("SELECT 1 FROM ob_kv WHERE key=?"), {catalogrows::kRebuildKey},
                             [&](const SQLiteRow&) { pending = true; });
    } catch (const SQLiteError&) {
        return false;
    }
    return !pending || refreshCatalogSearch();
}

bool AppDatabase::rebuildCatalogSearchInSteps(SQLiteStore& db)
{
    // Each step is its own short write, so another thread's store call waits
    // for one step, never for the whole catalogue. Searches scan until the
    // last step; rows written meanwhile are logged (bulk writes too, see
    // suspendCatalogSearchLog) and folded after it.
    constexpr qint64 kRowsPerStep = 400;
    struct Steps
    {
        AppDatabase* self;
        ~Steps()
        {
            QMutexLocker transaction(&self->m_writeTxMutex);
            self->m_searchRebuildInSteps = false;
        }
    } steps{this};
    std::optional<qint64> after;
    while (true) {
        QMutexLocker transaction(&m_writeTxMutex);
        m_searchRebuildInSteps = true;
        bool pending = false;
        qint64 last = 0;
        qint64 rows = 0;
        try {
            db.query(QStringLiteral("SELECT 1 FROM ob_kv WHERE key=?"), {catalogrows::kRebuildKey},
                     [&](const SQLiteRow&) { pending = true; });
            // Rebuilt meanwhile (a search folds a small catalogue itself).
            if (!pending)
                return true;
            db.query(QStringLiteral("SELECT IFNULL(MAX(variation_id),0), COUNT(*) FROM (SELECT variation_id FROM ob_sku "
                                    "WHERE variation_id>? ORDER BY variation_id LIMIT ?)"),
                     {after.value_or(std::numeric_limits<qint64>::min()), kRowsPerStep}, [&](const SQLiteRow& row) {
                         last = row.int64(0);
                         rows = row.int64(1);
                     });
            if (rows == 0) {
                db.run(QStringLiteral("DELETE FROM ob_kv WHERE key=?"), {catalogrows::kRebuildKey});
                forgetCatalogTermCounts();
                return true;
            }
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "catalogue search index not rebuilt:" << e.message();
            return false;
        }
        // The bounds are ids read from the table just now, written as numbers.
        const QString range = after ? QStringLiteral("variation_id>%1 AND variation_id<=%2").arg(*after).arg(last)
                                    : QStringLiteral("variation_id<=%1").arg(last);
        try {
            db.exec(QStringLiteral("SAVEPOINT orbel_sku_step;")
                    + (after ? QString() : QStringLiteral("DELETE FROM ob_sku_search;"))
                    + QStringLiteral("INSERT INTO ob_sku_search(rowid,name,sku,category_name,brand_name) SELECT ")
                    + kIndexedColumns + QStringLiteral(" FROM ob_sku NOT INDEXED WHERE ") + range
                    + QStringLiteral("; RELEASE orbel_sku_step;"));
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "catalogue search index not rebuilt:" << e.message();
            try {
                db.exec(QStringLiteral("ROLLBACK TO orbel_sku_step; RELEASE orbel_sku_step;"));
            } catch (const SQLiteError&) {
            }
            return false;
        }
        after = last;
    }
}

bool AppDatabase::suspendCatalogSearchLog(SQLiteStore& db)
{
    // A rebuild in steps would miss rows written behind its last step.
    if (m_searchRebuildInSteps)
        return false;
    try {
        bool pending = false;
        db.query(QStringLiteral("SELECT 1 FROM ob_kv WHERE key=?"), {catalogrows::kRebuildKey},
                 [&](const SQLiteRow&) { pending = true; });
        if (!pending) {
            bool empty = true;
            db.query(QStringLiteral("SELECT 1 FROM ob_sku LIMIT 1"), {}, [&](const SQLiteRow&) { empty = false; });
            if (!empty)
                return false;
        }
    } catch (const SQLiteError&) {
        return false;
    }
    // Dropped and created again inside the caller's savepoint, so the
    // committed schema always has them.
    try {
        db.exec(QStringLiteral("SAVEPOINT orbel_sku_log_off;"
                               "DROP TRIGGER IF EXISTS ob_sku_search_ai; DROP TRIGGER IF EXISTS ob_sku_search_au;"));
        db.run(QStringLiteral("INSERT INTO ob_kv(key,value) VALUES(?,'1') ON CONFLICT(key) DO NOTHING"), {catalogrows::kRebuildKey});
        db.exec(QStringLiteral("RELEASE orbel_sku_log_off"));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue search log stays on:" << e.message();
        try {
            db.exec(QStringLiteral("ROLLBACK TO orbel_sku_log_off; RELEASE orbel_sku_log_off;"));
        } catch (const SQLiteError&) {
        }
        return false;
    }
    return true;
}

void AppDatabase::resumeCatalogSearchLog(SQLiteStore& db)
{
    db.exec(kWriteLogTriggers);
}

std::optional<qint64> AppDatabase::catalogTermCount(const QString& term)
{
    QMutexLocker lock(&m_mutex);
    const QHash<QString, qint64>& counts = typedCaches().searchTermCounts;
    const auto found = counts.constFind(term);
    if (found == counts.constEnd())
        return std::nullopt;
    return *found;
}

void AppDatabase::rememberCatalogTermCount(const QString& term, qint64 count)
{
    QMutexLocker lock(&m_mutex);
    QHash<QString, qint64>& counts = typedCaches().searchTermCounts;
    // Typing visits a few new terms a keystroke; a bound keeps a long day small.
    if (counts.size() >= kRememberedTerms)
        counts.clear();
    counts.insert(term, count);
}

void AppDatabase::forgetCatalogTermCounts()
{
    QMutexLocker lock(&m_mutex);
    typedCaches().searchTermCounts.clear();
}

bool AppDatabase::foldCatalogSearchLog(SQLiteStore& db)
{
    // Whatever the fold does to the index, the counts taken before it are
    // not the index's any more (also when it fails half-way).
    struct Forget
    {
        AppDatabase* self;
        bool armed = false;
        ~Forget()
        {
            if (armed)
                self->forgetCatalogTermCounts();
        }
    } forget{this};
    // Only the rows logged up to now: a row logged meanwhile by another
    // thread stays in the log for the next fold.
    qint64 upTo = 0;
    bool rebuild = false;
    try {
        db.query(QStringLiteral("SELECT IFNULL(MAX(seq),0) FROM ob_sku_search_changes"), {},
                 [&](const SQLiteRow& row) { upTo = row.int64(0); });
        db.query(QStringLiteral("SELECT 1 FROM ob_kv WHERE key=?"), {catalogrows::kRebuildKey},
                 [&](const SQLiteRow&) { rebuild = true; });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue search log unreadable:" << e.message();
        return false;
    }
    forget.armed = rebuild || upTo > 0;
    if (rebuild) {
        try {
            db.exec(QStringLiteral("SAVEPOINT orbel_sku_rebuild; DELETE FROM ob_sku_search;"
                                   "INSERT INTO ob_sku_search(rowid,name,sku,category_name,brand_name) ")
                    + kAllIndexedRows + QStringLiteral("; DELETE FROM ob_sku_search_changes;"));
            db.run(QStringLiteral("DELETE FROM ob_kv WHERE key=?"), {catalogrows::kRebuildKey});
            db.exec(QStringLiteral("RELEASE orbel_sku_rebuild"));
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "catalogue search index not rebuilt:" << e.message();
            try {
                db.exec(QStringLiteral("ROLLBACK TO orbel_sku_rebuild; RELEASE orbel_sku_rebuild;"));
            } catch (const SQLiteError&) {
            }
            return false;
        }
        return true;
    }
    if (upTo == 0)
        return true;
    try {
        db.exec(QStringLiteral("SAVEPOINT orbel_sku_fold"));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue search index not refreshed:" << e.message();
        return false;
    }
    try {
        const QString logged = QStringLiteral("(SELECT variation_id FROM ob_sku_search_changes WHERE seq<=?)");
        db.run(QStringLiteral("DELETE FROM ob_sku_search WHERE rowid IN ") + logged, {upTo});
        db.run(QStringLiteral("INSERT INTO ob_sku_search(rowid,name,sku,category_name,brand_name) SELECT ")
                   + kIndexedColumns + QStringLiteral(" FROM ob_sku WHERE variation_id IN ") + logged,
               {upTo});
        db.run(QStringLiteral("DELETE FROM ob_sku_search_changes WHERE seq<=?"), {upTo});
        db.exec(QStringLiteral("RELEASE orbel_sku_fold"));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue search index not refreshed:" << e.message();
        try {
            db.exec(QStringLiteral("ROLLBACK TO orbel_sku_fold; RELEASE orbel_sku_fold;"));
        } catch (const SQLiteError&) {
        }
        return false;
    }
    return true;
}

void AppDatabase::upsertCatalogItem(const CatalogItem& item, const std::optional<QString>& updatedAt)
{
    try {
        const auto db = live(store());
        ensureCatalogSearch(db);
        db->runBatch(
            upsertOneRow(), 1, [&](SQLiteBinder& bind, qsizetype) { bindCatalogRow(bind, item, updatedAt); },
            [](qsizetype, const QString& message) { qCWarning(lcStore) << "catalogue upsert failed:" << message; });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue upsert failed:" << e.message();
    }
}

void AppDatabase::setCatalogPrice(qint64 variationId, double price)
{
    try {
        const auto db = live(store());
        if (!JSONValue::isAmount(price))
            return;
        db->run(QStringLiteral("UPDATE ob_sku SET price=?, price_missing=0 WHERE variation_id=?"), {price, variationId});
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue price not stored:" << e.message();
    }
}

qsizetype AppDatabase::upsertCatalogItems(const QList<CatalogItem>& items, const std::optional<QString>& updatedAt)
{
    return upsertCatalogRows(
        items.size(), [&](qsizetype n) -> const CatalogItem& { return items.at(n); },
        [&](qsizetype) -> const std::optional<QString>& { return updatedAt; });
}

qsizetype AppDatabase::upsertDatedCatalogItems(const QList<DatedCatalogItem>& items)
{
    return upsertCatalogRows(
        items.size(), [&](qsizetype n) -> const CatalogItem& { return items.at(n).first; },
        [&](qsizetype n) -> const std::optional<QString>& { return items.at(n).second; });
}

qsizetype AppDatabase::upsertCatalogRows(qsizetype count, const std::function<const CatalogItem&(qsizetype)>& item,
                                         const std::function<const std::optional<QString>&(qsizetype)>& stamp)
{
    if (count == 0)
        return 0;
    std::shared_ptr<SQLiteStore> db;
    try {
        db = live(store());
    } catch (const SQLiteError&) {
        return 0;
    }
    const bool searchReady = ensureCatalogSearch(db);

    QMutexLocker transaction(&m_writeTxMutex);
    try {
        db->exec(QStringLiteral("SAVEPOINT orbel_sku_bulk"));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue bulk upsert could not start:" << e.message();
        return 0;
    }
    // One single-row statement, prepared once, for every row: a statement
    // that writes several rows keeps a statement journal inside the
    // transaction, and that journal spills every page it touches to a
    // temporary file, which cost more than the rows themselves.
    const bool logOff = searchReady && suspendCatalogSearchLog(*db);
    qsizetype stored = 0;
    try {
        stored = db->runBatch(
            upsertOneRow(), count,
            [&](SQLiteBinder& bind, qsizetype n) { bindCatalogRow(bind, item(n), stamp(n)); },
            [&](qsizetype n, const QString& message) {
                qCWarning(lcStore) << "catalogue row skipped:" << item(n).variationId << message;
            });
        if (logOff)
            resumeCatalogSearchLog(*db);
        db->exec(QStringLiteral("RELEASE orbel_sku_bulk"));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue bulk upsert could not commit:" << e.message();
        try {
            db->exec(QStringLiteral("ROLLBACK TO orbel_sku_bulk; RELEASE orbel_sku_bulk;"));
        } catch (const SQLiteError&) {
        }
        return 0;
    }
    return stored;
}

std::optional<CatalogItem> AppDatabase::catalogItem(qint64 variationId)
{
    std::optional<CatalogItem> out;
    try {
        live(store())->query(catalogrows::kFullColumns + QStringLiteral(" WHERE variation_id=? LIMIT 1"), {variationId},
                             [&](const SQLiteRow& row) { out = catalogrows::readItem(row, true); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue lookup failed:" << e.message();
        return std::nullopt;
    }
    return out;
}

std::optional<CatalogItem> AppDatabase::catalogItemByProduct(qint64 productId)
{
    std::optional<CatalogItem> out;
    try {
        live(store())->query(catalogrows::kFullColumns + QStringLiteral(" WHERE product_id=? LIMIT 1"), {productId},
                             [&](const SQLiteRow& row) { out = catalogrows::readItem(row, true); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue lookup failed:" << e.message();
        return std::nullopt;
    }
    return out;
}

bool AppDatabase::productHasSales(qint64 productId)
{
    qint64 count = 0;
    try {
        live(store())->query(QStringLiteral("SELECT COUNT(*) FROM ob_ticket_line WHERE product_id=?"), {productId},
                             [&](const SQLiteRow& row) { count = row.int64(0); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "sales check failed:" << e.message();
    }
    return count > 0;
}
