#pragma once

#include <QStringList>

#include <functional>

class QObject;

// Hands files to the system print spooler through "/usr/bin/lp" (no shell:
// names and titles are plain arguments). Main thread.
namespace PrintSpooler {

// Runs lp with `arguments` in the background; `finished` gets whether lp
// accepted the job and, if not, why, as a sentence in the chosen language
// that names the printer (lp's own line goes to the log only). The file
// named in the arguments may be removed once `finished` runs (lp has sent it).
void submit(const QStringList& arguments, std::function<void(bool accepted, const QString& error)> finished);

// Why lp refused a job for `printer` (empty: the system's default), from
// what it wrote in the C locale; `started` is false when lp itself could not
// be run. A sentence in the chosen language with the printer's name set
// apart from the text around it.
QString refusalReason(const QString& printer, const QString& lpSaid, bool started = true);

// True when the spooler lists a queue of exactly this name.
bool hasQueue(const QString& name);
// True when the spooler lists any queue at all.
bool anyQueue();

} // namespace PrintSpooler
