#pragma once

#include "PrintTypes.h"

class QString;

// The sticker of a device left at the workshop, printed with the repair
// label role. Callable from any thread; returns at once; `done` gets how the
// print ended (on the main thread).
namespace RepairLabelPrinter {

void printNow(const QString& jobNo, const QString& customer, const QString& serial, const QString& device,
              const QString& brand, const QString& date, PrintDone done = {});

// The label document for these values (every value escaped).
QString html(const QString& jobNo, const QString& customer, const QString& serial, const QString& device,
             const QString& brand, const QString& date);

} // namespace RepairLabelPrinter
