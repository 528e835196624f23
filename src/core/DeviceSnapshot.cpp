/*
 * Writes the four field groups of a snapshot to JSON and reads them back through tables that pair
 * each key with a pointer to the member it fills. Both directions walk the same tables, so a key
 * is spelled once and written and read alike. Each group is one flat object whose fields encode
 * themselves through DiagnosticField, and reading stops with an exception at the first missing key
 * or bad field. The rest derives texts from a finished snapshot: its id, the technician note and
 * the stored spelling of the connection state.
 */
#include "core/DeviceSnapshot.h"

#include "core/DecodingError.h"
#include "core/JsonRead_p.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QUuid>

#include <utility>

namespace {

// One table row. The value type is part of the row type, so one table can only hold fields of the
// same value type.
template <typename Group, typename Value>
struct FieldEntry {
    QLatin1String key;
    DiagnosticField<Value> Group::*member;
};

// The array is taken by reference so that N is deduced and no row count has to be kept in step. A
// field without a value is still written, as an object with its source, confidence and
// availability, which is what lets readFields insist on every key.
template <typename Group, typename Value, std::size_t N>
void writeFields(QJsonObject& json, const Group& group, const FieldEntry<Group, Value> (&entries)[N])
{
    for (const auto& entry : entries)
        json.insert(entry.key, (group.*entry.member).toJson());
}

// Fields are assigned one after another, so an exception halfway leaves the group partly filled.
// The callers therefore pass a local group and return it only after this has finished. Keys that
// have no row in the table are ignored.
template <typename Group, typename Value, std::size_t N>
void readFields(const QJsonObject& json, Group& group, const FieldEntry<Group, Value> (&entries)[N])
{
    for (const auto& entry : entries) {
        const QJsonValue field = json.value(entry.key);
        // Only an absent key is undefined. An explicit null gets past this test and is refused by
        // DiagnosticField::fromJson, because it is not an object.
        if (field.isUndefined())
            throw DecodingError(QStringLiteral("Falta la clave \"%1\"").arg(entry.key));
        group.*entry.member = DiagnosticField<Value>::fromJson(field);
    }
}

using Identity = DeviceSnapshot::DeviceIdentityInfo;
using Network = DeviceSnapshot::DeviceNetworkInfo;
using Storage = DeviceSnapshot::DeviceStorageInfo;
using Battery = DeviceSnapshot::DeviceBatteryInfo;

// A member without a row here is dropped on writing and keeps its default on reading, with no
// error. A new row also makes its key required, so JSON written before it existed no longer
// decodes.
const FieldEntry<Identity, QString> kIdentityFields[] = {
    {QLatin1String("deviceName"), &Identity::deviceName},
    {QLatin1String("productType"), &Identity::productType},
    {QLatin1String("productVersion"), &Identity::productVersion},
    {QLatin1String("iosBuild"), &Identity::iosBuild},
    {QLatin1String("serialNumber"), &Identity::serialNumber},
    {QLatin1String("udid"), &Identity::udid},
    {QLatin1String("ecid"), &Identity::ecid},
    {QLatin1String("chipID"), &Identity::chipID},
    {QLatin1String("boardID"), &Identity::boardID},
    {QLatin1String("hardwareModel"), &Identity::hardwareModel},
    {QLatin1String("modelNumber"), &Identity::modelNumber},
    {QLatin1String("marketingName"), &Identity::marketingName},
    {QLatin1String("region"), &Identity::region},
    {QLatin1String("language"), &Identity::language},
    {QLatin1String("activationState"), &Identity::activationState},
    {QLatin1String("pairingState"), &Identity::pairingState},
    {QLatin1String("developerMode"), &Identity::developerMode},
    {QLatin1String("color"), &Identity::color},
};

const FieldEntry<Network, QString> kNetworkFields[] = {
    {QLatin1String("wifiMAC"), &Network::wifiMAC},
    {QLatin1String("bluetoothMAC"), &Network::bluetoothMAC},
    {QLatin1String("imei"), &Network::imei},
    {QLatin1String("meid"), &Network::meid},
    {QLatin1String("iccid"), &Network::iccid},
    {QLatin1String("basebandVersion"), &Network::basebandVersion},
};

const FieldEntry<Storage, QString> kStorageFields[] = {
    {QLatin1String("capacity"), &Storage::capacity},
    {QLatin1String("available"), &Storage::available},
};

// The battery needs three tables because its fields have three value types. All three go into the
// same flat object, so a key must be unique across them; a repeated one would overwrite the
// earlier entry.
const FieldEntry<Battery, std::int64_t> kBatteryIntegerFields[] = {
    {QLatin1String("percentage"), &Battery::percentage},
    {QLatin1String("cycleCount"), &Battery::cycleCount},
    {QLatin1String("healthPercent"), &Battery::healthPercent},
};
const FieldEntry<Battery, bool> kBatteryBoolFields[] = {
    {QLatin1String("charging"), &Battery::charging},
};
const FieldEntry<Battery, QString> kBatteryTextFields[] = {
    {QLatin1String("designCapacity"), &Battery::designCapacity},
    {QLatin1String("fullChargeCapacity"), &Battery::fullChargeCapacity},
    {QLatin1String("temperature"), &Battery::temperature},
    {QLatin1String("voltage"), &Battery::voltage},
    {QLatin1String("ageSummary"), &Battery::ageSummary},
    {QLatin1String("classification"), &Battery::classification},
};

QJsonObject groupObject(const QJsonValue& json, const char* what)
{
    return orbel::core::json::requireObject(json, QString::fromLatin1(what));
}

// A text counts for the comment when it is there and not empty, whatever
// its availability.
bool counts(const DiagnosticField<QString>& field)
{
    // The text is not trimmed here, so a single space would count.
    return field.value && !field.value->isEmpty();
}

} // namespace

QJsonObject DeviceSnapshot::DeviceIdentityInfo::toJson() const
{
    QJsonObject json;
    writeFields(json, *this, kIdentityFields);
    return json;
}

DeviceSnapshot::DeviceIdentityInfo DeviceSnapshot::DeviceIdentityInfo::fromJson(const QJsonValue& json)
{
    DeviceIdentityInfo group;
    readFields(groupObject(json, "La identidad del dispositivo"), group, kIdentityFields);
    return group;
}

QJsonObject DeviceSnapshot::DeviceNetworkInfo::toJson() const
{
    QJsonObject json;
    writeFields(json, *this, kNetworkFields);
    return json;
}

DeviceSnapshot::DeviceNetworkInfo DeviceSnapshot::DeviceNetworkInfo::fromJson(const QJsonValue& json)
{
    DeviceNetworkInfo group;
    readFields(groupObject(json, "La red del dispositivo"), group, kNetworkFields);
    return group;
}

QJsonObject DeviceSnapshot::DeviceStorageInfo::toJson() const
{
    QJsonObject json;
    writeFields(json, *this, kStorageFields);
    return json;
}

DeviceSnapshot::DeviceStorageInfo DeviceSnapshot::DeviceStorageInfo::fromJson(const QJsonValue& json)
{
    DeviceStorageInfo group;
    readFields(groupObject(json, "El almacenamiento del dispositivo"), group, kStorageFields);
    return group;
}

QJsonObject DeviceSnapshot::DeviceBatteryInfo::toJson() const
{
    // The order of the three calls does not show in the result, since QJsonObject keeps its keys
    // sorted.
    QJsonObject json;
    writeFields(json, *this, kBatteryIntegerFields);
    writeFields(json, *this, kBatteryBoolFields);
    writeFields(json, *this, kBatteryTextFields);
    return json;
}

DeviceSnapshot::DeviceBatteryInfo DeviceSnapshot::DeviceBatteryInfo::fromJson(const QJsonValue& json)
{
    const QJsonObject object = groupObject(json, "La batería del dispositivo");
    DeviceBatteryInfo group;
    // The three passes read the same object, each picking out only the keys of its own table.
    readFields(object, group, kBatteryIntegerFields);
    readFields(object, group, kBatteryBoolFields);
    readFields(object, group, kBatteryTextFields);
    return group;
}

DeviceSnapshot::DeviceSnapshot(QDateTime timestamp, ConnectionState connection, DeviceIdentityInfo deviceInfo,
                               DeviceNetworkInfo networkInfo, DeviceStorageInfo storageInfo,
                               DeviceBatteryInfo batteryInfo, QString userMessage)
    : timestamp(std::move(timestamp))
    , connection(connection)
    , deviceInfo(std::move(deviceInfo))
    , networkInfo(std::move(networkInfo))
    , storageInfo(std::move(storageInfo))
    , batteryInfo(std::move(batteryInfo))
    , userMessage(std::move(userMessage))
{
}

// The empty braces give default groups, in which every field is absent, of unknown source, with
// confidence 0 and unavailable.
DeviceSnapshot DeviceSnapshot::disconnected(const QDateTime& at)
{
    return DeviceSnapshot(at, ConnectionState::disconnected, {}, {}, {}, {}, QStringLiteral("Conecte el iPhone"));
}

QString DeviceSnapshot::id() const
{
    if (deviceInfo.udid.value)
        return *deviceInfo.udid.value;
    // Two calls on the same snapshot give different ids here, so a caller that needs a stable one
    // must keep the first result.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Collects the lines that have something to say and joins them at the end, so an unread field
// leaves neither a blank line nor a bare label. The order of the blocks below is the order of the
// lines in the note.
QString DeviceSnapshot::technicianComment() const
{
    QStringList lines;

    // The first line is gathered apart because its parts share one line. Name "iPhone", colour
    // "Azul" and capacity "128 GB" give "iPhone · Color Azul · 128 GB"; without a colour the
    // separator goes with it.
    QStringList head;
    if (counts(deviceInfo.marketingName))
        head << *deviceInfo.marketingName.value;
    else if (counts(deviceInfo.productType))
        head << *deviceInfo.productType.value;
    if (counts(deviceInfo.color))
        head << QStringLiteral("Color ") + *deviceInfo.color.value;
    if (counts(storageInfo.capacity))
        head << *storageInfo.capacity.value;
    if (!head.isEmpty())
        lines << head.join(QStringLiteral(" \u00B7 "));

    if (counts(networkInfo.imei))
        lines << QStringLiteral("IMEI ") + *networkInfo.imei.value;
    if (counts(deviceInfo.serialNumber))
        lines << QStringLiteral("Serie ") + *deviceInfo.serialNumber.value;
    if (counts(deviceInfo.udid))
        lines << QStringLiteral("UDID ") + *deviceInfo.udid.value;

    // The build is only shown behind a version: "17.0" with build "21A1" gives "iOS 17.0 (21A1)",
    // while a build alone adds no line.
    if (counts(deviceInfo.productVersion)) {
        QString os = QStringLiteral("iOS ") + *deviceInfo.productVersion.value;
        if (deviceInfo.iosBuild.value)
            os += QStringLiteral(" (") + *deviceInfo.iosBuild.value + QLatin1Char(')');
        lines << os;
    }

    // The ready-made summary wins. Otherwise the line is composed, but only when both numbers are
    // known: 412 cycles and 87 health give "Edad batería: 412 ciclos (edad real) · salud 87%". The
    // last percent sign has no digit after it, so arg() leaves it alone.
    if (counts(batteryInfo.ageSummary)) {
        lines << QStringLiteral("Edad batería: ") + *batteryInfo.ageSummary.value;
    } else if (batteryInfo.cycleCount.value && batteryInfo.healthPercent.value) {
        lines << QStringLiteral("Edad batería: %1 ciclos (edad real) \u00B7 salud %2%")
                     .arg(*batteryInfo.cycleCount.value)
                     .arg(*batteryInfo.healthPercent.value);
    }

    if (counts(networkInfo.wifiMAC))
        lines << QStringLiteral("Wi-Fi ") + *networkInfo.wifiMAC.value;
    if (counts(networkInfo.basebandVersion))
        lines << QStringLiteral("Baseband ") + *networkInfo.basebandVersion.value;

    return lines.join(QLatin1Char('\n'));
}

QString rawValue(DeviceSnapshot::ConnectionState state)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // state added later. The last case leaves the switch to share the final return, which gives
    // every path a result.
    switch (state) {
    case DeviceSnapshot::ConnectionState::disconnected:
        return QStringLiteral("disconnected");
    case DeviceSnapshot::ConnectionState::connecting:
        return QStringLiteral("connecting");
    case DeviceSnapshot::ConnectionState::connected:
        return QStringLiteral("connected");
    case DeviceSnapshot::ConnectionState::locked:
        return QStringLiteral("locked");
    case DeviceSnapshot::ConnectionState::untrusted:
        break;
    }
    return QStringLiteral("untrusted");
}

template <>
std::optional<DeviceSnapshot::ConnectionState> fromRaw<DeviceSnapshot::ConnectionState>(const QString& text)
{
    using State = DeviceSnapshot::ConnectionState;
    // Searches by comparing with rawValue, so the spellings live in one place. The match is exact:
    // "Connected" gives nullopt. A new state must be added to this list too, or its written text
    // will not be recognised.
    for (State state : {State::disconnected, State::connecting, State::connected, State::locked, State::untrusted}) {
        if (rawValue(state) == text)
            return state;
    }
    return std::nullopt;
}
