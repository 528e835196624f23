/*
 * Draws three dots and moves the highlight with a timer that runs only between the show and hide
 * events, so no steps are taken while hidden.
 */
#include "LoginWaitDots.h"

#include "LoginPalette.h"

#include <QPainter>
#include <QTimer>

LoginWaitDots::LoginWaitDots(QWidget* parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("loginWaitDots"));
    setFixedSize(sizeHint());
    m_timer->setInterval(stepMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % 3;
        update();
    });
}

void LoginWaitDots::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // At the fixed 28 by 8 size, top is 1 and the dots start at x 0, 11 and 22, the last ending at
    // 28.
    const qreal top = (height() - 6) / 2.0;
    for (int i = 0; i < 3; ++i) {
        QColor color = LoginPalette::primary();
        color.setAlphaF(i == m_phase ? 1.0f : 0.28f);
        p.setBrush(color);
        p.drawEllipse(QRectF(i * 11.0, top, 6, 6));
    }
}

void LoginWaitDots::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void LoginWaitDots::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}
