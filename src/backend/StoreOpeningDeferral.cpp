#include "backend/StoreOpeningDeferral.h"

#include "backend/AccountScope.h"

#include <QObject>
#include <QPointer>

#include <utility>

namespace StoreOpeningDeferral {

namespace {
bool g_defer = false;
QPointer<QObject> g_waiting;
} // namespace

void request()
{
    g_defer = true;
}

bool take()
{
    return std::exchange(g_defer, false);
}

void leaveForLater(QObject* session)
{
    g_waiting = session;
    AccountScope::shared().holdOpening();
    // A session that goes before its store opened does not keep the engine held.
    QObject::connect(session, &QObject::destroyed, [session] {
        if (g_waiting.isNull() || g_waiting.data() == session)
            AccountScope::shared().endOpeningHold();
    });
}

bool claim(QObject* session)
{
    if (g_waiting.isNull() || g_waiting.data() != session)
        return false;
    g_waiting.clear();
    return true;
}

} // namespace StoreOpeningDeferral
