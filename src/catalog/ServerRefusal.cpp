/*
 * Hands the reply to WriteOutcome, so the refusal rule stays there.
 */
#include "ServerRefusal.h"

#include "backend/WriteOutcome.h"

std::optional<QString> serverRefusal(const QJsonObject& reply, const QString& fallback)
{
    return WriteOutcome::refusalOf(reply, fallback);
}
