#include "core/SalePayloadBuilder.h"

#include "core/InvoiceNumber.h"
#include "core/JSONValue.h"
#include "core/SaleLineDraft.h"
#include "core/SalePayloadInput.h"
#include "core/SalePayloadResult.h"
#include "core/StoredSaleFigures.h"

#include <QJsonArray>

namespace {

// Amounts at or below this are rounding noise, not money: they are not sent.
constexpr double kMinimumAmount = 0.0001;

// A line of a stored sale goes back as the server holds it, named by its id
// (the server rebuilds the sale's lines from the body: a line not named is
// deleted and made anew, a key left out is lost), with only the fields the
// user changed written over it.
QJsonObject storedLineRecord(const SaleLineDraft& line)
{
    QJsonObject record = line.stored;
    const QStringList changed =
        JSONValue::writeChanges(record, line.opened, SalePayloadBuilder::lineFields(line), QJsonValue());
    const bool repriced = changed.contains(QStringLiteral("unit_price"));
    const bool rediscounted = changed.contains(QStringLiteral("discount_type")) || changed.contains(QStringLiteral("discount_amount"));
    if (repriced || rediscounted) {
        // The counter shows such a line's price and fixed discount with the
        // line's own tax in them: what was typed goes back without it, as
        // typed, and the figures the server lists beside it follow.
        const StoredSaleFigures::Line was = StoredSaleFigures::line(line.stored);
        const double withTax = 1 + was.taxPercent / 100;
        StoredSaleFigures::Line now = was;
        if (repriced)
            now.unitPrice = line.unitPrice / withTax;
        if (rediscounted) {
            now.discountType = line.discountType;
            now.discountAmount =
                line.discountType == QLatin1String("percentage") ? line.discountAmount : line.discountAmount / withTax;
            if (changed.contains(QStringLiteral("discount_amount")) || withTax != 1)
                record.insert(QStringLiteral("discount_amount"), now.discountAmount);
        }
        record.insert(QStringLiteral("unit_price"), now.unitPrice);
        // The figures the server listed beside it, where it gave them.
        if (JSONValue::toDouble(record.value(QStringLiteral("unit_price_inc_tax"))) > 0)
            record.insert(QStringLiteral("unit_price_inc_tax"), now.unitWithTax());
        if (record.contains(QStringLiteral("item_tax")))
            record.insert(QStringLiteral("item_tax"), now.unitWithTax() - now.unitNet());
    }
    // The server lists the note and the discount of a line under names of
    // their own: those go with the value sent, never a stale one.
    const std::pair<const char*, const char*> ownNames[] = {{"note", "sell_line_note"},
                                                            {"discount_type", "line_discount_type"},
                                                            {"discount_amount", "line_discount_amount"}};
    for (const auto& [sent, own] : ownNames) {
        if (changed.contains(QLatin1String(sent)) && record.contains(QLatin1String(own)))
            record.insert(QLatin1String(own), record.value(QLatin1String(sent)));
    }
    std::optional<std::int64_t> id = JSONValue::toInt(line.stored.value(QStringLiteral("id")));
    if (!id)
        id = JSONValue::toInt(line.stored.value(QStringLiteral("sell_line_id")));
    if (id)
        record.insert(QStringLiteral("sell_line_id"), static_cast<qint64>(*id));
    return record;
}

QJsonObject lineRecord(const SaleLineDraft& line)
{
    if (!line.stored.isEmpty())
        return storedLineRecord(line);
    QJsonObject record{
        {QStringLiteral("product_id"), static_cast<qint64>(line.productID)},
        {QStringLiteral("variation_id"), static_cast<qint64>(line.variationID)},
        {QStringLiteral("quantity"), line.quantity},
        {QStringLiteral("unit_price"), line.unitPrice},
    };
    // The note goes as typed; only a blank one is left out.
    if (!line.note.trimmed().isEmpty())
        record.insert(QStringLiteral("note"), line.note);
    if (line.warrantyID)
        record.insert(QStringLiteral("warranty_id"), static_cast<qint64>(*line.warrantyID));
    if (line.discountAmount > kMinimumAmount) {
        record.insert(QStringLiteral("discount_type"), line.discountType);
        record.insert(QStringLiteral("discount_amount"), line.discountAmount);
    }
    return record;
}

} // namespace

QJsonObject SalePayloadBuilder::paymentEntry(const SalePaymentDraft& payment, const QString& paidOn)
{
    QJsonObject record = payment.stored;
    record.insert(QStringLiteral("amount"), payment.amount);
    record.insert(QStringLiteral("method"), payment.method);
    if (!record.value(QStringLiteral("paid_on")).isString())
        record.insert(QStringLiteral("paid_on"), paidOn);
    if (payment.paymentID)
        record.insert(QStringLiteral("payment_id"), static_cast<qint64>(*payment.paymentID));
    if (payment.accountID)
        record.insert(QStringLiteral("account_id"), static_cast<qint64>(*payment.accountID));
    else
        record.remove(QStringLiteral("account_id"));
    return record;
}

QJsonObject SalePayloadBuilder::storedBase(const QJsonObject& stored)
{
    QJsonObject base;
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        if (!it.value().isArray() && !it.value().isObject() && !it.value().isUndefined())
            base.insert(it.key(), it.value());
    }
    // The counter names the order tax twice; a record read back may hold one.
    if (base.contains(QStringLiteral("tax_id")) && !base.contains(QStringLiteral("tax_rate_id")))
        base.insert(QStringLiteral("tax_rate_id"), base.value(QStringLiteral("tax_id")));
    // Only the server's own number goes back; a list's "#<id>" label never does.
    const QJsonValue number = base.value(QStringLiteral("invoice_no"));
    if (!number.isString() || InvoiceNumber::isStandIn(number.toString()))
        base.remove(QStringLiteral("invoice_no"));
    return base;
}

QJsonObject SalePayloadBuilder::lineFields(const SaleLineDraft& line)
{
    return QJsonObject{
        {QStringLiteral("quantity"), line.quantity},
        {QStringLiteral("unit_price"), line.unitPrice},
        {QStringLiteral("note"), line.note},
        {QStringLiteral("warranty_id"), line.warrantyID ? QJsonValue(static_cast<qint64>(*line.warrantyID)) : QJsonValue()},
        {QStringLiteral("discount_type"), line.discountType},
        {QStringLiteral("discount_amount"), line.discountAmount},
    };
}

QString SalePayloadBuilder::paymentStatus(double paid, double due)
{
    return paid + 0.005 >= due ? QStringLiteral("paid") : paid > 0.005 ? QStringLiteral("partial") : QStringLiteral("due");
}

SalePayloadResult SalePayloadBuilder::build(const SalePayloadInput& input)
{
    QJsonArray products;
    for (const SaleLineDraft& line : input.lines)
        products.append(lineRecord(line));

    QJsonArray payments;
    for (const SalePaymentDraft& payment : input.payments) {
        if (payment.amount > kMinimumAmount)
            payments.append(paymentEntry(payment, input.transactionDate));
    }

    QJsonObject sale{
        {QStringLiteral("type"), QStringLiteral("sell")},
        {QStringLiteral("location_id"), static_cast<qint64>(input.locationID)},
        {QStringLiteral("contact_id"), static_cast<qint64>(input.contactID)},
        {QStringLiteral("status"), status(input.kind)},
        {QStringLiteral("source"), input.source},
        {QStringLiteral("invoice_no"), input.invoiceNumber},
        {QStringLiteral("transaction_date"), input.transactionDate},
        {QStringLiteral("products"), products},
        {QStringLiteral("discount_type"), input.invoiceDiscountType},
        {QStringLiteral("discount_amount"), input.invoiceDiscountAmount},
    };
    if (!payments.isEmpty())
        sale.insert(QStringLiteral("payments"), payments);
    if (input.kind == SaleKind::quotation)
        sale.insert(QStringLiteral("is_quotation"), true);
    else if (input.kind == SaleKind::suspend)
        sale.insert(QStringLiteral("is_suspend"), 1);
    return SalePayloadResult{sale};
}
