#pragma once

#include "core/StoredSaleChanges.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>

// An edit of a stored sale is sent as a PUT the server rebuilds the whole
// sale from: just before it, the sale is read again and compared with the
// copy the edit was made over, so a change made elsewhere meanwhile (a
// payment taken at another till) is not written over unseen. Read by every
// screen that edits a stored sale online.
namespace StoredSaleRecheck {

struct Found {
    // The sale as the server holds it now; empty when it could not be read
    // (no connection, a busy or failing server, a time-out, a reply without
    // the sale). An edit is never sent unchecked: it is queued with the sale
    // it was made over, for the push to check, or kept for another try.
    QJsonObject fresh;
    // Why it could not be read, for the cashier.
    QString unreadWhy;
    StoredSaleChanges::Changes changes;
    // Its number, else "#<id>", bounded for a sentence.
    QString invoice;

    bool read() const { return !fresh.isEmpty(); }
    bool changed() const { return changes.any(); }
};

// Reads `sell/:id` with `token` and compares it with `opened`.
QCoro::Task<Found> readAgain(std::int64_t id, QJsonObject opened, QString token);

// What the cashier reads when the sale changed elsewhere and nothing was
// saved; `after` follows the list of changes (what became of the edit).
QString changedElsewhereText(const Found& found, const QString& after);

// What the user reads when the sale could not be read again before its
// edit; `after` says what became of the edit.
QString unreadText(const Found& found, const QString& invoice, const QString& after);

} // namespace StoredSaleRecheck
