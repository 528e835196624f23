#pragma once

#include <QLoggingCategory>

// Diagnostics of the store layer go through this category (stderr only).
Q_DECLARE_LOGGING_CATEGORY(lcStore)

// Milestones of the program's start (vault revealed, store opened, first
// frame, shell shown), each with the monotonic clock in nanoseconds, so a
// benchmark that starts the program can time them against its own clock.
// Off by default: QT_LOGGING_RULES="orbelpos.startup.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcStartup)

// Logs "<event> <monotonic ns>" under lcStartup when it is on.
void markStartup(const char* event);
