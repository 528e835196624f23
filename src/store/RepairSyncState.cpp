/*
 * Turns a sync phase into text and back, both directions sharing the spellings in rawValue.
 */
#include "store/RepairSyncState.h"

QString RepairSyncState::rawValue(Phase phase)
{
    switch (phase) {
    case Phase::synced:
        return QStringLiteral("synced");
    case Phase::pending:
        return QStringLiteral("pending");
    case Phase::error:
        return QStringLiteral("error");
    }
    return {};
}

std::optional<RepairSyncState::Phase> RepairSyncState::fromRaw(const QString& text)
{
    // A new phase must be listed here too, or its text reads as nullopt, as "Pending" does: case
    // counts.
    for (Phase phase : {Phase::synced, Phase::pending, Phase::error}) {
        if (rawValue(phase) == text)
            return phase;
    }
    return std::nullopt;
}
