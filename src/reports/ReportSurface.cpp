/*
 * Paints a frame's background from stored colours, stroke width and corner radius. The setters
 * only record values and schedule a repaint; paintEvent then picks between a plain rectangle fill
 * and an antialiased rounded shape. A valid gradient end colour is what marks the fill as a
 * gradient.
 */
#include "ReportSurface.h"

#include <QLinearGradient>
#include <QPainter>

ReportSurface::ReportSurface(QWidget* parent)
    : QFrame(parent)
{
}

ReportSurface::ReportSurface(const QColor& fill, double radius, QWidget* parent)
    : QFrame(parent), m_fill(fill), m_radius(radius)
{
}

void ReportSurface::setFill(const QColor& fill)
{
    m_fill = fill;
    // An invalid end colour switches the gradient off; otherwise paintEvent would keep blending
    // towards the old one.
    m_gradientEnd = QColor();
    update();
}

void ReportSurface::setGradient(const QColor& from, const QColor& to)
{
    m_fill = from;
    m_gradientEnd = to;
    update();
}

void ReportSurface::setStroke(const QColor& color, double width)
{
    m_stroke = color;
    m_strokeWidth = width;
    update();
}

void ReportSurface::setRadius(double radius)
{
    m_radius = radius;
    update();
}

void ReportSurface::paintEvent(QPaintEvent*)
{
    const bool stroked = m_strokeWidth > 0 && m_stroke.isValid() && m_stroke.alpha() > 0;
    if (m_radius <= 0 && !stroked && !m_gradientEnd.isValid()) {
        if (m_fill.isValid() && m_fill.alpha() > 0)
            QPainter(this).fillRect(rect(), m_fill);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke lies inside the edge, as a border would.
    const double inset = stroked ? m_strokeWidth / 2 : 0;
    // A pen is centred on its path, so a stroke 2 wide moves the box in by 1 and stays within the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (m_gradientEnd.isValid()) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, m_fill);
        gradient.setColorAt(1, m_gradientEnd);
        painter.setBrush(gradient);
    } else {
        painter.setBrush(m_fill.isValid() ? QBrush(m_fill) : QBrush(Qt::NoBrush));
    }
    painter.setPen(stroked ? QPen(m_stroke, m_strokeWidth) : QPen(Qt::NoPen));
    const double radius = std::max(0.0, m_radius - inset);
    painter.drawRoundedRect(box, radius, radius);
}
