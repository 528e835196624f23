#pragma once

#include "core/RawValue.h"

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

class QJsonObject;
class QJsonValue;

// Where a diagnostic value came from.
enum class FieldSource { lockdown, diagnosticsRelay, ideviceinfo, inferred, user, unknown };
QString rawValue(FieldSource source);
template <>
std::optional<FieldSource> fromRaw<FieldSource>(const QString& text);

// Whether a diagnostic value could be read.
enum class FieldAvailability { available, unavailable, unknown, denied };
QString rawValue(FieldAvailability availability);
template <>
std::optional<FieldAvailability> fromRaw<FieldAvailability>(const QString& text);

inline size_t qHash(FieldSource source, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(source), seed);
}
inline size_t qHash(FieldAvailability availability, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(availability), seed);
}

// One measured value of a phone with its provenance. Used with QString,
// std::int64_t and bool values. A default field is absent, of unknown
// source, confidence 0 and unavailable.
template <typename T>
class DiagnosticField {
public:
    DiagnosticField() = default;
    // Stores every member unchanged (confidence is not clamped here).
    DiagnosticField(std::optional<T> value, FieldSource source, double confidence, FieldAvailability availability)
        : value(std::move(value)), source(source), confidence(confidence), availability(availability)
    {
    }

    // Nothing read, but the source it would have come from is kept.
    static DiagnosticField missing(FieldSource source)
    {
        return DiagnosticField(std::nullopt, source, 0, FieldAvailability::unavailable);
    }
    // Confidence is clamped to 0...1; NaN gives 0.
    static DiagnosticField present(T value, FieldSource source, double confidence)
    {
        const double clamped = confidence >= 0 ? (confidence <= 1 ? confidence : 1.0) : 0.0;
        return DiagnosticField(std::move(value), source, clamped, FieldAvailability::available);
    }

    // The value as plain text, empty unless the field is available.
    QString text() const;

    // {"value", "source", "confidence", "availability"}; "value" is left
    // out when absent.
    QJsonObject toJson() const;
    // Throws DecodingError on a missing key, a wrong type or an unknown case.
    static DiagnosticField fromJson(const QJsonValue& json);

    friend bool operator==(const DiagnosticField&, const DiagnosticField&) = default;

    std::optional<T> value;
    FieldSource source = FieldSource::unknown;
    double confidence = 0;
    FieldAvailability availability = FieldAvailability::unavailable;
};

extern template class DiagnosticField<QString>;
extern template class DiagnosticField<std::int64_t>;
extern template class DiagnosticField<bool>;
