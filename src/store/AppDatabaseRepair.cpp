// The repair job cache (ob_taller), the per-job sync badges derived from the
// outbox, and the watchers told when the outbox changes.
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

// Keeps repair jobs as JSON in ob_taller and works out from the unsent ob_spool rows how each
// job's sync stands. Writers first merge the new record with the stored copy, then upsert it;
// saves that also touch photos or the outbox do so under a savepoint, so the changes stand or fall
// together. The outbox-related saves clear the badge memo before writing, which also queues a call
// to the registered watchers. m_mutex guards the memo, the watchers and the id replacements, while
// m_writeTxMutex keeps the savepoints apart.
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

// Newest ids come first. Rows whose payload does not parse are skipped, so the list can be shorter
// than the limit.
QList<QJsonObject> AppDatabase::cachedRepairJobs(int limit)
{
    QList<QJsonObject> out;
    try {
        // The limit has a floor of 20: asking for 5 reads up to 20 rows, asking for 50 reads up to
        // 50.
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
            // A missing list and an empty one count the same: either is replaced by the stored
            // list if that has entries.
            if (JSONValue::toArray(job.value(key)).isEmpty() && !JSONValue::toArray(cached->value(key)).isEmpty())
                job.insert(key, cached->value(key));
        }
        // The event text and its times are taken over as a set, so a stored event never ends up
        // beside the time of another one. A time the stored copy lacks is removed from the new
        // record.
        if (!JSONValue::toString(job.value(QStringLiteral("last_event")))
            && JSONValue::toString(cached->value(QStringLiteral("last_event")))) {
            job.insert(QStringLiteral("last_event"), cached->value(QStringLiteral("last_event")));
            if (cached->contains(QStringLiteral("last_event_at")))
                job.insert(QStringLiteral("last_event_at"), cached->value(QStringLiteral("last_event_at")));
            else
                job.remove(QStringLiteral("last_event_at"));
            // Without a stored sort_at, the stored last_event_at takes its place. For example, a
            // copy with last_event_at 10:00 and no sort_at gives the job a sort_at of 10:00,
            // whatever the new record carried.
            if (cached->contains(QStringLiteral("sort_at")))
                job.insert(QStringLiteral("sort_at"), cached->value(QStringLiteral("sort_at")));
            else if (cached->contains(QStringLiteral("last_event_at")))
                job.insert(QStringLiteral("sort_at"), cached->value(QStringLiteral("last_event_at")));
            else
                job.remove(QStringLiteral("sort_at"));
        }
    }

    // toObject gives an empty object when the value is missing or of another type, so the lookups
    // below fall through to their defaults.
    const QJsonObject customer = job.value(QStringLiteral("customer")).toObject();
    const QJsonObject status = job.value(QStringLiteral("status")).toObject();
    const auto text = [](const QJsonObject& object, const char* key) {
        return JSONValue::toString(object.value(QLatin1String(key)));
    };
    // A job without a sheet number is shown by its id, so id 42 becomes "#42".
    const QString jobNo = text(job, "job_sheet_no").value_or(QStringLiteral("#") + QString::number(id));
    // The first name present wins, in the order display_name, name, supplier_business_name, then a
    // fixed word.
    const QString customerName =
        text(customer, "display_name")
            .value_or(text(customer, "name").value_or(
                text(customer, "supplier_business_name").value_or(QStringLiteral("Cliente"))));
    const QString statusName =
        text(status, "name").value_or(text(job, "status_name").value_or(QStringLiteral("Sin estado")));

    // On a known id the row is updated in place from the values offered for insertion (excluded),
    // so saving the same job twice leaves one row.
    static const QString sql = QStringLiteral(
        "INSERT INTO ob_taller(id,job_no,customer,serial_no,status_name,status_color,estimated_cost,created_at,payload)\n"
        "VALUES(?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET job_no=excluded.job_no,customer=excluded.customer,\n"
        "serial_no=excluded.serial_no,status_name=excluded.status_name,status_color=excluded.status_color,\n"
        "estimated_cost=excluded.estimated_cost,created_at=excluded.created_at,payload=excluded.payload");
    // The binds must keep the order of the column list above. The payload is the merged job, not
    // the raw record, so history kept now is still there for the next merge.
    return {sql, QVariantList{id, jobNo, customerName, text(job, "serial_no").value_or(QString()), statusName,
                              text(status, "color").value_or(QString()),
                              JSONValue::toDouble(job.value(QStringLiteral("estimated_cost"))),
                              text(job, "created_at").value_or(QString()), compactJson(job)}};
}

} // namespace

// One statement needs no savepoint. A failure is only logged and leaves the earlier row as it was.
void AppDatabase::cacheRepairJob(qint64 id, const QJsonObject& raw)
{
    const auto [sql, binds] = repairJobRow(id, raw, cachedRepairJob(id));
    try {
        live(store())->run(sql, binds);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "repair cache failed:" << e.message();
    }
}

// Stores the job, binds its photos and queues the outbox row as one unit. False means none of it
// was kept, so the caller must not report the job as saved.
bool AppDatabase::cacheRepairJobWithOutbox(qint64 id, const QJsonObject& raw, const QString& uuid, const QString& kind,
                                           const QString& payload, const QString& photoSessionID)
{
    // A row the sender cannot use would fail later, after the user was told it was kept.
    if (payload.trimmed().isEmpty() || payload.trimmed() == QLatin1String("{}"))
        return false;
    // Holding the pointer keeps one store open from the savepoint to its release, so the
    // statements cannot be split over two connections.
    std::shared_ptr<SQLiteStore> db = store();
    if (!db)
        return false;
    const auto [sql, binds] = repairJobRow(id, raw, cachedRepairJob(id));
    {
        // clearRepairSyncMemo takes m_mutex again, so this nesting needs a recursive mutex. The
        // block ends before m_writeTxMutex is taken, so m_mutex is not held while waiting for
        // another writer.
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
    }
    // Held until the function returns, so no other holder of this lock can open or release a
    // savepoint in between.
    QMutexLocker transaction(&m_writeTxMutex);
    const QString savepoint = QStringLiteral("orbel_repair_save");
    try {
        db->exec(QStringLiteral("SAVEPOINT ") + savepoint);
        db->run(sql, binds);
        // Done inside the savepoint so that photos are not queued for a job that was not stored.
        // An empty session id means there are none to bind.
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

// Swaps a job saved under a temporary id for the server's record, and moves unsent changes along
// with it. With temporary id -7 and server id 120, a waiting repair_update whose payload has id -7
// gets id 120. The history merge looks at the copy stored under the server id, not at the
// temporary row.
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
        // Deleting an id that is not there is no error, so the swap also works when the temporary
        // row is already gone.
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
    // Recorded only after the release, so repairJobReplacement cannot report a swap that was
    // rolled back. m_writeTxMutex is still held here, so code that holds m_mutex must not wait for
    // m_writeTxMutex, or the two threads could block each other.
    QMutexLocker lock(&m_mutex);
    m_repairReplacements.insert(temporaryId, serverId);
    return true;
}

// Looks up a single step: the id found is returned as it is, without checking whether it was
// replaced in turn. An id that was never swapped gives nullopt.
std::optional<qint64> AppDatabase::repairJobReplacement(qint64 temporaryId) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_repairReplacements.constFind(temporaryId);
    if (found == m_repairReplacements.cend())
        return std::nullopt;
    return *found;
}

// Finds the job an outbox payload belongs to; the kind decides where to look. Creates carry
// temp_id, updates and signatures carry id, and these kinds look nowhere else. Other kinds are
// searched for repair_job_sheet_id from the top level inwards, and the first number found wins.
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
    // Covers payloads that wrap their records in a list: {"sells":[{"repair_job_sheet_id":15}]}
    // gives 15. Later records are not looked at once one has named a job.
    for (const char* name : {"sells", "sales", "transactions"}) {
        for (const QJsonObject& record : JSONValue::toArray(payload.value(QLatin1String(name)))) {
            if (const auto id = JSONValue::toInt(record.value(key)))
                return id;
        }
    }
    return std::nullopt;
}

// Gives one state for each job that has unsent rows. A job missing from the result has no unsent
// row that could be tied to it.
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
                // Sales count as well, because an invoice can name the repair job it bills.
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
                // A row on its way, never tried yet, whose send found no
                // server to reach, or that may have arrived (the user checks
                // the web) is waiting; a row whose last send failed
                // otherwise (given up, refused, or queued again after an
                // error) shows that failure and its words.
                const bool sending = status == QLatin1String("sending");
                // For example, a queued row with no error, or with the no-connection text, is
                // waiting, while a queued row holding another error counts as failed. A row being
                // sent is waiting even if an earlier try left an error.
                const bool waiting = sending || status == QLatin1String("unsure")
                                     || (status == QLatin1String("queued")
                                         && (error.isEmpty() || error == noConnectionText()));
                const bool isError = !waiting;
                QString reason;
                // While sending, an error left from an earlier try is hidden. Otherwise the stored
                // words go before the general text for the status.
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
                // Rows arrive in id order, so a later one replaces an earlier one, except that a
                // waiting row never hides a failure. If row 3 failed and row 5 is queued, the job
                // keeps the error of row 3; if row 8 then failed too, its error is shown instead.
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
    // The memo stays until clearRepairSyncMemo resets it, so code that changes ob_spool has to
    // clear it or the badges stay as they were.
    caches.repairSync = states;
    return states;
}

bool AppDatabase::repairHasQueuedInvoice(qint64 jobId)
{
    // The page asks on every redraw: an answer is kept while the store is
    // unchanged. Rows that cannot name the job (no repair key, or not even
    // its digits) are left to SQLite, so only likely matches are parsed.
    try {
        const std::shared_ptr<SQLiteStore> db = live(store());
        // Taken before the query, so that a change made while it runs cannot leave the older
        // answer filed under the newer mark.
        const StoreMark mark = StoreMark::of(db);
        {
            // Held only for the lookup and taken again to store the answer, so other threads are
            // not kept waiting during the query.
            QMutexLocker lock(&m_mutex);
            if (const bool* kept = typedCaches().invoiceAnswers.find(mark, jobId))
                return *kept;
        }
        bool found = false;
        // The text match only narrows the rows: for job 12, a payload naming job 120 passes it
        // too. repairID then yields 120, which is not 12, so the row does not count. The digits
        // are searched without a sign, so a negative id finds its rows as well.
        db->query(QStringLiteral("SELECT payload FROM ob_spool WHERE kind='sell' AND status!='acked' "
                                 "AND instr(payload,'repair_job_sheet_id')>0 AND instr(payload,?)>0"),
                  {QString::number(qAbs(jobId))}, [&](const SQLiteRow& row) {
                      // The callback runs for the remaining rows too, so this spares parsing them
                      // once a match is known.
                      if (found)
                          return;
                      const std::optional<QJsonObject> payload = parseObject(row.text(0));
                      if (payload && repairID(*payload, QStringLiteral("sell")) == jobId)
                          found = true;
                  });
        QMutexLocker lock(&m_mutex);
        // A few job sheets at a time.
        typedCaches().invoiceAnswers.keep(mark, jobId, found, 64);
        return found;
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "queued repair invoice read failed:" << e.message();
        // A failed read is not kept as an answer, so the next call asks the store again.
        return false;
    }
}

// Shared between the watcher list and the queued call, so it outlives its removal from the list
// while a call is still pending.
struct AppDatabase::OutboxWatcher {
    // Turns null when the object is destroyed, which is what ends the watch; nothing has to be
    // unregistered by hand.
    QPointer<QObject> context;
    std::function<void()> onChange;
    // A call is on its way: changes until it runs need no other.
    std::atomic_bool queued = false;
};

// onChange runs in the thread of context, which needs a running event loop for it. Registering
// twice gives two watchers and so two calls.
void AppDatabase::watchOutbox(QObject* context, std::function<void()> onChange)
{
    auto watcher = std::make_shared<OutboxWatcher>();
    watcher->context = context;
    watcher->onChange = std::move(onChange);
    QMutexLocker lock(&m_mutex);
    m_outboxWatchers.append(std::move(watcher));
}

// To be called before the outbox write, not after. It takes m_mutex itself, also when the caller
// already holds it.
void AppDatabase::clearRepairSyncMemo()
{
    QMutexLocker lock(&m_mutex);
    typedCaches().repairSync.reset();
    m_outboxWatchers.removeIf([](const std::shared_ptr<OutboxWatcher>& w) { return w->context.isNull(); });
    for (const std::shared_ptr<OutboxWatcher>& watcher : std::as_const(m_outboxWatchers)) {
        // exchange returns the earlier value, so only the first change queues a call: three
        // changes before the event loop gets to it lead to one onChange.
        if (watcher->queued.exchange(true))
            continue;
        // Queued: the caller writes the row after clearing the memo, and
        // the watcher reads it once the write is done.
        QMetaObject::invokeMethod(
            watcher->context.data(),
            [watcher] {
                // Reset before onChange runs, so a change that comes in during the call queues a
                // new one instead of being lost.
                watcher->queued = false;
                if (watcher->context)
                    watcher->onChange();
            },
            Qt::QueuedConnection);
    }
}
