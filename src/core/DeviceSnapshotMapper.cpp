/*
 * Builds a structured snapshot from the flat examination record. Two cases leave early: no
 * connection, and a connection without a record. Otherwise the small helpers turn each member or
 * labelled reading into a field, deciding whether it is present and which source and confidence it
 * carries. The message for the counter comes last, because it uses the device name already cleaned
 * up in the identity group.
 */
#include "core/DeviceSnapshotMapper.h"

#include "core/DeviceExamData.h"
#include "core/DeviceSnapshot.h"

#include <QDateTime>
#include <QStringList>

namespace {

using TextField = DeviceSnapshot::TextField;
using IntegerField = DeviceSnapshot::IntegerField;

// The default for values taken directly from the record. Inferred fields pass a lower figure of
// their own: 0.75 for health, 0.7 for the age summary and 0.4 for pairing.
constexpr double kBaseConfidence = 0.9;

// Every text read from the record is trimmed; what is left empty is a
// missing field that still names where it would have come from.
TextField textField(const QString& raw, FieldSource source = FieldSource::lockdown,
                    double confidence = kBaseConfidence)
{
    // Trimming comes before the test, so "  " becomes a missing field with confidence 0, while " A
    // " becomes "A" with the confidence passed in.
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        return TextField::missing(source);
    return TextField::present(trimmed, source, confidence);
}

// The labelled reading under `key`, empty when there is none.
QString entry(const DeviceExamData& exam, const QString& key)
{
    // QHash::value gives an empty string for an unknown key, so an absent label and an empty
    // reading look the same to the callers.
    return exam.values.value(key);
}

// The member when it is not empty (before trimming), else the reading.
QString memberElseEntry(const QString& member, const DeviceExamData& exam, const QString& key)
{
    return member.isEmpty() ? entry(exam, key) : member;
}

// The first reading when its key exists at all, else the second.
QString entryByKey(const DeviceExamData& exam, const QString& first, const QString& second)
{
    // The test is on the key and not on its text: a first key with an empty reading is still the
    // one used.
    return exam.values.contains(first) ? entry(exam, first) : entry(exam, second);
}

// The test is on the optional and not on its content, so a charge of 0 or a charging state of
// false is a real, available reading. An absent one becomes a default field of unknown source,
// unlike textField, which keeps the source.
template <typename T>
DiagnosticField<T> readingField(const std::optional<T>& value, FieldSource source, double confidence)
{
    if (!value)
        return {};
    return DiagnosticField<T>::present(*value, source, confidence);
}

// A blank name would leave the cashier with " conectado"; the generic name
// reads better.
QString shownName(const std::optional<QString>& name)
{
    // Trimming serves only the test; a name that passes is returned with its spaces.
    if (name && !name->trimmed().isEmpty())
        return *name;
    return QStringLiteral("iPhone");
}

QString connectedMessage(const QString& name)
{
    return name + QStringLiteral(" conectado");
}

} // namespace

DeviceSnapshot DeviceSnapshotMapper::makeSnapshot(const std::optional<DeviceExamData>& exam, bool connected,
                                                  const std::optional<QString>& connectedName,
                                                  const QDateTime& timestamp)
{
    if (!connected)
        return DeviceSnapshot::disconnected(timestamp);

    // A phone is there but has not been examined: the state is connected, every group stays
    // default and only the message carries the name.
    if (!exam) {
        return DeviceSnapshot(timestamp, DeviceSnapshot::ConnectionState::connected, {}, {}, {}, {},
                              connectedMessage(shownName(connectedName)));
    }

    const DeviceExamData& e = *exam;
    // "17.0 21A1" splits into version and build. Skipping empty parts keeps a double space from
    // shifting the build to a later position, and value() gives an empty string past the end, so a
    // lone version leaves the build missing.
    const QStringList iosWords = e.ios.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    DeviceSnapshot::DeviceIdentityInfo identity;
    // The connected name steps in only when the record's own name is empty; with neither, the
    // field is missing.
    identity.deviceName =
        textField(e.deviceName.isEmpty() ? connectedName.value_or(QString()) : e.deviceName);
    identity.productType = textField(e.productType);
    identity.productVersion = textField(iosWords.value(0));
    identity.iosBuild = textField(iosWords.value(1));
    identity.serialNumber = textField(e.serial);
    identity.udid = textField(e.udid);
    identity.marketingName = textField(e.model);
    identity.hardwareModel = textField(entry(e, QStringLiteral("Hardware")));
    identity.modelNumber = textField(entry(e, QStringLiteral("Nº modelo")));
    identity.region = textField(entry(e, QStringLiteral("Región")));
    identity.activationState = textField(entry(e, QStringLiteral("Activación")));
    identity.color = textField(memberElseEntry(e.colorName, e, QStringLiteral("Color")));
    identity.ecid = textField(entry(e, QStringLiteral("ECID")));
    identity.chipID = textField(entry(e, QStringLiteral("Chip ID")));
    identity.boardID = textField(entry(e, QStringLiteral("Board ID")));
    identity.language = textField(entryByKey(e, QStringLiteral("Language"), QStringLiteral("Idioma")));
    identity.pairingState = textField(entry(e, QStringLiteral("Pairing")), FieldSource::inferred, 0.4);
    identity.developerMode = textField(entry(e, QStringLiteral("DeveloperMode")));

    DeviceSnapshot::DeviceNetworkInfo network;
    network.wifiMAC = textField(entry(e, QStringLiteral("WiFi")));
    network.bluetoothMAC = textField(entry(e, QStringLiteral("Bluetooth")));
    network.imei = textField(e.imei);
    network.meid = textField(entry(e, QStringLiteral("MEID")));
    network.iccid = textField(entry(e, QStringLiteral("ICCID")));
    network.basebandVersion = textField(entry(e, QStringLiteral("Baseband")));

    DeviceSnapshot::DeviceStorageInfo storage;
    storage.capacity = textField(memberElseEntry(e.storageGB, e, QStringLiteral("Disco")));
    storage.available = textField(entryByKey(e, QStringLiteral("Disponible"), QStringLiteral("Available")));

    // The battery texts below name only this source and so keep the default confidence.
    const FieldSource relay = FieldSource::diagnosticsRelay;
    DeviceSnapshot::DeviceBatteryInfo battery;
    battery.percentage = readingField(e.batteryPercent, relay, kBaseConfidence);
    battery.charging = readingField(e.charging, relay, kBaseConfidence);
    battery.cycleCount = readingField(e.cycles, relay, kBaseConfidence);
    battery.designCapacity = textField(entry(e, QStringLiteral("Capacidad diseño")), relay);
    battery.fullChargeCapacity = textField(entry(e, QStringLiteral("Capacidad actual")), relay);
    battery.healthPercent = readingField(e.healthPercent, FieldSource::inferred, 0.75);
    battery.temperature = textField(entry(e, QStringLiteral("Temperatura")), relay);
    battery.voltage = textField(entry(e, QStringLiteral("Voltaje")), relay);
    // The age summary is already a sentence made by the bridge: kept as is.
    const QString age = entry(e, QStringLiteral("Edad batería"));
    // Bypasses textField, so nothing is trimmed. An empty summary leaves the default field, whose
    // source is unknown.
    if (!age.isEmpty())
        battery.ageSummary = DeviceSnapshot::TextField::present(age, FieldSource::inferred, 0.7);

    // The name has to be copied out before identity is moved from below. A present device name is
    // trimmed and never blank; if the record held only spaces, the field is missing and shownName
    // falls back to the connected name or "iPhone".
    const QString name = identity.deviceName.value ? *identity.deviceName.value : shownName(connectedName);
    return DeviceSnapshot(timestamp, DeviceSnapshot::ConnectionState::connected, std::move(identity),
                          std::move(network), std::move(storage), std::move(battery), connectedMessage(name));
}
