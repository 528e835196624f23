#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

class AuthSession;

// The start-up switch: checks the stored session once, then says what fills
// the window (splash, login or main shell) from the session and the sync
// engine's first-download and connectivity flags. Starts the first download.
// Main thread.
class RootController : public QObject
{
    Q_OBJECT
public:
    enum class Row {
        verify,    // the stored session is being checked
        prepare,   // signed in, business context not settled
        bootstrap, // signed in, first download not finished
        login,     // nobody signed in
        storeUnavailable, // signed in, but the account's database is not open
        shell,     // the main shell
    };
    Q_ENUM(Row)

    explicit RootController(AuthSession& session, QObject* parent = nullptr);
    ~RootController() override;

    bool checking() const { return m_checking; }
    bool bootstrapReady() const { return m_bootstrapReady; }
    bool isOnline() const { return m_isOnline; }
    Row row() const;
    // The status line of the splash rows.
    QString splashStatus() const;
    // The main shell's identity: a new value means a new shell.
    QString shellIdentity() const;
    // Why the account's database is not open (Spanish), for the blocking page.
    QString storeError() const;
    // The blocking page's "Reintentar": opens the account's database again.
    QCoro::Task<> retryStore();
    // Sets the account's unreadable copy aside and opens the account afresh
    // (the first download then fills it from the server); the error text
    // when the copy could not be set aside.
    QCoro::Task<QString> setAsideStoreAndStartAfresh();
    // A reset of the account's data asks for a new shell of the same scope.
    void refreshShellScope(const QString& scope);

    // The start-up check (once per root): validate, refresh, end checking.
    QCoro::Task<> start();
    // The first download, when the bootstrap splash comes up online.
    QCoro::Task<> runBootstrap();

Q_SIGNALS:
    // The row, the shell identity or the splash status may have changed.
    void changed();

private:
    void setChecking(bool checking);

    AuthSession& m_session;
    bool m_checking = true;
    bool m_bootstrapReady = false;
    bool m_isOnline = false;
    QString m_scopeOverride;
    QString m_scopeOverrideBase;
};
