#pragma once

#include "store/RepairSyncState.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

struct RepairJob;

// The repair list's filter values. "all" turns a text filter off; the dates
// are inclusive calendar days.
struct RepairFilters
{
    std::optional<QDateTime> from;
    std::optional<QDateTime> to;
    QString service = QStringLiteral("all");
    QString invoice = QStringLiteral("all");
    QString stage = QStringLiteral("all");
    QString sync = QStringLiteral("all");

    // 0 to 5: one per text filter that is not "all", one for the period.
    int activeCount() const;
    bool operator==(const RepairFilters&) const = default;
};

// How the repair list classifies and shows a job sheet. Pure functions of
// the row, the outbox states and the online flag; thread-safe.
namespace RepairListRules {

// "delivered", "completed" or "waiting".
QString stage(const RepairJob& job);
// Whether an invoice is linked ("invoice_count" > 0, or an object in
// "linked_invoices", "invoices" or "invoice_nos").
bool hasInvoice(const RepairJob& job);
// The outbox state of the row; without one, a server row is in sync and a
// row made here (negative id) waits, with a reason that says why.
RepairSyncState syncState(const RepairJob& job, const QHash<qint64, RepairSyncState>& states, bool online);
// Whether the row passes every filter.
bool passes(const RepairJob& job, const RepairFilters& filters, const QHash<qint64, RepairSyncState>& states,
            bool online);
// "yyyy-MM-dd" of a moment in the local time zone.
QString day(const QDateTime& date);
// A stored timestamp as "d MMM HH:mm" in Spanish, local time; the input
// unchanged when it reads as no date.
QString prettyDate(const QString& text);
// "last_event" trimmed of blanks and tabs; empty when absent.
QString latestEvent(const RepairJob& job);
// Whether an event text names a comment.
bool isCommentEvent(const QString& event);
// The row's date: "sort_at", else "last_event_at", else the creation date.
QString rowDate(const RepairJob& job);

} // namespace RepairListRules
