#pragma once

#include <QColor>
#include <QString>

class QLabel;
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
QString primaryButtonStyle();

} // namespace PurchaseLook
