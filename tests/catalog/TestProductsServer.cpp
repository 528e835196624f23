// The products screen against the fake shop and a real store: detail reads,
// every delete outcome, saves with their read-back and catalogue mirror.
#include "ProductsFixture.h"

#include "backend/AuthSession.h"
#include "catalog/ProductCatalogMirror.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace cattest;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace {

// Drives a real products screen through selection, delete and save, then checks three sides of
// each action: the state the screen shows, the requests the fake server recorded, and the rows
// left in the local ob_sku table. Work started by an awaited call is run to its end with
// awaitTask, while reads that selection starts by itself are polled with the ORBEL_TRY macros. A
// reply set with server.on replaces the fake shop's normal answer for that route, and this is how
// late, failing or incomplete replies are staged. Tests change connectivity, permissions and the
// store on the way, so the order of steps inside a test matters.
class ProductsServer : public ProductsFixture
{
protected:
    void SetUp() override
    {
        ProductsFixture::SetUp();
        bootstrap();
        // Cleared last, so that tests expecting exactly zero or one request do not count whatever
        // the set-up above sent.
        server.clearRequests();
    }

    void sellLocally(qint64 productId)
    {
        // The variation id is derived as ten times the product id, so product 60 is sold as
        // variation 600. An item stored for use with this helper has to follow the same numbering.
        run(QStringLiteral("INSERT INTO ob_ticket_line(sale_uuid,product_id,variation_id,name,qty,price) VALUES ('s-1',?,?,'x',1,1)"),
            {productId, productId * 10});
    }

    int rowsOf(qint64 productId) const
    {
        // Counts by product, not by variation: a product with two mirrored variations gives 2, and
        // 0 means that nothing of it is left in the local catalogue.
        return count(QStringLiteral("SELECT COUNT(*) FROM ob_sku WHERE product_id=?"), {productId});
    }
};

TEST_F(ProductsServer, DetailShowsTheRowAtOnceThenTheServersProduct)
{
    selectProduct(3);
    // At once: the row's draft.
    ASSERT_TRUE(screen->detail());
    EXPECT_EQ(screen->detail()->name, QStringLiteral("Funda silicona"));
    EXPECT_TRUE(screen->detailLoading());
    // The read finishes only once the event loop runs, so the checks above see the row's draft and
    // those below see the server's answer.
    ORBEL_TRY_VERIFY(!screen->detailLoading());
    EXPECT_EQ(server.requests("GET", "product/3").size(), 1);
    EXPECT_EQ(screen->detailType(), QStringLiteral("single"));
    // The size is asserted first because at(1) on a shorter list would abort the whole run instead
    // of failing this test.
    ASSERT_EQ(screen->detail()->variantStocks.size(), 2);
    EXPECT_EQ(screen->detail()->variantStocks.at(1).name, QStringLiteral("Azul"));
    ASSERT_EQ(screen->detail()->locationStocks.size(), 2);
    EXPECT_EQ(screen->detail()->locationStocks.first(), (LocationStock{1, "Tienda Central", 12}));
    // Focusing one variation narrows the stock per location: the first entry falls from 12 for the
    // whole product to 6 for variation 31.
    screen->setStockFocusId(31);
    EXPECT_EQ(screen->focusedBranchStocks(*screen->detail()).first().qty, 6);
}

TEST_F(ProductsServer, ADetailReadForAProductNoLongerSelectedIsDropped)
{
    // The 300 ms delay keeps this reply on its way until product 2 has been selected and shown.
    server.on("GET", "product/1", [](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 1}, {"name", "Tarde"}}}}).delayed(300);
    });
    selectProduct(1);
    // The read of product 1 must have reached the server before the selection moves on, otherwise
    // no late reply would exist to be dropped.
    ORBEL_TRY_COMPARE(server.requestCount("GET", "product/1"), 1);
    selectProduct(2);
    ORBEL_TRY_VERIFY(!screen->detailLoading() && screen->detail()->name == QStringLiteral("Cargador 20W"));
    // Waits longer than the 300 ms delay, so the name "Tarde" would have replaced the current one
    // by now if the late reply were accepted.
    QTest::qWait(500);
    EXPECT_EQ(screen->detail()->name, QStringLiteral("Cargador 20W"));
    EXPECT_EQ(screen->detail()->id, 2);
}

TEST_F(ProductsServer, OfflineDetailKeepsTheRowDraftAndEditOpensOnTheFirstLocation)
{
    // Goes offline before selecting, so the detail read is never started and loading stays false
    // from the beginning.
    setOnline(false);
    selectProduct(2);
    EXPECT_FALSE(screen->detailLoading());
    EXPECT_EQ(screen->detail()->sellPrice, 18);
    awaitTask(screen->openEdit());
    EXPECT_TRUE(screen->showEditor());
    EXPECT_EQ(screen->draft().id, 2);
    EXPECT_EQ(screen->draft().locationIds, QSet<qint64>{2}); // first by name: Sucursal Norte
    // Covers both the selection and openEdit: offline, each works from local data alone.
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(ProductsServer, DeleteRefusalsComeBeforeAnyRequest)
{
    selectProduct(1);
    sellLocally(1);
    screen->requestDelete();
    EXPECT_EQ(screen->deleteBlocked(),
              QStringLiteral("No se puede eliminar: el producto está en inventario y ya se ha vendido."));
    EXPECT_FALSE(screen->confirmDelete());
    // Removes the first refusal so that the next check cannot pass on a message left over from
    // product 1.
    screen->clearDeleteBlocked();

    // Variation 600 matches the id sellLocally derives for product 60. The stock arguments differ
    // from an ordinary item's, and the refusal then mentions only the sale and not the inventory.
    storeItem(60, 600, QStringLiteral("Servicio"), 10, 0, false);
    screen->reload();
    selectProduct(60);
    sellLocally(60);
    screen->requestDelete();
    EXPECT_EQ(screen->deleteBlocked(), QStringLiteral("No se puede eliminar: el producto ya se ha vendido."));

    grant({QStringLiteral("product.view")});
    screen->reload();
    // Product 2 has no sale recorded in this test, so the refusal expected here can only come from
    // the missing permission.
    selectProduct(2);
    screen->requestDelete();
    EXPECT_EQ(screen->deleteBlocked(), QStringLiteral("No tiene permiso para eliminar productos."));
    EXPECT_EQ(server.requests("DELETE", "product/1").size() + server.requests("DELETE", "product/2").size(), 0);
}

TEST_F(ProductsServer, EveryDeleteOutcome)
{
    struct Case {
        qint64 product;
        bool online;
        QString banner;        // empty: deleted
        QStringList syncs;
    };
    // The order matters: product 2 is first refused offline, which must leave it intact, and is
    // deleted only by the last case. The archived product is the one case that asks for a sync,
    // although its row stays as in the other refusals.
    const Case cases[] = {
        {2, false, QStringLiteral("Se necesita conexión para eliminar."), {}},
        {5, true, QStringLiteral("El producto tiene movimientos de stock."), {}},
        {4, true, QStringLiteral("Producto archivado."), {QStringLiteral("product-delete-rejected")}},
        {2, true, QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        // The recorded syncs pile up across the loop, so they are emptied to compare only what
        // this case causes.
        syncs.clear();
        setOnline(c.online);
        screen->reload();
        selectProduct(c.product);
        screen->requestDelete();
        ASSERT_TRUE(screen->confirmDelete());
        // performDelete is called directly below, so the confirmation is closed by hand here and
        // the delete does not depend on it being open.
        screen->setConfirmDelete(false);
        // Created anew for each case and after the reload, so it counts only ticks raised by this
        // delete: none on a refusal, exactly one on success.
        QSignalSpy ticks(&SyncEngine::shared(), &SyncEngine::catalogTickChanged);
        awaitTask(screen->performDelete());
        EXPECT_EQ(syncs, c.syncs);
        if (!c.banner.isEmpty()) {
            EXPECT_EQ(screen->banner(), c.banner);
            // A refused delete must leave both the local row and the selection, so the user still
            // sees the product the banner is about.
            EXPECT_GT(rowsOf(c.product), 0);
            EXPECT_TRUE(screen->selected());
            EXPECT_EQ(ticks.size(), 0);
        } else {
            EXPECT_FALSE(screen->banner());
            EXPECT_EQ(rowsOf(c.product), 0);
            EXPECT_FALSE(screen->selected());
            EXPECT_FALSE(screen->detail());
            EXPECT_EQ(ticks.size(), 1);
            // The delete was verified by a read that found nothing.
            EXPECT_EQ(server.requests("GET", "product/2").last().bearerToken(), token);
        }
    }
}

TEST_F(ProductsServer, DeleteAnswersWithoutSuccessOrWithAFailedRequest)
{
    // No "success" counts as success and is verified: still there, then gone.
    server.on("DELETE", "product/1", FakeBackend::Reply::json(QJsonObject{}));
    selectProduct(1);
    // The canned reply does not touch the shop's product list, so the verifying read still finds
    // product 1 and the local row is kept.
    awaitTask(screen->performDelete());
    EXPECT_EQ(screen->banner(), QStringLiteral("El servidor no eliminó el producto (sigue en el catálogo)."));
    EXPECT_EQ(rowsOf(1), 1);
    // Takes the product out of the shop while the DELETE reply stays the same empty object. Only
    // the verifying read changes, and that alone turns the second attempt into a success.
    shop->products.removeFirst();
    awaitTask(screen->performDelete());
    EXPECT_EQ(rowsOf(1), 0);

    screen->reload();
    // An explicit false without a message falls back to the generic text; the 403 below carries a
    // message, and that one is shown as it came.
    server.on("DELETE", "product/2", FakeBackend::Reply::json(QJsonObject{{"success", false}}));
    selectProduct(2);
    awaitTask(screen->performDelete());
    EXPECT_EQ(screen->banner(), QStringLiteral("No se pudo eliminar."));

    server.on("DELETE", "product/2", FakeBackend::Reply::json(QJsonObject{{"message", "Sin permiso en el servidor"}}, 403));
    awaitTask(screen->performDelete());
    EXPECT_EQ(screen->banner(), QStringLiteral("Sin permiso en el servidor"));
    EXPECT_EQ(rowsOf(2), 1);
}

TEST_F(ProductsServer, SaveRefusalsSendNothingAndLeaveBusyOff)
{
    screen->startNew();
    ProductDraft d = screen->draft();
    // Only whitespace, yet not an empty string: the name has to be trimmed before it is checked.
    d.name = QStringLiteral(" \n");
    screen->setDraft(d);
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    EXPECT_EQ(screen->banner(), QStringLiteral("El nombre es obligatorio."));

    d.name = QStringLiteral("Nuevo");
    d.locationIds.clear();
    d.locationId = 0;
    screen->setDraft(d);
    // The draft lacks a location as well, but the connection is reported first. The same draft
    // gets the location message once the screen is online again.
    setOnline(false);
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    EXPECT_EQ(screen->banner(), QStringLiteral("Se necesita conexión para guardar en el sistema."));
    setOnline(true);
    run(QStringLiteral("DELETE FROM ob_desk"));
    // A new screen is built after ob_desk is emptied, so nothing the old one had loaded can carry
    // over. The draft must then be set again.
    makeScreen();
    screen->setDraft(d);
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    EXPECT_EQ(screen->banner(), QStringLiteral("Seleccione una sucursal."));
    EXPECT_FALSE(screen->busy());
    EXPECT_EQ(server.requests("POST", "product").size(), 0);

    grant({QStringLiteral("product.view")});
    // A non-zero id turns the draft into an edit. It still has no location, so getting the
    // permission message shows that permission is checked before the location.
    d.id = 2;
    screen->setDraft(d);
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    EXPECT_EQ(screen->banner(), QStringLiteral("No tiene permiso para editar productos."));

    // The same refusal in the chosen language.
    const AppLang before = AppAppearance::shared().language();
    // The language lives in a shared object that outlasts this test, so the guard puts it back on
    // every way out. It is armed before the change is made.
    const auto restore = qScopeGuard([before] { AppAppearance::shared().setLanguage(before); });
    AppAppearance::shared().setLanguage(AppLang::ar);
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    EXPECT_EQ(screen->banner(), QStringLiteral("ليست لديك صلاحية تعديل المنتجات."));
}

TEST_F(ProductsServer, ASuccessFalseReplyIsARefusal)
{
    screen->startNew();
    ProductDraft d = screen->draft();
    d.name = products->refusedName;
    screen->setDraft(d);
    QSignalSpy ticks(&SyncEngine::shared(), &SyncEngine::catalogTickChanged);
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    EXPECT_EQ(screen->banner(), QStringLiteral("El SKU ya existe."));
    EXPECT_FALSE(screen->busy());
    EXPECT_TRUE(screen->showEditor());
    // The draft survives a refusal unchanged, so the user can correct the SKU and save again
    // without retyping.
    EXPECT_EQ(screen->draft(), d);
    EXPECT_EQ(server.requests().size(), 1); // no read-back
    EXPECT_EQ(ticks.size(), 0);
}

TEST_F(ProductsServer, NewSingleProductIsCreatedReadBackMirroredAndSelected)
{
    screen->startNew();
    ProductDraft d = screen->draft();
    // The surrounding spaces must be gone both in the request body and in the mirrored row checked
    // below.
    d.name = QStringLiteral("  Protector de pantalla ");
    d.sellPrice = 8;
    // Differs from the price without tax on purpose: the mirrored row has to carry 8.56, not 8.
    d.sellPriceIncTax = 8.56;
    d.categoryId = 1;
    d.subCategoryId = 11;
    d.brandId = 1;
    screen->setDraft(d);
    QSignalSpy ticks(&SyncEngine::shared(), &SyncEngine::catalogTickChanged);
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    // The banner is dereferenced only when the assertion fails, which is exactly when it holds a
    // value.
    ASSERT_FALSE(screen->banner()) << screen->banner()->toStdString();
    const auto posts = server.requests("POST", "product");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().json().value("name"), "Protector de pantalla");
    EXPECT_EQ(posts.first().bearerToken(), token);
    // A lower bound rather than an exact count, because the read-back after saving and a detail
    // read of the selected product use the same path.
    ASSERT_EQ(server.requests("GET", "product/700").size() >= 1, true);
    EXPECT_FALSE(screen->showEditor());
    EXPECT_FALSE(screen->busy());
    EXPECT_EQ(screen->draft().id, 700);
    EXPECT_EQ(ticks.size(), 1);
    ASSERT_TRUE(screen->selected());
    const CatalogItem row = *screen->selected();
    EXPECT_EQ(row.productId, 700);
    EXPECT_EQ(row.name, QStringLiteral("Protector de pantalla"));
    EXPECT_EQ(row.price, 8.56);
    // The draft carried only the ids 1, 11 and 1; the row must hold the names that belong to them,
    // as the local catalogue shows names.
    EXPECT_EQ(row.categoryName, QStringLiteral("Accesorios"));
    EXPECT_EQ(row.subCategoryName, QStringLiteral("Fundas"));
    EXPECT_EQ(row.brandName, QStringLiteral("Apple"));
    EXPECT_EQ(row.unitName, QStringLiteral("Unidad"));
    EXPECT_EQ(AppDatabase::shared().searchCatalog(QStringLiteral("Protector"), 10).size(), 1);
}

TEST_F(ProductsServer, SavedProductKeepsLocalStockAndNotForSellingLeavesNoRow)
{
    // Sets the local quantity directly in the table, so a save that took stock from the server's
    // product would be noticed by the check for qty=7.
    run(QStringLiteral("UPDATE ob_sku SET qty=7 WHERE variation_id=10"));
    screen->reload();
    selectProduct(1);
    awaitTask(screen->openEdit());
    ProductDraft d = screen->draft();
    EXPECT_EQ(d.variationId, 10);
    d.name = QStringLiteral("Cable USB-C 2m");
    screen->setDraft(d);
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    ASSERT_FALSE(screen->banner());
    EXPECT_EQ(server.requests("PUT", "product/1").first().json().value("variation_id"), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_sku WHERE variation_id=10 AND qty=7 AND name='Cable USB-C 2m'"), 1);

    awaitTask(screen->openEdit());
    d = screen->draft();
    d.notForSelling = true;
    screen->setDraft(d);
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    ASSERT_FALSE(screen->banner());
    EXPECT_EQ(rowsOf(1), 0);
    // Fetched again by a list, it is removed as well.
    storeItem(1, 10, QStringLiteral("Cable USB-C"), 5.5, 3);
    ProductCatalogMirror::ingestRemoteProduct(AppDatabase::shared(), products->product(1));
    EXPECT_EQ(rowsOf(1), 0);
}

// Against a server that rebuilds the product from the body (a field left
// out is lost), renaming a product keeps every other field it holds.
TEST_F(ProductsServer, AnEditChangesTheFieldEditedAndNothingElse)
{
    products->rebuildsFromBody = true;
    QJsonObject record = products->product(1);
    // The values mix numbers and numeric strings on purpose. The final comparison is between JSON
    // values, where "3" and 3 differ, so an edit that changed only the type of a field would fail
    // too.
    const QJsonObject fields{{"barcode_type", "EAN13"},
                             {"enable_sr_no", 1},
                             {"tax_type", "inclusive"},
                             {"woocommerce_disable_sync", 1},
                             {"brand_id", 1},
                             {"tax", 1},
                             {"secondary_unit_id", 2},
                             {"alert_quantity", "3"},
                             {"weight", "0.25"},
                             {"expiry_period", "12"},
                             {"expiry_period_type", "months"},
                             {"preparation_time_in_minutes", "5"},
                             {"dgi_cpbs", "4321"},
                             {"product_description", "Cable trenzado"},
                             {"product_custom_field1", "Garantía 6 meses"},
                             {"product_custom_field4", "Estante B"}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        record.insert(it.key(), it.value());
    // Iterates by reference so that the assignment replaces the product held by the shop and not a
    // copy.
    for (QJsonObject& p : shop->products) {
        if (p.value("id").toInteger() == 1)
            p = record;
    }
    screen->reload();
    selectProduct(1);
    // Lets the detail read started by the selection finish first, so that it cannot arrive in the
    // middle of the edit.
    ORBEL_TRY_VERIFY(!screen->detailLoading());
    awaitTask(screen->openEdit());
    ProductDraft d = screen->draft();
    d.name = QStringLiteral("Cable USB-C 2m");
    screen->setDraft(d);
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    ASSERT_FALSE(screen->banner()) << screen->banner()->toStdString();

    const QJsonObject after = products->product(1);
    EXPECT_EQ(after.value("name").toString(), QStringLiteral("Cable USB-C 2m"));
    for (auto it = fields.begin(); it != fields.end(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
}

TEST_F(ProductsServer, ASavedProductWithoutVariationsUsesOnlyTheDraftsVariation)
{
    const QJsonObject bare{{"id", 3}, {"name", "Funda"}, {"sell_price_inc_tax", 4}};
    ProductDraft d;
    d.id = 3;
    d.variationId = 0;
    // Empties the table so that the counts below reflect only what ingestSaved writes.
    run(QStringLiteral("DELETE FROM ob_sku"));
    EXPECT_FALSE(ProductCatalogMirror::ingestSaved(AppDatabase::shared(), bare, "Funda", d, {}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_sku"), 0); // the product id never names a row
    d.variationId = 30;
    d.sellPrice = 9;
    // Returns the variation id it stored. The price of 4 in the reply wins over the draft's 9; the
    // draft supplies only the id the reply lacks.
    EXPECT_EQ(ProductCatalogMirror::ingestSaved(AppDatabase::shared(), bare, "Funda", d, {}), 30);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_sku WHERE variation_id=30 AND product_id=3 AND price=4"), 1);
}

TEST_F(ProductsServer, RemoteProductsAreMirroredWithSummedStockAndComposedNames)
{
    // Each gap exercises a fallback: the product has no name, "Rojo" has a zero price and no SKU
    // of its own, one quantity is not a number, and the last variation has no id.
    const QJsonObject product = QJsonDocument::fromJson(R"({
        "id": 80, "enable_stock": "1", "sku": "CAM", "unit": {"actual_name": "Unidad"}, "category_name": "Ropa",
        "product_variations": [{"variations": [
            {"id": 801, "name": "Rojo", "sell_price_inc_tax": 0, "default_sell_price": 12,
             "variation_location_details": [{"qty_available": "4.5"}, {"qty_available": 1}, {"qty_available": "x"}]},
            {"id": 802, "name": "DUMMY", "sub_sku": "CAM-2", "dpp_inc_tax": 3},
            {"name": "sin id"}]}]})").object();
    ProductCatalogMirror::ingestRemoteProduct(AppDatabase::shared(), product);
    const auto red = AppDatabase::shared().catalogItem(801);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->name, QStringLiteral("Producto · Rojo"));
    // 4.5 as text plus 1 as a number gives 5.5; the unreadable "x" adds nothing and does not spoil
    // the sum.
    EXPECT_EQ(red->qty, 5.5);
    // A tax-inclusive price of 0 counts as not given, so the default sell price of 12 is used.
    EXPECT_EQ(red->price, 12);
    EXPECT_EQ(red->sku, QStringLiteral("CAM"));
    EXPECT_TRUE(red->enableStock);
    EXPECT_EQ(red->categoryName, QStringLiteral("Ropa"));
    EXPECT_EQ(red->unitName, QStringLiteral("Unidad"));
    const auto plain = AppDatabase::shared().catalogItem(802);
    ASSERT_TRUE(plain);
    // The variation name "DUMMY" marks a product without real variants and is not appended, unlike
    // "Rojo" above.
    EXPECT_EQ(plain->name, QStringLiteral("Producto"));
    EXPECT_EQ(plain->sku, QStringLiteral("CAM-2"));
    EXPECT_EQ(plain->purchasePrice, 3);
    // Two rows from three variations: the one without an id is skipped, as nothing could identify
    // its row.
    EXPECT_EQ(rowsOf(80), 2);
    QJsonObject untracked = product;
    // Only the flag changes, and 2 must read as not tracked: a test for any non-zero value would
    // get this wrong. The existing row is updated in place.
    untracked.insert("enable_stock", 2);
    ProductCatalogMirror::ingestRemoteProduct(AppDatabase::shared(), untracked);
    EXPECT_FALSE(AppDatabase::shared().catalogItem(801)->enableStock);
}

TEST_F(ProductsServer, FollowUpsOfTheSaveActions)
{
    QList<ProductHubRoute> routes;
    screen->setOnNavigate([&routes](ProductHubRoute route) { routes << route; });
    // Starts from a fresh draft on every call, so a draft or an open editor left by one action
    // cannot affect the next.
    const auto saveNew = [this](ProductSaveAction action, const QString& name) {
        screen->startNew();
        ProductDraft d = screen->draft();
        d.name = name;
        screen->setDraft(d);
        awaitTask(screen->save(action));
    };
    saveNew(ProductSaveAction::saveAndAddAnother, QStringLiteral("Uno"));
    EXPECT_TRUE(screen->showEditor());
    // The editor stays open, but on an empty draft: keeping the saved id would make the next save
    // overwrite "Uno".
    EXPECT_FALSE(screen->draft().id);
    saveNew(ProductSaveAction::saveAndOpeningStock, QStringLiteral("Dos"));
    EXPECT_FALSE(screen->showEditor());
    EXPECT_TRUE(screen->showOpeningStock());
    // The shop numbers new products from 700 and "Uno" took that one, so "Dos" is 701.
    EXPECT_EQ(screen->openingStockProductId(), 701);
    screen->openingStockDone();
    EXPECT_FALSE(screen->showOpeningStock());
    saveNew(ProductSaveAction::saveAndGroupPrices, QStringLiteral("Tres"));
    EXPECT_FALSE(screen->showEditor());
    // Compares the whole list, so it also proves that the two earlier saves did not navigate
    // anywhere.
    EXPECT_EQ(routes, QList<ProductHubRoute>{ProductHubRoute::priceGroups});

    // A reply without any id: saved, but the opening stock cannot open.
    server.on("POST", "product", FakeBackend::Reply::json(QJsonObject{{"success", true}}));
    saveNew(ProductSaveAction::saveAndOpeningStock, QStringLiteral("Cuatro"));
    EXPECT_EQ(screen->banner(), QStringLiteral("Producto guardado, pero no se pudo abrir el stock inicial."));
    EXPECT_FALSE(screen->showEditor());
}

TEST_F(ProductsServer, AFailingReadBackStillClosesTheEditorAndMirrorsTheSaveReply)
{
    // Fails every read of a single product while the POST still succeeds, so the row counted at
    // the end can only come from the save reply.
    server.on("GET", "product/:id", FakeBackend::Reply::json(QJsonObject{{"message", "caído"}}, 500));
    screen->startNew();
    ProductDraft d = screen->draft();
    d.name = QStringLiteral("Soporte");
    screen->setDraft(d);
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    EXPECT_FALSE(screen->banner());
    EXPECT_FALSE(screen->showEditor());
    EXPECT_EQ(rowsOf(700), 1);
}

// A reply that leaves the flag out says nothing about it: the product saved
// as not for sale stays off the counter when its read-back fails.
TEST_F(ProductsServer, NotForSellingHoldsWhenTheReplyOmitsItAndTheReadBackFails)
{
    // Complete enough, with id, SKU and price, to be mirrored by itself. The absence of a row at
    // the end is therefore due to the flag and not to missing data.
    const QJsonObject variation{{"id", 9011}, {"name", "DUMMY"}, {"sub_sku", "REP-1"}, {"sell_price_inc_tax", 12}};
    server.on("POST", "product", FakeBackend::Reply::json(QJsonObject{
        {"success", true},
        {"data", QJsonObject{{"id", 901}, {"name", "Repuesto interno"},
                             {"product_variations", QJsonArray{QJsonObject{{"variations", QJsonArray{variation}}}}}}}}));
    server.on("GET", "product/:id", FakeBackend::Reply::json(QJsonObject{{"message", "caído"}}, 500));
    screen->startNew();
    ProductDraft d = screen->draft();
    d.name = QStringLiteral("Repuesto interno");
    d.notForSelling = true;
    screen->setDraft(d);
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    EXPECT_FALSE(screen->banner());
    EXPECT_EQ(server.requests("POST", "product").first().json().value("not_for_selling"), 1);
    EXPECT_TRUE(screen->draft().notForSelling);
    EXPECT_EQ(rowsOf(901), 0);
    EXPECT_TRUE(AppDatabase::shared().searchCatalog(QStringLiteral("Repuesto interno"), 10).isEmpty());
}

TEST_F(ProductsServer, VariableProductFromATemplateIsCreatedThenEditedInPlace)
{
    screen->startNew();
    screen->setProductType(QStringLiteral("variable"));
    ORBEL_TRY_COMPARE(server.requestCount("GET", "variation-template"), 1);
    // Read after the type was set, so that writing the draft back does not undo the change to
    // "variable".
    ProductDraft d = screen->draft();
    d.name = QStringLiteral("Funda MagSafe");
    screen->setDraft(d);
    screen->addCustomGroup();
    screen->setPendingTemplateId(1); // the untouched free group gives way
    ASSERT_EQ(screen->draft().variationGroups.size(), 1);
    // The pending id goes back to 0 once the template has been turned into a group, ready for the
    // next choice.
    EXPECT_EQ(screen->pendingTemplateId(), 0);
    EXPECT_EQ(screen->unusedTemplates().size(), 1);
    const auto values = screen->availableValues(0);
    ASSERT_EQ(values.size(), 3);
    screen->addTemplateValue(0, values.at(0));
    screen->addTemplateValue(0, values.at(0)); // only once
    screen->addTemplateValue(0, values.at(1));
    // Three values minus two used leaves one; the repeated add of the first value did not count.
    EXPECT_EQ(screen->availableValues(0).size(), 1);
    screen->recalculatePrices(PriceCalculator::Field::saleTax, 20, 0, 1);
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("rojo.png"));
    {
        // The inner block closes the file, which flushes its bytes to disk before setImageFile is
        // given the path.
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG-bytes");
    }
    ASSERT_TRUE(screen->setImageFile(picture, 0, 0));
    EXPECT_FALSE(screen->setImageFile(dir.filePath(QStringLiteral("missing.png"))));
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    ASSERT_FALSE(screen->banner()) << screen->banner()->toStdString();
    const QJsonObject sent = server.requests("POST", "product").first().json();
    // The two zeros passed to setImageFile become the suffix of the key, and the value is the
    // file's raw bytes in Base64. The content need not be a valid picture, as only the bytes are
    // compared.
    EXPECT_EQ(sent.value("variation_images_0_0"), QString::fromLatin1(QByteArray("\x89PNG-bytes").toBase64()));
    EXPECT_EQ(sent.value("product_variation").toArray().first().toObject().value("variation_template_id"), 1);
    EXPECT_EQ(AppDatabase::shared().searchCatalog(QStringLiteral("MagSafe"), 10).size(), 2);
    // The server id must have been filled into the draft by the save; value() would throw if it
    // were still empty.
    EXPECT_TRUE(AppDatabase::shared().catalogItem(screen->draft().variationGroups.first().variants.at(1).serverId.value()));

    // Edit: the stored group goes under its id.
    awaitTask(screen->openEdit());
    ASSERT_EQ(screen->draft().variationGroups.size(), 1);
    screen->addTemplateValue(0, screen->availableValues(0).first());
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    ASSERT_FALSE(screen->banner());
    const QJsonObject edit = server.requests("PUT", "product/700").first().json();
    EXPECT_EQ(edit.value("product_variation"), QJsonArray{});
    // The edit object is keyed by the stored group's id, so the test takes its first entry instead
    // of relying on a particular id.
    const QJsonObject group = edit.value("product_variation_edit").toObject().begin().value().toObject();
    // The two variants already stored go under "variations_edit", while the one just added goes
    // under "variations". Together they make the three rows counted below.
    EXPECT_EQ(group.value("variations_edit").toObject().size(), 2);
    EXPECT_EQ(group.value("variations").toArray().size(), 1);
    EXPECT_EQ(rowsOf(700), 3);
}

TEST_F(ProductsServer, ASaveWhileBusyReturnsAtOnce)
{
    // The delay of 200 ms keeps the first save running while the second one is tried.
    server.on("POST", "product", [](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonObject{{"id", 0}}}}).delayed(200);
    });
    screen->startNew();
    ProductDraft d = screen->draft();
    d.name = QStringLiteral("Doble clic");
    screen->setDraft(d);
    // Deliberately not awaited. The busy flag must already be set when the call returns, or a
    // quick second click could slip through.
    screen->save(ProductSaveAction::saveOnly);
    ASSERT_TRUE(screen->busy());
    EXPECT_FALSE(screen->canSaveFromHeader());
    awaitTask(screen->save(ProductSaveAction::saveOnly));
    // Waits for the first save to end before counting, so a second POST sent late would be seen
    // and no work is left running when the test finishes.
    ORBEL_TRY_VERIFY(!screen->busy());
    EXPECT_EQ(server.requests("POST", "product").size(), 1);
}

} // namespace
