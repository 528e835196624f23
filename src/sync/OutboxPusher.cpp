#include "OutboxPusher.h"

#include "PushReplies.h"
#include "sync/SyncEngine.h"
#include "SyncLogging.h"
#include "SyncSupport_p.h"

#include "backend/APIClient.h"
#include "backend/AuthError.h"
#include "backend/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>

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

OutboxPusher::OutboxPusher(SyncEngine& engine)
    : m_e(engine)
{
}

QCoro::Task<> OutboxPusher::push(QString token)
{
    const QPointer<SyncEngine> alive(&m_e);
    m_e.setPendingOutbox(m_e.outboxCount());
    // Rows are taken in id order and never twice in one push: the next row is
    // the oldest one after the last taken.
    qint64 lastTaken = 0;
    while (true) {
        const std::shared_ptr<SQLiteStore> store = m_e.m_db->store();
        if (!store || !store->isOpen()) {
            co_return;
        }
        std::optional<OutboxRow> next;
        try {
            store->query(QStringLiteral("SELECT id,uuid,kind,payload,attempts FROM ob_spool WHERE status IN "
                                        "('queued','failed') AND id>? ORDER BY id LIMIT 1"),
                         {i64(lastTaken)}, [&](const SQLiteRow& r) {
                             next = OutboxRow{r.int64(0), r.text(1), r.text(2), r.text(3), r.int64(4)};
                         });
        } catch (const std::exception& e) {
            qCWarning(lcSync) << "outbox read failed:" << e.what();
            co_return;
        }
        if (!next || !m_e.isOnline() || m_e.runCancelled()) {
            co_return;
        }
        lastTaken = next->id;
        m_e.setPhase(SyncEngine::Phase::pushing, QString(), static_cast<int>(m_e.pendingOutbox()));
        m_e.m_db->markOutboxSending(next->id);

        const Outcome outcome = co_await send(*next, token);
        if (!alive) {
            co_return;
        }
        if (outcome == Outcome::endPush) {
            co_return;
        }
        if (outcome == Outcome::endRow) {
            m_e.setPendingOutbox(m_e.outboxCount());
            co_await m_e.pause(0ms);
            if (!alive) {
                co_return;
            }
        }
    }
}

QCoro::Task<OutboxPusher::Outcome> OutboxPusher::send(OutboxRow row, QString token)
{
    const QPointer<SyncEngine> alive(&m_e);
    AppDatabase& db = *m_e.m_db;
    std::exception_ptr failure;
    try {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(row.payload.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            throw PayloadParseError(parseError.errorString());
        }
        if (!document.isObject()) {
            db.markOutboxFailed(row.id, row.uuid, QStringLiteral("Payload inválido"), true);
            co_return Outcome::next;
        }
        const QJsonObject payload = document.object();
        APIClient& api = APIClient::shared();
        const QString& kind = row.kind;

        if (kind == QLatin1String("sell_update")) {
            const std::int64_t id = JSONValue::toInt(payload.value(QStringLiteral("id"))).value_or(0);
            const QString path = QStringLiteral("sell/%1").arg(id);
            const QJsonObject body = objectOr(payload, "sell");
            const QJsonObject reply = co_await api.putJSON(path, body, token);
            if (!alive) {
                co_return Outcome::endPush;
            }
            db.markOutboxAcked(row.uuid, id, PushReplies::extractInvoice(reply));
        } else if (kind == QLatin1String("expense_create") || kind == QLatin1String("expense_update")) {
            const auto payloadId = JSONValue::toInt(payload.value(QStringLiteral("id")));
            const QJsonObject body = objectOr(payload, "expense");
            const bool update = kind == QLatin1String("expense_update") && payloadId;
            const QString path = update ? QStringLiteral("expense/%1").arg(*payloadId) : QStringLiteral("expense");
            QJsonObject reply;
            if (update) {
                reply = co_await api.putJSON(path, body, token);
            } else {
                reply = co_await api.postJSON(path, body, token);
            }
            if (!alive) {
                co_return Outcome::endPush;
            }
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
            db.saveLocalExpense(row.uuid, serverId, record, QStringLiteral("synced"));
            bindAttachmentSession(db, payload, serverId);
            db.markOutboxAcked(row.uuid, std::nullopt, std::nullopt);
        } else if (kind == QLatin1String("purchase_create")) {
            const QJsonObject purchase = objectOr(payload, "purchase");
            const QString path = QStringLiteral("purchase");
            QJsonObject body;
            body.insert(QStringLiteral("purchases"), QJsonArray{purchase});
            const QJsonObject reply = co_await api.postJSON(path, body, token);
            if (!alive) {
                co_return Outcome::endPush;
            }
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
            bindAttachmentSession(db, payload, serverId);
            db.markOutboxAcked(row.uuid, serverId, std::nullopt);
        } else if (kind == QLatin1String("repair_signature")) {
            const auto id = JSONValue::toInt(payload.value(QStringLiteral("id")));
            const auto signature = JSONValue::toString(payload.value(QStringLiteral("signature")));
            if (!id || !signature) {
                throw AuthError::server(QStringLiteral("Firma local inválida"));
            }
            const QString path = QStringLiteral("job-sheet/%1/signature").arg(*id);
            QJsonObject body;
            body.insert(QStringLiteral("signature"), *signature);
            co_await api.postJSON(path, body, token);
            if (!alive) {
                co_return Outcome::endPush;
            }
            co_await refreshJobSheet(*id, token);
            if (!alive) {
                co_return Outcome::endPush;
            }
            db.markOutboxAcked(row.uuid, std::nullopt, std::nullopt);
        } else if (kind == QLatin1String("repair_create") || kind == QLatin1String("repair_update")) {
            const auto payloadId = JSONValue::toInt(payload.value(QStringLiteral("id")));
            const QJsonObject body = objectOr(payload, "job");
            const bool update = kind == QLatin1String("repair_update") && payloadId;
            const QString path = update ? QStringLiteral("job-sheet/%1").arg(*payloadId) : QStringLiteral("repair/job-sheets");
            QJsonObject reply;
            if (update) {
                reply = co_await api.putJSON(path, body, token);
            } else {
                reply = co_await api.postJSON(path, body, token);
            }
            if (!alive) {
                co_return Outcome::endPush;
            }
            const QJsonObject record =
                reply.value(QStringLiteral("data")).isObject() ? reply.value(QStringLiteral("data")).toObject() : reply;
            if (const auto tempId = JSONValue::toInt(payload.value(QStringLiteral("temp_id")))) {
                if (const std::shared_ptr<SQLiteStore> store = db.store()) {
                    try {
                        store->run(QStringLiteral("DELETE FROM ob_taller WHERE id=?"), {i64(*tempId)});
                    } catch (const std::exception& e) {
                        qCWarning(lcSync) << "placeholder job sheet not removed:" << e.what();
                    }
                }
            }
            if (const auto id = JSONValue::toInt(record.value(QStringLiteral("id")))) {
                db.cacheRepairJob(*id, record);
                const QString session = JSONValue::toString(payload.value(QStringLiteral("photo_session_id"))).value_or(QString());
                if (!session.isEmpty()) {
                    db.bindMobilePhotos(session, *id);
                }
            }
            db.markOutboxAcked(row.uuid, std::nullopt, std::nullopt);
        } else {
            co_return co_await sendSale(row, payload, token);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return Outcome::endPush;
    }
    if (failure) {
        co_return co_await fail(row, failure);
    }
    m_e.noteRequestOutcome(nullptr);
    co_return Outcome::endRow;
}

QCoro::Task<OutboxPusher::Outcome> OutboxPusher::sendSale(const OutboxRow& row, const QJsonObject& payload, QString token)
{
    const QPointer<SyncEngine> alive(&m_e);
    AppDatabase& db = *m_e.m_db;
    const std::shared_ptr<SQLiteStore> store = db.store();
    const QString uuid = row.uuid;
    auto lookup = [store](std::int64_t variation) -> std::optional<PushReplies::StockItem> {
        std::optional<PushReplies::StockItem> item;
        if (!store) {
            return item;
        }
        try {
            store->query(QStringLiteral("SELECT name,qty,enable_stock FROM ob_sku WHERE variation_id=? LIMIT 1"),
                         {i64(variation)}, [&](const SQLiteRow& r) {
                             item = PushReplies::StockItem{r.text(0), r.real(1), r.isOne(2)};
                         });
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return item;
    };
    auto own = [this, uuid](std::int64_t variation) { return ownDeduction(uuid, variation); };
    if (const auto reason = PushReplies::stockBlockReason(payload, lookup, own)) {
        reject(row, *reason);
        co_return Outcome::next;
    }

    const QString path = QStringLiteral("sell");
    const QJsonObject reply = co_await APIClient::shared().postJSON(path, payload, token);
    if (!alive) {
        co_return Outcome::endPush;
    }
    if (const auto error = PushReplies::extractPushError(reply)) {
        if (PushReplies::isStockError(*error)) {
            reject(row, *error);
        } else {
            db.markOutboxFailed(row.id, row.uuid, *error, row.attempts >= giveUpThreshold);
        }
        co_return Outcome::next;
    }
    const auto serverId = PushReplies::extractServerId(reply);
    const auto invoice = PushReplies::extractInvoice(reply);
    db.markOutboxAcked(row.uuid, serverId, invoice);
    if (const auto jobSheet = PushReplies::dbRepairID(payload)) {
        co_await refreshJobSheet(*jobSheet, token);
        if (!alive) {
            co_return Outcome::endPush;
        }
    }
    if (m_e.m_saleSynced) {
        m_e.m_saleSynced(row.uuid, serverId, invoice);
    }
    m_e.noteRequestOutcome(nullptr);
    co_return Outcome::endRow;
}

QCoro::Task<> OutboxPusher::refreshJobSheet(std::int64_t id, QString token)
{
    const QPointer<SyncEngine> alive(&m_e);
    try {
        const QString path = QStringLiteral("repair/job-sheets/%1").arg(id);
        const QJsonObject reply = co_await APIClient::shared().getJSON(path, {}, token);
        if (!alive) {
            co_return;
        }
        const QJsonValue data = reply.value(QStringLiteral("data"));
        m_e.m_db->cacheRepairJob(id, data.isObject() ? data.toObject() : reply);
    } catch (...) {
        // The write itself went through; the cached copy refreshes later.
        qCInfo(lcSync) << "job sheet" << id << "not refreshed:" << SyncSupport::describe(std::current_exception());
    }
}

QCoro::Task<OutboxPusher::Outcome> OutboxPusher::fail(const OutboxRow& row, std::exception_ptr error)
{
    AppDatabase& db = *m_e.m_db;
    const QString text = SyncSupport::serverText(error);
    if (SyncSupport::isBusy(error)) {
        db.markOutboxFailed(row.id, row.uuid, text, false);
        // The pause is not cut short by a cancel: the push ends after it anyway.
        co_await m_e.pause(6s);
        co_return Outcome::endPush;
    }
    if (!text.isEmpty() && PushReplies::isStockError(text)) {
        reject(row, text);
        co_return Outcome::next;
    }
    const QString description = SyncSupport::describe(error);
    if (row.kind.startsWith(QLatin1String("expense_"))) {
        db.markExpenseFailed(row.uuid, description);
    }
    db.markOutboxFailed(row.id, row.uuid, description, row.attempts >= giveUpThreshold);
    m_e.noteRequestOutcome(error);
    co_return Outcome::endRow;
}

void OutboxPusher::reject(const OutboxRow& row, const QString& text)
{
    m_e.m_db->markOutboxRejected(row.id, row.uuid, text);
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
    const std::shared_ptr<SQLiteStore> store = m_e.m_db->store();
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
    m_e.m_db->restoreStockForSale(uuid);
}
