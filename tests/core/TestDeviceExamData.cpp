/*
 * Pins down the JSON form and equality of two records: the device exam data and the short
 * description of a connected device. The tests build a valid value, change something in it, and
 * check either that the written JSON reads back as an equal record or that reading throws
 * DecodingError. Optional readings are the recurring concern, since an absent one must stay
 * distinct from false or from a number.
 */
#include "core/ConnectedDevice.h"
#include "core/DecodingError.h"
#include "core/DeviceExamData.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Fills the nine text members and leaves the four battery optionals unset, so a test that needs
// one assigns it afterwards.
DeviceExamData requiredOnly(QHash<QString, QString> values = {})
{
    return DeviceExamData(std::move(values), QStringLiteral("iPhone de Ana"), QStringLiteral("iPhone 13"),
                          QStringLiteral("iPhone14,5"), QStringLiteral("17.4 21E219"), QStringLiteral("351234567890123"),
                          QStringLiteral("F2LXK0ABC"), QStringLiteral("00008110-001A2B3C4D5E"),
                          QStringLiteral("Azul"), QStringLiteral("128 GB"));
}

// QJsonDocument holds only an object or array at its top, so the text is wrapped as the member v
// and taken out again. That lets any JSON value be given. Malformed text would come back as
// Undefined rather than fail here.
QJsonValue parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray("{\"v\":") + json + "}").object().value(QStringLiteral("v"));
}

TEST(DeviceExamDataTest, RequiredMembersOnlyLeaveTheBatteryReadingsAbsent)
{
    const DeviceExamData exam = requiredOnly();
    EXPECT_FALSE(exam.batteryPercent);
    EXPECT_FALSE(exam.charging);
    EXPECT_FALSE(exam.cycles);
    EXPECT_FALSE(exam.healthPercent);

    const QJsonObject json = exam.toJson();
    for (const char* key : {"batteryPercent", "charging", "cycles", "healthPercent"})
        EXPECT_FALSE(json.contains(QLatin1String(key))) << key;
    // Nine texts plus the values object make 10 keys; an empty values object is still written.
    EXPECT_EQ(json.size(), 10);
}

TEST(DeviceExamDataTest, EqualityIgnoresInsertionOrderButNotAbsentVersusFalse)
{
    QHash<QString, QString> forward;
    forward.insert(QStringLiteral("Hardware"), QStringLiteral("D16AP"));
    forward.insert(QStringLiteral("Región"), QStringLiteral("LL/A"));
    QHash<QString, QString> backward;
    backward.insert(QStringLiteral("Región"), QStringLiteral("LL/A"));
    backward.insert(QStringLiteral("Hardware"), QStringLiteral("D16AP"));
    EXPECT_EQ(requiredOnly(forward), requiredOnly(backward));

    DeviceExamData notCharging = requiredOnly();
    // An engaged optional holding false differs from an empty one: not charging is a reading,
    // absent is none.
    notCharging.charging = false;
    EXPECT_NE(requiredOnly(), notCharging);
}

TEST(DeviceExamDataTest, JsonFormRoundTrips)
{
    DeviceExamData full = requiredOnly({{QStringLiteral("Edad batería"), QStringLiteral("2 años")}});
    full.batteryPercent = 87;
    full.charging = true;
    full.cycles = 412;
    // A negative health passes through unchanged, so neither direction checks the range.
    full.healthPercent = -1;
    EXPECT_EQ(DeviceExamData::fromJson(full.toJson()), full);
    EXPECT_EQ(DeviceExamData::fromJson(requiredOnly().toJson()), requiredOnly());
}

TEST(DeviceExamDataTest, NullOptionalsReadAsAbsent)
{
    QJsonObject json = requiredOnly().toJson();
    json.insert(QStringLiteral("charging"), QJsonValue::Null);
    json.insert(QStringLiteral("cycles"), QJsonValue::Null);
    const DeviceExamData read = DeviceExamData::fromJson(json);
    EXPECT_FALSE(read.charging);
    EXPECT_FALSE(read.cycles);
}

TEST(DeviceExamDataTest, ReadingFailsOnMissingKeysAndWrongTypes)
{
    const QJsonObject good = requiredOnly().toJson();
    struct Case {
        const char* label;
        const char* key;
        QJsonValue value; // Undefined removes the key
    };
    // Each case alters one key of a valid object, so a throw can be traced to that key. For
    // instance 4.5 cycles must be refused, not cut to 4, and the text 412 must not be converted.
    const Case cases[] = {
        {"no values", "values", QJsonValue::Undefined},
        {"no serial", "serial", QJsonValue::Undefined},
        {"number serial", "serial", 12345},
        {"null serial", "serial", QJsonValue::Null},
        {"text cycles", "cycles", QStringLiteral("412")},
        {"fractional cycles", "cycles", 4.5},
        {"number charging", "charging", 1},
        {"values not an object", "values", QJsonArray()},
        {"non-text reading", "values", parse(R"({"Hardware": 5})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QJsonObject json = good;
        if (c.value.isUndefined())
            json.remove(QLatin1String(c.key));
        else
            json.insert(QLatin1String(c.key), c.value);
        EXPECT_THROW(DeviceExamData::fromJson(json), DecodingError);
    }
    EXPECT_THROW(DeviceExamData::fromJson(QJsonValue(QStringLiteral("exam"))), DecodingError);
}

TEST(ConnectedDeviceTest, JsonFormRoundTripsAndRequiresEveryKey)
{
    const ConnectedDevice device(QStringLiteral("00008110-001A"), QStringLiteral("iPhone de Ana"), QString());
    EXPECT_EQ(ConnectedDevice::fromJson(device.toJson()), device);
    EXPECT_NE(device, ConnectedDevice(QStringLiteral("00008110-001A"), QStringLiteral("iPhone de Ana"),
                                      QStringLiteral("iPhone 13")));

    // The model may hold empty text, as the round trip above shows, but its key may not be left
    // out.
    EXPECT_THROW(ConnectedDevice::fromJson(parse(R"({"udid": "a", "name": "b"})")), DecodingError);
    EXPECT_THROW(ConnectedDevice::fromJson(parse(R"({"udid": "a", "name": "b", "model": 3})")), DecodingError);
    EXPECT_THROW(ConnectedDevice::fromJson(parse(R"(["a", "b", "c"])")), DecodingError);
}

} // namespace
