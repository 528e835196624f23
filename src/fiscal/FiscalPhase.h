#pragma once

#include <QColor>
#include <QString>

// What the fiscal sheets draw for a document's status: still in process,
// authorised, refused, or waiting for another attempt.
enum class FiscalPhase { waiting, authorized, rejected, retry };

namespace FiscalPhases {

// The status in lower case: "authorized" is authorised, "failed" and
// "rejected" are refused; anything else is `waiting` when the caller says the
// document is in process, else `retry`.
FiscalPhase of(const QString& status, bool waiting);

// "En proceso", "Autorizado", "Rechazado", "Reintento".
QString label(FiscalPhase phase);
// The symbol drawn in the status area; empty for `waiting` (a spinner).
QString symbol(FiscalPhase phase);
QColor tint(FiscalPhase phase);

// Statuses compared exactly (letter case counts).
bool isWaitingStatus(const QString& status);
bool isRetryableStatus(const QString& status);

} // namespace FiscalPhases
