/*
 * Paints a rounded, outlined card whose colours are looked up at each paint, so they follow the
 * light or dark scheme. The shadow is a separate graphics effect that keeps its own colour, which
 * is why a palette change has to run updateShadow again.
 */
#include "FilterCard.h"

#include "OrbelSurface.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

FilterCard::FilterCard(qreal corner, bool shadow, QWidget* parent)
    : QFrame(parent)
    , m_corner(corner)
    , m_shadow(shadow)
{
    updateShadow();
}

void FilterCard::updateShadow()
{
    if (!m_shadow)
        return;
    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
    // Created once and then reused; setGraphicsEffect gives the widget ownership of it.
    if (!effect) {
        effect = new QGraphicsDropShadowEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setBlurRadius(20);
    effect->setOffset(0, 4);
    effect->setColor(QColor::fromRgbF(0, 0, 0, OrbelSurface::isDark(this) ? 0.22f : 0.05f));
}

void FilterCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        updateShadow();
    QFrame::changeEvent(event);
}

void FilterCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = OrbelSurface::isDark(this);
    QPainterPath path;
    // The half-pixel inset centres the 1-pixel pen within the outermost pixels, which keeps the
    // outline sharp and inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_corner, m_corner);
    p.fillPath(path, OrbelSurface::controlFill(dark));
    p.setPen(QPen(OrbelSurface::outline(dark), 1.0));
    p.drawPath(path);
}
