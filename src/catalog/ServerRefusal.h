#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// This server refuses some writes with a 2xx reply whose "success" reads
// false (or 0). The refusal's reason: "msg", else "message", else
// `fallback`; none when the reply is no refusal.
std::optional<QString> serverRefusal(const QJsonObject& reply, const QString& fallback);
