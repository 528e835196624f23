/*
 * Turns a stored sale's JSON into figures in two steps. line() reads one entry of "sell_lines"
 * into a Line, whose methods derive the net, taxed and total amounts from it; totals() sums those
 * and applies invoice discount, order tax and charges in that order, each step working on the
 * result of the one before. An amount that is missing or can't be read counts as 0, so a sparse
 * record still gives totals. No state is kept between calls.
 */
#include "core/StoredSaleFigures.h"

#include "core/JSONValue.h"

namespace StoredSaleFigures {

namespace {

double amountAt(const QJsonObject& object, const char* key)
{
    return JSONValue::toAmount(object.value(QLatin1String(key))).value_or(0.0);
}

bool isPercentage(const QString& type)
{
    return type == QLatin1String("percentage");
}

} // namespace

double Line::unitNet() const
{
    // A price of 200 less 15 percent gives 170; less a fixed 15 it gives 185.
    const double net = isPercentage(discountType) ? unitPrice * (1 - discountAmount / 100) : unitPrice - discountAmount;
    return net > 0 ? net : 0.0;
}

double Line::unitWithTax() const
{
    return unitNet() * (1 + taxPercent / 100);
}

Line line(const QJsonObject& sellLine)
{
    Line out;
    out.quantity = amountAt(sellLine, "quantity");
    // The discount as the server lists it on its line ("line_discount_*"),
    // else as a body names it.
    std::optional<QString> type = JSONValue::toString(sellLine.value(QStringLiteral("line_discount_type")));
    // An empty type counts as a missing one, here and in the fallback to "fixed" below.
    if (!type || type->isEmpty())
        type = JSONValue::toString(sellLine.value(QStringLiteral("discount_type")));
    out.discountType = type && !type->isEmpty() ? *type : QStringLiteral("fixed");
    const double lineDiscount = amountAt(sellLine, "line_discount_amount");
    out.discountAmount = lineDiscount > 0 ? lineDiscount : amountAt(sellLine, "discount_amount");
    // Written as a negated test so that NaN becomes 0 as well as negative amounts.
    if (!(out.discountAmount > 0))
        out.discountAmount = 0;

    const std::optional<double> withTax = JSONValue::toAmount(sellLine.value(QStringLiteral("unit_price_inc_tax")));
    const double itemTax = amountAt(sellLine, "item_tax");
    const double price = amountAt(sellLine, "unit_price");
    if (price > 0) {
        out.unitPrice = price;
    } else if (withTax) {
        // Only the price as sold: the discount is worked back out of it.
        const double net = *withTax - itemTax;
        // With 25 percent off, a taxed price of 87 and an item tax of 12, the net is 75 and the
        // price 75 / 0.75 = 100. From 100 percent up the division has no usable answer, so the net
        // stands as the price.
        if (isPercentage(out.discountType))
            out.unitPrice = out.discountAmount < 100 ? net / (1 - out.discountAmount / 100) : net;
        else
            out.unitPrice = net + out.discountAmount;
    }
    if (withTax && *withTax > 0) {
        const double net = *withTax - itemTax;
        // An item tax of 16 in a taxed price of 116 gives 16 / 100, a rate of 16. An "item_tax"
        // that is present and 0 means untaxed, so only a line without that key has its rate
        // derived.
        if (itemTax != 0 && net > 0)
            out.taxPercent = itemTax / net * 100;
        else if (itemTax == 0 && !sellLine.contains(QStringLiteral("item_tax")) && out.unitNet() > 0)
            // No tax named: what the price with tax holds beyond the net.
            out.taxPercent = (*withTax / out.unitNet() - 1) * 100;
        // Noise of rounded figures is no tax.
        if (out.taxPercent > -0.0001 && out.taxPercent < 0.0001)
            out.taxPercent = 0;
        // A taxed price below the net, say 90 against 100, would give a rate of -10.
        if (out.taxPercent < 0)
            out.taxPercent = 0;
    }
    return out;
}

double chargesAfterTax(const QJsonObject& sale)
{
    return amountAt(sale, "shipping_charges") + amountAt(sale, "packing_charge") + amountAt(sale, "round_off_amount");
}

Totals totals(const QJsonObject& sale, std::optional<double> orderTaxPercent)
{
    QList<Line> lines;
    for (const QJsonObject& entry : JSONValue::toArray(sale.value(QStringLiteral("sell_lines"))))
        lines.append(line(entry));
    return totals(sale, lines, orderTaxPercent);
}

Totals totals(const QJsonObject& sale, const QList<Line>& lines, std::optional<double> orderTaxPercent)
{
    Totals t;
    for (const Line& entry : lines)
        t.lines += entry.total();
    const double amount = amountAt(sale, "discount_amount");
    const bool percentage = isPercentage(JSONValue::toString(sale.value(QStringLiteral("discount_type"))).value_or(QString()));
    double discount = percentage ? t.lines * amount / 100 : amount;
    if (!(discount > 0))
        discount = 0;
    // A fixed discount of 30 on lines worth 20 takes off 20, so the base for the order tax stops
    // at 0.
    if (discount > t.lines)
        discount = t.lines;
    t.invoiceDiscount = discount;
    const double base = t.lines - discount;
    // A given rate of 0 still wins over "tax_amount", since the test is for presence. Lines of 200
    // less 10 percent leave 180; at 16 percent the tax is 28.80.
    t.orderTax = orderTaxPercent ? base * *orderTaxPercent / 100 : amountAt(sale, "tax_amount");
    t.charges = chargesAfterTax(sale);
    t.total = base + t.orderTax + t.charges;
    return t;
}

} // namespace StoredSaleFigures
