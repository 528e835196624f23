/*
 * Paints a rounded, bordered background for a widget, choosing its colours at each paint so that a
 * change of scheme needs only a repaint.
 */
#include "pos/POSPanel.h"

#include "ui/POSChrome.h"

#include <QPainter>
#include <QPainterPath>

POSPanel::POSPanel(int radius, QWidget* parent, bool tileFill)
    : QWidget(parent)
    , m_radius(radius)
    , m_tile(tileFill)
{
}

void POSPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = POSChrome::isDark();
    QPainterPath shape;
    // The half-pixel inset centres the 1-pixel border on whole pixels; the bottom edge stays one
    // pixel higher.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5), m_radius, m_radius);
    p.fillPath(shape, m_tile ? POSChrome::tileFill(dark) : POSChrome::lightPanel(dark));
    p.setPen(QPen(POSChrome::panelBorder(dark), 1));
    p.drawPath(shape);
}
