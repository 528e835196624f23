#pragma once

#include <QString>

#include <functional>

// While the program opens the stored account's database at its start (off
// the main thread, so the window paints meanwhile), the sync engine starts no
// run: a run asked for then would download into no store. The last reason
// asked runs once the hold ends. Main thread only.
namespace StoreOpeningHold {

void begin();
// Ends the hold and starts the run held back, if any.
void end();
bool active();
// Called by the engine for every run it is asked for: true (and the reason
// kept, with how to start it once the hold ends) while the hold lasts.
bool deferRun(const QString& reason, std::function<void(const QString&)> runLater);

} // namespace StoreOpeningHold
