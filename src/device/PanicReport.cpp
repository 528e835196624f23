/*
 * Turns the findings of an analysis, held as JSON objects, into what a report shows: level, label,
 * colour, title and headline. The confidence text is read in level() alone; headline() runs it
 * over the findings and derives counts, gauge and severity from the results. Nothing is kept
 * between calls.
 */
#include "device/PanicReport.h"

#include "core/JSONValue.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <algorithm>

namespace {
QColor red(bool dark) { return dark ? QColor(255, 107, 107) : QColor(183, 28, 28); }
QColor orange(bool dark) { return dark ? QColor(253, 186, 116) : QColor(154, 69, 7); }
QColor blue(bool dark) { return dark ? QColor(96, 165, 250) : QColor(29, 78, 216); }
} // namespace

PanicReport::Level PanicReport::level(const QJsonObject& finding)
{
    const QString confidence = JSONValue::textAt(finding, "confidence").value_or(QString()).toLower();
    if (confidence == QLatin1StringView("high"))
        return Level::high;
    if (confidence == QLatin1StringView("medium"))
        return Level::medium;
    return Level::low;
}

QString PanicReport::levelLabel(Level level)
{
    switch (level) {
    case Level::high: return L10n::t(QStringLiteral("panic.levelHigh"));
    case Level::medium: return L10n::t(QStringLiteral("panic.levelMedium"));
    // Low leaves the switch, so the return below it serves this case and the function ends with a
    // value on every path.
    case Level::low: break;
    }
    return L10n::t(QStringLiteral("panic.levelLow"));
}

QColor PanicReport::levelColor(Level level, bool dark)
{
    switch (level) {
    case Level::high: return red(dark);
    case Level::medium: return orange(dark);
    case Level::low: break;
    }
    return blue(dark);
}

PanicReport::Headline PanicReport::headline(const QList<QJsonObject>& matches, bool dark)
{
    Headline out;
    out.n = int(matches.size());
    for (const QJsonObject& f : matches) {
        const Level l = level(f);
        out.h += l == Level::high ? 1 : 0;
        out.m += l == Level::medium ? 1 : 0;
    }
    // One medium and one low finding give 55 + 25 = 80 points, a gauge of 0.8; two mediums give
    // 110, which the next line caps at 1.0. The lows are what remains after subtracting the other
    // two counts.
    const int points = 100 * out.h + 55 * out.m + 25 * std::max(0, out.n - out.h - out.m);
    out.fraction = std::min(1.0, double(points) / 100.0);
    // The worst level present decides, not the points: four lows fill the gauge with 100 points
    // and still rate as low.
    if (out.h > 0) {
        out.severity = Severity::critical;
        out.label = L10n::t(QStringLiteral("panic.critical"));
        out.color = red(dark);
    } else if (out.m > 0) {
        out.severity = Severity::attention;
        out.label = L10n::t(QStringLiteral("panic.attention"));
        out.color = orange(dark);
    } else if (out.n > 0) {
        out.severity = Severity::low;
        out.label = L10n::t(QStringLiteral("panic.low"));
        out.color = OrbelSurface::accent();
    } else {
        out.label = L10n::t(QStringLiteral("panic.noMatches"));
        out.color = OrbelSurface::accent();
    }
    return out;
}

QString PanicReport::findingTitle(const QJsonObject& finding)
{
    if (const auto v = JSONValue::textAt(finding, "pattern_value"))
        return *v;
    if (const auto v = JSONValue::textAt(finding, "title"))
        return *v;
    return L10n::t(QStringLiteral("panic.finding"));
}
