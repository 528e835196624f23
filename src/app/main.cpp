#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("OrbelPos"));
    QApplication::setApplicationName(QStringLiteral("OrbelPos"));
    QApplication::setApplicationVersion(QStringLiteral(ORBELPOS_VERSION));
    app.setProperty("orbelpos_build", QStringLiteral(ORBELPOS_BUILD));
    OrbelPosApp::installSignalHandlers();

    OrbelPosApp orbel;
    orbel.window().show();
    const int code = app.exec();
    OrbelPosApp::sealOnce();
    return code;
}
