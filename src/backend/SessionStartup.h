#pragma once

#include <QCoro/QCoroTask>

class AuthSession;

// The program's start: its window paints before the stored account's
// database is revealed, and the reveal runs while the splash shows.
namespace SessionStartup {

// The next session made with a stored account leaves that account's database
// for openStoredScope(), and the sync engine runs nothing until then.
void deferStoreOpening();

// Opens the database that `session` left for later: revealed and opened on a
// worker thread while the window keeps drawing, then the session settles on
// the scope as on a reopen (the engine reads the account anew) and the
// engine runs what it was asked meanwhile. Nothing when nothing was left.
QCoro::Task<> openStoredScope(AuthSession& session);

} // namespace SessionStartup
