#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// Small shared pieces of the job sheet page's cards.
namespace RepairCapsule {

// A capsule button: caption-size semibold text in `text` on `fill`, padded
// 10 points left and right and 6 above and below.
QPushButton* button(const QString& title, const QColor& text, const QColor& fill, QWidget* parent);
// A symbol drawn in one colour.
QLabel* symbol(const QString& name, int size, const QColor& color, QWidget* parent);
// A label in a relative size (1 = the application font), bold or not, in
// the secondary text colour when `secondary`; aligned to the parent's
// leading edge whatever the text's own direction.
QLabel* text(const QString& value, double scale, bool bold, bool secondary, QWidget* parent);
// The accent as text on the soft accent fill, deepened in light and lifted
// in dark so it stays readable on the card.
QColor accentText(bool dark);
// The warning orange of a symbol on the card.
QColor orange(bool dark);
// "#rrggbb" or "rgba(...)" for a style sheet.
QString css(const QColor& color);

} // namespace RepairCapsule
