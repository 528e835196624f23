#pragma once

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>

// What the report pane shows of an analysis: each finding's confidence level
// and title, the headline's severity and the gauge. Pure; any thread.
namespace PanicReport {

enum class Level { high, medium, low };
enum class Severity { critical, attention, low, none };

// "confidence" lowercased: exactly "high" or "medium", anything else low.
Level level(const QJsonObject& finding);
QString levelLabel(Level level); // "ALTA", "MEDIA", "BAJA"
// Red, orange, blue: deep tones on light surfaces, bright ones on dark
// surfaces, so texts in them stay readable.
QColor levelColor(Level level, bool dark = false);

struct Headline {
    int n = 0; // findings
    int h = 0; // high
    int m = 0; // medium
    Severity severity = Severity::none;
    double fraction = 0; // gauge, 0..1
    QString label;       // "Crítico", "Atención", "Bajo", "Sin coincidencias"
    QColor color;
};
Headline headline(const QList<QJsonObject>& matches, bool dark = false);

// "pattern_value", else "title", else "Hallazgo" (an empty text stays).
QString findingTitle(const QJsonObject& finding);

} // namespace PanicReport
