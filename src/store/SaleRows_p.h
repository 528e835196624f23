#pragma once

// Which of a sale's local rows is the sale (not installed beyond the store
// library). An edit of a stored sale made here is kept as a row of its own
// carrying the sale's server id, so one server sale may have several rows:
// the sale is its newest row the server did not refuse (the newest refused
// one when all were). A row without a server id is a sale of its own.

#include <QString>

namespace salerows {

// The rows of one sale ordered so the one that is the sale comes first;
// `table` is the name or alias the query gives ob_ticket.
inline QString saleFirst(const QString& table)
{
    return QStringLiteral("%1.status='rejected', %1.id DESC").arg(table);
}

// True for the row of `table` that is its sale: every reader that lists,
// counts or opens stored sales takes only that row.
inline QString isTheSale(const QString& table)
{
    return QStringLiteral("(%1.server_id IS NULL OR %1.server_id=0 OR %1.id=(SELECT kept.id FROM ob_ticket kept "
                          "WHERE kept.server_id=%1.server_id ORDER BY %2 LIMIT 1))")
        .arg(table, saleFirst(QStringLiteral("kept")));
}

// True for a row of `table` that is not its sale, found among the few
// server ids with more than one row only: a reader of every sale counts
// from its own index alone, without reading each row, then takes these off.
inline QString isAnotherRowOfItsSale(const QString& table)
{
    return QStringLiteral("(%1.server_id IN (SELECT server_id FROM ob_ticket WHERE server_id>0 GROUP BY server_id "
                          "HAVING COUNT(*)>1) AND NOT %2)")
        .arg(table, isTheSale(table));
}

} // namespace salerows
