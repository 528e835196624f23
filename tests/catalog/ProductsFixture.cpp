/*
 * Puts a signed-in account, a fake shop and a products screen in place for each catalogue test,
 * and gives tests short ways into the account's database. Rights travel through QSettings and are
 * read when a session is made, so changing them takes a new session: grant() makes one, while
 * after grantAll() the caller has to call makeScreen(). Teardown destroys the screen before its
 * session and then waits for requests still under way.
 */
#include "ProductsFixture.h"

#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/NetworkAccess.h"
#include "backend/POSConnection.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/SignedInAccount.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTimer>

namespace cattest {

const QString ProductsFixture::token = QStringLiteral("tok-products");

void ProductsFixture::SetUp()
{
    ASSERT_TRUE(server.isListening());
    ASSERT_TRUE(orbel::test::signInAccount(server, token));
    // The statements go to the store held by the shared AppDatabase, so they have to follow the
    // sign-in.
    run(QStringLiteral("DELETE FROM ob_sku"));
    run(QStringLiteral("DELETE FROM ob_desk"));
    run(QStringLiteral("DELETE FROM ob_levy"));
    run(QStringLiteral("DELETE FROM ob_ticket_line"));
    run(QStringLiteral("INSERT INTO ob_desk(id,name) VALUES (2,'Sucursal Norte'),(1,'Tienda Central')"));
    run(QStringLiteral("INSERT INTO ob_levy(id,name,amount) VALUES (3,'ITBMS',7),(4,'Exento',0)"));
    grantAll();
    shop = std::make_unique<orbel::test::CounterShop>(server);
    products = std::make_unique<orbel::test::ProductShop>(server, *shop);
    // Made before the screen, because makeScreen() hands it over.
    clock = std::make_shared<ManualSyncClock>();
    makeScreen();
}

void ProductsFixture::makeScreen(bool launchCreate)
{
    // The session reads the stored rights when it is made.
    screen.reset();
    // The old screen is already gone at this point; it was built on the session that this
    // assignment destroys.
    session = std::make_unique<AuthSession>();
    screen = std::make_unique<ProductsController>(*session, launchCreate);
    screen->setClock(clock);
    // The connection ends with the screen, but the list belongs to the fixture, so reasons from
    // successive screens add up within one test.
    QObject::connect(screen.get(), &ProductsController::syncRequested, [this](const QString& reason) { syncs << reason; });
}

void ProductsFixture::TearDown()
{
    screen.reset();
    session.reset();
    // A search pause ends on the next pass once its screen is gone.
    QObject context;
    bool passed = false;
    QTimer::singleShot(0, &context, [&passed] { passed = true; });
    ORBEL_TRY_VERIFY(passed);
    // A screen that went mid-load has its reads aborted on the next event
    // loop pass, and a write runs to its end: let both finish while the
    // server is here, so no load is left waiting at exit.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 30000);
}

void ProductsFixture::setOnline(bool online)
{
    // The state belongs to the shared engine, so it outlasts a call to makeScreen().
    SyncEngine::shared().monitor()->deliver(online);
}

void ProductsFixture::grant(const QStringList& rights)
{
    {
        QSettings settings;
        // An admin flag left on would grant everything, whatever the list says.
        settings.setValue(QStringLiteral("orbelpos_is_admin"), false);
        const QJsonDocument names(QJsonArray::fromStringList(rights));
        settings.setValue(QStringLiteral("orbelpos_permissions"), QString::fromUtf8(names.toJson(QJsonDocument::Compact)));
    }
    makeScreen();
}

void ProductsFixture::grantAll()
{
    orbel::test::grantAllRights();
}


int ProductsFixture::count(const QString& sql, const QVariantList& binds) const
{
    // Reads the first column; no row gives 0, and with several rows the last one wins.
    int n = 0;
    AppDatabase::shared().store()->query(sql, binds, [&n](const SQLiteRow& r) { n = int(r.int64(0)); });
    return n;
}

QString ProductsFixture::text(const QString& sql, const QVariantList& binds) const
{
    QString out;
    AppDatabase::shared().store()->query(sql, binds, [&out](const SQLiteRow& r) { out = r.text(0); });
    return out;
}

void ProductsFixture::run(const QString& sql, const QVariantList& binds)
{
    AppDatabase::shared().store()->run(sql, binds);
}

void ProductsFixture::storeItem(qint64 productId, qint64 variationId, const QString& name, double price, double qty,
                                bool tracks)
{
    CatalogItem item;
    item.productId = productId;
    item.variationId = variationId;
    item.name = name;
    // The code follows the variation, so variation 12 gets "SKU12".
    item.sku = QStringLiteral("SKU%1").arg(variationId);
    item.price = price;
    item.qty = qty;
    item.enableStock = tracks;
    AppDatabase::shared().upsertCatalogItem(item, std::nullopt);
}

void ProductsFixture::selectProduct(qint64 productId)
{
    // Takes the first row of the product, whichever of its variations that is.
    for (const CatalogItem& item : screen->items()) {
        if (item.productId == productId) {
            screen->select(item);
            return;
        }
    }
    // FAIL() leaves this helper but not the test that called it, which goes on with nothing newly
    // selected.
    FAIL() << "product " << productId << " is not listed";
}

void ProductsFixture::bootstrap()
{
    orbel::test::awaitTask(screen->bootstrap());
}

} // namespace cattest
