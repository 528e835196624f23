/*
 * Gathers the values SalePayloadBuilder::build works from, just as they come; texts and lists are
 * taken by value and moved into their fields, so a caller handing over temporaries has none of
 * them copied.
 */
#include "core/SalePayloadInput.h"

#include <utility>

SalePayloadInput::SalePayloadInput(std::int64_t locationID, std::int64_t contactID, QString source,
                                   QString invoiceNumber, QString transactionDate, SaleKind kind,
                                   QList<SaleLineDraft> lines, QList<SalePaymentDraft> payments,
                                   QString invoiceDiscountType, double invoiceDiscountAmount)
    : locationID(locationID)
    , contactID(contactID)
    , source(std::move(source))
    , invoiceNumber(std::move(invoiceNumber))
    , transactionDate(std::move(transactionDate))
    , kind(kind)
    , lines(std::move(lines))
    , payments(std::move(payments))
    , invoiceDiscountType(std::move(invoiceDiscountType))
    , invoiceDiscountAmount(invoiceDiscountAmount)
{
}
