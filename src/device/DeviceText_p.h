#pragma once

#include <QString>

#include <optional>

// Small text readers shared by the bridge's parsers.
namespace orbel::device {

// Trims spaces and tabs only (line breaks stay).
QString trimBlanks(const QString& text);
// Trims horizontal white space (Unicode space separators and tabs), not
// line breaks.
QString trimHorizontal(const QString& text);
// The whole text as a C-locale floating-point number, strtod's rules, with
// no leading white space and nothing left over.
std::optional<double> parseNumber(const QString& text);
// A finite number that fits a 64-bit integer, truncated toward zero.
std::optional<qint64> truncatedInteger(double value);
// Lines split at every kind of line break, empty lines dropped.
QStringList splitLines(const QString& text);
// The "Disco" reading of a raw capacity: a byte count in decimal gigabytes
// ("%.0f GB"); any other text as it is.
QString diskText(const QString& raw);
// A name from outside reduced to a safe base name (no folders, no control
// characters, no leading dots); empty when nothing usable is left.
QString safeBaseName(const QString& name);

} // namespace orbel::device
