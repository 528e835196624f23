#pragma once

#include <QDate>
#include <QDateTime>
#include <QFrame>

class QGridLayout;
class QLabel;
class QToolButton;
class QAbstractButton;

// What the card shows and edits: the date field that opens it.
class CalendarCardSource {
public:
    virtual ~CalendarCardSource() = default;
    // The widget the card opens from (its parent, palette and window).
    virtual QWidget* anchor() = 0;
    virtual QDateTime date() const = 0;
    // Any day in the month the grid shows.
    virtual QDate cursor() const = 0;
    virtual bool showsTime() const = 0;
    virtual void chooseDay(QDate day) = 0;
    virtual void chooseOffset(int offsetDays) = 0;
    virtual void shiftMonth(int months) = 0;
    virtual void stepHour(int delta) = 0;
    virtual void stepMinute(int delta) = 0;
};

// The popover card of the date field (OrbelCalendarField) (a Qt::Popup window: a click
// outside closes it; picking a day, chip, month or time does not).
class OrbelCalendarCard : public QFrame {
    Q_OBJECT
public:
    explicit OrbelCalendarCard(CalendarCardSource* source);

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

    CalendarCardSource* m_field;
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
