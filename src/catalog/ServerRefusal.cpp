#include "ServerRefusal.h"

#include "backend/WriteOutcome.h"

std::optional<QString> serverRefusal(const QJsonObject& reply, const QString& fallback)
{
    const WriteOutcome outcome = WriteOutcome::fromReply(reply);
    if (!outcome.refused())
        return std::nullopt;
    return WriteOutcome::wordsOf(reply).value_or(fallback);
}
