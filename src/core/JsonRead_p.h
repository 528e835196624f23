#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

// Strict readers for the JSON forms of the device types: each throws
// DecodingError rather than guessing, unlike the loose readers used for
// server replies.
namespace orbel::core::json {

QJsonObject requireObject(const QJsonValue& json, const QString& what);
QString requireString(const QJsonObject& object, const QString& key);
QJsonObject requireObjectKey(const QJsonObject& object, const QString& key);
// Missing or null gives absent; anything but a whole number throws.
std::optional<std::int64_t> optionalInteger(const QJsonObject& object, const QString& key);
// Missing or null gives absent; anything but a boolean throws.
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key);

} // namespace orbel::core::json
