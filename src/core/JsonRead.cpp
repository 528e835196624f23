/*
 * Reads members of a JSON object strictly: a value of the wrong kind throws DecodingError, with a
 * Spanish message naming the key, instead of being converted. The require readers also throw for a
 * missing key, where the optional ones give nullopt. No state is kept between calls.
 */
#include "core/JsonRead_p.h"

#include "core/DecodingError.h"

#include <QJsonValue>

namespace orbel::core::json {

QJsonObject requireObject(const QJsonValue& json, const QString& what)
{
    if (!json.isObject())
        throw DecodingError(QStringLiteral("%1 no es un objeto JSON").arg(what));
    return json.toObject();
}

QString requireString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // Tested before the kind, so that a missing key gets its own message; an explicit null counts
    // as present and fails as not being text.
    if (value.isUndefined())
        throw DecodingError(QStringLiteral("Falta la clave \"%1\"").arg(key));
    if (!value.isString())
        throw DecodingError(QStringLiteral("La clave \"%1\" no es texto").arg(key));
    return value.toString();
}

QJsonObject requireObjectKey(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw DecodingError(QStringLiteral("Falta la clave \"%1\"").arg(key));
    return requireObject(value, QStringLiteral("La clave \"%1\"").arg(key));
}

std::optional<std::int64_t> optionalInteger(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // toInteger gives its default for fractions and out-of-range numbers.
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        throw DecodingError(QStringLiteral("La clave \"%1\" no es un número entero").arg(key));
    return value.toInteger();
}

std::optional<bool> optionalBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isBool())
        throw DecodingError(QStringLiteral("La clave \"%1\" no es booleana").arg(key));
    return value.toBool();
}

} // namespace orbel::core::json
