#include "MainWindow.h"

#include "AppMenus.h"
#include "RootView.h"
#include "ui/UiTheme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>

MainWindow::MainWindow(AuthSession& session, AppNav& nav, QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("OrbelPos"));
    // The smallest window still fits a 1024 by 768 till with its title bar
    // and a panel; a first start takes the screen, up to 1280 by 800.
    setMinimumSize(kMinimumSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(firstSize(screen->availableGeometry().size()));
    else
        resize(1280, 800);
    m_menus = new AppMenus(*this);
    m_root = new RootView(session, nav, this);
    setCentralWidget(m_root);
    // Over the dark splash and sign-in the menu bar is dark too, instead of
    // a light strip above them in the light look; elsewhere it follows the
    // look through the application's palette.
    const auto tintMenuBar = [this] { menuBar()->setPalette(m_root->showsDarkPage() ? UiTheme::palette(true) : QPalette()); };
    connect(m_root, &RootView::contentReplaced, this, tintMenuBar);
    tintMenuBar();
    restoreWindowGeometry();
    // Quitting from the menu, a signal or the end of the desktop session
    // does not always close the window first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { saveWindowGeometry(); });
}

MainWindow::~MainWindow() = default;

QSize MainWindow::firstSize(const QSize& available)
{
    return QSize(1280, 800).boundedTo(available).expandedTo(kMinimumSize);
}

const char* MainWindow::geometryKey()
{
    return "orbelpos_window_geometry";
}

void MainWindow::saveWindowGeometry() const
{
    QSettings().setValue(QLatin1String(geometryKey()), saveGeometry());
}

void MainWindow::restoreWindowGeometry()
{
    const QByteArray saved = QSettings().value(QLatin1String(geometryKey())).toByteArray();
    if (saved.isEmpty() || !restoreGeometry(saved))
        return;
    // Qt keeps the window on the screens it knows; this also covers a saved
    // place that falls between the screens that are left.
    const QRect frame = frameGeometry();
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(frame) && screen->availableGeometry().contains(frame.center()))
            return;
    }
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        const QRect area = primary->availableGeometry();
        const QSize size = this->size().boundedTo(area.size()).expandedTo(minimumSize());
        resize(size);
        move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    saveWindowGeometry();
    QMainWindow::closeEvent(event);
}
