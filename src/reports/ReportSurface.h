#pragma once

#include <QColor>
#include <QFrame>

// A painted surface for the hub and its dashboards: a fill (one colour or a
// diagonal gradient), an optional stroke inside its edge, rounded corners.
// Stands in for style-sheet backgrounds: one style sheet anywhere above a
// widget makes it and every child slow to polish and to paint.
class ReportSurface : public QFrame
{
    Q_OBJECT
public:
    explicit ReportSurface(QWidget* parent = nullptr);
    ReportSurface(const QColor& fill, double radius, QWidget* parent = nullptr);

    QColor fill() const { return m_fill; }
    void setFill(const QColor& fill);
    // From the top-left corner to the bottom-right one, in either reading direction.
    void setGradient(const QColor& from, const QColor& to);
    void setStroke(const QColor& color, double width = 1);
    void setRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_gradientEnd;
    QColor m_stroke;
    double m_strokeWidth = 0;
    double m_radius = 0;
};
