/*
 * Puts the shared services of the till into a known state before each test, runs a controller
 * against a fake server, and detaches the recording hooks afterwards. SetUp signs in and grants
 * rights before it builds the controller, so the controller starts on that account's data and
 * settings. Sounds, printouts and sync requests flow through callbacks into lists the tests read,
 * while the row helpers query the shared database directly, past the controller. A test then fills
 * the counter with bootstrapOnline or seedLocal, or selects a branch itself.
 */
#include "CounterFixture.h"

#include "backend/KeychainHelper.h"
#include "backend/NetworkAccess.h"
#include "backend/POSConnection.h"
#include "display/CustomerDisplaySession.h"
#include "fiscal/FiscalIssuer.h"
#include "pos/POSFeedbackSound.h"
#include "printing/PrintSettings.h"
#include "printing/PrintTypes.h"
#include "sales/InvoicePrinter.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/SignedInAccount.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"
#include "ui/FiscalProfile.h"

#include <QCoreApplication>
#include <QSettings>

using orbel::test::awaitTask;

namespace postest {

const QString CounterFixture::token = QStringLiteral("tok-counter");

void CounterFixture::SetUp()
{
    ASSERT_TRUE(server.isListening());
    // The engine runs no sync of its own: these tests look at the rows the
    // counter leaves, and a push would send them.
    ASSERT_TRUE(orbel::test::signInAccount(server, token));
    grantAll();
    shop = std::make_unique<orbel::test::CounterShop>(server);

    // The issuer is one shared object, so these settings outlast the controller. With an hour
    // between polls, no timed poll falls inside a test.
    FiscalIssuer* issuer = FiscalIssuer::shared();
    issuer->setPrintPolicy([] { return false; });
    issuer->setPollInterval(std::chrono::hours(1));
    CustomerDisplaySession::shared().setThankYouDuration(std::chrono::hours(1));

    // Both recorders capture this fixture, so TearDown has to replace them before the fixture is
    // destroyed.
    POSFeedbackSound::setSink([this](const QString& name) { sounds << name; });
    InvoicePrinter::setJobRunner([this](const QString& html, const QString& title, PrintRole role, InvoicePrinter::Done done) {
        printed.append(PrintJob{html, title, int(role)});
        if (done)
            done();
    });
    pos = std::make_unique<CounterController>();
    clock = std::make_shared<ManualSyncClock>();
    pos->setClock(clock);
    QObject::connect(pos.get(), &CounterController::syncRequested, [this](const QString& reason) { syncs << reason; });
}

void CounterFixture::TearDown()
{
    // The controller goes first, while the recorders it may still call are in place; they are
    // detached only once the requests have drained.
    pos.reset();
    // The controller's reads end with it, its writes run to their end: a
    // request left in flight would keep its coroutines suspended at exit.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 30000);
    POSFeedbackSound::setSink({});
    InvoicePrinter::setJobRunner({});
    FiscalIssuer::shared()->dismissWait();
}

void CounterFixture::bootstrapOnline(int timeoutMs)
{
    // Waiting for the contact request first matters: rows already in the local store could satisfy
    // the second condition before the refresh has reached the server.
    pos->bootstrap(token);
    // The remote refresh ends with the walk-in download and the catalogue.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("GET", QStringLiteral("contactapi")) >= 1, timeoutMs);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(
        !pos->isCatalogLoading() && !pos->catalog().isEmpty() && pos->selectedCustomer().has_value(), timeoutMs);
}

void CounterFixture::seedLocal()
{
    // Without a token the controller has only the local store to load from, so rows must be
    // written before this call.
    pos->bootstrap(std::nullopt);
}

void CounterFixture::setOnline(bool online)
{
    SyncEngine::shared().monitor()->deliver(online);
}

void CounterFixture::setFiscalEnabled(bool enabled)
{
    QSettings().setValue(QStringLiteral("orbelpos_facturacion_enabled"), enabled);
}

void CounterFixture::grantAll()
{
    QSettings().setValue(QStringLiteral("orbelpos_is_admin"), true);
}

int CounterFixture::count(const QString& sql, const QVariantList& binds) const
{
    // The callback overwrites n for each row, so the last row wins, and a query without rows gives
    // 0.
    int n = 0;
    AppDatabase::shared().store()->query(sql, binds, [&n](const SQLiteRow& r) { n = int(r.int64(0)); });
    return n;
}

QString CounterFixture::text(const QString& sql, const QVariantList& binds) const
{
    QString out;
    AppDatabase::shared().store()->query(sql, binds, [&out](const SQLiteRow& r) { out = r.text(0); });
    return out;
}

double CounterFixture::real(const QString& sql, const QVariantList& binds) const
{
    double out = 0;
    AppDatabase::shared().store()->query(sql, binds, [&out](const SQLiteRow& r) { out = r.real(0); });
    return out;
}

double CounterFixture::stockOf(qint64 variationId) const
{
    // A variation without a row reads as 0, the same as one that is sold out.
    return real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=?"), {variationId});
}

void CounterFixture::storeItem(qint64 productId, qint64 variationId, const QString& name, double price, double qty,
                               bool tracks)
{
    CatalogItem item;
    item.productId = productId;
    item.variationId = variationId;
    item.name = name;
    // The SKU derives from the variation: 90 is stored as SKU90.
    item.sku = QStringLiteral("SKU%1").arg(variationId);
    item.price = price;
    item.qty = qty;
    item.enableStock = tracks;
    AppDatabase::shared().upsertCatalogItem(item, std::nullopt);
}

POSProductItem CounterFixture::tile(qint64 variationId) const
{
    const std::optional<CatalogItem> row = AppDatabase::shared().catalogItem(variationId);
    EXPECT_TRUE(row.has_value()) << variationId;
    return row->asPOSItem();
}

} // namespace postest
