/*
 * Wraps the sale as it stands at the call; keys added to it later are not in the result.
 */
#include "core/SalePayloadResult.h"

#include <QJsonArray>

QJsonObject SalePayloadResult::envelope() const
{
    return QJsonObject{{QStringLiteral("sells"), QJsonArray{sale}}};
}
