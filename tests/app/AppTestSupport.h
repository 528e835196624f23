#pragma once

#include "support/FakeBackend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSize>
#include <QString>

// A signed-in cashier "caja1" of business 7 against the fake server: stored
// token, user and server address, the profile and business replies, and an
// empty answer for every other list the first download asks for.
class OrbelPosApp;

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
// Points the update checker at the fake server (no call leaves this machine).
void keepUpdatesLocal(const orbel::test::FakeBackend& server);

} // namespace apptest
