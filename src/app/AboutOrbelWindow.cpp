/*
 * Shows the About view as a top-level window and remembers the latest one. While that window is
 * visible, another call only brings it forward; once it has been closed, the next call schedules
 * it for deletion and builds a new one.
 */
#include "AboutOrbelWindow.h"

#include "AboutOrbelView.h"
#include "ui/CloseOnEscape.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace {
// Becomes null by itself when the widget is destroyed, so the checks in open() never see a
// dangling pointer.
QPointer<QWidget> g_panel;
}

namespace AboutOrbelWindow {

void open()
{
    if (g_panel && g_panel->isVisible()) {
        g_panel->raise();
        g_panel->activateWindow();
        return;
    }
    if (g_panel)
        g_panel->deleteLater();
    auto* window = new AboutOrbelView();
    window->setObjectName(QStringLiteral("aboutWindow"));
    window->setWindowTitle(QString());
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing only hides the window, so window() can still return it until the next open()
    // replaces it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    closeOnEscape(window);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - QPoint(220, 280));
    window->show();
    window->raise();
    window->activateWindow();
    g_panel = window;
}

QWidget* window()
{
    return g_panel.data();
}

} // namespace AboutOrbelWindow
