#pragma once

#include "RawValue.h"

#include <QColor>
#include <QList>
#include <QString>

// The eight colours the user can give sheet headers.
enum class PopupHeaderTint { teal, navy, slate, sand, rose, indigo, forest, graphite };

QString rawValue(PopupHeaderTint tint);
template <>
std::optional<PopupHeaderTint> fromRaw<PopupHeaderTint>(const QString& raw);
QList<PopupHeaderTint> allPopupHeaderTints();
// The header colour (sRGB, opaque).
QColor tintColor(PopupHeaderTint tint);
