#pragma once

#include <QWidget>

class QTimer;

// Three dots with a highlight that moves one place every 380 ms while shown.
class LoginWaitDots : public QWidget
{
    Q_OBJECT
public:
    explicit LoginWaitDots(QWidget* parent = nullptr);

    // The highlighted dot: 0, 1 or 2.
    int phase() const { return m_phase; }
    QSize sizeHint() const override { return {28, 8}; }

    static constexpr int stepMs = 380;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_timer;
    int m_phase = 0;
};
