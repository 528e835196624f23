// The examination record, battery ingestion and the model, colour, storage
// and part-fault inference.
#include "device/BatteryIngest_p.h"
#include "device/IPhoneModel.h"
#include "device/PanicIPhoneBridge.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using Exam = PanicIPhoneBridge::Exam;

// Labels are compared exactly, so "Color" and "color" are two entries, kept in the order they were
// added.
TEST(ExamRecord, PutValueKeepsTheFirstNonBlankValueOfAnExactLabel)
{
    Exam e;
    // A blank or absent value must not take the label, or the real reading that follows would be
    // refused as a duplicate.
    e.putValue(QStringLiteral("Color"), QStringLiteral("  "));
    e.putValue(QStringLiteral("Color"), std::nullopt);
    EXPECT_TRUE(e.values.isEmpty());
    // Blanks are only ignored when deciding whether a value is empty; the text is stored with its
    // spaces.
    e.putValue(QStringLiteral("Color"), QStringLiteral(" Azul "));
    e.putValue(QStringLiteral("Color"), QStringLiteral("Rojo"));
    e.putValue(QStringLiteral("color"), QStringLiteral("Verde"));
    ASSERT_EQ(e.values.size(), 2);
    EXPECT_EQ(e.values.at(0), qMakePair(QStringLiteral("Color"), QStringLiteral(" Azul ")));
    EXPECT_EQ(e.values.at(1), qMakePair(QStringLiteral("color"), QStringLiteral("Verde")));
}

// The title falls back in two places: "iPhone" stands in for a missing device name, and the
// product type for a missing model. With neither model nor type, the separator is dropped too.
TEST(ExamRecord, TitleAndBatteryAge)
{
    Exam e;
    EXPECT_EQ(e.title(), QStringLiteral("iPhone"));
    EXPECT_EQ(e.batteryAgeText(), QString());
    e.productType = QStringLiteral("iPhone15,2");
    EXPECT_EQ(e.title(), QStringLiteral("iPhone · iPhone15,2"));
    e.deviceName = QStringLiteral("Ana");
    e.model = QStringLiteral("iPhone 14 Pro");
    EXPECT_EQ(e.title(), QStringLiteral("Ana · iPhone 14 Pro"));

    e.cycles = 512;
    e.healthPercent = 88;
    EXPECT_EQ(e.batteryAgeText(), QStringLiteral("512 ciclos (edad real) · salud 88%"));
    // The capacities are read from the labelled values, not from fields of their own, so a changed
    // label would drop them from this text.
    e.putValue(QStringLiteral("Capacidad actual"), QStringLiteral("2810 mAh"));
    e.putValue(QStringLiteral("Capacidad diseño"), QStringLiteral("3279 mAh"));
    e.batteryNote = QStringLiteral("nota");
    EXPECT_EQ(e.batteryAgeText(), QStringLiteral("512 ciclos (edad real) · salud 88% · 2810 mAh de 3279 mAh · nota"));
}

// Section headings appear even with nothing under them. Nine lines also means that the report has
// no final line break, since the split would then give a tenth, empty element.
TEST(ExamRecord, ReportOfAnEmptyRecordIsNineLines)
{
    const QStringList lines = Exam().report().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines.at(0), QStringLiteral("=== EXAMEN USB ==="));
    // The date changes with each run, so only the start of the year is compared.
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Fecha: 20")));
    EXPECT_EQ(lines.at(2), QString());
    EXPECT_EQ(lines.at(3), QString());
    EXPECT_EQ(lines.at(4), QStringLiteral("--- Batería (edad / salud) ---"));
    EXPECT_EQ(lines.at(5), QString());
    EXPECT_EQ(lines.at(6), QStringLiteral("--- Identidad y radio ---"));
    EXPECT_EQ(lines.at(7), QString());
    EXPECT_TRUE(lines.at(8).startsWith(QStringLiteral("Este examen USB no sustituye")));
}

TEST(ExamRecord, ReportPutsBatteryReadingsInTheBatterySection)
{
    Exam e;
    e.deviceName = QStringLiteral("Ana");
    e.model = QStringLiteral("iPhone 14 Pro");
    e.healthPercent = 91;
    e.cycles = 300;
    // Both readings go in through the same call; the report sorts them by label, temperature under
    // battery and WiFi under identity.
    e.putValue(QStringLiteral("Temperatura"), QStringLiteral("30.5 °C"));
    e.putValue(QStringLiteral("WiFi"), QStringLiteral("a4:c3"));
    const QString report = e.report();
    // The brackets are empty because no product type was set; the model line keeps them all the
    // same.
    EXPECT_TRUE(report.contains(QStringLiteral("\nModelo: iPhone 14 Pro ()\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("--- Batería (edad / salud) ---\nSalud / edad: 91%\nCiclos (edad): 300\n"
                                               "Temperatura: 30.5 °C\n\n--- Identidad y radio ---\nWiFi: a4:c3\n")));
}

// A field already filled wins over the labelled value, while an empty one is filled from it: the
// colour stays "Negro", and the storage is taken from "Disco".
TEST(ExamRecord, CaptureIdentityNeverReplacesAField)
{
    Exam e;
    e.colorName = QStringLiteral("Negro");
    e.putValue(QStringLiteral("Color"), QStringLiteral("white"));
    e.putValue(QStringLiteral("Disco"), QStringLiteral("128 GB"));
    e.captureIdentity();
    EXPECT_EQ(e.colorName, QStringLiteral("Negro"));
    EXPECT_EQ(e.storageGB, QStringLiteral("128 GB"));
}

TEST(Inference, ModelNames)
{
    EXPECT_EQ(IPhoneModel::name(QStringLiteral("iPhone14,7")), QStringLiteral("iPhone 14"));
    EXPECT_EQ(IPhoneModel::name(QStringLiteral("iPhone16,1")), QStringLiteral("iPhone 15 Pro"));
    // An identifier without a known name comes back unchanged, whereas an empty one gives nullopt,
    // so the caller can tell unknown from unread.
    EXPECT_EQ(IPhoneModel::name(QStringLiteral("iPad13,1")), QStringLiteral("iPad13,1"));
    EXPECT_EQ(IPhoneModel::name(QString()), std::nullopt);
}

TEST(Inference, Colours)
{
    struct Case {
        const char* raw;
        const char* productType;
        const char* expected;
    };
    // Three kinds of input are covered: colour names in any letter case, hex values with or
    // without the hash, and short numbers that depend on the product type. "2" is white titanium
    // on iPhone16,1, but "9" without a type becomes "Color 9". Text that fits none of these, such
    // as "13" or "#GGGGGG", is returned as it came.
    const Case cases[] = {
        {" Space Black ", "", "Negro espacial"}, // longest matching key wins
        {"Black Titanium", "", "Titanio negro"},
        {"deep purple", "", "Morado oscuro"},
        {"ProductRed", "", "Product Red"},
        {"Midnight", "", "Medianoche"},
        {"#F5F5F0", "", "Blanco"},
        {"#3B3B3D", "", "Grafito"},
        {"#E0B0A0", "", "Oro"},
        {"#C02020", "", "Rojo"},
        {"1E3A8A", "", "Azul"},
        {"#101010", "", "Negro"},
        {"#999999", "", "Plata"},
        {"2", "iPhone16,1", "Titanio blanco"},
        {"1", "iPhone15,2", "Negro espacial"},
        {"4", "iPhone12,1", "Morado"},
        {"9", "", "Color 9"},
        {"13", "", "13"},
        {"#GGGGGG", "", "#GGGGGG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(Exam::prettyColor(QString::fromUtf8(c.raw), QString::fromUtf8(c.productType)), QString::fromUtf8(c.expected));
    }
}

TEST(Inference, Storage)
{
    struct Case {
        const char* raw;
        const char* expected;
    };
    // Sizes snap to a standard capacity: 63.9 becomes 64, and 24, midway between 16 and 32, goes
    // down to 16. A long bare number counts as bytes, so 127989493760 is about 127.99 GB and gives
    // 128 GB. A short one such as "512" stays as it is, and a unit without a number gives an empty
    // string.
    const Case cases[] = {
        {"256 GB", "256 GB"},       {"Capacidad: 63.9GB", "64 GB"}, {"127989493760", "128 GB"},
        {"512", "512"},             {"1 TB", "1 TB"},               {"GB", ""},
        {"1000000000000", "1 TB"},  {"24 GB", "16 GB"},             {"119.2 GB", "128 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(Exam::prettyStorage(QString::fromUtf8(c.raw)), QString::fromUtf8(c.expected));
    }
    // Zero means no reading, so it must not be rounded up to the smallest capacity.
    EXPECT_EQ(Exam::bucketGB(0), QString());
    EXPECT_EQ(Exam::bucketGB(1000), QStringLiteral("1 TB"));
}

TEST(Inference, PartFaults)
{
    Exam ipad;
    ipad.productType = QStringLiteral("iPad13,1");
    ipad.inferPartFaults();
    // An iPad may have no cellular radio at all, so a missing IMEI sets no flag there. A missing
    // WiFi address still counts as damage.
    EXPECT_FALSE(ipad.autoFlags.contains(QStringLiteral("cellular")));
    EXPECT_EQ(ipad.autoFlags.value(QStringLiteral("wifi")), QStringLiteral("damaged"));

    Exam phone;
    phone.productType = QStringLiteral("iPhone14,7");
    // Four digits are enough here: the inference does not ask for a full-length IMEI.
    phone.imei = QStringLiteral("3567");
    // Set to good beforehand to show that the inference overrides an earlier verdict when no
    // address was read.
    phone.autoFlags.insert(QStringLiteral("wifi"), QStringLiteral("good"));
    // One point below the limit: 79 is flagged as damaged, while the Finalize test expects good at
    // 80.
    phone.healthPercent = 79;
    phone.putValue(QStringLiteral("Color"), QStringLiteral("blue"));
    phone.inferPartFaults();
    EXPECT_EQ(phone.autoFlags.value(QStringLiteral("wifi")), QStringLiteral("damaged")); // no address read
    EXPECT_EQ(phone.autoFlags.value(QStringLiteral("cellular")), QStringLiteral("good"));
    EXPECT_EQ(phone.autoFlags.value(QStringLiteral("battery")), QStringLiteral("damaged"));
    // The inference also fills the identity fields, so the raw "blue" ends up as a translated
    // colour name.
    EXPECT_EQ(phone.colorName, QStringLiteral("Azul"));

    phone.putValue(QStringLiteral("WiFi"), QStringLiteral("a4:c3"));
    // A second run on the same record has to follow the new readings: the address lets the good
    // WiFi flag stand, and the cleared IMEI turns cellular from good to damaged.
    phone.autoFlags.insert(QStringLiteral("wifi"), QStringLiteral("good"));
    phone.imei.clear();
    phone.inferPartFaults();
    EXPECT_EQ(phone.autoFlags.value(QStringLiteral("wifi")), QStringLiteral("good"));
    EXPECT_EQ(phone.autoFlags.value(QStringLiteral("cellular")), QStringLiteral("damaged"));
}

TEST(Battery, KeyRules)
{
    // An empty optional means that the field must stay unset, not that it goes unchecked. An empty
    // label skips the reading check, and a label with an empty reading means that nothing may be
    // recorded under it.
    struct Case {
        const char* key;
        QVariant value;
        std::optional<int> percent;
        std::optional<int> cycles;
        std::optional<bool> charging;
        const char* label;
        const char* reading;
    };
    // The range and type of a value decide its meaning. A current capacity of 87 is a percentage,
    // while 150 is refused; 10000 cycles are refused too. A whole voltage is in millivolts and a
    // fractional one in volts. A whole temperature is in hundredths, so 3050 reads 30.5 °C, but
    // 29.5 is already in degrees. Fractions of a percentage or of a capacity are cut off: "42.9"
    // gives 42.
    const Case cases[] = {
        {"CycleCount", qint64(812), {}, 812, {}, "", ""},
        {"cycle_count", QStringLiteral("10000"), {}, {}, {}, "", ""},
        {"CurrentCapacity", qint64(87), 87, {}, {}, "", ""},
        {"AppleRawCurrentCapacity", qint64(2950), {}, {}, {}, "", ""},
        {"BatteryCurrentCapacity", qint64(150), {}, {}, {}, "", ""},
        {"battery_current_capacity", QStringLiteral("42.9"), 42, {}, {}, "", ""},
        {"IsCharging", true, {}, {}, true, "", ""},
        {"BatteryIsCharging", QStringLiteral("No"), {}, {}, false, "", ""},
        {"AppleRawMaxCapacity", qint64(2810), {}, {}, {}, "Capacidad actual", "2810 mAh"},
        {"MaxCapacity", qint64(100), {}, {}, {}, "Capacidad actual", ""},
        {"DesignCapacity", 3279.9, {}, {}, {}, "Capacidad diseño", "3279 mAh"},
        {"Voltage", qint64(4123), {}, {}, {}, "Voltaje", "4123 mV"},
        {"Voltage", 4.123, {}, {}, {}, "Voltaje", "4.12 V"},
        {"Temperature", qint64(3050), {}, {}, {}, "Temperatura", "30.5 °C"},
        {"Temperature", 29.5, {}, {}, {}, "Temperatura", "29.5 °C"},
        {"CycleCount", QStringLiteral(" 12"), {}, {}, {}, "", ""}, // leading blank: not a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Each case needs a fresh record, because the first value wins and would hide the later
        // ones.
        Exam e;
        BatteryIngest::ingestPair(QString::fromUtf8(c.key), c.value, e);
        EXPECT_EQ(e.batteryPercent, c.percent);
        EXPECT_EQ(e.cycles, c.cycles);
        EXPECT_EQ(e.charging, c.charging);
        if (*c.label) {
            const auto reading = e.firstValue(QString::fromUtf8(c.label));
            EXPECT_EQ(reading.value_or(QString()), QString::fromUtf8(c.reading));
        }
    }
}

TEST(Battery, FirstValueWinsAndHealthFromCapacities)
{
    Exam e;
    BatteryIngest::ingestPair(QStringLiteral("CycleCount"), qint64(812), e);
    // A different key for the same field: the first count stays even when the second is higher.
    BatteryIngest::ingestPair(QStringLiteral("TotalCycles"), qint64(1000), e);
    EXPECT_EQ(e.cycles, 812);

    Exam h;
    // Health is the charge capacity over the design capacity, rounded: 2810 / 3279 is 85.7 %,
    // hence 86.
    BatteryIngest::apply(QVariantMap{{QStringLiteral("DesignCapacity"), qint64(3279)},
                                     {QStringLiteral("NominalChargeCapacity"), qint64(2810)}},
                         h);
    EXPECT_EQ(h.healthPercent, 86);

    Exam capped;
    // 3900 / 3000 would be 130 %, but the result is held at 120.
    BatteryIngest::apply(QVariantMap{{QStringLiteral("DesignCapacity"), qint64(3000)},
                                     {QStringLiteral("FullChargeCapacity"), qint64(3900)}},
                         capped);
    EXPECT_EQ(capped.healthPercent, 120);
}

TEST(Battery, Finalize)
{
    Exam none;
    // Zero cycles count as no reading, so neither a health estimate nor a battery flag may come of
    // it.
    none.cycles = 0;
    BatteryIngest::finalize(none);
    EXPECT_FALSE(none.healthPercent);
    EXPECT_TRUE(none.autoFlags.isEmpty());

    Exam old;
    // Without a measured health, finalize estimates one from the cycles and says so in the note.
    // The estimate then sets the flag just as a measured value would.
    old.cycles = 1250;
    BatteryIngest::finalize(old);
    EXPECT_EQ(old.healthPercent, 75);
    EXPECT_EQ(old.batteryNote, QStringLiteral("Salud estimada por ciclos (1250). No es el porcentaje oficial de iOS."));
    EXPECT_EQ(old.autoFlags.value(QStringLiteral("battery")), QStringLiteral("damaged"));

    Exam worn;
    // A loss of 25 points at 1250 cycles would be 80 points at 4000 on a straight line; the
    // expected 50 shows that the estimate does not fall that far.
    worn.cycles = 4000;
    BatteryIngest::finalize(worn);
    EXPECT_EQ(worn.healthPercent, 50);

    Exam known;
    // 80 is the lowest health that still counts as good.
    known.healthPercent = 80;
    BatteryIngest::finalize(known);
    EXPECT_EQ(known.autoFlags.value(QStringLiteral("battery")), QStringLiteral("good"));
}

TEST(Battery, TextsHoldingPropertyLists)
{
    // The readings sit one dictionary down, under GasGauge, so apply has to parse the text and
    // then walk into nested dictionaries to find them.
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>GasGauge</key><dict>"
        "<key>CycleCount</key><integer>77</integer><key>Voltage</key><integer>4000</integer></dict></dict></plist>");
    Exam e;
    BatteryIngest::apply(xml, e);
    EXPECT_EQ(e.cycles, 77);
    EXPECT_EQ(e.firstValue(QStringLiteral("Voltaje")), QStringLiteral("4000 mV"));

    // A text whose property list is again a text stops there (once), and so
    // does one nested deeper than any source sends.
    const QString inner = QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>");
    Exam s;
    BatteryIngest::apply(inner, s);
    EXPECT_TRUE(s.values.isEmpty());

    QString deep = QStringLiteral("<integer>5</integer>");
    // Built from the inside out: each pass wraps the text in one more array, until the integer
    // lies forty levels deep. The call has to return and leave the record without values.
    for (int i = 0; i < 40; ++i) {
        deep = QStringLiteral("<array>") + deep + QStringLiteral("</array>");
    }
    Exam d;
    BatteryIngest::apply(QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\">") + deep + QStringLiteral("</plist>"), d);
    EXPECT_TRUE(d.values.isEmpty());
}
