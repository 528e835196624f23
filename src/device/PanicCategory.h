#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The component a panic finding points at, for display. Pure; any thread.
enum class PanicCategory { storage, power, charging, radio, display, camera, audio, biometrics, soc, thermal, generic };

namespace PanicCategories {

// "pattern_value", a space and "diagnosis", lowercased, searched for the
// keywords of each category in a fixed order (charging before power, thermal
// before soc); the first hit wins, no hit is generic.
PanicCategory classify(const QJsonObject& finding);
// Display title in the chosen language ("Almacenamiento", "Storage", ...).
QString title(PanicCategory category);
// Symbol name of the icon table.
QString icon(PanicCategory category);
QString rawValue(PanicCategory category);
std::optional<PanicCategory> fromRaw(const QString& raw);

} // namespace PanicCategories
