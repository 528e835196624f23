#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QLayout;
class QPushButton;
class QWidget;

// The look of the products screen: its surfaces, the compact and
// continuation buttons, titled section cards, labelled fields and pills.
namespace CatalogLook {

// Whether a widget draws in the dark scheme. Read from the text colour:
// a transparent background (scroll areas, lists) hides the window colour.
bool isDark(const QWidget* widget);

QColor pageBackground(bool dark);
QColor panelBackground(bool dark);
QColor cardFill(bool dark);
QColor insetFill(bool dark);
QColor border(bool dark);
QColor buttonText(bool dark);
QString css(const QColor& color);

// A small button with a symbol; filled in the accent or on the card fill.
QPushButton* compact(const QString& title, const QString& icon, bool filled, QWidget* parent);
// A round button showing only a symbol in `tint` (made readable on
// `surface`, the card it sits on), with `toolTip` saying what it does; a
// wash of the tint shows under the mouse.
QPushButton* iconButton(const QString& icon, const QColor& tint, const QString& toolTip, const QColor& surface,
                        QWidget* parent);
// A wide, tinted button of the editor's last section.
QPushButton* continuation(const QString& title, const QString& icon, const QColor& color, QWidget* parent);
// A titled card; add the content to the returned widget's layout (a QVBoxLayout).
QWidget* section(const QString& title, const QString& subtitle, QWidget* parent, const QString& objectName = {});
// The caption above a control.
QWidget* field(const QString& title, QWidget* control, QWidget* parent);
// A capsule with a symbol and a text.
QLabel* pill(const QString& text, const QString& icon, QWidget* parent);
// A label showing outside text as it is (no rich text).
QLabel* plainLabel(const QString& text, QWidget* parent);

} // namespace CatalogLook
