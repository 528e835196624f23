#pragma once

#include <QString>

namespace orbel::test {

class FakeBackend;

// The start of every test of a signed-in account against `server`: secrets
// in the owner-only file store (never a desktop keyring), the settings
// cleared, the server address and `user` saved, the account's database active,
// the sync engine online and kept from syncing on its own (its token provider
// gives none, so the rows the test leaves stay put), and `token` stored as the
// bearer token when it is not empty. Returns false when no store could open.
bool signInAccount(const FakeBackend& server, const QString& token = {},
                   const QString& user = QStringLiteral("cajero"));

// Gives every right (the admin flag) to the session made next.
void grantAllRights();

} // namespace orbel::test
