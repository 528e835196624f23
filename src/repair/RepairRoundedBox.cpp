/*
 * Paints its widget as a rounded shape from two stored colours.
 */
#include "repair/RepairRoundedBox.h"

#include <QPainter>
#include <QPainterPath>

RepairRoundedBox::RepairRoundedBox(qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
{
}

void RepairRoundedBox::setColors(const QColor& fill, const QColor& outline)
{
    m_fill = fill;
    m_outline = outline;
    update();
}

void RepairRoundedBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the 1-pixel pen, which is centred on the path, inside the
    // widget's edge instead of half cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    p.fillPath(path, m_fill);
    if (m_outline.isValid() && m_outline.alpha() > 0) {
        p.setPen(QPen(m_outline, 1));
        p.drawPath(path);
    }
}
