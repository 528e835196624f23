/*
 * Turns what came of a send, a JSON reply or an exception, into one Reading, and checks a sale
 * against local stock beforehand. readReply lets WriteOutcome judge first and then adds rules by
 * kind, while readFailure makes a WriteOutcome of the exception and passes it to readOutcome.
 * stockBlockReason and saleLineQuantities both go through salesOf and quantityOf and skip the same
 * lines, so what is checked and what is counted stay in step. No state is kept between calls.
 */
#include "PushReplies.h"

#include "backend/AuthError.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "backend/NetworkError.h"
#include "backend/ReplyFormatError.h"

#include <QJsonArray>
#include <QList>
#include <QPair>

#include <cmath>

namespace PushReplies {
namespace {

std::optional<QJsonObject> firstDataObject(const QJsonObject& reply)
{
    // The record itself under "data", or a list of them.
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (data.isObject()) {
        return data.toObject();
    }
    const QList<QJsonObject> items = JSONValue::toArray(data);
    if (items.isEmpty()) {
        return std::nullopt;
    }
    return items.first();
}

// Numbers as numbers, or text that reads whole as a decimal number.
std::optional<double> quantityOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isString()) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        // The text "inf" or "nan" converts with ok set, so the finite test is what keeps it out of
        // the stock sums.
        if (ok && std::isfinite(d)) {
            return d;
        }
    }
    return std::nullopt;
}

QList<QJsonObject> salesOf(const QJsonObject& payload)
{
    QList<QJsonObject> sales = JSONValue::toArray(payload.value(QStringLiteral("sells")));
    // A payload with no sales under "sells" is itself the one sale, which lets callers loop the
    // same way over both shapes.
    if (sales.isEmpty()) {
        sales = {payload};
    }
    return sales;
}

} // namespace

std::optional<std::int64_t> extractServerId(const QJsonObject& reply)
{
    if (const auto id = JSONValue::toInt(reply.value(QStringLiteral("id")))) {
        return id;
    }
    if (const auto first = firstDataObject(reply)) {
        // A data object without a readable id does not end the search: "transaction_id" is still
        // tried below.
        if (const auto id = JSONValue::toInt(first->value(QStringLiteral("id")))) {
            return id;
        }
    }
    return JSONValue::toInt(reply.value(QStringLiteral("transaction_id")));
}

std::optional<QString> extractInvoice(const QJsonObject& reply)
{
    if (const auto invoice = JSONValue::toString(reply.value(QStringLiteral("invoice_no")))) {
        return invoice;
    }
    // Here the first data object settles it: when it has no invoice number the result is nullopt,
    // and later items are not looked at.
    if (const auto first = firstDataObject(reply)) {
        return JSONValue::toString(first->value(QStringLiteral("invoice_no")));
    }
    return std::nullopt;
}

std::optional<QString> extractPushError(const QJsonObject& reply)
{
    const QJsonValue error = reply.value(QStringLiteral("error"));
    if (error.isObject()) {
        const auto message = JSONValue::toString(error.toObject().value(QStringLiteral("message")));
        // An error object with an empty message does not count here; the checks below may still
        // find a text.
        if (message && !message->isEmpty()) {
            return message;
        }
    }
    const QList<QJsonObject> items = JSONValue::toArray(reply.value(QStringLiteral("data")));
    const QJsonValue message = reply.value(QStringLiteral("message"));
    // A bare "message" is an error only when nothing shows a saved record: {"message": "x"} is
    // one, {"message": "x", "id": 5} is not. The text may be empty and is still returned, so
    // callers must test the optional and not the text.
    if (message.isString() && !reply.contains(QStringLiteral("id")) && items.isEmpty()) {
        return message.toString();
    }
    // Every item is searched, not just the first, and the first readable message wins. A numeric
    // message is turned into text.
    for (const QJsonObject& item : items) {
        const QJsonValue itemError = item.value(QStringLiteral("error"));
        if (!itemError.isObject()) {
            continue;
        }
        const QJsonValue itemMessage = itemError.toObject().value(QStringLiteral("message"));
        if (itemMessage.isString()) {
            return itemMessage.toString();
        }
        if (itemMessage.isDouble()) {
            return JSONValue::toString(itemMessage);
        }
    }
    return std::nullopt;
}

bool isStockError(const QString& text)
{
    const QString lower = text.toLower();
    static const char* const marks[] = {"fuera de inventario", "out of stock", "insufficient", "qty_available",
                                        "no hay stock"};
    for (const char* mark : marks) {
        if (lower.contains(QLatin1String(mark))) {
            return true;
        }
    }
    // Catches wordings outside the list that name both words in whatever order: "Inventario sin
    // stock" matches no mark above but passes here.
    return lower.contains(QLatin1String("stock")) && lower.contains(QLatin1String("inventario"));
}

// Stricter than extractServerId: "transaction_id" is not accepted, and a "data" object without an
// id ends the search. readReply relies on this to tell whether a job sheet creation came back with
// its number.
std::optional<std::int64_t> recordId(const QJsonObject& reply)
{
    if (const auto id = JSONValue::toInt(reply.value(QStringLiteral("id")))) {
        return id;
    }
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (data.isObject()) {
        return JSONValue::toInt(data.toObject().value(QStringLiteral("id")));
    }
    if (const auto first = firstDataObject(reply)) {
        return JSONValue::toInt(first->value(QStringLiteral("id")));
    }
    return std::nullopt;
}

Reading readReply(const QString& kind, const QJsonObject& reply)
{
    const WriteOutcome outcome = WriteOutcome::fromReply(reply);
    // This comes before the rules by kind, so a refusal WriteOutcome recognises is final for every
    // kind.
    if (outcome.refused()) {
        return {Verdict::refused, outcome.message()};
    }
    // A sale is whatever the exclusions leave over. A new kind that is not a sale has to be
    // excluded here, or a success reply holding only a "message" would be read as a refusal by
    // extractPushError.
    const bool sale = kind != QLatin1String("sell_update") && !kind.startsWith(QLatin1String("expense_"))
                      && !kind.startsWith(QLatin1String("purchase_")) && !kind.startsWith(QLatin1String("repair_"));
    if (sale) {
        // extractPushError may return a blank text. The reply is refused all the same, and the
        // user is shown WriteOutcome's words for it, or its standard text when it finds none.
        if (const auto error = extractPushError(reply)) {
            return {Verdict::refused,
                    error->trimmed().isEmpty() ? WriteOutcome::wordsOf(reply).value_or(WriteOutcome::noReasonText())
                                               : *error};
        }
    }
    if (kind == QLatin1String("repair_create") && !recordId(reply)) {
        return {Verdict::unsure, QStringLiteral("El servidor respondió sin el número de la hoja.")};
    }
    return {Verdict::sent, QString()};
}

Reading readFailure(std::exception_ptr error)
{
    const WriteOutcome outcome = WriteOutcome::fromFailure(error);
    return readOutcome(outcome);
}

Reading readOutcome(const WriteOutcome& outcome)
{
    try {
        // An exception_ptr can only be inspected by rethrowing it. Failures that are not a stock
        // refusal are swallowed by the handlers, and the outcome's kind decides in the switch
        // below.
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
    } catch (const AuthError& e) {
        // A stock refusal is the content's, whatever status carried it.
        if (e.kind() == AuthError::Kind::server && !e.isBusy() && isStockError(e.serverMessage())) {
            return {Verdict::refused, e.serverMessage()};
        }
    } catch (...) {
    }
    switch (outcome.kind) {
    case WriteOutcome::Kind::accepted:
        return {Verdict::sent, QString()};
    case WriteOutcome::Kind::refused:
        return {Verdict::refused, outcome.message()};
    case WriteOutcome::Kind::notTaken:
        // busy() sets both the verdict and `waiting`: a busy server leaves the row waiting, while
        // another refusal to take it is a failure that does not wait.
        return {outcome.busy() ? Verdict::busy : Verdict::failed, outcome.message(), outcome.busy()};
    case WriteOutcome::Kind::notSent:
        // One held back because an earlier try may have arrived needs the user.
        return {Verdict::failed, outcome.message(), !outcome.held};
    case WriteOutcome::Kind::mayHaveArrived:
        break;
    }
    // The server's words where it gave some: the push adds that the write
    // may have arrived.
    return {Verdict::unsure, outcome.words};
}

// The payload's own id goes first; otherwise the first sale with a readable one decides, and later
// sales are not compared with it.
std::optional<std::int64_t> dbRepairID(const QJsonObject& payload)
{
    if (const auto id = JSONValue::toInt(payload.value(QStringLiteral("repair_job_sheet_id")))) {
        return id;
    }
    for (const QJsonObject& sale : JSONValue::toArray(payload.value(QStringLiteral("sells")))) {
        if (const auto id = JSONValue::toInt(sale.value(QStringLiteral("repair_job_sheet_id")))) {
            return id;
        }
    }
    return std::nullopt;
}

QString qtyFmt(double value)
{
    // Infinity and NaN have no decimal text to trim, so they are shown as "0".
    if (!std::isfinite(value)) {
        return QStringLiteral("0");
    }
    // nearbyint rounds half to even in the default rounding mode.
    const double hundredths = std::nearbyint(value * 100.0);
    // 2.5 becomes 250, then "2.50", and is trimmed to "2.5"; 0.125 becomes 12.5, which rounds to
    // the even 12 and shows as "0.12".
    QString text = QString::number(hundredths / 100.0, 'f', 2);
    // The two decimals guarantee a point, which stops this loop before whole digits: "100.00"
    // shrinks to "100." and not to "1".
    while (text.endsWith(u'0')) {
        text.chop(1);
    }
    if (text.endsWith(u'.')) {
        text.chop(1);
    }
    // A small negative such as -0.001 rounds to negative zero, whose sign must not reach the
    // message.
    if (text == QLatin1String("-0")) {
        text = QStringLiteral("0");
    }
    return text.isEmpty() ? QStringLiteral("0") : text;
}

std::optional<QString> stockBlockReason(const QJsonObject& payload, const StockLookup& lookup,
                                        const OwnDeduction& ownDeduction)
{
    QStringList messages;
    for (const QJsonObject& sale : salesOf(payload)) {
        const QJsonValue invoice = sale.value(QStringLiteral("invoice_no"));
        QString label = QStringLiteral("offline");
        // A sale without a number or text as its invoice keeps the label "offline" in the message.
        if (invoice.isString() || invoice.isDouble()) {
            label = JSONValue::toString(invoice).value_or(label);
        }
        for (const QJsonObject& line : JSONValue::toArray(sale.value(QStringLiteral("products")))) {
            const std::int64_t variation = JSONValue::toInt(line.value(QStringLiteral("variation_id"))).value_or(0);
            const auto quantity = quantityOf(line.value(QStringLiteral("quantity")));
            // A line without a readable positive quantity or a variation cannot be checked against
            // the catalogue and does not stop the sale.
            if (!quantity || variation == 0 || *quantity <= 0) {
                continue;
            }
            const std::optional<StockItem> item = lookup ? lookup(variation) : std::nullopt;
            // A variation missing from the catalogue, or one whose stock is not tracked, is left
            // for the server to judge. An empty lookup function has the same effect on every line.
            if (!item || !item->enableStock) {
                continue;
            }
            // With 0 left in the catalogue and 1 taken by this sale, 1 is available, so a line of
            // 1 passes. The small margin in the comparison keeps floating-point residue from
            // counting as a shortage.
            const double available = item->qty + (ownDeduction ? ownDeduction(variation) : 0.0);
            // An unknown stock (NaN) holds nothing back: the server judges it.
            if (available + 0.0001 < *quantity) {
                messages << QStringLiteral("Factura %1: %2 fuera de inventario (disponible %3, pedido %4). "
                                           "Debe registrar una compra y reponer stock.")
                                .arg(label, item->name, qtyFmt(available), qtyFmt(*quantity));
            }
        }
    }
    if (messages.isEmpty()) {
        return std::nullopt;
    }
    // All short lines are reported together, so the user sees every missing product in one
    // message.
    return messages.join(u' ');
}

QList<QPair<std::int64_t, double>> saleLineQuantities(const QJsonObject& payload)
{
    QList<QPair<std::int64_t, double>> out;
    for (const QJsonObject& sale : salesOf(payload)) {
        for (const QJsonObject& line : JSONValue::toArray(sale.value(QStringLiteral("products")))) {
            const std::int64_t variation = JSONValue::toInt(line.value(QStringLiteral("variation_id"))).value_or(0);
            const auto quantity = quantityOf(line.value(QStringLiteral("quantity")));
            if (!quantity || variation == 0 || *quantity <= 0) {
                continue;
            }
            // A linear search over the list, not a map, keeps first-seen order: lines of variation
            // 7 with 2, 9 with 1 and 7 with 3 give (7, 5), (9, 1).
            auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == variation; });
            if (it == out.end()) {
                out.append({variation, *quantity});
            } else {
                it->second += *quantity;
            }
        }
    }
    return out;
}

} // namespace PushReplies
