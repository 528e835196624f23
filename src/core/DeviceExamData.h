#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

class QJsonObject;
class QJsonValue;

// The flat record of one examination of a phone over USB: labelled readings
// plus the named values the rest of the system needs. Holds what the bridge
// put in, unvalidated; an empty text or an absent optional means "not read".
struct DeviceExamData {
    DeviceExamData(QHash<QString, QString> values, QString deviceName, QString model, QString productType, QString ios,
                   QString imei, QString serial, QString udid, std::optional<std::int64_t> batteryPercent,
                   std::optional<bool> charging, std::optional<std::int64_t> cycles,
                   std::optional<std::int64_t> healthPercent, QString colorName, QString storageGB);
    // The battery readings are absent.
    DeviceExamData(QHash<QString, QString> values, QString deviceName, QString model, QString productType, QString ios,
                   QString imei, QString serial, QString udid, QString colorName, QString storageGB);

    // Readings keyed by the label the bridge shows them under ("Hardware",
    // "Temperatura", "Edad batería", ...).
    QHash<QString, QString> values;
    QString deviceName;
    QString model;
    QString productType;
    // The version, then one space and the build identifier when known.
    QString ios;
    QString imei;
    QString serial;
    QString udid;
    std::optional<std::int64_t> batteryPercent;
    std::optional<bool> charging;
    std::optional<std::int64_t> cycles;
    std::optional<std::int64_t> healthPercent;
    QString colorName;
    QString storageGB;

    // Keys are the member names; the four battery readings are left out when
    // absent.
    QJsonObject toJson() const;
    // Throws DecodingError on a missing required key, a wrong type or a
    // value that is not an object; returns nothing partial.
    static DeviceExamData fromJson(const QJsonValue& json);

    friend bool operator==(const DeviceExamData&, const DeviceExamData&) = default;
};
