#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QStringList>
#include <QString>

#include <optional>

// The calendar rules of the date field and its card (the current calendar
// and time zone).
namespace CalendarRules {

// The grid of a month: blanks up to the weekday of the 1st (the grid starts
// on Sunday), every day, blanks up to a multiple of 7.
QList<std::optional<QDate>> monthCells(QDate anyDayOfMonth);
// `day` at the hour and minute of `time`, seconds 0. A time the clock skips
// (daylight-saving gap) lands on the next existing time; a repeated time
// takes its first occurrence.
QDateTime atTimeOf(QDate day, const QDateTime& time);
QDateTime atTime(QDate day, int hour, int minute);
// The weekday and short date, and the month and year, after the chosen
// language, capitalised word by word.
QString prettyDate(const QDate& date);
// The same without its weekday ("15 Dic 2026"), for a field too narrow for
// the whole.
QString prettyDateShort(const QDate& date);
QString monthTitle(const QDate& date);
QString shortTime(const QDateTime& date);
QString capitalizeWords(const QString& text);
// The seven weekday names of the chosen language, Sunday first, in `format`
// (capitalised, without an abbreviation's full stop): the month grid's heading.
QStringList weekdayHeadings(QLocale::FormatType format);

} // namespace CalendarRules
