#pragma once

#include <QColor>
#include <QWidget>

// A box with rounded corners in one fill colour and an optional 1-pixel
// outline: the repair sheets' cards, icon tiles and editor frames.
class RepairRoundedBox : public QWidget
{
    Q_OBJECT
public:
    explicit RepairRoundedBox(qreal radius, QWidget* parent = nullptr);

    QColor fill() const { return m_fill; }
    QColor outline() const { return m_outline; }
    // An invalid or transparent outline draws none. Repaints.
    void setColors(const QColor& fill, const QColor& outline);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_outline;
};
