#pragma once

#include "core/JSONValue.h"

#include <QLatin1String>
#include <QtGlobal>

#include <array>

// The sums a list of invoices or purchases shows under its filters: every
// row's total, the paid ones and the ones still owed. A row whose total the
// server did not give (or gave beyond what money can be) is left out of each
// sum it belongs to and counted in `missing` (total, paid, due), so that the
// strip can say a sum is incomplete instead of counting it as zero.
struct ListSums {
    double total = 0;
    double paid = 0;
    double due = 0;
    std::array<qsizetype, 3> missing{};

    // Rows carry `double total` and `QString paymentStatus`; a partial
    // payment counts whole as owed, as the server's own lists do.
    template <typename Rows>
    static ListSums of(const Rows& rows)
    {
        ListSums out;
        for (const auto& row : rows) {
            // A row still to be sent says its money apart from its state.
            const QString& state = [&row]() -> const QString& {
                if constexpr (requires { row.paidState; }) {
                    if (!row.paidState.isEmpty())
                        return row.paidState;
                }
                return row.paymentStatus;
            }();
            const bool paid = state == QLatin1String("paid");
            const bool due = state == QLatin1String("due")
                || state == QLatin1String("partial") || state == QLatin1String("overdue");
            if (!JSONValue::isAmount(row.total)) {
                ++out.missing[0];
                out.missing[1] += paid ? 1 : 0;
                out.missing[2] += due ? 1 : 0;
                continue;
            }
            out.total += row.total;
            out.paid += paid ? row.total : 0;
            out.due += due ? row.total : 0;
        }
        return out;
    }
};
