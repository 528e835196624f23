/*
 * Supplies the colours and small widgets that the analyzer's panes are drawn with. Surface colours
 * come as light and dark pairs taken from OrbelSurface, and a Card picks its side each time it
 * paints, so a repaint is enough after a scheme change. styleCapsule() and metaChip() instead fix
 * some colours when they are called, so their results have to be made again for the other scheme.
 */
#include "device/PanicWidgets_p.h"

#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/StyleColour.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace PanicWidgets {

namespace {
QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
QString css(const QColor& c)
{
    return styleSheetColour(c);
}
} // namespace

Pair cardFill() { return {OrbelSurface::cardBackground(false), OrbelSurface::cardBackground(true)}; }
Pair panelFill() { return {OrbelSurface::sectionCardFill(false), OrbelSurface::sectionCardFill(true)}; }
Pair neutralBorder() { return {OrbelSurface::sectionCardBorder(false), OrbelSurface::sectionCardBorder(true)}; }
Pair formBackground() { return {OrbelSurface::pageBackground(false), OrbelSurface::pageBackground(true)}; }
QColor green() { return rgb(0.05, 0.42, 0.28); }
QColor muted(bool d) { return d ? QColor(156, 163, 175) : QColor(75, 85, 99); }
QColor red() { return QColor(220, 38, 38); }
QColor orange() { return QColor(234, 88, 12); }

bool dark(const QWidget* widget)
{
    return OrbelSurface::isDark(widget);
}

Card::Card(Pair fill, Pair border, int radius, QWidget* parent)
    : QFrame(parent)
    , m_fill(std::move(fill))
    , m_border(std::move(border))
    , m_radius(radius)
{
    // The card draws its own background and border. paintEvent() does not call QFrame's version,
    // so a frame shape set on a card would not show.
    setAttribute(Qt::WA_StyledBackground, false);
}

void Card::setBorder(Pair border)
{
    m_border = std::move(border);
    update();
}

void Card::setFill(Pair fill)
{
    m_fill = std::move(fill);
    update();
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark(this);
    QPainterPath path;
    // The half-pixel inset centres the 1-pixel pen inside the widget. A card 100 wide gets a path
    // from 0.5 to 99.5, so the stroke covers 0 to 1 and 99 to 100 and no side is clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    p.fillPath(path, m_fill.pick(d));
    p.setPen(QPen(m_border.pick(d), 1));
    p.drawPath(path);
}

void styleCapsule(QPushButton* button, const QColor& fill, const QColor& text, int height, int padding, int pointSize)
{
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    // Half the height as radius makes the ends round: 28 gives 14, and 27 gives 13 by integer
    // division. This replaces any style sheet the button had, and the disabled rule is chosen for
    // the scheme at this moment.
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:%3px;"
                                         "padding:0 %4px;font-weight:600;font-size:%5pt;text-align:center;}")
                                  .arg(css(fill), css(text))
                                  .arg(height / 2)
                                  .arg(padding)
                                  .arg(pointSize)
                              + disabledButtonRule(OrbelSurface::isDark(button)));
}

QWidget* metaChip(const QString& text, const QString& symbol, bool d, QWidget* parent)
{
    // The card always paints a border, so a chip without a visible one passes transparent for both
    // schemes.
    auto* chip = new Card(formBackground(), {Qt::transparent, Qt::transparent}, 12, parent);
    chip->setObjectName(QStringLiteral("metaChip"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(5);
    auto* icon = new QLabel(chip);
    icon->setPixmap(Icons::tinted(symbol, 12, OrbelSurface::ink(d), chip->devicePixelRatioF()));
    auto* label = new QLabel(text, chip);
    // Plain text keeps markup characters in the value from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    // Scaled from the inherited font, so a 10-point font gives 8.5 points.
    f.setPointSizeF(f.pointSizeF() * 0.85);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    row->addWidget(icon);
    row->addWidget(label);
    return chip;
}

} // namespace PanicWidgets
