// The expense store (ob_gasto, ob_gasto_rubro) and the repair job cache
// (ob_taller) with the per-job sync badges derived from the outbox.
#include "store/AppDatabase.h"

#include "core/JSONValue.h"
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

// The statement and binds of an expense list or its figures.
std::pair<QString, QVariantList> expenseQuery(const QString& search, const QString& from, const QString& to,
                                              const QString& columns, int limit)
{
    QStringList conditions;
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

} // namespace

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
                                 JSONValue::toDouble(raw.value(QStringLiteral("final_total"))),
                                 JSONValue::textOr(raw, "payment_status", QStringLiteral("due")),
                                 JSONValue::textOr(raw, "transaction_date", QString()), status,
                                 compactJson(stored)});
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense save failed:" << e.message();
    }
}

void AppDatabase::cacheRemoteExpense(qint64 id, const QJsonObject& raw)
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
        return;
    }
    // A change made here and not yet accepted wins over the server's copy.
    if (pendingHere)
        return;
    saveLocalExpense(localUuid.value_or(QStringLiteral("expense-srv-") + QString::number(id)), id, raw,
                     QStringLiteral("synced"));
}

void AppDatabase::cacheRemoteExpenses(const QList<std::pair<qint64, QJsonObject>>& items)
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
        cacheRemoteExpense(id, raw);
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
                    {category.id, category.name, category.parentId ? QVariant(*category.parentId) : QVariant()});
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
                        {category.id, category.name,
                         category.parentId ? QVariant(*category.parentId) : QVariant()});
        }
        if (staff) {
            db->run(QStringLiteral("DELETE FROM ob_gasto_staff"));
            for (const auto& [id, name] : *staff)
                db->run(QStringLiteral("INSERT OR REPLACE INTO ob_gasto_staff(id,name) VALUES(?,?)"), {id, name});
        }
        db->exec(QStringLiteral("RELEASE ") + savepoint);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense lists not stored, old ones kept:" << e.message();
        rollbackTo(*db, savepoint);
        return false;
    }
    return true;
}

bool AppDatabase::saveExpenseWithOutbox(const QString& uuid, std::optional<qint64> serverId, const QJsonObject& raw,
                                        const QString& kind, const QString& payload)
{
    std::shared_ptr<SQLiteStore> db = store();
    if (!db)
        return false;
    QJsonObject stored = raw;
    stored.insert(QStringLiteral("_local_uuid"), uuid);
    stored.insert(QStringLiteral("_sync_status"), QStringLiteral("queued"));
    if (serverId)
        stored.insert(QStringLiteral("id"), *serverId);
    clearRepairSyncMemo();
    QMutexLocker transaction(&m_writeTxMutex);
    const QString savepoint = QStringLiteral("orbel_expense_save");
    try {
        db->exec(QStringLiteral("SAVEPOINT ") + savepoint);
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
                 JSONValue::toDouble(raw.value(QStringLiteral("final_total"))),
                 JSONValue::textOr(raw, "payment_status", QStringLiteral("due")),
                 JSONValue::textOr(raw, "transaction_date", QString()), compactJson(stored)});
        queueOutboxRow(*db, uuid, kind, payload);
        db->exec(QStringLiteral("RELEASE ") + savepoint);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense not stored, nothing kept:" << e.message();
        rollbackTo(*db, savepoint);
        return false;
    }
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
    const auto [sql, binds] = expenseQuery(search, from, to, QStringLiteral("total,payment_status"), -1);
    ExpenseStats stats;
    ExpenseStats partial;
    try {
        live(store())->query(sql, binds, [&](const SQLiteRow& row) {
            const double total = row.real(0);
            ++partial.count;
            partial.total += total;
            if (row.text(1) == QLatin1String("paid"))
                partial.paid += total;
        });
        stats = partial;
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "expense figures failed:" << e.message();
        // A failure while stepping keeps the sums so far; one before the
        // first row leaves them at zero.
        stats = partial;
    }
    return stats;
}

// ---- repair job sheets ------------------------------------------------------

std::optional<QJsonObject> AppDatabase::cachedRepairJob(qint64 id)
{
    std::optional<QJsonObject> out;
    try {
        live(store())->query(QStringLiteral("SELECT payload FROM ob_taller WHERE id=? LIMIT 1"), {id},
                             [&](const SQLiteRow& row) { out = parseObject(row.text(0)); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "repair read failed:" << e.message();
        return std::nullopt;
    }
    return out;
}

QList<QJsonObject> AppDatabase::cachedRepairJobs(int limit)
{
    QList<QJsonObject> out;
    try {
        live(store())->query(QStringLiteral("SELECT payload FROM ob_taller ORDER BY id DESC LIMIT ?"),
                             {std::max(limit, 20)}, [&](const SQLiteRow& row) {
                                 if (std::optional<QJsonObject> job = parseObject(row.text(0)))
                                     out.append(*job);
                             });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "repair list failed:" << e.message();
        return {};
    }
    return out;
}

namespace {

// The statement and binds of one ob_taller upsert: the dictionary keeps the
// history of the stored copy when it lacks its own (a list or detail reply
// may come without it), and the list columns are read from it.
std::pair<QString, QVariantList> repairJobRow(qint64 id, const QJsonObject& raw, const std::optional<QJsonObject>& cached)
{
    QJsonObject job = raw;
    if (cached) {
        for (const QString& key : {QStringLiteral("recent_events"), QStringLiteral("activities")}) {
            if (JSONValue::toArray(job.value(key)).isEmpty() && !JSONValue::toArray(cached->value(key)).isEmpty())
                job.insert(key, cached->value(key));
        }
        if (!JSONValue::toString(job.value(QStringLiteral("last_event")))
            && JSONValue::toString(cached->value(QStringLiteral("last_event")))) {
            job.insert(QStringLiteral("last_event"), cached->value(QStringLiteral("last_event")));
            if (cached->contains(QStringLiteral("last_event_at")))
                job.insert(QStringLiteral("last_event_at"), cached->value(QStringLiteral("last_event_at")));
            else
                job.remove(QStringLiteral("last_event_at"));
            if (cached->contains(QStringLiteral("sort_at")))
                job.insert(QStringLiteral("sort_at"), cached->value(QStringLiteral("sort_at")));
            else if (cached->contains(QStringLiteral("last_event_at")))
                job.insert(QStringLiteral("sort_at"), cached->value(QStringLiteral("last_event_at")));
            else
                job.remove(QStringLiteral("sort_at"));
        }
    }

    const QJsonObject customer = job.value(QStringLiteral("customer")).toObject();
    const QJsonObject status = job.value(QStringLiteral("status")).toObject();
    const auto text = [](const QJsonObject& object, const char* key) {
        return JSONValue::toString(object.value(QLatin1String(key)));
    };
    const QString jobNo = text(job, "job_sheet_no").value_or(QStringLiteral("#") + QString::number(id));
    const QString customerName =
        text(customer, "display_name")
            .value_or(text(customer, "name").value_or(
                text(customer, "supplier_business_name").value_or(QStringLiteral("Cliente"))));
    const QString statusName =
        text(status, "name").value_or(text(job, "status_name").value_or(QStringLiteral("Sin estado")));

    static const QString sql = QStringLiteral(
        "INSERT INTO ob_taller(id,job_no,customer,serial_no,status_name,status_color,estimated_cost,created_at,payload)\n"
        "VALUES(?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET job_no=excluded.job_no,customer=excluded.customer,\n"
        "serial_no=excluded.serial_no,status_name=excluded.status_name,status_color=excluded.status_color,\n"
        "estimated_cost=excluded.estimated_cost,created_at=excluded.created_at,payload=excluded.payload");
    return {sql, QVariantList{id, jobNo, customerName, text(job, "serial_no").value_or(QString()), statusName,
                              text(status, "color").value_or(QString()),
                              JSONValue::toDouble(job.value(QStringLiteral("estimated_cost"))),
                              text(job, "created_at").value_or(QString()), compactJson(job)}};
}

} // namespace

void AppDatabase::cacheRepairJob(qint64 id, const QJsonObject& raw)
{
    const auto [sql, binds] = repairJobRow(id, raw, cachedRepairJob(id));
    try {
        live(store())->run(sql, binds);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "repair cache failed:" << e.message();
    }
}

bool AppDatabase::cacheRepairJobWithOutbox(qint64 id, const QJsonObject& raw, const QString& uuid, const QString& kind,
                                           const QString& payload, const QString& photoSessionID)
{
    // A row the sender cannot use would fail later, after the user was told it was kept.
    if (payload.trimmed().isEmpty() || payload.trimmed() == QLatin1String("{}"))
        return false;
    std::shared_ptr<SQLiteStore> db = store();
    if (!db)
        return false;
    const auto [sql, binds] = repairJobRow(id, raw, cachedRepairJob(id));
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
    }
    QMutexLocker transaction(&m_writeTxMutex);
    const QString savepoint = QStringLiteral("orbel_repair_save");
    try {
        db->exec(QStringLiteral("SAVEPOINT ") + savepoint);
        db->run(sql, binds);
        if (!photoSessionID.isEmpty())
            db->run(QStringLiteral("UPDATE ob_adjunto SET server_id=?,status='queued',last_error=NULL WHERE session_id=?"),
                    {id, photoSessionID});
        queueOutboxRow(*db, uuid, kind, payload);
        db->exec(QStringLiteral("RELEASE ") + savepoint);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "job sheet not stored, nothing kept:" << e.message();
        rollbackTo(*db, savepoint);
        return false;
    }
    return true;
}

bool AppDatabase::replaceLocalRepairJob(qint64 temporaryId, qint64 serverId, const QJsonObject& record)
{
    std::shared_ptr<SQLiteStore> db = store();
    if (!db)
        return false;
    const auto [sql, binds] = repairJobRow(serverId, record, cachedRepairJob(serverId));
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
    }
    QMutexLocker transaction(&m_writeTxMutex);
    const QString savepoint = QStringLiteral("orbel_repair_replace");
    try {
        db->exec(QStringLiteral("SAVEPOINT ") + savepoint);
        db->run(QStringLiteral("DELETE FROM ob_taller WHERE id=?"), {temporaryId});
        db->run(sql, binds);
        // Changes made to the sheet before the server had it now go to the
        // server's sheet.
        db->run(QStringLiteral("UPDATE ob_spool SET payload=json_set(payload,'$.id',?) WHERE status!='acked' "
                               "AND kind IN ('repair_update','repair_signature') AND json_valid(payload) "
                               "AND json_extract(payload,'$.id')=?"),
                {serverId, temporaryId});
        db->exec(QStringLiteral("RELEASE ") + savepoint);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "job sheet not replaced, both kept as they were:" << e.message();
        rollbackTo(*db, savepoint);
        return false;
    }
    QMutexLocker lock(&m_mutex);
    m_repairReplacements.insert(temporaryId, serverId);
    return true;
}

std::optional<qint64> AppDatabase::repairJobReplacement(qint64 temporaryId) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_repairReplacements.constFind(temporaryId);
    if (found == m_repairReplacements.cend())
        return std::nullopt;
    return *found;
}

std::optional<qint64> AppDatabase::repairID(const QJsonObject& payload, const QString& kind)
{
    const QString key = QStringLiteral("repair_job_sheet_id");
    if (kind == QLatin1String("repair_create"))
        return JSONValue::toInt(payload.value(QStringLiteral("temp_id")));
    if (kind == QLatin1String("repair_update") || kind == QLatin1String("repair_signature"))
        return JSONValue::toInt(payload.value(QStringLiteral("id")));
    if (const auto id = JSONValue::toInt(payload.value(key)))
        return id;
    for (const char* name : {"sell", "sale", "transaction"}) {
        const QJsonValue inner = payload.value(QLatin1String(name));
        if (inner.isObject()) {
            if (const auto id = JSONValue::toInt(inner.toObject().value(key)))
                return id;
        }
    }
    for (const char* name : {"sells", "sales", "transactions"}) {
        for (const QJsonObject& record : JSONValue::toArray(payload.value(QLatin1String(name)))) {
            if (const auto id = JSONValue::toInt(record.value(key)))
                return id;
        }
    }
    return std::nullopt;
}

QHash<qint64, RepairSyncState> AppDatabase::repairSyncStates()
{
    // Built and stored under the cache lock, so an outbox change on another
    // thread cannot slip between the read and the memo.
    QMutexLocker lock(&m_mutex);
    TypedCaches& caches = typedCaches();
    if (caches.repairSync)
        return *caches.repairSync;

    QHash<qint64, RepairSyncState> states;
    try {
        live(store())->query(
            QStringLiteral("SELECT kind,payload,status,attempts,last_error FROM ob_spool WHERE status!='acked' ORDER BY id"),
            {}, [&](const SQLiteRow& row) {
                const QString kind = row.text(0);
                if (kind != QLatin1String("repair_create") && kind != QLatin1String("repair_update")
                    && kind != QLatin1String("repair_signature") && kind != QLatin1String("sell"))
                    return;
                const std::optional<QJsonObject> payload = parseObject(row.text(1));
                if (!payload)
                    return;
                const std::optional<qint64> jobId = repairID(*payload, kind);
                if (!jobId)
                    return;
                const QString status = row.text(2);
                const qint64 attempts = row.int64(3);
                const QString error = row.isNull(4) ? QString() : row.text(4).trimmed();
                // Only a row on its way or never tried yet is waiting; a row
                // whose last send failed (given up, refused, or queued again
                // after an error) shows that failure and its words.
                const bool sending = status == QLatin1String("sending");
                const bool waiting = sending || (status == QLatin1String("queued") && error.isEmpty());
                const bool isError = !waiting;
                QString reason;
                if (sending)
                    reason = QStringLiteral("Enviando al servidor…");
                else if (!error.isEmpty())
                    reason = error;
                else if (status == QLatin1String("queued"))
                    reason = QStringLiteral("Esperando sincronización");
                else if (status == QLatin1String("rejected"))
                    reason = QStringLiteral("El servidor rechazó el cambio");
                else
                    reason = QStringLiteral("No se pudo sincronizar");
                const auto existing = states.constFind(*jobId);
                if (existing != states.constEnd() && existing->phase == RepairSyncState::Phase::error && !isError)
                    return;
                states.insert(*jobId, RepairSyncState{isError ? RepairSyncState::Phase::error
                                                              : RepairSyncState::Phase::pending,
                                                      reason, attempts});
            });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "repair sync states read failed:" << e.message();
    }
    caches.repairSync = states;
    return states;
}

bool AppDatabase::repairHasQueuedInvoice(qint64 jobId)
{
    // The page asks on every redraw: rows that cannot name the job (no
    // repair key, or not even its digits) are left to SQLite, so only
    // likely matches are parsed.
    bool found = false;
    try {
        live(store())->query(QStringLiteral("SELECT payload FROM ob_spool WHERE kind='sell' AND status!='acked' "
                                            "AND instr(payload,'repair_job_sheet_id')>0 AND instr(payload,?)>0"),
                             {QString::number(qAbs(jobId))}, [&](const SQLiteRow& row) {
                                 if (found)
                                     return;
                                 const std::optional<QJsonObject> payload = parseObject(row.text(0));
                                 if (payload && repairID(*payload, QStringLiteral("sell")) == jobId)
                                     found = true;
                             });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "queued repair invoice read failed:" << e.message();
        return false;
    }
    return found;
}

struct AppDatabase::OutboxWatcher {
    QPointer<QObject> context;
    std::function<void()> onChange;
    // A call is on its way: changes until it runs need no other.
    std::atomic_bool queued = false;
};

void AppDatabase::watchOutbox(QObject* context, std::function<void()> onChange)
{
    auto watcher = std::make_shared<OutboxWatcher>();
    watcher->context = context;
    watcher->onChange = std::move(onChange);
    QMutexLocker lock(&m_mutex);
    m_outboxWatchers.append(std::move(watcher));
}

void AppDatabase::clearRepairSyncMemo()
{
    QMutexLocker lock(&m_mutex);
    typedCaches().repairSync.reset();
    m_outboxWatchers.removeIf([](const std::shared_ptr<OutboxWatcher>& w) { return w->context.isNull(); });
    for (const std::shared_ptr<OutboxWatcher>& watcher : std::as_const(m_outboxWatchers)) {
        if (watcher->queued.exchange(true))
            continue;
        // Queued: the caller writes the row after clearing the memo, and
        // the watcher reads it once the write is done.
        QMetaObject::invokeMethod(
            watcher->context.data(),
            [watcher] {
                watcher->queued = false;
                if (watcher->context)
                    watcher->onChange();
            },
            Qt::QueuedConnection);
    }
}
