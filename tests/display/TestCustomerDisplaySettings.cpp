// The customer display's stored choices and its advertisement folder, on the
// real settings file and real files under the temporary home.
#include "display/CustomerDisplaySettings.h"

#include "support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

using orbel::test::awaitTask;

namespace {

// This key holds the whole dictionary of choices. The helpers and the fixture use it to seed, read
// and clear the settings file directly, so the tests compare the class with what is really stored.
const QString kKey = QLatin1String(CustomerDisplaySettings::settingsKey);

// Reads through a new QSettings after a sync, so values written by another instance are seen. An
// absent key gives an invalid QVariant, which tells "nothing written" apart from stored defaults.
QVariant stored()
{
    QSettings settings;
    settings.sync();
    return settings.value(kKey);
}

// Replaces the whole value under the key and syncs, so a CustomerDisplaySettings built afterwards
// loads exactly this. The value may be of a wrong type on purpose.
void store(const QVariant& value)
{
    QSettings settings;
    settings.setValue(kKey, value);
    settings.sync();
}

// The parent folder must already exist, because opening a QFile does not create folders. The file
// is closed when the function returns, so the bytes are on disk before the caller uses the path.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

class CustomerDisplaySettingsTest : public ::testing::Test
{
protected:
    // The settings file and the folder are real and outlive a test, so both are emptied before
    // each one.
    void SetUp() override
    {
        QSettings().remove(kKey);
        QDir(CustomerDisplaySettings::adsFolder()).removeRecursively();
    }
};

TEST_F(CustomerDisplaySettingsTest, FirstStartHasTheDefaultsAndWritesNothing)
{
    CustomerDisplaySettings settings;
    EXPECT_TRUE(settings.ready());
    EXPECT_FALSE(settings.enabled());
    EXPECT_EQ(settings.welcome(), QStringLiteral("Bienvenido"));
    EXPECT_DOUBLE_EQ(settings.interval(), 8);
    EXPECT_TRUE(settings.adPaths().isEmpty());
    // An invalid value means the key is still absent: the defaults above come from memory and were
    // not saved.
    EXPECT_FALSE(stored().isValid());
}

// Runs a table of stored values through a fresh instance. A missing or wrongly typed entry falls
// back to its own default while its neighbours are still read.
TEST_F(CustomerDisplaySettingsTest, StoredValuesAreReadKeyByKeyAndLoadingWritesNothing)
{
    // The value field is what gets stored; the fields after it are what the getters must then
    // return.
    struct Case
    {
        const char* name;
        QVariant value;
        bool enabled;
        QString welcome;
        double interval;
        QStringList adPaths;
    };
    const QStringList two{QStringLiteral("/a.png"), QStringLiteral("/b.mp4")};
    // Numeric text is refused, so "12" gives 8, but the integer 5 gives 5. An empty welcome is
    // valid text and stays empty. One entry that is no text rejects the whole path list: "/a.png"
    // with 3 gives no paths.
    const QList<Case> cases{
        {"all four", QVariantMap{{"enabled", true}, {"welcome", "Hola"}, {"interval", 12.5}, {"adPaths", two}}, true,
         QStringLiteral("Hola"), 12.5, two},
        {"interval as text", QVariantMap{{"enabled", true}, {"welcome", "Hola"}, {"interval", "12"}, {"adPaths", two}},
         true, QStringLiteral("Hola"), 8, two},
        {"whole-number interval", QVariantMap{{"interval", 5}}, false, QStringLiteral("Bienvenido"), 5, {}},
        {"enabled as text", QVariantMap{{"enabled", "true"}, {"welcome", ""}}, false, QString(), 8, {}},
        {"a path that is no text", QVariantMap{{"adPaths", QVariantList{"/a.png", 3}}, {"welcome", 4}}, false,
         QStringLiteral("Bienvenido"), 8, {}},
        {"paths as a plain list", QVariantMap{{"adPaths", QVariantList{"/a.png", "/b.mp4"}}}, false,
         QStringLiteral("Bienvenido"), 8, two},
        {"not a dictionary", QVariant(QStringLiteral("enabled")), false, QStringLiteral("Bienvenido"), 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.value);
        // The instance is built after the store call and inside the loop, so it loads this case
        // and keeps nothing from the one before.
        CustomerDisplaySettings settings;
        EXPECT_EQ(settings.enabled(), c.enabled);
        EXPECT_EQ(settings.welcome(), c.welcome);
        EXPECT_DOUBLE_EQ(settings.interval(), c.interval);
        EXPECT_EQ(settings.adPaths(), c.adPaths);
        // What was stored stays exactly as it was, wrong types included.
        EXPECT_EQ(stored(), c.value);
    }
}

TEST_F(CustomerDisplaySettingsTest, EveryChangeRewritesTheWholeDictionary)
{
    // The seed lacks two keys and has an unusable interval, so one unrelated change must fill the
    // gaps and replace "x" with 8.
    store(QVariantMap{{"welcome", "Hola"}, {"interval", "x"}});
    CustomerDisplaySettings settings;
    settings.setEnabled(true);
    QVariantMap map = stored().toMap();
    // A QVariantMap is sorted by key, so this order is alphabetical and says nothing about the
    // order of writing.
    EXPECT_EQ(map.keys(), (QStringList{"adPaths", "enabled", "interval", "welcome"}));
    EXPECT_EQ(map.value("enabled").toBool(), true);
    EXPECT_EQ(map.value("welcome").toString(), QStringLiteral("Hola"));
    EXPECT_EQ(map.value("interval").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(map.value("interval").toDouble(), 8);

    settings.setEnabled(false);
    settings.setWelcome(QString());
    settings.setInterval(7.5);
    map = stored().toMap();
    EXPECT_FALSE(map.value("enabled").toBool());
    EXPECT_EQ(map.value("welcome").toString(), QString());
    EXPECT_DOUBLE_EQ(map.value("interval").toDouble(), 7.5);

    // A second instance shows that the empty welcome survives a reload and does not turn back into
    // the default greeting.
    CustomerDisplaySettings again;
    EXPECT_DOUBLE_EQ(again.interval(), 7.5);
    EXPECT_EQ(again.welcome(), QString());
}

TEST_F(CustomerDisplaySettingsTest, AddingCopiesEachFileUnderItsOwnNameInOrder)
{
    QTemporaryDir picked;
    // The subfolder allows two picks with the same file name, promo.png, that differ only in their
    // bytes.
    QDir(picked.path()).mkpath(QStringLiteral("other"));
    const QString first = writeFile(picked.filePath(QStringLiteral("promo.png")), "first");
    const QString second = writeFile(picked.filePath(QStringLiteral("other/promo.png")), "second");
    const QString missing = picked.filePath(QStringLiteral("gone.mp4"));

    CustomerDisplaySettings settings;
    // The missing file stands between the two good ones, so skipping it must neither stop the
    // copying nor change the order.
    const QList<QUrl> urls{QUrl::fromLocalFile(first), QUrl::fromLocalFile(missing), QUrl::fromLocalFile(second)};
    const QStringList made = awaitTask(settings.addAds(urls));
    EXPECT_FALSE(settings.copying());

    // This has to be an assertion that stops the test, since at(0) and at(1) are read below.
    ASSERT_EQ(settings.adPaths().size(), 2);
    EXPECT_EQ(settings.adPaths(), made);
    // A copy is named with an upper-case UUID without braces, a hyphen and the original name,
    // which keeps two files called promo.png apart.
    const QRegularExpression name(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}-promo\\.png$"));
    // Canonical paths resolve symbolic links, so the comparison holds even when the temporary home
    // is reached through one.
    const QString folder = QFileInfo(CustomerDisplaySettings::adsFolder()).canonicalFilePath();
    QStringList contents;
    for (const QString& path : settings.adPaths()) {
        EXPECT_TRUE(name.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
        EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath(), folder);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        contents.append(QString::fromLatin1(file.readAll()));
    }
    EXPECT_NE(settings.adPaths().at(0), settings.adPaths().at(1));
    // The names differ only in their UUID, so the bytes are what prove that the copies follow the
    // order of the picks.
    EXPECT_EQ(contents, (QStringList{"first", "second"}));
    EXPECT_EQ(stored().toMap().value("adPaths").toStringList(), settings.adPaths());

    // Nothing readable: the list stays as it was.
    awaitTask(settings.addAds({QUrl::fromLocalFile(missing)}));
    EXPECT_EQ(settings.adPaths().size(), 2);
}

TEST_F(CustomerDisplaySettingsTest, RemovingDropsEveryEntryButDeletesOnlyInsideTheFolder)
{
    QTemporaryDir outside;
    // SetUp deleted this folder, so the writes below rely on adsFolder() giving back one that
    // exists.
    const QString folder = CustomerDisplaySettings::adsFolder();
    const QString ad = writeFile(folder + QStringLiteral("/A-ad.png"), "ad");
    const QString loose = writeFile(folder + QStringLiteral("/B-loose.png"), "loose");
    const QString keep = writeFile(outside.filePath(QStringLiteral("keep.png")), "keep");
    const QString escape = writeFile(folder + QStringLiteral("/../escape.png"), "escape");
    // The text starts with the folder's path, yet "sub/../.." climbs to its parent and names the
    // same file as escape. Comparing path beginnings alone would take it for a file inside the
    // folder.
    const QString sneaky = folder + QStringLiteral("/sub/../../escape.png");
    const QString other = QStringLiteral("/x/other.png");

    CustomerDisplaySettings settings;
    // The path ad is listed twice, so a single removeAd must drop both entries and keep the order
    // of the others.
    settings.setAdPaths({ad, other, ad, keep, sneaky});

    settings.removeAd(ad);
    EXPECT_EQ(settings.adPaths(), (QStringList{other, keep, sneaky}));
    EXPECT_FALSE(QFileInfo::exists(ad));

    // A path outside the folder leaves the list; the file stays.
    settings.removeAd(keep);
    settings.removeAd(sneaky);
    EXPECT_EQ(settings.adPaths(), QStringList{other});
    EXPECT_TRUE(QFileInfo::exists(keep));
    EXPECT_TRUE(QFileInfo::exists(escape));

    // A folder file not in the list is still deleted, and the list stored again.
    QSettings().remove(kKey);
    // The key was just removed, so the list found in the store afterwards can only have been
    // written by this call.
    settings.removeAd(loose);
    EXPECT_FALSE(QFileInfo::exists(loose));
    EXPECT_EQ(stored().toMap().value("adPaths").toStringList(), QStringList{other});
    // The folder does not count as a file inside itself, so passing its own path must leave it
    // standing.
    settings.removeAd(folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// Only the ending of the file name counts: "/a/mp4" has no dot, and in "/a.mov/promo" the dot
// belongs to the folder. None of these files needs to exist.
TEST(CustomerDisplayMedia, VideosAreKnownByTheirExtensionInAnyCase)
{
    const QList<std::pair<QString, bool>> cases{
        {"/a/promo.mp4", true}, {"/a/promo.MOV", true}, {"/a/promo.M4v", true}, {"/a/promo.gif", false},
        {"/a/promo.heic", false}, {"/a/mp4", false},    {"/a.mov/promo", false},
    };
    for (const auto& [path, video] : cases)
        EXPECT_EQ(CustomerDisplaySettings::isVideo(path), video) << path.toStdString();
}

TEST(CustomerDisplayMedia, ThumbnailsFitWithin480By270)
{
    QTemporaryDir dir;
    // The height is the tighter limit: 270 / 1200 is 0.225, and 600 × 0.225 gives the width of 135
    // expected below.
    QImage tall(600, 1200, QImage::Format_RGB32);
    tall.fill(Qt::red);
    const QString picture = dir.filePath(QStringLiteral("tall.png"));
    ASSERT_TRUE(tall.save(picture));
    const QImage small = awaitTask(CustomerDisplaySettings::thumbnail(picture));
    EXPECT_EQ(small.size(), QSize(135, 270));

    const QImage frame = awaitTask(CustomerDisplaySettings::thumbnail(QStringLiteral(ORBEL_DISPLAY_FIXTURES "/ad.mp4")));
    // A null image has width and height 0 and would pass both limits below, so it must be ruled
    // out first.
    ASSERT_FALSE(frame.isNull());
    EXPECT_LE(frame.width(), 480);
    EXPECT_LE(frame.height(), 270);

    // The ending marks this as a video although its bytes are not one. It must give a null image,
    // just as the absent picture after it does.
    const QString broken = writeFile(dir.filePath(QStringLiteral("broken.MOV")), "not a movie");
    EXPECT_TRUE(awaitTask(CustomerDisplaySettings::thumbnail(broken)).isNull());
    EXPECT_TRUE(awaitTask(CustomerDisplaySettings::thumbnail(dir.filePath(QStringLiteral("none.jpg")))).isNull());
}

} // namespace
