#pragma once

#include <QAbstractButton>

// The capsule button in a list's header that opens its filter sheet and
// shows how many filters are active (no number for 0 or less).
class FilterLaunchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FilterLaunchButton(QWidget* parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count);
    // What the badge shows; empty when no number is shown.
    QString badgeText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count = 0;
};
