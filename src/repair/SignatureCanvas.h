#pragma once

#include "repair/RepairSignatureController.h"

#include <QWidget>

// The drawing pad: a press starts a stroke at once, every move adds the
// pointer's position normalised to the pad (clamped to its edges), and the
// release hands a stroke of two points or more on. Draws the finished strokes
// and the one being drawn, black, 3 wide, round caps and joins, on white
// whatever the colour scheme.
class SignatureCanvas : public QWidget
{
    Q_OBJECT
public:
    using Stroke = RepairSignatureController::Stroke;

    explicit SignatureCanvas(QWidget* parent = nullptr);

    void setStrokes(const QList<Stroke>& strokes);
    const QList<Stroke>& strokes() const { return m_strokes; }
    const Stroke& active() const { return m_active; }

Q_SIGNALS:
    void strokeFinished(const SignatureCanvas::Stroke& stroke);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QList<Stroke> m_strokes;
    Stroke m_active;
    bool m_drawing = false;
};
