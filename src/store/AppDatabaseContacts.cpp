// The contacts memory cache and its side file, and the other memory-cache
// hooks that the account scope calls. The engineer who owns the typed stores
// takes this file over: fill these in (or move a definition into another of
// the typed stores' files; each must be defined exactly once). The scope code
// calls them with m_mutex held.
#include "store/AppDatabase.h"

#include "store/SQLiteStore.h"

#include <QFileInfo>

void AppDatabase::loadRamContacts()
{
}

void AppDatabase::flushContactsCache()
{
    QMutexLocker lock(&m_mutex);
    m_ramContactWrites = 0;
}

void AppDatabase::clearContactCaches()
{
}

void AppDatabase::clearRepairSyncMemo()
{
}

QString AppDatabase::partySidecarURL() const
{
    const std::shared_ptr<SQLiteStore> active = store();
    if (!active)
        return {};
    QString base = active->filename();
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    return active->directory() + QLatin1Char('/') + base + QStringLiteral("-party.json");
}
