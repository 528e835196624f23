/*
 * Defines two log categories and writes startup milestones, reading the clock only when info
 * output is enabled for them.
 */
#include "StoreLogging.h"

#include <ctime>

Q_LOGGING_CATEGORY(lcStore, "orbelpos.store")
Q_LOGGING_CATEGORY(lcStartup, "orbelpos.startup", QtWarningMsg)

void markStartup(const char* event)
{
    if (!lcStartup().isInfoEnabled())
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so 3 s and 5 ns give 3000000005 without overflowing a narrower
    // type.
    const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
    qCInfo(lcStartup, "%s %lld", event, ns);
}
