// The catalogue's name order (every sellable row's searched columns kept in
// memory, in name order), kept current through the store's change watch.
#include "store/AppDatabase.h"

#include "core/SQLiteError.h"
#include "store/CatalogNameOrder_p.h"
#include "store/CatalogRows_p.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"
#include "store/TableChangeWatch_p.h"
#include "store/TypedStoreSupport_p.h"

#include <QScopeGuard>

#include <vector>

std::shared_ptr<const CatalogNameOrder> AppDatabase::catalogNameOrder(const std::shared_ptr<SQLiteStore>& db,
                                                                      bool mayReadWhole)
{
    // A change of a searched column, of a product or of the sale flag is
    // noticed by the store's own watch; quantities and prices are read from
    // the table.
    static const TableChangeWatch watch(QStringLiteral("ob_sku"), QStringLiteral("variation_id"),
                                        {QStringLiteral("variation_id"), QStringLiteral("product_id"), QStringLiteral("name"),
                                         QStringLiteral("sku"), QStringLiteral("category_name"),
                                         QStringLiteral("brand_name"), QStringLiteral("not_for_selling")});
    static const QString kSearchedColumns =
        QStringLiteral("SELECT variation_id,product_id,name,sku,category_name,brand_name FROM ob_sku WHERE not_for_selling=0");
    // With no row written since the order was last found current, it still
    // is: the watch is not read again (a query on every keystroke).
    const StoreMark mark = StoreMark::of(db);
    std::shared_ptr<const CatalogNameOrder> kept;
    {
        QMutexLocker lock(&m_mutex);
        if (typedCaches().nameOrderStore.lock() == db) {
            kept = typedCaches().nameOrder;
            if (kept && typedCaches().nameOrderMark.holdsAt(mark))
                return kept;
        }
    }
    try {
        if (kept && watch.unchanged(*db)) {
            QMutexLocker lock(&m_mutex);
            if (typedCaches().nameOrder == kept)
                typedCaches().nameOrderMark = mark;
            return kept;
        }
        // Inside a savepoint (a caller's own) the rows read may yet be rolled
        // back, and the watch's marks with them, leaving an order that holds
        // names the table no longer does: it is neither brought up to date
        // nor first read there, and the caller searches through SQLite.
        if (!db->settledChangeCount())
            return nullptr;
        // Bringing it up to date writes the watch's tables, and a write takes
        // the write lock (before m_mutex): only when it is free at once. A
        // bulk write under way holds it, and its rows are not to be read
        // half written; the caller searches through SQLite meanwhile.
        if (!m_writeTxMutex.tryLock())
            return nullptr;
        const auto unlock = qScopeGuard([this] { m_writeTxMutex.unlock(); });
        std::shared_ptr<const CatalogNameOrder> order;
        // A few rows changed (a download between two customers): only they
        // are read, in place of a whole read on the next keystroke.
        const std::optional<TableChangeWatch::Logged> logged = kept ? watch.logged(*db) : std::nullopt;
        if (logged) {
            static const QString readChanged = catalogrows::byIds(kSearchedColumns + QStringLiteral(" AND"));
            std::vector<CatalogNameOrder::ChangedRow> rows;
            catalogrows::forRowsOfIds(*db, readChanged, logged->keys,
                         [&](const SQLiteRow& row) { rows.push_back(CatalogNameOrder::changedRow(row.statement())); });
            order = kept->patched(logged->keys, std::move(rows));
            if (order)
                watch.forget(*db, *logged);
        }
        if (!order && !mayReadWhole) {
            QMutexLocker lock(&m_mutex);
            typedCaches().nameOrderWanted = true;
            return nullptr;
        }
        if (!order) {
            watch.arm(*db);
            auto read = std::make_shared<CatalogNameOrder>();
            db->query(kSearchedColumns + QStringLiteral(" ORDER BY name, variation_id"), {},
                      [&](const SQLiteRow& row) { read->append(row.statement()); });
            read->finishReading();
            order = std::move(read);
        }
        QMutexLocker lock(&m_mutex);
        typedCaches().nameOrder = order;
        typedCaches().nameOrderStore = db;
        typedCaches().nameOrderMark = StoreMark();
        typedCaches().nameOrderWanted = false;
        return order;
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue name order unreadable:" << e.message();
        return nullptr;
    }
}
