// What changed in a stored sale between two reads of it: its payments by
// their ids, its lines by theirs, what it charges and what it says.
#include "core/StoredSaleChanges.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "core/StoredSaleFigures.h"
#include "core/TextLimit.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace StoredSaleChanges {

namespace {

// The amount and method of one payment, as the sentences of since quote them; a payment that names
// no method reads as "cash".
QString paymentText(const QJsonObject& payment)
{
    // The server's word for the method goes into a sentence: bounded here.
    const QString method = TextLimit::cut(
        JSONValue::toString(payment.value(QStringLiteral("method"))).value_or(QStringLiteral("cash")), TextLimit::kMostSearched);
    // Both places are filled by one arg call, so a percent sign in the server's method text is not
    // taken for a place to fill.
    return QStringLiteral("%1 (%2)").arg(DisplayFormat::money(JSONValue::toDouble(payment.value(QStringLiteral("amount")))),
                                         method);
}

// A line as it counts: which product, how many, at what price, discount
// and tax.
QString lineKey(const QJsonObject& line)
{
    // Numbers are written with four decimals so that rounding noise does not count: 1 and 1.00001
    // both give "1.0000". The unit price, discount and tax are the ones StoredSaleFigures reads,
    // not the raw keys.
    const StoredSaleFigures::Line figures = StoredSaleFigures::line(line);
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(JSONValue::toInt(line.value(QStringLiteral("variation_id"))).value_or(0))
        .arg(figures.quantity, 0, 'f', 4)
        .arg(figures.unitPrice, 0, 'f', 4)
        .arg(figures.discountType)
        .arg(figures.discountAmount, 0, 'f', 4)
        .arg(figures.taxPercent, 0, 'f', 4);
}

// A line's own id: the server's "id", or the "sell_line_id" a sent body
// named it by.
std::optional<std::int64_t> lineIdOf(const QJsonObject& line)
{
    // The "sell_line_id" wins when a line holds both, since a stored line sent back keeps its "id"
    // beside it.
    const std::optional<std::int64_t> id = JSONValue::toInt(line.value(QStringLiteral("sell_line_id")));
    return id ? id : JSONValue::toInt(line.value(QStringLiteral("id")));
}

// The lines changed: matched by their ids, in whatever order they are
// listed; a copy with a line of no id yet (sent from here, not answered)
// is compared line for line, order aside.
bool linesDiffer(const QJsonObject& opened, const QJsonObject& fresh)
{
    const QList<QJsonObject> was = JSONValue::toArray(opened.value(QStringLiteral("sell_lines")));
    const QList<QJsonObject> now = JSONValue::toArray(fresh.value(QStringLiteral("sell_lines")));
    // A different count settles it without building any key.
    if (was.size() != now.size())
        return true;
    QStringList wasKeys;
    QStringList nowKeys;
    // Ids are used only if every line on both sides has one. A single unnamed line turns them off
    // for all, or its key could never equal that of the same line once the server has named it.
    bool named = true;
    for (const QJsonObject& line : was)
        named = named && lineIdOf(line).has_value();
    for (const QJsonObject& line : now)
        named = named && lineIdOf(line).has_value();
    const auto keyOf = [named](const QJsonObject& line) {
        return (named ? QString::number(*lineIdOf(line)) + QLatin1Char('#') : QString()) + lineKey(line);
    };
    for (const QJsonObject& line : was)
        wasKeys.append(keyOf(line));
    for (const QJsonObject& line : now)
        nowKeys.append(keyOf(line));
    // Sorting takes the order out but keeps repeats: two equal lines against one equal and one
    // different line still differ.
    wasKeys.sort();
    nowKeys.sort();
    return wasKeys != nowKeys;
}

// A plain value as it reads: a number by its amount, a text trimmed, and
// null the same as empty.
QString plain(const QJsonValue& value)
{
    // A JSON number and a text that toAmount reads as the same amount take one form, so 5 and a
    // text read as 5 both give "5.0000" and do not count as a change.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', 4);
    if (const std::optional<double> amount = JSONValue::toAmount(value); amount && value.isString())
        return QString::number(*amount, 'f', 4);
    return JSONValue::toString(value).value_or(QString()).trimmed();
}

} // namespace

namespace {
double netPaid(const QList<QJsonObject>& payments);
} // namespace

// Reads the id under either name: "id" as a sale's payment_lines list it, "payment_id" as a sent
// body does. Empty means the payment has not been given an id yet.
std::optional<std::int64_t> paymentIdOf(const QJsonObject& payment)
{
    std::optional<std::int64_t> id = JSONValue::toInt(payment.value(QStringLiteral("id")));
    return id ? id : JSONValue::toInt(payment.value(QStringLiteral("payment_id")));
}

// Tells change handed back from money paid in. The mark may be the number 1 or a true; anything
// that reads as neither counts as a payment.
bool isChangeGiven(const QJsonObject& payment)
{
    const QJsonValue value = payment.value(QStringLiteral("is_return"));
    return JSONValue::toInt(value) == 1 || JSONValue::toBool(value).value_or(false);
}

// Finds the sale in a reply of three forms: "data" as one record, "data" as a list, of which the
// first is taken, or no usable "data", where the reply itself is taken as the sale.
QJsonObject saleOfReply(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (data.isObject())
        return data.toObject();
    const QList<QJsonObject> list = JSONValue::toArray(data);
    return list.isEmpty() ? reply : list.first();
}

// Builds the payload that basedOnOf, withStoredPayments and withCarriedPaymentIds read back. An
// empty basis is left out, and basedOnOf then gives an empty record, which those two pass over
// without a change.
QJsonObject queuedEdit(std::int64_t id, const QJsonObject& sell, const QJsonObject& basedOn)
{
    QJsonObject payload{{QStringLiteral("id"), qint64(id)}, {QStringLiteral("sell"), sell}};
    if (!basedOn.isEmpty())
        payload.insert(QStringLiteral("based_on"), basedOn);
    return payload;
}

// Tells whether the sale, as read now, already shows what the edit asked for. Payments and lines
// must pair off one to one, each stored entry being used once, and the totals must agree where
// both are given. The first entry without a partner ends it with false.
bool holdsEdit(const QJsonObject& sell, const QJsonObject& fresh)
{
    const QList<QJsonObject> sells = JSONValue::toArray(sell.value(QStringLiteral("sells")));
    // The edit may come bare or wrapped as {"sells": [sale]}; of a wrapped one, the first sale is
    // the edit.
    const QJsonObject edit = sells.isEmpty() ? sell : sells.first();
    // Payments and change given back, as the edit sent them.
    QList<QJsonObject> sent;
    // Both lists go into one, because the stored sale lists payments and change together in
    // payment_lines. Entries of 0.0001 or less are passed over on both sides, as the builder does
    // not send such payments.
    for (const char* key : {"payments", "change_return_payments"}) {
        for (const QJsonObject& payment : JSONValue::toArray(edit.value(QLatin1String(key)))) {
            if (JSONValue::toDouble(payment.value(QStringLiteral("amount"))) > 0.0001)
                sent.append(payment);
        }
    }
    QList<QJsonObject> held;
    for (const QJsonObject& payment : JSONValue::toArray(fresh.value(QStringLiteral("payment_lines")))) {
        if (JSONValue::toDouble(payment.value(QStringLiteral("amount"))) > 0.0001)
            held.append(payment);
    }
    // With equal counts and each match taken out below, nothing can be left over in held once
    // every sent payment has found its own.
    if (sent.size() != held.size())
        return false;
    // Amounts within half a cent are the same: 50 and 50.004 match, 50 and 50.01 do not.
    const auto sameAmount = [](const QJsonObject& a, const QJsonObject& b) {
        return std::abs(JSONValue::toDouble(a.value(QStringLiteral("amount"))) - JSONValue::toDouble(b.value(QStringLiteral("amount"))))
               < 0.005;
    };
    for (const QJsonObject& payment : std::as_const(sent)) {
        // A payment sent with its id must be found under that id; a new one has none, so its
        // method and amount stand for it.
        const std::optional<std::int64_t> id = JSONValue::toInt(payment.value(QStringLiteral("payment_id")));
        qsizetype match = -1;
        for (qsizetype i = 0; i < held.size() && match < 0; ++i) {
            const QJsonObject& h = held.at(i);
            const bool same = id ? paymentIdOf(h) == id
                                 : JSONValue::toString(h.value(QStringLiteral("method")))
                                       == JSONValue::toString(payment.value(QStringLiteral("method")));
            if (same && sameAmount(h, payment))
                match = i;
        }
        if (match < 0)
            return false;
        // Taken out so that it cannot answer twice: two new cash payments of 50 need two stored
        // ones.
        held.removeAt(match);
    }
    // Lines: each one the edit named by its id, and each new one.
    QList<QJsonObject> lines = JSONValue::toArray(fresh.value(QStringLiteral("sell_lines")));
    const QList<QJsonObject> products = JSONValue::toArray(edit.value(QStringLiteral("products")));
    // A stored line the edit does not name, or a named one that is gone, already shows here as a
    // different count.
    if (products.size() != lines.size())
        return false;
    for (const QJsonObject& product : products) {
        // A known line is looked up by its id, a new one by its variation, and the quantity must
        // agree too. Prices are not compared line by line; the total at the end covers them.
        const std::optional<std::int64_t> id = JSONValue::toInt(product.value(QStringLiteral("sell_line_id")));
        const double quantity = JSONValue::toDouble(product.value(QStringLiteral("quantity")));
        qsizetype match = -1;
        for (qsizetype i = 0; i < lines.size() && match < 0; ++i) {
            const QJsonObject& line = lines.at(i);
            const bool same = id ? JSONValue::toInt(line.value(QStringLiteral("id"))) == id
                                 : JSONValue::toInt(line.value(QStringLiteral("variation_id")))
                                       == JSONValue::toInt(product.value(QStringLiteral("variation_id")));
            if (same && std::abs(JSONValue::toDouble(line.value(QStringLiteral("quantity"))) - quantity) < 0.0001)
                match = i;
        }
        if (match < 0)
            return false;
        lines.removeAt(match);
    }
    // A total missing on either side says nothing against the edit, so only two known totals half
    // a cent or more apart make it false.
    const std::optional<double> total = JSONValue::toAmount(edit.value(QStringLiteral("final_total")));
    const std::optional<double> now = JSONValue::toAmount(fresh.value(QStringLiteral("final_total")));
    return !total || !now || std::abs(*total - *now) < 0.005;
}

// What a copy without a payment list still says was paid: its total_paid or, when the status is
// "paid", its whole final_total. Any other status leaves the amount unknown, which callers must
// not take for zero.
std::optional<double> paidByCopy(const QJsonObject& sale)
{
    if (const std::optional<double> paid = JSONValue::toAmount(sale.value(QStringLiteral("total_paid"))))
        return paid;
    if (JSONValue::toString(sale.value(QStringLiteral("payment_status"))).value_or(QString()).toLower() == QLatin1String("paid"))
        return JSONValue::toAmount(sale.value(QStringLiteral("final_total")));
    return std::nullopt;
}

namespace {

// Change given back counts against what was paid: 100 in cash with 20 of change gives 80.
double netPaid(const QList<QJsonObject>& payments)
{
    double sum = 0;
    for (const QJsonObject& payment : payments) {
        const double amount = JSONValue::toDouble(payment.value(QStringLiteral("amount")));
        sum += isChangeGiven(payment) ? -amount : amount;
    }
    return sum;
}

} // namespace

// Completes an edit made over a copy that did not list the sale's payments. Those the sale holds
// now, less the edit's own, go into both the edit and its basis, but only if they add up to what
// the copy said was paid. Say the copy said 100, the edit adds a card payment of 50, and the sale
// now holds cash 100 and that card 50: the card is set aside, 100 agrees with 100, and the cash
// payment is put before the card one.
QJsonObject withStoredPayments(const QJsonObject& payload, const QJsonObject& fresh)
{
    QJsonObject base = basedOnOf(payload);
    // Without a basis there is no paid amount to check against, and a basis that lists payments
    // needs no completing.
    if (base.isEmpty() || base.contains(QStringLiteral("payment_lines")))
        return payload;
    QJsonObject sell = payload.value(QStringLiteral("sell")).toObject();
    QJsonArray sells = sell.value(QStringLiteral("sells")).toArray();
    QJsonObject edit = sells.isEmpty() ? sell : sells.first().toObject();
    // The edit's own new payments, which the sale may hold already.
    QList<QJsonObject> own;
    for (const char* key : {"payments", "change_return_payments"}) {
        for (QJsonObject payment : JSONValue::toArray(edit.value(QLatin1String(key)))) {
            // A payment with an id is one the server already had, not a new one of this edit.
            if (JSONValue::toInt(payment.value(QStringLiteral("payment_id"))))
                continue;
            // In the edit, the list a payment stands in tells that it is change; the mark is set
            // on this copy so that isChangeGiven can tell it from a payment of the same method and
            // amount.
            if (QLatin1String(key) == QLatin1String("change_return_payments"))
                payment.insert(QStringLiteral("is_return"), 1);
            own.append(payment);
        }
    }
    QList<QJsonObject> others;
    for (const QJsonObject& payment : JSONValue::toArray(fresh.value(QStringLiteral("payment_lines")))) {
        bool mine = false;
        for (qsizetype i = 0; i < own.size() && !mine; ++i) {
            const QJsonObject& o = own.at(i);
            if (isChangeGiven(o) == isChangeGiven(payment)
                && JSONValue::toString(o.value(QStringLiteral("method"))) == JSONValue::toString(payment.value(QStringLiteral("method")))
                && std::abs(JSONValue::toDouble(o.value(QStringLiteral("amount"))) - JSONValue::toDouble(payment.value(QStringLiteral("amount"))))
                       < 0.005) {
                // Each new payment of the edit accounts for one stored payment at most; a second
                // equal one in the sale was made by someone else and stays in others.
                own.removeAt(i);
                mine = true;
            }
        }
        if (!mine)
            others.append(payment);
    }
    const std::optional<double> said = paidByCopy(base);
    // An unknown or different sum means these may not be the payments the copy was counting, so
    // the payload goes back as it came. Its basis still lists no payments, and since can then
    // compare the amounts paid.
    if (!said || std::abs(*said - netPaid(others)) > 0.005)
        return payload;
    QJsonArray payments;
    QJsonArray change;
    for (const QJsonObject& payment : std::as_const(others)) {
        QJsonObject entry = payment;
        // The id goes in under payment_id, the name a sent payment carries it by.
        if (const std::optional<std::int64_t> id = paymentIdOf(payment))
            entry.insert(QStringLiteral("payment_id"), qint64(*id));
        (isChangeGiven(payment) ? change : payments).append(entry);
    }
    // The edit's own entries follow the stored ones, unaltered and in their order.
    for (const QJsonValue& payment : edit.value(QStringLiteral("payments")).toArray())
        payments.append(payment);
    for (const QJsonValue& payment : edit.value(QStringLiteral("change_return_payments")).toArray())
        change.append(payment);
    edit.insert(QStringLiteral("payments"), payments);
    if (!change.isEmpty())
        edit.insert(QStringLiteral("change_return_payments"), change);
    // The edit goes back in the form it came in, bare or wrapped; any further entries of sells are
    // kept.
    if (sells.isEmpty()) {
        sell = edit;
    } else {
        sells.replace(0, edit);
        sell.insert(QStringLiteral("sells"), sells);
    }
    QJsonArray listed;
    for (const QJsonObject& payment : std::as_const(others))
        listed.append(payment);
    // The basis now lists the payments the edit was completed with, so since compares them one by
    // one, and a second call here returns at the first check.
    base.insert(QStringLiteral("payment_lines"), listed);
    QJsonObject out = payload;
    out.insert(QStringLiteral("sell"), sell);
    out.insert(QStringLiteral("based_on"), base);
    return out;
}

// Gives ids to payments an edit repeats from an earlier one that had no ids when this edit was
// made. Say the basis lists cash 50 without an id and the sale now holds it as 7: the edit's first
// unnamed cash 50 gets payment_id 7, while a second one finds nothing left in carried and stays a
// new payment.
QJsonObject withCarriedPaymentIds(const QJsonObject& payload, const QJsonObject& fresh)
{
    const QJsonObject base = basedOnOf(payload);
    QList<QJsonObject> carried;
    const auto unnamedOf = [&carried](const QJsonArray& list, bool given) {
        for (QJsonObject payment : JSONValue::toArray(list)) {
            if (paymentIdOf(payment))
                continue;
            if (given)
                payment.insert(QStringLiteral("is_return"), 1);
            carried.append(payment);
        }
    };
    // A basis in the form of a stored sale lists payments and change together, each with its own
    // mark; one in the form of a sent body keeps two lists, and the second needs the mark put on.
    if (base.contains(QStringLiteral("payment_lines"))) {
        unnamedOf(base.value(QStringLiteral("payment_lines")).toArray(), false);
    } else {
        unnamedOf(base.value(QStringLiteral("payments")).toArray(), false);
        unnamedOf(base.value(QStringLiteral("change_return_payments")).toArray(), true);
    }
    if (carried.isEmpty())
        return payload;

    QJsonObject sell = payload.value(QStringLiteral("sell")).toObject();
    QJsonArray sells = sell.value(QStringLiteral("sells")).toArray();
    QJsonObject edit = sells.isEmpty() ? sell : sells.first().toObject();
    // Ids the edit already uses are kept out of held, so one stored payment is never named twice.
    QSet<std::int64_t> named;
    for (const char* key : {"payments", "change_return_payments"}) {
        for (const QJsonObject& payment : JSONValue::toArray(edit.value(QLatin1String(key)))) {
            if (const auto id = paymentIdOf(payment))
                named.insert(*id);
        }
    }
    QList<QJsonObject> held;
    for (const QJsonObject& payment : JSONValue::toArray(fresh.value(QStringLiteral("payment_lines")))) {
        const auto id = paymentIdOf(payment);
        if (id && !named.contains(*id))
            held.append(payment);
    }
    // Only b is asked for its mark; for a, a payment of the edit, the list it stands in decides,
    // which is what given says.
    const auto same = [](const QJsonObject& a, const QJsonObject& b, bool given) {
        return isChangeGiven(b) == given
               && JSONValue::toString(a.value(QStringLiteral("method"))) == JSONValue::toString(b.value(QStringLiteral("method")))
               && std::abs(JSONValue::toDouble(a.value(QStringLiteral("amount"))) - JSONValue::toDouble(b.value(QStringLiteral("amount"))))
                      < 0.005;
    };
    bool changed = false;
    for (const char* key : {"payments", "change_return_payments"}) {
        const bool given = QLatin1String(key) == QLatin1String("change_return_payments");
        QJsonArray out;
        for (QJsonObject payment : JSONValue::toArray(edit.value(QLatin1String(key)))) {
            if (!paymentIdOf(payment)) {
                // Carried from the earlier edit (a new payment of this one
                // is not in the base), and held by the sale now.
                const auto earlier = std::find_if(carried.begin(), carried.end(),
                                                  [&](const QJsonObject& c) { return same(payment, c, given); });
                if (earlier != carried.end()) {
                    // Used up even if the sale turns out not to hold it, so one earlier payment
                    // stands for one payment of the edit and no more.
                    carried.erase(earlier);
                    const auto on = std::find_if(held.begin(), held.end(),
                                                 [&](const QJsonObject& h) { return same(payment, h, given); });
                    if (on != held.end()) {
                        // Every payment in held has an id, so there is one to read; the entry is
                        // then dropped so that the next equal payment gets another.
                        payment.insert(QStringLiteral("payment_id"), qint64(*paymentIdOf(*on)));
                        held.erase(on);
                        changed = true;
                    }
                }
            }
            // Payments that found no id are kept as well, in the same order.
            out.append(payment);
        }
        // A list the edit did not have is not added as an empty one.
        if (edit.contains(QLatin1String(key)))
            edit.insert(QLatin1String(key), out);
    }
    if (!changed)
        return payload;
    if (sells.isEmpty()) {
        sell = edit;
    } else {
        sells.replace(0, edit);
        sell.insert(QStringLiteral("sells"), sells);
    }
    QJsonObject out = payload;
    out.insert(QStringLiteral("sell"), sell);
    return out;
}

// An absent "based_on" gives an empty record, which callers take as no known basis.
QJsonObject basedOnOf(const QJsonObject& payload)
{
    return payload.value(QStringLiteral("based_on")).toObject();
}

// Compares two reads of a sale and gathers a sentence in said for what differs, with a flag for
// its sort: payments, sale for lines and figures, other for details such as notes. Payments are
// paired first by id, then by method and amount; then come the lines, the total, the discount and
// the single fields.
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
    // Finds the unnamed payment that matches and takes it out, so each one explains a single fresh
    // payment. Whatever is left at the end was removed from the sale.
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
    // A copy that lists no payments (a list's row) does not say which the
    // sale had: unknown, not none.
    const bool paymentsKnown = opened.contains(QStringLiteral("payment_lines"));
    // An unknown list is replaced by an empty one, or every payment the sale has would be reported
    // as new; before and unnamed are empty then too, being read from the same key.
    const QList<QJsonObject> freshPayments =
        paymentsKnown ? JSONValue::toArray(fresh.value(QStringLiteral("payment_lines"))) : QList<QJsonObject>();
    for (const QJsonObject& payment : freshPayments) {
        const auto id = paymentIdOf(payment);
        if (id)
            seen.insert(*id);
        // A fresh payment without an id goes the same way as one with an unknown id: first to
        // takeUnnamed, then reported as new.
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
            // Under the same id only the amount is compared; a change of method alone is not
            // reported.
            out.payments = true;
            out.said.append(QStringLiteral("un pago pasó de %1 a %2").arg(paymentText(*was), paymentText(payment)));
        }
    }
    // Ids the copy had and the sale no longer lists. A QHash has no fixed order, so neither have
    // these sentences.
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
    // Its payments unlisted, the copy may still say what was paid.
    if (const std::optional<double> said = paymentsKnown ? std::nullopt : paidByCopy(opened)) {
        // Only the net difference can be told here: a copy that said 100 against 150 now reads as
        // one payment of 50, even if several were made.
        const double now = netPaid(JSONValue::toArray(fresh.value(QStringLiteral("payment_lines"))));
        // A fresh read without a payment list would sum to 0 and look like a removal, so it is not
        // compared.
        if (fresh.contains(QStringLiteral("payment_lines")) && std::abs(now - *said) > 0.005) {
            out.payments = true;
            out.said.append((now > *said ? QStringLiteral("se registró un pago de ") : QStringLiteral("se quitó un pago de "))
                            + DisplayFormat::money(std::abs(now - *said)));
        }
    }
    // The rest of the sale: its lines and what it charges.
    if (linesDiffer(opened, fresh)) {
        out.sale = true;
        out.said.append(QStringLiteral("cambiaron sus productos"));
    }
    const double wasTotal = StoredSaleFigures::totals(opened).total;
    const double nowTotal = StoredSaleFigures::totals(fresh).total;
    const std::optional<double> wasFinal = JSONValue::toAmount(opened.value(QStringLiteral("final_total")));
    const std::optional<double> nowFinal = JSONValue::toAmount(fresh.value(QStringLiteral("final_total")));
    // The total the record states is quoted first, and the one worked out from its figures only
    // stands in for it.
    const double from = wasFinal.value_or(wasTotal);
    const double to = nowFinal.value_or(nowTotal);
    // Either pair may show the change, so the figures count even when final_total stayed the same.
    // The limit of 0.004 lets rounding pass but catches one cent.
    if (std::abs(from - to) > 0.004 || std::abs(wasTotal - nowTotal) > 0.004) {
        out.sale = true;
        out.said.append(QStringLiteral("su total pasó de %1 a %2").arg(DisplayFormat::money(from), DisplayFormat::money(to)));
    }
    // What the cashier and the owner see of it. A key the copy kept here
    // lacks is unknown and not compared; a flag the server does not list
    // is 0.
    struct Seen {
        const char* key;
        const char* said;
        bool figures; // else a detail the edit goes over as it is now
        bool flag;
    };
    // The first bool picks the flag to raise: a new customer or tax sets sale, a new note sets
    // other. Several keys share a sentence, which is said once.
    static const Seen seen_[] = {
        {"contact_id", "cambió su cliente", true, false},
        {"location_id", "cambió su sucursal", true, false},
        {"status", "cambiaron sus datos", true, false},
        {"is_suspend", "cambiaron sus datos", true, true},
        {"is_quotation", "cambiaron sus datos", true, true},
        {"tax_id", "cambió su impuesto", true, false},
        {"shipping_charges", "cambió su envío", true, false},
        {"shipping_details", "cambiaron los datos de su envío", false, false},
        {"sale_note", "cambiaron sus notas", false, false},
        {"additional_notes", "cambiaron sus notas", false, false},
        {"staff_note", "cambiaron sus notas", false, false},
    };
    const double wasDiscount = StoredSaleFigures::totals(opened).invoiceDiscount;
    const double nowDiscount = StoredSaleFigures::totals(fresh).invoiceDiscount;
    // The discount is compared as totals works it out, not by its raw keys, and only when both
    // reads list it.
    if (opened.contains(QStringLiteral("discount_amount")) && fresh.contains(QStringLiteral("discount_amount"))
        && std::abs(wasDiscount - nowDiscount) > 0.004) {
        out.sale = true;
        out.said.append(QStringLiteral("cambió su descuento"));
    }
    for (const Seen& item : seen_) {
        const QLatin1String key(item.key);
        // A flag missing from the fresh read is still compared, as 0, so a suspended sale that no
        // longer lists is_suspend counts as changed.
        if (!opened.contains(key) || (!item.flag && !fresh.contains(key)))
            continue;
        const QString was = plain(opened.value(key));
        const QString now = plain(fresh.value(key));
        // Flags are compared as numbers, with true as 1 and an unreadable value as 0, so 1 and
        // true are the same; the other keys are compared by their plain text.
        const bool differs = item.flag ? JSONValue::toInt(opened.value(key)).value_or(JSONValue::toBool(opened.value(key)).value_or(false))
                                             != JSONValue::toInt(fresh.value(key)).value_or(JSONValue::toBool(fresh.value(key)).value_or(false))
                                       : was != now;
        if (!differs)
            continue;
        (item.figures ? out.sale : out.other) = true;
        const QString said = QString::fromUtf8(item.said);
        // A sale whose status and is_quotation both changed says "cambiaron sus datos" once.
        if (!out.said.contains(said))
            out.said.append(said);
    }
    return out;
}

} // namespace StoredSaleChanges
