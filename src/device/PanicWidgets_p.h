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

// The program's surfaces (OrbelSurface), light and dark.
Pair cardFill();       // cardBackground
Pair panelFill();      // sectionCardFill
Pair neutralBorder();  // sectionCardBorder
Pair formBackground(); // pageBackground
QColor green();
// Secondary text that stays readable on the panes' tinted cards.
QColor muted(bool dark);
QColor red();
QColor orange();

} // namespace PanicWidgets
