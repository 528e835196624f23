#pragma once

#include <QStringList>

#include <functional>

class QObject;

// Hands files to the system print spooler through "/usr/bin/lp" (no shell:
// names and titles are plain arguments). Main thread.
namespace PrintSpooler {

// Runs lp with `arguments` in the background; `finished` gets whether lp
// accepted the job and, if not, what it said. The file named in the
// arguments may be removed once `finished` runs (lp has sent it).
void submit(const QStringList& arguments, std::function<void(bool accepted, const QString& error)> finished);

// True when the spooler lists a queue of exactly this name.
bool hasQueue(const QString& name);
// True when the spooler lists any queue at all.
bool anyQueue();

} // namespace PrintSpooler
