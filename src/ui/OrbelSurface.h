#pragma once

#include <QColor>

class QPalette;
class QWidget;

// The program's accent colour and the light/dark surface colours that the
// shared controls paint with.
namespace OrbelSurface {

// sRGB (0.07, 0.47, 0.48): a dark teal for icons, selection marks, highlights.
QColor accent();
// The accent at opacity 0.14.
QColor accentSoft();
// `color` with its alpha replaced by `opacity` (0..1).
QColor withOpacity(QColor color, double opacity);

// Whether a palette, or the palette a widget draws with, is a dark one.
bool isDark(const QPalette& palette);
bool isDark(const QWidget* widget);

// Themed colours shared by the controls (light value, dark value).
QColor ink(bool dark);         // main text on control surfaces
QColor outline(bool dark);     // 1-point borders of cards and dividers
// The edge of a field a person types or chooses in: 3:1 against the pages,
// cards and sheets it sits on, so the field can be found.
QColor fieldOutline(bool dark);
QColor fieldFill(bool dark);   // the select button's fill
// A field's edge under the mouse: the accent laid half over its outline.
QColor fieldHoverOutline(bool dark);
QColor controlFill(bool dark); // cards of the filter sheet, search rows, badges
QColor cardBackground(bool dark); // the calendar card
QColor sheetBackground(bool dark); // behind sheets and glass panels
QColor secondaryText(bool dark);
// The small texts of list rows and tiles (codes, dates, categories): drawn
// at 9 to 11 pixels their strokes never reach their colour, so they start
// from a stronger one than secondaryText to read at 4.5:1 as drawn.
QColor smallText(bool dark);
// A button that cannot be pressed, whatever its colour when it can: a grey
// fill and a faded label, so the accent is never seen on a dead button.
QColor disabledFill(bool dark);
QColor disabledText(bool dark);
// The sections' page, their cards and the cards' outline (contacts,
// purchases, products, the repair wizard).
QColor pageBackground(bool dark);
QColor sectionCardFill(bool dark);
QColor sectionCardBorder(bool dark);

} // namespace OrbelSurface
