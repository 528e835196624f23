/*
 * Works out what the calendar shows and which moment a picked day and time mean. monthCells and
 * weekdayHeadings share one column order, Sunday first, and must change together. atTimeOf hands
 * over to atTime, which settles times that the clock skips or repeats. The text functions take
 * names from DisplayFormat's locale and pass them through capitalizeWords.
 */
#include "ui/CalendarRules.h"

#include "core/DisplayFormat.h"

#include <QLocale>

namespace CalendarRules {

QList<std::optional<QDate>> monthCells(QDate anyDayOfMonth)
{
    QList<std::optional<QDate>> cells;
    const QDate first(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
    if (!first.isValid())
        return cells;
    // Qt numbers Monday 1 .. Sunday 7; the grid starts on Sunday.
    const int leading = first.dayOfWeek() % 7;
    // A month starting on Wednesday (3) gets three blanks; one starting on Sunday (7 % 7 = 0) gets
    // none.
    for (int i = 0; i < leading; ++i)
        cells.append(std::nullopt);
    const int count = first.daysInMonth() > 0 ? first.daysInMonth() : 30;
    for (int i = 0; i < count; ++i)
        cells.append(first.addDays(i));
    // With 6 blanks and 31 days there are 37 cells, filled up to 42; 28 days starting on Sunday
    // need no blanks.
    while (cells.size() % 7 != 0)
        cells.append(std::nullopt);
    return cells;
}

QDateTime atTimeOf(QDate day, const QDateTime& time)
{
    // Without a valid time the day is set to noon.
    const QTime t = time.isValid() ? time.time() : QTime(12, 0);
    return atTime(day, t.hour(), t.minute());
}

QDateTime atTime(QDate day, int hour, int minute)
{
    const QTime wanted(hour, minute, 0);
    QDateTime result(day, wanted);
    // Date and time are compared as well, since a valid result may have been moved to another
    // clock time. If 02:00 to 03:00 is skipped, 02:30 fails up to m = 29 and m = 30 gives 03:00.
    if (!result.isValid() || result.date() != day || result.time() != wanted) {
        // The clock skips this time: take the first minute that exists after it.
        for (int m = 1; m < 24 * 60; ++m) {
            const QTime t = wanted.addSecs(m * 60);
            // QTime wraps at midnight, so a smaller time means the search has left the day.
            if (t < wanted)
                break; // past midnight
            const QDateTime candidate(day, t);
            if (candidate.isValid() && candidate.date() == day && candidate.time() == t)
                return candidate;
        }
        return result.isValid() ? result : QDateTime(day, QTime(0, 0));
    }
    // A repeated time (clocks set back): prefer the earlier occurrence.
    for (const qint64 back : {3600LL, 1800LL}) {
        // Steps back one hour, then half an hour, to cover both sizes of clock change. Only a
        // moment with the same day and clock time counts: an hour before the second 01:30 may read
        // 01:30 too, while an hour before an ordinary 10:00 reads 09:00.
        const QDateTime earlier = QDateTime::fromMSecsSinceEpoch(result.toMSecsSinceEpoch() - back * 1000);
        if (earlier.date() == day && earlier.time() == wanted)
            return earlier;
    }
    return result;
}

QString capitalizeWords(const QString& text)
{
    QString out = text;
    bool startOfWord = true;
    for (QChar& c : out) {
        if (c.isLetter()) {
            c = startOfWord ? c.toUpper() : c.toLower();
            startOfWord = false;
        } else {
            // A digit does not begin a word but other signs do: "15 dic 2026" becomes "15 Dic
            // 2026", and "3PM" becomes "3pm".
            startOfWord = !c.isDigit();
        }
    }
    return out;
}

QString prettyDate(const QDate& date)
{
    if (!date.isValid())
        return QString();
    QString weekday = DisplayFormat::namesLocale().dayName(date.dayOfWeek(), QLocale::ShortFormat);
    if (weekday.endsWith(QLatin1Char('.')))
        weekday.chop(1);
    return capitalizeWords(weekday + QLatin1Char(' ') + DisplayFormat::shortDate(date));
}

QString prettyDateShort(const QDate& date)
{
    return date.isValid() ? capitalizeWords(DisplayFormat::shortDate(date)) : QString();
}

QStringList weekdayHeadings(QLocale::FormatType format)
{
    const QLocale locale = DisplayFormat::namesLocale();
    QStringList names;
    for (int i = 0; i < 7; ++i) {
        // Qt's Sunday is 7, so column 0 asks for 7 and columns 1 to 6 for Monday to Saturday.
        QString name = locale.dayName(i == 0 ? 7 : i, format);
        if (name.endsWith(QLatin1Char('.')))
            name.chop(1);
        names << capitalizeWords(name);
    }
    return names;
}

QString monthTitle(const QDate& date)
{
    return capitalizeWords(DisplayFormat::namesLocale().standaloneMonthName(date.month()) + QLatin1Char(' ') + QString::number(date.year()));
}

QString shortTime(const QDateTime& date)
{
    return DisplayFormat::time(date);
}

} // namespace CalendarRules
