/*
 * Reads a job sheet's raw JSON and works out the few values the repair list filters by and shows.
 * passes() calls the same stage, invoice and sync functions that classify a row, so a filter and a
 * row's class follow one rule. The remaining functions prepare dates and event text for display.
 * No state is kept between calls.
 */
#include "RepairListRules.h"

#include "core/DisplayFormat.h"

#include "RepairJob.h"
#include "core/JSONValue.h"

#include <QJsonArray>
#include <QLocale>

int RepairFilters::activeCount() const
{
    const QString all = QStringLiteral("all");
    int count = 0;
    for (const QString* value : {&service, &invoice, &stage, &sync})
        count += *value != all ? 1 : 0;
    if (from || to)
        ++count;
    return count;
}

namespace RepairListRules {

QString stage(const RepairJob& job)
{
    // The status text is tested before the completed flag, so "Entregado" gives "delivered" even
    // when is_completed_status is set. The words are fragments: "retir" matches both "Retirado"
    // and "Retirar".
    const QString status = job.status.toLower();
    for (const char* word : {"entreg", "retir", "deliver"}) {
        if (status.contains(QLatin1String(word)))
            return QStringLiteral("delivered");
    }
    const QJsonValue statusValue = job.raw.value(QStringLiteral("status"));
    if (statusValue.isObject()) {
        const QJsonValue flag = statusValue.toObject().value(QStringLiteral("is_completed_status"));
        // The flag counts when it reads as true or as the number 1.
        if (JSONValue::toBool(flag) == true || JSONValue::toInt(flag) == 1)
            return QStringLiteral("completed");
    }
    return QStringLiteral("waiting");
}

bool hasInvoice(const RepairJob& job)
{
    // A count above zero settles it; a missing or zero count still lets the arrays below prove a
    // link.
    if (JSONValue::toInt(job.raw.value(QStringLiteral("invoice_count"))).value_or(0) > 0)
        return true;
    for (const char* key : {"linked_invoices", "invoices", "invoice_nos"}) {
        if (!JSONValue::toArray(job.raw.value(QLatin1String(key))).isEmpty())
            return true;
    }
    return false;
}

RepairSyncState syncState(const RepairJob& job, const QHash<qint64, RepairSyncState>& states, bool online)
{
    const auto found = states.constFind(job.id);
    if (found != states.cend())
        return *found;
    if (job.id >= 0)
        return {};
    RepairSyncState pending;
    pending.phase = RepairSyncState::Phase::pending;
    pending.reason = online ? QStringLiteral("Esperando sincronización") : QStringLiteral("Sin conexión a Internet");
    return pending;
}

bool passes(const RepairJob& job, const RepairFilters& filters, const QHash<qint64, RepairSyncState>& states,
            bool online)
{
    const QString all = QStringLiteral("all");
    if (filters.service != all && JSONValue::textOr(job.raw, "service_type") != filters.service)
        return false;
    // Both sides are booleans: "linked" keeps rows with an invoice, and any other value except
    // "all" keeps rows without one.
    if (filters.invoice != all && (filters.invoice == QLatin1String("linked")) != hasInvoice(job))
        return false;
    if (filters.stage != all && stage(job) != filters.stage)
        return false;
    if (filters.sync != all && RepairSyncState::rawValue(syncState(job, states, online).phase) != filters.sync)
        return false;
    if (filters.from || filters.to) {
        // Ten characters hold "yyyy-MM-dd", whose text order is also date order. An empty text
        // sorts before every day, so it fails a "from" limit but passes a lone "to" limit.
        const QString created = JSONValue::textOr(job.raw, "created_at").left(10);
        if (filters.from && created < day(*filters.from))
            return false;
        if (filters.to && created > day(*filters.to))
            return false;
    }
    return true;
}

QString day(const QDateTime& date)
{
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString prettyDate(const QString& text)
{
    QString work = text;
    // "2024-05-03T10:20:30.000000Z" becomes "2024-05-03 10:20:30"; the cut at 19 characters drops
    // any other fraction. Each pattern below must match the whole remaining text.
    work.replace(QLatin1Char('T'), QLatin1Char(' '));
    work.remove(QStringLiteral(".000000Z"));
    work.remove(QLatin1Char('Z'));
    work = work.left(19);
    const QLocale posix(QLocale::C);
    QDateTime moment;
    for (const char* pattern : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        moment = posix.toDateTime(work, QLatin1String(pattern));
        if (moment.isValid())
            break;
    }
    if (!moment.isValid())
        return text;
    return DisplayFormat::longDate(moment);
}

QString latestEvent(const RepairJob& job)
{
    QString event = JSONValue::textOr(job.raw, "last_event");
    qsizetype start = 0;
    qsizetype end = event.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(event.at(start)))
        ++start;
    // Stopping at start keeps a text of blanks only from running past the front: both ends meet
    // and the result is empty.
    while (end > start && blank(event.at(end - 1)))
        --end;
    return event.mid(start, end - start);
}

bool isCommentEvent(const QString& event)
{
    return event.toLower().contains(QLatin1String("comentario"));
}

QString rowDate(const RepairJob& job)
{
    return JSONValue::firstText(job.raw, {"sort_at", "last_event_at"}).value_or(job.date);
}

} // namespace RepairListRules
