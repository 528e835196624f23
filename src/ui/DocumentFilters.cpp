/*
 * Turns the chosen date range into the start_date and end_date entries of a query map, and counts
 * the filters in force. The short applyDates supplies the current moment and the locale's first
 * day of the week to the long one, which picks the days. dateBounds runs that same path on an
 * empty map, so its days follow the same rules as the query's.
 */
#include "DocumentFilters.h"

#include <QLocale>

namespace {

QDateTime thirtyDaysBefore(const QDateTime& now)
{
    // Calendar days, not 30 x 24 hours.
    const QDateTime d = now.addDays(-30);
    return d.isValid() ? d : now;
}

} // namespace

DocumentFilters::DocumentFilters()
{
    const QDateTime now = QDateTime::currentDateTime();
    dateFrom = thirtyDaysBefore(now);
    dateTo = now;
}

// Without a dateFrom_ the start is thirty days before the current moment, not before dateTo_, so
// the two can lie further apart or even be reversed.
DocumentFilters::DocumentFilters(int rangeIndex_, std::optional<QDateTime> dateFrom_, QDateTime dateTo_,
                                 QString paymentStatus_, qint64 locationId_, QString shippingStatus_, QString source_,
                                 QString documentStatus_)
    : rangeIndex(rangeIndex_)
    , dateFrom(dateFrom_ ? *dateFrom_ : thirtyDaysBefore(QDateTime::currentDateTime()))
    , dateTo(std::move(dateTo_))
    , paymentStatus(std::move(paymentStatus_))
    , locationId(locationId_)
    , shippingStatus(std::move(shippingStatus_))
    , source(std::move(source_))
    , documentStatus(std::move(documentStatus_))
{
}

QString DocumentFilters::dayText(const QDateTime& moment)
{
    // The C locale: ASCII digits whatever the user's language or region.
    return QLocale::c().toString(moment.toLocalTime().date(), QStringLiteral("yyyy-MM-dd"));
}

void DocumentFilters::applyDates(QMap<QString, QString>& query) const
{
    applyDates(query, QDateTime::currentDateTime(), QLocale().firstDayOfWeek());
}

void DocumentFilters::applyDates(QMap<QString, QString>& query, const QDateTime& now, Qt::DayOfWeek firstDayOfWeek) const
{
    const QString start = QStringLiteral("start_date");
    const QString end = QStringLiteral("end_date");
    const QDate today = now.toLocalTime().date();
    switch (rangeIndex) {
    case 0:
        query[start] = dayText(now);
        query[end] = dayText(now);
        break;
    case 1: {
        const QDateTime y = now.addDays(-1);
        query[start] = dayText(y.isValid() ? y : now);
        query[end] = query[start];
        break;
    }
    case 2: {
        // Days gone since the week began; adding 7 keeps the remainder from going negative. With
        // Sunday (7) first and today a Wednesday (3), (3 - 7 + 7) % 7 = 3 days back, and on the
        // first day itself it is 0.
        const int back = (today.dayOfWeek() - int(firstDayOfWeek) + 7) % 7;
        query[start] = QLocale::c().toString(today.addDays(-back), QStringLiteral("yyyy-MM-dd"));
        query[end] = dayText(now);
        break;
    }
    case 3:
        query[start] = QLocale::c().toString(QDate(today.year(), today.month(), 1), QStringLiteral("yyyy-MM-dd"));
        query[end] = dayText(now);
        break;
    case 5:
        // As they are: no ordering, no clamping.
        query[start] = dayText(dateFrom);
        query[end] = dayText(dateTo);
        break;
    default: break;
    }
}

int DocumentFilters::activeCount() const
{
    // Each test adds 0 or 1. Range 0 with location 7 and the rest empty gives 2; custom dates
    // count once, not once per end.
    return int(rangeIndex != 4) + int(!paymentStatus.isEmpty()) + int(locationId != 0) + int(!shippingStatus.isEmpty())
        + int(!source.isEmpty()) + int(!documentStatus.isEmpty());
}

std::optional<DocumentFilters::Bounds> DocumentFilters::dateBounds() const
{
    QMap<QString, QString> q;
    applyDates(q);
    // The map started empty, so missing keys mean the range sets no dates, as with range 4.
    if (!q.contains(QStringLiteral("start_date")) || !q.contains(QStringLiteral("end_date")))
        return std::nullopt;
    return Bounds{q.value(QStringLiteral("start_date")), q.value(QStringLiteral("end_date"))};
}
