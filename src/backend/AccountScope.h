#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

// What the session asks of the layers above it when the signed-in account or
// business changes: the local data moves to that account's scope and the sync
// engine reads it anew. The session decides when; the program installs the
// one implementation (src/session) before any session is made, so the session
// itself knows nothing of the store or the engine.
class AccountScope {
public:
    virtual ~AccountScope();

    // Waits until nothing writes into the current scope, so it may change.
    virtual QCoro::Task<> prepareForSwitch() = 0;
    // Opens the scope of this server, user and business (any thread).
    virtual void activate(const QUrl& baseURL, const QString& username, std::optional<qint64> businessID) = 0;
    // The scope changed: whatever reads per-account state reads it again.
    virtual void accountDidChange() = 0;
    // The active scope's id ("" when none is open), and why it did not open.
    virtual QString activeScopeID() const = 0;
    virtual QString scopeError() const = 0;
    // At start with a stored account: nothing opens a default scope and no
    // sync runs until endOpeningHold(), which then runs what was asked.
    virtual void holdOpening() = 0;
    virtual void endOpeningHold() = 0;

    // The installed implementation; installing replaces it (not owned).
    static void install(AccountScope* scope);
    // Fails loudly when nothing was installed: a session without a scope
    // would show one account's data under another.
    static AccountScope& shared();
};
