#include "session/StoreAccountScope.h"

#include "store/AppDatabase.h"
#include "store/DeferredStoreOpening.h"
#include "sync/StoreOpeningHold.h"
#include "sync/SyncEngine.h"

QCoro::Task<> StoreAccountScope::prepareForSwitch()
{
    // No sync may write into a database while the scope changes.
    return SyncEngine::shared().prepareForAccountSwitch();
}

void StoreAccountScope::activate(const QUrl& baseURL, const QString& username, std::optional<qint64> businessID)
{
    AppDatabase::shared().activateScope(baseURL, username, businessID);
}

void StoreAccountScope::accountDidChange()
{
    SyncEngine::shared().accountDidChange();
}

QString StoreAccountScope::activeScopeID() const
{
    return AppDatabase::shared().activeScopeID();
}

QString StoreAccountScope::scopeError() const
{
    return AppDatabase::shared().scopeError();
}

void StoreAccountScope::holdOpening()
{
    // The local store, when this is its first use, leaves its default file
    // closed too: the account's activation reveals the file it needs.
    DeferredStoreOpening::request();
    StoreOpeningHold::begin();
}

void StoreAccountScope::endOpeningHold()
{
    StoreOpeningHold::end();
}

void StoreAccountScope::installShared()
{
    static StoreAccountScope scope;
    AccountScope::install(&scope);
}
