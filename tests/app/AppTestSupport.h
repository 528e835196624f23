#pragma once

#include "support/FakeBackend.h"
#include "support/devserver/DevShop.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

// A signed-in cashier "caja1" of business 7 against the fake server: stored
// token, user and server address, the profile and business replies, and an
// empty answer for every other list the first download asks for.
class OrbelPosApp;
class POSView;

namespace apptest {

void storeSession(const orbel::test::FakeBackend& server, const QString& token);
void serveAccount(orbel::test::FakeBackend& server, const QJsonArray& permissions);
// Signs `username` in against `server` the way the program remembers a
// session: its address, the token from a real login, the user name. The
// token comes back for calls the test makes itself.
QString signInAs(const orbel::test::FakeBackend& server, const QString& username, const QString& password);
// Shows the program's window at `size` and waits up to a minute for the
// signed-in shell; false when it never came.
[[nodiscard]] bool showShell(OrbelPosApp& app, QSize size);
// The counter screen the shell shows (a section switch rebuilds the screen
// and deletes the old one later); none when it shows none.
POSView* shownCounter(OrbelPosApp& app);
// Points the update checker at the fake server (no call leaves this machine).
void keepUpdatesLocal(const orbel::test::FakeBackend& server);

// The development shop on the fake server, its cashier signed in the way the
// program remembers a session (secrets in a file), the update check kept on
// this machine: what an end-to-end test starts the program on.
struct DevShopSignIn {
    explicit DevShopSignIn(const orbel::dev::DevShop::Options& shopOptions = {});
    // Ends the program's work while this server still answers (see
    // endProgramWork): once it is gone, a request left open waits out its
    // time limit, and a sync run of several such outlasts the tear-down.
    ~DevShopSignIn();
    DevShopSignIn(const DevShopSignIn&) = delete;
    DevShopSignIn& operator=(const DevShopSignIn&) = delete;

    bool fileSecrets; // set first: nothing may reach the desktop's keyring
    orbel::test::FakeBackend server;
    orbel::dev::DevShop::Options options;
    orbel::dev::DevShop shop;
    QString token; // the signed-in session's, for calls the test makes itself
};

// Ends what the program leaves running once its window is gone, so that
// nothing of one test reaches into the next and no coroutine is left
// suspended at exit (read as leaks): the shared sync engine's run and
// background pass, the fiscal issuer's polling, every request still under
// way (screens' reads, the session's loads, the update check, a sign-out)
// and every picture load, then the deletions queued meanwhile. Failures go
// through GoogleTest.
void endProgramWork();

// The fixture of the tests that run the program or its session: TearDown
// calls endProgramWork(). A suite of plain tests takes it with
// `using SuiteName = apptest::ProgramTest;`.
class ProgramTest : public ::testing::Test
{
protected:
    void TearDown() override;
};

} // namespace apptest
