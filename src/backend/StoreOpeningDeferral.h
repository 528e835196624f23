#pragma once

class QObject;

// At the program's start the stored account's database is revealed after the
// window paints: the session made then leaves its store for later, and the
// start-up opens it (SessionStartup). Main thread only.
namespace StoreOpeningDeferral {

// The next session made with a stored account leaves that account's database
// for later, and the sync engine runs nothing until it opens.
void request();

// Read once by the session's constructor: whether it leaves the database for later.
bool take();
// The session's constructor leaves its stored account's database for later:
// the engine is held and the local store opens no default file meanwhile.
void leaveForLater(QObject* session);
// Whether `session` left its database for later and it has not been opened
// yet; the claim is dropped, so the opening runs once.
bool claim(QObject* session);

} // namespace StoreOpeningDeferral
