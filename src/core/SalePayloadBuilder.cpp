#include "core/SalePayloadBuilder.h"

#include "core/InvoiceNumber.h"
#include "core/SalePayloadInput.h"
#include "core/SalePayloadResult.h"

#include <QJsonArray>

namespace {

// Amounts at or below this are rounding noise, not money: they are not sent.
constexpr double kMinimumAmount = 0.0001;

QJsonObject lineRecord(const SaleLineDraft& line)
{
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
