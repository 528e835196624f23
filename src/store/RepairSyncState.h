#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// The sync badge of one repair job sheet, derived from its unsent outbox
// rows. A job without a state is in sync.
struct RepairSyncState {
    enum class Phase { synced, pending, error };

    Phase phase = Phase::synced;
    // The explanation shown with the badge.
    std::optional<QString> reason;
    qint64 attempts = 0;

    static QString rawValue(Phase phase);
    static std::optional<Phase> fromRaw(const QString& text);

    friend bool operator==(const RepairSyncState&, const RepairSyncState&) = default;
};

inline size_t qHash(RepairSyncState::Phase phase, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(phase), seed);
}
