#pragma once

#include <QJsonObject>
#include <QJsonValue>

// The expense categories and staff lists come from the server as list
// replies; only a reply that holds a list (even an empty one) may replace
// the stored tables.
namespace ExpenseStructure {

inline bool holdsList(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (data.isArray())
        return true;
    return data.isObject() && data.toObject().value(QLatin1String("data")).isArray();
}

} // namespace ExpenseStructure
