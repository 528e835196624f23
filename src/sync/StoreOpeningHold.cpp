#include "sync/StoreOpeningHold.h"

#include "sync/SyncEngine.h"
#include "sync/SyncLogging.h"

#include <utility>

namespace StoreOpeningHold {

namespace {
bool g_active = false;
QString g_asked;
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
    const QString asked = std::exchange(g_asked, QString());
    if (!asked.isEmpty())
        SyncEngine::shared().requestSync(asked);
}

bool active()
{
    return g_active;
}

bool deferRun(const QString& reason)
{
    if (!g_active)
        return false;
    qCInfo(lcSync) << "sync request" << reason << "waits for the account's database to open";
    g_asked = reason;
    return true;
}

} // namespace StoreOpeningHold
