// Panic log classification, decoding, file reading, the local folder scan,
// the finding categories and the pull from a phone behind a fake usbmuxd,
// over a corpus of crafted and malformed logs.
#include "device/DeviceAccess.h"
#include "device/MobileDeviceProbe_p.h"
#include "device/PanicCategory.h"
#include "device/PanicLogs.h"
#include "device/PanicUSBMonitor.h"

#include "support/AwaitTask.h"
#include "support/FakeUsbmuxd.h"
#include "support/QtWait.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using orbel::test::FakeUsbmuxd;

namespace {

// An iPhone panic in the newer JSON form; `pad` characters of filler.
QByteArray iosPanic(int pad = 200, const QByteArray& tag = "A")
{
    // The filler goes after the closing quote of the panic text, so the second line is not valid
    // JSON. That does no harm to the classifiers, which look for literal needles. The tag lands
    // right before " ANS2 timeout", so iosPanic(100, "new") contains "new ANS2", and a test can
    // tell from the content which log it got back.
    return "{\"bug_type\":\"210\",\"product\":\"iPhone15,2\"}\n{\"panicString\":\"panic(cpu 0 caller 0x1): " + tag
           + " ANS2 timeout\"" + QByteArray(pad, 'x') + "}\n";
}

// A failed ASSERT_TRUE only returns from this helper, so the calling test is marked failed but
// keeps running. QFile closes and flushes when it goes out of scope, so the bytes are on disk once
// the helper returns.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // QFile creates the file but not its folders, and several tests pass nested paths such as
    // a/panic-1.ips.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
}

} // namespace

TEST(PanicLogs, ClassifiersFollowTheNeedleOrder)
{
    // Both answers are given for each row because they are separate checks: a text may be neither
    // kind, and no row expects both.
    struct Case {
        const char* text;
        bool mac;
        bool ios;
    };
    // Mac needles win over phone needles: bug_type 309 makes a text a Mac log even with
    // panicString and iPhone in it. A panic marker with no recognised Mac needle counts as a phone
    // log, which is why "Mac13,2 panic-full" and the lower-case "imac panicString" are expected as
    // iOS while "Mac14,2 panic-full" is not. A device name alone, or an incident identifier alone,
    // is not enough.
    const Case cases[] = {
        {"panic-full MacBookPro18,1", true, false},
        {"{\"bug_type\":\"210\"} iPhone", false, true},
        {"{\"bug_type\" : \"210\"}", false, true},
        {"{\"bug_type\":\"309\"} panicString iPhone", true, false},
        {"{\"bug_type\" : \"309\"} iPhone panicString", true, false},
        {"iPad Incident Identifier: 1234", false, true},
        {"iPhone without markers", false, false},
        {"iPhone bug_type 288", false, true},
        {"Incident Identifier: X, no device", false, false},
        {"macOS 14 modelCode", true, false},
        {"modelCode without the system name", false, false},
        {"macOS os_version 14", true, false},
        {"/Applications/X.app/Contents/MacOS/X panicString", true, false},
        {"\"procName\" : \"OrbelPos\"", true, false},
        {"\"app_name\":\"OrbelPos\"", true, false},
        {"\"app_name\": \"OrbelPos\"", true, false},
        {"Mac14,2 panic-full", true, false},
        {"Mac13,2 panic-full", false, true},
        // Literal and case-sensitive: another case or a split needle misses.
        {"PANICSTRING iphone", false, false},
        {"panic\nString IPHONE", false, false},
        {"panic-\r\nfull iphone", false, false},
        {"imac panicString", false, true},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(PanicUSBMonitor::isMacHostLog(text), c.mac);
        EXPECT_EQ(PanicUSBMonitor::isIOSPanicLog(text), c.ios);
    }
    // CRLF line ends and NUL bytes around the needles change nothing.
    QString withNul = QStringLiteral("a\r\nIncident Identifier\r\n");
    // The NUL sits between the identifier and the device name, and both are needed for a match. A
    // search that stopped at the NUL would see only the identifier and answer false.
    withNul += QChar(0);
    withNul += QStringLiteral("iPhone");
    EXPECT_TRUE(PanicUSBMonitor::isIOSPanicLog(withNul));
}

TEST(PanicLogs, DecodingPicksTheEncoding)
{
    // The accented letters all exist in Latin-1, so one string can be written in each encoding and
    // compared with the same expected text. Its Latin-1 bytes are not valid UTF-8, which makes the
    // strict case fail.
    const QString accents = QStringLiteral("Pánico de ñandú");
    // latin1 allows the Latin-1 fallback. An expected nullopt means the bytes could not be
    // decoded, which is a different result from an empty text.
    struct Case {
        const char* what;
        QByteArray bytes;
        bool latin1;
        std::optional<QString> expected;
    };
    QByteArray utf16le("\xFF\xFE", 2);
    for (QChar c : accents) {
        // Little endian puts the low byte first: á is U+00E1 and becomes E1 00. The big-endian
        // loop below writes 00 E1.
        utf16le.append(char(c.unicode() & 0xFF));
        utf16le.append(char(c.unicode() >> 8));
    }
    QByteArray utf16be("\xFE\xFF", 2);
    for (QChar c : accents) {
        utf16be.append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() & 0xFF));
    }
    // The explicit length is needed because building from the bare literal would stop at the first
    // NUL and keep only "a".
    const QByteArray nul("a\0b", 3);
    // In the invalid row, C3 lacks its continuation byte and ED A0 80 encodes a surrogate, which
    // UTF-8 forbids. The odd row has a byte order mark plus half a UTF-16 unit, so with the
    // fallback it becomes three Latin-1 characters. Its literal is split so that the letter a is
    // not read as another hex digit of \xFE.
    const Case cases[] = {
        {"utf-8", accents.toUtf8(), false, accents},
        {"utf-8 with mark", "\xEF\xBB\xBF" + accents.toUtf8(), false, accents},
        {"latin-1, strict", accents.toLatin1(), false, std::nullopt},
        {"latin-1, fallback", accents.toLatin1(), true, accents},
        {"invalid utf-8, strict", QByteArray("ok \xC3\x28 \xED\xA0\x80"), false, std::nullopt},
        {"utf-16 le", utf16le, false, accents},
        {"utf-16 be", utf16be, false, accents},
        {"odd utf-16, fallback", QByteArray("\xFF\xFE" "a", 3), true, QString::fromLatin1("\xFF\xFE" "a")},
        {"nul bytes", nul, false, QString::fromUtf8(nul)},
        {"empty", QByteArray(), false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PanicLogs::decode(c.bytes, c.latin1), c.expected);
    }
}

TEST(PanicLogs, PickedFilesAreReadWithoutBlockingOrOverreaching)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString latin = dir.filePath(QStringLiteral("viejo.ips"));
    // A hand-picked file gets the Latin-1 fallback. The folder scan is stricter and leaves out
    // latin1-panic.ips for a single E9 byte.
    writeFile(latin, QStringLiteral("Panic en cámara: ñ").toLatin1());
    auto read = PanicLogs::readPickedFile(latin);
    EXPECT_EQ(read.name, QStringLiteral("viejo.ips"));
    EXPECT_EQ(read.text, QStringLiteral("Panic en cámara: ñ"));

    // A FIFO is refused at once instead of waiting for a writer.
    const QString fifo = dir.filePath(QStringLiteral("panic.ips"));
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader without this
    // check would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    read = PanicLogs::readPickedFile(fifo);
    // The name is filled in even when the content is refused.
    EXPECT_EQ(read.name, QStringLiteral("panic.ips"));
    EXPECT_FALSE(read.text);

    QDir(dir.path()).mkdir(QStringLiteral("x.ips"));
    EXPECT_FALSE(PanicLogs::readPickedFile(dir.filePath(QStringLiteral("x.ips"))).text);
    EXPECT_FALSE(PanicLogs::readPickedFile(dir.filePath(QStringLiteral("missing.ips"))).text);

    // A chosen symlink is read through; an empty file is an empty text.
    const QString empty = dir.filePath(QStringLiteral("empty.ips"));
    writeFile(empty, {});
    QFile::link(latin, dir.filePath(QStringLiteral("link.ips")));
    EXPECT_EQ(PanicLogs::readPickedFile(dir.filePath(QStringLiteral("link.ips"))).text,
              QStringLiteral("Panic en cámara: ñ"));
    // The optional must hold an empty string here; a nullopt would compare unequal.
    EXPECT_EQ(PanicLogs::readPickedFile(empty).text, QString());

    // 50 MB is read whole; past the limit nothing is read and it says why.
    const QString big = dir.filePath(QStringLiteral("big.ips"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(iosPanic());
        // Growing the file fills the rest with NUL bytes, so the panic text stays at the front.
        // ASCII and NUL each decode to one character, so the text length below equals the byte
        // count, 52,428,800.
        ASSERT_TRUE(file.resize(50LL * 1024 * 1024));
    }
    read = PanicLogs::readPickedFile(big);
    ASSERT_TRUE(read.text);
    EXPECT_EQ(read.text->size(), 50LL * 1024 * 1024);
    EXPECT_TRUE(PanicUSBMonitor::isIOSPanicLog(*read.text));
    // One byte over the limit is enough to be refused. tooLarge sets this case apart from a FIFO,
    // a folder or a missing file, which also give no text.
    ASSERT_TRUE(QFile(big).resize(PanicLogs::kMaxFileBytes + 1));
    read = PanicLogs::readPickedFile(big);
    EXPECT_TRUE(read.tooLarge);
    EXPECT_FALSE(read.text);

    const auto async = orbel::test::awaitTask(PanicLogs::readPickedFileAsync(latin));
    EXPECT_EQ(async.text, QStringLiteral("Panic en cámara: ñ"));
}

TEST(PanicLogs, FolderScanReadsOnlyRegularPanicFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("MobileDevice"));
    QDir().mkpath(root + QStringLiteral("/Ana iPhone/Retired"));
    // The marker text is 18 characters, so 22 dots bring it to exactly 40. That file is skipped,
    // while the same content with one more character is accepted: a log must be longer than 40.
    QByteArray exact40 = "panicString iPhone";
    exact40 += QByteArray(40 - exact40.size(), '.');
    QByteArray utf16("\xFF\xFE", 2);
    for (char c : iosPanic(50, "W"))
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    // The name is checked as well as the content. An .ips ending is enough in either case, and so
    // is "panic" in the name of a .txt file, but JetsamEvent.log is left out although its content
    // is a valid phone panic.
    writeFile(root + QStringLiteral("/Ana iPhone/panic-full-2024-01-02.ips"), iosPanic(100, "B"));
    writeFile(root + QStringLiteral("/Ana iPhone/Retired/Analytics.IPS"), iosPanic(100, "C"));
    writeFile(root + QStringLiteral("/KERNEL-PANIC.txt"), iosPanic(100, "D").replace('\n', "\r\n"));
    writeFile(root + QStringLiteral("/exact40.panic"), exact40);
    writeFile(root + QStringLiteral("/exact41.panic"), exact40 + "!");
    writeFile(root + QStringLiteral("/latin1-panic.ips"), iosPanic(20) + "\xE9");
    writeFile(root + QStringLiteral("/utf16.ips"), utf16);
    writeFile(root + QStringLiteral("/nul-panic.ips"), iosPanic(20) + QByteArray(3, '\0'));
    // The text is long enough and holds a panic marker, so only the Mac model name keeps it out.
    writeFile(root + QStringLiteral("/mac-panic.ips"), "panic-full MacBookAir10,1 " + QByteArray(60, 'x'));
    writeFile(root + QStringLiteral("/JetsamEvent.log"), iosPanic(100));
    writeFile(root + QStringLiteral("/.hidden-panic.ips"), iosPanic(100));
    writeFile(root + QStringLiteral("/.cache/panic.ips"), iosPanic(100));
    writeFile(root + QStringLiteral("/empty-panic.ips"), {});
    QDir(root).mkdir(QStringLiteral("x.ips"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/panic.ips")).constData(), 0600), 0);
    // This link points back at the scanned root, so a scan that followed folder links would keep
    // descending into itself.
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/loop")));
    const QString outside = dir.filePath(QStringLiteral("outside-panic.ips"));
    writeFile(outside, iosPanic(100));
    // Links to files are skipped too, unlike in readPickedFile, where the user chose the link.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/linked-panic.ips")));

    QStringList names;
    for (const auto& log : PanicLogs::scanFolder(root))
        names << log.name;
    // Sorting makes the comparison independent of the order in which the scan visits folders.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Analytics.IPS", "KERNEL-PANIC.txt", "exact41.panic", "nul-panic.ips",
                                  "panic-full-2024-01-02.ips", "utf16.ips"}));
    EXPECT_TRUE(PanicLogs::scanFolder(dir.filePath(QStringLiteral("none"))).isEmpty());

    // Stops at eight accepted logs.
    for (int i = 0; i < 6; ++i)
        writeFile(root + QStringLiteral("/more-%1.ips").arg(i), iosPanic(60));
    // Six logs were accepted before and six more were added, so twelve qualify and the cap cuts
    // them to eight.
    EXPECT_EQ(PanicLogs::scanFolder(root).size(), 8);
}

TEST(PanicLogs, NewestFirstKeepsOnlyPanicsAndTiesInOrder)
{
    using P = PanicLogs::Pulled;
    const QString panic = QString::fromUtf8(iosPanic());
    // The dropped entries fail for different reasons: b.ips has no panic marker, and mac.ips has
    // one but also names an iMac.
    const QList<P> in{{"a.ips", panic + "1"},          {"c.ips", panic},
                      {"b.ips", "iPhone crash only"},  {"a.ips", panic + "2"},
                      {"\U0001F600.ips", panic},       {"\uFFFD.ips", panic},
                      {"mac.ips", panic + " iMac"}};
    // Newest first means descending by name, which works because the device puts the date in it.
    // Comparing UTF-16 units would give the wrong order for the emoji, since its first surrogate,
    // D83D, is below FFFD.
    const QList<P> out = PanicLogs::newestPanicsFirst(in);
    QStringList names;
    for (const P& p : out)
        names << p.name;
    // Code point order puts the emoji (U+1F600) above U+FFFD.
    EXPECT_EQ(names, (QStringList{"\U0001F600.ips", "\uFFFD.ips", "c.ips", "a.ips", "a.ips"}));
    // Both logs are called a.ips, so the sort must be stable: "1" came first in the input and
    // stays first.
    EXPECT_EQ(out[3].content, panic + "1");
    EXPECT_EQ(out[4].content, panic + "2");
}

TEST(PanicLogs, GraphemeCutsMatchAWholeTextCount)
{
    const QString combining = QStringLiteral("e\u0301\u0302");
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString flag = QStringLiteral("\U0001F1EA\U0001F1F8");
    struct Case {
        const char* what;
        QString text;
    };
    // The clusters are placed to straddle the 4000 limit. With 3999 letters, the first combining
    // cluster is number 4000 and the cut falls at 4002 units, not 4000. In the CRLF row, "a" and
    // the line end are two graphemes, so the cut falls after 2000 repeats, or 6000 units.
    const Case cases[] = {
        {"ascii", QString(5000, QLatin1Char('a'))},
        {"combining at the cut", QString(3999, QLatin1Char('a')) + combining + combining + QStringLiteral("zz")},
        {"emoji at the cut", QString(3998, QLatin1Char('a')) + family + flag + family + QStringLiteral("z")},
        {"all combining", QString().fill(QChar(0x301), 100).prepend(QLatin1Char('a')).repeated(4100)},
        {"shorter", QStringLiteral("corto") + family},
        {"crlf", QStringLiteral("a\r\n").repeated(4100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This is the reference result: it walks the whole text one boundary at a time, and
        // graphemePrefix has to return the same cut.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, c.text);
        qsizetype end = c.text.size();
        for (int i = 0; i < 4000; ++i) {
            const qsizetype next = finder.toNextBoundary();
            // A negative value means the text ran out before 4000 graphemes, as in the "shorter"
            // row, so the whole text is expected.
            if (next < 0) {
                end = c.text.size();
                break;
            }
            end = next;
        }
        EXPECT_EQ(PanicLogs::graphemePrefix(c.text, 4000), c.text.left(end));
    }
    // The limit is exclusive: exactly 40 is not more than 40. The last two checks use 120 and 60
    // UTF-16 units that are still only 40 graphemes.
    EXPECT_FALSE(PanicLogs::hasMoreGraphemesThan(QString(40, QLatin1Char('a')), 40));
    EXPECT_TRUE(PanicLogs::hasMoreGraphemesThan(QString(41, QLatin1Char('a')), 40));
    EXPECT_FALSE(PanicLogs::hasMoreGraphemesThan(combining.repeated(40), 40));
    EXPECT_FALSE(PanicLogs::hasMoreGraphemesThan(QStringLiteral("a\r\n").repeated(20), 40));
}

TEST(PanicLogs, CategoriesFollowTheKeywordOrder)
{
    struct Case {
        const char* pattern;
        const char* diagnosis;
        PanicCategory expected;
    };
    // When several keywords occur, the earlier category wins, so "PMU shutdown, thermal" is power.
    // Keywords also count inside longer words: "interface" contains rf and "dynamic" contains mic,
    // so whole-word matching would change those rows. The "x" rows take their category from the
    // diagnosis.
    const Case cases[] = {
        {"ANS2 controller", nullptr, PanicCategory::storage},
        {"USB-C port fault", nullptr, PanicCategory::charging},
        {"PMU shutdown, thermal", nullptr, PanicCategory::power},
        {"interface timeout", nullptr, PanicCategory::radio},
        {"dynamic compile", nullptr, PanicCategory::audio},
        {"AGX GPU hang", nullptr, PanicCategory::soc},
        {"watchdog timeout", nullptr, PanicCategory::generic},
        {nullptr, nullptr, PanicCategory::generic},
        {"x", "MIPI DSI link", PanicCategory::display},
        {"x", "Cámara ISP", PanicCategory::camera},
        {"Pearl", nullptr, PanicCategory::biometrics},
        {"thermal trip", nullptr, PanicCategory::thermal},
        {"DCP", "charger", PanicCategory::charging},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern ? c.pattern : "(none)");
        QJsonObject finding;
        // A null pointer leaves the key out altogether, so the row with two nulls classifies an
        // empty object and expects the generic category.
        if (c.pattern)
            finding.insert(QStringLiteral("pattern_value"), QString::fromUtf8(c.pattern));
        if (c.diagnosis)
            finding.insert(QStringLiteral("diagnosis"), QString::fromUtf8(c.diagnosis));
        EXPECT_EQ(PanicCategories::classify(finding), c.expected);
    }
    // A pattern that is not a string is passed over without hiding the diagnosis.
    EXPECT_EQ(PanicCategories::classify({{"pattern_value", 5}, {"diagnosis", "usb"}}), PanicCategory::charging);
    EXPECT_EQ(PanicCategories::title(PanicCategory::radio), QStringLiteral("RF / Radio"));
    EXPECT_EQ(PanicCategories::icon(PanicCategory::generic), QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(PanicCategories::fromRaw(QStringLiteral("thermal")), PanicCategory::thermal);
}

// The pull against a phone behind a fake usbmuxd, then the tool, then the
// local folder.
class PanicPullTest : public ::testing::Test {
protected:
    // The fixture only borrows the fake machine, so it is reset between tests and never deleted
    // here.
    static void SetUpTestSuite() { s_fake = &FakeUsbmuxd::machine(); }
    static void TearDownTestSuite()
    {
        DeviceAccess::resetProbeState();
        s_fake->reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_tools.isValid());
        DeviceAccess::resetProbeState();
        DeviceAccess::settings() = DeviceAccess{};
        // This must follow the reset to defaults, which would otherwise wipe it. The tool search
        // now points at a folder that is empty until a test puts a script there.
        DeviceAccess::settings().toolFolders = {m_tools.path()};
        s_fake->reset();
    }
    void TearDown() override
    {
        DeviceAccess::resetProbeState();
        // The settings outlive the test while its temporary folders do not, so the path into
        // m_tools must not be left behind.
        DeviceAccess::settings() = DeviceAccess{};
    }

    static FakeUsbmuxd* s_fake;
    QTemporaryDir m_tools;
    QTemporaryDir m_folder;
};
FakeUsbmuxd* PanicPullTest::s_fake = nullptr;

TEST_F(PanicPullTest, PhoneLogsComeNewestFirstAndOnlyPanics)
{
    FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro();
    phone.files.clear();
    phone.files.insert(QStringLiteral("/panic-full-2024-01-01.ips"), iosPanic(100, "old"));
    phone.files.insert(QStringLiteral("/panic-full-2024-03-01.ips"), iosPanic(100, "new"));
    phone.files.insert(QStringLiteral("/panic-mac.ips"), "panic-full MacBookPro " + QByteArray(80, 'x'));
    s_fake->reset({phone});
    MobileDeviceProbe::subscribeIfNeeded();
    // The pull starts only once the probe reports this phone, so the phone route is the one being
    // tested.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(MobileDeviceProbe::liveDevice() == phone.udid, 30000);
    // This valid local panic must not show up: the expected count of two proves that the folder is
    // not merged with the phone's logs.
    writeFile(m_folder.filePath(QStringLiteral("panic-local.ips")), iosPanic(100, "local"));

    const auto logs = orbel::test::awaitTask(PanicUSBMonitor::pullLogs(m_folder.path()));
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(logs[0].name, QStringLiteral("panic-full-2024-03-01.ips"));
    EXPECT_TRUE(logs[0].content.contains(QStringLiteral("new ANS2")));
    EXPECT_EQ(logs[1].name, QStringLiteral("panic-full-2024-01-01.ips"));
}

TEST_F(PanicPullTest, NoPhoneFallsBackToTheToolThenTheFolder)
{
    // A library path that does not exist rules out the phone route, and the short timeout keeps
    // the wait for usbmuxd brief.
    DeviceAccess::settings().libraryNames = {QStringLiteral("/nonexistent/libimobiledevice.so")};
    DeviceAccess::settings().usbmuxdTimeoutMs = 500;
    // The tool runs (and finds nothing) before the folder is read.
    const QString marker = m_tools.filePath(QStringLiteral("ran"));
    QFile tool(m_tools.filePath(QStringLiteral("idevicecrashreport")));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    // The script has to be closed before it is run, both to flush it and because Linux refuses to
    // execute a file that is still open for writing.
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    writeFile(m_folder.filePath(QStringLiteral("a/panic-1.ips")), iosPanic(100, "1"));
    writeFile(m_folder.filePath(QStringLiteral("panic-3.ips")), iosPanic(100, "3"));
    // At 45 characters this passes the length check, so it is rejected for its content alone.
    writeFile(m_folder.filePath(QStringLiteral("panic-2.ips")), "not a panic at all, just a long text here....");
    const auto logs = orbel::test::awaitTask(PanicUSBMonitor::pullLogs(m_folder.path()));
    ASSERT_EQ(logs.size(), 2);
    // Order follows the bare file name, so the subfolder a/ plays no part and panic-3 precedes
    // panic-1.
    EXPECT_EQ(logs[0].name, QStringLiteral("panic-3.ips"));
    EXPECT_EQ(logs[1].name, QStringLiteral("panic-1.ips"));
    EXPECT_TRUE(QFile::exists(marker));

    EXPECT_TRUE(orbel::test::awaitTask(PanicUSBMonitor::pullLogs(m_folder.filePath(QStringLiteral("none")))).isEmpty());
}
