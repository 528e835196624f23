#pragma once

#include "backend/AccountScope.h"

// The account switch as the program performs it: the local store opens the
// account's scope and the sync engine follows.
class StoreAccountScope final : public AccountScope {
public:
    QCoro::Task<> prepareForSwitch() override;
    void activate(const QUrl& baseURL, const QString& username, std::optional<qint64> businessID) override;
    void accountDidChange() override;
    QString activeScopeID() const override;
    QString scopeError() const override;
    void holdOpening() override;
    void endOpeningHold() override;

    // Installs the one instance the program uses (idempotent).
    static void installShared();
};
