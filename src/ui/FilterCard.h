#pragma once

#include <QFrame>

// A rounded card of the filter sheet and the summary strip: card fill,
// 1-point outline, optional soft shadow.
class FilterCard : public QFrame {
    Q_OBJECT
public:
    FilterCard(qreal corner, bool shadow, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateShadow();
    qreal m_corner;
    bool m_shadow;
};
