#pragma once

#include <QWidget>

class QTimer;
class QVariantAnimation;
class SplashController;

// The splash: the brand, then either a spinner with one status line or,
// during the first download, the checklist of the download steps and the
// meter with percentage and detail line. Always dark; takes no input.
class OrbelSplashView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double entrance READ entrance NOTIFY entranceChanged)
public:
    OrbelSplashView(const QString& status, bool meter, QWidget* parent = nullptr);
    ~OrbelSplashView() override;

    SplashController* controller() const { return m_controller; }
    void setStatus(const QString& status);
    // 0 before the entrance animation, 1 once the brand is in place.
    double entrance() const { return m_entrance; }

Q_SIGNALS:
    void entranceChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void paintSpinner(QPainter& painter, QPointF centre, double radius, const QColor& colour) const;

    SplashController* m_controller = nullptr;
    QVariantAnimation* m_spin = nullptr;
    QVariantAnimation* m_appear = nullptr;
    QTimer* m_fill = nullptr;
    double m_entrance = 0;
    double m_angle = 0;
    double m_shownProgress = 0;
};
