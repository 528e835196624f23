#include "AppTestSupport.h"

#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootView.h"
#include "app/UpdateChecker.h"
#include "backend/AuthService.h"
#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/NetworkAccess.h"
#include "backend/POSConnection.h"
#include "fiscal/FiscalIssuer.h"
#include "pos/POSView.h"
#include "platform/SecretStore.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"
#include "ui/PublicFile.h"

#include "support/AwaitTask.h"
#include "support/EndSyncWork.h"
#include "support/QtWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <QTest>

namespace apptest {

using orbel::test::FakeBackend;

void storeSession(const FakeBackend& server, const QString& token)
{
    KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    QSettings().setValue("orbelpos_username", "caja1");
    POSConnection::save(server.baseUrl(), QStringLiteral("caja1"));
}

QString signInAs(const FakeBackend& server, const QString& username, const QString& password)
{
    POSConnection::save(server.baseUrl(), username);
    const QString token = *orbel::test::awaitTask(AuthService().login(username, password)).accessToken;
    KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    QSettings().setValue("orbelpos_username", username);
    return token;
}

bool showShell(OrbelPosApp& app, QSize size)
{
    app.window().resize(size);
    app.window().show();
    return QTest::qWaitFor([&] { return qobject_cast<MainShellView*>(app.window().rootView()->content()) != nullptr; }, 60000);
}

void serveAccount(FakeBackend& server, const QJsonArray& permissions)
{
    server.setFallback(FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}));
    const QJsonObject profile{{"id", 3},          {"username", "caja1"},  {"first_name", "Ana"},
                              {"last_name", "Ruiz"}, {"email", "ana@tienda.test"}, {"is_admin", false},
                              {"permissions", permissions}, {"business_id", 7}};
    server.on("GET", "user/loggedin", FakeBackend::Reply::json(QJsonObject{{"data", profile}}));
    server.on("GET", "business-details",
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 7}, {"name", "Tienda Centro"}}}}));
    keepUpdatesLocal(server);
}

POSView* shownCounter(OrbelPosApp& app)
{
    for (POSView* candidate : app.window().findChildren<POSView*>()) {
        if (candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

void keepUpdatesLocal(const FakeBackend& server)
{
    QSettings().setValue(UpdateChecker::hostKey, server.baseUrl().toString());
}

void endProgramWork()
{
    FiscalIssuer::shared()->dismissWait();
    // A test that took the network away gives it back to the next program
    // of this process; first, so that the run its return asks for is ended
    // below with the rest instead of starting in the next test.
    SyncEngine::shared().monitor()->deliver(true);
    orbel::test::endSyncWork(SyncEngine::shared());
    // Nor does it leave a hand-driven clock or a short silence limit behind.
    SyncEngine::shared().setClock(std::make_shared<SyncClock>());
    // Nor a token source of its own (one that never signs the engine in).
    SyncEngine::shared().setTokenProvider([] { return AuthSession::storedToken().value_or(QString()); });
    NetworkAccess::setIdleTimeoutOverride(std::nullopt);
    // Generous: under load, or with the server gone, a read ends on its
    // time limit.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 60000);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(PublicFile::loadsUnderWay(), 0, 60000);
    // Replies and screens handed to deleteLater by the work that just ended.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void ProgramTest::TearDown()
{
    endProgramWork();
}

namespace {

bool useFileSecrets()
{
    platform::SecretStore::setForceFileStore(true);
    return true;
}

} // namespace

DevShopSignIn::DevShopSignIn(const orbel::dev::DevShop::Options& shopOptions)
    : fileSecrets(useFileSecrets())
    , options(shopOptions)
    , shop(server, options)
{
    keepUpdatesLocal(server);
    token = signInAs(server, options.username, options.password);
}

DevShopSignIn::~DevShopSignIn()
{
    endProgramWork();
}

} // namespace apptest
