#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// This server refuses some writes with a 2xx reply that says so (read by
// WriteOutcome). The refusal's reason in the server's words, else
// `fallback`; none when the reply is no refusal.
std::optional<QString> serverRefusal(const QJsonObject& reply, const QString& fallback);
