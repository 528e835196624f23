/*
 * Follows an AuthSession through start, sign-in, refresh, business switch and sign-out, against a
 * FakeBackend and the shared AppDatabase and SyncEngine. The stored token, user name and business
 * id decide the state a new session starts in; the profile reply then settles the business, and
 * with it the scope that selects the local store. Those stores, the settings and the engine
 * outlive a single session, so the fixture resets the stored account before each test and ends
 * sync work after it. Several tests switch the business while a request is still open, and check
 * which store its outcome reaches.
 */
#include "backend/AuthSession.h"

#include "backend/APIClient.h"
#include "backend/AuthError.h"
#include "backend/KeychainHelper.h"
#include "backend/NetworkAccess.h"
#include "backend/POSConnection.h"
#include "platform/SecretStore.h"
#include "store/AppDatabase.h"
#include "support/QtWait.h"
#include "support/AwaitTask.h"
#include "support/EndSyncWork.h"
#include "support/FakeBackend.h"
#include "support/ReadEndsWithOwner.h"
#include "support/WriteFates.h"
#include "store/SQLiteStore.h"
#include "sync/PushReplies.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace {

const QString kNetworkText = QStringLiteral("No se pudo conectar al servidor. Verifique su conexión.");
// Besides being an expected text, this marks the refused row in FailedSignInsArePublished, where
// it decides whether the token must be gone.
const QString kInvalidText = QStringLiteral("Usuario o contraseña API incorrectos.");

// The business id is what moves a session to its scope, and first_name is what displayName()
// shows. The permissions are compared again in ProfileReplyEdgeCases.
QJsonObject profileObject(qint64 businessID)
{
    return QJsonObject{{"id", 5},
                       {"username", "caja1"},
                       {"first_name", "Ana"},
                       {"business_id", businessID},
                       {"permissions", QJsonArray{"sell.view", "view_purchase"}}};
}

QJsonObject businessObject(qint64 businessID)
{
    // pos_settings is JSON held inside a string, with the flag as the text "1", so yappyEnabled()
    // is true only if both layers are read. The id in the name tells the businesses apart: 7 gives
    // Tienda Central 7.
    return QJsonObject{{"id", businessID},
                       {"name", QStringLiteral("Tienda Central %1").arg(businessID)},
                       {"logo", "https://cdn.example.com/logo.png"},
                       {"pos_settings", R"({"enable_yappy":"1"})"}};
}

class AuthSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::SecretStore::setForceFileStore(true);
        // Settings and the stored token outlive a test. A leftover of either would make the next
        // AuthSession start with an account instead of signed out.
        QSettings().clear();
        KeychainHelper::remove(QStringLiteral("orbelpos_access_token"));
        POSConnection::save(server.baseUrl(), std::nullopt);
        serveBusiness(7);
        server.on("POST", "mobile/login", FakeBackend::Reply::json(QJsonObject{{"success", true}, {"access_token", "tok-1"}}));
        server.on("POST", "mobile/logout", FakeBackend::Reply::json(QJsonObject{}));
    }

    // A sign-in starts a sync: it ends here, while the server still answers.
    void TearDown() override { orbel::test::endSyncWork(SyncEngine::shared()); }

    // Replaces both replies together, so that the profile and the business details name the same
    // business. Calling it again with another id is how the tests switch business; the session
    // notices at its next refresh.
    void serveBusiness(qint64 businessID)
    {
        server.on("GET", "user/loggedin", FakeBackend::Reply::json(QJsonObject{{"data", profileObject(businessID)}}));
        server.on("GET", "business-details", FakeBackend::Reply::json(QJsonObject{{"data", businessObject(businessID)}}));
    }

    // A stored session as a previous run would leave it.
    static void storeSession(const QString& token, std::optional<qint64> businessID = std::nullopt)
    {
        KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
        QSettings settings;
        settings.setValue("orbelpos_username", "caja1");
        // Without an id the key is left untouched. A token with no business id starts a session
        // whose context is not ready until a refresh; with an id it is ready at once.
        if (businessID)
            settings.setValue("orbelpos_business_id", *businessID);
    }

    static QUrl deadServer()
    {
        // The probe holds a free port only until the function returns; after that a connection to
        // it is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        QUrl url(QStringLiteral("http://127.0.0.1"));
        url.setPort(probe.serverPort());
        return url;
    }

    // Every request sent before this point has reached the server.
    void drainRequests()
    {
        // A sign-out request is sent without being awaited, so a count of zero proves nothing on
        // its own. Waiting for this later request first makes the count meaningful.
        server.on("GET", "drain", FakeBackend::Reply::json(QJsonObject{}));
        awaitTask(APIClient::shared().getJSON("drain", {}, "x"));
    }

    FakeBackend server;
};

TEST_F(AuthSessionTest, StartRestoresTheStoredAccount)
{
    {
        // With nothing stored there is no business to settle, so the context counts as ready under
        // the fixed signed-out scope.
        AuthSession signedOut;
        EXPECT_FALSE(signedOut.isSignedIn());
        EXPECT_EQ(signedOut.dataScopeID(), QStringLiteral("signed-out"));
        EXPECT_TRUE(signedOut.isBusinessContextReady());
    }

    // A user name alone already opens that user's store, though nobody is signed in. Having no
    // token, the session also has nothing to validate, so no request may go out.
    QSettings().setValue("orbelpos_username", "caja1");
    AuthSession withoutToken;
    EXPECT_NE(withoutToken.dataScopeID(), QStringLiteral("signed-out"));
    EXPECT_EQ(withoutToken.dataScopeID(), AppDatabase::shared().activeScopeID());
    EXPECT_TRUE(withoutToken.dataScopeID().contains(QStringLiteral("caja1")));
    EXPECT_TRUE(withoutToken.isBusinessContextReady());
    awaitTask(withoutToken.validateStoredSession());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AuthSessionTest, StoredTokenWithoutBusinessIsSettledByTheRefresh)
{
    storeSession(QStringLiteral("tok-0"));
    AuthSession session;
    EXPECT_EQ(session.accessToken(), QStringLiteral("tok-0"));
    EXPECT_FALSE(session.isBusinessContextReady());

    // The refresh reads the profile and the business details. Business 7 from the profile
    // completes the scope, and the open database must be the one the session names.
    awaitTask(session.refreshSessionData());
    EXPECT_TRUE(session.isBusinessContextReady());
    EXPECT_EQ(session.businessID(), 7);
    EXPECT_TRUE(AppDatabase::shared().activeScopeID().endsWith(QStringLiteral("|business:7")));
    EXPECT_EQ(session.dataScopeID(), AppDatabase::shared().activeScopeID());
    EXPECT_EQ(session.businessName(), QStringLiteral("Tienda Central 7"));
    EXPECT_EQ(session.displayName(), QStringLiteral("Ana"));
    EXPECT_TRUE(session.yappyEnabled());
    for (const FakeBackend::Request& request : server.requests())
        EXPECT_EQ(request.header("authorization"), "Bearer tok-0");

    // Restarting with the stored business is ready at once.
    AuthSession restarted;
    // Ready without any refresh, because the first session stored the business id and the settings
    // it had read.
    EXPECT_TRUE(restarted.isBusinessContextReady());
    EXPECT_EQ(restarted.businessID(), 7);
    EXPECT_TRUE(restarted.yappyEnabled());
}

// A start while the server is out of reach leaves the profile and the
// business settings unread; once it answers they are read, and only they.
TEST_F(AuthSessionTest, AStartWithTheServerDownReadsTheProfileOnceItIsBack)
{
    storeSession(QStringLiteral("tok-0"), 7);
    // Shared with the guard: the sync this start begins may still ask after
    // the test body, until the fixture ends it.
    const auto down = std::make_shared<bool>(true);
    // The guard sees a request before the registered replies do; returning nullopt lets it through
    // to them. Flipping the flag therefore brings the server back without registering anything
    // again.
    server.setGuard([down](const FakeBackend::Request&) -> std::optional<FakeBackend::Reply> {
        if (*down)
            return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        return std::nullopt;
    });
    AuthSession session;
    awaitTask(session.refreshSessionData());
    EXPECT_TRUE(session.sessionDataMissing());
    EXPECT_NE(session.displayName(), QStringLiteral("Ana"));

    *down = false;
    awaitTask(session.reloadMissingSessionData());
    EXPECT_FALSE(session.sessionDataMissing());
    EXPECT_EQ(session.displayName(), QStringLiteral("Ana"));
    EXPECT_EQ(session.businessName(), QStringLiteral("Tienda Central 7"));
    EXPECT_TRUE(session.isBusinessContextReady());

    // Cleared so that the second reload is counted from zero. With nothing missing it must return
    // without asking the server.
    server.clearRequests();
    awaitTask(session.reloadMissingSessionData());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AuthSessionTest, SignInKeepsTheTokenInTheSecretStoreAndMovesToTheBusiness)
{
    AuthSession session;
    awaitTask(session.login("caja1", "clave"));
    EXPECT_FALSE(session.isLoading());
    EXPECT_FALSE(session.authError());
    EXPECT_EQ(session.accessToken(), QStringLiteral("tok-1"));
    EXPECT_EQ(AuthSession::storedToken(), QStringLiteral("tok-1"));

    // login() can finish before the business is known, since the id comes from a profile read that
    // follows the token. Hence the wait here instead of a direct check.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(session.isBusinessContextReady(), 10000);
    EXPECT_EQ(session.businessID(), 7);
    EXPECT_EQ(session.dataScopeID(), AppDatabase::shared().activeScopeID());
    EXPECT_TRUE(session.dataScopeID().endsWith(QStringLiteral("|business:7")));

    QSettings settings;
    // Writes pending settings to disk, so that the file read below holds what was stored.
    settings.sync();
    EXPECT_FALSE(settings.contains("orbelpos_access_token"));
    EXPECT_EQ(settings.value("orbelpos_business_id").toString(), QStringLiteral("7"));
    EXPECT_EQ(settings.value("orbelpos_username").toString(), QStringLiteral("caja1"));
    QFile file(settings.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searches the raw bytes for the token, which would also catch it under a key other than the
    // one checked above.
    EXPECT_FALSE(file.readAll().contains("tok-1"));
    EXPECT_EQ(POSConnection::loadStored()->username, QStringLiteral("caja1"));
}

// Each kind of failure must reach authError() and end the loading state. A reply that cannot be
// read is published with the same text as an unreachable server.
TEST_F(AuthSessionTest, FailedSignInsArePublished)
{
    const struct {
        const char* name;
        FakeBackend::Reply reply;
        QString expected;
    } cases[] = {
        {"refused", FakeBackend::Reply::json(QJsonObject{{"message", "no"}}, 401), kInvalidText},
        {"server message", FakeBackend::Reply::json(QJsonObject{{"message", "Cuenta bloqueada"}}, 403),
         QStringLiteral("Cuenta bloqueada")},
        {"unreadable reply", FakeBackend::Reply::raw("<html></html>", 200, "text/html"), kNetworkText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier token is stored anew for each row, because the refused row removes it.
        // Without one there would be nothing to show which failures keep the session.
        storeSession(QStringLiteral("old-token"));
        AuthSession session;
        server.on("POST", "mobile/login", c.reply);
        awaitTask(session.login("caja1", "clave"));
        EXPECT_EQ(session.authError(), c.expected);
        EXPECT_FALSE(session.isLoading());
        EXPECT_FALSE(session.isBusinessContextReady());
        // Only a refusal of the credentials drops the token.
        const bool refused = c.expected == kInvalidText;
        EXPECT_EQ(session.isSignedIn(), !refused);
        EXPECT_EQ(AuthSession::storedToken().has_value(), !refused);
    }

    POSConnection::save(deadServer(), std::nullopt);
    // Built after the dead address is saved. The connection failure must be published too, and
    // must not leave the session loading.
    AuthSession offline;
    awaitTask(offline.login("caja1", "clave"));
    EXPECT_EQ(offline.authError(), kNetworkText);
    EXPECT_FALSE(offline.isLoading());
}

// Only an answer that rejects the token, 401 or 403, may end a stored session. A server error or
// no connection says nothing about the token, so a till that starts offline stays signed in.
TEST_F(AuthSessionTest, StoredSessionCheck)
{
    const struct {
        const char* name;
        std::optional<FakeBackend::Reply> reply; // none: the server is unreachable
        bool staysSignedIn;
    } cases[] = {
        {"forbidden", FakeBackend::Reply::json(QJsonObject{{"message", "no"}}, 403), false},
        {"unauthorized", FakeBackend::Reply::empty(401), false},
        {"server error", FakeBackend::Reply::empty(500), true},
        {"unreachable", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Request counts are taken per row, so what earlier rows recorded has to go first.
        server.clearRequests();
        storeSession(QStringLiteral("tok-0"));
        POSConnection::save(c.reply ? server.baseUrl() : deadServer(), std::nullopt);
        if (c.reply)
            server.on("GET", "user/loggedin", *c.reply);
        AuthSession session;
        awaitTask(session.validateStoredSession());
        EXPECT_EQ(session.isSignedIn(), c.staysSignedIn);
        EXPECT_EQ(AuthSession::storedToken().has_value(), c.staysSignedIn);
        if (c.reply) {
            drainRequests();
            // The server has already rejected the token, so the sign-out stays local and no logout
            // request may follow.
            EXPECT_EQ(server.requestCount("POST", "mobile/logout"), 0);
            EXPECT_EQ(server.requests("GET", "user/loggedin").value(0).header("accept"), QByteArray());
        }
    }
}

TEST_F(AuthSessionTest, UnauthorizedReplySignsOutLocally)
{
    storeSession(QStringLiteral("tok-0"), 7);
    AuthSession session;
    server.on("GET", "sell", FakeBackend::Reply::empty(401));
    // The call goes through the shared client, not through the session. The caller gets its
    // AuthError, and the session has to learn of the 401 separately, which is why its state is
    // polled next.
    EXPECT_THROW(awaitTask(APIClient::shared().getJSON("sell", {}, "tok-0")), AuthError);
    ORBEL_TRY_VERIFY(!session.isSignedIn());
    // Nobody typed a password: the sign-in says the session ended, not that one was wrong.
    EXPECT_EQ(session.authError(), QStringLiteral("La sesión terminó en el servidor. Vuelva a iniciar sesión."));
    EXPECT_FALSE(AuthSession::storedToken());
    // The user name survives the forced sign-out; only the token is dropped.
    EXPECT_EQ(session.username(), QStringLiteral("caja1"));
    drainRequests();
    EXPECT_EQ(server.requestCount("POST", "mobile/logout"), 0);

    // Signed out, a further notice changes nothing.
    AuthSession signedOut;
    EXPECT_THROW(awaitTask(APIClient::shared().getJSON("sell", {}, "x")), AuthError);
    // Gives a queued notice the chance to be delivered, so that the check below does not pass
    // merely because it came too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(signedOut.authError());
}

TEST_F(AuthSessionTest, SignOutKeepsTheLastBusinessAndTellsTheServerLater)
{
    storeSession(QStringLiteral("tok-0"));
    AuthSession session;
    awaitTask(session.refreshSessionData());
    const QString scope = session.dataScopeID();

    // Returns without waiting for the server. The checks that follow describe the local state at
    // once: token, profile, permissions and flags are gone, while the business, its scope and the
    // user name remain.
    session.logout(true);
    EXPECT_FALSE(session.isSignedIn());
    EXPECT_FALSE(AuthSession::storedToken());
    EXPECT_FALSE(session.isBusinessContextReady());
    EXPECT_FALSE(session.userProfile());
    EXPECT_FALSE(session.yappyEnabled());
    EXPECT_EQ(session.businessName(), QStringLiteral("Tienda Central 7"));
    EXPECT_EQ(session.businessID(), 7);
    EXPECT_EQ(session.dataScopeID(), scope);
    EXPECT_EQ(session.username(), QStringLiteral("caja1"));
    EXPECT_FALSE(QSettings().contains("orbelpos_permissions"));
    EXPECT_FALSE(QSettings().contains("orbelpos_is_admin"));

    ORBEL_TRY_COMPARE(server.requestCount("POST", "mobile/logout"), 1);
    // The request still carries the old token, although the session and the secret store have
    // already let go of it.
    EXPECT_EQ(server.requests("POST", "mobile/logout").first().header("authorization"), "Bearer tok-0");

    // Without a token nothing is sent.
    session.logout(true);
    drainRequests();
    EXPECT_EQ(server.requestCount("POST", "mobile/logout"), 1);
}

TEST_F(AuthSessionTest, AnEndingProgramWaitsForItsSignOutWithinALimit)
{
    // The server is slow to confirm: the wait gives up at its limit and
    // leaves the request running, and a longer one sees it through.
    storeSession(QStringLiteral("tok-0"));
    server.on("POST", "mobile/logout", FakeBackend::Reply::json(QJsonObject{}).delayed(1500));
    AuthSession session;
    session.logout(true);
    // The reply takes 1500 ms, so a limit of 100 ms runs out first. The request must survive that,
    // which the count of 1 shows; the limit of 30000 ms then covers the rest of the delay.
    EXPECT_FALSE(session.waitForSignOut(100));
    EXPECT_EQ(NetworkAccess::requestsUnderWay(), 1);
    EXPECT_TRUE(session.waitForSignOut(30000));
    EXPECT_EQ(NetworkAccess::requestsUnderWay(), 0);
    EXPECT_EQ(server.requestCount("POST", "mobile/logout"), 1);
}

TEST_F(AuthSessionTest, ASessionGoneMidReadStopsWaitingForIt)
{
    // The replies are held far past the wait below and the time limit is
    // raised past them, so only the session's going can end its reads.
    NetworkAccess::setIdleTimeoutOverride(600000);
    // The override applies beyond this test, and an ASSERT in the loop can return early, so the
    // limit is put back by a destructor instead of a last statement.
    struct RestoreLimit
    {
        ~RestoreLimit() { NetworkAccess::setIdleTimeoutOverride(std::nullopt); }
    } restore;
    // Held for 120000 ms against an idle limit of 600000 ms: neither the reply nor the limit can
    // end a read first.
    server.on("GET", "user/loggedin", FakeBackend::Reply::json(QJsonObject{}).delayed(120000));
    server.on("GET", "business-details", FakeBackend::Reply::json(QJsonObject{}).delayed(120000));
    struct Case
    {
        const char* name;
        const char* path;
        std::function<void(AuthSession&)> start;
    };
    // QCoro tasks start eagerly, so the read keeps running although the returned task is
    // discarded. In the last row business-details must be asked for while the profile reply is
    // still held back.
    const Case cases[] = {
        {"stored session check", "user/loggedin", [](AuthSession& s) { s.validateStoredSession(); }},
        {"profile", "user/loggedin", [](AuthSession& s) { s.loadUserProfile(); }},
        {"business settings", "business-details", [](AuthSession& s) { s.refreshSessionData(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeSession(QStringLiteral("tok-0"));
        // Held by pointer so that the helper can destroy the session in the middle of its read.
        auto session = std::make_unique<AuthSession>();
        ASSERT_NO_FATAL_FAILURE(orbel::test::expectReadEndsWithItsOwner(
            server, QString::fromLatin1(c.path), [&] { c.start(*session); }, [&] { session.reset(); }));
    }
}

TEST_F(AuthSessionTest, BusinessSwitchMovesTheLocalStore)
{
    storeSession(QStringLiteral("tok-0"));
    AuthSession session;
    awaitTask(session.refreshSessionData());
    ASSERT_TRUE(AppDatabase::shared().activeScopeID().endsWith(QStringLiteral("|business:7")));
    // A mark in the store of business 7. It must be missing after the switch to 9 and back again
    // after the return, which shows two separate stores, each kept whole.
    AppDatabase::shared().setMeta(QStringLiteral("bootstrap_complete"), QStringLiteral("1"));

    serveBusiness(9);
    awaitTask(session.refreshSessionData());
    EXPECT_TRUE(AppDatabase::shared().activeScopeID().endsWith(QStringLiteral("|business:9")));
    EXPECT_EQ(session.dataScopeID(), AppDatabase::shared().activeScopeID());
    EXPECT_EQ(session.businessID(), 9);
    EXPECT_EQ(QSettings().value("orbelpos_business_id").toString(), QStringLiteral("9"));
    EXPECT_FALSE(AppDatabase::shared().meta(QStringLiteral("bootstrap_complete")));
    // The sync engine re-read its state from the new database.
    EXPECT_FALSE(SyncEngine::shared().bootstrapReady());
    EXPECT_EQ(SyncEngine::shared().progress(), 0.0);

    serveBusiness(7);
    awaitTask(session.refreshSessionData());
    EXPECT_EQ(AppDatabase::shared().meta(QStringLiteral("bootstrap_complete")), QStringLiteral("1"));
    // Read from the mark set earlier: coming back to 7 must make the engine take up that store's
    // state again instead of keeping the 0.0 progress of business 9.
    EXPECT_TRUE(SyncEngine::shared().bootstrapReady());
    EXPECT_EQ(SyncEngine::shared().progressDetail(), QStringLiteral("Listo"));
}

// The counter's sale is on its way when the business changes: its outcome
// lands in the store it came from, never in the next account's rows.
TEST_F(AuthSessionTest, ASendUnderWayWhenTheBusinessChangesEndsInItsOwnStore)
{
    storeSession(QStringLiteral("tok-0"));
    AuthSession session;
    awaitTask(session.refreshSessionData());
    // The refresh can start a sync of its own. It is ended before rows are queued, so that the
    // explicit send further down is what moves the sale.
    orbel::test::endSyncWork(SyncEngine::shared());
    const auto status = [](const QString& uuid) {
        QString found = QStringLiteral("<none>");
        AppDatabase::shared().store()->query(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid},
                                             [&](const SQLiteRow& row) { found = row.text(0); });
        return found;
    };
    // Business 9 has a row of its own, with the same row id as the sale below.
    serveBusiness(9);
    awaitTask(session.refreshSessionData());
    orbel::test::endSyncWork(SyncEngine::shared());
    ASSERT_TRUE(AppDatabase::shared().enqueueOutbox(QStringLiteral("b9-expense"), QStringLiteral("expense_create"),
                                                    QStringLiteral("{\"ref_no\":\"G-9\"}")));
    serveBusiness(7);
    awaitTask(session.refreshSessionData());
    orbel::test::endSyncWork(SyncEngine::shared());
    ASSERT_TRUE(AppDatabase::shared().enqueueOutbox(
        QStringLiteral("b7-sale"), QStringLiteral("sell"),
        QStringLiteral("{\"sells\":[{\"invoice_no\":\"F-7\",\"location_id\":1,\"contact_id\":1}]}")));

    // The server stores the sale; its gateway answers 502 a while later.
    server.on("POST", "sell", orbel::test::gatewayPage(502).delayed(1500));
    bool ended = false;
    // The callback writes to a local variable, so the wait for ended below has to come before the
    // body returns.
    QCoro::connect(SyncEngine::shared().sendOutboxRow(QStringLiteral("b7-sale"), QStringLiteral("tok-0")), &server,
                   [&ended](const PushReplies::Delivery&) { ended = true; });
    // The switch may begin only once the sale has reached the server; before that it would not be
    // under way.
    ORBEL_TRY_COMPARE(server.requestCount("POST", "sell"), 1);

    serveBusiness(9);
    awaitTask(session.refreshSessionData());
    ASSERT_TRUE(AppDatabase::shared().activeScopeID().endsWith(QStringLiteral("|business:9")));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    // Still queued: an outcome written by row id into the active store would have changed this row
    // instead of the sale.
    EXPECT_EQ(status(QStringLiteral("b9-expense")), QStringLiteral("queued"));

    serveBusiness(7);
    awaitTask(session.refreshSessionData());
    // A 502 leaves open whether the sale was stored, so the row becomes unsure, neither
    // acknowledged nor back in the queue.
    EXPECT_EQ(status(QStringLiteral("b7-sale")), QStringLiteral("unsure"));
}

// The counter's sale answers only after the switch gave up waiting for it
// (its wait shortened here from 40 s): the answer is written into the store
// the sale came from, by its uuid, and the next account's row with the same
// row id is left as it was.
TEST_F(AuthSessionTest, AnAnswerAfterTheSwitchStoppedWaitingEndsInItsOwnStore)
{
    SyncEngine& engine = SyncEngine::shared();
    engine.setImmediateSendWait(std::chrono::milliseconds(200));
    // The engine is shared, so the usual 40000 ms has to return even when an ASSERT leaves the
    // test early.
    const auto restore = qScopeGuard([&engine] { engine.setImmediateSendWait(std::chrono::milliseconds(40000)); });
    storeSession(QStringLiteral("tok-0"));
    AuthSession session;
    // Gives row id and status together, as in "1 queued", read from the store active at the time
    // of the call. The id matters because the test rests on both sales and expenses having id 1 in
    // their own stores.
    const auto row = [](const QString& uuid) {
        QString found = QStringLiteral("<none>");
        AppDatabase::shared().store()->query(QStringLiteral("SELECT id,status FROM ob_spool WHERE uuid=?"), {uuid},
                                             [&](const SQLiteRow& r) { found = r.text(0) + u' ' + r.text(1); });
        return found;
    };
    serveBusiness(9);
    awaitTask(session.refreshSessionData());
    orbel::test::endSyncWork(engine);
    ASSERT_TRUE(AppDatabase::shared().enqueueOutbox(QStringLiteral("b9-expense"), QStringLiteral("expense_create"),
                                                    QStringLiteral("{\"ref_no\":\"G-9\"}")));
    serveBusiness(7);
    awaitTask(session.refreshSessionData());
    orbel::test::endSyncWork(engine);
    ASSERT_TRUE(AppDatabase::shared().enqueueOutbox(
        QStringLiteral("b7-sale"), QStringLiteral("sell"),
        QStringLiteral("{\"sells\":[{\"invoice_no\":\"F-7\",\"location_id\":1,\"contact_id\":1}]}")));
    ASSERT_EQ(row(QStringLiteral("b7-sale")), QStringLiteral("1 queued"));

    // The server stores the sale and answers well after the switch's wait.
    server.on("POST", "sell",
              FakeBackend::Reply::json(QJsonObject{{"success", true}, {"id", 501}, {"invoice_no", "S501"}}).delayed(4000));
    bool ended = false;
    // The answer takes 4000 ms and the switch waits 200 ms, so the delivery is still open when
    // business 9 becomes active.
    QCoro::connect(engine.sendOutboxRow(QStringLiteral("b7-sale"), QStringLiteral("tok-0")), &server,
                   [&ended](const PushReplies::Delivery&) { ended = true; });
    ORBEL_TRY_COMPARE(server.requestCount("POST", "sell"), 1);

    serveBusiness(9);
    awaitTask(session.refreshSessionData());
    ASSERT_TRUE(AppDatabase::shared().activeScopeID().endsWith(QStringLiteral("|business:9")));
    EXPECT_FALSE(ended) << "the switch was meant to stop waiting before the answer";
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    EXPECT_EQ(row(QStringLiteral("b9-expense")), QStringLiteral("1 queued"));
    // The sale must not turn up in the store of business 9, neither as a row nor in the pending
    // list checked next.
    EXPECT_EQ(row(QStringLiteral("b7-sale")), QStringLiteral("<none>"));
    QStringList shown;
    for (const AppDatabase::PendingSyncItem& item : AppDatabase::shared().pendingSyncItems())
        shown << item.uuid;
    EXPECT_EQ(shown, QStringList{QStringLiteral("b9-expense")});

    serveBusiness(7);
    awaitTask(session.refreshSessionData());
    // The late answer reached the closed business's store: the same row 1 is now acknowledged. The
    // single POST shows that switching back did not send the sale again.
    EXPECT_EQ(row(QStringLiteral("b7-sale")), QStringLiteral("1 acked"));
    EXPECT_EQ(server.requestCount("POST", "sell"), 1);
}

// The profile calls the user otherwise than the name signed in with: the
// next start opens the same store, with the sale it has not sent yet.
TEST_F(AuthSessionTest, AProfileNameOtherThanTheSignInKeepsTheStoreAcrossARestart)
{
    // Kept outside the block, because the first session is destroyed before the restart that the
    // scope is compared with.
    QString scope;
    {
        AuthSession session;
        // Signs in as caja-api, while the profile names the user caja1. A scope rebuilt from the
        // stored profile name would open a different store.
        awaitTask(session.login("caja-api", "clave"));
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(session.isBusinessContextReady(), 10000);
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(session.usernameText(), QStringLiteral("caja1"), 10000);
        // Ended before the sale is queued, so that no running sync can send it and the restart
        // finds it unsent.
        orbel::test::endSyncWork(SyncEngine::shared());
        scope = AppDatabase::shared().activeScopeID();
        ASSERT_TRUE(scope.endsWith(QStringLiteral("|business:7")));
        AppDatabase::shared().enqueueOutbox(QStringLiteral("unsent-1"), QStringLiteral("sell"), QStringLiteral("{}"));
    }

    AuthSession restarted;
    EXPECT_EQ(restarted.username(), QStringLiteral("caja1"));
    EXPECT_EQ(AppDatabase::shared().activeScopeID(), scope);
    // value_or turns an empty queue into a row with an empty uuid, which fails the comparison
    // instead of reading an empty optional.
    EXPECT_EQ(AppDatabase::shared().nextOutboxRow().value_or(OutboxRow{}).uuid, QStringLiteral("unsent-1"));
}

TEST_F(AuthSessionTest, TakingOverATokenStartsAFreshAccount)
{
    // Leftovers of an earlier account. Taking over a token has to clear them, or the new user
    // would start with another account's business and flags.
    QSettings().setValue("orbelpos_yappy_enabled", true);
    QSettings().setValue("orbelpos_business_id", 7);
    AuthSession session;

    awaitTask(session.applyToken(QStringLiteral("tok-9"), QStringLiteral("caja2")));
    EXPECT_EQ(session.accessToken(), QStringLiteral("tok-9"));
    EXPECT_EQ(session.username(), QStringLiteral("caja2"));
    EXPECT_EQ(AuthSession::storedToken(), QStringLiteral("tok-9"));
    EXPECT_FALSE(session.businessID());
    EXPECT_FALSE(session.isBusinessContextReady());
    EXPECT_FALSE(session.yappyEnabled());
    EXPECT_FALSE(QSettings().contains("orbelpos_yappy_enabled"));
    // The scope ends with the user name because the business part is added only when a profile
    // names one; until then the context is not ready.
    EXPECT_TRUE(AppDatabase::shared().activeScopeID().endsWith(QStringLiteral("|caja2")));
}

TEST_F(AuthSessionTest, TakingOverATokenWaitsForTheRunningSyncToEnd)
{
    storeSession(QStringLiteral("tok-0"), 7);
    AuthSession session;
    const QString before = AppDatabase::shared().activeScopeID();
    // scopeWhenRunEnded starts out empty. If this were empty too, the comparison at the end would
    // pass without any run having ended.
    ASSERT_FALSE(before.isEmpty());

    // Every sync request answers slowly, so the run is still going when the
    // token is taken over.
    server.setFallback(FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}).delayed(300));
    SyncEngine& engine = SyncEngine::shared();
    QString scopeWhenRunEnded;
    // Connected before the sync is requested, and reads the scope as the signal arrives: a later
    // look would see only the new account.
    QObject::connect(&engine, &SyncEngine::runEnded, &session,
                     [&] { scopeWhenRunEnded = AppDatabase::shared().activeScopeID(); });
    engine.requestSync(QStringLiteral("manual"));
    // The run has to be going before the token is taken over, otherwise there would be nothing for
    // applyToken() to wait for.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 5000);

    awaitTask(session.applyToken(QStringLiteral("tok-9"), QStringLiteral("caja2")));
    // The run ended while the old account was still active: nothing of it
    // could land in the new account's database.
    EXPECT_EQ(scopeWhenRunEnded, before);
    EXPECT_TRUE(AppDatabase::shared().activeScopeID().endsWith(QStringLiteral("|caja2")));
}

// Without a token the call works as a sign-out that still records the new user name, in the
// settings and in the connection, and leaves the server address alone.
TEST_F(AuthSessionTest, TakingOverNoTokenKeepsTheUserAndServer)
{
    storeSession(QStringLiteral("tok-0"));
    AuthSession session;
    awaitTask(session.applyToken(std::nullopt, QStringLiteral("caja3")));
    EXPECT_FALSE(session.isSignedIn());
    EXPECT_FALSE(AuthSession::storedToken());
    EXPECT_EQ(QSettings().value("orbelpos_username").toString(), QStringLiteral("caja3"));
    EXPECT_EQ(POSConnection::loadStored()->username, QStringLiteral("caja3"));
    EXPECT_EQ(POSConnection::loadStored()->baseURL, server.baseUrl());
}

TEST_F(AuthSessionTest, ProfileReplyEdgeCases)
{
    storeSession(QStringLiteral("tok-0"));
    AuthSession session;
    // A complete profile first, so that the incomplete replies below have something to leave in
    // place.
    awaitTask(session.loadUserProfile());
    ASSERT_TRUE(session.userProfile());

    // No user name: the profile stays, the admin flag still applies.
    server.on("GET", "user/loggedin",
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 5}, {"is_admin", "YES"}, {"business_id", 0},
                                                                         {"permissions", QJsonArray{"other"}}}}}));
    awaitTask(session.loadUserProfile());
    // A reply without a user name does not replace the profile, so "other" is not taken over. The
    // admin flag is read all the same, with the text YES counting as true.
    EXPECT_EQ(session.userProfile()->permissions, (QStringList{"sell.view", "view_purchase"}));
    EXPECT_TRUE(session.isAdmin());
    EXPECT_TRUE(QSettings().value("orbelpos_is_admin").toBool());
    // The reply gave business_id 0, which does not count as a business, so 7 stays.
    EXPECT_EQ(session.businessID(), 7);

    // Bodies without a "data" object change nothing.
    server.on("GET", "user/loggedin", FakeBackend::Reply::raw("<html></html>", 200, "text/html"));
    awaitTask(session.loadUserProfile());
    EXPECT_TRUE(session.isSignedIn());

    // Here the status alone decides: a 401 on the profile read ends the session, while the
    // unreadable body under 200 above did not.
    server.on("GET", "user/loggedin", FakeBackend::Reply::empty(401));
    awaitTask(session.loadUserProfile());
    EXPECT_FALSE(session.isSignedIn());
}

} // namespace
