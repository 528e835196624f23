/*
 * Gives a diagnostic field its plain text and its JSON form, and its two enums their stored
 * spellings. The template members are defined here and instantiated at the end for three value
 * types, with small overloads and specialisations supplying what differs between them. Decoding
 * checks one key after another, throws DecodingError at the first that does not fit, and builds
 * the field only once all have passed.
 */
#include "core/DiagnosticField.h"

#include "core/DecodingError.h"

#include <QJsonObject>
#include <QJsonValue>

namespace {

// These lists are what decoding searches. An enumerator left out would still be written by
// rawValue but refused when read back.
constexpr FieldSource kSources[] = {FieldSource::lockdown, FieldSource::diagnosticsRelay, FieldSource::ideviceinfo,
                                    FieldSource::inferred, FieldSource::user, FieldSource::unknown};
constexpr FieldAvailability kAvailabilities[] = {FieldAvailability::available, FieldAvailability::unavailable,
                                                 FieldAvailability::unknown, FieldAvailability::denied};

QString render(const QString& value)
{
    return value;
}
QString render(std::int64_t value)
{
    return QString::number(value);
}
QString render(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QJsonValue toJsonValue(const QString& value)
{
    return value;
}
QJsonValue toJsonValue(std::int64_t value)
{
    // The cast picks one constructor: where std::int64_t is long and qint64 is long long, passing
    // the value directly would be ambiguous.
    return static_cast<qint64>(value);
}
QJsonValue toJsonValue(bool value)
{
    return value;
}

// The types differ only in the return value, which overloading cannot tell apart, hence
// specialisations. The general form has no body, so an unsupported type fails to build.
template <typename T>
T fromJsonValue(const QJsonValue& json);

template <>
QString fromJsonValue<QString>(const QJsonValue& json)
{
    if (!json.isString())
        throw DecodingError(QStringLiteral("El valor del campo no es texto"));
    return json.toString();
}

// For 2.5 the two calls give 0 and 1, which differ, so it is refused; for 7 both give 7.
template <>
std::int64_t fromJsonValue<std::int64_t>(const QJsonValue& json)
{
    // toInteger falls back to its default for fractions and out-of-range
    // numbers; two different defaults tell those apart from a real integer.
    if (!json.isDouble() || json.toInteger(0) != json.toInteger(1))
        throw DecodingError(QStringLiteral("El valor del campo no es un número entero"));
    return json.toInteger();
}

template <>
bool fromJsonValue<bool>(const QJsonValue& json)
{
    if (!json.isBool())
        throw DecodingError(QStringLiteral("El valor del campo no es booleano"));
    return json.toBool();
}

template <typename E>
E requiredCase(const QJsonObject& object, const QString& key)
{
    // An absent key yields an undefined value, which is not a string, so a missing key and a wrong
    // type end in the same error. A text that matches no case gets the other one below.
    const QJsonValue json = object.value(key);
    if (!json.isString())
        throw DecodingError(QStringLiteral("Falta el texto \"%1\" del campo").arg(key));
    if (const std::optional<E> value = fromRaw<E>(json.toString()))
        return *value;
    throw DecodingError(QStringLiteral("\"%1\" no es un valor válido de \"%2\"").arg(json.toString(), key));
}

// Compares against rawValue instead of a second table of texts, so writing and reading cannot
// drift apart. The match is exact, including case.
template <typename E, std::size_t N>
std::optional<E> caseFromRaw(const QString& text, const E (&cases)[N])
{
    for (E value : cases) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

} // namespace

QString rawValue(FieldSource source)
{
    switch (source) {
    case FieldSource::lockdown:
        return QStringLiteral("lockdown");
    case FieldSource::diagnosticsRelay:
        return QStringLiteral("diagnosticsRelay");
    case FieldSource::ideviceinfo:
        return QStringLiteral("ideviceinfo");
    case FieldSource::inferred:
        return QStringLiteral("inferred");
    case FieldSource::user:
        return QStringLiteral("user");
    case FieldSource::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

template <>
std::optional<FieldSource> fromRaw<FieldSource>(const QString& text)
{
    return caseFromRaw(text, kSources);
}

QString rawValue(FieldAvailability availability)
{
    switch (availability) {
    case FieldAvailability::available:
        return QStringLiteral("available");
    case FieldAvailability::unavailable:
        return QStringLiteral("unavailable");
    case FieldAvailability::unknown:
        return QStringLiteral("unknown");
    case FieldAvailability::denied:
        break;
    }
    return QStringLiteral("denied");
}

template <>
std::optional<FieldAvailability> fromRaw<FieldAvailability>(const QString& text)
{
    return caseFromRaw(text, kAvailabilities);
}

template <typename T>
QString DiagnosticField<T>::text() const
{
    // Both tests are needed, because the public constructor accepts any combination: a denied
    // field may still hold a value, and an available one may hold none.
    if (availability != FieldAvailability::available || !value)
        return QString();
    return render(*value);
}

template <typename T>
QJsonObject DiagnosticField<T>::toJson() const
{
    QJsonObject json;
    // An absent value is left out instead of being written as null; fromJson takes either form as
    // absent.
    if (value)
        json.insert(QStringLiteral("value"), toJsonValue(*value));
    json.insert(QStringLiteral("source"), rawValue(source));
    json.insert(QStringLiteral("confidence"), confidence);
    json.insert(QStringLiteral("availability"), rawValue(availability));
    return json;
}

template <typename T>
DiagnosticField<T> DiagnosticField<T>::fromJson(const QJsonValue& json)
{
    if (!json.isObject())
        throw DecodingError(QStringLiteral("El campo no es un objeto JSON"));
    const QJsonObject object = json.toObject();

    std::optional<T> value;
    const QJsonValue rawField = object.value(QStringLiteral("value"));
    // Only a value that is there gets its type checked, so a field without one decodes whatever T
    // is.
    if (!rawField.isUndefined() && !rawField.isNull())
        value = fromJsonValue<T>(rawField);

    const FieldSource source = requiredCase<FieldSource>(object, QStringLiteral("source"));
    const QJsonValue confidence = object.value(QStringLiteral("confidence"));
    if (!confidence.isDouble())
        throw DecodingError(QStringLiteral("Falta el número \"confidence\" del campo"));
    const FieldAvailability availability = requiredCase<FieldAvailability>(object, QStringLiteral("availability"));
    // Uses the plain constructor and not present(), so the confidence is kept as read, without
    // clamping, and the availability comes from the JSON instead of being worked out from the
    // value.
    return DiagnosticField(std::move(value), source, confidence.toDouble(), availability);
}

// These match the extern declarations in the header. As the member bodies are visible only here,
// another value type needs a line in both places, plus its own render, toJsonValue and
// fromJsonValue.
template class DiagnosticField<QString>;
template class DiagnosticField<std::int64_t>;
template class DiagnosticField<bool>;
