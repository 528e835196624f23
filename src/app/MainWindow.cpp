#include "MainWindow.h"

#include "AppMenus.h"
#include "RootView.h"
#include "StoreGoneBanner.h"
#include "ui/UiTheme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTimer>
#include <QVariantList>

#include <algorithm>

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

namespace {
// The place kept besides Qt's own geometry: the frame's top-left corner and
// the inner size. Put back with move() and resize(), which take exactly
// those, it comes back to the same spot with or without a window manager
// (Qt's own restore guesses a frame where none is drawn and drifts).
const char* const kPlaceKey = "orbelpos_window_place";
} // namespace

void MainWindow::saveWindowGeometry() const
{
    QSettings settings;
    settings.setValue(QLatin1String(geometryKey()), saveGeometry());
    const QRect inner = normalGeometry().isValid() ? normalGeometry() : geometry();
    const QPoint frameCorner = isMaximized() || isFullScreen() ? inner.topLeft() - (geometry().topLeft() - frameGeometry().topLeft())
                                                               : frameGeometry().topLeft();
    settings.setValue(QLatin1String(kPlaceKey),
                      QVariantList{frameCorner.x(), frameCorner.y(), inner.width(), inner.height(), isMaximized()});
}

void MainWindow::restoreWindowGeometry()
{
    const QVariantList place = QSettings().value(QLatin1String(kPlaceKey)).toList();
    if (place.size() == 5 && place.at(2).toInt() > 0 && place.at(3).toInt() > 0) {
        resize(QSize(place.at(2).toInt(), place.at(3).toInt()).expandedTo(minimumSize()));
        move(place.at(0).toInt(), place.at(1).toInt());
        if (place.at(4).toBool())
            setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        const QByteArray saved = QSettings().value(QLatin1String(geometryKey())).toByteArray();
        if (saved.isEmpty() || !restoreGeometry(saved))
            return;
    }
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

QRect MainWindow::fittedInner(const QRect& frame, const QRect& inner, const QRect& area, const QSize& minimum)
{
    const int left = inner.left() - frame.left();
    const int top = inner.top() - frame.top();
    const int extraWidth = frame.width() - inner.width();
    const int extraHeight = frame.height() - inner.height();
    // The smallest window gives way to a frame on a screen whose free area
    // is the smallest window's size; a screen smaller still cannot hold it,
    // and then only its top-left corner is kept on the screen.
    const QSize room(area.width() - extraWidth, area.height() - extraHeight);
    QSize floor = minimum;
    if (area.width() >= minimum.width())
        floor.setWidth(std::min(minimum.width(), room.width()));
    if (area.height() >= minimum.height())
        floor.setHeight(std::min(minimum.height(), room.height()));
    const QSize size = inner.size().boundedTo(room).expandedTo(floor);
    const QSize outer = size + QSize(extraWidth, extraHeight);
    const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y = std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    return QRect(QPoint(x + left, y + top), size);
}

void MainWindow::fitFrameToScreen()
{
    if (isMaximized() || isFullScreen())
        return;
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return;
    const QRect area = shown->availableGeometry();
    // A screen smaller than the smallest window cannot hold it: it is left
    // as it was put.
    if (area.width() < kMinimumSize.width() || area.height() < kMinimumSize.height())
        return;
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    const QRect fitted = fittedInner(frame, inner, area, minimumSize());
    if (fitted.width() < minimumWidth() || fitted.height() < minimumHeight())
        setMinimumSize(minimumSize().boundedTo(fitted.size()));
    if (fitted.size() != inner.size())
        resize(fitted.size());
    // move() places the frame.
    const QPoint corner = fitted.topLeft() - (inner.topLeft() - frame.topLeft());
    if (corner != frame.topLeft())
        move(corner);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_fittedOnce)
        return;
    m_fittedOnce = true;
    // A window manager draws its frame once the window is up: fitted then,
    // and again a moment later for one that frames it late.
    QTimer::singleShot(0, this, &MainWindow::fitFrameToScreen);
    QTimer::singleShot(300, this, &MainWindow::fitFrameToScreen);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!StoreGoneBanner::mayQuit(this)) {
        event->ignore();
        return;
    }
    saveWindowGeometry();
    QMainWindow::closeEvent(event);
}
