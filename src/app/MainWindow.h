#pragma once

#include <QMainWindow>

class AppMenus;
class AppNav;
class AuthSession;
class RootView;

// The program's one main window (at least 1100 by 700): the menus and the
// root view, which puts the splash, the login or the main shell into it.
class MainWindow : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY(MainWindow)
public:
    MainWindow(AuthSession& session, AppNav& nav, QWidget* parent = nullptr);
    ~MainWindow() override;

    RootView* rootView() const { return m_root; }
    AppMenus* menus() const { return m_menus; }

private:
    RootView* m_root = nullptr;
    AppMenus* m_menus = nullptr;
};
