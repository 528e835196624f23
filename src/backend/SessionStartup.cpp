#include "backend/SessionStartup.h"

#include "backend/AuthSession.h"
#include "backend/BackendLogging.h"
#include "backend/POSConnection.h"
#include "backend/AccountScope.h"
#include "backend/StoreOpeningDeferral.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace SessionStartup {

void deferStoreOpening()
{
    StoreOpeningDeferral::request();
}

QCoro::Task<> openStoredScope(AuthSession& session)
{
    if (!StoreOpeningDeferral::claim(&session))
        co_return;
    QPointer<AuthSession> self(&session);
    const std::optional<POSConnection> connection = POSConnection::loadStored();
    const std::optional<QString> username = session.username();
    if (connection && username) {
        const QUrl baseURL = connection->baseURL;
        const QString user = *username;
        const std::optional<qint64> businessID = session.businessID();
        // The store serves several threads; nothing else opens one now, and
        // the engine is held until the end of this. The vault's key is read
        // through the secret store, whose keyring calls run on its own thread
        // whichever thread asks.
        QFuture<void> opened =
            QtConcurrent::run([baseURL, user, businessID] { AccountScope::shared().activate(baseURL, user, businessID); });
        try {
            co_await opened;
        } catch (const std::exception& e) {
            // Tried again below, on this thread, where it fails as it always did.
            qCWarning(lcBackend) << "the account's database did not open:" << e.what();
        }
        if (self) {
            // The scope just opened: this publishes it to the session and the
            // engine (a failed open is tried once more and its error shown).
            QCoro::Task<> settle = self->reopenDataScope();
            co_await settle;
        }
    }
    AccountScope::shared().endOpeningHold();
}

} // namespace SessionStartup
