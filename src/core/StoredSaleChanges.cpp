// What changed in a stored sale between two reads of it: its payments by
// their ids, its lines and what it charges, then the server's time.
#include "core/StoredSaleChanges.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "core/StoredSaleFigures.h"
#include "core/TextLimit.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <optional>

namespace StoredSaleChanges {

namespace {

QString paymentText(const QJsonObject& payment)
{
    // The server's word for the method goes into a sentence: bounded here.
    const QString method = TextLimit::cut(
        JSONValue::toString(payment.value(QStringLiteral("method"))).value_or(QStringLiteral("cash")), TextLimit::kMostSearched);
    return QStringLiteral("%1 (%2)").arg(DisplayFormat::money(JSONValue::toDouble(payment.value(QStringLiteral("amount")))),
                                         method);
}

// A line as it counts: which line, how many, at what price and discount.
QString lineKey(const QJsonObject& line)
{
    const StoredSaleFigures::Line figures = StoredSaleFigures::line(line);
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(JSONValue::toInt(line.value(QStringLiteral("variation_id"))).value_or(0))
        .arg(figures.quantity, 0, 'f', 4)
        .arg(figures.unitPrice, 0, 'f', 4)
        .arg(figures.discountType)
        .arg(figures.discountAmount, 0, 'f', 4);
}

QStringList lineKeys(const QJsonObject& sale)
{
    QStringList keys;
    for (const QJsonObject& line : JSONValue::toArray(sale.value(QStringLiteral("sell_lines"))))
        keys.append(lineKey(line));
    return keys;
}

} // namespace

std::optional<std::int64_t> paymentIdOf(const QJsonObject& payment)
{
    std::optional<std::int64_t> id = JSONValue::toInt(payment.value(QStringLiteral("id")));
    return id ? id : JSONValue::toInt(payment.value(QStringLiteral("payment_id")));
}

bool isChangeGiven(const QJsonObject& payment)
{
    const QJsonValue value = payment.value(QStringLiteral("is_return"));
    return JSONValue::toInt(value) == 1 || JSONValue::toBool(value).value_or(false);
}

QJsonObject saleOfReply(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (data.isObject())
        return data.toObject();
    const QList<QJsonObject> list = JSONValue::toArray(data);
    return list.isEmpty() ? reply : list.first();
}

QJsonObject queuedEdit(std::int64_t id, const QJsonObject& sell, const QJsonObject& basedOn)
{
    QJsonObject payload{{QStringLiteral("id"), qint64(id)}, {QStringLiteral("sell"), sell}};
    if (!basedOn.isEmpty())
        payload.insert(QStringLiteral("based_on"), basedOn);
    return payload;
}

QJsonObject basedOnOf(const QJsonObject& payload)
{
    return payload.value(QStringLiteral("based_on")).toObject();
}

Changes since(const QJsonObject& opened, const QJsonObject& fresh)
{
    Changes out;
    // Payments: each by its id.
    QHash<std::int64_t, QJsonObject> before;
    // A copy kept here may list a payment without the server's id yet: the
    // same amount by the same method is that payment.
    QList<QJsonObject> unnamed;
    for (const QJsonObject& payment : JSONValue::toArray(opened.value(QStringLiteral("payment_lines")))) {
        if (const auto id = paymentIdOf(payment))
            before.insert(*id, payment);
        else
            unnamed.append(payment);
    }
    const auto takeUnnamed = [&unnamed](const QJsonObject& payment) {
        for (qsizetype i = 0; i < unnamed.size(); ++i) {
            const QJsonObject& was = unnamed.at(i);
            if (isChangeGiven(was) == isChangeGiven(payment)
                && JSONValue::toString(was.value(QStringLiteral("method"))) == JSONValue::toString(payment.value(QStringLiteral("method")))
                && std::abs(JSONValue::toDouble(was.value(QStringLiteral("amount")))
                            - JSONValue::toDouble(payment.value(QStringLiteral("amount"))))
                       < 0.0001) {
                unnamed.removeAt(i);
                return true;
            }
        }
        return false;
    };
    QSet<std::int64_t> seen;
    for (const QJsonObject& payment : JSONValue::toArray(fresh.value(QStringLiteral("payment_lines")))) {
        const auto id = paymentIdOf(payment);
        if (id)
            seen.insert(*id);
        const auto was = id ? before.constFind(*id) : before.constEnd();
        if (was == before.constEnd()) {
            if (takeUnnamed(payment))
                continue;
            out.payments = true;
            out.said.append((isChangeGiven(payment) ? QStringLiteral("se devolvió un cambio de ")
                                                    : QStringLiteral("se registró un pago de "))
                            + paymentText(payment));
        } else if (JSONValue::toDouble(was->value(QStringLiteral("amount")))
                   != JSONValue::toDouble(payment.value(QStringLiteral("amount")))) {
            out.payments = true;
            out.said.append(QStringLiteral("un pago pasó de %1 a %2").arg(paymentText(*was), paymentText(payment)));
        }
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!seen.contains(it.key())) {
            out.payments = true;
            out.said.append(QStringLiteral("se quitó un pago de ") + paymentText(it.value()));
        }
    }
    for (const QJsonObject& payment : std::as_const(unnamed)) {
        out.payments = true;
        out.said.append(QStringLiteral("se quitó un pago de ") + paymentText(payment));
    }
    // The rest of the sale: its lines and what it charges.
    if (lineKeys(opened) != lineKeys(fresh)) {
        out.sale = true;
        out.said.append(QStringLiteral("cambiaron sus productos"));
    }
    const double wasTotal = StoredSaleFigures::totals(opened).total;
    const double nowTotal = StoredSaleFigures::totals(fresh).total;
    const std::optional<double> wasFinal = JSONValue::toAmount(opened.value(QStringLiteral("final_total")));
    const std::optional<double> nowFinal = JSONValue::toAmount(fresh.value(QStringLiteral("final_total")));
    const double from = wasFinal.value_or(wasTotal);
    const double to = nowFinal.value_or(nowTotal);
    if (std::abs(from - to) > 0.004 || std::abs(wasTotal - nowTotal) > 0.004) {
        out.sale = true;
        out.said.append(QStringLiteral("su total pasó de %1 a %2").arg(DisplayFormat::money(from), DisplayFormat::money(to)));
    }
    for (const char* key : {"status", "is_suspend", "is_quotation", "contact_id", "location_id"}) {
        if (JSONValue::toString(opened.value(QLatin1String(key))) != JSONValue::toString(fresh.value(QLatin1String(key)))) {
            out.sale = true;
            out.said.append(QStringLiteral("cambiaron sus datos"));
            break;
        }
    }
    // Changed all the same (a note, a date): the server says so by its time.
    const std::optional<QString> wasAt = JSONValue::toString(opened.value(QStringLiteral("updated_at")));
    const std::optional<QString> nowAt = JSONValue::toString(fresh.value(QStringLiteral("updated_at")));
    if (out.said.isEmpty() && wasAt && nowAt && *wasAt != *nowAt) {
        out.other = true;
        out.said.append(QStringLiteral("se modificaron otros datos (nota, fecha u otros)"));
    }
    return out;
}

} // namespace StoredSaleChanges
