#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class OrbelCalendarCard;

// The program's one date (and date-time) input: a compact field showing the
// date that opens a card with quick chips (today, yesterday, tomorrow), a
// month grid and, for date-times, hour and minute steppers. The caller owns
// the value: setDate() shows it, dateChanged() reports every edit.
class OrbelCalendarField : public QWidget {
    Q_OBJECT
public:
    explicit OrbelCalendarField(const QString& title = {}, const QDateTime& date = QDateTime::currentDateTime(),
                                bool showsTime = false, QWidget* parent = nullptr);
    ~OrbelCalendarField() override;

    QDateTime date() const { return m_date; }
    void setDate(const QDateTime& date);
    QString title() const { return m_title; }
    bool showsTime() const { return m_showsTime; }
    // Any day in the month the grid shows.
    QDate cursor() const { return m_cursor; }
    bool isOpen() const;
    // The card, or null once something destroyed it (the next open makes a
    // new one).
    OrbelCalendarCard* card() const;
    // The texts the field shows.
    QString dateText() const;
    QString timeText() const;

    // ---- calendar rules (the current calendar and time zone) ----
    // The grid of a month: blanks up to the weekday of the 1st (the grid
    // starts on Sunday), every day, blanks up to a multiple of 7.
    static QList<std::optional<QDate>> monthCells(QDate anyDayOfMonth);
    // `day` at the hour and minute of `time`, seconds 0. A time the clock
    // skips (daylight-saving gap) lands on the next existing time; a repeated
    // time takes its first occurrence.
    static QDateTime atTimeOf(QDate day, const QDateTime& time);
    static QDateTime atTime(QDate day, int hour, int minute);
    // "EEE d MMM yyyy" / "MMMM yyyy" in Spanish, capitalised word by word.
    static QString prettyDate(const QDate& date);
    static QString monthTitle(const QDate& date);
    static QString shortTime(const QDateTime& date);
    static QString capitalizeWords(const QString& text);

public Q_SLOTS:
    void openCard();
    void chooseDay(QDate day);
    // Now plus `offsetDays`, keeping the hour and minute of the date; the
    // grid moves to that month.
    void chooseOffset(int offsetDays);
    void shiftMonth(int months);
    // The steppers: wrap within their range without touching the day/hour.
    void stepHour(int delta);
    void stepMinute(int delta);

Q_SIGNALS:
    void dateChanged(const QDateTime& date);

private:
    void writeDate(const QDateTime& date);
    void refresh();
    OrbelCalendarCard* ensureCard();

    QString m_title;
    QDateTime m_date;
    bool m_showsTime = false;
    QDate m_cursor;
    QLabel* m_titleLabel = nullptr;
    QWidget* m_button = nullptr;
    // Guarded: a parent or window teardown may destroy the card first.
    QPointer<OrbelCalendarCard> m_card;
};
