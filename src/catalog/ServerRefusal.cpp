#include "ServerRefusal.h"

#include "core/JSONValue.h"

std::optional<QString> serverRefusal(const QJsonObject& reply, const QString& fallback)
{
    if (JSONValue::toBool(reply.value(QLatin1String("success"))) != false)
        return std::nullopt;
    for (const char* key : {"msg", "message"}) {
        const std::optional<QString> text = JSONValue::textAt(reply, key);
        if (text && !text->trimmed().isEmpty())
            return text->trimmed();
    }
    return fallback;
}
