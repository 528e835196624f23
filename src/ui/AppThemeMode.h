#pragma once

#include "RawValue.h"

#include <QList>
#include <QString>

// The colour theme the user picked; `system` follows the desktop.
enum class AppThemeMode { system, light, dark };

QString rawValue(AppThemeMode mode);
template <>
std::optional<AppThemeMode> fromRaw<AppThemeMode>(const QString& raw);
QList<AppThemeMode> allAppThemeModes();
