/*
 * Records pen strokes made with the left button and paints them on a rounded pad. Points are kept
 * as fractions of the widget's size, so a resize scales the drawing. A finished stroke leaves
 * through strokeFinished() and is not added to m_strokes here: it stays on the pad only if the
 * receiver passes the new list to setStrokes().
 */
#include "repair/SignatureCanvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

SignatureCanvas::SignatureCanvas(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("signatureCanvas"));
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void SignatureCanvas::setStrokes(const QList<Stroke>& strokes)
{
    m_strokes = strokes;
    update();
}

void SignatureCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pad stays white in the dark scheme: ink is always black.
    QPainterPath pad;
    pad.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(pad, Qt::white);
    painter.setPen(QPen(QColor(128, 140, 160, 110), 1));
    painter.drawPath(pad);

    const double w = width();
    const double h = height();
    QPainterPath path;
    auto add = [&](const Stroke& stroke) {
        // A click without a move has one point and draws nothing, matching the release, which does
        // not emit it either.
        if (stroke.size() < 2)
            return;
        // On a pad of 400 by 200, the point (0.5, 0.25) lands at (200, 50).
        path.moveTo(stroke[0].x() * w, stroke[0].y() * h);
        for (qsizetype i = 1; i < stroke.size(); ++i)
            path.lineTo(stroke[i].x() * w, stroke[i].y() * h);
    };
    for (const Stroke& stroke : m_strokes)
        add(stroke);
    add(m_active);
    QPen pen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void SignatureCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_drawing = true;
    m_active = {RepairSignatureController::normalised(event->position(), size())};
    update();
}

void SignatureCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drawing)
        return;
    m_active.append(RepairSignatureController::normalised(event->position(), size()));
    update();
}

void SignatureCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_drawing || event->button() != Qt::LeftButton)
        return;
    m_drawing = false;
    // Copied and cleared before the signal, so a receiver calling setStrokes() at once does not
    // have the stroke painted twice.
    const Stroke finished = m_active;
    m_active.clear();
    update();
    if (finished.size() >= 2)
        Q_EMIT strokeFinished(finished);
}
