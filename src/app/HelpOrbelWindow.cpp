/*
 * Keeps one Help window in use: a visible one comes to the front with its search unchanged, while
 * a closed one is replaced by a new view that starts with the given query.
 */
#include "HelpOrbelWindow.h"

#include "HelpOrbelView.h"
#include "ui/CloseOnEscape.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace {
QPointer<QWidget> g_panel;
}

namespace HelpOrbelWindow {

void open(const QString& query)
{
    if (g_panel && g_panel->isVisible()) {
        g_panel->raise();
        g_panel->activateWindow();
        return;
    }
    // Closing only hides the window, so the old one still exists here.
    if (g_panel)
        g_panel->deleteLater();
    auto* window = new HelpOrbelView(query);
    window->setObjectName(QStringLiteral("helpWindow"));
    window->setWindowTitle(QStringLiteral("Ayuda de OrbelPos"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    closeOnEscape(window);
    window->setMinimumSize(720, 480);
    window->resize(860, 620);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Half of 860 by 620, which centres the window on the available area.
        window->move(area.center() - QPoint(430, 310));
    }
    window->show();
    window->raise();
    window->activateWindow();
    g_panel = window;
}

QWidget* window()
{
    return g_panel.data();
}

} // namespace HelpOrbelWindow
