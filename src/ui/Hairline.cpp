/*
 * Paints a one-pixel line that stretches with its layout's width and keeps its height fixed.
 */
#include "Hairline.h"

#include "OrbelSurface.h"

#include <QPainter>

Hairline::Hairline(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), OrbelSurface::outline(OrbelSurface::isDark(this)));
}
