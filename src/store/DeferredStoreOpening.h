#pragma once

// The program's start with a stored account: the local store's first use
// opens no database, because the account's own activation (revealed off the
// main thread) follows at once. Without it the default file would be revealed
// on the main thread before the window could paint.
namespace DeferredStoreOpening {

// Asked before the local store is first used; has no effect afterwards.
void request();
// Read once by the local store when it is made: whether to open nothing.
bool take();

} // namespace DeferredStoreOpening
