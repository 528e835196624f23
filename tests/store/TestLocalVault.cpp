#include "store/LocalVault.h"

#include "StoreTestSupport.h"
#include "platform/SecretStore.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

using namespace storetest;
using platform::SecretStore;

namespace {

const QString kName = QStringLiteral("vault.sqlite");

QString working()
{
    return pathOf(kName);
}
QString sealedPath()
{
    return pathOf(kName + QStringLiteral(".sealed"));
}

bool noPlainCopy()
{
    return !QFileInfo::exists(working()) && !QFileInfo::exists(working() + QStringLiteral("-wal"))
        && !QFileInfo::exists(working() + QStringLiteral("-shm"));
}

// A database written through the program, then released (and so sealed).
QByteArray writeDatabase(int rows)
{
    auto store = SQLiteStore::open(kName, true);
    store->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, v TEXT)"));
    for (int i = 0; i < rows; ++i)
        store->run(QStringLiteral("INSERT INTO t(v) VALUES(?)"), {QStringLiteral("row %1").arg(i)});
    store->close();
    const QByteArray plain = readAll(working());
    store.reset();
    return plain;
}

qint64 rowCount()
{
    auto store = SQLiteStore::open(kName, true);
    qint64 n = -1;
    store->query(QStringLiteral("SELECT COUNT(*) FROM t"), {}, [&](const SQLiteRow& r) { n = r.int64(0); });
    return n;
}

} // namespace

TEST(LocalVault, RevealOfAnEmptyFolderCreatesOnlyTheFolder)
{
    const QString folder = dataDir() + QStringLiteral("/fresh");
    EXPECT_EQ(LocalVault::revealWorkingDatabase(kName, folder), folder + QLatin1Char('/') + kName);
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_EQ(modeOf(folder), 0700);
}

// While the program runs, the working file and SQLite's companions are the
// owner's alone, as the sealed copy is at rest: in a fresh store and in one
// whose files an earlier run left readable to others.
TEST(LocalVault, TheStoresFilesAreOwnerOnlyWhileOpen)
{
    for (const bool leftReadable : {false, true}) {
        SCOPED_TRACE(leftReadable ? "files left readable" : "fresh store");
        if (leftReadable) {
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
                const QString file = working() + QLatin1String(suffix);
                if (!QFileInfo::exists(file))
                    writeAll(file, {});
                ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                            | QFileDevice::ReadGroup | QFileDevice::ReadOther));
            }
            // An empty journal is no hot journal: SQLite leaves it be.
        }
        auto store = SQLiteStore::open(kName, true);
        store->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, v TEXT)"));
        store->run(QStringLiteral("INSERT INTO t(v) VALUES('x')"));
        int checked = 0;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            const QString file = working() + QLatin1String(suffix);
            if (!QFileInfo::exists(file))
                continue;
            ++checked;
            EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
        }
        EXPECT_GE(checked, 3);
        store->close();
        store.reset();
    }
}

TEST(LocalVault, SealedCopyRevealsByteIdenticalAndLeavesNoPlainFile)
{
    const QByteArray plain = writeDatabase(50);
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_TRUE(noPlainCopy());
    const QByteArray first = readAll(sealedPath());
    EXPECT_EQ(first.size(), plain.size() + 32);
    EXPECT_TRUE(first.startsWith("OPV1"));
    EXPECT_EQ(modeOf(sealedPath()), 0600);
    EXPECT_EQ(modeOf(dataDir()), 0700);

    EXPECT_EQ(LocalVault::revealWorkingDatabase(kName, dataDir()), working());
    EXPECT_EQ(readAll(working()), plain);
    EXPECT_EQ(modeOf(working()), 0600);

    // Sealing the same bytes again gives another sealed copy (fresh nonce).
    ASSERT_TRUE(LocalVault::sealWorkingDatabase(kName, dataDir()));
    const QByteArray second = readAll(sealedPath());
    EXPECT_EQ(second.size(), plain.size() + 32);
    EXPECT_NE(second, first);
    LocalVault::revealWorkingDatabase(kName, dataDir());
    EXPECT_EQ(readAll(working()), plain);
    QFile::remove(working());
    writeAll(sealedPath(), first);
    EXPECT_EQ(rowCount(), 50);
}

TEST(LocalVault, ChangedByteFailsAndLeavesTheSealedCopy)
{
    const QByteArray plain = writeDatabase(5);
    const QByteArray good = readAll(sealedPath());
    // nonce, ciphertext start, ciphertext middle, tag
    for (qsizetype at : {qsizetype(4), qsizetype(16), qsizetype(16 + plain.size() / 2), good.size() - 1}) {
        QByteArray bad = good;
        bad[at] = char(bad[at] ^ 0x01);
        writeAll(sealedPath(), bad);
        EXPECT_THROW(LocalVault::revealWorkingDatabase(kName, dataDir()), VaultError) << "byte " << at;
        EXPECT_EQ(readAll(sealedPath()), bad);
        EXPECT_TRUE(noPlainCopy());
    }
}

TEST(LocalVault, PlainFileUnderTheSealedNameIsUsedAsItIs)
{
    const QByteArray plain = writeDatabase(3);
    writeAll(sealedPath(), plain);
    LocalVault::revealWorkingDatabase(kName, dataDir());
    EXPECT_EQ(readAll(working()), plain);
}

TEST(LocalVault, FailedKeyReadNeverMakesANewKey)
{
    writeDatabase(3);
    const QByteArray sealedBefore = readAll(sealedPath());
    const QString secrets = platform::SecretStore::shared().fileStorePath();
    const QByteArray keyFile = readAll(secrets);
    writeAll(secrets, "{ not json");

    // Reveal refuses and nothing changes.
    EXPECT_THROW(LocalVault::revealWorkingDatabase(kName, dataDir()), VaultError);
    EXPECT_EQ(readAll(secrets), QByteArray("{ not json"));
    EXPECT_EQ(readAll(sealedPath()), sealedBefore);
    EXPECT_TRUE(noPlainCopy());

    // Seal refuses too and keeps the working file.
    writeAll(secrets, keyFile);
    auto store = SQLiteStore::open(kName, false);
    store->run(QStringLiteral("INSERT INTO t(v) VALUES('late')"));
    store->close();
    writeAll(secrets, "{ not json");
    EXPECT_FALSE(LocalVault::sealWorkingDatabase(kName, dataDir()));
    EXPECT_TRUE(QFileInfo::exists(working()));
    EXPECT_EQ(readAll(sealedPath()), sealedBefore);

    // With the key readable again the newest data survives.
    writeAll(secrets, keyFile);
    store.reset();
    EXPECT_EQ(rowCount(), 4);
}

// A missing key item beside a sealed copy is a lost key: no new key is made
// over it (that would leave the copy unreadable for good), the copy stays as
// it was, and the error says which of the two happened. Setting the copy
// aside keeps its bytes and lets the account start again under a new key.
TEST(LocalVault, MissingKeyMakesNoNewOneUntilTheCopyIsSetAside)
{
    writeDatabase(3);
    const QByteArray sealedBefore = readAll(sealedPath());
    ASSERT_TRUE(platform::SecretStore::shared().remove(LocalVault::keyItemName()));
    try {
        LocalVault::revealWorkingDatabase(kName, dataDir());
        ADD_FAILURE() << "revealed without its key";
    } catch (const VaultError& e) {
        EXPECT_EQ(e.kind(), VaultError::Kind::keyMissing);
    }
    EXPECT_TRUE(platform::SecretStore::shared().read(LocalVault::keyItemName()).notFound());
    EXPECT_EQ(readAll(sealedPath()), sealedBefore);
    EXPECT_TRUE(noPlainCopy());

    const QString aside = LocalVault::setAsideSealedCopy(kName, dataDir());
    EXPECT_EQ(readAll(aside), sealedBefore);
    EXPECT_FALSE(QFile::exists(sealedPath()));
    const auto key = platform::SecretStore::shared().read(LocalVault::keyItemName());
    ASSERT_TRUE(key.found());
    EXPECT_EQ(key.data.size(), 32);

    // With the key there, a copy it does not open is told apart.
    writeDatabase(2);
    QByteArray damaged = readAll(sealedPath());
    damaged[30] = char(damaged[30] ^ 0x01);
    {
        QFile file(sealedPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    try {
        LocalVault::revealWorkingDatabase(kName, dataDir());
        ADD_FAILURE() << "revealed a damaged copy";
    } catch (const VaultError& e) {
        EXPECT_EQ(e.kind(), VaultError::Kind::copyUnreadable);
    }
    EXPECT_EQ(platform::SecretStore::shared().read(LocalVault::keyItemName()).data, key.data);
}

// A key item of the wrong size is kept, not replaced: a new key would make
// every sealed copy unreadable. Revealing and sealing stop with the reason.
TEST(LocalVault, KeyItemOfTheWrongSizeIsKeptWhileASealedCopyExists)
{
    writeDatabase(3);
    const QByteArray sealedBefore = readAll(sealedPath());
    const QByteArray shortKey(16, 'k');
    QString error;
    ASSERT_TRUE(platform::SecretStore::shared().write(LocalVault::keyItemName(), shortKey, &error)) << error.toStdString();

    try {
        LocalVault::revealWorkingDatabase(kName, dataDir());
        ADD_FAILURE() << "revealed with a broken key";
    } catch (const VaultError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("16 bytes"))) << e.message().toStdString();
    }
    EXPECT_EQ(platform::SecretStore::shared().read(LocalVault::keyItemName()).data, shortKey);
    EXPECT_EQ(readAll(sealedPath()), sealedBefore);
    EXPECT_TRUE(noPlainCopy());

    // A working file beside it is not sealed under a new key either.
    writeAll(working(), "plain bytes");
    EXPECT_FALSE(LocalVault::sealWorkingDatabase(kName, dataDir()));
    EXPECT_EQ(readAll(working()), QByteArray("plain bytes"));
    EXPECT_EQ(readAll(sealedPath()), sealedBefore);
    EXPECT_EQ(platform::SecretStore::shared().read(LocalVault::keyItemName()).data, shortKey);
}

// A key item too short to be a key, or a secrets file cut short, is told
// like a missing key: the copy stays, no key is made over it, and setting
// the copy aside stores a new key first (a damaged secrets file goes aside
// untouched), then moves the copy, bytes untouched.
TEST(LocalVault, AnUnreadableKeyHasTheWayOutOfAMissingOne)
{
    enum class Fault { shortKey, cutFile };
    for (const Fault fault : {Fault::shortKey, Fault::cutFile}) {
        SCOPED_TRACE(fault == Fault::shortKey ? "short key item" : "cut secrets file");
        QFile::remove(sealedPath());
        writeDatabase(3);
        const QByteArray sealedBefore = readAll(sealedPath());
        platform::SecretStore& secrets = platform::SecretStore::shared();
        QByteArray cut;
        if (fault == Fault::shortKey) {
            ASSERT_TRUE(secrets.write(LocalVault::keyItemName(), QByteArray(16, 'k')));
        } else {
            cut = readAll(secrets.fileStorePath()).left(10);
            writeAll(secrets.fileStorePath(), cut);
        }
        try {
            LocalVault::revealWorkingDatabase(kName, dataDir());
            ADD_FAILURE() << "revealed without a usable key";
        } catch (const VaultError& e) {
            EXPECT_EQ(e.kind(), VaultError::Kind::keyMissing) << e.message().toStdString();
        }
        EXPECT_EQ(readAll(sealedPath()), sealedBefore);
        EXPECT_TRUE(noPlainCopy());

        const QString aside = LocalVault::setAsideSealedCopy(kName, dataDir());
        EXPECT_EQ(readAll(aside), sealedBefore);
        EXPECT_FALSE(QFile::exists(sealedPath()));
        const auto key = secrets.read(LocalVault::keyItemName());
        ASSERT_TRUE(key.found());
        EXPECT_EQ(key.data.size(), 32);
        if (fault == Fault::cutFile) {
            const QFileInfoList kept = QDir(SecretStore::fileStoreFolder())
                                           .entryInfoList({QStringLiteral("secrets.json.damaged-*")}, QDir::Files);
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(readAll(kept.first().absoluteFilePath()), cut);
        }
        // The account starts afresh under the new key.
        writeDatabase(1);
        EXPECT_EQ(rowCount(), 1);
        QFile::remove(aside);
    }
}

// Setting the copy aside stores the new key before anything moves: when the
// key cannot be stored, the copy stays where it was.
TEST(LocalVault, SetAsideThatCannotStoreItsNewKeyMovesNothing)
{
    writeDatabase(2);
    const QByteArray sealedBefore = readAll(sealedPath());
    const QString secrets = platform::SecretStore::shared().fileStorePath();
    // No key there, and none can be stored: the file's name leads nowhere.
    ASSERT_TRUE(QFile::remove(secrets));
    ASSERT_TRUE(QFile::link(secrets + QStringLiteral(".nowhere/secrets.json"), secrets));
    EXPECT_THROW(LocalVault::setAsideSealedCopy(kName, dataDir()), VaultError);
    EXPECT_EQ(readAll(sealedPath()), sealedBefore);
    EXPECT_EQ(QDir(dataDir()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files), QStringList());
    QFile::remove(secrets);
}

// A copy that cannot be moved aside (its new name is taken) leaves things as
// they were: the key item as it was before the new key was stored, a
// damaged secrets file back in its place, the copy where it was.
TEST(LocalVault, SetAsideWhoseMoveFailsPutsTheKeyBack)
{
    enum class Fault { keyRemoved, cutFile };
    for (const Fault fault : {Fault::keyRemoved, Fault::cutFile}) {
        SCOPED_TRACE(fault == Fault::keyRemoved ? "key removed" : "cut secrets file");
        QFile::remove(sealedPath());
        writeDatabase(2);
        const QByteArray sealedBefore = readAll(sealedPath());
        platform::SecretStore& secrets = platform::SecretStore::shared();
        if (fault == Fault::keyRemoved)
            ASSERT_TRUE(secrets.remove(LocalVault::keyItemName()));
        else
            writeAll(secrets.fileStorePath(), readAll(secrets.fileStorePath()).left(10));
        const QByteArray secretsBefore = readAll(secrets.fileStorePath());
        // Every name the move could take in the next seconds is a folder in use.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int second = 0; second < 10; ++second) {
            const QString taken = working() + QStringLiteral(".unreadable-")
                                  + now.addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss"));
            ASSERT_TRUE(QDir().mkpath(taken + QStringLiteral("/kept")));
        }

        EXPECT_THROW(LocalVault::setAsideSealedCopy(kName, dataDir()), VaultError);
        EXPECT_EQ(readAll(sealedPath()), sealedBefore);
        EXPECT_EQ(readAll(secrets.fileStorePath()), secretsBefore);
        EXPECT_EQ(secrets.read(LocalVault::keyItemName()).status,
                  fault == Fault::keyRemoved ? SecretStore::ReadResult::Status::NotFound
                                             : SecretStore::ReadResult::Status::Damaged);
        EXPECT_EQ(QDir(dataDir()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files), QStringList());
        for (const QString& taken : QDir(dataDir()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Dirs))
            QDir(dataDir() + QLatin1Char('/') + taken).removeRecursively();
        // The next case starts from a store that holds a key again.
        QFile::remove(secrets.fileStorePath());
        QFile::remove(sealedPath());
    }
}

TEST(LocalVault, WorkingFileWinsOverAnOlderSealedCopy)
{
    writeDatabase(2); // sealed: 2 rows
    const QByteArray oldSealed = readAll(sealedPath());
    auto store = SQLiteStore::open(kName, true);
    store->run(QStringLiteral("INSERT INTO t(v) VALUES('newer')"));
    // Crash: the working file stays beside the sealed copy. Copy it aside
    // (with its log) while the connection is open, as a killed program leaves it.
    const QByteArray db = readAll(working());
    const QByteArray wal = readAll(working() + QStringLiteral("-wal"));
    store.reset();
    writeAll(sealedPath(), oldSealed);
    writeAll(working(), db);
    writeAll(working() + QStringLiteral("-wal"), wal);

    EXPECT_EQ(rowCount(), 3);
    EXPECT_TRUE(noPlainCopy());
    EXPECT_EQ(rowCount(), 3); // and the new sealed copy holds them
}

TEST(LocalVault, LeftoverWalIsFoldedInBeforeSealing)
{
    // A database whose last commits are only in its "-wal", as after a kill.
    const QString source = pathOf(QStringLiteral("source.sqlite"));
    QDir().mkpath(dataDir());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(source).constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                     "INSERT INTO t(v) VALUES('a'),('b'),('c');",
                 nullptr, nullptr, nullptr);
    writeAll(working(), readAll(source));
    writeAll(working() + QStringLiteral("-wal"), readAll(source + QStringLiteral("-wal")));
    sqlite3_close(db);
    ASSERT_GT(QFileInfo(working() + QStringLiteral("-wal")).size(), 0);

    ASSERT_TRUE(LocalVault::sealWorkingDatabase(kName, dataDir()));
    EXPECT_TRUE(noPlainCopy());
    EXPECT_EQ(rowCount(), 3);
}

// A kill leaves the database and its contacts side file in clear; the next
// start seals both, and the side file comes back with its database.
TEST(LocalVault, AnUncleanEndSealsTheSideFileWithItsDatabaseAndKeepsIt)
{
    writeDatabase(2);
    LocalVault::revealWorkingDatabase(kName, dataDir());
    const QString side = pathOf(LocalVault::sideFileName(kName));
    writeAll(side, QByteArrayLiteral("{\"contacts\":[{\"id\":7,\"name\":\"Ana\"}]}"));
    // Left as a kill leaves them: nothing sealed the working copies.
    LocalVault::sealLeftovers(dataDir(), [](const QString&) { return false; });
    EXPECT_TRUE(noPlainCopy());
    EXPECT_FALSE(QFileInfo::exists(side));
    ASSERT_TRUE(QFileInfo::exists(side + QStringLiteral(".sealed")));

    LocalVault::revealWorkingDatabase(kName, dataDir());
    EXPECT_EQ(readAll(side), QByteArrayLiteral("{\"contacts\":[{\"id\":7,\"name\":\"Ana\"}]}"));
    ASSERT_TRUE(LocalVault::sealWorkingDatabase(kName, dataDir()));
}

TEST(LocalVault, UnwritableSealedCopyDeletesNothing)
{
    auto store = SQLiteStore::open(kName, false);
    store->exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t(v) VALUES('only copy');"));
    store->close();
    store.reset();
    QDir().mkpath(sealedPath()); // a folder where the sealed copy should go
    EXPECT_FALSE(LocalVault::sealWorkingDatabase(kName, dataDir()));
    EXPECT_TRUE(QFileInfo::exists(working()));
    QDir(sealedPath()).removeRecursively();
    EXPECT_EQ(rowCount(), 1);
}

// A database of several megabytes is opened a piece at a time: it must come
// back whole, and a change in its last piece (checked only by the tag at the
// end) must still leave no plain copy behind.
TEST(LocalVault, DatabaseOfSeveralPiecesRevealsWholeAndIsCheckedToTheEnd)
{
    {
        auto store = SQLiteStore::open(kName, true);
        store->exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"));
        store->exec(QStringLiteral("INSERT INTO t(v) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c "
                                   "WHERE x<3000) SELECT hex(randomblob(512)) FROM c"));
    }
    ASSERT_TRUE(noPlainCopy());
    const QByteArray good = readAll(sealedPath());
    ASSERT_GT(good.size(), 3 * (1 << 20));

    EXPECT_EQ(rowCount(), 3000);
    // The piece-wise reveal gives what the whole-buffer open gives.
    const QByteArray resealed = readAll(sealedPath());
    const QByteArray key = platform::SecretStore::shared().read(LocalVault::keyItemName()).data;
    LocalVault::revealWorkingDatabase(kName, dataDir());
    EXPECT_EQ(readAll(working()), LocalVault::open(resealed, key));
    EXPECT_EQ(readAll(working()).size() + 32, resealed.size());
    QFile::remove(working());

    QByteArray bad = resealed;
    const qsizetype lastPiece = bad.size() - 16 - 100;
    bad[lastPiece] = char(bad[lastPiece] ^ 0x01);
    writeAll(sealedPath(), bad);
    EXPECT_THROW(LocalVault::revealWorkingDatabase(kName, dataDir()), VaultError);
    EXPECT_TRUE(noPlainCopy());
    EXPECT_TRUE(QDir(dataDir()).entryList({kName + QStringLiteral("*")}, QDir::Files).contains(kName + ".sealed"));
    EXPECT_EQ(QDir(dataDir()).entryList({kName + QStringLiteral("*")}, QDir::Files).size(), 1);
}

// The copy on disk was sealed with a key other than the store's (an unclean
// end left the working file beside it). Sealing never writes over it with a
// key that does not open it: a key kept aside that opens it becomes the
// store's again, the store's own kept aside; when no key here opens it, the
// copy is kept aside, bytes untouched, before the new one is written.
TEST(LocalVault, ASealNeverWritesOverACopyItsKeyDoesNotOpen)
{
    SecretStore& secrets = SecretStore::shared();
    for (const bool keptHere : {true, false}) {
        SCOPED_TRACE(keptHere ? "its key kept aside here" : "its key known nowhere here");
        writeDatabase(2);
        const QByteArray storeKey = secrets.read(LocalVault::keyItemName()).data;
        ASSERT_EQ(storeKey.size(), 32);
        const QByteArray otherKey(32, keptHere ? 'b' : 'x');
        if (keptHere) {
            ASSERT_TRUE(secrets.keepAside(LocalVault::keyItemName(), otherKey));
        }
        // The working file left in clear, the copy beside it sealed with the other key.
        LocalVault::revealWorkingDatabase(kName, dataDir());
        const QByteArray otherCopy = LocalVault::seal(readAll(working()), otherKey);
        writeAll(sealedPath(), otherCopy);

        ASSERT_TRUE(LocalVault::sealWorkingDatabase(kName, dataDir()));
        const QByteArray inUse = secrets.read(LocalVault::keyItemName()).data;
        EXPECT_EQ(inUse, keptHere ? otherKey : storeKey);
        EXPECT_NO_THROW(LocalVault::open(readAll(sealedPath()), inUse));
        EXPECT_TRUE(secrets.keptAside(LocalVault::keyItemName()).contains(storeKey) == keptHere);
        const QStringList aside = QDir(dataDir()).entryList({kName + QStringLiteral(".unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), keptHere ? 0 : 1);
        if (!keptHere) {
            EXPECT_EQ(readAll(pathOf(aside.at(0))), otherCopy);
        }
        EXPECT_EQ(rowCount(), 2);
        // The next case starts from a fresh key and folder.
        QDir(dataDir()).removeRecursively();
        for (const QString& file : QDir(SecretStore::fileStoreFolder()).entryList(QDir::Files))
            QFile::remove(SecretStore::fileStoreFolder() + QLatin1Char('/') + file);
    }
}

// A key kept aside that opens the current copy is the one used to open it,
// and it becomes the store's, whatever key the store held.
TEST(LocalVault, TheKeyKeptAsideThatOpensTheCopyIsUsed)
{
    SecretStore& secrets = SecretStore::shared();
    writeDatabase(3);
    const QByteArray sealedKey = secrets.read(LocalVault::keyItemName()).data;
    ASSERT_TRUE(secrets.keepAside(LocalVault::keyItemName(), sealedKey));
    const QByteArray otherKey(32, 'o');
    ASSERT_TRUE(secrets.write(LocalVault::keyItemName(), otherKey));

    EXPECT_EQ(rowCount(), 3);
    EXPECT_EQ(secrets.read(LocalVault::keyItemName()).data, sealedKey);
    EXPECT_TRUE(secrets.keptAside(LocalVault::keyItemName()).contains(otherKey));
    EXPECT_TRUE(noPlainCopy());
}

// A disk that fills up while the sealed copy is written (here: a file size
// limit, which fails writes as a full disk does): the sealed copy stays the
// whole good one it was, never a short or empty file, and the working file
// with the newest data stays beside it.
TEST(LocalVault, AFullDiskNeverLeavesAShortSealedCopy)
{
    writeDatabase(400);
    const QByteArray before = readAll(sealedPath());
    ASSERT_GT(before.size(), 3 * 4096);
    LocalVault::revealWorkingDatabase(kName, dataDir());

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool sealed = LocalVault::sealWorkingDatabase(kName, dataDir());
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(sealed);
    EXPECT_EQ(readAll(sealedPath()), before);
    EXPECT_TRUE(QFileInfo::exists(working()));
    EXPECT_EQ(QDir(dataDir()).entryList(QDir::Files), (QStringList{kName, kName + QStringLiteral(".sealed")}));
    EXPECT_EQ(rowCount(), 400);
}
