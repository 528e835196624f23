#include "core/SalePayloadBuilder.h"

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

QJsonObject paymentRecord(const SalePaymentDraft& payment, const QString& paidOn)
{
    QJsonObject record{
        {QStringLiteral("amount"), payment.amount},
        {QStringLiteral("method"), payment.method},
        {QStringLiteral("paid_on"), paidOn},
    };
    if (payment.paymentID)
        record.insert(QStringLiteral("payment_id"), static_cast<qint64>(*payment.paymentID));
    if (payment.accountID)
        record.insert(QStringLiteral("account_id"), static_cast<qint64>(*payment.accountID));
    return record;
}

} // namespace

SalePayloadResult SalePayloadBuilder::build(const SalePayloadInput& input)
{
    QJsonArray products;
    for (const SaleLineDraft& line : input.lines)
        products.append(lineRecord(line));

    QJsonArray payments;
    for (const SalePaymentDraft& payment : input.payments) {
        if (payment.amount > kMinimumAmount)
            payments.append(paymentRecord(payment, input.transactionDate));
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
