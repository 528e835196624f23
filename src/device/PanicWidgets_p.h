#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QPushButton;
class QLabel;

// Small painted pieces shared by the panic analyzer's panes.
namespace PanicWidgets {

// Light and dark forms of one colour.
struct Pair {
    QColor light;
    QColor dark;
    QColor pick(bool dark) const { return dark ? this->dark : light; }
};

// A rounded card: fill and 1-pixel border follow the colour scheme.
class Card : public QFrame
{
    Q_OBJECT
public:
    Card(Pair fill, Pair border, int radius, QWidget* parent = nullptr);
    void setBorder(Pair border);
    void setFill(Pair fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Pair m_fill;
    Pair m_border;
    int m_radius;
};

// The scheme of a widget (its palette's window colour).
bool dark(const QWidget* widget);
// A capsule button: `fill` behind `text` colour, `height` pixels high.
void styleCapsule(QPushButton* button, const QColor& fill, const QColor& text, int height, int padding = 12,
                  int pointSize = 9);
// A metadata chip: symbol and one line of text on a capsule.
QWidget* metaChip(const QString& text, const QString& symbol, bool dark, QWidget* parent = nullptr);

Pair cardFill();    // (0.965, 0.975, 0.985) / (0.085, 0.11, 0.155)
Pair panelFill();   // (0.985, 0.99, 1.0) / (0.065, 0.085, 0.125)
Pair neutralBorder(); // (0.55, 0.61, 0.69) 58 % / (0.28, 0.38, 0.52) 48 %
Pair formBackground(); // (0.91, 0.93, 0.96) / (0.035, 0.05, 0.08)
QColor green();
// Secondary text that stays readable on the panes' tinted cards.
QColor muted(bool dark);
QColor red();
QColor orange();

} // namespace PanicWidgets
