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
    // (no connection, a reply without the sale): the edit then goes as it
    // is, and its send says the rest.
    QJsonObject fresh;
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

} // namespace StoredSaleRecheck
