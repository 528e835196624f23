/*
 * Checks how an exam record becomes a snapshot and how a snapshot becomes the technician's text
 * comment. The mapper takes an optional record, a connected flag, an optional name and a time; it
 * trims texts, splits the system version from its build, chooses between members and labelled
 * readings, and tags results with a source and confidence. The comment is then composed from the
 * snapshot alone, so its tests mostly set fields by hand. Because equality covers source and
 * confidence too, the expected snapshots have to state them even for fields without a value.
 */
#include "core/DeviceExamData.h"
#include "core/DeviceSnapshot.h"
#include "core/DeviceSnapshotMapper.h"

#include <gtest/gtest.h>

namespace {

using TextField = DeviceSnapshot::TextField;
using IntegerField = DeviceSnapshot::IntegerField;

const QDateTime kWhen = QDateTime::fromString(QStringLiteral("2024-05-17T14:03:09Z"), Qt::ISODate);

// A record as the USB bridge fills it, with the labels it supplies.
DeviceExamData bridgeRecord()
{
    // Hardware, temperature and battery age carry stray blanks, which shows where trimming
    // happens. Color and Disco disagree with the members set below (Negro against Azul, 256 GB
    // against 128 GB), so a test can tell which one was used.
    const QHash<QString, QString> values{
        {QStringLiteral("Hardware"), QStringLiteral(" D16AP ")},
        {QStringLiteral("Nº modelo"), QStringLiteral("MLPF3LL/A")},
        {QStringLiteral("Región"), QStringLiteral("LL/A")},
        {QStringLiteral("Activación"), QStringLiteral("Activated")},
        {QStringLiteral("Color"), QStringLiteral("Negro")},
        {QStringLiteral("WiFi"), QStringLiteral("a4:c3:f0:11:22:33")},
        {QStringLiteral("Bluetooth"), QStringLiteral("a4:c3:f0:11:22:34")},
        {QStringLiteral("Baseband"), QStringLiteral("3.02.01")},
        {QStringLiteral("Disco"), QStringLiteral("256 GB")},
        {QStringLiteral("Temperatura"), QStringLiteral("  31.2 °C\n")},
        {QStringLiteral("Voltaje"), QStringLiteral("4.12 V")},
        {QStringLiteral("Capacidad diseño"), QStringLiteral("3227 mAh")},
        {QStringLiteral("Capacidad actual"), QStringLiteral("2905 mAh")},
        {QStringLiteral("Edad batería"), QStringLiteral(" 2 años ")},
    };
    return DeviceExamData(values, QStringLiteral("iPhone de Ana"), QStringLiteral("iPhone 13"),
                          QStringLiteral("iPhone14,5"), QStringLiteral("17.4  21E219 extra"),
                          QStringLiteral("351234567890123"), QStringLiteral("F2LXK0ABC"),
                          QStringLiteral("00008110-001A"), 87, false, 412, 90, QStringLiteral("Azul"),
                          QStringLiteral("128 GB"));
}

DeviceSnapshot mapped(const DeviceExamData& exam, std::optional<QString> name = std::nullopt)
{
    return DeviceSnapshotMapper::makeSnapshot(exam, true, name, kWhen);
}

// Builds the expected field for a text read from lockdown; 0.9 is the confidence the mapper must
// give, so changing it there means changing it here too.
TextField lockdown(const char* value)
{
    return TextField::present(QString::fromUtf8(value), FieldSource::lockdown, 0.9);
}

// The counterpart for battery texts from the diagnostics relay; reading the literal as UTF-8
// matters for the degree sign in 31.2 °C.
TextField relay(const char* value)
{
    return TextField::present(QString::fromUtf8(value), FieldSource::diagnosticsRelay, 0.9);
}

TEST(DeviceSnapshotMapperTest, NotConnectedGivesTheDisconnectedSnapshot)
{
    // The flag wins over the data: a full record and a name are passed, and none of it may reach
    // the result.
    EXPECT_EQ(DeviceSnapshotMapper::makeSnapshot(bridgeRecord(), false, QStringLiteral("iPhone"), kWhen),
              DeviceSnapshot::disconnected(kWhen));
}

TEST(DeviceSnapshotMapperTest, ConnectedWithoutRecordGivesDefaultsAndTheName)
{
    const DeviceSnapshot plain = DeviceSnapshotMapper::makeSnapshot(std::nullopt, true, std::nullopt, kWhen);
    // Without a record the fields stay at their defaults, whose source is unknown, and are not
    // marked as missing from lockdown.
    DeviceSnapshot expected = DeviceSnapshot::disconnected(kWhen);
    expected.connection = DeviceSnapshot::ConnectionState::connected;
    expected.userMessage = QStringLiteral("iPhone conectado");
    EXPECT_EQ(plain, expected);

    EXPECT_EQ(DeviceSnapshotMapper::makeSnapshot(std::nullopt, true, QStringLiteral("iPhone de Luis"), kWhen)
                  .userMessage,
              QStringLiteral("iPhone de Luis conectado"));
}

TEST(DeviceSnapshotMapperTest, BridgeRecordFillsEveryGroup)
{
    // The separate name is only a fallback, so the record's own name must win in both the field
    // and the message.
    const DeviceSnapshot s = mapped(bridgeRecord(), QStringLiteral("otro nombre"));
    EXPECT_EQ(s.connection, DeviceSnapshot::ConnectionState::connected);
    EXPECT_EQ(s.timestamp, kWhen);
    EXPECT_EQ(s.userMessage, QStringLiteral("iPhone de Ana conectado"));

    DeviceSnapshot::DeviceIdentityInfo identity;
    identity.deviceName = lockdown("iPhone de Ana");
    identity.productType = lockdown("iPhone14,5");
    identity.productVersion = lockdown("17.4");
    identity.iosBuild = lockdown("21E219");
    identity.serialNumber = lockdown("F2LXK0ABC");
    identity.udid = lockdown("00008110-001A");
    // A reading not in the record gives a missing field that keeps the lockdown source. It is not
    // equal to a default field, whose source is unknown, so each one has to be set here.
    identity.ecid = TextField::missing(FieldSource::lockdown);
    identity.chipID = TextField::missing(FieldSource::lockdown);
    identity.boardID = TextField::missing(FieldSource::lockdown);
    identity.hardwareModel = lockdown("D16AP");
    identity.modelNumber = lockdown("MLPF3LL/A");
    identity.marketingName = lockdown("iPhone 13");
    identity.region = lockdown("LL/A");
    identity.language = TextField::missing(FieldSource::lockdown);
    identity.activationState = lockdown("Activated");
    identity.pairingState = TextField::missing(FieldSource::inferred);
    identity.developerMode = TextField::missing(FieldSource::lockdown);
    identity.color = lockdown("Azul");
    EXPECT_EQ(s.deviceInfo, identity);

    DeviceSnapshot::DeviceNetworkInfo network;
    network.wifiMAC = lockdown("a4:c3:f0:11:22:33");
    network.bluetoothMAC = lockdown("a4:c3:f0:11:22:34");
    network.imei = lockdown("351234567890123");
    network.meid = TextField::missing(FieldSource::lockdown);
    network.iccid = TextField::missing(FieldSource::lockdown);
    network.basebandVersion = lockdown("3.02.01");
    EXPECT_EQ(s.networkInfo, network);

    DeviceSnapshot::DeviceStorageInfo storage;
    // The member's 128 GB is used, not the 256 GB under Disco; likewise the colour above is Azul,
    // not Negro.
    storage.capacity = lockdown("128 GB");
    storage.available = TextField::missing(FieldSource::lockdown);
    EXPECT_EQ(s.storageInfo, storage);

    DeviceSnapshot::DeviceBatteryInfo battery;
    battery.percentage = IntegerField::present(87, FieldSource::diagnosticsRelay, 0.9);
    battery.charging = DeviceSnapshot::BoolField::present(false, FieldSource::diagnosticsRelay, 0.9);
    battery.cycleCount = IntegerField::present(412, FieldSource::diagnosticsRelay, 0.9);
    battery.designCapacity = relay("3227 mAh");
    battery.fullChargeCapacity = relay("2905 mAh");
    // Health comes from the record's own member but is marked inferred with 0.75, below the 0.9 of
    // the relay readings.
    battery.healthPercent = IntegerField::present(90, FieldSource::inferred, 0.75);
    battery.temperature = relay("31.2 °C");
    battery.voltage = relay("4.12 V");
    // The age summary keeps its surrounding blanks, unlike the temperature, whose blanks and line
    // break are trimmed.
    battery.ageSummary = TextField::present(QStringLiteral(" 2 años "), FieldSource::inferred, 0.7);
    EXPECT_EQ(s.batteryInfo, battery);
}

TEST(DeviceSnapshotMapperTest, BlankNameFallsBackOnlyForTheMessage)
{
    DeviceExamData exam = bridgeRecord();
    // Three blanks are not an empty text, so the member is still chosen for the field and then
    // trimmed to nothing. The message, in contrast, does move on to the connected name.
    exam.deviceName = QStringLiteral("   ");
    DeviceSnapshot s = mapped(exam, QStringLiteral("iPhone de Luis"));
    EXPECT_EQ(s.deviceInfo.deviceName, TextField::missing(FieldSource::lockdown));
    EXPECT_EQ(s.userMessage, QStringLiteral("iPhone de Luis conectado"));

    // An empty member does take the connected name for the field.
    exam.deviceName.clear();
    s = mapped(exam, QStringLiteral(" iPhone de Luis "));
    EXPECT_EQ(s.deviceInfo.deviceName, lockdown("iPhone de Luis"));

    // Nothing usable at all: the generic name rather than " conectado".
    exam.deviceName = QStringLiteral(" ");
    EXPECT_EQ(mapped(exam).userMessage, QStringLiteral("iPhone conectado"));
    EXPECT_EQ(mapped(exam, QString()).userMessage, QStringLiteral("iPhone conectado"));
}

TEST(DeviceSnapshotMapperTest, FallbacksBetweenMembersAndReadings)
{
    DeviceExamData exam = bridgeRecord();
    exam.colorName.clear();
    exam.storageGB.clear();
    // Idioma and Available are tried second, so they are used only while Language and Disponible
    // are absent, as they are here.
    exam.values.insert(QStringLiteral("Idioma"), QStringLiteral("es"));
    exam.values.insert(QStringLiteral("Available"), QStringLiteral("80 GB"));
    exam.values.insert(QStringLiteral("Pairing"), QStringLiteral("Paired"));
    DeviceSnapshot s = mapped(exam);
    EXPECT_EQ(s.deviceInfo.color, lockdown("Negro"));
    EXPECT_EQ(s.storageInfo.capacity, lockdown("256 GB"));
    EXPECT_EQ(s.deviceInfo.language, lockdown("es"));
    EXPECT_EQ(s.storageInfo.available, lockdown("80 GB"));
    EXPECT_EQ(s.deviceInfo.pairingState, TextField::present(QStringLiteral("Paired"), FieldSource::inferred, 0.4));

    // The first key wins when it exists at all, even with an empty text.
    exam.values.insert(QStringLiteral("Language"), QString());
    exam.values.insert(QStringLiteral("Disponible"), QStringLiteral(" "));
    s = mapped(exam);
    EXPECT_EQ(s.deviceInfo.language, TextField::missing(FieldSource::lockdown));
    EXPECT_EQ(s.storageInfo.available, TextField::missing(FieldSource::lockdown));

    // A member made of blanks is not empty, so the reading is not consulted.
    exam.colorName = QStringLiteral("  ");
    EXPECT_EQ(mapped(exam).deviceInfo.color, TextField::missing(FieldSource::lockdown));
}

TEST(DeviceSnapshotMapperTest, IosWordsGiveVersionAndBuild)
{
    struct Case {
        const char* ios;
        std::optional<QString> version;
        std::optional<QString> build;
    };
    // Words are split at runs of blanks, with the ends ignored: the first is the version, the
    // second the build, and a further word is dropped. One word gives no build, and an empty text
    // gives neither.
    const Case cases[] = {
        {"17.4 21E219", QStringLiteral("17.4"), QStringLiteral("21E219")},
        {"  17.4   21E219  ", QStringLiteral("17.4"), QStringLiteral("21E219")},
        {"17.4", QStringLiteral("17.4"), std::nullopt},
        {"17.4 21E219 beta", QStringLiteral("17.4"), QStringLiteral("21E219")},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ios);
        DeviceExamData exam = bridgeRecord();
        exam.ios = QString::fromLatin1(c.ios);
        const DeviceSnapshot s = mapped(exam);
        EXPECT_EQ(s.deviceInfo.productVersion.value, c.version);
        EXPECT_EQ(s.deviceInfo.iosBuild.value, c.build);
        // Checked in the cases without a build as well: the field then has no value, but its
        // source is still lockdown.
        EXPECT_EQ(s.deviceInfo.iosBuild.source, FieldSource::lockdown);
    }
}

TEST(DeviceSnapshotMapperTest, MissingBatteryReadingsKeepDifferentSources)
{
    DeviceExamData exam = bridgeRecord();
    exam.batteryPercent.reset();
    exam.values.remove(QStringLiteral("Temperatura"));
    exam.values.insert(QStringLiteral("Edad batería"), QString());
    const DeviceSnapshot s = mapped(exam);
    // An absent percentage yields a default field with source unknown, while an absent temperature
    // keeps the relay as its source. An empty age text is treated like the percentage, not like
    // the temperature.
    EXPECT_EQ(s.batteryInfo.percentage, IntegerField());
    EXPECT_EQ(s.batteryInfo.temperature, TextField::missing(FieldSource::diagnosticsRelay));
    EXPECT_EQ(s.batteryInfo.ageSummary, TextField());
    EXPECT_EQ(s.batteryInfo.classification, TextField());
}

// A connected snapshot with no values, so that a comment can only come from the fields a test
// sets.
DeviceSnapshot commentSnapshot()
{
    DeviceSnapshot s = DeviceSnapshot::disconnected(kWhen);
    s.connection = DeviceSnapshot::ConnectionState::connected;
    return s;
}

TEST(TechnicianCommentTest, FullBridgeRecordGivesEveryLineInOrder)
{
    // Lines are joined by newlines with none at the end. The age line has two blanks before the 2
    // because the untrimmed summary brings one of its own, after the one that follows the label;
    // cycles and health stay out since a summary exists.
    EXPECT_EQ(mapped(bridgeRecord()).technicianComment(),
              QStringLiteral("iPhone 13 · Color Azul · 128 GB\n"
                             "IMEI 351234567890123\n"
                             "Serie F2LXK0ABC\n"
                             "UDID 00008110-001A\n"
                             "iOS 17.4 (21E219)\n"
                             "Edad batería:  2 años \n"
                             "Wi-Fi a4:c3:f0:11:22:33\n"
                             "Baseband 3.02.01"));
}

TEST(TechnicianCommentTest, HeadLineUsesWhatCounts)
{
    DeviceSnapshot s = commentSnapshot();
    s.deviceInfo.color = lockdown("Rojo");
    // Parts that are absent take their separator with them: a lone colour has no dot before or
    // after it.
    EXPECT_EQ(s.technicianComment(), QStringLiteral("Color Rojo"));

    s.deviceInfo.productType = lockdown("iPhone14,5");
    s.storageInfo.capacity = lockdown("64 GB");
    EXPECT_EQ(s.technicianComment(), QStringLiteral("iPhone14,5 · Color Rojo · 64 GB"));

    // An empty marketing name does not count; unavailability is not consulted.
    s.deviceInfo.marketingName = TextField(QString(), FieldSource::lockdown, 0, FieldAvailability::available);
    s.deviceInfo.color = TextField(QStringLiteral("Rojo"), FieldSource::lockdown, 0, FieldAvailability::denied);
    EXPECT_EQ(s.technicianComment(), QStringLiteral("iPhone14,5 · Color Rojo · 64 GB"));
}

TEST(TechnicianCommentTest, BatteryLineFromSummaryOrCyclesAndHealth)
{
    DeviceSnapshot s = commentSnapshot();
    s.batteryInfo.healthPercent = IntegerField::present(88, FieldSource::inferred, 0.75);
    EXPECT_EQ(s.technicianComment(), QString()) << "health without cycles gives no battery line";

    s.batteryInfo.cycleCount = IntegerField::present(512, FieldSource::diagnosticsRelay, 0.9);
    EXPECT_EQ(s.technicianComment(), QStringLiteral("Edad batería: 512 ciclos (edad real) · salud 88%"));

    // A summary replaces the whole line; cycles and health are still set but no longer shown.
    s.batteryInfo.ageSummary = TextField::present(QStringLiteral("3 años"), FieldSource::inferred, 0.7);
    EXPECT_EQ(s.technicianComment(), QStringLiteral("Edad batería: 3 años"));
}

TEST(TechnicianCommentTest, IosLineWithoutBuildAndEmptyComment)
{
    // The build appears in brackets only after a version; with no version it is not shown at all.
    DeviceSnapshot s = commentSnapshot();
    s.deviceInfo.productVersion = lockdown("16.0");
    EXPECT_EQ(s.technicianComment(), QStringLiteral("iOS 16.0"));
    s.deviceInfo.productVersion = TextField();
    s.deviceInfo.iosBuild = lockdown("20A362");
    EXPECT_EQ(s.technicianComment(), QString()) << "a build alone gives no line";

    EXPECT_EQ(DeviceSnapshot::disconnected(kWhen).technicianComment(), QString());
}

} // namespace
