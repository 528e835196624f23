#pragma once

#include "core/DiagnosticField.h"
#include "core/RawValue.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

class QJsonObject;
class QJsonValue;

// The structured picture of one phone at one moment; every value carries
// where it came from, how far it is trusted and whether it could be read.
// Built by DeviceSnapshotMapper; a plain value.
struct DeviceSnapshot {
    using TextField = DiagnosticField<QString>;
    using IntegerField = DiagnosticField<std::int64_t>;
    using BoolField = DiagnosticField<bool>;

    enum class ConnectionState { disconnected, connecting, connected, locked, untrusted };

    // The groups default every field; their JSON form is an object keyed by
    // field name holding each field's JSON form, every key required.
    struct DeviceIdentityInfo {
        TextField deviceName;
        TextField productType;
        TextField productVersion;
        TextField iosBuild;
        TextField serialNumber;
        TextField udid;
        TextField ecid;
        TextField chipID;
        TextField boardID;
        TextField hardwareModel;
        TextField modelNumber;
        TextField marketingName;
        TextField region;
        TextField language;
        TextField activationState;
        TextField pairingState;
        TextField developerMode;
        TextField color;

        QJsonObject toJson() const;
        static DeviceIdentityInfo fromJson(const QJsonValue& json);
        friend bool operator==(const DeviceIdentityInfo&, const DeviceIdentityInfo&) = default;
    };

    struct DeviceNetworkInfo {
        TextField wifiMAC;
        TextField bluetoothMAC;
        TextField imei;
        TextField meid;
        TextField iccid;
        TextField basebandVersion;

        QJsonObject toJson() const;
        static DeviceNetworkInfo fromJson(const QJsonValue& json);
        friend bool operator==(const DeviceNetworkInfo&, const DeviceNetworkInfo&) = default;
    };

    struct DeviceStorageInfo {
        TextField capacity;
        TextField available;

        QJsonObject toJson() const;
        static DeviceStorageInfo fromJson(const QJsonValue& json);
        friend bool operator==(const DeviceStorageInfo&, const DeviceStorageInfo&) = default;
    };

    // Temperature, voltage and capacities are texts as read, with their unit.
    struct DeviceBatteryInfo {
        IntegerField percentage;
        BoolField charging;
        IntegerField cycleCount;
        TextField designCapacity;
        TextField fullChargeCapacity;
        IntegerField healthPercent;
        TextField temperature;
        TextField voltage;
        TextField ageSummary;
        TextField classification;

        QJsonObject toJson() const;
        static DeviceBatteryInfo fromJson(const QJsonValue& json);
        friend bool operator==(const DeviceBatteryInfo&, const DeviceBatteryInfo&) = default;
    };

    DeviceSnapshot(QDateTime timestamp, ConnectionState connection, DeviceIdentityInfo deviceInfo,
                   DeviceNetworkInfo networkInfo, DeviceStorageInfo storageInfo, DeviceBatteryInfo batteryInfo,
                   QString userMessage);

    // The snapshot for no phone at all: every group default and
    // "Conecte el iPhone".
    static DeviceSnapshot disconnected(const QDateTime& at);

    // The UDID value when there is one (even empty); otherwise a fresh
    // random upper-case UUID on every call.
    QString id() const;

    // The short Spanish note the repair desk puts into a repair intake; empty
    // when nothing worth noting is known.
    QString technicianComment() const;

    friend bool operator==(const DeviceSnapshot&, const DeviceSnapshot&) = default;

    QDateTime timestamp;
    ConnectionState connection;
    DeviceIdentityInfo deviceInfo;
    DeviceNetworkInfo networkInfo;
    DeviceStorageInfo storageInfo;
    DeviceBatteryInfo batteryInfo;
    // One short line for the person at the counter.
    QString userMessage;
};

QString rawValue(DeviceSnapshot::ConnectionState state);
template <>
std::optional<DeviceSnapshot::ConnectionState> fromRaw<DeviceSnapshot::ConnectionState>(const QString& text);

inline size_t qHash(DeviceSnapshot::ConnectionState state, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(state), seed);
}
