#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QHBoxLayout;
class QWidget;

// Colours, fonts and small pieces shared by the fiscal sheets.
namespace FiscalSheetStyle {

QColor background(bool dark);
QColor cardFill(bool dark);
QColor border(bool dark);
// Text of the "Seguir vendiendo" button.
QColor continueInk(bool dark);
// The "Ocultar" fill.
QColor hideFill();

// The desktop's text styles at their usual sizes, in pixels.
enum class TextStyle { largeTitle, title2, title3, headline, body, callout, subheadline, caption, caption2 };
QFont font(TextStyle style, bool semibold = false);

// "rgba(r,g,b,a)" for style sheets.
QString css(const QColor& color);

// A capsule with `text` in `tint` on the tint at opacity 0.14 (10 px bold).
void stylePill(QLabel* pill, const QString& text, const QColor& tint, int verticalPadding = 4);

// The coloured sheet header: the user's header tint behind white text.
void styleHeader(QWidget* header);
// Styles `header` like styleHeader and gives it its row: the rounded tile
// with the white symbol first; the caller adds the titles and buttons.
QHBoxLayout* headerRow(QWidget* header, const QString& symbol);

} // namespace FiscalSheetStyle
