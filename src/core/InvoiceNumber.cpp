/*
 * Judges a sale number by its trimmed shape alone, with no lookup.
 */
#include "core/InvoiceNumber.h"

namespace InvoiceNumber {

bool isStandIn(const QString& number)
{
    const QString trimmed = number.trimmed();
    if (trimmed.isEmpty())
        return true;
    if (!trimmed.startsWith(u'#') || trimmed.size() < 2)
        return false;
    for (qsizetype i = 1; i < trimmed.size(); ++i) {
        if (!trimmed.at(i).isDigit())
            return false;
    }
    return true;
}

} // namespace InvoiceNumber
