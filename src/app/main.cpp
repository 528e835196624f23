#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/SingleInstance.h"
#include "session/StoreAccountScope.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>

#include <cstdio>

namespace {

// Marks the first frame the window paints and the first paint of the main
// shell, for the start-up benchmark; installed only when that log is on.
class StartupWatch : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        if (!m_firstFrame) {
            m_firstFrame = true;
            markStartup("first-frame");
        }
        for (QObject* o = watched; o; o = o->parent()) {
            if (qobject_cast<MainShellView*>(o)) {
                markStartup("shell-shown");
                qApp->removeEventFilter(this);
                break;
            }
        }
        return false;
    }

private:
    bool m_firstFrame = false;
};

} // namespace

int main(int argc, char* argv[])
{
    markStartup("main");
    // The HTML engine is a plugin loaded when printing first needs it; the
    // web engine asks for shared GL contexts before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    StartupWatch startupWatch;
    if (lcStartup().isInfoEnabled())
        app.installEventFilter(&startupWatch);
    QApplication::setOrganizationName(QStringLiteral("OrbelPos"));
    QApplication::setApplicationName(QStringLiteral("OrbelPos"));
    QApplication::setApplicationVersion(QStringLiteral(ORBELPOS_VERSION));
    app.setProperty("orbelpos_build", QStringLiteral(ORBELPOS_BUILD));

    // Before anything opens the user's database: a second program on the
    // same account would share its file and could seal it away under us.
    SingleInstance instance(SQLiteStore::storeDirectory());
    switch (instance.acquire()) {
    case SingleInstance::Outcome::first:
        break;
    case SingleInstance::Outcome::running:
        if (!instance.askRunningToShow(15000))
            std::fprintf(stderr, "OrbelPos ya está abierto en este equipo, pero no respondió.\n");
        return 0;
    case SingleInstance::Outcome::failed:
        std::fprintf(stderr, "%s\n", instance.errorText().toLocal8Bit().constData());
        QMessageBox::critical(nullptr, QStringLiteral("OrbelPos"), instance.errorText());
        return 1;
    }

    OrbelPosApp::installSignalHandlers();
    StoreAccountScope::installShared();
    OrbelPosApp orbel;
    MainWindow* window = &orbel.window();
    QObject::connect(&instance, &SingleInstance::showRequested, window, [window] {
        if (window->isMinimized())
            window->showNormal();
        window->show();
        window->raise();
        window->activateWindow();
    });
    window->show();
    const int code = app.exec();
    orbel.sealOnce();
    return code;
}
