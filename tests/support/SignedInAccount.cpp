#include "support/SignedInAccount.h"

#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "platform/SecretStore.h"
#include "store/AppDatabase.h"
#include "support/FakeBackend.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QSettings>

namespace {
// Any program that signs in through here keeps every secret in the file
// store, also in its tests that never sign in (a controller reading the token
// would otherwise wait on a desktop keyring). Set before the test main runs.
const bool g_fileSecrets = [] {
    qputenv("ORBELPOS_SECRET_STORE", "file");
    return true;
}();
} // namespace

namespace orbel::test {

bool signInAccount(const FakeBackend& server, const QString& token, const QString& user)
{
    platform::SecretStore::setForceFileStore(true);
    SyncEngine::shared().setTokenProvider([] { return QString(); });
    // Lets a sync that the previous test started see the empty token and end.
    QCoreApplication::processEvents();
    QSettings().clear();
    POSConnection::save(server.baseUrl(), user);
    AppDatabase::shared().activateScope(server.baseUrl(), user, 1);
    if (!AppDatabase::shared().store())
        return false;
    // As the program's account switch does: the engine reads this account's
    // outbox, not the count an earlier test's account left.
    SyncEngine::shared().accountDidChange();
    if (!token.isEmpty())
        KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    SyncEngine::shared().monitor()->deliver(true);
    return true;
}

void grantAllRights()
{
    QSettings().setValue(QStringLiteral("orbelpos_is_admin"), true);
}

} // namespace orbel::test
