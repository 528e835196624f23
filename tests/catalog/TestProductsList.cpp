// The products screen's list: bootstrap, reference lists, remote search,
// selection repair, the appearance trigger and new products.
#include "ProductsFixture.h"

#include "backend/AuthSession.h"
#include "backend/NetworkAccess.h"
#include "store/AppDatabase.h"
#include "sync/SyncClock.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/ReadEndsWithOwner.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace cattest;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace {

// Adds nothing to the fixture. It gives these tests a suite of their own, on the fixture's screen,
// server, clock and session.
class ProductsList : public ProductsFixture
{
};

// Flattens a list to "id:name:parentId" strings, so one comparison checks content and order
// together. "11:Fundas:1" is entry 11 under parent 1, and a last field of 0 means there is no
// parent.
QStringList names(const QList<ProductNamed>& list)
{
    QStringList out;
    for (const ProductNamed& n : list)
        out << QStringLiteral("%1:%2:%3").arg(n.id).arg(n.name).arg(n.parentId);
    return out;
}

TEST_F(ProductsList, BootstrapLoadsLocalListsThenFiveReferenceListsTemplatesAndTheFirstPage)
{
    bootstrap();
    // Local first, by name.
    EXPECT_EQ(names(screen->locations()), (QStringList{"2:Sucursal Norte:0", "1:Tienda Central:0"}));
    for (const char* path : {"unit", "brand", "warranty", "tax", "taxonomy", "variation-template"}) {
        // Fatal on purpose: the next line takes first() of the matching requests, which is not
        // valid on an empty list.
        ASSERT_EQ(server.requestCount("GET", QString::fromLatin1(path)), 1) << path;
        const auto request = server.requests("GET", QString::fromLatin1(path)).first();
        EXPECT_EQ(request.queryValue("per_page"), QStringLiteral("200")) << path;
        EXPECT_EQ(request.bearerToken(), token);
    }
    EXPECT_EQ(server.requests("GET", "taxonomy").first().queryValue("type"), QStringLiteral("product"));
    const auto page = server.requests("GET", "product");
    ASSERT_EQ(page.size(), 1);
    EXPECT_EQ(page.first().queryValue("page"), QStringLiteral("1"));
    EXPECT_EQ(page.first().queryValue("per_page"), QStringLiteral("80"));
    // The parameter must be absent, not merely empty: the first page is an unfiltered read.
    EXPECT_FALSE(page.first().queryValue("name").has_value());

    // A unit without "name" takes "actual_name"; categories are flat with their sub-categories.
    EXPECT_EQ(names(screen->units()), (QStringList{"1:Unidad:0", "2:Caja:0"}));
    // Each sub-category follows its own parent, so 11 and 12 come before category 2 and carry 1 as
    // their parent.
    EXPECT_EQ(names(screen->categories()),
              (QStringList{"1:Accesorios:0", "11:Fundas:1", "12:Cables:1", "2:Repuestos:0"}));
    EXPECT_EQ(names(screen->brands()), (QStringList{"1:Apple:0", "2:Samsung:0"}));
    ASSERT_EQ(screen->variationTemplates().size(), 2);
    EXPECT_EQ(screen->variationTemplates().first().values.size(), 3);

    // The first page went into the local catalogue: one row per product.
    ASSERT_EQ(screen->items().size(), 5);
    EXPECT_EQ(screen->items().first().name, QStringLiteral("Batería iPhone 13"));
    // Product 3 has two rows in ob_sku but counts once among the five items above, so the list
    // groups by product and not by variation.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_sku WHERE product_id=3"), 2);
}

TEST_F(ProductsList, OddReferenceRepliesFallBackAsTheyShould)
{
    // Names with a right-to-left override and a NUL lose them.
    const QString spoofedUnit = QStringLiteral("Caja") + QChar(0x202E) + QStringLiteral(" grande") + QChar(u'\0');
    // Here the direction marks wrap the name instead of sitting inside it (a right-to-left isolate
    // and its closing mark). The plain "Fundas" must remain.
    const QString spoofedSub = QChar(0x2067) + QStringLiteral("Fundas") + QChar(0x2069);
    // One case per entry: no name becomes "#7", no id drops the entry, a text id "8" is read as
    // the number 8, and the last name has to be cleaned. Replies are set before bootstrap(), which
    // sends the requests.
    server.on("GET", "unit", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{
        QJsonObject{{"id", 7}}, QJsonObject{{"name", "sin id"}}, QJsonObject{{"id", "8"}, {"name", "Par"}},
        QJsonObject{{"id", 9}, {"name", spoofedUnit}}}}}));
    // The list sits one level deeper here, in data.data. The category without an id goes together
    // with its child 90. The numeric name 2024 becomes text, the nameless child 51 becomes "Sub",
    // and the nameless entry 6 becomes "Categoría" and keeps its text parent_id "5" as parent 5.
    server.on("GET", "taxonomy", FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"data", QJsonArray{
        QJsonObject{{"name", "Sin id"}, {"sub_categories", QJsonArray{QJsonObject{{"id", 90}, {"name", "Perdida"}}}}},
        QJsonObject{{"id", 5}, {"name", 2024}, {"sub_categories", QJsonArray{QJsonObject{{"id", 51}},
                                                                              QJsonObject{{"id", 52}, {"name", spoofedSub}}}}},
        QJsonObject{{"id", 6}, {"parent_id", "5"}}}}}}}));
    server.on("GET", "tax", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}));
    // One failing list must not stop the others: brands stay empty, while units, categories and
    // taxes are still checked below.
    server.on("GET", "brand", FakeBackend::Reply::json(QJsonObject{{"message", "boom"}}, 500));
    bootstrap();
    EXPECT_EQ(names(screen->units()), (QStringList{"7:#7:0", "8:Par:0", "9:Caja grande:0"}));
    EXPECT_EQ(names(screen->categories()), (QStringList{"5:2024:0", "51:Sub:5", "52:Fundas:5", "6:Categoría:5"}));
    EXPECT_TRUE(screen->brands().isEmpty());
    // An empty server tax list keeps the local taxes.
    EXPECT_EQ(names(screen->taxes()), (QStringList{"4:Exento:0", "3:ITBMS:0"}));
}

TEST_F(ProductsList, OfflineOrSignedOutBootstrapStopsAfterTheLocalLists)
{
    setOnline(false);
    bootstrap();
    // No request at all, on any path. The two locations and two taxes expected next can therefore
    // only come from the local database.
    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_EQ(screen->locations().size(), 2);
    EXPECT_EQ(screen->taxes().size(), 2);
    EXPECT_TRUE(screen->units().isEmpty());
}

TEST_F(ProductsList, AppearanceAsksForTheCatalogueSyncUntilTheFullDownloadIsDone)
{
    screen->appear();
    EXPECT_EQ(syncs, QStringList{"bootstrap"});
    AppDatabase::shared().setMeta(QStringLiteral("products_full_ok"), QStringLiteral("1"));
    screen->appear();
    EXPECT_EQ(syncs, QStringList{"bootstrap"});
    // Two page requests over two appearances: the flag ends the request for a sync, not the
    // loading of products. The requests leave asynchronously, hence the waiting comparison.
    ORBEL_TRY_COMPARE(server.requestCount("GET", "product"), 2);
}

TEST_F(ProductsList, SearchWaitsItsPauseDropsStaleRunsAndTrimsTheServerText)
{
    // One letter stops before the counter; two and three letters both count,
    // only the last one asks the server.
    screen->setQuery(QStringLiteral("c"));
    EXPECT_EQ(screen->searchGeneration(), 0);
    // The space in front does not count towards the length: " ca" is two letters, enough to raise
    // the counter to 1, and " cab " then raises it to 2.
    screen->setQuery(QStringLiteral(" ca"));
    screen->setQuery(QStringLiteral(" cab "));
    EXPECT_EQ(screen->searchGeneration(), 2);
    ORBEL_TRY_COMPARE(server.requestCount("GET", "product"), 1);
    const auto request = server.requests("GET", "product").first();
    // This is the first product request the server got, so the run for "ca" was dropped during its
    // pause and never sent.
    EXPECT_EQ(request.queryValue("name"), QStringLiteral("cab"));
    EXPECT_EQ(request.queryValue("per_page"), QStringLiteral("80"));
    EXPECT_EQ(clock->pauses().first(), std::chrono::milliseconds(280));
    // The answer is written; the local list filters with the text as typed.
    ORBEL_TRY_COMPARE(count("SELECT COUNT(*) FROM ob_sku WHERE product_id=1"), 1);
    // The written product stays hidden because " cab " is matched with its spaces. Typing "cab"
    // without them finds it at once, with no new answer needed.
    EXPECT_TRUE(screen->items().isEmpty());
    screen->setQuery(QStringLiteral("cab"));
    EXPECT_EQ(screen->items().size(), 1);
}

TEST_F(ProductsList, AnAnswerThatArrivesAfterANewerSearchIsNotWritten)
{
    server.on("GET", "product", [](const FakeBackend::Request& request) {
        const QJsonObject product{{"id", 900}, {"name", "Producto lento"}, {"enable_stock", 1},
                                  {"product_variations", QJsonArray{QJsonObject{{"variations", QJsonArray{
                                      QJsonObject{{"id", 9001}, {"name", "DUMMY"}, {"sell_price_inc_tax", 3}}}}}}}};
        FakeBackend::Reply reply = FakeBackend::pagedReply({product}, request, 80);
        // Only the older search is slow. Its answer comes 400 ms late, after the one for "lento"
        // has had time to be written.
        if (request.queryValue("name") == QStringLiteral("len"))
            reply.delayed(400);
        return reply;
    });
    screen->setQuery(QStringLiteral("len"));
    // The first request must have reached the server before more is typed. Otherwise the newer
    // text would cancel it during its pause, and no late answer would exist to be dropped.
    ORBEL_TRY_COMPARE(server.requestCount("GET", "product"), 1);
    screen->setQuery(QStringLiteral("x"));   // too short: counts nothing
    screen->setQuery(QStringLiteral("lento"));
    ORBEL_TRY_COMPARE(server.requestCount("GET", "product"), 2);
    // The newer answer is written; the older, slower one is dropped.
    ORBEL_TRY_COMPARE(count("SELECT COUNT(*) FROM ob_sku WHERE product_id=900"), 1);
    // Both answers carry product 900, so the row alone cannot tell which one wrote it. With the
    // row deleted, a write by the older answer would bring it back, and 600 ms outlasts its 400 ms
    // delay.
    run(QStringLiteral("DELETE FROM ob_sku WHERE product_id=900"));
    QTest::qWait(600);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_sku WHERE product_id=900"), 0);
}

TEST_F(ProductsList, OfflineTypingOnlyFiltersTheLocalList)
{
    storeItem(1, 10, QStringLiteral("Cable USB-C"), 5.5, 3);
    setOnline(false);
    screen->setQuery(QStringLiteral("cable"));
    EXPECT_EQ(screen->items().size(), 1);
    QTest::qWait(50);
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(ProductsList, AReloadWithoutTheSelectedRowClearsTheSelectionAndTheFocus)
{
    // Offline, no server page can put the deleted row back, so the list depends on ob_sku alone.
    setOnline(false);
    storeItem(1, 10, QStringLiteral("Cable USB-C"), 5.5, 3);
    storeItem(2, 20, QStringLiteral("Cargador 20W"), 18, 0);
    screen->reload();
    selectProduct(1);
    screen->setStockFocusId(10);
    // Without a loaded detail here, the check at the end that it is gone would pass without
    // proving anything.
    ASSERT_TRUE(screen->detail());
    run(QStringLiteral("DELETE FROM ob_sku WHERE product_id=1"));
    SyncEngine::shared().raiseCatalogTick(); // every catalogue change reloads the list
    EXPECT_EQ(screen->items().size(), 1);
    EXPECT_FALSE(screen->selected());
    EXPECT_FALSE(screen->stockFocusId());
    EXPECT_FALSE(screen->detail());
}

TEST_F(ProductsList, NewProductTakesTheFirstLocationAndUnitOrIsRefusedWithoutTheRight)
{
    bootstrap();
    screen->startNew();
    EXPECT_TRUE(screen->showEditor());
    // First by name, not by id: "Sucursal Norte" (2) sorts before "Tienda Central" (1).
    EXPECT_EQ(screen->draft().locationId, 2);
    EXPECT_EQ(screen->draft().locationIds, QSet<qint64>{2});
    EXPECT_EQ(screen->draft().unitId, 1);
    EXPECT_FALSE(screen->draft().id);

    // At the location chosen at the counter, where its stock is then sold.
    screen->cancelEditor();
    AppDatabase::shared().setMeta(QString::fromLatin1(AppDatabase::activeLocationKey), QStringLiteral("1"));
    screen->startNew();
    EXPECT_EQ(screen->draft().locationId, 1);
    EXPECT_EQ(screen->draft().locationIds, QSet<qint64>{1});
    // No location has id 9, so the draft falls back to the first one, 2, instead of keeping an
    // unknown id.
    AppDatabase::shared().setMeta(QString::fromLatin1(AppDatabase::activeLocationKey), QStringLiteral("9"));
    screen->cancelEditor();
    screen->startNew();
    EXPECT_EQ(screen->draft().locationId, 2);

    screen->cancelEditor();
    run(QStringLiteral("DELETE FROM ob_desk"));
    // A new controller, so the lists the fixture's screen has already loaded play no part. With no
    // location stored the draft has id 0, and its set is empty rather than holding a 0.
    ProductsController bare(*session, false);
    bare.startNew();
    EXPECT_EQ(bare.draft().locationId, 0);
    EXPECT_TRUE(bare.draft().locationIds.isEmpty());

    grant({QStringLiteral("product.view")});
    // The flag makes the screen open the editor when it appears, as the add page does. With the
    // viewing right alone, the same path must end in the banner.
    makeScreen(true);
    screen->appear();
    EXPECT_FALSE(screen->showEditor());
    EXPECT_EQ(screen->banner(), QStringLiteral("No tiene permiso para crear productos."));
}

TEST_F(ProductsList, TheAddPageOpensTheEditorOncePerScreen)
{
    ProductsController add(*session, true);
    add.appear();
    EXPECT_TRUE(add.showEditor());
    add.cancelEditor();
    // Cancelling does not arm the opening again: coming back to the same controller shows the
    // list.
    add.appear();
    EXPECT_FALSE(add.showEditor());
}

TEST_F(ProductsList, AScreenGoneMidLoadStopsWaitingForItsReads)
{
    // The section is rebuilt on every switch: the list it leaves must not keep
    // its reads open until the server answers. The time limit is set far past
    // the wait below, so only the abort can end them in time.
    NetworkAccess::setIdleTimeoutOverride(600000);
    // Restores the limit from a destructor because a failed ASSERT returns from the test early,
    // and the override would otherwise reach later tests.
    struct RestoreLimit
    {
        ~RestoreLimit() { NetworkAccess::setIdleTimeoutOverride(std::nullopt); }
    } restore;
    AppDatabase::shared().setMeta(QStringLiteral("products_full_ok"), QStringLiteral("1"));
    // The detail and editor cases need a row to select: they take items().first() after a local
    // reload.
    storeItem(1, 10, QStringLiteral("Cable USB-C"), 5.5, 3);
    const QJsonObject late{{"data", QJsonArray{QJsonObject{{"id", 77}, {"name", "Tarde"}}}}};
    // The answers are due after two minutes and the idle limit is ten, so neither can end a read
    // before the owner is gone.
    server.on("GET", "unit", FakeBackend::Reply::json(late).delayed(120000));
    server.on("GET", "product", FakeBackend::Reply::json(late).delayed(120000));
    server.on("GET", "product/:id", FakeBackend::Reply::json(late).delayed(120000));
    server.on("GET", "variation-template", FakeBackend::Reply::json(late).delayed(120000));

    // start sets off the read, and path is the request that has to end with the screen. Detail and
    // editor share "product/1", but the editor case also calls openEdit() while that read is open.
    struct Case
    {
        const char* name;
        const char* path;
        std::function<void(ProductsController&)> start;
    };
    const Case cases[] = {
        {"appearance", "unit", [](ProductsController& c) { c.appear(); }},
        {"search", "product", [](ProductsController& c) { c.setQuery(QStringLiteral("cab")); }},
        {"detail", "product/1", [](ProductsController& c) {
             c.reload();
             c.select(c.items().first());
         }},
        {"editor", "product/1", [](ProductsController& c) {
             c.reload();
             c.select(c.items().first());
             c.openEdit();
         }},
        {"templates", "variation-template", [](ProductsController& c) { c.loadVariationTemplates(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before destroyed its screen, so each one needs a new one. The lambdas capture
        // the screen by reference and so act on the current one.
        makeScreen();
        // A fatal failure inside the helper would only return from the helper. The macro carries
        // it up and ends the test here.
        ASSERT_NO_FATAL_FAILURE(orbel::test::expectReadEndsWithItsOwner(
            server, QString::fromLatin1(c.path), [&] { c.start(*screen); }, [&] { screen.reset(); }));
    }
    // Nothing of the late answers was written.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_sku"), 1);
}

} // namespace
