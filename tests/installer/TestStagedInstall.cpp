/*
 * Runs the staged installation against throwaway roots and compares directory trees before and
 * after. The StagedInstall tests build a payload, prepare a root that may hold an older
 * installation, and read the text run() returns as its result: empty for success, otherwise the
 * reason. Failures are real ones, made by a folder in the desktop entry's place, a file size limit
 * in a child process or a SIGKILL; the root must then match its earlier state or be repaired by
 * the next run. The last test checks that a missing payload is noticed before rights are asked
 * for.
 */
#include "InstallerFixture.h"

#include "ApplicationCopier.h"
#include "PrivilegeRunner.h"
#include "StagedInstall.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace installertest;
using orbel::installer::ApplicationCopier;
using orbel::installer::PrivilegeRunner;
using orbel::installer::StagedInstall;

namespace {

QString target(const QString& root)
{
    return StagedInstall::targetPath(root);
}

QString entry(const QString& root)
{
    return StagedInstall::entryPath(root);
}

// Spelled out here instead of being derived from entryPath(), so a change of the entry's folder in
// the installer shows up as a failure.
QString entryDir(const QString& root)
{
    return root + QStringLiteral("/usr/local/share/applications");
}

// Permission bits of the path itself: lstat does not follow a link. The mask drops the file type
// but keeps the set-user, set-group and sticky bits, so 0100644 gives 0644 while 0104755 gives
// 04755 and fails a check for 0755. A path that cannot be read gives 0, which matches none of the
// modes expected here.
unsigned modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(StagedInstall, AFreshInstallIsThePayloadWithAValidDesktopEntry)
{
    Scratch scratch;
    const QString payload = makePayload(scratch.path());
    QStringList entries;
    // The entry must stay valid whatever the folder holds.
    for (const QString& rootName : {QStringLiteral("root"), QStringLiteral("root dir \"q\" $HOME `x` 100%")}) {
        SCOPED_TRACE(rootName.toStdString());
        const QString root = scratch / rootName;
        QDir().mkpath(root);

        ASSERT_EQ(StagedInstall(payload, root).run(), QString());

        const Tree installed = snapshot(target(root));
        EXPECT_EQ(installed, expectedInstall(payload)) << difference(expectedInstall(payload), installed);
        EXPECT_EQ(installed.value(QStringLiteral("bin/orbelpos-helper")).mode, 0755u) << "set-user bit dropped";
        // A payload kept private (0700, 0600, 0555) installs readable by all.
        EXPECT_EQ(installed.value(QStringLiteral("var/empty")).mode, 0755u);
        EXPECT_EQ(installed.value(QStringLiteral("etc/private.conf")).mode, 0644u);
        EXPECT_EQ(installed.value(QStringLiteral("share/doc")).mode, 0755u);
        // The killed-copy test shows that namesIn lists dot names too, so a single name here also
        // means that no .OrbelPos- working folder stayed behind.
        EXPECT_EQ(namesIn(root + QStringLiteral("/opt")), QStringList{QStringLiteral("OrbelPos")});
        EXPECT_EQ(namesIn(entryDir(root)), QStringList{QStringLiteral("com.orbelpos.OrbelPos.desktop")});
        EXPECT_EQ(modeOf(entry(root)), 0644u);
        EXPECT_EQ(modeOf(root + QStringLiteral("/opt")), 0755u);
        EXPECT_EQ(modeOf(entryDir(root)), 0755u);
        EXPECT_EQ(readFile(entry(root)), StagedInstall::desktopEntry(target(root)));

        entries.append(entry(root));
    }
    // A path without special characters must appear bare in Exec, with no quotes around it.
    const QByteArray plain = StagedInstall::desktopEntry(QStringLiteral("/opt/OrbelPos"));
    EXPECT_TRUE(plain.contains("\nExec=/opt/OrbelPos/bin/orbelpos\n")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("\nIcon=/opt/OrbelPos/share/icons/hicolor/scalable/apps/com.orbelpos.OrbelPos.svg\n"));
    // The path is /a b/$x\%u. The space calls for quotes, and inside them the dollar and the
    // backslash are escaped once for the quoting and again for the file's string format: the
    // dollar gets two backslashes in front and the single backslash becomes four. The percent sign
    // is doubled so that %u is not taken as a field code.
    const QByteArray odd = StagedInstall::desktopEntry(QStringLiteral("/a b/$x\\%u"));
    EXPECT_TRUE(odd.contains("\nExec=\"/a b/\\\\$x\\\\\\\\%%u/bin/orbelpos\"\n")) << odd.toStdString();
    // The system's own check of the entries, when installed (scripts/install-deps adds it).
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    for (const QString& path : entries) {
        // The skip leaves the test at once, so this part stays last: without the tool, the checks
        // above have already run.
        if (validator.isEmpty()) {
            GTEST_SKIP() << "desktop-file-validate is missing: run scripts/install-deps";
        }
        QProcess validate;
        // The path is passed as an argument of its own with no shell between, so the quotes,
        // dollar and backticks of the second root arrive unchanged.
        validate.start(validator, {path});
        ASSERT_TRUE(validate.waitForFinished(60000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
        // The tool can print a warning and still exit with 0, so its output has to be empty as
        // well.
        EXPECT_EQ(validate.readAllStandardOutput(), QByteArray()) << path.toStdString();
    }
}

TEST(StagedInstall, AnUpdateLeavesNoFileOfTheOldInstallationOnEitherSwap)
{
    // The new tree can take the old one's place in two ways, chosen by Options::exchange. Both
    // must end in the same result, so both run the same checks.
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "exchange" : "moved aside");
        Scratch scratch;
        const QString payload = makePayload(scratch.path());
        const QString root = scratch / QStringLiteral("root");
        makeOldInstallation(root);

        StagedInstall::Options options;
        options.exchange = exchange;
        ASSERT_EQ(StagedInstall(payload, root, options).run(), QString());

        const Tree installed = snapshot(target(root));
        // Equality works in both directions: a file left from the old installation fails it just
        // as a missing new one does.
        EXPECT_EQ(installed, expectedInstall(payload)) << difference(expectedInstall(payload), installed);
        EXPECT_EQ(readFile(entry(root)), StagedInstall::desktopEntry(target(root)));
        EXPECT_EQ(namesIn(root + QStringLiteral("/opt")), QStringList{QStringLiteral("OrbelPos")});
        EXPECT_EQ(namesIn(entryDir(root)), QStringList{QStringLiteral("com.orbelpos.OrbelPos.desktop")});
    }
}

TEST(StagedInstall, AFailureAfterTheSwapPutsBackTheOldTreeAndEntry)
{
    // The entry's place holds a folder, so its rename fails once the new tree is in.
    for (const bool exchange : {true, false}) {
        for (const bool older : {true, false}) {
            SCOPED_TRACE(std::string(exchange ? "exchange" : "moved aside") + (older ? ", update" : ", fresh"));
            Scratch scratch;
            const QString payload = makePayload(scratch.path());
            const QString root = scratch / QStringLiteral("root");
            if (older) {
                makeOldInstallation(root);
            }
            blockEntry(root);
            // Taken after blockEntry(), so the blocking folder belongs to the expected state and
            // must survive the rollback too.
            const Tree before = snapshot(root);

            StagedInstall::Options options;
            options.exchange = exchange;
            const QString error = StagedInstall(payload, root, options).run();

            EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot write ") + entry(root))) << error.toStdString();
            // The snapshot covers the whole root, not just the target, so a working folder or an
            // old tree left aside would also count as a difference.
            const Tree after = snapshot(root);
            EXPECT_EQ(after, before) << difference(before, after);
        }
    }
}

// The assistant, in a child whose files may not grow past 1 MB: the copy of
// a 4 MB file fails for real half-way through the payload.
TEST(StagedInstall, ACopyFailingHalfWayLeavesEverythingAsItWasAndSaysWhy)
{
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older ? "update" : "fresh");
        Scratch scratch;
        // 4 << 20 is 4,194,304 bytes, four times the limit of 1,048,576 set in the child below.
        const QString payload = makePayload(scratch.path(), 4 << 20);
        const QString root = scratch / QStringLiteral("root");
        QDir().mkpath(root);
        if (older) {
            makeOldInstallation(root);
        }
        const Tree before = snapshot(root);

        const HelperRun run = runHelper({QStringLiteral("window"), payload, root}, [] {
            // Soft and hard limit are the same. The limit applies to each file, not to the sum, so
            // smaller payload files still copy before the big one fails.
            const rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // Without this the kernel ends the child instead of failing the write.
            ::signal(SIGXFSZ, SIG_IGN);
            ::setenv("LANGUAGE", "", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
        });

        // The helper exits with 0 even though the installation failed; the failure is reported in
        // the STATUS line on its standard output.
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QString status = QString::fromUtf8(run.out).trimmed();
        EXPECT_TRUE(status.startsWith(QStringLiteral("STATUS:Installation failed: Cannot write "))) << status.toStdString();
        // Start and end are matched separately, which leaves open the folder in which the copy was
        // being built.
        EXPECT_TRUE(status.endsWith(QStringLiteral("/zz-data/big.bin: ") + qt_error_string(EFBIG))) << status.toStdString();
        const Tree after = snapshot(root);
        EXPECT_EQ(after, before) << difference(before, after);
    }
}

TEST(StagedInstall, AKilledCopyLeavesTheOldInstallationWholeAndTheNextRunCleansUp)
{
    Scratch scratch;
    const QString payload = makePayload(scratch.path());
    const QString root = scratch / QStringLiteral("root");
    makeOldInstallation(root);
    const Tree before = snapshot(root);

    QProcess child;
    child.start(QStringLiteral(INSTALLER_TEST_HELPER), {QStringLiteral("hold"), payload, root});
    ASSERT_TRUE(child.waitForStarted());
    // Waits for a whole line, since a read may deliver part of one. The state check ends the loop
    // if the child dies early, and the assertion below then prints its error output.
    while (!child.canReadLine() && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
    }
    ASSERT_EQ(child.readLine().trimmed(), QByteArray("COPYING")) << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    // The child must be gone before the root is read. SIGKILL cannot be caught, so none of its
    // cleanup code has run.
    ASSERT_TRUE(child.waitForFinished());

    // Two names are expected: the unfinished copy and the old installation. The check below relies
    // on the dot name being listed first.
    const QStringList left = namesIn(root + QStringLiteral("/opt"));
    ASSERT_EQ(left.size(), 2) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(left.at(0).startsWith(QStringLiteral(".OrbelPos-")));
    Tree now = snapshot(root);
    // Takes the unfinished copy out of the snapshot, so that what remains can be compared with the
    // state before the run. Keys are relative to the root: opt/.OrbelPos-x/bin goes,
    // opt/OrbelPos/bin stays. erase() returns the next element, so the iterator is not advanced a
    // second time.
    for (auto it = now.begin(); it != now.end();) {
        it = it.key().startsWith(QStringLiteral("opt/.OrbelPos-")) ? now.erase(it) : std::next(it);
    }
    EXPECT_EQ(now, before) << difference(before, now);

    ASSERT_EQ(StagedInstall(payload, root).run(), QString());
    EXPECT_EQ(namesIn(root + QStringLiteral("/opt")), QStringList{QStringLiteral("OrbelPos")});
    const Tree installed = snapshot(target(root));
    EXPECT_EQ(installed, expectedInstall(payload)) << difference(expectedInstall(payload), installed);
}

// A run killed between moving the old tree aside and moving the new one in
// left no installation; the next run puts the old one back before anything
// else, so even its own failure leaves the program installed.
TEST(StagedInstall, AnOldTreeLeftAsideIsPutBackByTheNextRun)
{
    Scratch scratch;
    const QString payload = makePayload(scratch.path());
    const QString root = scratch / QStringLiteral("root");
    makeOldInstallation(root);
    const Tree old = snapshot(target(root));
    // The -old- in the name is what sets a tree to be put back apart from the half-made copy on
    // the next line, which must be deleted.
    ASSERT_TRUE(QDir().rename(target(root), root + QStringLiteral("/opt/.OrbelPos-old-Killed01")));
    writeFile(root + QStringLiteral("/opt/.OrbelPos-Killed02/bin/orbelpos"), "half", 0755);
    writeFile(entryDir(root) + QStringLiteral("/.com.orbelpos.OrbelPos.desktop-Kill03"), "[Desktop", 0600);
    blockEntry(root);

    EXPECT_FALSE(StagedInstall(payload, root).run().isEmpty());

    EXPECT_EQ(namesIn(root + QStringLiteral("/opt")), QStringList{QStringLiteral("OrbelPos")});
    EXPECT_EQ(snapshot(target(root)), old) << difference(old, snapshot(target(root)));
    // The name left is the blocking folder itself; the temporary entry file has been removed
    // although the run failed.
    EXPECT_EQ(namesIn(entryDir(root)), QStringList{QStringLiteral("com.orbelpos.OrbelPos.desktop")});
}

TEST(ApplicationCopier, AMissingPayloadTouchesNothing)
{
    // Turns a request for rights into a test failure. ADD_FAILURE does not stop the test, so an
    // empty result is still returned.
    struct NeverRunner : PrivilegeRunner
    {
        Result run(const QStringList&) override
        {
            ADD_FAILURE() << "asked for rights without a payload";
            return {};
        }
    };
    Scratch scratch;
    const QString root = scratch / QStringLiteral("root");
    makeOldInstallation(root);
    const Tree before = snapshot(root);
    QDir().mkpath(scratch / QStringLiteral("empty/OrbelPos/bin"));
    // Writing x below bin/orbelpos makes the program's path a folder, so a check that the path
    // merely exists would be fooled.
    writeFile(scratch / QStringLiteral("dir-as-program/OrbelPos/bin/orbelpos/x"), "not a program");

    for (const QString& payload : {scratch / QStringLiteral("nowhere/OrbelPos"), scratch / QStringLiteral("empty/OrbelPos"),
                                   scratch / QStringLiteral("dir-as-program/OrbelPos")}) {
        SCOPED_TRACE(payload.toStdString());
        const ApplicationCopier copier(payload, root, QStringLiteral(INSTALL_COPY_BINARY), std::make_shared<NeverRunner>());
        EXPECT_EQ(copier.copyApplication(), std::optional<QString>(QStringLiteral("Missing installation payload")));
        EXPECT_EQ(snapshot(root), before);
    }
}
