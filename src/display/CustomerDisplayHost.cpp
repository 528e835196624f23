#include "display/CustomerDisplayHost.h"

#include "display/CustomerDisplayController.h"
#include "display/CustomerDisplaySession.h"
#include "display/CustomerDisplaySettings.h"
#include "display/CustomerDisplayView.h"
#include "display/CustomerDisplayWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {
// Set before the program starts: a stored change of the switch opens or
// hides the window even before anything asked for the host.
const bool g_hostFollowsSetting = [] {
    CustomerDisplaySettings::setFollower([] { CustomerDisplayHost::shared().followSetting(); });
    return true;
}();
} // namespace

CustomerDisplayHost::CustomerDisplayHost()
{
    if (qApp)
        qApp->installEventFilter(this);
}

CustomerDisplayHost::~CustomerDisplayHost() = default;

CustomerDisplayHost& CustomerDisplayHost::shared()
{
    static CustomerDisplayHost* instance = new CustomerDisplayHost();
    return *instance;
}

CustomerDisplayHost::Placement CustomerDisplayHost::placement(const QList<QRect>& availableAreas, int mainIndex)
{
    Placement out;
    if (availableAreas.size() > 1) {
        int chosen = int(availableAreas.size()) - 1;
        for (int i = 0; i < availableAreas.size(); ++i) {
            if (mainIndex < 0 || i != mainIndex) {
                chosen = i;
                break;
            }
        }
        out.screen = chosen;
        out.frame = availableAreas.at(chosen);
        out.fullScreen = true;
        return out;
    }
    if (availableAreas.size() == 1 && mainIndex == 0) {
        const QRect area = availableAreas.first();
        const int width = int(std::lround(std::min(0.72 * area.width(), 1100.0)));
        const int height = int(std::lround(std::min(0.78 * area.height(), 760.0)));
        // The lower-left corner of the area; y grows downwards here.
        out.screen = 0;
        out.frame = QRect(area.left(), area.top() + area.height() - height, width, height);
    }
    return out;
}

QWidget* CustomerDisplayHost::window() const
{
    return m_window.data();
}

void CustomerDisplayHost::open()
{
    if (!m_window) {
        auto* controller = new CustomerDisplayController(CustomerDisplaySession::shared(),
                                                         CustomerDisplaySettings::shared());
        m_controller = controller;
        m_window = new CustomerDisplayWindow(new CustomerDisplayView(*controller));
        controller->setParent(m_window);
        // Closed by the program quitting, the setting stays on for the next start.
        connect(m_window, &CustomerDisplayWindow::closed, this, [this] {
            if (!m_quitting)
                CustomerDisplaySettings::shared().setEnabled(false);
        });
        // Gone before the application object: its widgets need it.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { delete m_window.data(); });
    }
    place();
    m_window->show();
    // The frame's margins are known once the window is shown.
    if (!m_window->isFullScreen())
        place();
    // Brought to the front without taking the keyboard: the cashier's typing
    // and scanner keep going to the counter.
    m_window->raise();
}

bool CustomerDisplayHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit) {
        m_quitting = true;
        // Still running afterwards: a window refused and the quit was called off.
        QTimer::singleShot(0, this, [this] { m_quitting = false; });
    }
    return QObject::eventFilter(watched, event);
}

void CustomerDisplayHost::followSetting()
{
    if (CustomerDisplaySettings::shared().enabled())
        open();
    else if (m_window)
        m_window->hide();
}

QScreen* CustomerDisplayHost::mainScreen() const
{
    // The screen of the program's main window, else the primary one.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != m_window && qobject_cast<QMainWindow*>(top) && top->isVisible() && top->screen())
            return top->screen();
    }
    return QGuiApplication::primaryScreen();
}

void CustomerDisplayHost::place()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> areas;
    for (QScreen* screen : screens)
        areas.append(screen->availableGeometry());
    const Placement where = placement(areas, int(screens.indexOf(mainScreen())));
    if (where.screen < 0)
        return;
    QScreen* screen = screens.at(where.screen);
    if (where.fullScreen) {
        // A later open() keeps a window that is already full screen there.
        if (m_window->isFullScreen() && m_window->screen() == screen)
            return;
        if (m_window->isFullScreen())
            m_window->showNormal();
        m_window->setScreen(screen);
        m_window->setGeometry(where.frame);
        m_window->showFullScreen();
        return;
    }
    if (m_window->isFullScreen())
        m_window->showNormal();
    // The frame, title bar included, goes where the placement says.
    QMargins margins;
    if (QWindow* handle = m_window->windowHandle(); handle && m_window->isVisible())
        margins = handle->frameMargins();
    m_window->setScreen(screen);
    m_window->setGeometry(where.frame.marginsRemoved(margins));
}
