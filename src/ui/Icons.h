#pragma once

#include <QString>
#include <QStringList>

class QColor;
class QIcon;
class QPixmap;

// Apple symbol names used by the screens, mapped in one table to Breeze
// icons that ship inside the program (":/orbel/icons"), so every desktop
// shows the same glyphs whether or not it has the Breeze theme. All of them
// are single-colour: the program tints them.
namespace Icons {

// The Breeze icon name for a symbol name, or empty when the table has none.
QString themeName(const QString& symbol);
// The resource file of a symbol's icon, or empty when the table has none.
QString resourcePath(const QString& symbol);
// Every symbol of the table, sorted.
QStringList symbols();

// The icon for a symbol name, drawn in the application palette's text
// colour (disabled and selected states in theirs), so it reads in light
// and dark alike; never null. A symbol missing from the table logs a
// warning naming it (once) and gets a standard icon.
QIcon icon(const QString& symbol);
// The icon drawn at `size` device-independent pixels in one colour.
QPixmap tinted(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// Symbols asked for that the table lacks, in the order first asked.
QStringList fallbacks();
// The words every missing-symbol warning starts with.
inline constexpr const char* missingSymbolWarning = "Icons: no icon for symbol";

// The program's own mark (the window icon).
QIcon appIcon();
// The desktop entry and icon name of the program.
inline constexpr const char* desktopFileName = "com.orbelpos.OrbelPos";

} // namespace Icons
