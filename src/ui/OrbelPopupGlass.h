#pragma once

#include <QWidget>

// The opaque background of a sheet panel, extended under its whole rect.
// The colour does not depend on the corner the caller gives.
class OrbelPopupGlass : public QWidget {
    Q_OBJECT
public:
    explicit OrbelPopupGlass(qreal corner = 0, QWidget* parent = nullptr);
    qreal corner() const { return m_corner; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_corner;
};
