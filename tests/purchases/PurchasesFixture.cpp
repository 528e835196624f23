/*
 * Prepares and clears away the ground the purchase tests stand on. SetUp empties the settings and
 * tables, activates an account's database against the fake server, goes online and then builds the
 * controller; TearDown drops the controller and waits until no request is under way. The helpers
 * write and read rows through the shared AppDatabase, so they need SetUp to have activated an
 * account first.
 */
#include "PurchasesFixture.h"

#include "backend/NetworkAccess.h"
#include "backend/POSConnection.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/SQLiteStore.h"
#include "support/QtWait.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSettings>

namespace {
// No test may wait on, or write into, a desktop keyring.
const bool g_fileSecrets = [] {
    // Runs while globals are initialised, so the variable is set before a test's SetUp starts.
    qputenv("ORBELPOS_SECRET_STORE", "file");
    return true;
}();
} // namespace

namespace purchasestest {

const QString PurchasesFixture::token = QStringLiteral("tok-compras");

void PurchasesFixture::SetUp()
{
    ASSERT_TRUE(server.isListening());
    SyncEngine::shared().setTokenProvider([] { return QString(); });
    QCoreApplication::processEvents();
    QSettings().clear();
    POSConnection::save(server.baseUrl(), QStringLiteral("cajero"));
    AppDatabase::shared().activateScope(server.baseUrl(), QStringLiteral("cajero"), 1);
    // The SQL helpers use store() without a check, so a missing store has to stop the set-up here.
    ASSERT_TRUE(AppDatabase::shared().store());
    // Comes after activateScope, so the rows deleted are those of this test's account. SQL cannot
    // bind a table name, hence the joined text.
    for (const char* table : {"ob_spool", "ob_desk", "ob_adjunto", "ob_sku", "ob_party", "ob_levy"})
        run(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    run(QStringLiteral("INSERT INTO ob_levy(id,name,amount) VALUES(3,'ITBMS',7),(4,'Exento',0)"));
    setOnline(true);
    // Built last, so it starts from the emptied tables and the online state.
    vm = std::make_unique<PurchasesController>();
}

void PurchasesFixture::TearDown()
{
    vm.reset();
    // The controller's reads end with it; an editor's reads and the writes
    // run to their end. One left in flight would stay suspended at exit.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 30000);
}

void PurchasesFixture::setOnline(bool online)
{
    SyncEngine::shared().monitor()->deliver(online);
}

void PurchasesFixture::storeSku(qint64 variationId, qint64 productId, const QString& name, double qty, double price)
{
    CatalogItem item;
    item.variationId = variationId;
    item.productId = productId;
    item.name = name;
    item.sku = QStringLiteral("SKU-%1").arg(variationId);
    item.price = price;
    item.qty = qty;
    AppDatabase::shared().upsertCatalogItem(item, std::nullopt);
}

void PurchasesFixture::storeUpload(const QString& sessionID)
{
    // server_id is left unset; tests read it to see whether a save has linked the file.
    run(QStringLiteral("INSERT INTO ob_adjunto(session_id,local_path,entity_type,status,created_at) "
                       "VALUES(?,?,'purchase','queued','2025-03-05 10:00:00')"),
        {sessionID, QStringLiteral("/tmp/orbel-test-%1.jpg").arg(sessionID)});
}

void PurchasesFixture::storeLocations()
{
    for (const QJsonObject& location : shop.locations) {
        run(QStringLiteral("INSERT INTO ob_desk(id,name,json) VALUES(?,?,?)"),
            {location.value("id").toInteger(), location.value("name").toString(),
             QString::fromUtf8(QJsonDocument(location).toJson(QJsonDocument::Compact))});
    }
}

int PurchasesFixture::count(const QString& sql, const QVariantList& binds) const
{
    // Stays 0 when the query gives no row, and the last row wins when it gives several; real() and
    // text() work the same way.
    int n = 0;
    AppDatabase::shared().store()->query(sql, binds, [&n](const SQLiteRow& r) { n = int(r.int64(0)); });
    return n;
}

double PurchasesFixture::real(const QString& sql, const QVariantList& binds) const
{
    double n = 0;
    AppDatabase::shared().store()->query(sql, binds, [&n](const SQLiteRow& r) { n = r.real(0); });
    return n;
}

QString PurchasesFixture::text(const QString& sql, const QVariantList& binds) const
{
    QString out;
    AppDatabase::shared().store()->query(sql, binds, [&out](const SQLiteRow& r) { out = r.text(0); });
    return out;
}

void PurchasesFixture::run(const QString& sql, const QVariantList& binds) const
{
    AppDatabase::shared().store()->run(sql, binds);
}

} // namespace purchasestest
