#pragma once

#include <QFrame>

class QGridLayout;
class QLabel;
class QToolButton;
class QAbstractButton;
class OrbelCalendarField;

// The popover card of an OrbelCalendarField (a Qt::Popup window: a click
// outside closes it; picking a day, chip, month or time does not).
class OrbelCalendarCard : public QFrame {
    Q_OBJECT
public:
    explicit OrbelCalendarCard(OrbelCalendarField* field);

    void refresh();
    // The day cell showing `dayOfMonth` in the current grid, if any.
    QAbstractButton* dayButton(int dayOfMonth) const;
    QString monthTitleText() const;
    QString headerText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuildGrid();

    OrbelCalendarField* m_field;
    QLabel* m_header = nullptr;
    QLabel* m_headerTime = nullptr;
    QLabel* m_month = nullptr;
    QGridLayout* m_grid = nullptr;
    QWidget* m_timeRow = nullptr;
    QLabel* m_hour = nullptr;
    QLabel* m_minute = nullptr;
    QList<QAbstractButton*> m_dayCells;
    QList<QWidget*> m_themed;
};
