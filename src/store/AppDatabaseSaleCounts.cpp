// How many sales each customer has here ("Más facturas"): counted whole once,
// then kept and renewed only for the sales a write touches.
#include "store/AppDatabase.h"

#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "store/SaleRows_p.h"
#include "store/StoreLogging.h"
#include "store/TypedStoreSupport_p.h"

using typedstore::live;

namespace {

// More sales than this in one write (a history downloaded whole): the
// counts are read again whole, which is then the cheaper road.
constexpr qsizetype kMostSalesRenewed = 500;

// A sale as the counts know it: its server id, or for a row the server never
// numbered, its own row id negated. 0: no such row.
qint64 saleOfRow(SQLiteStore& db, const QString& uuid)
{
    qint64 sale = 0;
    db.query(QStringLiteral("SELECT id, server_id FROM ob_ticket WHERE uuid=? LIMIT 1"), {uuid},
             [&](const SQLiteRow& row) { sale = row.isNull(1) || row.int64(1) <= 0 ? -row.int64(0) : row.int64(1); });
    return sale;
}

// The customer a sale counts for now (0: none), read from the row that is the sale.
qint64 customerOfSale(SQLiteStore& db, qint64 sale)
{
    qint64 contact = 0;
    if (sale < 0)
        db.query(QStringLiteral("SELECT contact_id FROM ob_ticket WHERE id=? AND COALESCE(server_id,0)<=0"), {-sale},
                 [&](const SQLiteRow& row) { contact = row.int64(0); });
    else if (sale > 0)
        db.query(QStringLiteral("SELECT contact_id FROM ob_ticket t WHERE server_id=? ORDER BY %1 LIMIT 1")
                     .arg(salerows::saleFirst(QStringLiteral("t"))),
                 {sale}, [&](const SQLiteRow& row) { contact = row.int64(0); });
    return contact > 0 ? contact : 0;
}

} // namespace

QHash<qint64, qint64> AppDatabase::contactInvoiceCounts()
{
    QMutexLocker lock(&m_mutex);
    if (m_cachedInvoiceCounts)
        return *m_cachedInvoiceCounts;
    QHash<qint64, qint64> counts;
    try {
        const auto db = live(store());
        db->query(QStringLiteral("SELECT contact_id, COUNT(*) FROM ob_ticket WHERE contact_id>0 GROUP BY contact_id"), {},
                  [&](const SQLiteRow& row) { counts.insert(row.int64(0), row.int64(1)); });
        // A sale edited here counts once, for the customer it has now.
        db->query(QStringLiteral("SELECT contact_id FROM ob_ticket t WHERE contact_id>0 AND ")
                      + salerows::isAnotherRowOfItsSale(QStringLiteral("t")),
                  {}, [&](const SQLiteRow& row) {
                      const auto found = counts.find(row.int64(0));
                      if (found != counts.end() && --*found <= 0)
                          counts.erase(found);
                  });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "sale counts failed:" << e.message();
        return counts;
    }
    // Read while a write that moves them is under way, they may miss it:
    // given, not kept.
    if (m_saleCountWrites == 0)
        m_cachedInvoiceCounts = counts;
    return counts;
}

AppDatabase::SaleCountRenewal::SaleCountRenewal(AppDatabase& db, std::shared_ptr<SQLiteStore> store,
                                                const QStringList& uuids, const QList<qint64>& serverIds)
    : m_db(db)
    , m_store(std::move(store))
    , m_uuids(uuids)
{
    {
        QMutexLocker lock(&m_db.m_mutex);
        if (++m_db.m_saleCountWrites > 1)
            m_db.m_saleCountWritesOverlapped = true;
        m_renew = m_db.m_cachedInvoiceCounts.has_value() && m_store
                  && uuids.size() + serverIds.size() <= kMostSalesRenewed;
    }
    if (!m_renew)
        return;
    for (const qint64 id : serverIds) {
        if (id > 0)
            m_sales.insert(id);
    }
    try {
        m_before = countedNow();
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "sale counts not renewed, read again when asked:" << e.message();
        m_renew = false;
    }
}

QHash<qint64, qint64> AppDatabase::SaleCountRenewal::countedNow()
{
    // A row may change sale in the write (its server id given on an ack):
    // both the sale it left and the one it joined are renewed.
    for (const QString& uuid : std::as_const(m_uuids)) {
        if (const qint64 sale = saleOfRow(*m_store, uuid))
            m_sales.insert(sale);
    }
    QHash<qint64, qint64> customers;
    for (const qint64 sale : std::as_const(m_sales))
        customers.insert(sale, customerOfSale(*m_store, sale));
    return customers;
}

AppDatabase::SaleCountRenewal::~SaleCountRenewal()
{
    QHash<qint64, qint64> after;
    bool renew = m_renew;
    if (renew) {
        try {
            after = countedNow();
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "sale counts not renewed, read again when asked:" << e.message();
            renew = false;
        }
    }
    QMutexLocker lock(&m_db.m_mutex);
    if (!renew || m_db.m_saleCountWritesOverlapped || !m_db.m_cachedInvoiceCounts) {
        m_db.m_cachedInvoiceCounts.reset();
    } else {
        QHash<qint64, qint64>& counts = *m_db.m_cachedInvoiceCounts;
        for (const qint64 sale : std::as_const(m_sales)) {
            const qint64 was = m_before.value(sale);
            const qint64 now = after.value(sale);
            if (was == now)
                continue;
            if (was > 0) {
                const auto found = counts.find(was);
                if (found != counts.end() && --*found <= 0)
                    counts.erase(found);
            }
            if (now > 0)
                ++counts[now];
        }
    }
    if (--m_db.m_saleCountWrites == 0)
        m_db.m_saleCountWritesOverlapped = false;
}
