// orbelpos-installer: installs the OrbelPos folder beside it into /opt/OrbelPos.
#include "ApplicationCopier.h"
#include "InstallerApp.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The assistant ends through its own buttons, or when its window closes
    // while no copy runs.
    QApplication::setQuitOnLastWindowClosed(false);
    orbel::installer::InstallerApp installer(orbel::installer::ApplicationCopier::forThisProgram(),
                                             QLocale::system().uiLanguages());
    QObject::connect(&installer, &orbel::installer::InstallerApp::quitRequested, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    installer.applicationDidFinishLaunching();
    return QApplication::exec();
}
