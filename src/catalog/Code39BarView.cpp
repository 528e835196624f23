/*
 * Paints a payload's modules as equal-width stripes, recomputed on each paint from the stored
 * text.
 */
#include "Code39BarView.h"

#include "catalog/Code39.h"

#include <QPainter>

#include <algorithm>

Code39BarView::Code39BarView(const QString& payload, QWidget* parent)
    : QWidget(parent)
    , m_payload(payload)
{
    setMinimumHeight(12);
}

void Code39BarView::setPayload(const QString& payload)
{
    if (payload == m_payload)
        return;
    m_payload = payload;
    update();
}

// The 64 modules of a three-character payload get 3.125 px each in 200 px; in 20 px they would get
// 0.3125, so 0.6 applies. Counts below 2 divide by one, which also covers zero.
qreal Code39BarView::moduleWidth(qreal viewWidth, qsizetype moduleCount)
{
    const qreal divisor = moduleCount < 2 ? 1.0 : qreal(moduleCount);
    return std::max(viewWidth / divisor, 0.6);
}

QSize Code39BarView::sizeHint() const
{
    return {200, 28};
}

void Code39BarView::paintEvent(QPaintEvent*)
{
    const QList<bool> modules = Code39::modules(m_payload);
    QPainter painter(this);
    painter.setClipRect(rect());
    const qreal unit = moduleWidth(width(), modules.size());
    const qreal h = height();
    for (qsizetype i = 0; i < modules.size(); ++i)
        painter.fillRect(QRectF(unit * qreal(i), 0, unit, h), modules.at(i) ? Qt::black : Qt::white);
}
