#pragma once

#include <cmath>
#include "ReportSurface.h"
#include "ReportVisuals.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <algorithm>

// The painted pieces the dashboards and the report tables are made of.
namespace ReportDashboards::detail {

using namespace ReportVisuals;

inline QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

inline QColor alpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

inline QColor secondary(bool dark)
{
    return OrbelSurface::secondaryText(dark);
}

inline QColor primary(bool dark)
{
    return dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

// Cards, tiles and dots are painted, not styled: no widget of a dashboard
// carries a style sheet but the few buttons, so polishing and painting a
// dashboard stay cheap.
inline ReportSurface* card(const QString& name, const QColor& fill, const QColor& stroke, int radius, QWidget* parent,
                           double strokeWidth = 1)
{
    auto* frame = new ReportSurface(fill, radius, parent);
    frame->setObjectName(name);
    frame->setStroke(stroke, strokeWidth);
    return frame;
}

inline void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// A round dot of a legend.
inline ReportSurface* dot(int size, const QColor& color, QWidget* parent)
{
    auto* surface = new ReportSurface(color, size / 2.0, parent);
    surface->setFixedSize(size, size);
    return surface;
}

// A glyph on a soft rounded square.
class Tile : public QLabel
{
public:
    Tile(int size, const QColor& fill, double radius, QWidget* parent)
        : QLabel(parent), m_fill(fill), m_radius(radius)
    {
        setFixedSize(size, size);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_fill);
            painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor m_fill;
    double m_radius;
};

// The sizes and weights of text(): kept with fontsInUse() (ReportDashboards.cpp).
inline QLabel* text(const QString& value, QWidget* parent, const QColor& color, double points,
                    int weight = QFont::Normal, bool mono = false)
{
    auto* label = new QLabel(value, parent);
    QFont font = label->font();
    if (mono)
        font.setStyleHint(QFont::Monospace), font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(points);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

inline QLabel* icon(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::tinted(symbol, size, color, parent ? parent->devicePixelRatioF() : 1.0));
    return label;
}

// A capsule track with a coloured bar from the leading edge.
class Bar : public QWidget
{
public:
    Bar(double fraction, double minimum, int height, QColor color, QColor track, QWidget* parent)
        // A figure the server did not give draws no bar (its text says "—").
        : QWidget(parent), m_fraction(std::isfinite(fraction) ? fraction : 0), m_minimum(minimum), m_color(color),
          m_track(track)
    {
        setFixedHeight(height);
        setMinimumWidth(40);
    }
    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const double r = height() / 2.0;
        p.setBrush(m_track);
        p.drawRoundedRect(rect(), r, r);
        const double w = std::max(width() * m_fraction, m_minimum);
        QRectF bar(0, 0, std::min<double>(w, width()), height());
        if (layoutDirection() == Qt::RightToLeft)
            bar.moveRight(width());
        p.setBrush(m_color);
        p.drawRoundedRect(bar, r, r);
    }

private:
    double m_fraction;
    double m_minimum;
    QColor m_color;
    QColor m_track;
};

} // namespace ReportDashboards::detail
