#pragma once

#include <QMainWindow>
#include <QSize>

class AppMenus;
class AppNav;
class AuthSession;
class RootView;

// The program's one main window (at least 1100 by 700): the menus and the
// root view, which puts the splash, the login or the main shell into it. It
// comes back where the user left it: size, position and maximised state.
class MainWindow : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY(MainWindow)
public:
    // The smallest size the window takes.
    static constexpr QSize kMinimumSize{1024, 690};
    // The size of a first start on a screen whose free area is `available`.
    static QSize firstSize(const QSize& available);
    MainWindow(AuthSession& session, AppNav& nav, QWidget* parent = nullptr);
    ~MainWindow() override;

    RootView* rootView() const { return m_root; }
    AppMenus* menus() const { return m_menus; }

    // Settings key of the saved window geometry.
    static const char* geometryKey();
    // Writes the current geometry (and maximised state) to the settings.
    void saveWindowGeometry() const;
    // Puts the saved geometry back; a window saved on a screen that is gone
    // comes back centred on the primary screen at its saved size.
    void restoreWindowGeometry();

    // Shrinks and moves the window, frame included, into its screen's free
    // area (not when maximised or full screen).
    void fitFrameToScreen();
    // Where a window whose frame is `frame` around the inner rectangle
    // `inner` goes so that the frame lies in `area`: the inner size shrunk
    // (never below `minimum`) and the frame moved in; the inner rectangle
    // is returned.
    static QRect fittedInner(const QRect& frame, const QRect& inner, const QRect& area, const QSize& minimum);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_fittedOnce = false;
    RootView* m_root = nullptr;
    AppMenus* m_menus = nullptr;
};
