#pragma once

#include <QFrame>

// A card: rounded rectangle filled with the card colour and stroked with a
// 1-point outline (light) or white at 12 % (dark). Children are clipped by
// the layout margins the caller gives.
class CoolGlass : public QFrame {
    Q_OBJECT
public:
    explicit CoolGlass(qreal corner = 14, QWidget* parent = nullptr);
    qreal corner() const { return m_corner; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_corner;
};
