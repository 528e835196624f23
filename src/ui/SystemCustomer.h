#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// Recognises the walk-in (default) customer by one rule everywhere.
namespace SystemCustomer {

// True for the store's cached default customer id, a type "walk_in" or
// "walk-in" (any letter case), or a name that holds "walk-in", "walk in",
// "walkin" or "cliente generico" ignoring case and accents.
bool isDefault(qint64 id, const QString& name, const QString& type);
// The same with an explicit cached id (the store's, for isDefault()).
bool isDefault(qint64 id, const QString& name, const QString& type, std::optional<qint64> cachedDefaultID);
// The server's default-contact flag of one contact record ("is_default").
bool flag(const QJsonObject& contact);

} // namespace SystemCustomer
