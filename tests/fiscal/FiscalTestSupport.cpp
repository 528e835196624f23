#include "FiscalTestSupport.h"

#include "backend/KeychainHelper.h"
#include "backend/NetworkAccess.h"
#include "backend/POSConnection.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"
#include "support/QtWait.h"

#include <QCoreApplication>
#include <QSettings>

using orbel::test::FakeBackend;

namespace {
// Runs before the test main: no test may wait on, or write into, a desktop keyring.
const bool g_fileSecrets = [] {
    qputenv("ORBELPOS_SECRET_STORE", "file");
    return true;
}();
} // namespace

namespace fiscaltest {

void FiscalFixture::SetUp()
{
    ASSERT_TRUE(server.isListening());
    // Let the connectivity monitor give its first verdict before the test sets its own.
    // The engine runs no sync of its own here: these tests drive the fiscal
    // queue directly, and a regained path would otherwise start one.
    SyncEngine::shared().setTokenProvider([] { return QString(); });
    QCoreApplication::processEvents();
    POSConnection::save(server.baseUrl(), QStringLiteral("cajero"));
    AppDatabase::shared().activateScope(server.baseUrl(), QStringLiteral("cajero"), 1);
    ASSERT_TRUE(AppDatabase::shared().store());
    setToken(QStringLiteral("tok-fiscal"));
    setFiscalEnabled(true);
    setOnline(true);
    issuer = FiscalIssuer::shared();
    issuer->setPollInterval(std::chrono::milliseconds(1));
    issuer->setPrintPolicy([] { return false; });
    issuer->reload();
}

void FiscalFixture::TearDown()
{
    if (issuer)
        issuer->dismissWait();
    // The shared issuer lives on after the test: a poll pass sent just before
    // the wait sheet went must get its answer while the server is still here.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 30000);
}

FiscalQueueRow FiscalFixture::row(const QString& uuid, qint64 serverId, const QString& status, const QString& label)
{
    FiscalQueueRow r;
    r.uuid = uuid;
    r.serverId = serverId;
    r.status = status;
    r.statusLabel = label;
    return r;
}

void FiscalFixture::store(const FiscalQueueRow& row, const std::optional<QString>& updatedAt)
{
    AppDatabase::shared().upsertFiscalJob(row);
    if (updatedAt)
        AppDatabase::shared().store()->run(QStringLiteral("UPDATE ob_fe SET updated_at=? WHERE uuid=?"),
                                           {*updatedAt, row.uuid});
}

std::optional<FiscalQueueRow> FiscalFixture::stored(const QString& uuid) const
{
    return FiscalIssuer::shared()->fiscalJob(uuid);
}

int FiscalFixture::rowCount() const
{
    int count = 0;
    AppDatabase::shared().store()->query(QStringLiteral("SELECT COUNT(*) FROM ob_fe"), {},
                                         [&count](const SQLiteRow& r) { count = int(r.int64(0)); });
    return count;
}

void FiscalFixture::setToken(const QString& token)
{
    if (token.isEmpty())
        KeychainHelper::remove(QStringLiteral("orbelpos_access_token"));
    else
        KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
}

void FiscalFixture::setOnline(bool online)
{
    // As the connectivity monitor reports it.
    SyncEngine::shared().monitor()->deliver(online);
}

void FiscalFixture::setFiscalEnabled(bool enabled)
{
    QSettings().setValue(QStringLiteral("orbelpos_facturacion_enabled"), enabled);
}

void FiscalFixture::serveStatuses(qint64 saleId, const QList<FakeBackend::Reply>& replies)
{
    server.on("POST", QStringLiteral("sell/%1/fiscal-refresh").arg(saleId), FakeBackend::Reply::json(QJsonObject{}));
    auto served = std::make_shared<int>(0);
    server.on("GET", QStringLiteral("sell/%1/fiscal-status").arg(saleId), [replies, served](const FakeBackend::Request&) {
        const int at = qMin(*served, int(replies.size()) - 1);
        ++*served;
        return replies.at(at);
    });
}

int FiscalFixture::statusRequests(qint64 saleId) const
{
    return server.requestCount("GET", QStringLiteral("sell/%1/fiscal-status").arg(saleId));
}

int FiscalFixture::refreshRequests(qint64 saleId) const
{
    return server.requestCount("POST", QStringLiteral("sell/%1/fiscal-refresh").arg(saleId));
}

FakeBackend::Reply FiscalFixture::status(const QJsonObject& data)
{
    return FakeBackend::Reply::json(data);
}

} // namespace fiscaltest
