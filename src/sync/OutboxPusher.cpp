#include "OutboxPusher.h"

#include "PushReplies.h"
#include "sync/PushRepeats.h"
#include "sync/SyncClock.h"
#include "sync/SyncRunContext.h"
#include "SyncLogging.h"
#include "SyncSupport_p.h"

#include "backend/APIClient.h"
#include "backend/AuthError.h"
#include "backend/NetworkError.h"
#include "core/JSONValue.h"
#include "core/RepairSheetEdit.h"
#include "core/TextLimit.h"
#include "core/StoredSaleChanges.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

using namespace std::chrono_literals;

namespace {

bool isNamedKind(const QString& kind)
{
    static const QStringList named{QStringLiteral("sell_update"),     QStringLiteral("expense_create"),
                                   QStringLiteral("expense_update"),  QStringLiteral("purchase_create"),
                                   QStringLiteral("repair_signature"), QStringLiteral("repair_create"),
                                   QStringLiteral("repair_update")};
    return named.contains(kind);
}

QJsonObject objectOr(const QJsonObject& payload, const char* key)
{
    const QJsonValue value = payload.value(QLatin1String(key));
    return value.isObject() ? value.toObject() : payload;
}

// Photos a phone sent for this record while it was unsent now belong to its
// server id.
void bindAttachmentSession(AppDatabase& db, const QJsonObject& payload, std::optional<std::int64_t> serverId)
{
    const QString session = JSONValue::toString(payload.value(QStringLiteral("attachment_session_id"))).value_or(QString());
    if (serverId && !session.isEmpty()) {
        db.bindMobilePhotos(session, *serverId);
    }
}

QVariant i64(std::int64_t v)
{
    return QVariant::fromValue<qint64>(v);
}

// A payload that is not JSON fails like a request, with the parser's words.
class PayloadParseError : public std::exception
{
public:
    explicit PayloadParseError(QString text)
        : m_text(std::move(text))
        , m_utf8(m_text.toUtf8())
    {
    }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

} // namespace

OutboxPusher::OutboxPusher(SyncRunContext& engine)
    : m_e(engine)
{
}

QCoro::Task<std::optional<qint64>> OutboxPusher::push(QString token, qint64 after)
{
    const QPointer<QObject> alive(m_e.lifetime());
    m_e.setPendingOutbox(m_e.outboxCount());
    // Rows are taken in id order and never twice in one push: the next row is
    // the oldest one after the last taken. A sale whose earlier send got no
    // answer is taken too: it is looked up before it is posted again.
    qint64 lastTaken = after;
    int retaken = 0;
    m_lastFailure = nullptr;
    while (true) {
        const std::shared_ptr<SQLiteStore> store = m_e.database().store();
        if (!store || !store->isOpen()) {
            co_return lastTaken;
        }
        std::optional<std::pair<qint64, QString>> next;
        try {
            const QDateTime now = m_e.clock().now();
            store->query(QStringLiteral("SELECT id,uuid FROM ob_spool WHERE (status IN ('queued','failed') OR "
                                        "(status='unsure' AND kind='sell' AND ")
                             + dueCondition() + QStringLiteral(")) AND id>? ORDER BY id LIMIT 1"),
                         {stampBefore(now, firstLookupWait), stampBefore(now, secondLookupWait), i64(lastTaken)},
                         [&](const SQLiteRow& r) { next = std::make_pair(r.int64(0), r.text(1)); });
        } catch (const std::exception& e) {
            qCWarning(lcSync) << "outbox read failed:" << e.what();
            co_return lastTaken;
        }
        if (!next || !m_e.isOnline() || m_e.runCancelled()) {
            co_return lastTaken;
        }
        const qint64 before = lastTaken;
        lastTaken = next->first;
        const std::optional<OutboxRow> row = m_e.database().claimOutbox(next->second);
        if (!row) {
            continue; // a screen is sending it, or an older write of its record waits
        }
        m_e.showPushing(static_cast<int>(m_e.pendingOutbox()));

        const PushReplies::Delivery delivery = co_await deliver(*row, token, true);
        if (!alive) {
            co_return std::nullopt;
        }
        Outcome outcome = Outcome::endRow;
        switch (delivery.reading.verdict) {
        case PushReplies::Verdict::sent:
            m_e.noteRequestOutcome(nullptr);
            // A row changed on its way goes again in this push, with the
            // change; a few times at most, should it keep changing.
            if (delivery.requeued && ++retaken <= 3) {
                lastTaken = before;
            }
            break;
        case PushReplies::Verdict::refused:
            outcome = Outcome::next;
            break;
        case PushReplies::Verdict::busy:
            m_lastFailure = delivery.error;
            // The pause is not cut short by a cancel: the push ends after it anyway.
            co_await m_e.pause(6s);
            outcome = Outcome::endPush;
            break;
        case PushReplies::Verdict::failed:
        case PushReplies::Verdict::unsure:
            if (delivery.error) {
                m_e.noteRequestOutcome(delivery.error);
                m_lastFailure = delivery.error;
            }
            break;
        }
        if (!alive || outcome == Outcome::endPush) {
            co_return std::nullopt;
        }
        if (outcome == Outcome::endRow) {
            m_e.setPendingOutbox(m_e.outboxCount());
            co_await m_e.pause(0ms);
            if (!alive) {
                co_return std::nullopt;
            }
        }
    }
}

QCoro::Task<PushReplies::Delivery> OutboxPusher::sendNow(QString uuid, QString token)
{
    const std::optional<OutboxRow> row = m_e.database().claimOutbox(uuid);
    if (!row) {
        co_return PushReplies::Delivery{};
    }
    co_return co_await deliver(*row, token, false);
}

namespace {

// A send that found no server to reach: nothing of it left this till.
bool foundNoServer(const std::exception_ptr& error)
{
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError& e) {
        return e.kind() == NetworkError::Kind::connectionRefused || e.kind() == NetworkError::Kind::hostNotFound;
    } catch (...) {
        return false;
    }
}

// Nothing of a write that ended this way was stored: its mark can go.
bool settlesTheWrite(const PushReplies::Delivery& delivery)
{
    if (delivery.error) {
        return WriteOutcome::fromFailure(delivery.error).nothingStored();
    }
    return delivery.reading.verdict == PushReplies::Verdict::sent
           || delivery.reading.verdict == PushReplies::Verdict::refused;
}

// The sheet as the server holds it now (either of its two addresses); none
// when neither can be read.
QCoro::Task<std::optional<QJsonObject>> sheetNow(std::int64_t id, QString token)
{
    const QStringList paths{QStringLiteral("job-sheet/%1").arg(id), QStringLiteral("repair/job-sheets/%1").arg(id)};
    for (const QString& path : paths) {
        std::optional<QJsonObject> reply;
        try {
            reply = co_await APIClient::shared().getJSON(path, {}, token);
        } catch (...) {
        }
        if (!reply) {
            continue;
        }
        const QJsonValue data = reply->value(QStringLiteral("data"));
        const QJsonObject sheet = data.isObject() ? data.toObject() : *reply;
        if (JSONValue::toInt(sheet.value(QStringLiteral("id"))) == id) {
            co_return sheet;
        }
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<PushReplies::Delivery> OutboxPusher::deliver(OutboxRow row, QString token, bool fromPush)
{
    const QPointer<QObject> alive(m_e.lifetime());
    AppDatabase& db = m_e.database();
    PushReplies::Delivery delivery;
    delivery.taken = true;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(row.payload.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const bool list = parseError.error == QJsonParseError::NoError;
        delivery.reading = {PushReplies::Verdict::failed, list ? QStringLiteral("Payload inválido")
                                                               : SyncSupport::describe(std::make_exception_ptr(
                                                                     PayloadParseError(parseError.errorString())))};
        if (row.kind.startsWith(QLatin1String("expense_")) && !list) {
            db.markExpenseFailed(row.uuid, delivery.reading.text);
        }
        db.markOutboxFailed(row.id, row.uuid, delivery.reading.text, list || row.attempts >= giveUpThreshold);
        co_return delivery;
    }
    QJsonObject payload = document.object();
    const bool sale = !isNamedKind(row.kind);
    // The store the row was taken from: an answer that comes after an
    // account switch is written there, never into the next account's rows.
    const std::shared_ptr<SQLiteStore> home = db.store();

    bool repost = false;
    if (row.mayHaveArrived && !pushrepeats::repeatsSafely(row.kind, payload)) {
        // An earlier send got no answer. A sale is looked for on the server;
        // for the other creations no route searches what would tell this one
        // from another (an expense or a purchase by its reference, a job sheet
        // by its device, are neither unique nor all searchable), so they wait
        // for the user in the sync pane.
        if (!sale) {
            db.markOutboxUnsure(row.id, row.uuid, AppDatabase::unsureText());
            delivery.reading = {PushReplies::Verdict::unsure, AppDatabase::unsureText()};
            co_return delivery;
        }
        // A look-up right after the send proves nothing: the server may still
        // be storing it. The first comes after a while, the second later, and
        // only then is the sale posted again, once; after that it waits for
        // the user.
        if (!lookupDue(row, m_e.clock().now())) {
            db.releaseOutboxClaim(row.uuid);
            delivery.taken = false;
            delivery.reading = {PushReplies::Verdict::unsure, AppDatabase::unsureText()};
            co_return delivery;
        }
        Found found;
        std::exception_ptr lookupError;
        try {
            found = co_await findSale(row.uuid, payload, token);
        } catch (...) {
            lookupError = std::current_exception();
        }
        if (!alive) {
            co_return delivery;
        }
        if (db.store() != home) {
            settleAway(*home, row, {PushReplies::Verdict::unsure, AppDatabase::unsureText()}, delivery);
            co_return delivery;
        }
        if (lookupError) {
            db.markOutboxUnsure(row.id, row.uuid, AppDatabase::unsureText());
            delivery.reading = {PushReplies::Verdict::unsure, AppDatabase::unsureText()};
            delivery.error = lookupError;
            co_return delivery;
        }
        // Left to the user, unless the user, told what to compare, looked on
        // the web and asked for it to go again.
        if (found.answer == Found::Answer::cannotTell && !row.sendConfirmed) {
            qCInfo(lcSync) << "outbox row" << row.id << "cannot be told apart on the server: left to the user";
            const QString undecided = AppDatabase::saleUndecidedText(found.compare);
            db.markOutboxLookedUp(row.id, row.uuid, undecided, true);
            delivery.reading = {PushReplies::Verdict::unsure, undecided};
            co_return delivery;
        }
        if (found.answer == Found::Answer::found) {
            qCInfo(lcSync) << "outbox row" << row.id << "was on the server already as" << found.serverId.value_or(0);
            QJsonObject reply;
            if (found.serverId) {
                reply.insert(QStringLiteral("id"), qint64(*found.serverId));
            }
            if (found.invoice) {
                reply.insert(QStringLiteral("invoice_no"), *found.invoice);
            }
            delivery.reply = reply;
            co_await applySent(row, payload, delivery, token, fromPush);
            co_return delivery;
        }
        const bool yappySale =
            payload.value(QStringLiteral("sells")).toArray().first().toObject().contains(QStringLiteral("yappy_phone"));
        if (row.lookups + 1 < lookupsBeforeRepost && !row.sendAsked) {
            db.markOutboxLookedUp(row.id, row.uuid, AppDatabase::saleNotFoundYetText(), false);
            delivery.reading = {PushReplies::Verdict::unsure, AppDatabase::saleNotFoundYetText()};
            co_return delivery;
        }
        if (yappySale) {
            // Posting it again would ask the customer for a second payment
            // nobody waits for.
            const QString text = QStringLiteral("El pago Yappy no llegó al servidor: la venta no quedó registrada. "
                                                "Cobre de nuevo con el cliente presente.");
            reject(row, text);
            delivery.reading = {PushReplies::Verdict::refused, text};
            co_return delivery;
        }
        if (row.reposts > 0 && !row.sendAsked) {
            db.markOutboxLookedUp(row.id, row.uuid, AppDatabase::saleNotFoundText(), true);
            delivery.reading = {PushReplies::Verdict::unsure, AppDatabase::saleNotFoundText()};
            co_return delivery;
        }
        repost = true;
    }

    // A business that sells beyond its stock leaves that to the server: the
    // local count, short by design then, must not stop the sale here.
    const bool oversells = db.meta(QString::fromLatin1(AppDatabase::allowOversellingKey)) == QStringLiteral("1");
    if (fromPush && sale && !oversells) {
        const std::shared_ptr<SQLiteStore> store = db.store();
        auto lookup = [store](std::int64_t variation) -> std::optional<PushReplies::StockItem> {
            std::optional<PushReplies::StockItem> item;
            if (!store) {
                return item;
            }
            try {
                // An unreadable stock comes as NaN: nothing to judge the sale by here.
                store->query(QStringLiteral("SELECT name,CASE WHEN qty_missing=1 THEN NULL ELSE qty END,enable_stock "
                                            "FROM ob_sku WHERE variation_id=? LIMIT 1"),
                             {i64(variation)}, [&](const SQLiteRow& r) {
                                 const double qty = r.isNull(1) ? std::numeric_limits<double>::quiet_NaN() : r.real(1);
                                 item = PushReplies::StockItem{r.text(0), qty, r.isOne(2)};
                             });
            } catch (const std::exception&) {
                return std::nullopt;
            }
            return item;
        };
        const QString uuid = row.uuid;
        auto own = [this, uuid](std::int64_t variation) { return ownDeduction(uuid, variation); };
        if (const auto reason = PushReplies::stockBlockReason(payload, lookup, own)) {
            reject(row, *reason);
            delivery.reading = {PushReplies::Verdict::refused, *reason};
            co_return delivery;
        }
    }

    // An edit queued here was made over the sale as it was read then, and
    // its PUT rebuilds the whole sale: a payment or a change made elsewhere
    // since would be lost. The sale is read again first; changed, the edit
    // waits for the user, and a sale that cannot be read now is not written.
    // After a send that got no answer the sale may hold this very edit: it
    // was read just before that send, and the edit simply goes again.
    if (fromPush && !row.mayHaveArrived && row.kind == QLatin1String("sell_update")
        && !StoredSaleChanges::basedOnOf(payload).isEmpty()) {
        const PushReplies::Reading checked = co_await checkEditBase(row, payload, token, delivery);
        if (!alive) {
            co_return delivery;
        }
        if (checked.verdict == PushReplies::Verdict::sent && !delivery.reply.isEmpty()) {
            // The sale holds the edit already: nothing to send again.
            co_await takeAsSent(row, payload, delivery, token, fromPush, home.get());
            co_return delivery;
        }
        if (checked.verdict != PushReplies::Verdict::sent) {
            if (db.store() != home) {
                settleAway(*home, row, checked, delivery);
                co_return delivery;
            }
            delivery.reading = checked;
            PushReplies::Reading kept = checked;
            if (kept.verdict == PushReplies::Verdict::failed && foundNoServer(delivery.error)) {
                kept.text = AppDatabase::noConnectionText();
            }
            record(row, kept);
            co_return delivery;
        }
    }

    // A queued sheet edit changes only the fields the user edited, over the
    // sheet as the server holds it now: another desk's change stays. Not
    // read, it is not written.
    QJsonObject sending = payload;
    if (const QJsonValue form = payload.value(QStringLiteral("form"));
        row.kind == QLatin1String("repair_update") && form.isObject()) {
        const std::int64_t id = JSONValue::toInt(payload.value(QStringLiteral("id"))).value_or(0);
        QCoro::Task<std::optional<QJsonObject>> reading = sheetNow(id, token);
        const std::optional<QJsonObject> now = co_await std::move(reading);
        if (!alive) {
            co_return delivery;
        }
        if (!now) {
            delivery.reading = {PushReplies::Verdict::failed,
                                QStringLiteral("No se pudo leer la hoja en el servidor antes de enviar la edición; "
                                               "se enviará en la próxima sincronización.")};
            if (db.store() != home) {
                settleAway(*home, row, delivery.reading, delivery);
            } else {
                record(row, delivery.reading);
            }
            co_return delivery;
        }
        sending.insert(QStringLiteral("job"), RepairSheetEdit::over(*now, payload.value(QStringLiteral("opened")).toObject(),
                                                                    form.toObject()));
    }
    const std::optional<APIClient::Repeat> repeat = pushrepeats::repeatOf(row.kind, payload);
    if (repeat) {
        std::optional<QJsonObject> found;
        QCoro::Task<PushReplies::Reading> holding = holdRepeat(row, *repeat, token, found);
        const PushReplies::Reading held = co_await std::move(holding);
        if (!alive) {
            co_return delivery;
        }
        if (found) {
            // The same write is on the server already: taken, not sent again.
            delivery.reply = *found;
            co_await takeAsSent(row, payload, delivery, token, fromPush, home.get());
            co_return delivery;
        }
        if (held.verdict != PushReplies::Verdict::sent) {
            delivery.reading = held;
            if (db.store() != home) {
                settleAway(*home, row, held, delivery);
            } else {
                record(row, held);
            }
            co_return delivery;
        }
    }

    // From here a kill or a lost reply leaves the row "may have reached the server".
    db.markOutboxLeaving(row.id, m_e.clock().now(), repost);
    try {
        delivery.reply = co_await request(row, sending, token);
        delivery.reading = PushReplies::readReply(row.kind, delivery.reply);
    } catch (...) {
        delivery.error = std::current_exception();
        delivery.reading = PushReplies::readFailure(delivery.error);
    }
    if (!alive) {
        co_return delivery;
    }
    if (repeat && settlesTheWrite(delivery)) {
        APIClient::shared().settleWrite(*repeat);
    }
    if (db.store() != home) {
        settleAway(*home, row, delivery.reading, delivery);
        co_return delivery;
    }
    if (delivery.reading.verdict == PushReplies::Verdict::sent) {
        co_await applySent(row, payload, delivery, token, fromPush);
        co_return delivery;
    }
    if (delivery.reading.verdict == PushReplies::Verdict::unsure && pushrepeats::repeatsSafely(row.kind, payload)) {
        // Sending it again does no harm: it simply goes again.
        delivery.reading.verdict = PushReplies::Verdict::failed;
    }
    PushReplies::Reading kept = delivery.reading;
    if (kept.verdict == PushReplies::Verdict::failed && foundNoServer(delivery.error)) {
        // Nothing left: the row waits for the connection, it did not fail.
        kept.text = AppDatabase::noConnectionText();
    }
    record(row, kept);
    co_return delivery;
}

QCoro::Task<PushReplies::Reading> OutboxPusher::holdRepeat(const OutboxRow& row, APIClient::Repeat repeat, QString token,
                                                           std::optional<QJsonObject>& found)
{
    const QPointer<QObject> alive(m_e.lifetime());
    APIClient& api = APIClient::shared();
    if (row.sendAsked) {
        // Told that the same content may be on the server, the user looked
        // and asked for it to go.
        api.settleWrite(repeat);
    } else {
        QCoro::Task<std::optional<WriteOutcome>> holding = api.heldBeforeSending(repeat, token);
        const std::optional<WriteOutcome> held = co_await std::move(holding);
        if (held && held->accepted()) {
            found = held->record;
            co_return PushReplies::Reading{PushReplies::Verdict::sent, QString()};
        }
        if (held && held->stillStoring) {
            // Looked for again in a later sync, once it can be listed.
            co_return PushReplies::Reading{PushReplies::Verdict::failed, held->words};
        }
        if (held) {
            qCInfo(lcSync) << "outbox row" << row.id << "held: the same write may be on the server already";
            co_return PushReplies::Reading{PushReplies::Verdict::unsure, QString()};
        }
    }
    // What the server holds before it goes (a purchase: the supplier's
    // purchases of that day), so that a later look-up never takes one of
    // those for it. Unread, a match is left to the user.
    QJsonObject before;
    if (repeat.before) {
        try {
            QCoro::Task<QJsonObject> read = repeat.before(token);
            before = co_await std::move(read);
        } catch (...) {
            before = QJsonObject();
        }
        if (!alive) {
            co_return PushReplies::Reading{PushReplies::Verdict::failed, QString()};
        }
    }
    if (!api.markLeaving(repeat, m_e.clock().now(), before)) {
        co_return PushReplies::Reading{PushReplies::Verdict::failed, WriteOutcome::markNotStoredText()};
    }
    co_return PushReplies::Reading{PushReplies::Verdict::sent, QString()};
}

QCoro::Task<> OutboxPusher::takeAsSent(const OutboxRow& row, const QJsonObject& payload,
                                       PushReplies::Delivery& delivery, QString token, bool fromPush,
                                       SQLiteStore* home)
{
    delivery.reading = {PushReplies::Verdict::sent, QString()};
    // Answered after an account switch: settled in its own store.
    if (m_e.database().store().get() != home) {
        settleAway(*home, row, delivery.reading, delivery);
        co_return;
    }
    co_await applySent(row, payload, delivery, token, fromPush);
}

QCoro::Task<PushReplies::Reading> OutboxPusher::checkEditBase(const OutboxRow& row, QJsonObject& payload,
                                                              QString token, PushReplies::Delivery& delivery)
{
    const std::int64_t id = JSONValue::toInt(payload.value(QStringLiteral("id"))).value_or(0);
    const QString path = QStringLiteral("sell/%1").arg(id);
    QJsonObject fresh;
    try {
        const QJsonObject reply = co_await APIClient::shared().getJSON(path, {}, token);
        fresh = StoredSaleChanges::saleOfReply(reply);
    } catch (...) {
        delivery.error = std::current_exception();
        PushReplies::Reading reading = PushReplies::readFailure(delivery.error);
        // Only a read: nothing was written, it is simply read again later.
        if (reading.verdict == PushReplies::Verdict::unsure) {
            reading.verdict = PushReplies::Verdict::failed;
        }
        co_return reading;
    }
    if (fresh.isEmpty() || !fresh.contains(QStringLiteral("sell_lines"))) {
        co_return PushReplies::Reading{PushReplies::Verdict::failed,
                                       QStringLiteral("No se pudo leer la venta en el servidor antes de enviar la edición.")};
    }
    // An edit made over a copy that listed no payments keeps those the sale
    // holds: the PUT rebuilds them from its body.
    payload = StoredSaleChanges::withStoredPayments(payload, fresh);
    payload = StoredSaleChanges::withCarriedPaymentIds(payload, fresh);
    const StoredSaleChanges::Changes changes =
        StoredSaleChanges::since(StoredSaleChanges::basedOnOf(payload), fresh);
    if (!changes.any()) {
        co_return PushReplies::Reading{PushReplies::Verdict::sent, QString()};
    }
    // What changed may be this very edit, stored by a send whose answer was
    // lost: the sale as it is now is its answer.
    if (StoredSaleChanges::holdsEdit(payload.value(QStringLiteral("sell")).toObject(), fresh)) {
        qCInfo(lcSync) << "outbox row" << row.id << "already on the server: acknowledged";
        delivery.reply = QJsonObject{{QStringLiteral("data"), fresh}};
        co_return PushReplies::Reading{PushReplies::Verdict::sent, QStringLiteral("held")};
    }
    const QString invoice = TextLimit::cut(
        JSONValue::toString(fresh.value(QStringLiteral("invoice_no"))).value_or(QStringLiteral("#") + QString::number(id)),
        TextLimit::kMostSearched);
    const QString text = TextLimit::cut(QStringLiteral("La factura %1 cambió en el servidor desde que se editó en este equipo: %2. "
                                        "No se envió la edición y no se borró nada en el servidor: ábrala de nuevo, "
                                        "revísela y vuelva a registrar sus cambios.")
                             .arg(invoice, changes.said.join(QStringLiteral("; "))));
    qCInfo(lcSync) << "outbox row" << row.id << "not sent: its sale changed on the server";
    co_return PushReplies::Reading{PushReplies::Verdict::refused, text};
}

void OutboxPusher::settleAway(SQLiteStore& home, const OutboxRow& row, const PushReplies::Reading& reading,
                              PushReplies::Delivery& delivery)
{
    qCInfo(lcSync) << "outbox row" << row.id << "answered after an account switch: settled in its own store";
    m_e.database().forgetOutboxClaim(row.uuid);
    const bool sale = !isNamedKind(row.kind);
    QString status = QStringLiteral("unsure");
    QString error = AppDatabase::unsureText();
    switch (reading.verdict) {
    case PushReplies::Verdict::sent:
        // A sale is done, with the server's id and number; another kind's
        // local copy is settled by a look in the sync pane.
        if (sale) {
            status = QStringLiteral("acked");
            error.clear();
            delivery.serverId = PushReplies::extractServerId(delivery.reply);
            delivery.invoice = PushReplies::extractInvoice(delivery.reply);
        }
        break;
    case PushReplies::Verdict::refused:
        status = QStringLiteral("rejected");
        error = reading.text;
        break;
    case PushReplies::Verdict::failed:
    case PushReplies::Verdict::busy:
        status = QStringLiteral("queued");
        error = reading.text;
        break;
    case PushReplies::Verdict::unsure:
        break;
    }
    const QString ticketStatus = status == QLatin1String("acked")      ? QStringLiteral("synced")
                                 : status == QLatin1String("rejected") ? QStringLiteral("rejected")
                                                                       : QStringLiteral("queued");
    try {
        home.run(QStringLiteral("UPDATE ob_spool SET status=?, last_error=NULLIF(?,'') WHERE uuid=? AND status='sending'"),
                 {status, error, row.uuid});
        home.run(QStringLiteral("UPDATE ob_ticket SET status=?, last_error=NULLIF(?,''), server_id=COALESCE(?,server_id), "
                                "invoice_no=COALESCE(NULLIF(?,''),invoice_no) WHERE uuid=?"),
                 {ticketStatus, error, delivery.serverId ? QVariant(i64(*delivery.serverId)) : QVariant(),
                  delivery.invoice.value_or(QString()), row.uuid});
    } catch (const std::exception& e) {
        // Left "sending": the store's next opening makes it unsure.
        qCWarning(lcSync) << "outcome not written to its own store:" << e.what();
    }
}

QCoro::Task<QJsonObject> OutboxPusher::request(const OutboxRow& row, const QJsonObject& payload, QString token)
{
    APIClient& api = APIClient::shared();
    const QString& kind = row.kind;
    if (kind == QLatin1String("sell_update")) {
        const std::int64_t id = JSONValue::toInt(payload.value(QStringLiteral("id"))).value_or(0);
        const QString path = QStringLiteral("sell/%1").arg(id);
        const QJsonObject body = objectOr(payload, "sell");
        co_return co_await api.putJSON(path, body, token);
    }
    if (kind == QLatin1String("expense_create") || kind == QLatin1String("expense_update")) {
        const auto payloadId = JSONValue::toInt(payload.value(QStringLiteral("id")));
        const QJsonObject body = objectOr(payload, "expense");
        if (kind == QLatin1String("expense_update") && payloadId) {
            const QString path = QStringLiteral("expense/%1").arg(*payloadId);
            co_return co_await api.putJSON(path, body, token);
        }
        const QString path = QStringLiteral("expense");
        co_return co_await api.postJSON(path, body, token);
    }
    if (kind == QLatin1String("purchase_create")) {
        const QJsonObject purchase = objectOr(payload, "purchase");
        const QString path = QStringLiteral("purchase");
        QJsonObject body;
        body.insert(QStringLiteral("purchases"), QJsonArray{purchase});
        co_return co_await api.postJSON(path, body, token);
    }
    if (kind == QLatin1String("repair_signature")) {
        const auto id = JSONValue::toInt(payload.value(QStringLiteral("id")));
        const auto signature = JSONValue::toString(payload.value(QStringLiteral("signature")));
        if (!id || !signature) {
            throw AuthError::server(QStringLiteral("Firma local inválida"));
        }
        const QString path = QStringLiteral("job-sheet/%1/signature").arg(*id);
        QJsonObject body;
        body.insert(QStringLiteral("signature"), *signature);
        co_return co_await api.postJSON(path, body, token);
    }
    if (kind == QLatin1String("repair_create") || kind == QLatin1String("repair_update")) {
        const auto payloadId = JSONValue::toInt(payload.value(QStringLiteral("id")));
        const QJsonObject body = objectOr(payload, "job");
        if (kind == QLatin1String("repair_update") && payloadId) {
            const QString path = QStringLiteral("job-sheet/%1").arg(*payloadId);
            co_return co_await api.putJSON(path, body, token);
        }
        const QString path = QStringLiteral("repair/job-sheets");
        co_return co_await api.postJSON(path, body, token);
    }
    const QString path = QStringLiteral("sell");
    co_return co_await api.postJSON(path, payload, token);
}

QCoro::Task<> OutboxPusher::applySent(const OutboxRow& row, const QJsonObject& payload, PushReplies::Delivery& delivery,
                                      QString token, bool fromPush)
{
    const QPointer<QObject> alive(m_e.lifetime());
    AppDatabase& db = m_e.database();
    const QString& kind = row.kind;
    const QJsonObject& reply = delivery.reply;
    delivery.reading = {PushReplies::Verdict::sent, QString()};

    if (kind == QLatin1String("sell_update")) {
        const std::int64_t id = JSONValue::toInt(payload.value(QStringLiteral("id"))).value_or(0);
        delivery.serverId = id;
        delivery.invoice = PushReplies::extractInvoice(reply);
        db.markOutboxAcked(row.uuid, id, delivery.invoice);
    } else if (kind == QLatin1String("expense_create") || kind == QLatin1String("expense_update")) {
        const auto payloadId = JSONValue::toInt(payload.value(QStringLiteral("id")));
        QJsonObject record = reply;
        if (reply.value(QStringLiteral("data")).isObject()) {
            record = reply.value(QStringLiteral("data")).toObject();
        } else if (const auto items = JSONValue::toArray(reply.value(QStringLiteral("data"))); !items.isEmpty()) {
            record = items.first();
        }
        auto serverId = JSONValue::toInt(record.value(QStringLiteral("id")));
        if (!serverId) {
            serverId = payloadId;
        }
        delivery.serverId = serverId;
        bindAttachmentSession(db, payload, serverId);
        delivery.requeued = db.settleSentExpense(row, serverId, record);
    } else if (kind == QLatin1String("purchase_create")) {
        QJsonObject record = reply;
        if (const auto items = JSONValue::toArray(reply.value(QStringLiteral("data"))); !items.isEmpty()) {
            record = items.first();
        } else if (reply.value(QStringLiteral("data")).isObject()) {
            record = reply.value(QStringLiteral("data")).toObject();
        }
        auto serverId = JSONValue::toInt(record.value(QStringLiteral("id")));
        if (!serverId) {
            serverId = PushReplies::extractServerId(reply);
        }
        delivery.serverId = serverId;
        bindAttachmentSession(db, payload, serverId);
        db.markOutboxAcked(row.uuid, serverId, std::nullopt);
    } else if (kind == QLatin1String("repair_signature")) {
        const auto id = JSONValue::toInt(payload.value(QStringLiteral("id")));
        if (id) {
            co_await refreshJobSheet(*id, token);
            if (!alive) {
                co_return;
            }
        }
        db.markOutboxAcked(row.uuid, std::nullopt, std::nullopt);
    } else if (kind == QLatin1String("repair_create") || kind == QLatin1String("repair_update")) {
        const QJsonObject record =
            reply.value(QStringLiteral("data")).isObject() ? reply.value(QStringLiteral("data")).toObject() : reply;
        const auto id = PushReplies::recordId(reply);
        delivery.serverId = id;
        // The offline placeholder goes only once the server's sheet is in
        // hand; the screens showing it follow it to the server's sheet.
        const auto tempId = JSONValue::toInt(payload.value(QStringLiteral("temp_id")));
        if (tempId && id) {
            db.replaceLocalRepairJob(*tempId, *id, record);
        } else if (id) {
            db.cacheRepairJob(*id, record);
        }
        if (id) {
            const QString session = JSONValue::toString(payload.value(QStringLiteral("photo_session_id"))).value_or(QString());
            if (!session.isEmpty()) {
                db.bindMobilePhotos(session, *id);
            }
        }
        db.markOutboxAcked(row.uuid, std::nullopt, std::nullopt);
    } else {
        delivery.serverId = PushReplies::extractServerId(reply);
        delivery.invoice = PushReplies::extractInvoice(reply);
        db.markOutboxAcked(row.uuid, delivery.serverId, delivery.invoice);
        if (!fromPush) {
            co_return;
        }
        if (const auto jobSheet = PushReplies::dbRepairID(payload)) {
            co_await refreshJobSheet(*jobSheet, token);
            if (!alive) {
                co_return;
            }
        }
        if (m_e.saleSynced()) {
            m_e.saleSynced()(row.uuid, delivery.serverId, delivery.invoice);
        }
    }
}

void OutboxPusher::record(const OutboxRow& row, const PushReplies::Reading& reading)
{
    AppDatabase& db = m_e.database();
    switch (reading.verdict) {
    case PushReplies::Verdict::sent:
        return;
    case PushReplies::Verdict::refused:
        if (row.kind.startsWith(QLatin1String("expense_"))) {
            db.markExpenseFailed(row.uuid, reading.text);
        }
        reject(row, reading.text);
        return;
    case PushReplies::Verdict::busy:
        db.markOutboxFailed(row.id, row.uuid, reading.text, false);
        return;
    case PushReplies::Verdict::unsure:
        db.markOutboxUnsure(row.id, row.uuid, reading.text.isEmpty() ? AppDatabase::unsureText()
                                                                     : reading.text + QStringLiteral(" · ")
                                                                           + AppDatabase::unsureText());
        return;
    case PushReplies::Verdict::failed:
        if (row.kind.startsWith(QLatin1String("expense_"))) {
            db.markExpenseFailed(row.uuid, reading.text);
        }
        // A row only waiting for a server stays waiting, however often tried.
        db.markOutboxFailed(row.id, row.uuid, reading.text, !reading.waiting && row.attempts >= giveUpThreshold);
        return;
    }
}

QString OutboxPusher::stampBefore(const QDateTime& now, std::chrono::minutes wait)
{
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    return now.toUTC().addSecs(-seconds).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString OutboxPusher::dueCondition()
{
    return QStringLiteral("lookups<%1 AND (sent_at IS NULL OR sent_at='' OR sent_at<=CASE WHEN lookups=0 THEN ? ELSE ? END)")
        .arg(lookupsBeforeRepost);
}

bool OutboxPusher::lookupDue(const OutboxRow& row, const QDateTime& now)
{
    if (row.lookups >= lookupsBeforeRepost) {
        return false; // left to the user
    }
    if (row.sentAt.isEmpty()) {
        return true;
    }
    const QString due = stampBefore(now, row.lookups == 0 ? firstLookupWait : secondLookupWait);
    return row.sentAt <= due;
}

QCoro::Task<> OutboxPusher::refreshJobSheet(std::int64_t id, QString token)
{
    const QPointer<QObject> alive(m_e.lifetime());
    try {
        const QString path = QStringLiteral("repair/job-sheets/%1").arg(id);
        const QJsonObject reply = co_await APIClient::shared().getJSON(path, {}, token);
        if (!alive) {
            co_return;
        }
        const QJsonValue data = reply.value(QStringLiteral("data"));
        m_e.database().cacheRepairJob(id, data.isObject() ? data.toObject() : reply);
    } catch (...) {
        // The write itself went through; the cached copy refreshes later.
        qCInfo(lcSync) << "job sheet" << id << "not refreshed:" << SyncSupport::describe(std::current_exception());
    }
}

void OutboxPusher::reject(const OutboxRow& row, const QString& text)
{
    m_e.database().markOutboxRejected(row.id, row.uuid, text);
    // An edited sale queued by the counter took stock like a new one; what
    // its lines did not take (lines of the stored sale) is never given back.
    if (!isNamedKind(row.kind) || row.kind == QLatin1String("sell_update")) {
        giveStockBack(row.uuid);
    }
}

double OutboxPusher::ownDeduction(const QString& uuid, std::int64_t variationId) const
{
    // Only a sale still waiting to be sent holds its deduction; the lines
    // stored with it say what it took (their quantity on rows stored before
    // the taken amount was kept).
    const std::shared_ptr<SQLiteStore> store = m_e.database().store();
    double total = 0;
    if (!store) {
        return 0;
    }
    try {
        store->query(QStringLiteral("SELECT COALESCE(SUM(COALESCE(l.stock_taken,l.qty)),0) FROM ob_ticket_line l JOIN ob_ticket t ON "
                                    "t.uuid=l.sale_uuid WHERE l.sale_uuid=? AND l.variation_id=? AND "
                                    "t.status IN ('queued','failed')"),
                     {uuid, i64(variationId)}, [&](const SQLiteRow& r) { total = r.real(0); });
    } catch (const std::exception&) {
        return 0;
    }
    return std::max(total, 0.0);
}

void OutboxPusher::giveStockBack(const QString& uuid)
{
    m_e.database().restoreStockForSale(uuid);
}
