/*
 * Builds phone records by hand, passes them to OrbelUSBVerdict::build and checks the score, grade,
 * battery class, findings and fingerprint that come back. Most tests start from a full phone or a
 * blank record and change a few fields, so a difference in the result can be traced to them.
 * Findings are read by component name and also by position, which makes the order identity, Wi-Fi,
 * modem part of what is pinned. The expected texts are Spanish and must match exactly, dashes and
 * middle dots included.
 */
#include "device/OrbelUSBVerdict.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using Exam = PanicIPhoneBridge::Exam;

namespace {

// Fills all the identity fields the score looks at, so that callers vary only the battery. Both
// battery values are set whatever is passed; a test that needs one missing has to reset it
// afterwards.
Exam fullPhone(int cycles, int health)
{
    Exam e;
    e.imei = QStringLiteral("356789012345678");
    e.serial = QStringLiteral("F2LXK0ABCDEF");
    e.udid = QStringLiteral("00008130-001A2B3C4D5E6F70");
    e.model = QStringLiteral("iPhone 15 Pro");
    e.productType = QStringLiteral("iPhone16,1");
    e.ios = QStringLiteral("17.5.1 21F90");
    e.storageGB = QStringLiteral("256 GB");
    e.putValue(QStringLiteral("WiFi"), QStringLiteral("a4:c3:f0:11:22:33"));
    e.cycles = cycles;
    e.healthPercent = health;
    return e;
}

// Keeps the order of the findings, so comparing the result with a list checks order as well as
// presence.
QStringList components(const OrbelUSBVerdict& v)
{
    QStringList out;
    for (const auto& f : v.findings) {
        out.append(f.component);
    }
    return out;
}

} // namespace

TEST(UsbVerdict, NoRecord)
{
    const auto v = OrbelUSBVerdict::build(std::nullopt);
    EXPECT_EQ(v.score, 0);
    EXPECT_EQ(v.grade, QStringLiteral("—"));
    EXPECT_EQ(v.headline, QStringLiteral("Sin iPhone USB"));
    EXPECT_EQ(v.fingerprint, QStringLiteral("ORBEL-————-————"));
    EXPECT_EQ(v.batteryClass, QStringLiteral("—"));
    EXPECT_TRUE(v.findings.isEmpty());
}

TEST(UsbVerdict, EmptyRecord)
{
    // A blank record differs from no record: it still scores 12 and has findings, where
    // std::nullopt gives 0, dashes and an empty list.
    const auto v = OrbelUSBVerdict::build(Exam());
    EXPECT_EQ(v.score, 12);
    EXPECT_EQ(v.grade, QStringLiteral("D"));
    EXPECT_EQ(v.batteryClass, QStringLiteral("Sin dato de batería"));
    EXPECT_EQ(components(v), (QStringList{QStringLiteral("Identidad"), QStringLiteral("Pantalla / cámara / audio"),
                                          QStringLiteral("Face ID / Touch ID")}));
    EXPECT_EQ(v.findings.first().status, QStringLiteral("DETECTED"));
    EXPECT_EQ(v.findings.first().confidence, 70);
    EXPECT_EQ(v.findings.first().evidence, QString());
    // Four empty fields joined by three bars: a phone without identity gets a computed
    // fingerprint, not the dashed placeholder.
    EXPECT_EQ(v.fingerprint, OrbelUSBVerdict::fingerprintOf(QStringLiteral("|||")));
}

TEST(UsbVerdict, FingerprintIsFixedForAnIdentity)
{
    // Printed on reports: the same phone must always give the same text.
    EXPECT_EQ(OrbelUSBVerdict::fingerprintOf(QStringLiteral("|||")), QStringLiteral("ORBEL-CEB3-2CB5"));
    const QString fp = OrbelUSBVerdict::build(fullPhone(120, 100)).fingerprint;
    // The order is UDID, serial, IMEI, product type. Another order or separator would change the
    // text printed for the same phone.
    EXPECT_EQ(fp, OrbelUSBVerdict::fingerprintOf(QStringLiteral("00008130-001A2B3C4D5E6F70|F2LXK0ABCDEF|356789012345678|iPhone16,1")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ORBEL-[0-9A-F]{4}-[0-9A-F]{4}$")).match(fp).hasMatch());
}

TEST(UsbVerdict, BatteryRowsAndGrades)
{
    // The rest of the phone gives 61 points in these rows, so the battery's share is the score
    // minus 61: 20 for 120/100, 16 for 350/90, 2 for 900/75, minus 6 for 900/65. Neighbouring rows
    // stand on both sides of a limit, such as 349 and 350 cycles, or 800 and 801 without health.
    struct Case {
        std::optional<int> cycles;
        std::optional<int> health;
        int score;
        const char* grade;
        const char* batteryClass;
        const char* cause;
    };
    const Case cases[] = {
        {120, 100, 81, "B", "Batería joven", ""},
        {349, 90, 81, "B", "Batería joven", ""},
        {350, 90, 77, "B", "Batería útil", ""},
        {900, 75, 63, "C", "Batería cansada", "Celdas gastadas · recambio recomendado"},
        {900, 65, 55, "D", "Sustituir batería", "Celdas gastadas · recambio recomendado"},
        {799, 65, 63, "C", "Batería cansada", "Celdas gastadas · recambio recomendado"},
        {801, {}, 67, "C", "Batería con edad alta", ""},
        {800, {}, 67, "C", "Ciclos leídos", ""},
        {{}, 95, 61, "C", "Sin dato de batería", ""},
    };
    for (const Case& c : cases) {
        // In the failure message -1 stands for a missing value; it is not put into the record.
        SCOPED_TRACE(testing::Message() << c.cycles.value_or(-1) << "/" << c.health.value_or(-1));
        Exam e = fullPhone(0, 0);
        e.cycles = c.cycles;
        e.healthPercent = c.health;
        const auto v = OrbelUSBVerdict::build(e);
        EXPECT_EQ(v.score, c.score);
        EXPECT_EQ(v.grade, QString::fromUtf8(c.grade));
        EXPECT_EQ(v.batteryClass, QString::fromUtf8(c.batteryClass));
        const bool hasBattery = components(v).contains(QStringLiteral("Batería"));
        // The battery row depends on the cycle count alone: the last case has 95 percent health
        // but no cycles, and gets neither the row nor any points.
        EXPECT_EQ(hasBattery, c.cycles.has_value());
        if (hasBattery) {
            for (const auto& f : v.findings) {
                if (f.component == QLatin1String("Batería")) {
                    EXPECT_EQ(f.possibleCause, QString::fromUtf8(c.cause));
                }
            }
        }
    }
}

TEST(UsbVerdict, GradeBoundaries)
{
    // A full phone scores 45 for identity, 8 for Wi-Fi and 8 for the modem;
    // dropping identity fields moves it across each boundary.
    struct Case {
        const char* name;
        std::function<void(Exam&)> change;
        int score;
        const char* grade;
        const char* headline;
    };
    const Case cases[] = {
        {"74", [](Exam& e) { e.storageGB.clear(); }, 74, "B", "Equipo leído · revisar desgaste"},
        {"73", [](Exam& e) { e.ios.clear(); }, 73, "C", "Señales mixtas en USB"},
        {"58",
         [](Exam& e) {
             // The battery drops from 16 points to 6, so 61 + 6 - 6 - 3 = 58, the lowest score
             // that is still a C.
             e.healthPercent.reset(); // cycles only: +6
             e.cycles = 801;
             e.serial.clear();    // -6
             e.storageGB.clear(); // -3
         },
         58, "C", "Señales mixtas en USB"},
        {"57",
         [](Exam& e) {
             // 61 + 2 - 6 = 57, one point under the C limit.
             e.healthPercent = 75; // +2
             e.cycles = 900;
             e.serial.clear(); // -6
         },
         57, "D", "Lectura USB incompleta o con fallos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exam e = fullPhone(100, 85); // 45 + 8 + 8 + 16 = 77
        c.change(e);
        const auto v = OrbelUSBVerdict::build(e);
        EXPECT_EQ(v.score, c.score);
        EXPECT_EQ(v.grade, QString::fromUtf8(c.grade));
        EXPECT_EQ(v.headline, QString::fromUtf8(c.headline));
    }
}

TEST(UsbVerdict, InferredFaultsAndTheFloor)
{
    Exam e;
    e.udid = QStringLiteral("0000");
    e.productType = QStringLiteral("iPhone12,1");
    e.autoFlags.insert(QStringLiteral("wifi"), QStringLiteral("damaged"));
    e.autoFlags.insert(QStringLiteral("cellular"), QStringLiteral("damaged"));
    const auto v = OrbelUSBVerdict::build(e);
    EXPECT_EQ(v.score, 8);
    EXPECT_EQ(v.grade, QStringLiteral("D"));
    // Ends the test if rows are missing, because at() must not be called with an index past the
    // end.
    ASSERT_GE(v.findings.size(), 3);
    // The hyphen is the non-breaking one; a plain hyphen would not match.
    EXPECT_EQ(v.findings.at(1).component, QStringLiteral("Wi‑Fi"));
    EXPECT_EQ(v.findings.at(1).status, QStringLiteral("INFERRED"));
    EXPECT_EQ(v.findings.at(1).possibleCause, QStringLiteral("Antena / flex Wi‑Fi o NVRAM"));
    EXPECT_EQ(v.findings.at(2).component, QStringLiteral("Banda base"));
    EXPECT_EQ(v.findings.at(2).evidence, QStringLiteral("Sin IMEI ni baseband"));

    Exam ipad = e;
    ipad.productType = QStringLiteral("iPad13,1");
    // The name says iPhone and the product type says iPad. The product type has to win, since the
    // name is free text chosen by the owner.
    ipad.deviceName = QStringLiteral("iPhone de Ana");
    EXPECT_FALSE(components(OrbelUSBVerdict::build(ipad)).contains(QStringLiteral("Banda base")));
}

TEST(UsbVerdict, WifiEvidence)
{
    Exam e = fullPhone(120, 100);
    EXPECT_EQ(OrbelUSBVerdict::build(e).findings.at(1).evidence, QStringLiteral("MAC a4:c3:f0:11:22:33"));
    Exam flagOnly;
    flagOnly.autoFlags.insert(QStringLiteral("wifi"), QStringLiteral("good"));
    // Without a MAC address the good flag alone still yields the row, with a general text as its
    // evidence.
    EXPECT_EQ(OrbelUSBVerdict::build(flagOnly).findings.at(1).evidence, QStringLiteral("Servicio Wi‑Fi responde"));
    EXPECT_EQ(OrbelUSBVerdict::build(e).findings.at(0).evidence, QStringLiteral("IMEI · Serie · UDID"));
    // Identifiers raise the confidence to 96; the blank record above gets 70.
    EXPECT_EQ(OrbelUSBVerdict::build(e).findings.at(0).confidence, 96);
}
