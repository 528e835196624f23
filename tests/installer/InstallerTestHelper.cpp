// A child process for the installer's tests, for what a test cannot do to
// itself: run under a file-size limit, be killed mid-copy, or run without
// root's rights.
//   window  PAYLOAD ROOT         the assistant installs; prints "STATUS:<status line>"
//   hold    PAYLOAD ROOT         copies, prints "COPYING" after the first file, then waits to be killed
//   refused PAYLOAD ROOT COPIER  installs with a runner that records what it is handed; prints JSON
#include "ApplicationCopier.h"
#include "InstallerApp.h"
#include "PkexecRunner.h"
#include "PrivilegeRunner.h"
#include "StagedInstall.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace orbel::installer;

namespace {

class RecordingRunner : public PrivilegeRunner
{
public:
    Result run(const QStringList& arguments) override
    {
        recorded = arguments;
        return {Result::Outcome::failed, {}};
    }
    QStringList recorded;
};

void print(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "window" && argc == 4) {
        QApplication app(argc, argv);
        // pkexec cannot be found: the plain copy's error stands.
        ApplicationCopier copier(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                 QStringLiteral("/nonexistent/orbelpos-install-copy"),
                                 std::make_shared<PkexecRunner>(QStringLiteral("/nonexistent/pkexec")));
        InstallerApp installer(copier, QLocale::system().uiLanguages());
        installer.applicationDidFinishLaunching();
        QObject::connect(&installer, &InstallerApp::installationFinished, &app, [&installer] {
            const auto* status = installer.window()->findChild<QLabel*>(QStringLiteral("statusLine"));
            print("STATUS:" + status->text().toUtf8());
            QCoreApplication::quit();
        });
        installer.showConfirmation();
        installer.install();
        return QApplication::exec();
    }
    if (mode == "hold" && argc == 4) {
        StagedInstall::Options options;
        options.fileCopied = [](const QString&) {
            print("COPYING");
            char byte;
            while (::read(STDIN_FILENO, &byte, 1) != 0) {
            }
            ::pause();
        };
        const QString error = StagedInstall(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), options).run();
        print("FINISHED:" + error.toUtf8());
        return 1;
    }
    if (mode == "refused" && argc == 5) {
        auto runner = std::make_shared<RecordingRunner>();
        const ApplicationCopier copier(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                       QString::fromLocal8Bit(argv[4]), runner);
        const std::optional<QString> result = copier.copyApplication();
        const QJsonObject report{{QStringLiteral("uid"), int(::getuid())},
                                 {QStringLiteral("arguments"), QJsonArray::fromStringList(runner->recorded)},
                                 {QStringLiteral("result"), result ? QJsonValue(*result) : QJsonValue()}};
        print(QJsonDocument(report).toJson(QJsonDocument::Compact));
        return 0;
    }
    std::fprintf(stderr, "usage: installer_test_helper window|hold|refused ...\n");
    return 2;
}
