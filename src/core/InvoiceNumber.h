#pragma once

#include <QString>

namespace InvoiceNumber {

// Whether `number` is only a list's stand-in for a sale without a number of
// its own: blank, or "#" and the sale's id. Such a text is shown, never kept
// or sent as the sale's number.
bool isStandIn(const QString& number);

} // namespace InvoiceNumber
