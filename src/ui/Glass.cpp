/*
 * Paints the backgrounds of two container widgets, asking at each paint whether the scheme is
 * dark. One fills its rectangle with the sheet colour, the other draws a rounded card with a thin
 * edge.
 */
#include "CoolGlass.h"
#include "OrbelPopupGlass.h"

#include "OrbelSurface.h"

#include <QPainter>
#include <QPainterPath>

OrbelPopupGlass::OrbelPopupGlass(qreal corner, QWidget* parent)
    : QWidget(parent)
    , m_corner(corner)
{
}

void OrbelPopupGlass::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), OrbelSurface::sheetBackground(OrbelSurface::isDark(this)));
}

CoolGlass::CoolGlass(qreal corner, QWidget* parent)
    : QFrame(parent)
    , m_corner(corner)
{
}

void CoolGlass::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = OrbelSurface::isDark(this);
    // Half a pixel in, so the one-pixel edge falls on whole pixels and is not cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, m_corner, m_corner);
    // No blur material here: dark cards take the solid dark fill.
    p.fillPath(path, dark ? QColor::fromRgbF(0.085f, 0.11f, 0.155f) : OrbelSurface::controlFill(false));
    p.setPen(QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.12f) : OrbelSurface::outline(false), 1.0));
    p.drawPath(path);
}
