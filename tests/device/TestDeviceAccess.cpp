// Device access against a fake usbmuxd with a phone behind it (the real
// device library talks to it) and shell scripts standing in for the tools.
#include "device/AFCSession_p.h"
#include "device/DeviceAccess.h"
#include "device/DeviceService.h"
#include "device/MobileDeviceProbe_p.h"
#include "device/PlistLink_p.h"
#include "device/UsbmuxProbe_p.h"

#include "core/ConnectedDevice.h"
#include "core/DeviceExamData.h"
#include "support/FakeUsbmuxd.h"
#include "support/QtWait.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using orbel::test::FakeUsbmuxd;
using Exam = PanicIPhoneBridge::Exam;

namespace {

// Points at the fake shared by the fixture's tests and does not own it. It is null until
// SetUpTestSuite() runs, so a plain TEST outside the fixture cannot count on it.
FakeUsbmuxd* g_fake = nullptr;

// The settings, the probe's state and the fake outlive a single test, so they are put back around
// each one. GoogleTest builds a new fixture object per test, which also gives each test its own
// empty tool folder.
class DeviceAccessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { g_fake = &FakeUsbmuxd::machine(); }
    static void TearDownTestSuite()
    {
        DeviceAccess::resetProbeState();
        g_fake->reset();
    }

    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a tool
        // folder that could not be made.
        ASSERT_TRUE(m_tools.isValid());
        DeviceAccess::resetProbeState();
        // settings() hands out a reference to shared values, so a limit or path set by one test
        // would carry over to the next. The defaults come back first, and then the tool folder is
        // narrowed to this test's own.
        DeviceAccess::settings() = DeviceAccess{};
        DeviceAccess::settings().toolFolders = {m_tools.path()};
        g_fake->reset();
    }
    void TearDown() override
    {
        DeviceAccess::resetProbeState();
        DeviceAccess::settings() = DeviceAccess{};
    }

    // Names a library path that does not exist, so that a test can follow the road through the
    // tools. Call it before the code under test needs the library; SetUp() and TearDown() bring
    // the default names back.
    void noLibrary() { DeviceAccess::settings().libraryNames = {QStringLiteral("/nonexistent/libimobiledevice.so")}; }

    // A tool script; `body` runs under /bin/sh with the tool's arguments.
    QString writeTool(const QString& name, const QString& body, const QString& folder = {})
    {
        // Without a folder the script lands in the one that SetUp() made the tool folder. Writing
        // the same name again replaces the script, which the tests that loop over cases depend on.
        const QString path = QDir(folder.isEmpty() ? m_tools.path() : folder).filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body.toUtf8() + "\n");
        // Closing flushes the script to disk before anything can run it.
        file.close();
        // The owner's execute bit is what makes the file count as a tool.
        // ToolExaminationWithoutTheLibrary writes a file without it and expects it to be passed
        // over.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString toolLog() const { return m_tools.filePath(QStringLiteral("calls.log")); }
    // A missing log reads as an empty string, so comparing calls() with QString() shows that no
    // script wrote to the log.
    QString calls() const
    {
        QFile file(toolLog());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Attaches a phone and waits until its arrival reached the probe.
    void attach(const FakeUsbmuxd::Phone& phone)
    {
        // The phone is in place before the subscription, because reset() does not tell listeners
        // that are already there. To attach again within one test, call
        // DeviceAccess::resetProbeState() first: with the same udid the wait below would otherwise
        // be met at once by the earlier phone.
        g_fake->reset({phone});
        MobileDeviceProbe::subscribeIfNeeded();
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(MobileDeviceProbe::liveDevice() == phone.udid, 30000);
    }

    // Deleted with the fixture object, together with the scripts and logs written into it.
    QTemporaryDir m_tools;
};

// Lowest byte first, whatever the machine's own order: 16 becomes 10 00 00 00 in hexadecimal.
QByteArray le32(quint32 v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    return out;
}

// Four little-endian words, 16 bytes in all, and then the body. The first word counts the header
// too: a 26-byte body gives 42. Passing `total` makes the header claim another length than the one
// sent, which is how the bad frames below are made.
QByteArray muxReply(const QByteArray& body, std::optional<quint32> total = std::nullopt)
{
    return le32(total.value_or(16 + body.size())) + le32(1) + le32(8) + le32(1) + body;
}

QByteArray plistBody(const QString& inner)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">") + inner + QStringLiteral("</plist>")).toUtf8();
}

// ---- usbmuxd listing ----

TEST_F(DeviceAccessTest, ListDevicesRequestBytesAndItems)
{
    // Product ids appear as four upper-case hexadecimal digits: 4776 is 12A8 and 10 is 000A. An id
    // of 0 leaves the model empty. Phone c is dropped for its seven-character id while b's eight
    // characters are enough, so the third item is phone d.
    FakeUsbmuxd::Phone a = FakeUsbmuxd::iphone15Pro(QStringLiteral("AAAAAAAA-1"));
    a.productId = 4776;
    FakeUsbmuxd::Phone b;
    b.deviceId = 2;
    b.udid = QStringLiteral("BBBBBBBB");
    b.productId = 10;
    FakeUsbmuxd::Phone c;
    c.deviceId = 3;
    c.udid = QStringLiteral("\t ABCDEFG  "); // seven characters once trimmed
    FakeUsbmuxd::Phone d;
    d.deviceId = 4;
    d.udid = QStringLiteral("DDDDDDDDDD");
    d.productId = 0;
    g_fake->reset({a, b, c, d});

    const auto items = UsbmuxProbe::devices();
    // Fatal, because the at() calls below need the three items to be there.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0).udid, QStringLiteral("AAAAAAAA-1"));
    EXPECT_EQ(items.at(0).name, QStringLiteral("iPhone"));
    EXPECT_EQ(items.at(0).model, QStringLiteral("USB 12A8"));
    EXPECT_EQ(items.at(1).model, QStringLiteral("USB 000A"));
    EXPECT_EQ(items.at(2).model, QString());

    const QByteArray sent = g_fake->lastListRequest();
    EXPECT_EQ(sent, UsbmuxProbe::listDevicesMessage());
    // The body starts after the 16-byte header, and the header's first word must be the body's
    // size plus those 16 bytes.
    const QByteArray body = sent.mid(16);
    EXPECT_EQ(sent.left(16), le32(16 + body.size()) + le32(1) + le32(8) + le32(1));
    EXPECT_EQ(body,
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                         "<plist version=\"1.0\"><dict>\n<key>MessageType</key><string>ListDevices</string>\n"
                         "<key>ClientVersionString</key><string>orbelpos</string>\n"
                         "<key>ProgName</key><string>OrbelPos</string>\n</dict></plist>"));
}

TEST_F(DeviceAccessTest, ListDevicesRejectsBadFrames)
{
    // The serial number has ten characters, so it is not dropped for its length as the
    // seven-character one above is.
    const QByteArray good = plistBody(QStringLiteral(
        "<dict><key>DeviceList</key><array><dict><key>Properties</key><dict><key>SerialNumber</key>"
        "<string>0123456789</string></dict></dict></array></dict>"));
    struct Case {
        const char* name;
        QByteArray reply;
        int expected;
    };
    // The first case shows that the helpers build a frame that is accepted, so the zeros come from
    // the faults. "no body" claims just the 16 header bytes, "too long" claims a body of 2,000,000
    // bytes, and "cut short" sends the header and 24 bytes of a longer body.
    const Case cases[] = {
        {"well formed", muxReply(good), 1},
        {"no body", muxReply({}, 16), 0},
        {"too long", muxReply(good, 2000016), 0},
        {"cut short", muxReply(good).left(40), 0},
        {"not a property list", muxReply("garbage"), 0},
        {"no DeviceList", muxReply(plistBody(QStringLiteral("<dict><key>X</key><true/></dict>"))), 0},
        {"DeviceList with a non-dictionary",
         muxReply(plistBody(QStringLiteral("<dict><key>DeviceList</key><array><string>x</string><dict/></array></dict>"))), 0},
        {"root is an array", muxReply(plistBody(QStringLiteral("<array/>"))), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_fake->setListReply(c.reply);
        EXPECT_EQ(UsbmuxProbe::devices().size(), c.expected);
    }
}

TEST_F(DeviceAccessTest, SilentOrMissingDaemonGivesAnEmptyList)
{
    // The stalled daemon never answers the listing, so the call lasts as long as this limit. A
    // short one keeps the test quick.
    DeviceAccess::settings().usbmuxdTimeoutMs = 300;
    g_fake->setStallListDevices(true);
    EXPECT_TRUE(UsbmuxProbe::devices().isEmpty());

    // The address belongs to the whole process and later tests need the fake's again. The checks
    // before it is restored are EXPECT, so a failure does not leave the function early with the
    // wrong address in place.
    const QByteArray saved = qgetenv("USBMUXD_SOCKET_ADDRESS");
    qputenv("USBMUXD_SOCKET_ADDRESS", "UNIX:/nonexistent/usbmuxd");
    EXPECT_TRUE(UsbmuxProbe::devices().isEmpty());
    qputenv("USBMUXD_SOCKET_ADDRESS", saved);
}

// ---- property-list framing over a plain socket ----

TEST(PlistLinkFraming, RepliesThatAreNotADictionaryGiveNothing)
{
    // Runs one request and one reply over a connected pair of sockets: send() works on the first
    // end and the thread plays the phone on the second. It also checks the request's framing on
    // every exchange, whatever the reply is.
    auto exchange = [](const QByteArray& reply) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        QByteArray received;
        // The peer needs its own thread because send() does not return before it has dealt with
        // the reply. After replying it shuts down its writing side, so a reply cut short meets the
        // end of the stream and not an endless wait.
        std::thread peer([&] {
            char buffer[4096];
            const ssize_t n = ::recv(fds[1], buffer, sizeof buffer, 0);
            // recv() gives 0 or -1 when there is nothing to take, and neither may be used as a
            // size.
            received = QByteArray(buffer, n > 0 ? n : 0);
            ::send(fds[1], reply.constData(), static_cast<size_t>(reply.size()), 0);
            ::shutdown(fds[1], SHUT_WR);
        });
        const auto result = PlistLink::send({{QStringLiteral("Request"), QStringLiteral("NAND")}}, PlistLink::Channel{nullptr, fds[0]});
        // The thread writes `received`, so it must have ended before the bytes are read below.
        peer.join();
        ::close(fds[0]);
        ::close(fds[1]);
        // The request: 4-byte big-endian length, then the XML property list.
        const quint32 length = (quint32(quint8(received[0])) << 24) | (quint32(quint8(received[1])) << 16)
            | (quint32(quint8(received[2])) << 8) | quint32(quint8(received[3]));
        // This length leaves out its own four bytes, unlike the usbmuxd header, whose first word
        // counts the header as well.
        EXPECT_EQ(length, static_cast<quint32>(received.size() - 4));
        EXPECT_TRUE(received.mid(4).contains("<key>Request</key>"));
        return result;
    };
    // Highest byte first: a body of 300 bytes starts with 00 00 01 2C. A given length replaces the
    // real one, so a reply can claim more than it carries.
    auto framed = [](const QByteArray& body, std::optional<quint32> length = std::nullopt) {
        const quint32 n = length.value_or(static_cast<quint32>(body.size()));
        QByteArray out;
        out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        return out + body;
    };
    // A good reply comes first, to show that the framing is accepted. The assertion is fatal
    // because the next line looks inside the optional.
    const auto ok = exchange(framed(plistBody(QStringLiteral("<dict><key>Status</key><string>Success</string></dict>"))));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    // An array as root, a length of zero, a claim of 2,000,000 bytes with one byte sent and a cut
    // reply all end the same way, in an empty optional.
    EXPECT_FALSE(exchange(framed(plistBody(QStringLiteral("<array/>")))));
    EXPECT_FALSE(exchange(framed({}, 0)));
    EXPECT_FALSE(exchange(framed("x", 2000000)));
    // Ten bytes are the four of the length and six of the XML, fewer than the length promises.
    EXPECT_FALSE(exchange(framed(plistBody(QStringLiteral("<dict/>"))).left(10)));
}

// ---- the device library ----

TEST_F(DeviceAccessTest, ListsEachPhoneOnceFromEverySource)
{
    // The probe knows the live phone and usbmuxd lists it as well, yet it must appear once, first,
    // with the name and model read from the phone itself. The second phone is known from the
    // listing alone, so it gets the plain name and its USB product id.
    FakeUsbmuxd::Phone live = FakeUsbmuxd::iphone15Pro(QStringLiteral("LIVE-0000-1111"));
    attach(live);
    FakeUsbmuxd::Phone other;
    other.deviceId = 9;
    other.udid = QStringLiteral("OTHER-2222-3333");
    // The live phone has to be in the new set too, since reset() replaces the phones and the
    // listing needs both.
    g_fake->reset({live, other});

    const auto devices = DeviceService::shared().listedDevices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices.at(0), ConnectedDevice(QStringLiteral("LIVE-0000-1111"), QStringLiteral("iPhone de Ana"),
                                             QStringLiteral("iPhone 15 Pro · iPhone16,1")));
    EXPECT_EQ(devices.at(1), ConnectedDevice(QStringLiteral("OTHER-2222-3333"), QStringLiteral("iPhone"), QStringLiteral("USB 12A8")));
    // Polled, since the fake may notice the closed connections a little after the call has
    // returned.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(g_fake->openDeviceConnections(), 0, 30000);
}

TEST_F(DeviceAccessTest, ArrivalsAndDepartures)
{
    FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro(QStringLiteral("ARRIVE-0001"));
    attach(phone);
    EXPECT_EQ(MobileDeviceProbe::lastUDIDs(), QStringList{QStringLiteral("ARRIVE-0001")});
    // Unlike reset(), detach() is expected to reach the subscription, so the wait below ends when
    // the probe has dropped the id.
    g_fake->detach(QStringLiteral("ARRIVE-0001"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(MobileDeviceProbe::lastUDIDs().isEmpty(), 30000);
    // The departed phone stays the live device and simply fails to connect.
    EXPECT_EQ(MobileDeviceProbe::liveDevice(), QStringLiteral("ARRIVE-0001"));
    // The live device's id is still set here, so these checks show that the id alone is not enough
    // to list or examine a phone.
    EXPECT_TRUE(PanicIPhoneBridge::listedDevices().isEmpty());
    EXPECT_FALSE(DeviceService::shared().examineConnected());
}

TEST_F(DeviceAccessTest, ExamOfAConnectedPhone)
{
    // This script does nothing but log that it ran. The empty log checked further down then proves
    // that the tool was not started.
    writeTool(QStringLiteral("ideviceinfo"), QStringLiteral("echo ideviceinfo >> '%1'").arg(toolLog()));
    attach(FakeUsbmuxd::iphone15Pro());
    const auto exam = DeviceService::shared().examineConnected();
    ASSERT_TRUE(exam);
    EXPECT_EQ(exam->deviceName, QStringLiteral("iPhone de Ana"));
    EXPECT_EQ(exam->model, QStringLiteral("iPhone 15 Pro"));
    EXPECT_EQ(exam->productType, QStringLiteral("iPhone16,1"));
    EXPECT_EQ(exam->ios, QStringLiteral("17.5.1 21F90"));
    EXPECT_EQ(exam->imei, QStringLiteral("356789012345678"));
    EXPECT_EQ(exam->udid, QStringLiteral("00008130-001A2B3C4D5E6F70"));
    EXPECT_EQ(exam->batteryPercent, 87);
    EXPECT_EQ(exam->charging, true);
    EXPECT_EQ(exam->cycles, 212);
    // 3012 / 3274 is 0.91998, so the 92 depends on rounding; cutting off the decimals would give
    // 91.
    EXPECT_EQ(exam->healthPercent, 92); // 3012 / 3274
    EXPECT_EQ(exam->colorName, QStringLiteral("Titanio natural"));
    EXPECT_EQ(exam->storageGB, QStringLiteral("256 GB"));

    // The whole list is compared, so a row that is added, lost or moved fails the test, not just a
    // wrong value.
    QStringList labels;
    for (const auto& pair : exam->values) {
        labels.append(pair.first);
    }
    // Lockdown rows first, in their order; the gas gauge's readings after them.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("WiFi"), QStringLiteral("Bluetooth"), QStringLiteral("Activación"),
                                   QStringLiteral("Código de bloqueo"), QStringLiteral("Clase"), QStringLiteral("Hardware"),
                                   QStringLiteral("Región"), QStringLiteral("CPU"), QStringLiteral("Baseband"), QStringLiteral("Color"),
                                   QStringLiteral("Nº modelo"), QStringLiteral("Disco"), QStringLiteral("Capacidad diseño"),
                                   QStringLiteral("Capacidad actual"), QStringLiteral("Temperatura"), QStringLiteral("Voltaje")}));
    EXPECT_EQ(exam->firstValue(QStringLiteral("Código de bloqueo")), QStringLiteral("Sí"));
    EXPECT_EQ(exam->firstValue(QStringLiteral("Disco")), QStringLiteral("256 GB"));
    EXPECT_EQ(exam->firstValue(QStringLiteral("Temperatura")), QStringLiteral("30.5 °C"));

    const QMap<QString, QString> flags{{QStringLiteral("wifi"), QStringLiteral("good")},      {QStringLiteral("nand"), QStringLiteral("good")},
                                       {QStringLiteral("cam_front"), QStringLiteral("good")}, {QStringLiteral("cam_rear"), QStringLiteral("good")},
                                       {QStringLiteral("biometrics"), QStringLiteral("good")}, {QStringLiteral("cellular"), QStringLiteral("good")},
                                       {QStringLiteral("battery"), QStringLiteral("good")},   {QStringLiteral("charge"), QStringLiteral("good")},
                                       {QStringLiteral("bluetooth"), QStringLiteral("good")}};
    // The full map is compared, so an extra flag fails too. There is no "display" flag because
    // that one comes with a screenshot, and this test writes no screenshot tool.
    EXPECT_EQ(exam->autoFlags, flags);
    // The relay gave health and cycles: the tool is not asked.
    EXPECT_EQ(calls(), QString());
    // Four relay requests, each on a freshly started service.
    EXPECT_EQ(g_fake->count(QStringLiteral("service:com.apple.mobile.diagnostics_relay")), 4);
    // The session is stopped and every connection closed.
    EXPECT_GE(g_fake->count(QStringLiteral("lockdown:StopSession")), 1);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(g_fake->openDeviceConnections(), 0, 30000);

    // The battery's age text is put together from readings checked above: 212 cycles, 92% health
    // and the capacities 3012 and 3274.
    const DeviceExamData data = DeviceService::examData(*exam);
    EXPECT_EQ(data.values.value(QStringLiteral("Edad batería")),
              QStringLiteral("212 ciclos (edad real) · salud 92% · 3012 mAh de 3274 mAh"));
    EXPECT_EQ(data.healthPercent, 92);
}

TEST_F(DeviceAccessTest, DiagnosticsFlags)
{
    // Replaces the phone's Wi-Fi, NAND and MobileGestalt replies. An expected QString() means that
    // the flag is absent, because value() gives an empty string for a missing key.
    struct Case {
        const char* name;
        QVariant wifi;
        QVariant nand;
        QVariantMap gestalt;
        QMap<QString, QString> expected; // only these keys are compared
    };
    // A bare failure, with no "Diagnostics" entry. For NAND the two cases differ in just that: a
    // failure that carries the entry, even an empty one, counts as good, and this one as damaged.
    // Camera answers ignore case ("YeS" is good), while the Status must be "Success" exactly.
    const QVariantMap failure{{QStringLiteral("Status"), QStringLiteral("Failure")}};
    const Case cases[] = {
        {"failed Wi-Fi stays damaged", failure, QVariantMap{{QStringLiteral("Status"), QStringLiteral("Failure")}, {QStringLiteral("Diagnostics"), QVariantMap()}},
         {{QStringLiteral("WifiVendor"), QStringLiteral("Apple")}},
         {{QStringLiteral("wifi"), QStringLiteral("damaged")}, {QStringLiteral("nand"), QStringLiteral("good")}}},
        {"lower-case success is no success", QVariantMap{{QStringLiteral("Status"), QStringLiteral("success")}}, failure,
         {{QStringLiteral("RearFacingCamera"), QStringLiteral("YeS")}, {QStringLiteral("FrontFacingCamera"), QStringLiteral("no")},
          {QStringLiteral("DeviceSupportsTouchID"), true}, {QStringLiteral("DeviceSupportsFaceID"), qint64(0)}},
         {{QStringLiteral("wifi"), QStringLiteral("damaged")}, {QStringLiteral("nand"), QStringLiteral("damaged")},
          {QStringLiteral("cam_rear"), QStringLiteral("good")}, {QStringLiteral("cam_front"), QString()},
          {QStringLiteral("biometrics"), QStringLiteral("good")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same default phone id. Without this, attach() would take the first
        // case's live device for the second phone's arrival.
        DeviceAccess::resetProbeState();
        FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro();
        phone.diagnostics.insert(QStringLiteral("WiFi"), c.wifi);
        phone.diagnostics.insert(QStringLiteral("NAND"), c.nand);
        phone.diagnostics.insert(QStringLiteral("MobileGestalt"),
                                 QVariantMap{{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("Diagnostics"), c.gestalt}});
        attach(phone);
        const auto exam = MobileDeviceProbe::exam();
        ASSERT_TRUE(exam);
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it) {
            EXPECT_EQ(exam->autoFlags.value(it.key()), it.value()) << qPrintable(it.key());
        }
    }
}

// The script answers by its arguments: battery figures for the battery query, nothing for disk
// usage and general values otherwise. Health comes from 2400 / 3000 = 80%. Where the phone did
// answer, its value wins: 87% stays over the tool's 55, and the real Wi-Fi address over x:y.
TEST_F(DeviceAccessTest, ToolFillsWhatTheRelayMissed)
{
    // No gas gauge: health and cycles come from the tool, its extra rows are appended.
    writeTool(QStringLiteral("ideviceinfo"),
              QStringLiteral("echo \"$*\" >> '%1'\ncase \"$*\" in\n"
                             "  *battery*) printf 'CycleCount: 640\\nBatteryCurrentCapacity: 55\\n';;\n"
                             "  *disk_usage*) ;;\n"
                             "  *) printf 'DeviceName: Ana\\nUniqueDeviceID: U1\\nFirmwareVersion: iBoot-1\\nWiFiAddress: x:y\\n"
                             "DesignCapacity: 3000\\nFullChargeCapacity: 2400\\n';;\nesac")
                  .arg(toolLog()));
    FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro();
    // The gas gauge reply is the source of health and cycles, so taking it away leaves both to the
    // tool.
    phone.diagnostics.remove(QStringLiteral("GasGauge"));
    attach(phone);
    const auto exam = MobileDeviceProbe::exam();
    ASSERT_TRUE(exam);
    EXPECT_TRUE(calls().contains(QStringLiteral("-q com.apple.mobile.battery")));
    EXPECT_EQ(exam->cycles, 640);
    EXPECT_EQ(exam->healthPercent, 80);
    EXPECT_EQ(exam->batteryPercent, 87); // the phone's own reading stays
    EXPECT_EQ(exam->firstValue(QStringLiteral("WiFi")), QStringLiteral("a4:c3:f0:11:22:33"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(g_fake->openDeviceConnections(), 0, 30000);
}

// The USB monitor's poll can list a phone before its arrival notice reaches
// the subscription: the exam then takes the listed phone.
TEST_F(DeviceAccessTest, AListedPhoneIsExaminedBeforeItsArrivalNotice)
{
    // Subscribes while no phone is there and waits for the listener to be registered. If the phone
    // were added earlier, the new listener could learn of it as an arrival, and the case would not
    // arise.
    MobileDeviceProbe::subscribeIfNeeded();
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(g_fake->listeners(), 1, 30000);
    // reset() adds the phone without telling the listeners.
    g_fake->reset({FakeUsbmuxd::iphone15Pro()});
    // Fatal, because with a live device the exam below would not show that the listed phone was
    // used.
    ASSERT_FALSE(MobileDeviceProbe::liveDevice());
    const auto exam = MobileDeviceProbe::exam();
    ASSERT_TRUE(exam);
    EXPECT_EQ(exam->deviceName, QStringLiteral("iPhone de Ana"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(g_fake->openDeviceConnections(), 0, 30000);
}

TEST_F(DeviceAccessTest, SilentRelayEndsWithinItsLimit)
{
    // The relay will not answer at all, so the exam has to wait out this limit; 1.5 seconds keeps
    // the test short.
    DeviceAccess::settings().serviceTimeoutMs = 1500;
    FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro();
    attach(phone);
    // Set after attach(), because attach() resets the fake.
    g_fake->setStallService(QStringLiteral("com.apple.mobile.diagnostics_relay"));
    const auto exam = MobileDeviceProbe::exam();
    ASSERT_TRUE(exam);
    EXPECT_EQ(exam->deviceName, QStringLiteral("iPhone de Ana"));
    // Silence is not taken for a failure: the flag is missing, not "damaged". The cycles stay
    // empty as well, since this test writes no tool that could fill them in.
    EXPECT_FALSE(exam->autoFlags.contains(QStringLiteral("nand")));
    EXPECT_FALSE(exam->cycles);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(g_fake->openDeviceConnections(), 0, 30000);
}

// ---- crash logs over AFC ----

QByteArray logText(int size, char fill = 'x')
{
    // The opening text is 13 bytes long, so the fill brings the log to exactly `size` bytes: 40
    // gives 13 + 27. A size below 13 still gives 13.
    return QByteArray("panic report ") + QByteArray(std::max(0, size - 13), fill);
}

// Twenty logs are on offer and twelve are taken: the ten in the root and then the first two in
// Retired, 00 and 01. That is why old-00 is opened and old-02 is not even asked for.
TEST_F(DeviceAccessTest, CrashLogsPullTwelveFilesRootFirst)
{
    FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro();
    phone.files.clear();
    // The numbers are padded to two digits, so the order by name is also the order by number.
    for (int i = 0; i < 10; ++i) {
        phone.files.insert(QStringLiteral("/panic-full-%1.ips").arg(i, 2, 10, QLatin1Char('0')), logText(100));
    }
    for (int i = 0; i < 10; ++i) {
        phone.files.insert(QStringLiteral("/Retired/panic-old-%1.ips").arg(i, 2, 10, QLatin1Char('0')), logText(100));
    }
    attach(phone);
    const auto logs = DeviceService::shared().pullCrashLogs();
    ASSERT_EQ(logs.size(), 12);
    EXPECT_EQ(logs.at(9).name, QStringLiteral("panic-full-09.ips"));
    EXPECT_EQ(logs.at(10).name, QStringLiteral("panic-old-00.ips"));
    EXPECT_TRUE(g_fake->log().contains(QStringLiteral("afc:open /Retired/panic-old-00.ips")));
    EXPECT_FALSE(g_fake->log().contains(QStringLiteral("afc:open /Retired/panic-old-02.ips")));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(g_fake->openDeviceConnections(), 0, 30000);
}

TEST_F(DeviceAccessTest, CrashLogNamesSizesAndFaults)
{
    FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro();
    phone.files.clear();
    // Exactly one full read of 65,536 bytes, the size at which the end of the file cannot be told
    // from the first chunk.
    const QByteArray exact64k = logText(65536);
    phone.files.insert(QStringLiteral("/Analytics-2024.IPS"), logText(100));
    phone.files.insert(QStringLiteral("/JetsamEvent.txt"), logText(100));
    phone.files.insert(QStringLiteral("/KERNEL-PANIC-1"), logText(100));
    phone.files.insert(QStringLiteral("/panic-short.ips"), logText(40));
    phone.files.insert(QStringLiteral("/panic-41.ips"), logText(41));
    phone.files.insert(QStringLiteral("/panic-64k.ips"), exact64k);
    // 150,000 bytes are two chunks of 65,536 and a last one of 18,928, hence the three reads
    // counted below.
    phone.files.insert(QStringLiteral("/panic-big.ips"), logText(150000, 'b'));
    phone.files.insert(QStringLiteral("/panic-status-open.ips"), logText(100));
    phone.files.insert(QStringLiteral("/panic-status-read.ips"), logText(100));
    phone.files.insert(QStringLiteral("/Retired/..panic-hidden.ips"), logText(100));
    // Read last: a cut reply ends its connection.
    phone.files.insert(QStringLiteral("/Retired/panic-truncated.ips"), logText(100));
    attach(phone);
    // Each fault hits its own file while the others must still arrive whole. They are set after
    // attach(), because attach() resets the fake.
    g_fake->setAfcFault(QStringLiteral("/panic-status-open.ips"), FakeUsbmuxd::AfcFault::StatusOnOpen);
    g_fake->setAfcFault(QStringLiteral("/panic-status-read.ips"), FakeUsbmuxd::AfcFault::StatusOnRead);
    g_fake->setAfcFault(QStringLiteral("/Retired/panic-truncated.ips"), FakeUsbmuxd::AfcFault::Truncate);

    const auto logs = MobileDeviceProbe::copyCrashReports();
    ASSERT_TRUE(logs);
    QMap<QString, int> sizes;
    for (const auto& log : *logs) {
        sizes.insert(log.name, static_cast<int>(log.content.size()));
    }
    // Names match without regard to case and need no extension, as KERNEL-PANIC-1 shows. A log of
    // 41 bytes is kept and one of 40 is dropped. The file stored as ..panic-hidden.ips comes back
    // without its leading dots.
    const QMap<QString, int> expected{{QStringLiteral("Analytics-2024.IPS"), 100}, {QStringLiteral("KERNEL-PANIC-1"), 100},
                                      {QStringLiteral("panic-41.ips"), 41},          {QStringLiteral("panic-64k.ips"), 65536},
                                      {QStringLiteral("panic-big.ips"), 150000},     {QStringLiteral("panic-hidden.ips"), 100}};
    // A name from the phone is reduced to a safe base name.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        EXPECT_EQ(sizes.value(it.key()), it.value()) << qPrintable(it.key());
    }
    // Left out for its name, the next one for its 40 bytes and the rest for their faults.
    EXPECT_FALSE(sizes.contains(QStringLiteral("JetsamEvent.txt")));
    EXPECT_FALSE(sizes.contains(QStringLiteral("panic-short.ips")));
    EXPECT_FALSE(sizes.contains(QStringLiteral("panic-status-open.ips")));
    EXPECT_FALSE(sizes.contains(QStringLiteral("panic-status-read.ips")));
    EXPECT_FALSE(sizes.contains(QStringLiteral("panic-truncated.ips")));
    // A file of exactly 64 KiB needs a second, empty read; a shorter chunk ends the file.
    EXPECT_EQ(g_fake->count(QStringLiteral("afc:read /panic-64k.ips")), 2);
    EXPECT_EQ(g_fake->count(QStringLiteral("afc:read /panic-41.ips")), 1);
    EXPECT_EQ(g_fake->count(QStringLiteral("afc:read /panic-big.ips")), 3);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(g_fake->openDeviceConnections(), 0, 30000);
}

TEST_F(DeviceAccessTest, HugeOrSilentRepliesFailTheFile)
{
    // The stalled reply is ended by this limit alone, so it is kept short.
    DeviceAccess::settings().serviceTimeoutMs = 1500;
    for (const auto fault : {FakeUsbmuxd::AfcFault::HugeLength, FakeUsbmuxd::AfcFault::Stall}) {
        SCOPED_TRACE(static_cast<int>(fault));
        // The second round attaches a phone with the same id, so the first round's live device has
        // to be forgotten before attach() waits for it.
        DeviceAccess::resetProbeState();
        FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro();
        phone.files = {{QStringLiteral("/panic-1.ips"), logText(100)}};
        attach(phone);
        g_fake->setAfcFault(QStringLiteral("/panic-1.ips"), fault);
        const auto logs = MobileDeviceProbe::copyCrashReports();
        // The pull itself worked and just the file failed, so the result is an empty list. An
        // unpaired phone gives no list at all, as the test for it shows.
        ASSERT_TRUE(logs);
        EXPECT_TRUE(logs->isEmpty());
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(g_fake->openDeviceConnections(), 0, 30000);
    }
}

TEST_F(DeviceAccessTest, FirstStartedServiceDecidesAndTheToolFollowsAnEmptyList)
{
    // The tool gets its target folder as third argument. The log goes into a subfolder, so it is
    // found only if the search goes down into folders, and its 60 bytes are above the limit.
    writeTool(QStringLiteral("idevicecrashreport"),
              QStringLiteral("mkdir -p \"$3/sub\"\nprintf '%s' '%1' > \"$3/sub/panic-tool.ips\"").arg(QString(logText(60))));
    FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro();
    phone.files.clear();
    // A second crash-log service that the probe could start if it went on looking after the first.
    phone.services.append(QStringLiteral("com.apple.crashreportmover"));
    attach(phone);
    const auto direct = MobileDeviceProbe::copyCrashReports();
    ASSERT_TRUE(direct);
    EXPECT_TRUE(direct->isEmpty());
    // The first service started and had no files. That settles it: the second one is not tried for
    // more.
    EXPECT_EQ(g_fake->count(QStringLiteral("service:com.apple.crashreportmover")), 0);

    // The direct pull gave an empty list, and that is enough for pullCrashLogs() to turn to the
    // tool.
    const auto logs = DeviceService::shared().pullCrashLogs();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs.at(0).name, QStringLiteral("panic-tool.ips"));
}

TEST_F(DeviceAccessTest, UnpairedPhoneOrNoPhoneGivesNothing)
{
    FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro();
    // The phone still shows up as the live device, so attach() succeeds; it is the pull that has
    // to give up, with no list rather than an empty one.
    phone.paired = false;
    attach(phone);
    EXPECT_FALSE(MobileDeviceProbe::copyCrashReports());

    DeviceAccess::resetProbeState();
    noLibrary();
    g_fake->reset({FakeUsbmuxd::iphone15Pro()}); // listed by usbmuxd, but no live device
    EXPECT_FALSE(MobileDeviceProbe::copyCrashReports());
}

// ---- tools ----

TEST_F(DeviceAccessTest, NoLibraryNoToolsNoDaemon)
{
    // With the library, the daemon and the tools all gone, each call has to come back with an
    // empty result. The checks are EXPECT, so the socket address is restored below even when one
    // fails.
    noLibrary();
    const QByteArray saved = qgetenv("USBMUXD_SOCKET_ADDRESS");
    qputenv("USBMUXD_SOCKET_ADDRESS", "UNIX:/nonexistent/usbmuxd");
    EXPECT_TRUE(DeviceService::shared().listedDevices().isEmpty());
    EXPECT_FALSE(DeviceService::shared().examineConnected());
    EXPECT_TRUE(DeviceService::shared().pullCrashLogs().isEmpty());
    qputenv("USBMUXD_SOCKET_ADDRESS", saved);
}

TEST_F(DeviceAccessTest, ToolExaminationWithoutTheLibrary)
{
    noLibrary();
    QTemporaryDir first;
    QTemporaryDir second;
    // The order matters: the first folder holds a file of the right name that cannot be run, and
    // the search has to go on to the second.
    DeviceAccess::settings().toolFolders = {first.path(), second.path()};
    // Not executable in the first folder: passed over.
    QFile blocked(QDir(first.path()).filePath(QStringLiteral("ideviceinfo")));
    ASSERT_TRUE(blocked.open(QIODevice::WriteOnly));
    blocked.write("#!/bin/sh\necho DeviceName: Wrong\n");
    // The file gets no execute permission. Had it been run, the device name would be "Wrong" and
    // not "Luis".
    blocked.close();
    writeTool(QStringLiteral("ideviceinfo"),
              QStringLiteral("case \"$*\" in\n  *battery*) echo 'CycleCount: 300';;\n"
                             "  *disk_usage*) echo 'TotalDiskCapacity: 127989493760';;\n"
                             "  *) cat <<'EOF'\nDeviceName: Luis\nProductType: iPhone14,7\nProductVersion: 17.4\n"
                             "WiFiAddress: a4:c3:f0:11:22:33\nEmpty:\n: no key\nSerialNumber: F2L\nUniqueDeviceID: U-77\n"
                             "BasebandVersion: 3.1\nDeviceColor: #F5F5F0\nEOF\n;;\nesac"),
              second.path());
    // The script's output has a key without a value and a value without a key, and neither may
    // become a row. 127,989,493,760 bytes are 127.99 decimal gigabytes, shown as 128 GB. No build
    // number is printed, so the iOS text is the version alone.
    const auto exam = DeviceService::shared().examineConnected();
    ASSERT_TRUE(exam);
    EXPECT_EQ(exam->deviceName, QStringLiteral("Luis"));
    EXPECT_EQ(exam->model, QStringLiteral("iPhone 14"));
    EXPECT_EQ(exam->ios, QStringLiteral("17.4"));
    EXPECT_EQ(exam->firstValue(QStringLiteral("WiFi")), QStringLiteral("a4:c3:f0:11:22:33"));
    EXPECT_EQ(exam->firstValue(QStringLiteral("Disco")), QStringLiteral("128 GB"));
    EXPECT_EQ(exam->storageGB, QStringLiteral("128 GB"));
    EXPECT_EQ(exam->colorName, QStringLiteral("Blanco"));
    EXPECT_EQ(exam->cycles, 300);
    EXPECT_EQ(exam->healthPercent, 94); // estimated from cycles
    EXPECT_FALSE(exam->firstValue(QStringLiteral("Empty")));
}

TEST_F(DeviceAccessTest, DiagnosticsTool)
{
    noLibrary();
    // A status of nullopt means that no reply is expected at all. A raw of nullopt means that the
    // raw text is not checked.
    struct Case {
        const char* name;
        const char* output;
        std::optional<QString> status;
        std::optional<QString> raw;
    };
    // Plain text becomes a reply with status Success and the text kept under Raw, with the newline
    // that cat prints. Text with an error gives nothing, unless it also speaks of success. A
    // property list is found after a leading line, and its own status stands even when it is
    // Failure.
    const Case cases[] = {
        {"error text", "ERROR: Could not connect to lockdownd", std::nullopt, std::nullopt},
        {"plain text", "Battery is fine", QStringLiteral("Success"), QStringLiteral("Battery is fine\n")},
        {"property list keeps its status",
         "header line\n<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Status</key><string>Failure</string></dict></plist>",
         QStringLiteral("Failure"), std::nullopt},
        {"error with success", "error: none, success", QStringLiteral("Success"), QStringLiteral("error: none, success\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The quoted EOF keeps the shell from expanding the text. Each round replaces the script
        // of the one before.
        writeTool(QStringLiteral("idevicediagnostics"), QStringLiteral("cat <<'EOF'\n%1\nEOF").arg(QString::fromUtf8(c.output)));
        const auto reply = MobileDeviceProbe::ideviceDiagnosticsCLI({{QStringLiteral("Request"), QStringLiteral("NAND")}});
        EXPECT_EQ(reply.has_value(), c.status.has_value());
        if (reply) {
            EXPECT_EQ(reply->value(QStringLiteral("Status")).toString(), *c.status);
            if (c.raw) {
                EXPECT_EQ(reply->value(QStringLiteral("Raw")).toString(), *c.raw);
            }
        }
    }
    // The script left from the last case would give a reply, so the empty result comes from the
    // Request being a number and not a string.
    EXPECT_FALSE(MobileDeviceProbe::ideviceDiagnosticsCLI({{QStringLiteral("Request"), qint64(3)}}));
}

TEST_F(DeviceAccessTest, ToolsGetTheirArgumentsWithoutAShell)
{
    // If a shell took the request apart, the part after the semicolon would create this file and
    // $(id) would be replaced. The script logs its second argument, which must hold the whole
    // request unchanged.
    const QString marker = m_tools.filePath(QStringLiteral("injected"));
    writeTool(QStringLiteral("idevicediagnostics"), QStringLiteral("printf '%s|%s' \"$1\" \"$2\" > '%1'\necho ok").arg(toolLog()));
    const QString request = QStringLiteral("WiFi; touch ") + marker + QStringLiteral(" $(id)");
    ASSERT_TRUE(MobileDeviceProbe::ideviceDiagnosticsCLI({{QStringLiteral("Request"), request}}));
    EXPECT_EQ(calls(), QStringLiteral("diagnostics|") + request);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(DeviceAccessTest, ScreenshotBoundaryAndPrivateFolder)
{
    // An image needs more than 200 bytes to count: 200 gives neither a screenshot nor a "display"
    // flag, and 201 gives both.
    for (const int size : {200, 201}) {
        SCOPED_TRACE(size);
        writeTool(QStringLiteral("idevicescreenshot"),
                  QStringLiteral("stat -c %a \"$(dirname \"$1\")\" > '%1'\nhead -c %2 /dev/zero > \"$1\"\necho \"$1\" >> '%1'")
                      .arg(toolLog())
                      .arg(size));
        Exam exam;
        MobileDeviceProbe::applyScreenshot(exam);
        EXPECT_EQ(exam.screenshot.has_value(), size == 201);
        EXPECT_EQ(exam.autoFlags.contains(QStringLiteral("display")), size == 201);
        // The script writes the folder's mode with > and the image's path with >>, so each round
        // starts the log afresh and leaves two lines.
        const QStringList lines = calls().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2);
        // Mode 700: the folder that receives the screenshot is open to its owner alone.
        EXPECT_EQ(lines.at(0), QStringLiteral("700"));
        EXPECT_TRUE(QFileInfo(lines.at(1)).fileName().startsWith(QStringLiteral("orbel-scr-")));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(lines.at(1)).path())); // removed after reading
    }
}

TEST_F(DeviceAccessTest, CrashReportToolBoundary)
{
    writeTool(QStringLiteral("idevicecrashreport"),
              QStringLiteral("echo \"$1 $2\" > '%1'\nmkdir -p \"$3/a/b\"\nprintf '%s' '%2' > \"$3/Analytics-1.ips\"\n"
                             "printf '%s' '%3' > \"$3/a/b/Analytics-2.ips\"\nprintf '%s' '%3' > \"$3/notes.txt\"\n"
                             "printf '\\377\\376%3' > \"$3/panic-latin.ips\"\necho \"$3\" >> '%1'")
                  .arg(toolLog(), QString(QByteArray(40, 'a')), QString(QByteArray(41, 'b'))));
    // Of the four files one is kept. Analytics-1 has 40 bytes, one too few; notes.txt is long
    // enough but has the wrong name; panic-latin.ips starts with the bytes FF FE, which are not
    // valid UTF-8. Analytics-2 has 41 bytes and is found two folders down.
    const auto logs = PanicIPhoneBridge::ideviceCrashReport();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs.at(0).name, QStringLiteral("Analytics-2.ips"));
    EXPECT_EQ(logs.at(0).content.size(), 41);
    const QStringList lines = calls().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0), QStringLiteral("-e --keep"));
    // The script logged the folder it was given, and that folder must be gone once the logs have
    // been read.
    EXPECT_FALSE(QFileInfo::exists(lines.at(1)));
}

TEST_F(DeviceAccessTest, HungOrFloodingToolsEndWithinTheirLimits)
{
    // A hung wrapper whose own child hangs too: one run of the tool, ended on
    // time with everything it started, and no second try of the same tool.
    DeviceAccess::settings().toolTimeoutMs = 500;
    noLibrary();
    // The script logs the process number of the sleep it starts and then waits for it, so the test
    // can check afterwards that the child was ended too and not just the script.
    const QString pids = m_tools.filePath(QStringLiteral("pids"));
    writeTool(QStringLiteral("ideviceinfo"), QStringLiteral("sleep 60 &\necho $! >> '%1'\nwait").arg(pids));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(DeviceService::shared().examineConnected());
    // The limit is 500 ms and the rest is room for a slow machine. Waiting for the script to end
    // by itself would take a minute.
    EXPECT_LT(clock.elapsed(), 1200);
    QFile started(pids);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    const QList<QByteArray> children = started.readAll().split('\n');
    // One number and its newline split into two pieces, the second one empty. A second run of the
    // tool would add a third.
    EXPECT_EQ(children.size(), 2) << "one run of the tool";
    for (const QByteArray& child : children) {
        if (child.trimmed().isEmpty())
            continue;
        // Gone, or a zombie left for its new parent to reap.
        const auto alive = [&child] {
            // The line reads like "1234 (sleep) S 1 ...". The name in brackets may itself hold
            // brackets, so the state letter is looked up two places after the last one. If the
            // file cannot be opened, the process is gone.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(child.trimmed())));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray line = stat.readAll();
            return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
        };
        // Polled, because an ended process may take a moment to leave the process table or become
        // a zombie.
        ORBEL_TRY_VERIFY(!alive());
    }

    // Far more than a pipe holds, then a key: drained while running, capped.
    DeviceAccess::settings().toolTimeoutMs = 30000;
    // The name comes before the 12,000,000 filler bytes, so it survives when the rest is cut off.
    // The limit is back at 30 seconds so that time does not decide the result. If nobody read the
    // pipe while the tool runs, the tool would block on a full pipe.
    writeTool(QStringLiteral("ideviceinfo"),
              QStringLiteral("echo 'DeviceName: Flood'\nhead -c 12000000 /dev/zero | tr '\\0' 'a'\necho"));
    const auto exam = PanicIPhoneBridge::ideviceInfoExam();
    ASSERT_TRUE(exam);
    EXPECT_EQ(exam->deviceName, QStringLiteral("Flood"));
}

} // namespace
