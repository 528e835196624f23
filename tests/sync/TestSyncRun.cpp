#include "SyncFixture.h"

#include "support/QtWait.h"
#include "support/AwaitTask.h"

#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/SQLiteStore.h"
#include "sync/BulkIngest.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/StoreOpeningHold.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <QSemaphore>
#include <QThreadPool>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cmath>
#include <thread>

using orbel::test::FakeBackend;
using namespace std::chrono_literals;

TEST_F(SyncFixture, BootstrapOfAFreshAccountFetchesInOrderAndSetsTheFlags)
{
    serveAccount();
    sync(QStringLiteral("bootstrap"));

    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::ready);
    EXPECT_TRUE(m_engine->bootstrapReady());
    EXPECT_DOUBLE_EQ(m_engine->progress(), 1.0);
    EXPECT_EQ(m_engine->progressDetail(), QStringLiteral("Listo"));
    const QStringList foreground{
        "GET business-location", "GET tax", "GET repair/job-sheets/metadata", "GET fiscal/config",
        "GET business-details", "GET product p1", "GET contactapi p1", "GET expense-categories", "GET user", "GET sell p1"};
    EXPECT_EQ(requestLog().mid(0, foreground.size()), foreground);

    ORBEL_TRY_COMPARE_WITH_TIMEOUT(m_engine->backgroundRunning(), 0, 10000);
    orbel::test::awaitTask(m_engine->drainIngest());
    EXPECT_EQ(requestLog().mid(foreground.size()),
              (QStringList{"GET sell p1", "GET expense p1", "GET repair/job-sheets p1"}));
    EXPECT_EQ(m_engine->historySync(), SyncEngine::HistoryPhase::complete);

    for (const char* key : {"bootstrap_complete", "products_full_ok", "contacts_full_ok", "sales_history_complete"}) {
        EXPECT_EQ(db().meta(QString::fromLatin1(key)), QStringLiteral("1")) << key;
    }
    EXPECT_EQ(db().meta("sales_year_ok"), QStringLiteral("2025-01-01"));
    EXPECT_EQ(db().meta("sales_start"), QStringLiteral("2023-01-01"));
    // The server's time of the first contacts page, less two minutes.
    EXPECT_EQ(db().meta("contacts_updated_after"), QStringLiteral("2025-03-10 09:28:00"));

    // The year's sales asked for the right window; the older ones the years before.
    const auto sells = m_server.requests("GET", "sell");
    ASSERT_EQ(sells.size(), 2);
    EXPECT_EQ(sells[0].queryValue("start_date"), QStringLiteral("2025-01-01"));
    EXPECT_EQ(sells[0].queryValue("end_date"), QStringLiteral("2025-03-10"));
    EXPECT_EQ(sells[0].queryValue("order_by_date"), QStringLiteral("desc"));
    EXPECT_EQ(sells[1].queryValue("start_date"), QStringLiteral("2023-01-01"));
    EXPECT_EQ(sells[1].queryValue("end_date"), QStringLiteral("2024-12-31"));

    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 3);
    // The download into the empty catalogue went without the search index's
    // log; the index was rebuilt once every page was in, before any search.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_kv WHERE key='catalog_search_rebuild'"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku_search"), 3);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party"), 12);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket WHERE uuid='srv-501'"), 1);
    EXPECT_EQ(text("SELECT name FROM ob_desk WHERE id=1"), QStringLiteral("Central"));
    EXPECT_EQ(real("SELECT amount FROM ob_levy WHERE id=3"), 7.0);
    EXPECT_EQ(m_engine->productCount(), 3);
    EXPECT_EQ(m_engine->contactCount(), 12);
}

// A product without variations that the server prices nowhere is stored
// with its price missing (shown "—", refused at the counter), as the
// catalogue stores one, never at $0.00.
// The first download's own small writes (locations, taxes, the fiscal
// settings) are made beside the main thread: while another thread holds the
// store's write lock, the window keeps turning and the download goes on
// asking the server; the rows land when the lock is let go, before the run
// says it is ready.
TEST_F(SyncFixture, TheFirstDownloadNeverWaitsForAStoreWriteOnTheMainThread)
{
    serveAccount();
    std::atomic<bool> letGo{false};
    QSemaphore held;
    std::thread writer([&] {
        QMutexLocker lock(&SQLiteStore::writeLock());
        held.release();
        // Let go by the test, or after a while if the main thread is stuck
        // waiting for it (and the test cannot say so).
        const auto until = std::chrono::steady_clock::now() + 8s;
        while (!letGo && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
    });
    held.acquire();
    QCoro::Task<> run = m_engine->syncNow(QStringLiteral("bootstrap"));
    const bool taxesAsked = orbel::test::waitFor([&] { return requestLog().contains("GET tax"); }, 4000);
    const bool stillHeld = !letGo;
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_desk"), 0);
    letGo = true;
    writer.join();
    EXPECT_TRUE(taxesAsked);
    EXPECT_TRUE(stillHeld);

    orbel::test::awaitTask(std::move(run));
    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::ready);
    settle();
    EXPECT_EQ(text("SELECT name FROM ob_desk WHERE id=1"), QStringLiteral("Central"));
    EXPECT_EQ(real("SELECT amount FROM ob_levy WHERE id=3"), 7.0);
    EXPECT_EQ(db().meta("bootstrap_complete"), QStringLiteral("1"));
}

TEST_F(SyncFixture, AProductWithoutVariationsIsStoredWithItsPriceMissing)
{
    serveAccount();
    QList<QJsonObject> products;
    for (int i = 1; i <= 3; ++i)
        products << product(i, QStringLiteral("Producto %1").arg(i), 100 + i, 5);
    QJsonObject bare = product(4, QStringLiteral("Sin variaciones"), 0, 0);
    bare.remove("product_variations");
    products << bare;
    m_server.onPaged("product", products, 100);
    sync(QStringLiteral("bootstrap"));
    settle();
    const std::optional<CatalogItem> item = db().catalogItem(4);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, QStringLiteral("Sin variaciones"));
    EXPECT_TRUE(std::isnan(item->price)) << item->price;
    EXPECT_DOUBLE_EQ(db().catalogItem(101)->price, 12.5);
}

// The names of every list the download stores are shown as names: a
// right-to-left override cannot reorder what follows it ("Marca<RLO>gpj.exe"
// read "Marcaexe.jpg") nor a NUL cut it short, in the catalogue's category,
// brand and unit, the tax rates, the expense categories and the users.
TEST_F(SyncFixture, ListNamesFromTheServerLoseBidiControlsAndNuls)
{
    serveAccount();
    const auto hostile = [](const char* word) {
        return QString::fromUtf8(word) + QChar(0x202E) + QStringLiteral("gpj.exe") + QChar(0x2066) + QChar(u'\0')
               + QStringLiteral(" fin") + QChar(0x2069) + QChar(0x200F);
    };
    const auto named = [&hostile](const char* key, const char* word) { return QJsonObject{{key, hostile(word)}}; };
    QJsonObject goods = product(1, QStringLiteral("Funda"), 101, 5);
    goods.insert("category", named("name", "Categoria"));
    goods.insert("sub_category", named("name", "Subcategoria"));
    goods.insert("brand", named("name", "Marca"));
    goods.insert("unit", named("short_name", "Unidad"));
    m_server.onPaged("product", {goods}, 100);
    m_server.on("GET", "tax",
                FakeBackend::Reply::json(QJsonObject{
                    {"data", QJsonArray{QJsonObject{{"id", 3}, {"name", hostile("Impuesto")}, {"amount", "7"}}}}}));
    QJsonObject rubro{{"id", 1}, {"name", hostile("Rubro")}};
    rubro.insert("sub_categories", QJsonArray{QJsonObject{{"id", 2}, {"name", hostile("Subrubro")}}});
    m_server.on("GET", "expense-categories", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{rubro}}}));
    m_server.on("GET", "user", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{
        QJsonObject{{"id", 9}, {"user_full_name", hostile("Usuario")}}}}}));
    sync(QStringLiteral("bootstrap"));
    settle();

    const struct {
        const char* read;
        const char* word;
    } cases[] = {
        {"SELECT category_name FROM ob_sku WHERE variation_id=101", "Categoria"},
        {"SELECT sub_category_name FROM ob_sku WHERE variation_id=101", "Subcategoria"},
        {"SELECT brand_name FROM ob_sku WHERE variation_id=101", "Marca"},
        {"SELECT unit_name FROM ob_sku WHERE variation_id=101", "Unidad"},
        {"SELECT name FROM ob_levy WHERE id=3", "Impuesto"},
        {"SELECT name FROM ob_gasto_rubro WHERE id=1", "Rubro"},
        {"SELECT name FROM ob_gasto_rubro WHERE id=2", "Subrubro"},
        {"SELECT name FROM ob_gasto_staff WHERE id=9", "Usuario"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(QString::fromLatin1(c.read)), QString::fromLatin1(c.word) + QStringLiteral("gpj.exe fin")) << c.read;
    // The catalogue's typed read, what the product lists show.
    const std::optional<CatalogItem> item = db().catalogItem(101);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->brandName, QStringLiteral("Marcagpj.exe fin"));
}

// A search index rebuild left pending (the program closed during it) is
// finished when the account opens, not at some later full download.
TEST_F(SyncFixture, APendingSearchIndexRebuildIsFinishedWhenTheAccountOpens)
{
    QList<CatalogItem> items;
    for (int i = 1; i <= 900; ++i) {
        CatalogItem item;
        item.variationId = i;
        item.productId = i;
        item.name = QStringLiteral("Funda %1").arg(i);
        items << item;
    }
    // Into an empty catalogue: written without the row log, rebuild pending.
    ASSERT_EQ(db().upsertCatalogItems(items, std::nullopt), items.size());
    ASSERT_EQ(integer("SELECT COUNT(*) FROM ob_kv WHERE key='catalog_search_rebuild'"), 1);

    m_engine->accountDidChange();
    orbel::test::awaitTask(m_engine->drainIngest());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_kv WHERE key='catalog_search_rebuild'"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku_search"), 900);
    // Every word anywhere: "45" is in Funda 45, 145 … 945 and 450 … 459.
    EXPECT_EQ(db().searchCatalog(QStringLiteral("funda 45"), 100).size(), 19);
}

TEST_F(SyncFixture, LaunchInABootstrappedAccountIsIncremental)
{
    serveAccount();
    sync(QStringLiteral("bootstrap"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(m_engine->backgroundRunning(), 0, 10000);
    m_server.clearRequests();
    m_clock->clearPauses();

    const int tick = m_engine->catalogTick();
    sync(QStringLiteral("launch"));
    EXPECT_EQ(m_server.requestCount("GET", "product"), 0);
    EXPECT_GT(m_engine->catalogTick(), tick);
    const auto contacts = m_server.requests("GET", "contactapi");
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].queryValue("updated_after"), QStringLiteral("2025-03-10 09:28:00"));
    EXPECT_EQ(contacts[0].queryValue("with_due"), QStringLiteral("1"));

    m_server.clearRequests();
    sync(QStringLiteral("manual"));
    EXPECT_EQ(m_server.requestCount("GET", "product"), 1);
}

TEST_F(SyncFixture, BusyServerEndsTheRunAfterItsWaitAndRequestsJoinIt)
{
    serveAccount();
    m_server.on("GET", "tax", FakeBackend::Reply::json(QJsonObject{}, 503));
    enqueue("s-1", "sell", QJsonObject{{"sells", QJsonArray{}}});

    // A second request made while the first runs joins it.
    auto first = m_engine->syncNow(QStringLiteral("manual"));
    auto second = m_engine->syncNow(QStringLiteral("menu"));
    orbel::test::awaitTask(std::move(first));
    orbel::test::awaitTask(std::move(second));

    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::failed);
    EXPECT_EQ(m_engine->phaseText(), QStringLiteral("Servidor ocupado, reintento lento"));
    EXPECT_EQ(m_server.requestCount("GET", "business-location"), 1);
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 0);
    EXPECT_TRUE(m_clock->pauses().contains(8000ms));
    EXPECT_FALSE(m_engine->bootstrapReady());
    EXPECT_EQ(db().meta("bootstrap_complete"), std::nullopt);
}

TEST_F(SyncFixture, RefusedTokenLeavesThePhaseIdleAndAFailedConnectionSaysSo)
{
    serveAccount();
    m_server.on("GET", "product", FakeBackend::Reply::json(QJsonObject{}, 401));
    sync(QStringLiteral("bootstrap"));
    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::idle);

    m_server.on("GET", "product", FakeBackend::Reply::json(QJsonObject{{"message", "Sin permiso"}}, 403));
    sync(QStringLiteral("bootstrap"));
    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::failed);
    EXPECT_EQ(m_engine->phaseText(), QStringLiteral("Sin permiso"));
}

TEST_F(SyncFixture, ConnectivityDrivesTheOnlineFlagAndNetworkSyncs)
{
    serveAccount();
    enqueue("s-1", "sell", QJsonObject{});
    enqueue("s-2", "sell", QJsonObject{});
    auto* monitor = new ConnectivityMonitor;
    SyncEngine engine(db(), monitor);
    engine.setClock(m_clock);
    engine.setTokenProvider([] { return QStringLiteral("tok"); });
    engine.setPermissionCheck([](const QStringList&) { return true; });

    monitor->deliver(false);
    EXPECT_FALSE(engine.isOnline());
    orbel::test::awaitTask(engine.syncNow(QStringLiteral("manual")));
    EXPECT_EQ(engine.phase(), SyncEngine::Phase::offline);
    EXPECT_EQ(engine.pendingOutbox(), 2);
    EXPECT_EQ(engine.statusText(), QStringLiteral("Sin red · 2 pendientes"));
    EXPECT_TRUE(m_server.requests().isEmpty());
    // Its texts come by key from the interface's table, in its language.
    engine.setTextLookup([](const QString& key) {
        return key == QLatin1String("sync.offlinePending") ? QStringLiteral("دون اتصال · %1 معلّقة") : key;
    });
    EXPECT_EQ(engine.statusText(), QStringLiteral("دون اتصال · 2 معلّقة"));
    engine.setTextLookup({});

    // The path comes back before any run in this account: a "network" sync.
    QSignalSpy ended(&engine, &SyncEngine::runEnded);
    monitor->deliver(true);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_TRUE(engine.bootstrapReady());
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(engine.backgroundRunning(), 0, 10000);

    // 30 s after a complete run nothing is asked; 120 s after, a sync again.
    m_server.clearRequests();
    m_clock->advance(30s);
    monitor->deliver(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(engine.isRunning());
    m_clock->advance(90s);
    monitor->deliver(true);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_GT(m_server.requests().size(), 0);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(engine.backgroundRunning(), 0, 10000);
    orbel::test::awaitTask(engine.drainIngest());
}

TEST_F(SyncFixture, NoTokenDropsTheRequest)
{
    m_engine->setTokenProvider([] { return QString(); });
    sync(QStringLiteral("manual"));
    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::idle);
    EXPECT_TRUE(m_server.requests().isEmpty());
}

// At the program's start the account's database opens off the main thread:
// the connection's "network" sync asked meanwhile must not run without the
// store, and runs once it is open; a request to any engine waits alike.
TEST_F(SyncFixture, RunAskedWhileTheStoreOpensWaitsForIt)
{
    serveAccount();
    SyncEngine& shared = SyncEngine::shared();
    shared.setClock(m_clock);
    shared.setTokenProvider([] { return QStringLiteral("tok"); });
    shared.setPermissionCheck([](const QStringList&) { return true; });

    StoreOpeningHold::begin();
    shared.monitor()->deliver(true);
    orbel::test::awaitTask(m_engine->syncNow(QStringLiteral("manual")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shared.isRunning());
    EXPECT_TRUE(m_server.requests().isEmpty());

    QSignalSpy ended(&shared, &SyncEngine::runEnded);
    StoreOpeningHold::end();
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_GT(m_server.requests().size(), 0);
    EXPECT_TRUE(shared.bootstrapReady());
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(shared.backgroundRunning(), 0, 10000);
    orbel::test::awaitTask(shared.drainIngest());
}

// The product and contact counts of an opened account are taken off the main
// thread (behind the ingest queue) and published when they arrive; counts
// taken for an account that was left meanwhile are not published.
TEST_F(SyncFixture, CountsArriveFromTheQueueAndOnlyForTheActiveAccount)
{
    orbel::test::awaitTask(m_engine->drainIngest());
    QCoreApplication::processEvents();
    for (int i = 1; i <= 4; ++i) {
        run(QStringLiteral("INSERT INTO ob_sku(variation_id,product_id,name,sku,price,qty) VALUES(?,?,'P','S',1,1)"),
            {i, i});
    }
    run(QStringLiteral("INSERT INTO ob_party(id,name,type) VALUES(1,'Ana','customer')"));
    QSemaphore gate;
    const std::shared_ptr<void> opener(nullptr, [&gate](void*) { gate.release(); });
    m_engine->ingestQueue().start([&gate] { gate.acquire(); });
    m_engine->accountDidChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_engine->productCount(), 0);
    gate.release();
    ORBEL_TRY_COMPARE(m_engine->productCount(), 4);
    EXPECT_EQ(m_engine->contactCount(), 1);

    // Held again while the account changes: the old account's figures (now
    // five products) are never shown.
    run(QStringLiteral("INSERT INTO ob_sku(variation_id,product_id,name,sku,price,qty) VALUES(5,5,'P','S',1,1)"));
    m_engine->ingestQueue().start([&gate] { gate.acquire(); });
    m_engine->refreshCounts();
    db().activateScope(m_server.baseUrl(), QStringLiteral("otra"), 1);
    m_engine->accountDidChange();
    QList<qint64> shown;
    QObject::connect(m_engine.get(), &SyncEngine::countsChanged, m_engine.get(),
                     [&] { shown << m_engine->productCount(); });
    gate.release();
    orbel::test::awaitTask(m_engine->drainIngest());
    ORBEL_TRY_COMPARE(m_engine->productCount(), 0);
    EXPECT_EQ(m_engine->contactCount(), 0);
    EXPECT_FALSE(shown.contains(5));
}

// As the program ends, the engine's threads finish before the statics go: a
// reply still decoding beside the ingest thread (a SIGTERM during the first
// download) ran on into the statics being destroyed.
TEST_F(SyncFixture, EndingWaitsForEveryThreadOfTheEngine)
{
    BulkIngest& ingest = static_cast<SyncRunContext&>(*m_engine).ingest();
    std::atomic<int> done{0};
    for (QThreadPool* pool : {&ingest.pool(), &ingest.mappingPool()})
        pool->start([&done] {
            std::this_thread::sleep_for(300ms);
            ++done;
        });
    m_engine->finishBackgroundWork();
    EXPECT_EQ(done.load(), 2);
}
