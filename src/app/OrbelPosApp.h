#pragma once

#include <QObject>

#include <memory>

class AppNav;
class AuthSession;
class MainWindow;
class QSocketNotifier;

// The objects that live for the whole run (session, navigation model, main
// window) and the one way out: quitting from the menu, closing the window,
// SIGTERM or SIGINT, or the end of the desktop session all end the event
// loop, and the local store is sealed once on the way out.
class OrbelPosApp : public QObject
{
    Q_OBJECT
public:
    OrbelPosApp();
    ~OrbelPosApp() override;

    AuthSession& session() const { return *m_session; }
    AppNav& nav() const { return *m_nav; }
    MainWindow& window() const { return *m_window; }

    // Wires the services to each other (translations for the sync engine,
    // printing for the fiscal issuer). Safe to call more than once.
    static void installServices();
    // SIGTERM and SIGINT quit the application through its event loop.
    static void installSignalHandlers();
    // Seals the local store; only this program's first call does the work
    // (a program started again in the same process seals again).
    void sealOnce();

    // How long an ending program waits for a sign-out still telling the
    // server (the user signed out and quit at once).
    static constexpr int signOutWaitMs = 3000;

private:
    std::unique_ptr<AuthSession> m_session;
    std::unique_ptr<AppNav> m_nav;
    std::unique_ptr<MainWindow> m_window;
    bool m_sealed = false;
};
