// The expense store (ob_gasto, ob_gasto_rubro).
#include "store/AppDatabase.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "store/ExpenseFigures_p.h"
#include "store/RepairSyncState.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"
#include "store/TypedStoreSupport_p.h"

#include <QDateTime>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <atomic>

using typedstore::compactJson;
using typedstore::live;
using typedstore::parseObject;
using typedstore::queueOutboxRow;
using typedstore::rollbackTo;

namespace {

// The expenses' date order with the two figures their sums read, so that
// the sums of a long list walk the index alone; and the few rows whose
// stored total is not money (kExpenseTotalUnread), whose records the sums
// read. They replace the plain date index.
const char kExpenseIndexes[] = R"SQL(
CREATE INDEX IF NOT EXISTS idx_ob_gasto_figures ON ob_gasto(transaction_date, total, payment_status);
CREATE INDEX IF NOT EXISTS idx_ob_gasto_unread ON ob_gasto(transaction_date) WHERE %1;
DROP INDEX IF EXISTS idx_ob_gasto_date;
)SQL";

// The statement and binds of an expense list or its figures.
std::pair<QString, QVariantList> expenseQuery(const QString& search, const QString& from, const QString& to,
                                              const QString& columns, int limit, const QString& also = QString())
{
    QStringList conditions;
    if (!also.isEmpty())
        conditions << also;
    QVariantList binds;
    const QString needle = search.trimmed();
    if (!needle.isEmpty()) {
        conditions << QStringLiteral("(ref_no LIKE ? OR title LIKE ?)");
        const QString pattern = QLatin1Char('%') + needle + QLatin1Char('%');
        binds << pattern << pattern;
    }
    if (!from.isEmpty()) {
        conditions << QStringLiteral("transaction_date >= ?");
        binds << from;
    }
    if (!to.isEmpty()) {
        conditions << QStringLiteral("transaction_date <= ?");
        // A bare date takes in that whole day.
        binds << (to.size() > 10 ? to : to + QStringLiteral(" 23:59:59"));
    }
    QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ob_gasto");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // Newest first along the date index; sums (a negative limit) need no order.
    if (limit >= 0)
        sql += QStringLiteral(" ORDER BY transaction_date DESC");
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        binds << limit;
    }
    return {sql, binds};
}

// What one save of an expense queues, once the stored rows of its uuid
// have had their say.
struct ExpenseSave
{
    std::optional<qint64> serverId;
    QString kind;
    QString payload;
};

// An editor may hold a copy older than the store: an expense created here
// may have reached the server since (its row now has the server's id), and
// an earlier save may still wait unsent with a payment of its own. The
// stored rows decide: a known server id makes the save an update of it, and
// the waiting save's payments go along, as this save replaces that row.
ExpenseSave settledExpenseSave(SQLiteStore& db, const QString& uuid, std::optional<qint64> serverId,
                               const QString& kind, const QString& payload)
{
    ExpenseSave out{serverId, kind, payload};
    std::optional<qint64> storedId;
    db.query(QStringLiteral("SELECT server_id FROM ob_gasto WHERE uuid=? AND server_id IS NOT NULL"), {uuid},
             [&storedId](const SQLiteRow& row) { storedId = row.int64(0); });
    // While the save is still a create, the waiting create is replaced
    // whatever its state (one that may have arrived too): its payments stay.
    // So do an update's that may have arrived: the row keeps that mark, so
    // the save that carries them waits for the user as it did.
    const bool stillCreate = !serverId && !storedId;
    QJsonArray waiting;
    db.query(QStringLiteral("SELECT payload FROM ob_spool WHERE uuid=? AND kind IN ('expense_create','expense_update') "
                            "AND (status IN ('queued','failed') OR (kind='expense_update' AND status='unsure') "
                            "OR (? AND kind='expense_create' AND status!='acked'))"),
             {uuid, stillCreate ? 1 : 0}, [&waiting](const SQLiteRow& row) {
                 const QJsonObject earlier = parseObject(row.text(0)).value_or(QJsonObject());
                 waiting = earlier.value(QStringLiteral("expense")).toObject().value(QStringLiteral("payment")).toArray();
             });
    if ((serverId || !storedId) && waiting.isEmpty())
        return out;
    std::optional<QJsonObject> parsed = parseObject(payload);
    if (!parsed)
        return out;
    QJsonObject expense = parsed->value(QStringLiteral("expense")).toObject();
    if (!serverId && storedId) {
        out.serverId = storedId;
        out.kind = QStringLiteral("expense_update");
        parsed->insert(QStringLiteral("id"), *storedId);
        expense.insert(QStringLiteral("id"), *storedId);
    }
    if (!waiting.isEmpty()) {
        QJsonArray payments = waiting;
        for (const QJsonValue& payment : expense.value(QStringLiteral("payment")).toArray())
            payments.append(payment);
        expense.insert(QStringLiteral("payment"), payments);
        expense.insert(QStringLiteral("payment_lines"), payments);
    }
    parsed->insert(QStringLiteral("expense"), expense);
    out.payload = compactJson(*parsed);
    return out;
}

} // namespace

void AppDatabase::makeExpenseIndexes(SQLiteStore& store)
{
    if (!execAllOrNothing(store, QString::fromLatin1(kExpenseIndexes).arg(QLatin1String(kExpenseTotalUnread)),
                          "expense indexes")) {
        // A legacy expense table without the figures keeps the date order.
        try {
            store.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ob_gasto_date ON ob_gasto(transaction_date);"));
        } catch (const SQLiteError&) {
        }
    }
}

void AppDatabase::saveLocalExpense(const QString& uuid, std::optional<qint64> serverId, const QJsonObject& raw,
                                   const QString& status)
{
    QJsonObject stored = raw;
    stored.insert(QStringLiteral("_local_uuid"), uuid);
    stored.insert(QStringLiteral("_sync_status"), status);
    if (serverId)
        stored.insert(QStringLiteral("id"), *serverId);

    static const QString sql = QStringLiteral(
        "INSERT INTO ob_gasto(uuid,server_id,ref_no,title,total,payment_status,transaction_date,sync_status,payload)\n"
        "VALUES(?,?,?,?,?,?,?,?,?)\n"
        "ON CONFLICT(uuid) DO UPDATE SET server_id=excluded.server_id,ref_no=excluded.ref_no,title=excluded.title,\n"
        "  total=excluded.total,payment_status=excluded.payment_status,transaction_date=excluded.transaction_date,\n"
        "  sync_status=excluded.sync_status,last_error=NULL,payload=excluded.payload");
    try {
        live(store())->run(sql, {uuid, serverId ? QVariant(*serverId) : QVariant(),
                                 JSONValue::textOr(raw, "ref_no", QStringLiteral("Offline")),
                                 JSONValue::textOr(raw, "expense_title", QString()),
                                 JSONValue::toAmount(raw.value(QStringLiteral("final_total"))).value_or(0.0),
                                 JSONValue::textOr(raw, "payment_status", QStringLiteral("due")),
                                 JSONValue::textOr(raw, "transaction_date", QString()), status,
                                 compactJson(stored)});
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense save failed:" << e.message();
    }
}

quint64 AppDatabase::expenseReadMark()
{
    QMutexLocker lock(&m_mutex);
    return m_expenseChanges;
}

void AppDatabase::noteExpenseChange(const QString& uuid)
{
    QMutexLocker lock(&m_mutex);
    m_expenseChangedAt.insert(uuid, ++m_expenseChanges);
}

bool AppDatabase::cacheRemoteExpense(qint64 id, const QJsonObject& raw, std::optional<quint64> readMark)
{
    std::optional<QString> localUuid;
    bool pendingHere = false;
    try {
        live(store())->query(QStringLiteral("SELECT uuid,sync_status FROM ob_gasto WHERE server_id=? LIMIT 1"), {id},
                             [&](const SQLiteRow& row) {
                                 localUuid = row.text(0);
                                 pendingHere = row.isNull(1) || row.text(1) != QLatin1String("synced");
                             });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense lookup failed:" << e.message();
        return false;
    }
    // A change made here and not yet accepted wins over the server's copy.
    if (pendingHere)
        return false;
    // So does one made after the read was sent: a late answer is older.
    if (readMark && localUuid) {
        QMutexLocker lock(&m_mutex);
        if (m_expenseChangedAt.value(*localUuid, 0) > *readMark)
            return false;
    }
    // Kept as the program keeps a server's record: a note megabytes long
    // would be written, read back and parsed on every list load.
    saveLocalExpense(localUuid.value_or(QStringLiteral("expense-srv-") + QString::number(id)), id,
                     JSONValue::keptTexts(raw), QStringLiteral("synced"));
    return true;
}

void AppDatabase::cacheRemoteExpenses(const QList<std::pair<qint64, QJsonObject>>& items, std::optional<quint64> readMark)
{
    std::shared_ptr<SQLiteStore> db = store();
    if (!db || items.isEmpty())
        return;
    // One commit for the page: far fewer syncs than one per expense.
    QMutexLocker transaction(&m_writeTxMutex);
    const QString savepoint = QStringLiteral("orbel_expense_page");
    bool open = true;
    try {
        db->exec(QStringLiteral("SAVEPOINT ") + savepoint);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense page without transaction:" << e.message();
        open = false;
    }
    for (const auto& [id, raw] : items)
        cacheRemoteExpense(id, raw, readMark);
    if (!open)
        return;
    try {
        db->exec(QStringLiteral("RELEASE ") + savepoint);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense page not stored:" << e.message();
        rollbackTo(*db, savepoint);
    }
}

void AppDatabase::markExpenseFailed(const QString& uuid, const QString& error)
{
    try {
        live(store())->run(QStringLiteral("UPDATE ob_gasto SET sync_status='queued',last_error=? WHERE uuid=?"),
                           {error, uuid});
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense mark failed:" << e.message();
    }
}

void AppDatabase::replaceExpenseCategories(const QList<ExpenseCategory>& categories)
{
    const auto db = store();
    if (!db)
        return;
    try {
        db->run(QStringLiteral("DELETE FROM ob_gasto_rubro"));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense categories clear failed:" << e.message();
    }
    for (const ExpenseCategory& category : categories) {
        try {
            db->run(QStringLiteral("INSERT INTO ob_gasto_rubro(id,name,parent_id) VALUES(?,?,?)"),
                    {category.id, DisplayFormat::outsideName(category.name),
                     category.parentId ? QVariant(*category.parentId) : QVariant()});
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "expense category skipped:" << e.message();
        }
    }
}

bool AppDatabase::replaceExpenseStructure(const std::optional<QList<ExpenseCategory>>& categories,
                                          const std::optional<QList<std::pair<qint64, QString>>>& staff)
{
    std::shared_ptr<SQLiteStore> db = store();
    if (!db)
        return false;
    if (!categories && !staff)
        return true;
    QMutexLocker transaction(&m_writeTxMutex);
    const QString savepoint = QStringLiteral("orbel_expense_structure");
    try {
        db->exec(QStringLiteral("SAVEPOINT ") + savepoint);
        if (categories) {
            db->run(QStringLiteral("DELETE FROM ob_gasto_rubro"));
            // A repeated id keeps its last name rather than failing the list.
            for (const ExpenseCategory& category : *categories)
                db->run(QStringLiteral("INSERT OR REPLACE INTO ob_gasto_rubro(id,name,parent_id) VALUES(?,?,?)"),
                        {category.id, DisplayFormat::outsideName(category.name),
                         category.parentId ? QVariant(*category.parentId) : QVariant()});
        }
        if (staff) {
            db->run(QStringLiteral("DELETE FROM ob_gasto_staff"));
            for (const auto& [id, name] : *staff)
                db->run(QStringLiteral("INSERT OR REPLACE INTO ob_gasto_staff(id,name) VALUES(?,?)"),
                        {id, DisplayFormat::outsideName(name)});
        }
        db->exec(QStringLiteral("RELEASE ") + savepoint);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense lists not stored, old ones kept:" << e.message();
        rollbackTo(*db, savepoint);
        return false;
    }
    return true;
}

QList<double> AppDatabase::unsureExpensePayments(const QString& uuid)
{
    QList<double> amounts;
    const std::shared_ptr<SQLiteStore> db = store();
    if (!db)
        return amounts;
    try {
        db->query(QStringLiteral("SELECT payload FROM ob_spool WHERE uuid=? AND kind IN ('expense_create','expense_update') "
                                 "AND status='unsure'"),
                  {uuid}, [&amounts](const SQLiteRow& row) {
                      const QJsonObject payload = parseObject(row.text(0)).value_or(QJsonObject());
                      const QJsonArray payments =
                          payload.value(QStringLiteral("expense")).toObject().value(QStringLiteral("payment")).toArray();
                      for (const QJsonValue& payment : payments) {
                          if (const auto amount = JSONValue::toAmount(payment.toObject().value(QStringLiteral("amount"))))
                              amounts << *amount;
                      }
                  });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "unsure expense payments not read:" << e.message();
        // Unknown: taken as held, so that no second payment joins it.
        amounts << 0;
    }
    return amounts;
}

bool AppDatabase::saveExpenseWithOutbox(const QString& uuid, std::optional<qint64> serverId, const QJsonObject& raw,
                                        const QString& kind, const QString& payload)
{
    std::shared_ptr<SQLiteStore> db = store();
    if (!db)
        return false;
    clearRepairSyncMemo();
    QMutexLocker transaction(&m_writeTxMutex);
    const QString savepoint = QStringLiteral("orbel_expense_save");
    try {
        db->exec(QStringLiteral("SAVEPOINT ") + savepoint);
        const ExpenseSave save = settledExpenseSave(*db, uuid, serverId, kind, payload);
        serverId = save.serverId;
        QJsonObject stored = raw;
        stored.insert(QStringLiteral("_local_uuid"), uuid);
        stored.insert(QStringLiteral("_sync_status"), QStringLiteral("queued"));
        if (serverId)
            stored.insert(QStringLiteral("id"), *serverId);
        db->run(QStringLiteral(
                    "INSERT INTO ob_gasto(uuid,server_id,ref_no,title,total,payment_status,transaction_date,sync_status,"
                    "payload) VALUES(?,?,?,?,?,?,?,'queued',?)\n"
                    "ON CONFLICT(uuid) DO UPDATE SET server_id=excluded.server_id,ref_no=excluded.ref_no,"
                    "title=excluded.title,total=excluded.total,payment_status=excluded.payment_status,"
                    "transaction_date=excluded.transaction_date,sync_status='queued',last_error=NULL,"
                    "payload=excluded.payload"),
                {uuid, serverId ? QVariant(*serverId) : QVariant(),
                 JSONValue::textOr(raw, "ref_no", QStringLiteral("Offline")),
                 JSONValue::textOr(raw, "expense_title", QString()),
                 JSONValue::toAmount(raw.value(QStringLiteral("final_total"))).value_or(0.0),
                 JSONValue::textOr(raw, "payment_status", QStringLiteral("due")),
                 JSONValue::textOr(raw, "transaction_date", QString()), compactJson(stored)});
        queueOutboxRow(*db, uuid, save.kind, save.payload);
        db->exec(QStringLiteral("RELEASE ") + savepoint);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense not stored, nothing kept:" << e.message();
        rollbackTo(*db, savepoint);
        return false;
    }
    noteExpenseChange(uuid);
    return true;
}

bool AppDatabase::settleSentExpense(const OutboxRow& sent, std::optional<qint64> serverId, const QJsonObject& record)
{
    std::shared_ptr<SQLiteStore> db = store();
    std::optional<QString> current;
    if (db) {
        try {
            db->query(QStringLiteral("SELECT payload FROM ob_spool WHERE uuid=?"), {sent.uuid},
                      [&](const SQLiteRow& row) { current = row.text(0); });
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "sent expense not read back:" << e.message();
        }
    }
    // A read sent before the server took the change may still answer.
    noteExpenseChange(sent.uuid);
    if (!current || *current == sent.payload) {
        saveLocalExpense(sent.uuid, serverId, record, QStringLiteral("synced"));
        markOutboxAcked(sent.uuid, std::nullopt, std::nullopt);
        return false;
    }
    // Saved again while on its way: what the server took is older than the
    // copy here, which goes next, to the server's expense when it has one.
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
        m_liveClaims.remove(sent.uuid);
    }
    const std::optional<QJsonObject> parsed = parseObject(*current);
    QJsonObject payload = parsed.value_or(QJsonObject());
    QString kind = sent.kind;
    if (serverId && parsed) {
        kind = QStringLiteral("expense_update");
        payload.insert(QStringLiteral("id"), *serverId);
        QJsonObject expense = payload.value(QStringLiteral("expense")).toObject();
        expense.insert(QStringLiteral("id"), *serverId);
        payload.insert(QStringLiteral("expense"), expense);
    }
    const QString serverRef = JSONValue::textOr(record, "ref_no", QString());
    QMutexLocker transaction(&m_writeTxMutex);
    const QString savepoint = QStringLiteral("orbel_expense_requeue");
    try {
        db->exec(QStringLiteral("SAVEPOINT ") + savepoint);
        db->run(QStringLiteral("UPDATE ob_spool SET kind=?, payload=?, status='queued', sent_at=NULL, last_error=NULL "
                               "WHERE uuid=?"),
                {kind, parsed ? compactJson(payload) : *current, sent.uuid});
        if (serverId) {
            db->run(QStringLiteral("UPDATE ob_gasto SET server_id=?, payload=json_set(payload,'$.id',?) WHERE uuid=?"),
                    {*serverId, *serverId, sent.uuid});
        }
        // The reference the server gave, where the change named none.
        if (!serverRef.isEmpty()) {
            db->run(QStringLiteral("UPDATE ob_gasto SET ref_no=?, payload=json_set(payload,'$.ref_no',?) WHERE uuid=? "
                                   "AND json_extract(payload,'$.ref_no') IS NULL"),
                    {serverRef, serverRef, sent.uuid});
        }
        db->exec(QStringLiteral("RELEASE ") + savepoint);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "changed expense not queued again:" << e.message();
        rollbackTo(*db, savepoint);
    }
    return true;
}

std::optional<QString> AppDatabase::expenseUuid(qint64 serverId)
{
    std::optional<QString> out;
    try {
        live(store())->query(QStringLiteral("SELECT uuid FROM ob_gasto WHERE server_id=? LIMIT 1"), {serverId},
                             [&out](const SQLiteRow& row) { out = row.text(0); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense uuid read failed:" << e.message();
    }
    return out;
}

QList<QJsonObject> AppDatabase::cachedExpenses(const QString& search, const QString& from, const QString& to,
                                               int limit)
{
    const auto [sql, binds] = expenseQuery(search, from, to, QStringLiteral("payload,sync_status,last_error"), limit);
    QList<QJsonObject> out;
    try {
        live(store())->query(sql, binds, [&](const SQLiteRow& row) {
            std::optional<QJsonObject> record = parseObject(row.text(0));
            if (!record)
                return;
            record->insert(QStringLiteral("_sync_status"), row.text(1));
            if (row.isNull(2))
                record->remove(QStringLiteral("_last_error"));
            else
                record->insert(QStringLiteral("_last_error"), row.text(2));
            out.append(*record);
        });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense list failed:" << e.message();
    }
    return out;
}

AppDatabase::ExpenseStats AppDatabase::expenseStats(const QString& search, const QString& from, const QString& to)
{
    const std::shared_ptr<SQLiteStore> db = store();
    // The sums walk every listed row; while no row of the store has changed
    // since they were read for this filter, they still hold.
    const StoreMark mark = StoreMark::of(db);
    if (mark.canKeep()) {
        QMutexLocker lock(&m_mutex);
        const std::optional<TypedCaches::KeptExpenseStats>& kept = typedCaches().expenseStats;
        if (kept && kept->mark.holdsAt(mark) && kept->search == search && kept->from == from && kept->to == to)
            return kept->value;
    }
    // The column holds the record's total, or 0 for a total the server did
    // not give. The store sums the figures that are money (one row, from
    // the figures index); only the records holding 0 or a figure no money
    // can be reach this side, where their own total is read. Walking every
    // row here cost several times the sums themselves on a long list. One
    // statement, so both halves read the same state of the table.
    static_assert(JSONValue::kMostAmount == 1e15, "kExpenseTotalUnread names the largest amount");
    const QString unread = QStringLiteral("(%1)").arg(QLatin1String(kExpenseTotalUnread));
    const auto [sumSql, sumBinds] = expenseQuery(
        search, from, to,
        QStringLiteral("0,count(*),total(total),total(total) FILTER (WHERE payment_status = 'paid'),NULL"), -1,
        QStringLiteral("NOT ") + unread);
    // A record that is no JSON object keeps the column's figure.
    const auto [rowSql, rowBinds] = expenseQuery(
        search, from, to,
        QStringLiteral("1,total,payment_status = 'paid',CASE WHEN json_valid(payload) THEN "
                       "coalesce(json_type(payload,'$.final_total'),'none') END,CASE WHEN json_valid(payload) THEN "
                       "json_extract(payload,'$.final_total') END"),
        -1, unread);
    ExpenseStats stats;
    ExpenseStats partial;
    try {
        const auto add = [&](const SQLiteRow& row) {
            if (row.int64(0) == 0) {
                partial.count += row.int64(1);
                partial.total += row.real(2);
                partial.paid += row.real(3);
                return;
            }
            const QString type = row.optText(3).value_or(QString());
            std::optional<double> total;
            if (type == QLatin1String("integer") || type == QLatin1String("real"))
                total = JSONValue::toAmount(row.real(4));
            else if (type == QLatin1String("text"))
                total = JSONValue::toAmount(row.text(4));
            else if (row.isNull(3))
                total = JSONValue::toAmount(row.real(1)); // the column's figure
            ++partial.count;
            if (!total) {
                ++partial.missing;
                if (row.isOne(2))
                    ++partial.missingPaid;
                return;
            }
            partial.total += *total;
            if (row.isOne(2))
                partial.paid += *total;
        };
        live(db)->query(sumSql + QStringLiteral(" UNION ALL ") + rowSql, sumBinds + rowBinds, add);
        stats = partial;
        if (mark.canKeep()) {
            QMutexLocker lock(&m_mutex);
            typedCaches().expenseStats = TypedCaches::KeptExpenseStats{mark, search, from, to, stats};
        }
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense figures failed:" << e.message();
        // A failure while stepping keeps the sums so far; one before the
        // first row leaves them at zero.
        stats = partial;
    }
    return stats;
}
