/*
 * Cleans and converts texts that come from the phone or its tools. Numbers pass through
 * parseNumber, which accepts a text only as a whole, and truncatedInteger then makes integers of
 * them where they fit. The remaining functions trim, split or shorten text and leave their input
 * unchanged.
 */
#include "device/DeviceText_p.h"

#include <QByteArray>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>
#include <stdlib.h>

namespace orbel::device {

QString trimBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start))) {
        ++start;
    }
    while (end > start && blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

QString trimHorizontal(const QString& text)
{
    // Covers the tab and all Unicode space separators, such as the no-break space, but not line
    // breaks.
    auto horizontal = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && horizontal(text.at(start))) {
        ++start;
    }
    while (end > start && horizontal(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

std::optional<double> parseNumber(const QString& text)
{
    // strtod would skip leading space by itself, so it is refused here first.
    if (text.isEmpty() || text.at(0).isSpace()) {
        return std::nullopt;
    }
    const QByteArray bytes = text.toUtf8();
    // strtod stops at a null character, so text behind one would go unnoticed by the end check.
    if (bytes.contains('\0')) {
        return std::nullopt;
    }
    // The application sets the user's locale; numbers from the phone are
    // always written the C way.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const char* begin = bytes.constData();
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(begin, &end, cLocale);
    // The whole text must be a number: "12 mAh" gives none.
    if (end == begin || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

std::optional<qint64> truncatedInteger(double value)
{
    // parseNumber lets "inf" and "nan" through, and neither has an integer form.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double truncated = std::trunc(value);
    // The upper bound is excluded because 2^63 is exact as a double but one too large for qint64.
    // Within range, 3.9 gives 3 and -3.9 gives -3.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<qint64>(truncated);
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        const bool lineBreak = u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
        if (lineBreak) {
            // Empty lines are dropped, so a CR LF pair acts as one break.
            if (!current.isEmpty()) {
                lines.append(current);
            }
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty()) {
        lines.append(current);
    }
    return lines;
}

QString diskText(const QString& raw)
{
    if (const auto bytes = parseNumber(raw)) {
        // Decimal gigabytes: 128000000000 gives "128 GB".
        return QString::asprintf("%.0f GB", *bytes / 1000000000.0);
    }
    return raw;
}

QString safeBaseName(const QString& name)
{
    // Keeps what follows the last separator of either kind, so "a/b\c.ips" gives "c.ips".
    QString base = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    QString clean;
    clean.reserve(base.size());
    for (const QChar c : base) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F) {
            clean.append(c);
        }
    }
    // A name like ".." ends up empty, so callers must expect an empty result.
    while (clean.startsWith(QLatin1Char('.'))) {
        clean.remove(0, 1);
    }
    return clean.trimmed();
}

} // namespace orbel::device
