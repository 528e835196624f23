/*
 * Fixes the behaviour of the snapshot's building blocks from the inside out: single diagnostic
 * fields, the enum texts they are stored under, the groups made of such fields, and the snapshot
 * itself. A field couples an optional value with a source, a confidence and an availability, and
 * the tests check how these are set by the factories, rendered as text and carried through JSON.
 * Reading is strict: unknown enum texts, missing keys and wrong types throw DecodingError, while
 * an absent value is legal. Snapshots are built with a fixed time, because equality includes it.
 */
#include "core/DecodingError.h"
#include "core/DeviceSnapshot.h"

#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <limits>

namespace {

using TextField = DeviceSnapshot::TextField;
using IntegerField = DeviceSnapshot::IntegerField;
using BoolField = DeviceSnapshot::BoolField;

const QDateTime kWhen = QDateTime::fromString(QStringLiteral("2024-05-17T14:03:09Z"), Qt::ISODate);

TEST(DiagnosticFieldTest, FactoriesSetAvailabilityAndClampConfidence)
{
    const TextField missing = TextField::missing(FieldSource::lockdown);
    // A missing field has no value and confidence 0, but still records where the value was looked
    // for.
    EXPECT_EQ(missing, TextField(std::nullopt, FieldSource::lockdown, 0, FieldAvailability::unavailable));
    EXPECT_EQ(missing.text(), QString());

    struct Case {
        double given;
        double stored;
    };
    // The confidence is limited to 0..1: 1.7 is stored as 1 and -0.2 as 0. NaN has to become 0,
    // since it is unequal even to itself and would break the comparison of otherwise equal fields.
    const Case cases[] = {{0.9, 0.9}, {1.7, 1}, {-0.2, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const TextField field = TextField::present(QStringLiteral("x"), FieldSource::inferred, c.given);
        EXPECT_EQ(field.confidence, c.stored);
        EXPECT_EQ(field.availability, FieldAvailability::available);
    }
    // The member-by-member constructor keeps what it is given.
    EXPECT_EQ(TextField(QStringLiteral("x"), FieldSource::user, 1.7, FieldAvailability::available).confidence, 1.7);
}

TEST(DiagnosticFieldTest, TextRendersOnlyAvailableValues)
{
    EXPECT_EQ(IntegerField::present(87, FieldSource::diagnosticsRelay, 0.9).text(), QStringLiteral("87"));
    EXPECT_EQ(IntegerField::present(-3, FieldSource::diagnosticsRelay, 0.9).text(), QStringLiteral("-3"));
    EXPECT_EQ(BoolField::present(true, FieldSource::diagnosticsRelay, 0.9).text(), QStringLiteral("true"));
    EXPECT_EQ(BoolField::present(false, FieldSource::diagnosticsRelay, 0.9).text(), QStringLiteral("false"));
    // Text needs both a value and the state available. Here A1 is held but marked unavailable, so
    // it renders as nothing; further down, an available field without a value gives the same
    // result.
    EXPECT_EQ(TextField(QStringLiteral("A1"), FieldSource::lockdown, 0.9, FieldAvailability::unavailable).text(),
              QString());
    EXPECT_EQ(TextField(QStringLiteral("A1"), FieldSource::lockdown, 0.9, FieldAvailability::denied).text(),
              QString());
    EXPECT_EQ(TextField(std::nullopt, FieldSource::lockdown, 0.9, FieldAvailability::available).text(), QString());
    EXPECT_EQ(TextField().source, FieldSource::unknown);
}

TEST(DiagnosticFieldTest, JsonFormLeavesOutAbsentValuesAndRoundTrips)
{
    const TextField missing = TextField::missing(FieldSource::lockdown);
    const QJsonObject json = missing.toJson();
    // The key is left out instead of written as null, yet null is accepted on reading, as the end
    // of this test shows.
    EXPECT_FALSE(json.contains(QStringLiteral("value")));
    EXPECT_EQ(json.value(QStringLiteral("source")).toString(), QStringLiteral("lockdown"));
    EXPECT_EQ(json.value(QStringLiteral("availability")).toString(), QStringLiteral("unavailable"));
    EXPECT_EQ(TextField::fromJson(json), missing);

    const IntegerField cycles = IntegerField::present(412, FieldSource::diagnosticsRelay, 0.9);
    EXPECT_EQ(IntegerField::fromJson(cycles.toJson()), cycles);
    // False is a value like any other and must not be dropped as if absent.
    const BoolField charging = BoolField::present(false, FieldSource::ideviceinfo, 0.5);
    EXPECT_EQ(BoolField::fromJson(charging.toJson()), charging);

    QJsonObject nullValue = missing.toJson();
    nullValue.insert(QStringLiteral("value"), QJsonValue::Null);
    EXPECT_EQ(TextField::fromJson(nullValue), missing);
}

TEST(DiagnosticFieldTest, JsonReadingRejectsUnknownCasesMissingKeysAndWrongTypes)
{
    const QJsonObject good = IntegerField::present(5, FieldSource::lockdown, 0.9).toJson();
    struct Case {
        const char* label;
        const char* key;
        QJsonValue value;
    };
    // The cases start from a valid integer field and spoil one key. Enum texts are case-sensitive,
    // so Lockdown is not lockdown; the text 5 is not converted and 5.5 is not rounded.
    const Case cases[] = {
        {"unknown source", "source", QStringLiteral("Lockdown")},
        {"unknown availability", "availability", QStringLiteral("gone")},
        {"no source", "source", QJsonValue::Undefined},
        {"no confidence", "confidence", QJsonValue::Undefined},
        {"text confidence", "confidence", QStringLiteral("0.9")},
        {"text value for an integer", "value", QStringLiteral("5")},
        {"fractional value for an integer", "value", 5.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QJsonObject json = good;
        if (c.value.isUndefined())
            json.remove(QLatin1String(c.key));
        else
            json.insert(QLatin1String(c.key), c.value);
        EXPECT_THROW(IntegerField::fromJson(json), DecodingError);
    }
}

TEST(FieldEnumsTest, RawTextsRoundTrip)
{
    // The enumerators are listed by hand, so a new one is checked only once it is added to these
    // loops.
    for (FieldSource s : {FieldSource::lockdown, FieldSource::diagnosticsRelay, FieldSource::ideviceinfo,
                          FieldSource::inferred, FieldSource::user, FieldSource::unknown})
        EXPECT_EQ(fromRaw<FieldSource>(rawValue(s)), s);
    // A round trip would still pass if both directions changed together, so one literal text is
    // fixed here.
    EXPECT_EQ(rawValue(FieldSource::diagnosticsRelay), QStringLiteral("diagnosticsRelay"));
    for (FieldAvailability a : {FieldAvailability::available, FieldAvailability::unavailable,
                                FieldAvailability::unknown, FieldAvailability::denied})
        EXPECT_EQ(fromRaw<FieldAvailability>(rawValue(a)), a);
    using State = DeviceSnapshot::ConnectionState;
    for (State s : {State::disconnected, State::connecting, State::connected, State::locked, State::untrusted})
        EXPECT_EQ(fromRaw<State>(rawValue(s)), s);
    // An unknown text gives nullopt, leaving it to the caller to refuse it.
    EXPECT_EQ(fromRaw<State>(QStringLiteral("Connected")), std::nullopt);
}

TEST(DeviceSnapshotTest, DisconnectedSnapshotIsAllDefaults)
{
    const DeviceSnapshot snapshot = DeviceSnapshot::disconnected(kWhen);
    EXPECT_EQ(snapshot.timestamp, kWhen);
    EXPECT_EQ(snapshot.connection, DeviceSnapshot::ConnectionState::disconnected);
    EXPECT_EQ(snapshot.userMessage, QStringLiteral("Conecte el iPhone"));
    EXPECT_EQ(snapshot.deviceInfo, DeviceSnapshot::DeviceIdentityInfo());
    EXPECT_EQ(snapshot.networkInfo, DeviceSnapshot::DeviceNetworkInfo());
    EXPECT_EQ(snapshot.storageInfo, DeviceSnapshot::DeviceStorageInfo());
    EXPECT_EQ(snapshot.batteryInfo, DeviceSnapshot::DeviceBatteryInfo());
    EXPECT_EQ(snapshot.deviceInfo.marketingName.text(), QString());
    EXPECT_EQ(snapshot.batteryInfo.percentage.text(), QString());
}

TEST(DeviceSnapshotTest, EqualityIncludesTheTimestamp)
{
    EXPECT_EQ(DeviceSnapshot::disconnected(kWhen), DeviceSnapshot::disconnected(kWhen));
    EXPECT_NE(DeviceSnapshot::disconnected(kWhen), DeviceSnapshot::disconnected(kWhen.addSecs(1)));
}

TEST(DeviceSnapshotTest, IdIsTheUdidOrAFreshUuid)
{
    DeviceSnapshot snapshot = DeviceSnapshot::disconnected(kWhen);
    // Without a UDID every call makes a new identifier, so a caller that needs a stable one has to
    // keep the first result.
    const QString first = snapshot.id();
    const QString second = snapshot.id();
    EXPECT_NE(first, second);
    EXPECT_FALSE(QUuid::fromString(first).isNull());
    // QUuid writes lower-case hex digits, so the upper case has to be produced separately.
    EXPECT_EQ(first, first.toUpper());

    snapshot.deviceInfo.udid = TextField::present(QStringLiteral("00008110-001A"), FieldSource::lockdown, 0.9);
    EXPECT_EQ(snapshot.id(), QStringLiteral("00008110-001A"));
    EXPECT_EQ(snapshot.id(), QStringLiteral("00008110-001A"));

    // A present value counts whatever its availability, the empty text included.
    snapshot.deviceInfo.udid = TextField(QString(""), FieldSource::user, 0, FieldAvailability::unavailable);
    // QString compares null and empty text as equal, so this shows only that no UUID was made up.
    EXPECT_EQ(snapshot.id(), QString(""));
}

TEST(DeviceSnapshotTest, GroupJsonFormsRoundTripAndRequireEveryKey)
{
    DeviceSnapshot::DeviceIdentityInfo identity;
    identity.color = TextField::present(QStringLiteral("Azul"), FieldSource::lockdown, 0.9);
    identity.pairingState = TextField::missing(FieldSource::inferred);
    EXPECT_EQ(DeviceSnapshot::DeviceIdentityInfo::fromJson(identity.toJson()), identity);
    // One key for each of the 18 fields, sixteen of them still at their defaults: a field without
    // a value is written as an object, not skipped.
    EXPECT_EQ(identity.toJson().size(), 18);

    DeviceSnapshot::DeviceBatteryInfo battery;
    battery.percentage = IntegerField::present(87, FieldSource::diagnosticsRelay, 0.9);
    battery.charging = BoolField::present(true, FieldSource::diagnosticsRelay, 0.9);
    battery.voltage = TextField::present(QStringLiteral("4.1 V"), FieldSource::diagnosticsRelay, 0.9);
    EXPECT_EQ(DeviceSnapshot::DeviceBatteryInfo::fromJson(battery.toJson()), battery);

    DeviceSnapshot::DeviceNetworkInfo network;
    network.imei = TextField::present(QStringLiteral("351234567890123"), FieldSource::lockdown, 0.9);
    EXPECT_EQ(DeviceSnapshot::DeviceNetworkInfo::fromJson(network.toJson()), network);
    DeviceSnapshot::DeviceStorageInfo storage;
    EXPECT_EQ(DeviceSnapshot::DeviceStorageInfo::fromJson(storage.toJson()), storage);

    QJsonObject incomplete = battery.toJson();
    // This field was left at its default, yet its key is required. Absence is expressed inside the
    // field's object, by the value that is not there.
    incomplete.remove(QStringLiteral("classification"));
    EXPECT_THROW(DeviceSnapshot::DeviceBatteryInfo::fromJson(incomplete), DecodingError);
    QJsonObject wrongType = battery.toJson();
    // A well-formed field of the wrong kind: the integer 1 must not be read as true.
    wrongType.insert(QStringLiteral("charging"), IntegerField::present(1, FieldSource::lockdown, 1).toJson());
    EXPECT_THROW(DeviceSnapshot::DeviceBatteryInfo::fromJson(wrongType), DecodingError);
}

} // namespace
