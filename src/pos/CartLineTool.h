#pragma once

class QColor;
class QString;
class QToolButton;
class QWidget;

// The counter's round line button (the cart's "−", "+" and remove, the line
// editor's quantity steps): a 32 px disc, a finger's target on a touch
// screen, with its symbol in `tint` and a faint ring of it.
QToolButton* cartLineTool(const QString& objectName, const QString& icon, const QColor& tint, const QString& help,
                          QWidget* parent);
// Paints `tool` again in `tint` on the current scheme's disc: a switch of
// scheme leaves the colours it was made with behind.
void tintCartLineTool(QToolButton* tool, const QString& icon, const QColor& tint);
