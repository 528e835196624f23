#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QLinearGradient;
class QPalette;

// The counter's named colours and its colour-scheme fills, shared by the
// counter screen and its sheets.
namespace POSChrome {

QColor ink(); // the palette's primary text colour
QColor teal();
QColor indigo();
QColor cash();
QColor card();
QColor yappy();
QColor draft();
QColor warn();
QColor danger();
QColor blue();

// A named colour drawn as text or a glyph: the same hue, lightened in the
// dark scheme and darkened in the light one just enough to read at 4.5:1 on
// the counter's panels and on the colour's own soft tint over them.
QColor foreground(const QColor& tone);

// The screen's background, top to bottom, for a height of `height` pixels.
QLinearGradient canvasGradient(bool dark, qreal height);
// Panel fill: white (light) or a deep blue-grey (dark).
QColor lightPanel(bool dark);
// The hairline of panes, rows, chips and the bottom bar.
QColor panelBorder(bool dark);
// Strong text and tile fill of the panes.
QColor strongText(bool dark);
QColor tileFill(bool dark);
// The section fill of the repair intake and tool buttons.
QColor sectionFill(bool dark);
// Whether the application currently draws the dark scheme.
bool isDark();

// Draws a widget at an opacity (1 removes the effect); the value is kept in
// the widget's "orbelOpacity" property.
void setOpacity(class QWidget* widget, qreal opacity);
qreal opacityOf(const class QWidget* widget);
// Empties a layout of rows rebuilt on each refresh: its widgets are hidden at
// once and deleted later (one may be running the click that brought the
// refresh).
void clearLayout(class QLayout* layout);

// "$%.2f" with a point as decimal separator.
QString money(double value);
// An amount in an editor as the labels write it, without the sign: "3.50".
QString amountText(double value);
// An amount typed in an editor: "3.50", "3,50", "$1,234.50" and "1.234,50"
// all read; the last of a point and a comma is the decimal one, a mark
// repeated groups thousands. Nothing for text that is not a finite amount.
std::optional<double> readAmount(const QString& text);
// A style-sheet rgba() of a colour.
QString css(const QColor& color);

} // namespace POSChrome
