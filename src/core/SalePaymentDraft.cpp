/*
 * Fills a payment from separate values or from a counter payment line, through the same
 * constructor; stored stays empty, so paymentEntry starts from an empty record unless a caller
 * sets it.
 */
#include "core/SalePaymentDraft.h"

#include "core/POSPaymentLine.h"

#include <utility>

SalePaymentDraft::SalePaymentDraft(std::optional<std::int64_t> paymentID, QString method,
                                   std::optional<std::int64_t> accountID, double amount)
    : paymentID(paymentID)
    , method(std::move(method))
    , accountID(accountID)
    , amount(amount)
{
}

SalePaymentDraft::SalePaymentDraft(const POSPaymentLine& paymentLine)
    : SalePaymentDraft(paymentLine.paymentId(), paymentLine.methodCode(), paymentLine.accountId(),
                       paymentLine.amount())
{
}
