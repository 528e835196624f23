// The outbox (ob_spool) and the pending items of the sync pane.
#include "store/AppDatabase.h"
#include "store/LocalSale.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "core/PendingReference.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"
#include "store/TypedStoreSupport_p.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QUuid>

namespace {

// Gives the present time in UTC to the second. The quoted T and Z come out as plain letters, and
// the closing Z is what lets the readers below parse the text with Qt::ISODate as UTC and turn it
// into local time. markOutboxLeaving writes the same pattern, so the two have to change together.
QString nowStamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Runs one write; a failing statement changes nothing and is dropped, and
// the operation goes on with its next statement.
// False when there is no store or the statement failed (logged).
bool runQuietly(const std::shared_ptr<SQLiteStore>& store, const char* sql, const QVariantList& binds)
{
    if (!store)
        return false;
    try {
        store->run(QString::fromUtf8(sql), binds);
        return true;
    } catch (const SQLiteError& e) {
        // SQLiteError is the one exception caught here. A caller that runs several statements in a
        // row therefore gets no rollback from this helper: what succeeded before the failure stays
        // written.
        qCWarning(lcStore) << "outbox statement failed:" << e.message();
        return false;
    }
}

// Text that is not JSON, or whose top level is an array or a plain value, gives an empty object.
// Look-ups on it then find nothing, so a damaged payload still gets a list entry with a fallback
// title instead of an error.
QJsonObject objectOf(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

// Cuts by what a reader sees as one character, so an accent or an emoji made of several code units
// is not split. `cut` must point to a bool and is set on each path. A count of 0 matches no step
// of the loop and gives the whole text back.
QString firstGraphemes(const QString& text, int count, bool* cut)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count) {
            // The boundary may be the end of the text. With count 3, "abc" stops at position 3 of
            // 3 and is not cut, while "abcd" stops at 3 of 4 and is.
            const qsizetype end = finder.position();
            *cut = end < text.size();
            return text.left(end);
        }
    }
    *cut = false;
    return text;
}

// A row queued, or queued anew when its uuid is there already.
const char* const kOutboxUpsert =
    "INSERT INTO ob_spool(uuid,kind,payload,status,attempts,created_at) VALUES(?,?,?,'queued',0,?)\n"
    "ON CONFLICT(uuid) DO UPDATE SET kind=excluded.kind,payload=excluded.payload,status='queued',attempts=0,last_error=NULL,"
    // A row that may be on the server keeps that mark: it is looked up (or
    // left to the user) before it is posted again.
    "sent_at=CASE WHEN ob_spool.status IN ('unsure','sending') THEN ob_spool.sent_at ELSE NULL END";

// The record a row writes, for the kinds whose later rows change what an
// earlier one wrote (NULL, matching nothing, for the others): a server sale
// by its id, a job sheet by its id or its creation's temporary id.
QString recordKey(const QString& table)
{
    // Builds an SQL expression for the table alias given. The json_valid test has to come first,
    // since json_extract raises an error on malformed JSON and would fail the whole query. A
    // repair_create with temp_id -7 and a repair_update with id -7 both give 'job:-7', which is
    // how an edit finds the creation it depends on. A missing id makes the concatenation NULL, and
    // NULL equals nothing.
    return QStringLiteral("(CASE WHEN NOT json_valid(%1.payload) THEN NULL "
                          "WHEN %1.kind='sell_update' THEN 'sell:'||json_extract(%1.payload,'$.id') "
                          "WHEN %1.kind IN ('repair_update','repair_signature') THEN 'job:'||json_extract(%1.payload,'$.id') "
                          "WHEN %1.kind='repair_create' THEN 'job:'||json_extract(%1.payload,'$.temp_id') END)")
        .arg(table);
}

// The record a write carries: the one inside its envelope when it has one.
QJsonObject innerRecord(const QString& kind, const QJsonObject& payload)
{
    // The first of these keys that holds an object wins. A `sells` list is looked into for the
    // kind `sell` alone, and just its first entry is taken. With no envelope the payload itself is
    // the record, so callers can read fields the same way in both cases.
    for (const char* key : {"sell", "expense", "purchase", "job"}) {
        if (payload.value(QLatin1String(key)).isObject())
            return payload.value(QLatin1String(key)).toObject();
    }
    if (kind == QLatin1String("sell")) {
        const QJsonArray sells = payload.value(QLatin1String("sells")).toArray();
        if (!sells.isEmpty() && sells.first().isObject())
            return sells.first().toObject();
    }
    return payload;
}

// What to look for on the web to tell whether a write that may have arrived
// is there: its kind and title, amount, date and reference, as far as the
// record holds them, then `details` (customer, device, products).
QString checkOnWebText(const QString& kindLabel, const QString& title, const QString& kind, const QJsonObject& payload,
                       std::optional<double> saleTotal, const QString& createdAt, const QStringList& details = {})
{
    const QJsonObject record = innerRecord(kind, payload);
    // Gives the first key with something in it: missing, null and blank text are passed over, but
    // a number 0 counts as found. Key order is thus a preference, and a zero `final_total` hides a
    // filled `total` after it.
    auto first = [&record](std::initializer_list<const char*> keys) -> std::optional<QJsonValue> {
        for (const char* key : keys) {
            const QJsonValue value = record.value(QLatin1String(key));
            if (!value.isUndefined() && !value.isNull() && !(value.isString() && value.toString().trimmed().isEmpty()))
                return value;
        }
        return std::nullopt;
    };
    QStringList parts{kindLabel + QStringLiteral(" «") + title + QStringLiteral("»")};
    std::optional<double> amount = saleTotal;
    // The total stored with the local sale goes before the figures in the payload. The reset for
    // zero below sits inside this branch, so a stored sale total of 0 is still shown.
    if (!amount) {
        if (const auto value = first({"final_total", "total", "amount", "estimated_cost"}))
            amount = JSONValue::toDouble(*value);
        // A figure the record leaves at nothing is no sign to look for.
        if (amount && *amount == 0)
            amount.reset();
    }
    if (amount)
        parts << DisplayFormat::money(*amount);
    QString date;
    if (const auto value = first({"transaction_date", "created_at", "delivery_date"}))
        date = JSONValue::toString(*value).value_or(QString());
    // The row's own creation time stands in when the record has no usable date. It is stored in
    // UTC and shown in local time, because the user compares it with a clock time: 02:30 UTC at
    // five hours behind reads 21:30 of the day before.
    if (date.isEmpty() && !createdAt.isEmpty())
        date = QDateTime::fromString(createdAt, Qt::ISODate).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!date.isEmpty())
        parts << DisplayFormat::dateText(date);
    // One reference is taken, the first filled key. When it equals the title it is left out, since
    // the title already stands at the head of the sentence; the later keys are not tried in its
    // place.
    if (const auto value = first({"ref_no", "invoice_no", "job_sheet_no"})) {
        const QString reference = JSONValue::toString(*value).value_or(QString()).trimmed();
        if (!reference.isEmpty() && reference != title)
            parts << QStringLiteral("referencia ") + reference;
    }
    for (const QString& detail : details) {
        if (!detail.trimmed().isEmpty())
            parts << detail.trimmed();
    }
    return QStringLiteral("Busque en el sistema web: ") + parts.join(QStringLiteral(", ")) + QStringLiteral(".");
}

} // namespace

namespace typedstore {

// Undoes the work since the named savepoint. ROLLBACK TO leaves the savepoint open, so the RELEASE
// after it is needed to close it. The name is placed in the SQL as it stands and has to be a plain
// identifier. A failure is logged and not thrown, so the call can stand in a catch block without
// replacing the error being handled there.
void rollbackTo(SQLiteStore& db, const QString& name)
{
    try {
        db.exec(QStringLiteral("ROLLBACK TO %1; RELEASE %1;").arg(name));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "rollback failed:" << e.message();
    }
}

// Runs the same upsert as enqueueOutbox, but on the caller's connection and with the SQLiteError
// passed on, so that a caller with an open transaction can undo its other writes along with this
// one. On a known uuid the row keeps its id and its created_at, and with the id its place in the
// sending order.
void queueOutboxRow(SQLiteStore& db, const QString& uuid, const QString& kind, const QString& payload)
{
    db.run(QString::fromUtf8(kOutboxUpsert), {uuid, kind, payload, nowStamp()});
}

} // namespace typedstore

// ---- outbox -----------------------------------------------------------------

QString AppDatabase::newOutboxUuid()
{
    // Gives 36 characters, upper-case hex digits and hyphens. SQLite compares text by case unless
    // told otherwise, so the uuid must be stored and passed on exactly as made here.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The inner block lets go of m_mutex before SQLite is called; the other writers here do the same,
// with claimOutbox as the exception. False means the row was not queued, either for want of a
// store or because the statement failed, and the caller has to deal with it.
bool AppDatabase::enqueueOutbox(const QString& uuid, const QString& kind, const QString& payload)
{
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
    }
    return runQuietly(store(), kOutboxUpsert, {uuid, kind, payload, nowStamp()});
}

// Sets the status and nothing else: no check of the state before, and no entry in m_liveClaims. A
// row marked this way can therefore be handed back by releaseStuckSending, which spares claimed
// rows. claimOutbox is the way to reserve a row against a second sender.
void AppDatabase::markOutboxSending(qint64 id)
{
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
    }
    runQuietly(store(), "UPDATE ob_spool SET status='sending' WHERE id=?", {id});
}

// Reserves a row for sending and returns it, or returns nothing when there is no store, when this
// process already holds the row, when its status is not one that can be sent, or when an earlier
// write of the same record is unsettled. With row 5 creating job -7 and still `unsure`, row 8
// editing job -7 has the same key and a higher id, so it is refused. Once row 5 is `acked` or
// `rejected`, row 8 can go.
std::optional<OutboxRow> AppDatabase::claimOutbox(const QString& uuid)
{
    // The claim writes (its UPDATE ... RETURNING) under m_mutex: the write
    // lock first.
    QMutexLocker transaction(&m_writeTxMutex);
    // The order of the two locks is a rule: code that took m_mutex first and then waited for
    // m_writeTxMutex could deadlock with this method.
    QMutexLocker lock(&m_mutex);
    clearRepairSyncMemo();
    std::optional<OutboxRow> row;
    const auto active = store();
    // The set of live claims is checked before the database, because a row whose send runs here
    // may already have been given another status in the table.
    if (!active || m_liveClaims.contains(uuid))
        return row;
    try {
        // One statement: of two senders, only one sees the row change.
        active->query(QStringLiteral("UPDATE ob_spool SET status='sending' WHERE uuid=? AND status IN ('queued','failed','unsure') "
                                     "AND NOT EXISTS (SELECT 1 FROM ob_spool o WHERE o.id<ob_spool.id "
                                     "AND o.status IN ('queued','sending','failed','unsure') AND ")
                          + recordKey(QStringLiteral("o")) + QStringLiteral("=") + recordKey(QStringLiteral("ob_spool"))
                          + QStringLiteral(") RETURNING id,uuid,kind,payload,attempts,sent_at IS NOT NULL OR status='unsure',"
                                           "COALESCE(sent_at,''),lookups,reposts,send_asked"),
                      {uuid}, [&](const SQLiteRow& r) {
                          // The last column feeds two flags. A send_asked of 0 gives false and
                          // false, 1 gives true and false, and 2 gives true and true. retryOutbox
                          // writes the 2 for a sale that the look-up had left to the user.
                          row = OutboxRow{r.int64(0), r.text(1), r.text(2), r.text(3), r.int64(4), r.isOne(5),
                                          r.text(6), r.int64(7), r.int64(8), r.int64(9) != 0, r.int64(9) == 2};
                      });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "outbox claim failed:" << e.message();
        // The callback may have filled the row before the statement failed. Without the reset, a
        // claim that did not take hold would be registered below and returned as won.
        row.reset();
    }
    // The claim is entered while m_mutex is still held from the check above, so two threads cannot
    // both pass that check for one uuid. It stays until an outcome is recorded or the claim is
    // released or forgotten; a path that ends without either would block retry and discard for the
    // rest of the process.
    if (row)
        m_liveClaims.insert(uuid);
    return row;
}

// Records the moment of sending; an invalid time is replaced by the present one. A filled sent_at
// is the mark of a row that may have reached the server, and it stays until an answer clears it.
// `reposts` grows just for a repeated send, and send_asked goes back to 0 because the user's
// request is used up by this send. Status and claim are left alone.
void AppDatabase::markOutboxLeaving(qint64 id, const QDateTime& when, bool repost)
{
    const QString stamp = when.isValid() ? when.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) : nowStamp();
    // A request that leaves starts the look-ups afresh.
    runQuietly(store(), "UPDATE ob_spool SET sent_at=?, lookups=0, reposts=reposts+?, send_asked=0 WHERE id=?",
               {stamp, repost ? 1 : 0, id});
}

// Records a look-up that did not settle the row. It counts in `lookups` and leaves `attempts` as
// it was, since nothing was posted, and sent_at stays because the first send may still have
// arrived.
void AppDatabase::markOutboxLookedUp(qint64 id, const QString& uuid, const QString& error, bool leaveToUser)
{
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
        m_liveClaims.remove(uuid);
    }
    const auto active = store();
    // Left to the user: no look-up is due again, nor a re-post by itself.
    runQuietly(active,
               leaveToUser ? "UPDATE ob_spool SET status='unsure', last_error=?, lookups=2, reposts=MAX(reposts,1) WHERE id=?"
                           : "UPDATE ob_spool SET status='unsure', last_error=?, lookups=lookups+1 WHERE id=?",
               {error, id});
    // The ticket goes back to waiting with the same text. For a uuid that belongs to no sale the
    // statement matches no row and does nothing.
    runQuietly(active, "UPDATE ob_ticket SET status='queued', last_error=? WHERE uuid=?", {error, uuid});
}

// Gives a claim back without an outcome. The row becomes `unsure` and not `queued`, because the
// request may have left. The test for `sending` keeps an outcome that was already written, such as
// `acked`, from being overwritten. Attempts and the last error stay as they were.
void AppDatabase::releaseOutboxClaim(const QString& uuid)
{
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
        m_liveClaims.remove(uuid);
    }
    runQuietly(store(), "UPDATE ob_spool SET status='unsure' WHERE uuid=? AND status='sending'", {uuid});
}

// Tells whether another sale made here already holds this server id, so that two local sales are
// not tied to one server sale. The two ways of not knowing differ: no store at all answers false,
// a failed read answers true. Ids from newOutboxUuid hold hex digits and hyphens, so they cannot
// be mistaken for the "srv-" rows.
bool AppDatabase::serverSaleTaken(qint64 serverId, const QString& exceptUuid) const
{
    bool taken = false;
    const auto active = store();
    if (!active)
        return false;
    try {
        // Sales downloaded from the server ("srv-" rows) are its own copies, not sales made here.
        active->query(QStringLiteral("SELECT 1 FROM ob_ticket WHERE server_id=? AND uuid!=? AND uuid NOT LIKE 'srv-%' LIMIT 1"),
                      {serverId, exceptUuid}, [&](const SQLiteRow&) { taken = true; });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "matched sales read failed:" << e.message();
        return true; // unknown: never adopt on a guess
    }
    return taken;
}

// Records a send that ended without an answer. It counts as an attempt, unlike a look-up, and
// leaves sent_at and `lookups` untouched, so the row still shows when it went out.
void AppDatabase::markOutboxUnsure(qint64 id, const QString& uuid, const QString& error)
{
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
        m_liveClaims.remove(uuid);
    }
    const auto active = store();
    runQuietly(active, "UPDATE ob_spool SET status='unsure', attempts=attempts+1, last_error=? WHERE id=?", {error, id});
    // The sale stays waiting: it is neither on the server for sure nor refused.
    runQuietly(active, "UPDATE ob_ticket SET status='queued', last_error=? WHERE uuid=?", {error, uuid});
}

// Drops the claim in memory and leaves the table as it is. A row still marked `sending` is from
// then on open to releaseStuckSending.
void AppDatabase::forgetOutboxClaim(const QString& uuid)
{
    QMutexLocker lock(&m_mutex);
    m_liveClaims.remove(uuid);
}

// Answers for sends running in this process. A send of another process shows just as the status
// `sending` in the table. The answer holds for the moment of the call, since the lock is gone on
// return.
bool AppDatabase::outboxClaimed(const QString& uuid) const
{
    QMutexLocker lock(&m_mutex);
    return m_liveClaims.contains(uuid);
}

QString AppDatabase::unsureText()
{
    return QStringLiteral("Se envió sin respuesta: puede haber llegado al servidor.");
}

// decodeIssue has no branch of its own for this text: an unsure sale that carries it gets the
// general advice that it will be looked up, and its retry asks for no confirmation.
QString AppDatabase::saleNotFoundYetText()
{
    return QStringLiteral("Se envió sin respuesta y aún no aparece en el servidor: se buscará otra vez antes de enviarla de nuevo.");
}

// Stored in last_error and later compared word for word, by retryOutbox, decodeIssue and the
// confirmation rule in pendingSyncItems. A change of wording would leave rows stored with the
// former text unrecognised.
QString AppDatabase::saleNotFoundText()
{
    return QStringLiteral("Se envió de nuevo y tampoco hubo respuesta; no aparece en el servidor.");
}

// retryOutbox stores this text and decodeIssue tells an asked-for send by it, so it serves as a
// marker as well as a message.
QString AppDatabase::saleSendAskedText()
{
    return QStringLiteral("Pidió enviarla de nuevo: primero se busca en el servidor y solo se envía si no está.");
}

// decodeIssue compares the whole text with this one. An error that adds details to it would no
// longer match and would get the advice for its status instead.
QString AppDatabase::noConnectionText()
{
    return QStringLiteral("Sin conexión con el servidor: se enviará cuando vuelva a responder.");
}

namespace {

// This opening is how undecided sales are recognised in stored rows, both in C++ and in the SQL of
// retryOutbox. The variable part has to come after it.
QString undecidedHead()
{
    return QStringLiteral("En el servidor hay una venta parecida que no se puede distinguir de esta");
}

} // namespace

// Both forms begin with the shared opening, so isSaleUndecidedText accepts either. Blank `compare`
// gives the general sentence; otherwise its trimmed text goes between the colon and the request to
// compare.
QString AppDatabase::saleUndecidedText(const QString& compare)
{
    const QString head = undecidedHead();
    if (compare.trimmed().isEmpty())
        return head + QStringLiteral(" (se compararon hora, cliente, total y productos).");
    return head + QStringLiteral(": ") + compare.trimmed()
           + QStringLiteral(". Compare su hora, cliente, total y productos con los de esta venta.");
}

bool AppDatabase::isSaleUndecidedText(const QString& error)
{
    return error.startsWith(undecidedHead());
}

// Records an attempt that is known not to have reached its goal. Giving up sets `failed`,
// otherwise the row is `queued` again; claimOutbox and nextOutboxRow accept both, so the
// difference shows in the advice given to the user and not in whether the row can be sent.
// Clearing sent_at takes away the mark that the row may be on the server.
void AppDatabase::markOutboxFailed(qint64 id, const QString& uuid, const QString& error, bool giveUp)
{
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
        m_liveClaims.remove(uuid);
    }
    const QString status = giveUp ? QStringLiteral("failed") : QStringLiteral("queued");
    const auto active = store();
    // A failure is an answer (or no connection at all): the server does not hold the row.
    runQuietly(active, "UPDATE ob_spool SET status=?, attempts=attempts+1, last_error=?, sent_at=NULL WHERE id=?",
               {status, error, id});
    runQuietly(active, "UPDATE ob_ticket SET status=?, last_error=? WHERE uuid=?", {status, error, uuid});
}

// Settles a row as accepted. An `acked` row leaves the pending list and the count, and it no
// longer holds back later writes of the same record. It is found by uuid, as is its sale.
void AppDatabase::markOutboxAcked(const QString& uuid, std::optional<qint64> serverId, std::optional<QString> invoiceNo)
{
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
        m_liveClaims.remove(uuid);
    }
    const auto active = store();
    // With its server id the row joins its sale (an edit's, or a copy listed
    // before the answer came).
    const SaleCountRenewal counts(*this, active, {uuid}, serverId ? QList<qint64>{*serverId} : QList<qint64>{});
    // The `counts` object above is built before these updates and lives until the return, so it
    // encloses the change of status and of server id. Moving it below them would let it see the
    // sale in its new state from the start.
    runQuietly(active, "UPDATE ob_spool SET status='acked', last_error=NULL, sent_at=NULL WHERE uuid=?", {uuid});
    // Without an id in the answer, the server_id the sale already has is kept and not set to NULL.
    if (serverId)
        runQuietly(active, "UPDATE ob_ticket SET status='synced', server_id=?, last_error=NULL WHERE uuid=?", {*serverId, uuid});
    else
        runQuietly(active, "UPDATE ob_ticket SET status='synced', last_error=NULL WHERE uuid=?", {uuid});
    // An empty number is skipped as well as a missing one, so that it does not wipe the number the
    // sale shows now.
    if (invoiceNo && !invoiceNo->isEmpty())
        runQuietly(active, "UPDATE ob_ticket SET invoice_no=? WHERE uuid=?", {*invoiceNo, uuid});
}

// Settles a row as refused by the server. claimOutbox and nextOutboxRow pass over a `rejected` row
// and pendingOutboxCount leaves it out, but pendingSyncItems still lists it until the user retries
// or discards it.
void AppDatabase::markOutboxRejected(qint64 id, const QString& uuid, const QString& error)
{
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
        m_liveClaims.remove(uuid);
    }
    const auto active = store();
    // A refused edit gives its sale back to the row before it, and that
    // row's customer counts it again.
    const SaleCountRenewal counts(*this, active, {uuid});
    // An id of 0 means the caller knows just the uuid. Both statements write the same values.
    if (id != 0)
        runQuietly(active, "UPDATE ob_spool SET status='rejected', attempts=attempts+1, last_error=?, sent_at=NULL WHERE id=?", {error, id});
    else
        runQuietly(active, "UPDATE ob_spool SET status='rejected', attempts=attempts+1, last_error=?, sent_at=NULL WHERE uuid=?", {error, uuid});
    runQuietly(active, "UPDATE ob_ticket SET status='rejected', last_error=? WHERE uuid=?", {error, uuid});
    // A sale the server never took has no document to issue: its fiscal row
    // (still without a server id) closes with the refusal instead of waiting
    // for a send that will not come. A later send that is taken reopens it.
    // A refused edit leaves the server's sale, and whatever document it has,
    // as they were.
    bool edit = false;
    // The kind decides between two messages further down. If it cannot be read, `edit` stays false
    // and the text speaks of a refused sale.
    if (active) {
        try {
            active->query(QStringLiteral("SELECT kind FROM ob_spool WHERE uuid=? LIMIT 1"), {uuid},
                          [&edit](const SQLiteRow& r) { edit = r.text(0) == QLatin1String("sell_update"); });
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "outbox kind not read:" << e.message();
        }
    }
    // Makes the reason end in a full stop so that the sentence after it reads on: "Sin stock"
    // becomes "Sin stock.", a reason that has its stop is kept, and a blank one becomes "sin
    // motivo.".
    const QString reason = error.trimmed().isEmpty()        ? QStringLiteral("sin motivo.")
                           : error.trimmed().endsWith(QLatin1Char('.')) ? error.trimmed()
                                                                        : error.trimmed() + QLatin1Char('.');
    const QString why = edit ? QStringLiteral("El servidor rechazó el cambio de la venta: %1 La venta y su documento "
                                              "fiscal quedan como estaban.")
                                   .arg(reason)
                             : QStringLiteral("El servidor rechazó la venta: %1 No se emitirá el documento fiscal.").arg(reason);
    const QString label = edit ? QStringLiteral("Cambio rechazado") : QStringLiteral("Venta rechazada");
    // The conditions limit this to documents that wait without a server sale. A server_id of NULL
    // counts as 0 and matches; a document with server id 45, or with a status other than the two
    // named, is not touched.
    runQuietly(active,
               "UPDATE ob_fe SET status='rejected', status_label=?, last_error=?, updated_at=? "
               "WHERE uuid=? AND COALESCE(server_id,0)<1 AND status IN ('offline','queued')",
               {label, why, typedstore::nowIso(), uuid});
}

// Hands back rows left in `sending` by a send that no longer runs, judged by their attempts. With
// 25 attempts a row becomes `failed`, with 5 it becomes `queued`, and with 1 it stays as it is.
void AppDatabase::releaseStuckSending()
{
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
    }
    QStringList live;
    {
        QMutexLocker lock(&m_mutex);
        // The claims are copied under the lock and used after it is released, so m_mutex is not
        // held during the updates.
        live = QStringList(m_liveClaims.cbegin(), m_liveClaims.cend());
    }
    // A row whose send runs in this process is never handed back under it.
    const QString claimed = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(live)).toJson(QJsonDocument::Compact));
    const auto active = store();
    // The higher limit has to go first. The second statement also matches 20 attempts and more,
    // and run first it would queue those rows and leave none to fail.
    runQuietly(active,
               "UPDATE ob_spool SET status='failed' WHERE status='sending' AND attempts>=20 "
               "AND uuid NOT IN (SELECT value FROM json_each(?))",
               {claimed});
    runQuietly(active,
               "UPDATE ob_spool SET status='queued' WHERE status='sending' AND attempts>=3 "
               "AND uuid NOT IN (SELECT value FROM json_each(?))",
               {claimed});
}

// Puts a row back in line at the user's request, on one of two ways that exclude each other. The
// first update leaves an unsure sale `unsure`, and the second passes over exactly such rows, so a
// sale is not changed twice.
void AppDatabase::retryOutbox(const QString& uuid)
{
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
    }
    if (outboxClaimed(uuid))
        return; // its send is under way; the outcome comes from it
    const auto active = store();
    const SaleCountRenewal counts(*this, active, {uuid});
    // A sale that may be on the server stays unsure: it is looked for anew
    // and posted only when the look-up does not find it. One the look-up had
    // left to the user (asked first, with what to compare) goes as asked.
    runQuietly(active,
               "UPDATE ob_spool SET lookups=0, send_asked=CASE WHEN substr(COALESCE(last_error,''),1,?)=? "
               "OR last_error=? THEN 2 ELSE 1 END, last_error=?, sent_at=COALESCE(NULLIF(sent_at,''),?) "
               "WHERE uuid=? AND status='unsure' AND kind='sell'",
               {int(undecidedHead().size()), undecidedHead(), saleNotFoundText(), saleSendAskedText(), nowStamp(), uuid});
    // Any other row goes as it is, at the user's word: one that may be on
    // the server goes even where the same content is held elsewhere.
    runQuietly(active,
               "UPDATE ob_spool SET send_asked=CASE WHEN status='unsure' THEN 1 ELSE send_asked END, "
               "status='queued', last_error=NULL, sent_at=NULL "
               "WHERE uuid=? AND NOT (status='unsure' AND kind='sell')",
               {uuid});
    // The sale waits again without an error, also when it had been refused. For an unsure sale the
    // outbox row keeps the explaining text, and that row is the one the pending list shows.
    runQuietly(active, "UPDATE ob_ticket SET status='queued', last_error=NULL WHERE uuid=?", {uuid});
}

// Drops a pending write and tidies up the local records that depended on it. What happens to them
// depends on whether the record exists on the server or was made here.
void AppDatabase::discardOutbox(const QString& uuid)
{
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
    }
    // Its send is under way: the outcome would undo the discard (a failed
    // send puts the row back and the next sync posts it). It settles first.
    if (outboxClaimed(uuid))
        return;
    const auto active = store();
    const SaleCountRenewal counts(*this, active, {uuid});
    // A job sheet made here exists only through its creation row: with the
    // row discarded, its local copy would wait as pending for ever.
    std::optional<qint64> discardedJob;
    // The payload has to be read before the row is closed below: the query leaves out `acked`
    // rows, and `acked` is the status the discard sets.
    if (active) {
        try {
            active->query(QStringLiteral("SELECT payload FROM ob_spool WHERE uuid=? AND kind='repair_create' AND status!='acked'"),
                          {uuid}, [&discardedJob](const SQLiteRow& row) {
                              discardedJob = JSONValue::toInt(objectOf(row.text(0)).value(QStringLiteral("temp_id")));
                          });
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "discarded row not read:" << e.message();
        }
    }
    // The row is closed as `acked`, with the discard reason in last_error to tell it from a real
    // acceptance. That takes it off the list and frees later writes of the same record. The sale
    // itself becomes `rejected` with the same reason.
    runQuietly(active, "UPDATE ob_spool SET status='acked', last_error=? WHERE uuid=?", {LocalSale::discardedReason(), uuid});
    runQuietly(active, "UPDATE ob_ticket SET status='rejected', last_error=? WHERE uuid=?", {LocalSale::discardedReason(), uuid});
    // A negative id is a temporary one given on this computer. The test keeps a sheet with a
    // server number from being deleted, whatever the payload holds.
    if (discardedJob && *discardedJob < 0)
        runQuietly(active, "DELETE FROM ob_taller WHERE id=?", {*discardedJob});
    // An expense waits on the same uuid: one made here goes with its row; a
    // discarded edit of a server expense lets the server's copy back in.
    runQuietly(active, "DELETE FROM ob_gasto WHERE uuid=? AND server_id IS NULL AND sync_status!='synced'", {uuid});
    runQuietly(active, "UPDATE ob_gasto SET sync_status='synced', last_error=NULL WHERE uuid=?", {uuid});
}

// Gives the oldest waiting row by id without reserving it, so a sender still has to win it through
// claimOutbox. That can be refused, since the order among writes of one record is checked there
// and not here. Unsure rows are left out. A failed read looks the same as an empty queue, and the
// fields not set below keep their defaults.
std::optional<OutboxRow> AppDatabase::nextOutboxRow() const
{
    std::optional<OutboxRow> next;
    const auto active = store();
    if (!active)
        return next;
    try {
        active->query(QStringLiteral("SELECT id,uuid,kind,payload,attempts FROM ob_spool WHERE status IN ('queued','failed') ORDER BY id LIMIT 1"),
                      {}, [&](const SQLiteRow& row) {
                          OutboxRow found;
                          found.id = row.int64(0);
                          found.uuid = row.text(1);
                          found.kind = row.text(2);
                          found.payload = row.text(3);
                          found.attempts = row.int64(4);
                          next = found;
                      });
    } catch (const SQLiteError&) {
        next.reset();
    }
    return next;
}

// Counts the four unsettled statuses, the same ones that hold back later writes in claimOutbox. A
// refused row is not among them although the pending list shows it, so the two totals can differ.
// No store and a failed read both give 0.
qint64 AppDatabase::pendingOutboxCount() const
{
    qint64 count = 0;
    const auto active = store();
    if (!active)
        return 0;
    try {
        active->query(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE status IN ('queued','sending','failed','unsure')"), {},
                      [&](const SQLiteRow& row) { count = row.int64(0); });
    } catch (const SQLiteError&) {
        count = 0;
    }
    return count;
}

// ---- pending sync items ---------------------------------------------------------

QList<AppDatabase::PendingSyncItem> AppDatabase::pendingSyncItems()
{
    // Runs before the rows are read so that abandoned sends appear with their new status; the
    // method therefore writes as well as reads. The three groups that follow, outbox, photos and
    // fiscal documents, have a try block of their own, so a failure in one does not hide the
    // others.
    releaseStuckSending();
    QList<PendingSyncItem> items;
    const auto active = store();
    if (!active)
        return items;

    try {
        // Collected apart and added to the result at the end of the block. An SQLiteError from a
        // detail query thus leaves out the whole outbox group, where the photo rows below go
        // straight into the result and keep what was read before a failure.
        QList<PendingSyncItem> outbox;
        // What an unsure row is told apart by on the web, read after the rows.
        struct Unsure {
            // A position and not a pointer, because the list may move its elements in memory while
            // it grows.
            qsizetype index;
            QJsonObject payload;
            std::optional<double> saleTotal;
            QString createdAt;
            QString customer;
        };
        QList<Unsure> unsure;
        // Newest first, at most 80, with refused rows included. The join gives total and customer
        // for sales and NULL for the other kinds. The last column tells whether an earlier write
        // of the same record is `unsure`, by the same key that claimOutbox uses to hold a row
        // back.
        active->query(QStringLiteral("SELECT o.uuid,o.kind,o.payload,o.status,o.attempts,o.last_error,o.created_at,t.total,"
                                     "t.contact_name,EXISTS(SELECT 1 FROM ob_spool e WHERE e.id<o.id AND e.status='unsure' AND ")
                          + recordKey(QStringLiteral("e")) + QStringLiteral("=") + recordKey(QStringLiteral("o"))
                          + QStringLiteral(") FROM ob_spool o LEFT JOIN ob_ticket t ON t.uuid=o.uuid "
                                           "WHERE o.status!='acked' ORDER BY o.id DESC LIMIT 80"),
                      {}, [&](const SQLiteRow& row) {
                          PendingSyncItem item;
                          item.uuid = row.text(0);
                          item.kind = row.text(1);
                          const QJsonObject payload = objectOf(row.text(2));
                          item.status = row.text(3);
                          item.attempts = row.int64(4);
                          const QString error = row.text(5).trimmed();
                          Issue issue = decodeIssue(item.kind, item.status, error);
                          // Replaces the advice found above, which would tell the user to
                          // synchronise. If row 5 for job 31 is unsure and row 8 for job 31 is
                          // queued, row 8 waits for the user's decision on row 5. A row that is
                          // itself unsure or refused keeps its own advice.
                          if (row.isOne(9) && (item.status == QLatin1String("queued") || item.status == QLatin1String("failed"))) {
                              // Held behind an earlier write of its record:
                              // syncing again does not move it.
                              issue.reason = QStringLiteral("Espera a un envío anterior del mismo documento, que se envió "
                                                            "sin respuesta: saldrá cuando ese se resuelva.");
                              issue.solution = QStringLiteral("Resuelva primero el envío «Sin confirmar» de este documento: "
                                                              "Enviar de nuevo si no está en el sistema web, Descartar si "
                                                              "ya está.");
                          }
                          item.id = QStringLiteral("out-") + item.uuid;
                          item.kindLabel = syncKindLabel(item.kind);
                          item.title = syncTitle(item.kind, payload);
                          item.reason = issue.reason;
                          item.solution = issue.solution;
                          item.statusLabel = issue.statusLabel;
                          item.bucket = PendingSyncItem::Bucket::server;
                          // A row being sent settles first: neither button.
                          item.canRetry = item.status != QLatin1String("sending");
                          item.canDiscard = item.status != QLatin1String("sending");
                          if (item.status == QLatin1String("unsure")) {
                              std::optional<double> saleTotal;
                              // The NULL test keeps a row without a sale apart from a sale with a
                              // total of 0. With no total set, checkOnWebText looks for an amount
                              // in the payload.
                              if (!row.isNull(7))
                                  saleTotal.emplace(row.real(7));
                              // The present size is the position this item will take when it is
                              // appended at the end of the callback. An append in between, or
                              // leaving the callback early, would tie the details to the wrong
                              // item.
                              unsure.append({outbox.size(), payload, saleTotal, row.text(6),
                                                             row.isNull(8) ? QString() : row.text(8)});
                              // Only a sale is looked for before it goes again;
                              // one the look-up left to the user goes as asked.
                              item.confirmRetry = item.kind != QLatin1String("sell") || isSaleUndecidedText(error)
                                                  || error == saleNotFoundText();
                          }
                          if (item.kind == QLatin1String("sell_update") && item.status == QLatin1String("rejected")) {
                              // Zero stands for no sale to open, when the payload has no readable
                              // id. The advice to open the sale is given for a positive id;
                              // otherwise the text from decodeIssue stays.
                              item.saleToOpen = JSONValue::toInt(payload.value(QStringLiteral("id"))).value_or(0);
                              if (item.saleToOpen > 0)
                                  item.solution = QStringLiteral("Abra la venta, corrija sus pagos y guárdela de nuevo; "
                                                                 "si el cambio ya no sigue, pulse Descartar.");
                          }
                          outbox.append(item);
                      });
        for (const Unsure& u : std::as_const(unsure)) {
            // The reference stays valid because the loop changes items in place and adds none to
            // the list.
            PendingSyncItem& item = outbox[u.index];
            QStringList details;
            if (item.kind == QLatin1String("sell")) {
                if (!u.customer.trimmed().isEmpty())
                    details << QStringLiteral("cliente ") + u.customer.trimmed();
                QStringList products;
                // Builds entries such as "2 × Cable" in the order the lines were stored.
                active->query(QStringLiteral("SELECT name,qty FROM ob_ticket_line WHERE sale_uuid=? ORDER BY id"),
                              {item.uuid}, [&products](const SQLiteRow& line) {
                                  products << DisplayFormat::quantity(line.real(1)) + QStringLiteral(" × ")
                                                  + line.text(0);
                              });
                if (!products.isEmpty())
                    details << QStringLiteral("productos ") + products.join(QStringLiteral(", "));
            } else if (item.kind.startsWith(QLatin1String("expense"))) {
                // The payments it carries: what the web shows paid, if it
                // arrived.
                QStringList paid;
                // Payments without a readable amount are left out. Several are joined with "y", so
                // that part payments can be compared one by one with what the web shows.
                for (const QJsonObject& payment :
                     JSONValue::toArray(innerRecord(item.kind, u.payload).value(QLatin1String("payment")))) {
                    if (const auto amount = JSONValue::toAmount(payment.value(QLatin1String("amount"))))
                        paid << DisplayFormat::money(*amount);
                }
                if (!paid.isEmpty())
                    details << QStringLiteral("con el pago de ") + paid.join(QStringLiteral(" y "));
            } else if (item.kind.startsWith(QLatin1String("repair"))) {
                // The customer and the device, as the web lists the sheet:
                // from the envelope, else from the local copy of the sheet.
                const QJsonObject job = innerRecord(item.kind, u.payload);
                // A sheet known to the server is named by `id`, a new one by `temp_id`, as in
                // syncTitle. With neither there is no local copy to ask, and the text gets by with
                // what the envelope holds.
                std::optional<std::int64_t> id = JSONValue::toInt(u.payload.value(QLatin1String("id")));
                if (!id)
                    id = JSONValue::toInt(u.payload.value(QLatin1String("temp_id")));
                const QJsonObject local = id ? cachedRepairJob(*id).value_or(QJsonObject()) : QJsonObject();
                // The name comes from the local copy: first from its customer object, then from
                // the flat field when that is blank. The serial number below goes the other way,
                // envelope first, so that a number just edited is the one shown.
                QString customer = JSONValue::textOr(local.value(QLatin1String("customer")).toObject(), "name");
                if (customer.trimmed().isEmpty())
                    customer = JSONValue::textOr(local, "customer_name");
                if (!customer.trimmed().isEmpty())
                    details << QStringLiteral("cliente ") + customer.trimmed();
                QString serial = JSONValue::textOr(job, "serial_no");
                if (serial.trimmed().isEmpty())
                    serial = JSONValue::textOr(local, "serial_no");
                if (!serial.trimmed().isEmpty())
                    details << QStringLiteral("IMEI/serie ") + serial.trimmed();
            }
            item.checkOnWeb = checkOnWebText(item.kindLabel, item.title, item.kind, u.payload, u.saleTotal, u.createdAt,
                                             details);
        }
        items += outbox;
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "pending outbox items:" << e.message();
    }

    try {
        // A photo upload that may have arrived and that the photo stage could
        // not settle (its record's photos unreadable, or one of its name
        // there already): the user looks at the record on the web.
        active->query(QStringLiteral("SELECT id,entity_type,server_id,original_name,local_path,last_error,sent_at "
                                     "FROM ob_adjunto WHERE status='unsure' ORDER BY id DESC LIMIT 40"),
                      {}, [&](const SQLiteRow& row) {
                          PendingSyncItem item;
                          // The photo's row number fills the uuid field here, so it is no outbox
                          // uuid. The prefix in `id` keeps it apart from the "out-" and "fis-"
                          // items.
                          item.uuid = QString::number(row.int64(0));
                          item.id = photoItemPrefix() + item.uuid;
                          item.kind = QStringLiteral("photo_upload");
                          item.kindLabel = QStringLiteral("Foto");
                          const QString entity = row.text(1);
                          // An entity type other than the two named is called an expense.
                          const QString record =
                              (entity == QLatin1String("repair")     ? QStringLiteral("la orden de trabajo")
                               : entity == QLatin1String("purchase") ? QStringLiteral("la compra")
                                                                     : QStringLiteral("el gasto"))
                              + QStringLiteral(" #") + QString::number(row.int64(2));
                          // A photo without a name takes the last part of its path:
                          // "/fotos/a/equipo.jpg" gives "equipo.jpg".
                          QString name = row.text(3).trimmed();
                          if (name.isEmpty())
                              name = row.text(4).section(u'/', -1);
                          item.title = name + QStringLiteral(" · ") + record;
                          item.status = QStringLiteral("unsure");
                          item.statusLabel = statusLabel(item.status);
                          item.reason = row.text(5).trimmed().isEmpty() ? unsureText() : row.text(5).trimmed();
                          item.solution = QStringLiteral("Mire las fotos de ") + record
                                          + QStringLiteral(" en la web: si la foto no está, pulse Enviar de nuevo; "
                                                           "si está, pulse Descartar.");
                          // Stays empty when no time was stored and also when the stored text
                          // cannot be parsed, since an invalid QDateTime formats as empty text.
                          // The sentence below then leaves out its last part.
                          QString when;
                          if (!row.isNull(6))
                              when = QDateTime::fromString(row.text(6), Qt::ISODate).toLocalTime().toString(
                                  QStringLiteral("yyyy-MM-dd HH:mm"));
                          item.checkOnWeb = QStringLiteral("Foto «") + name + QStringLiteral("» de ") + record
                                            + (when.isEmpty() ? QString() : QStringLiteral(", enviada el ") + when);
                          item.bucket = PendingSyncItem::Bucket::server;
                          item.canRetry = true;
                          item.canDiscard = true;
                          // The user is asked first because sending again could put the same photo
                          // on the record twice.
                          item.confirmRetry = true;
                          items.append(item);
                      });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "pending photo items:" << e.message();
    }

    try {
        QList<PendingSyncItem> fiscal;
        // Lists the fiscal documents that are neither authorized nor cancelled, the last changed
        // first and without a limit on their number.
        active->query(QStringLiteral("SELECT uuid,server_id,invoice_no,contact_name,total,status,status_label,cufe,document_number,last_error,wants_print "
                                     "FROM ob_fe WHERE status NOT IN ('authorized','cancelled') ORDER BY updated_at DESC"),
                      {}, [&](const SQLiteRow& row) {
                          PendingSyncItem item;
                          item.uuid = row.text(0);
                          const qint64 serverId = row.int64(1);
                          const QString invoiceNo = row.text(2);
                          const QString contactName = row.text(3);
                          item.status = row.text(5);
                          const QString label = row.text(6);
                          const QString lastError = row.text(9);
                          // The status label stands in when there is no error, so the text
                          // searches in decodeIssue have something to work on.
                          const Issue issue = decodeIssue(QStringLiteral("fiscal"), item.status, lastError.isEmpty() ? label : lastError);
                          item.id = QStringLiteral("fis-") + item.uuid;
                          item.kind = QStringLiteral("fiscal");
                          item.kindLabel = QStringLiteral("Factura fiscal");
                          item.title = invoiceNo.isEmpty() ? contactName : invoiceNo + QStringLiteral(" · ") + contactName;
                          item.reason = issue.reason;
                          item.solution = issue.solution;
                          item.statusLabel = issue.statusLabel;
                          item.attempts = 0;
                          item.bucket = PendingSyncItem::Bucket::fiscal;
                          // Without a server sale there is nothing to issue the document for, so a
                          // retry is offered from the moment a server id is known.
                          item.canRetry = serverId > 0;
                          item.canDiscard = true;
                          fiscal.append(item);
                      });
        items += fiscal;
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "pending fiscal items:" << e.message();
    }
    return items;
}

// Turns a stored status and error into a reason and a next step. The order of the tests is the
// rule: known error texts come first whatever the status, then the statuses, then the raw error. A
// queued row whose error mentions Yappy gets the Yappy advice, while a queued row with an unknown
// error is simply said to be waiting.
AppDatabase::Issue AppDatabase::decodeIssue(const QString& kind, const QString& status, const QString& error)
{
    Issue issue;
    issue.statusLabel = statusLabel(status);
    const QString lower = error.toLower();
    // The error has been put in lower case, so the words searched for must be written in lower
    // case too, or they match nothing. They are found anywhere in the text, also inside a longer
    // word or number.
    auto has = [&](std::initializer_list<const char*> needles) {
        for (const char* needle : needles) {
            if (lower.contains(QString::fromUtf8(needle)))
                return true;
        }
        return false;
    };
    // Fills the issue and returns a copy of it, which lets each case below be one return
    // statement. The status label set at the start goes along.
    auto set = [&](const char* reason, const char* solution) {
        issue.reason = QString::fromUtf8(reason);
        issue.solution = QString::fromUtf8(solution);
        return issue;
    };

    if (has({"yappy"}))
        return set("Yappy rechazó el número de celular. La venta no se registró en el servidor.",
                   "Cobre de nuevo con efectivo u otro método, o use un celular que sí esté inscrito en Yappy.");
    if (has({"foreign key", "expense_for", "integrity constraint"}))
        return set("El gasto apunta a un usuario o categoría que no existe en el servidor, por eso MySQL lo bloquea.",
                   "Descarte este gasto aquí y créelo otra vez eligiendo un usuario y una categoría válidos.");
    if (has({"1562", "no afiliado"}))
        return set("El RUC del negocio no está afiliado a facturación electrónica DGI.",
                   "En el panel web, active el emisor en Facturación / DGI o quite el impuesto (Sin impuesto) si no debe emitir documento fiscal.");
    if (has({"4003", "fingerprint", "código qr"}))
        return set("DGI no pudo validar la firma o el código QR del documento.",
                   "Revise certificado, sucursal y punto de facturación en Facturación del sistema web. Luego reintente.");
    if (has({"fuera de inventario", "out of stock"}))
        return set("No hay stock suficiente en el servidor para esta venta.", "Registre una compra o un ajuste de existencias y pulse Reintentar; si la venta ya no sigue, pulse Descartar.");
    if (status == QLatin1String("unsure")) {
        // These two texts mean that the look-up is finished and the user must decide. They are
        // tested ahead of the general sale advice, which promises a check that runs by itself.
        if (kind == QLatin1String("sell") && (error == saleNotFoundText() || isSaleUndecidedText(error))) {
            issue.reason = error;
            issue.solution = QStringLiteral("Busque la venta en el sistema web (fecha, cliente, total). Si ya está, pulse "
                                            "Descartar; si no está, pulse Enviar de nuevo.");
            return issue;
        }
        if (kind == QLatin1String("sell") && error == saleSendAskedText())
            return set("Se envió sin respuesta: puede haber llegado al servidor.",
                       "Se buscará en el servidor en cuanto haya conexión y pasen dos minutos desde el envío; solo se "
                       "enviará otra vez si no está. Si ya la ve en el sistema web, pulse Descartar.");
        if (kind == QLatin1String("sell"))
            return set("Se envió sin respuesta: puede haber llegado al servidor. Se buscará allí antes de enviarla otra vez.",
                       "Se comprueba sola con conexión, a los 2 y a los 10 minutos del envío. Si ya la ve en el sistema "
                       "web, pulse Descartar; Enviar de nuevo la busca allí y solo la envía si no está.");
        return set("Se envió sin respuesta: puede haber llegado al servidor.",
                   "Compruebe en el sistema web si ya está. Si no está, pulse Enviar de nuevo; si ya está, pulse Descartar.");
    }
    // Has to stand before the test for `queued`: markOutboxFailed can leave a row queued with this
    // error, and the general text for queued rows would answer first. The same goes for the busy
    // server below.
    if (error == noConnectionText())
        return set("Aún no llegó al servidor: no se pudo conectar con él.",
                   "Se enviará sola cuando el servidor vuelva a responder; puede pulsar Sincronizar ahora.");
    if (has({"busy:", "está ocupado"}))
        return set("El servidor estaba ocupado.", "Pulse Reintentar; se enviará en cuanto responda.");
    if (status == QLatin1String("sending"))
        return set("Se está enviando al servidor ahora.", "Espere a que termine; si no llega, aparecerá aquí con lo que hacer.");
    if (status == QLatin1String("queued") || status == QLatin1String("offline"))
        return set("Aún no llegó al servidor (cola local o sin red).", "Con internet, pulse Sincronizar ahora.");
    if (!error.isEmpty()) {
        // Long server answers are shortened to 180 visible characters, with an ellipsis added when
        // something was cut. At exactly 180 the text is shown as it is.
        bool cut = false;
        const QString head = firstGraphemes(error, 180, &cut);
        issue.reason = cut ? head + QChar(0x2026) : error;
        // A sale was paid at the counter: made again, it would be charged twice.
        issue.solution = kind == QLatin1String("sell")
                             ? QStringLiteral("La venta ya está cobrada: no la descarte ni la cree de nuevo. Corrija en el "
                                              "sistema web el dato indicado (o consulte a su administrador) y pulse "
                                              "Reintentar.")
                             : QStringLiteral("Corrija el dato indicado o descarte el documento y créelo de nuevo.");
        return issue;
    }
    // Reached when a fiscal document has neither error nor label and its status matched no case
    // above.
    if (kind == QLatin1String("fiscal"))
        return set("El documento fiscal sigue en el servidor tributario.", "Abra Fiscal en el POS o pulse Reintentar.");
    return set("Pendiente de sincronizar.", "Pulse Sincronizar ahora.");
}

// Names a pending write by what the user knows it by, according to its kind. A kind without a
// usable name falls through to the general part at the end, which looks for an invoice number and
// then for an id, so the result is not left empty for want of data.
QString AppDatabase::syncTitle(const QString& kind, const QJsonObject& payload)
{
    auto text = [](const QJsonObject& object, const char* key) { return JSONValue::toString(object.value(QLatin1String(key))); };

    if (kind.startsWith(QLatin1String("repair"))) {
        // The sign of the id tells where the sheet was made: 31 gives "Hoja #31", a negative
        // number gives the pending reference. An id of 0 is named as new without a number, and
        // with no id at all the general part below decides.
        std::optional<std::int64_t> id = JSONValue::toInt(payload.value(QLatin1String("id")));
        if (!id)
            id = JSONValue::toInt(payload.value(QLatin1String("temp_id")));
        // A sheet made offline has only this computer's temporary number,
        // which means nothing to anybody: it is named as new, by the pending
        // number the repair list shows it under.
        if (id && *id > 0)
            return QStringLiteral("Hoja #") + QString::number(*id);
        if (id && *id < 0)
            return QStringLiteral("Hoja nueva ") + PendingReference::of(*id);
        if (id)
            return QStringLiteral("Hoja nueva (aún sin número)");
    }
    if (kind.startsWith(QLatin1String("expense"))) {
        const QJsonValue inner = payload.value(QLatin1String("expense"));
        const QJsonObject record = inner.isObject() ? inner.toObject() : payload;
        // The web lists an expense by its reference, else by its title.
        for (const char* key : {"ref_no", "expense_title", "additional_notes"}) {
            if (auto value = text(record, key); value && !value->trimmed().isEmpty())
                return value->trimmed();
        }
        return QStringLiteral("Gasto local");
    }
    if (kind == QLatin1String("purchase_create")) {
        const QJsonValue inner = payload.value(QLatin1String("purchase"));
        const QJsonObject record = inner.isObject() ? inner.toObject() : payload;
        if (auto ref = text(record, "ref_no"); ref && !ref->trimmed().isEmpty())
            return ref->trimmed();
        return QStringLiteral("Compra local");
    }
    // Finds the sale inside its envelope: the first entry of `sells`, else the `sell` object, else
    // the payload itself.
    QJsonObject record = payload;
    const QList<QJsonObject> sells = JSONValue::toArray(payload.value(QLatin1String("sells")));
    if (!sells.isEmpty())
        record = sells.first();
    else if (payload.value(QLatin1String("sell")).isObject())
        record = payload.value(QLatin1String("sell")).toObject();
    if (auto invoice = text(record, "invoice_no"); invoice && !invoice->isEmpty())
        return *invoice;
    // The id is read from the payload and not from the inner record. An edit with id 45 around a
    // sale without an invoice number is thus named "Documento #45".
    if (auto id = JSONValue::toInt(payload.value(QLatin1String("id"))))
        return QStringLiteral("Documento #") + QString::number(*id);
    return QStringLiteral("Documento local");
}
