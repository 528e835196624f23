/*
 * Keeps at most one pending run in file-level state: deferRun() fills it only between begin() and
 * end(), and end() empties it.
 */
#include "sync/StoreOpeningHold.h"

#include "sync/SyncLogging.h"

#include <utility>

namespace StoreOpeningHold {

namespace {
bool g_active = false;
QString g_asked;
std::function<void(const QString&)> g_runLater;
} // namespace

void begin()
{
    g_active = true;
}

void end()
{
    if (!g_active)
        return;
    g_active = false;
    // Both slots are emptied before the call, so a begin() or deferRun() made from inside runLater
    // is not wiped afterwards.
    const QString asked = std::exchange(g_asked, QString());
    const auto runLater = std::exchange(g_runLater, nullptr);
    if (!asked.isEmpty() && runLater)
        runLater(asked);
}

bool active()
{
    return g_active;
}

bool deferRun(const QString& reason, std::function<void(const QString&)> runLater)
{
    if (!g_active)
        return false;
    qCInfo(lcSync) << "sync request" << reason << "waits for the account's database to open";
    g_asked = reason;
    g_runLater = std::move(runLater);
    return true;
}

} // namespace StoreOpeningHold
