/*
 * Checks that one program at a time holds a store folder, first between real processes and then
 * between two objects in this process. The process test starts the built binary up to three times,
 * learns what each copy did from its stderr log and exit code, and uses a probe object to ask
 * whether a copy is listening. The in-process test checks the lock's outcome, its file permissions
 * and the show request that reaches the holder.
 */
#include "app/SingleInstance.h"
#include "store/SQLiteStore.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORBELPOS_SECRET_STORE"), QStringLiteral("file"));
    // The tests wait for an info line of this category, so it must be switched on and, by the next
    // setting, sent to stderr.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orbelpos.app.info=true"));
    env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    return env;
}

// The real program in this test's home; its log is gathered in `log`.
struct Program
{
    QProcess process;
    QString log;

    // Returns void because ASSERT_TRUE needs it; a failure leaves only this helper, not the
    // calling test.
    void start()
    {
        process.setProcessEnvironment(programEnvironment());
        process.start(QStringLiteral(ORBELPOS_BINARY), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    const QString& read()
    {
        // Each read drains the pipe, so the text is appended: a message split over two reads is
        // still found.
        log += QString::fromUtf8(process.readAllStandardError());
        return log;
    }
};

} // namespace

TEST(SingleInstanceTest, SecondStartRaisesTheRunningProgramAndLeavesItsDatabaseAlone)
{
    const QString folder = SQLiteStore::storeDirectory();
    SingleInstance probe(folder);

    Program first;
    first.start();
    // Up once it listens: the lock is held and the database opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.askRunningToShow(500); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.read().contains(QStringLiteral("asked to show the window")); }, 10000));
    const QString working = folder + QStringLiteral("/orbelpos.sqlite");
    ASSERT_TRUE(QFileInfo::exists(working));
    // The probe's own request has already logged this message; without clearing, the check after
    // the second start would match that old line.
    first.log.clear();

    Program second;
    second.start();
    ASSERT_TRUE(second.process.waitForFinished(60000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.read().contains(QStringLiteral("asked to show the window")); }, 10000));
    // The first program's working database was neither sealed nor removed.
    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo::exists(working));

    // A dead owner's lock and socket are taken over by the next start.
    first.process.kill();
    ASSERT_TRUE(first.process.waitForFinished(10000));
    // A killed process runs no cleanup, so its lock file is still there for the third start to
    // meet.
    ASSERT_TRUE(QFileInfo::exists(probe.lockPath()));
    Program third;
    third.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.askRunningToShow(500); }, 60000));
    EXPECT_EQ(third.process.state(), QProcess::Running);
    third.process.terminate();
    ASSERT_TRUE(third.process.waitForFinished(30000));
    EXPECT_EQ(third.process.exitCode(), 0);
}

TEST(SingleInstanceTest, OneHolderPerFolder)
{
    const QString folder = SQLiteStore::storeDirectory() + QStringLiteral("/lock-test");
    SingleInstance owner(folder);
    ASSERT_EQ(owner.acquire(), SingleInstance::Outcome::first);
    // Mode 0600 gives 0 here, while 0644 would leave both read bits set.
    EXPECT_EQ(QFileInfo(owner.lockPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    int shown = 0;
    QObject::connect(&owner, &SingleInstance::showRequested, [&] { ++shown; });
    SingleInstance other(folder);
    EXPECT_EQ(other.acquire(), SingleInstance::Outcome::running);
    // Answered from this thread's event loop, so ask from another thread.
    bool answered = false;
    std::unique_ptr<QThread> asker(QThread::create([&] { answered = other.askRunningToShow(20000); }));
    asker->start();
    // Waiting this way keeps the event loop turning, and it outlasts the 20000 given to the
    // request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asker->isFinished(); }, 30000));
    EXPECT_TRUE(answered);
    EXPECT_EQ(shown, 1);
}
