/*
 * Kills a helper process with SIGKILL while it writes to the store, then checks that the databases
 * left behind pass SQLite's integrity check or hold the rows the helper had printed. A full line
 * on standard output is the contract between the two processes: that row must survive. Three tests
 * gather the lines through a shared kill loop and open the store in their own process. The account
 * switch test has its own loop, because after each kill it starts a second helper that reports
 * what is stored.
 */
#include "store/AppDatabase.h"

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Runs the child `rounds` times and kills it (SIGKILL) after a random number
// of returned rows. Returns every line the child printed in full.
QStringList runAndKill(const QString& mode, int rounds, int maxRows)
{
    // The seed fixes the row targets, not the exact moment at which the child dies, so repeating
    // it need not repeat a failure. The trace ends with this function and is not shown by checks
    // on the returned rows.
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    QStringList printed;
    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(STORE_CRASH_CHILD), {mode, QStringLiteral("r%1").arg(round)});
        EXPECT_TRUE(child.waitForStarted(10000));
        // The upper bound is exclusive, so with maxRows 200 the target lies between 1 and 200. It
        // is never 0, since a child killed before its first row would prove nothing.
        const int target = int(random.bounded(1, maxRows + 1));
        QByteArray buffer;
        int lines = 0;
        while (lines < target && child.state() == QProcess::Running) {
            if (!child.waitForReadyRead(30000))
                break;
            const QByteArray chunk = child.readAllStandardOutput();
            lines += chunk.count('\n');
            buffer += chunk;
        }
        child.kill();
        child.waitForFinished(10000);
        // Rows printed between the last read and the kill are still in the pipe. The child had
        // reported them too, so they must be checked as well.
        buffer += child.readAllStandardOutput();
        EXPECT_GE(lines, target) << "child ended early in round " << round;
        // Only whole lines were returned rows; a cut last line is not.
        const QList<QByteArray> parts = buffer.split('\n');
        // Splitting "u1\nu2\nu3" gives three parts, of which the loop takes u1 and u2. When the
        // output ends with a newline the last part is empty, so skipping it loses nothing.
        for (int i = 0; i + 1 < parts.size(); ++i)
            printed.append(QString::fromUtf8(parts[i]));
    }
    return printed;
}

QString integrity(SQLiteStore& store)
{
    QStringList result;
    store.query(QStringLiteral("PRAGMA integrity_check"), {}, [&](const SQLiteRow& r) { result.append(r.text(0)); });
    return result.join(QLatin1Char(';'));
}

QSet<QString> outboxUuids(SQLiteStore& store)
{
    QSet<QString> uuids;
    store.query(QStringLiteral("SELECT uuid FROM ob_spool"), {}, [&](const SQLiteRow& r) { uuids.insert(r.text(0)); });
    return uuids;
}

} // namespace

TEST(CrashSafety, KilledWhileWritingOutboxRows)
{
    // All twelve children work on the same files, so each start after the first has to cope with
    // what the previous kill left.
    const QStringList printed = runAndKill(QStringLiteral("outbox"), 12, 200);
    ASSERT_FALSE(printed.isEmpty());

    auto store = AppDatabase::shared().store();
    ASSERT_EQ(store->filename(), QStringLiteral("orbelpos.sqlite"));
    EXPECT_EQ(integrity(*store), QStringLiteral("ok"));
    const QSet<QString> stored = outboxUuids(*store);
    for (const QString& uuid : printed)
        EXPECT_TRUE(stored.contains(uuid)) << uuid.toStdString();
}

// Whatever ended the last run, the next start first seals the databases it
// left decrypted (the killed writer's, and another account's it never
// sealed), and only then opens its own from the renewed sealed copy.
TEST(CrashSafety, TheNextStartSealsWhatAKilledRunLeftDecrypted)
{
    const QStringList printed = runAndKill(QStringLiteral("outbox"), 2, 60);
    ASSERT_FALSE(printed.isEmpty());
    const QString other = QStringLiteral("orbelpos-otra.sqlite");
    {
        auto look = SQLiteStore::open(other, false);
        look->exec(QStringLiteral("CREATE TABLE t(v TEXT)"));
        look->close();
    }
    ASSERT_TRUE(QFile::exists(storetest::pathOf(QStringLiteral("orbelpos.sqlite"))));
    ASSERT_TRUE(QFile::exists(storetest::pathOf(other)));
    // Read before AppDatabase is first used in this test, because that call renews the sealed
    // file; read later, both byte strings would be the same.
    const QByteArray sealedBefore = storetest::readAll(storetest::pathOf(QStringLiteral("orbelpos.sqlite.sealed")));

    auto store = AppDatabase::shared().store();
    ASSERT_TRUE(store);
    EXPECT_FALSE(QFile::exists(storetest::pathOf(other)));
    EXPECT_TRUE(QFile::exists(storetest::pathOf(other + QStringLiteral(".sealed"))));
    EXPECT_NE(storetest::readAll(storetest::pathOf(QStringLiteral("orbelpos.sqlite.sealed"))), sealedBefore);
    const QSet<QString> stored = outboxUuids(*store);
    for (const QString& uuid : printed)
        EXPECT_TRUE(stored.contains(uuid)) << uuid.toStdString();
}

TEST(CrashSafety, KilledWhileSealingAndRevealing)
{
    const QStringList printed = runAndKill(QStringLiteral("seal"), 12, 40);
    ASSERT_FALSE(printed.isEmpty());

    AppDatabase& db = AppDatabase::shared();
    // Both accounts are opened in turn in this one process, so the second pass also switches away
    // from an account whose store was just open.
    for (const char* user : {"ana", "luis"}) {
        db.activateScope(QUrl(QStringLiteral("https://shop.example")), QString::fromLatin1(user), std::nullopt);
        ASSERT_TRUE(db.scopeError().isEmpty()) << user;
        auto store = db.store();
        EXPECT_EQ(integrity(*store), QStringLiteral("ok")) << user;
        const QSet<QString> stored = outboxUuids(*store);
        const QString prefix = QString::fromLatin1(user) + QLatin1Char(' ');
        for (const QString& line : printed) {
            if (line.startsWith(prefix)) {
                EXPECT_TRUE(stored.contains(line.mid(prefix.size()))) << line.toStdString();
            }
        }
    }
}

// The account switch itself, killed at random points with unsent sales in
// both accounts: after every restart both stores open, pass integrity_check
// and hold every sale the counter was told was stored.
TEST(CrashSafety, KilledWhileSwitchingAccountsWithUnsentSales)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    QStringList acknowledged;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Each round kills the child at its own random point.
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(STORE_CRASH_CHILD), {QStringLiteral("switch"), QStringLiteral("w%1").arg(round)});
        ASSERT_TRUE(child.waitForStarted(10000));
        const int target = int(random.bounded(1, 30));
        QByteArray buffer;
        while (buffer.count('\n') < target && child.state() == QProcess::Running) {
            if (!child.waitForReadyRead(30000))
                break;
            buffer += child.readAllStandardOutput();
        }
        child.kill();
        child.waitForFinished(10000);
        buffer += child.readAllStandardOutput();
        EXPECT_GE(buffer.count('\n'), target) << "child ended early";
        const QList<QByteArray> lines = buffer.split('\n');
        for (int i = 0; i + 1 < lines.size(); ++i)
            acknowledged.append(QString::fromUtf8(lines[i]));

        // The check runs in a new process, so nothing this test holds in memory can stand in for
        // what is on disk. It prints one line per fact, such as "ana integrity ok", or "ana sale"
        // and the uuid.
        QProcess restart;
        restart.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        restart.start(QStringLiteral(STORE_CRASH_CHILD), {QStringLiteral("check"), QStringLiteral("-")});
        ASSERT_TRUE(restart.waitForFinished(60000));
        ASSERT_EQ(restart.exitCode(), 0);
        const QStringList report = QString::fromUtf8(restart.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_TRUE(report.contains(QStringLiteral("ana integrity ok"))) << report.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("luis integrity ok"))) << report.join(QLatin1Char('\n')).toStdString();
        const QSet<QString> stored(report.cbegin(), report.cend());
        // The list grows over the rounds and is checked whole after each one, so a sale that
        // survived its own kill but is lost in a later round is caught too.
        for (const QString& line : std::as_const(acknowledged)) {
            const QString user = line.section(QLatin1Char(' '), 0, 0);
            const QString uuid = line.section(QLatin1Char(' '), 1);
            EXPECT_TRUE(stored.contains(user + QStringLiteral(" sale ") + uuid)) << line.toStdString();
        }
    }
    EXPECT_FALSE(acknowledged.isEmpty());
}
