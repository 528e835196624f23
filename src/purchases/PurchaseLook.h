#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The back-office palette of the purchases screens (light / dark) and the
// status colours.
namespace PurchaseLook {

QColor windowBackground(bool dark);
QColor cardFill(bool dark);
QColor cardBorder(bool dark);
QColor headerBand(bool dark);
QColor ink(bool dark);
QColor green();
QColor orange();
QColor red();
// A rounded card in the shared look, with `name` as its object name.
QWidget* card(const QString& name, QWidget* parent, int radius = 10);
// A label with a scaled, optionally bold font.
QLabel* label(const QString& text, QWidget* parent, double scale = 1.0, bool bold = false);
void setTone(QWidget* widget, const QColor& color);
// The capsule button style of primary actions (white on the accent gradient).
QString primaryButtonStyle(bool dark);
// The centred message of an empty list or pane, as the other lists show it:
// a symbol, a bold title ("emptyTitle") and a detail line ("emptyDetail") in
// the secondary colour; the caller adds its action below them.
QWidget* emptyState(const QString& icon, const QString& title, const QString& detail, QWidget* parent);
// Adds a primary action under an empty state's texts, its width its label's.
QPushButton* addAction(QWidget* emptyState, const QString& text);

} // namespace PurchaseLook
