/*
 * Decides from a row's kind and payload how a write may go again after a send without an answer. A
 * purchase creation gets a Repeat in every case, a job sheet update only where repeatsSafely turns
 * it down, and other kinds get none. Both functions find the body through objectOr, so a wrapped
 * and a flat payload are judged alike.
 */
#include "sync/PushRepeats.h"

#include "core/JSONValue.h"
#include "sync/PurchaseLookUp.h"

namespace {

// Without an object under `key`, the payload itself serves as the body.
QJsonObject objectOr(const QJsonObject& payload, const char* key)
{
    const QJsonValue value = payload.value(QLatin1String(key));
    return value.isObject() ? value.toObject() : payload;
}

} // namespace

namespace pushrepeats {

bool repeatsSafely(const QString& kind, const QJsonObject& payload)
{
    if (kind == QLatin1String("sell_update") || kind == QLatin1String("repair_signature")) {
        return true;
    }
    if (kind == QLatin1String("expense_update")) {
        const QJsonObject body = objectOr(payload, "expense");
        return JSONValue::toInt(payload.value(QStringLiteral("id"))).has_value()
               && JSONValue::toArray(body.value(QStringLiteral("payment"))).isEmpty();
    }
    if (kind == QLatin1String("repair_update")) {
        const QJsonObject body = objectOr(payload, "job");
        return JSONValue::toInt(payload.value(QStringLiteral("id"))).has_value()
               && !body.contains(QStringLiteral("update_note")) && !body.contains(QStringLiteral("status_id"));
    }
    return false;
}

std::optional<APIClient::Repeat> repeatOf(const QString& kind, const QJsonObject& payload)
{
    if (kind == QLatin1String("purchase_create")) {
        // The purchase editor's own rule: its mark is what the purchase says.
        return purchaselookup::repeatFor(objectOr(payload, "purchase"));
    }
    // A job sheet update also gets past this test when it merely lacks a readable id, so the id is
    // checked again before it goes into the path.
    if (kind != QLatin1String("repair_update") || repeatsSafely(kind, payload)) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> id = JSONValue::toInt(payload.value(QStringLiteral("id")));
    // Without a positive id there is no path to key the Repeat on, so the row gets none.
    if (!id || *id <= 0) {
        return std::nullopt;
    }
    const QString path = QStringLiteral("job-sheet/%1").arg(*id);
    // An edit sheet is known by its form, a note or a status by its body.
    const QJsonValue form = payload.value(QStringLiteral("form"));
    return APIClient::sameBody("PUT", path, form.isObject() ? form.toObject() : objectOr(payload, "job"));
}

} // namespace pushrepeats
