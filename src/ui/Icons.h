#pragma once

#include <QString>

class QColor;
class QIcon;
class QPixmap;

// Apple symbol names used by the screens, mapped in one table to icons of
// the Breeze theme, with a Qt standard icon when the theme lacks one.
namespace Icons {

// The Breeze icon name for a symbol name, or empty when the table has none.
QString themeName(const QString& symbol);
// The icon for a symbol name; never null (falls back to a standard icon).
QIcon icon(const QString& symbol);
// The icon drawn at `size` device-independent pixels in one colour
// (monochrome symbols tinted like the platform's template images).
QPixmap tinted(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace Icons
