#pragma once

#include "RepairFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "repair/RepairJob.h"

#include <memory>

namespace repairtest {

// The job sheet page's cards against FakeBackend: a session made with or
// without the bearer token and every right, and the shell's navigation.
class JobCardsFixture : public RepairFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A new session: signed in with `token` or without one; all rights when
    // `admin` (the panic permissions included), none otherwise.
    void makeSession(bool withToken = true, bool admin = true);
    static RepairJob jobOf(const QJsonObject& raw);

    std::unique_ptr<AuthSession> session;
    std::unique_ptr<AppNav> nav;
};

} // namespace repairtest
