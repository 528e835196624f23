#pragma once

#include "ui/CalendarRules.h"
#include "ui/OrbelCalendarCard.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

// The program's one date (and date-time) input: a compact field showing the
// date that opens a card with quick chips (today, yesterday, tomorrow), a
// month grid and, for date-times, hour and minute steppers. The caller owns
// the value: setDate() shows it, dateChanged() reports every edit.
class OrbelCalendarField : public QWidget, public CalendarCardSource {
    Q_OBJECT
public:
    explicit OrbelCalendarField(const QString& title = {}, const QDateTime& date = QDateTime::currentDateTime(),
                                bool showsTime = false, QWidget* parent = nullptr);
    ~OrbelCalendarField() override;

    QWidget* anchor() override { return this; }
    QDateTime date() const override { return m_date; }
    void setDate(const QDateTime& date);
    QString title() const { return m_title; }
    bool showsTime() const override { return m_showsTime; }
    // Any day in the month the grid shows.
    QDate cursor() const override { return m_cursor; }
    bool isOpen() const;
    // The card, or null once something destroyed it (the next open makes a
    // new one).
    OrbelCalendarCard* card() const;
    // The texts the field shows.
    QString dateText() const;
    QString timeText() const;
    // The date as the field draws it: "…" at its end when the field is too
    // narrow for it.
    QString shownDateText() const;
    // Compact: as tall as the program's selects and text fields, drawn like
    // them, with the time after the date on the same line, so the field sits
    // level in a row of them. The full field (a tile and two lines) stands
    // alone.
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }

    // ---- calendar rules, as CalendarRules gives them ----
    static QList<std::optional<QDate>> monthCells(QDate anyDayOfMonth) { return CalendarRules::monthCells(anyDayOfMonth); }
    static QDateTime atTimeOf(QDate day, const QDateTime& time) { return CalendarRules::atTimeOf(day, time); }
    static QDateTime atTime(QDate day, int hour, int minute) { return CalendarRules::atTime(day, hour, minute); }
    static QString prettyDate(const QDate& date) { return CalendarRules::prettyDate(date); }
    static QString monthTitle(const QDate& date) { return CalendarRules::monthTitle(date); }
    static QString shortTime(const QDateTime& date) { return CalendarRules::shortTime(date); }
    static QString capitalizeWords(const QString& text) { return CalendarRules::capitalizeWords(text); }

public Q_SLOTS:
    void openCard();
    void chooseDay(QDate day) override;
    // Now plus `offsetDays`, keeping the hour and minute of the date; the
    // grid moves to that month.
    void chooseOffset(int offsetDays) override;
    void shiftMonth(int months) override;
    // The steppers: wrap within their range without touching the day/hour.
    void stepHour(int delta) override;
    void stepMinute(int delta) override;

Q_SIGNALS:
    void dateChanged(const QDateTime& date);


private:
    void writeDate(const QDateTime& date);
    void refresh();
    OrbelCalendarCard* ensureCard();

    QString m_title;
    QDateTime m_date;
    bool m_showsTime = false;
    bool m_compact = false;
    QDate m_cursor;
    QLabel* m_titleLabel = nullptr;
    QWidget* m_button = nullptr;
    // Guarded: a parent or window teardown may destroy the card first.
    QPointer<OrbelCalendarCard> m_card;
};
