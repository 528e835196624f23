/*
 * Checks the step from a plain copy to a privileged one: the copier tries by itself first, and
 * when that fails a runner gets the copy program with the payload and root paths. Scripts and env
 * take the place of pkexec, so each answer can be played without a password prompt. Snapshots and
 * folder listings show that a failed attempt leaves nothing behind and that a successful one
 * matches the payload. The last test runs the same copy on what cmake installs.
 */
#include "InstallerFixture.h"

#include "ApplicationCopier.h"
#include "PkexecRunner.h"
#include "StagedInstall.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace installertest;
using orbel::installer::ApplicationCopier;
using orbel::installer::PkexecRunner;
using orbel::installer::StagedInstall;

namespace {

const QString kCopier = QStringLiteral(INSTALL_COPY_BINARY);

// A stand-in for pkexec: a script that answers as pkexec does.
QString fakePkexec(const QString& dir, const QByteArray& body)
{
    const QString path = dir + QStringLiteral("/pkexec");
    writeFile(path, "#!/bin/sh\n" + body + "\n", 0755);
    return path;
}

bool anyFileNamed(const QString& dir, const QString& name)
{
    // Hidden and System also bring in dot files and dangling links, which the iterator would
    // otherwise pass over.
    QDirIterator it(dir, {name}, QDir::AllEntries | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    return it.hasNext();
}

} // namespace

// As nobody the plain copy is refused; the runner gets the copier's vector
// with the payload path untouched by any quoting, and that vector, run
// without a shell, installs.
TEST(PrivilegedCopy, ARefusedPlainCopyHandsTheRunnerAnIntactVectorThatInstalls)
{
    Scratch scratch;
    // Quotes, a backslash, a space, a newline and a command substitution: a shell anywhere on the
    // way would split the path or run the touch, which leaves a file named "pwned".
    const QString odd = scratch / QStringLiteral("it's \"quoted\" back\\slash space\nline $(touch pwned)");
    QDir().mkpath(odd);
    ::chmod(QFile::encodeName(odd).constData(), 0755);
    const QString payload = makePayload(odd);
    const QString root = scratch / QStringLiteral("root");
    // An existing installation gives the refused copy something to damage and the later one
    // something to replace.
    makeOldInstallation(root);
    const Tree old = snapshot(root);

    const HelperRun run = runHelper({QStringLiteral("refused"), payload, root, kCopier}, [] {
        // The groups are changed before the user, because after setuid the child no longer has the
        // right to change them.
        const gid_t nogroup = 65534;
        ::setgroups(1, &nogroup);
        ::setgid(65534);
        ::setuid(65534);
    });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(run.out).object();
    // Proves that the child really gave up root. Run by a user other than root, the test stops
    // here, as such a user cannot switch to nobody.
    ASSERT_EQ(report.value(QStringLiteral("uid")).toInt(), 65534) << run.out.toStdString();
    const QStringList handed = report.value(QStringLiteral("arguments")).toVariant().toStringList();
    ASSERT_EQ(handed, (QStringList{kCopier, payload, root}));
    // The runner said nothing: the plain copy's refusal is the message.
    EXPECT_TRUE(report.value(QStringLiteral("result")).toString().endsWith(qt_error_string(EACCES)))
        << run.out.toStdString();
    EXPECT_EQ(snapshot(root), old);

    // env runs the vector as given, exactly as pkexec does once authorised.
    const auto result = PkexecRunner(QStringLiteral("/usr/bin/env")).run(handed);
    ASSERT_EQ(result.outcome, PkexecRunner::Result::Outcome::succeeded) << result.message.toStdString();
    const Tree installed = snapshot(StagedInstall::targetPath(root));
    // Equality also means that the older stale.txt and libold.so.0 are gone from the target;
    // either would be listed as extra.
    EXPECT_EQ(installed, expectedInstall(payload)) << difference(expectedInstall(payload), installed);
    EXPECT_FALSE(anyFileNamed(scratch.path(), QStringLiteral("pwned")));
    // A relative touch would write to the working directory, which lies outside the scratch folder
    // searched above.
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

// What pkexec answers decides the message; without an answer the plain
// copy's own error stands. The plain copy fails here on a folder where the
// desktop entry goes.
TEST(PrivilegedCopy, PkexecsAnswerOrThePlainErrorBecomesTheMessage)
{
    struct Case
    {
        const char* name;
        QByteArray script; // empty: no pkexec at all
        // No value means that the copy counts as successful. "plain" is only a marker, since the
        // real message contains the scratch folder's path.
        std::optional<QString> expected; // "plain": the plain copy's error
    };
    const QString plain = QStringLiteral("plain");
    // Exit codes 126 and 127 are pkexec's own, while 1 comes from the copy program it ran. In each
    // of the three the text on standard error becomes the message. A silent exit, a death by
    // signal or a missing program leaves the plain error. Exit 0 counts as success even though
    // this script copies nothing.
    const Case cases[] = {
        {"dismissed", "echo 'Error executing command as another user: Request dismissed' >&2; exit 126",
         QStringLiteral("Error executing command as another user: Request dismissed")},
        {"no agent", "echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127",
         QStringLiteral("Error executing command as another user: No authentication agent found.")},
        {"copier failed", "echo \"Cannot write /opt/OrbelPos: No space left on device\" >&2; exit 1",
         QStringLiteral("Cannot write /opt/OrbelPos: No space left on device")},
        {"silent", "exit 127", plain},
        {"killed", "kill -9 $$", plain},
        {"missing", QByteArray(), plain},
        {"authorised", "exit 0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const QString payload = makePayload(scratch.path());
        const QString root = scratch / QStringLiteral("root");
        blockEntry(root);
        const QString pkexec = c.script.isEmpty() ? scratch / QStringLiteral("no-pkexec-here") : fakePkexec(scratch.path(), c.script);
        const ApplicationCopier copier(payload, root, kCopier, std::make_shared<PkexecRunner>(pkexec));

        const std::optional<QString> result = copier.copyApplication();

        if (c.expected == plain) {
            ASSERT_TRUE(result.has_value());
            // Only the start is compared, as the system's reason follows the path.
            EXPECT_TRUE(result->startsWith(QStringLiteral("Cannot write ") + StagedInstall::entryPath(root)))
                << result->toStdString();
        } else {
            EXPECT_EQ(result, c.expected);
        }
        // Empty in the authorised case too, as the script puts nothing there.
        EXPECT_EQ(namesIn(root + QStringLiteral("/opt")), QStringList()) << "plain copy undone";
    }
}

TEST(PrivilegedCopy, TheCopierTakesTwoAbsolutePathsOnly)
{
    Scratch scratch;
    const QString payload = makePayload(scratch.path());
    const QString root = scratch / QStringLiteral("root");
    QDir().mkpath(root);
    // In turn: no paths, one path, a relative payload, a relative root and one path too many.
    const QStringList refused[] = {
        {},
        {payload},
        {QStringLiteral("OrbelPos"), root},
        {payload, QStringLiteral("root")},
        {payload, root, QStringLiteral("/extra")},
    };
    for (const QStringList& arguments : refused) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess copier;
        // Both relative names exist in this folder, so they are refused for being relative and not
        // for being missing.
        copier.setWorkingDirectory(scratch.path());
        copier.start(kCopier, arguments);
        ASSERT_TRUE(copier.waitForFinished(60000));
        // 2 stands for wrong arguments; an installation that fails returns 1, as below.
        EXPECT_EQ(copier.exitCode(), 2);
        EXPECT_FALSE(copier.readAllStandardError().isEmpty());
        EXPECT_EQ(namesIn(root), QStringList());
    }

    QProcess copier;
    // Two absolute paths pass the argument check, so this reaches the installation itself, which
    // fails on the missing payload before it touches the root.
    copier.start(kCopier, {scratch / QStringLiteral("nowhere"), root});
    ASSERT_TRUE(copier.waitForFinished(60000));
    EXPECT_EQ(copier.exitCode(), 1);
    EXPECT_EQ(copier.readAllStandardError(), QByteArray("Missing installation payload\n"));
    EXPECT_EQ(namesIn(root), QStringList());
}

// `make installer`'s payload is cmake --install of the program: the program
// and the icon that the desktop entry names.
TEST(PrivilegedCopy, TheInstalledPayloadHoldsTheProgramAndTheEntrysIcon)
{
    Scratch scratch;
    const QString folder = scratch / QStringLiteral("OrbelPosInstaller");
    // The payload goes one folder below the installer's own files, the layout that the copier is
    // pointed at further down.
    for (const auto& [component, prefix] : {std::pair{QStringLiteral("payload"), folder + QStringLiteral("/OrbelPos")},
                                            std::pair{QStringLiteral("installer"), folder}}) {
        QProcess install;
        install.start(QStringLiteral(ORBEL_CMAKE_COMMAND), {QStringLiteral("--install"), QStringLiteral(ORBEL_BINARY_DIR),
                                                          QStringLiteral("--component"), component,
                                                          QStringLiteral("--prefix"), prefix});
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    }
    // An exact list, so a file that lands in the wrong component fails here.
    EXPECT_EQ(namesIn(folder), (QStringList{QStringLiteral("OrbelPos"), QStringLiteral("orbelpos-install-copy"),
                                            QStringLiteral("orbelpos-installer")}));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/orbelpos-install-copy")).isExecutable());

    const QString root = scratch / QStringLiteral("root");
    const ApplicationCopier copier(folder + QStringLiteral("/OrbelPos"), root, folder + QStringLiteral("/orbelpos-install-copy"),
                                   nullptr);
    // The runner is null and the root lies in the scratch folder, so the plain copy has to succeed
    // by itself.
    ASSERT_EQ(copier.copyApplication(), std::nullopt);
    EXPECT_TRUE(QFileInfo(copier.installedProgram()).isExecutable());
    EXPECT_TRUE(readFile(StagedInstall::iconPath(root)).contains("<svg"));
    // The line break at the end pins the whole value, so a longer path that merely starts the same
    // does not match.
    EXPECT_TRUE(readFile(StagedInstall::entryPath(root)).contains("Icon=" + StagedInstall::iconPath(root).toUtf8() + "\n"));
    // The HTML engine, where the installed program looks for it (../lib/orbelpos).
    const QString plugin = QFileInfo(copier.installedProgram()).absolutePath()
                           + QStringLiteral("/../lib/orbelpos/liborbelpos-htmlpdf.so");
    ASSERT_TRUE(QFileInfo::exists(plugin)) << plugin.toStdString();
    // metaData() reads what is embedded in the plugin file without loading the library, so the
    // engine's own dependencies do not matter here.
    EXPECT_EQ(QPluginLoader(plugin).metaData().value(QStringLiteral("IID")).toString(),
              QStringLiteral("com.orbelpos.HtmlPdfEngine/1"));
}
