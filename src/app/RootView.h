#pragma once

#include <QPointer>
#include <QWidget>

class AppNav;
class AuthSession;
class RootController;
class OrbelSplashView;

// The sign-in screen while nobody is signed in. The one place the root
// builds it, so that the login screen can be swapped in here.
QWidget* createLoginView(AuthSession& session, QWidget* parent);

// The content of the main window: the splash, the login or the main shell,
// as the start-up switch says; rebuilt in the new language when it changes.
class RootView : public QWidget
{
    Q_OBJECT
public:
    RootView(AuthSession& session, AppNav& nav, QWidget* parent = nullptr);
    ~RootView() override;

    RootController* controller() const { return m_controller; }
    QWidget* content() const { return m_content; }
    // The splash and the sign-in are dark pages in every look.
    bool showsDarkPage() const;

Q_SIGNALS:
    void contentReplaced();

private:
    void scheduleUpdate();
    void refreshContent();
    void rebuild();

    AuthSession& m_session;
    AppNav& m_nav;
    RootController* m_controller = nullptr;
    QPointer<QWidget> m_content;
    int m_row = -1;
    bool m_relabelling = false;
    QString m_shellIdentity;
    bool m_updateQueued = false;
};
