#include "device/PanicReport.h"

#include "backend/JSONValue.h"
#include "ui/OrbelSurface.h"

#include <algorithm>

namespace {
const QColor kRed(255, 59, 48);
const QColor kOrange(255, 149, 0);
const QColor kBlue(0, 122, 255);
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
    case Level::high: return QStringLiteral("ALTA");
    case Level::medium: return QStringLiteral("MEDIA");
    case Level::low: break;
    }
    return QStringLiteral("BAJA");
}

QColor PanicReport::levelColor(Level level)
{
    switch (level) {
    case Level::high: return kRed;
    case Level::medium: return kOrange;
    case Level::low: break;
    }
    return kBlue;
}

PanicReport::Headline PanicReport::headline(const QList<QJsonObject>& matches)
{
    Headline out;
    out.n = int(matches.size());
    for (const QJsonObject& f : matches) {
        const Level l = level(f);
        out.h += l == Level::high ? 1 : 0;
        out.m += l == Level::medium ? 1 : 0;
    }
    const int points = 100 * out.h + 55 * out.m + 25 * std::max(0, out.n - out.h - out.m);
    out.fraction = std::min(1.0, double(points) / 100.0);
    if (out.h > 0) {
        out.severity = Severity::critical;
        out.label = QStringLiteral("Crítico");
        out.color = kRed;
    } else if (out.m > 0) {
        out.severity = Severity::attention;
        out.label = QStringLiteral("Atención");
        out.color = kOrange;
    } else if (out.n > 0) {
        out.severity = Severity::low;
        out.label = QStringLiteral("Bajo");
        out.color = OrbelSurface::accent();
    } else {
        out.label = QStringLiteral("Sin coincidencias");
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
    return QStringLiteral("Hallazgo");
}
