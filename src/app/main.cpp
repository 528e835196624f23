#include "app/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("OrbelPos"));
    QApplication::setApplicationName(QStringLiteral("OrbelPos"));
    QApplication::setApplicationVersion(QStringLiteral(ORBELPOS_VERSION));

    MainWindow window;
    window.show();
    return app.exec();
}
