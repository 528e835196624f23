#pragma once

#include <QString>

// While the program opens the stored account's database at its start (off
// the main thread, so the window paints meanwhile), the sync engine starts no
// run: a run asked for then would download into no store. The last reason
// asked runs once the hold ends. Main thread only.
namespace StoreOpeningHold {

void begin();
// Ends the hold and asks the shared engine for the run held back, if any.
void end();
bool active();
// Called by the engine for every run it is asked for: true (and the reason
// kept) while the hold lasts.
bool deferRun(const QString& reason);

} // namespace StoreOpeningHold
