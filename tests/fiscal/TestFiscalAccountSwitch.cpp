#include "FiscalTestSupport.h"

#include "backend/AuthSession.h"
#include "backend/POSConnection.h"
#include "fiscal/FiscalIssuer.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"

#include <QJsonArray>
#include <QTest>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace fiscaltest {
namespace {

using AccountSwitchTest = FiscalFixture;

qint64 fiscalRows(const std::shared_ptr<SQLiteStore>& store)
{
    qint64 count = -1;
    store->query(QStringLiteral("SELECT COUNT(*) FROM ob_fe"), {}, [&](const SQLiteRow& r) { count = r.int64(0); });
    return count;
}

// Work started for one account never reaches the next: a switch in the
// middle of a queue run and of a poll sends the first account's token to
// the second server never, and files nothing in the second account's store.
TEST_F(AccountSwitchTest, SwitchDuringAQueueRunKeepsTokenAndRowsWithTheirAccount)
{
    AuthSession session;
    AppDatabase::shared().activateScope(server.baseUrl(), QStringLiteral("cajero"), 1);
    const QString firstScope = AppDatabase::shared().activeScopeID();
    store(row(QStringLiteral("a1"), 501, QStringLiteral("queued")));
    store(row(QStringLiteral("a2"), 502, QStringLiteral("queued")));

    // The first server answers slowly, so the switch lands mid-run; its queue
    // lists a document the run would file.
    const QJsonArray queue{QJsonObject{{"transaction_id", 900}, {"invoice_no", "F-900"}, {"status", "queued"}}};
    server.on("GET", QStringLiteral("fiscal/queue"), FakeBackend::Reply::json(QJsonObject{{"data", queue}}).delayed(300));
    for (qint64 id : {501, 502, 900})
        serveStatuses(id, {status(QJsonObject{{"status", "sent"}})});

    FakeBackend second;
    second.setFallback(FakeBackend::Reply::json(QJsonObject{{"data", queue}}));

    issuer->setActive(stored(QStringLiteral("a1")));
    issuer->setShowWait(true);
    issuer->startPolling();
    auto run = issuer->processQueue();
    ORBEL_TRY_VERIFY(server.requestCount("GET", QStringLiteral("fiscal/queue")) == 1);

    // Another user signs in on another server.
    POSConnection::save(second.baseUrl(), QStringLiteral("luis"));
    awaitTask(session.applyToken(QStringLiteral("tok-luis"), QStringLiteral("luis")));
    ASSERT_NE(AppDatabase::shared().activeScopeID(), firstScope);
    const std::shared_ptr<SQLiteStore> luisStore = AppDatabase::shared().store();
    ASSERT_TRUE(luisStore);

    // The poll stopped with the switch; the run ends without going on.
    EXPECT_FALSE(issuer->isPolling());
    EXPECT_FALSE(issuer->showWait());
    EXPECT_FALSE(issuer->active());
    // The run's queue reply arrives after the switch (the poll's quick
    // replies well before it).
    awaitTask(std::move(run));
    EXPECT_FALSE(issuer->busy());

    for (const FakeBackend::Request& request : second.requests())
        EXPECT_NE(request.bearerToken(), QStringLiteral("tok-fiscal")) << request.path.toStdString();
    EXPECT_EQ(fiscalRows(luisStore), 0);
    EXPECT_TRUE(issuer->queue().isEmpty());

    // The new account's own run goes to its own server with its own token.
    awaitTask(issuer->processQueue());
    ASSERT_GE(second.requestCount("GET", QStringLiteral("fiscal/queue")), 1);
    EXPECT_EQ(second.requests("GET", QStringLiteral("fiscal/queue")).last().bearerToken(), QStringLiteral("tok-luis"));

    // And the first account's rows are as it left them.
    POSConnection::save(server.baseUrl(), QStringLiteral("cajero"));
    awaitTask(session.applyToken(QStringLiteral("tok-fiscal"), QStringLiteral("cajero")));
    AppDatabase::shared().activateScope(server.baseUrl(), QStringLiteral("cajero"), 1);
    ASSERT_EQ(AppDatabase::shared().activeScopeID(), firstScope);
    EXPECT_FALSE(stored(QStringLiteral("srv-900")));
    ASSERT_TRUE(stored(QStringLiteral("a1")));
}

} // namespace
} // namespace fiscaltest
