// The counter's start-up against the shop, the catalogue ingest, the filters
// and the scanner.
#include "CounterFixture.h"

#include "backend/AuthSession.h"
#include "backend/NetworkAccess.h"
#include "catalog/OpeningStockController.h"
#include "core/POSVariationOption.h"
#include "store/AppDatabase.h"
#include "store/LocalLocation.h"
#include "store/CatalogItem.h"
#include "ui/PaymentMethodArt.h"
#include "ui/POSPaymentMethod.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/ReadEndsWithOwner.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QSettings>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace postest {
namespace {

using CatalogTest = CounterFixture;

// The overselling flag goes into the shop first because the settings are read while
// bootstrapOnline runs. The results are then checked in three places: the controller, QSettings
// and the database.
TEST_F(CatalogTest, BootstrapLoadsLocationsSettingsListsProductsAndTheWalkIn)
{
    shop->allowOverselling = true;
    bootstrapOnline();
    ASSERT_EQ(pos->branches().size(), 2);
    EXPECT_EQ(pos->selectedBranch()->id, 1);
    ASSERT_EQ(pos->paymentMethods().size(), 3);
    EXPECT_EQ(pos->paymentMethods().at(1).accountID, 2);
    EXPECT_TRUE(pos->allowOverselling());
    EXPECT_TRUE(pos->yappyEnabled());
    // Read through a fresh QSettings rather than from the controller, which proves the value was
    // saved and not just held in memory.
    EXPECT_TRUE(QSettings().value(QStringLiteral("orbelpos_yappy_enabled")).toBool());
    EXPECT_EQ(QSettings().value(QStringLiteral("orbelpos_default_sales_tax")).toInt(), 3);
    // Polled because the lists may still be arriving when bootstrapOnline returns; the plain
    // checks below run once the warranties are in.
    ORBEL_TRY_COMPARE(pos->warranties().size(), 2);
    EXPECT_EQ(pos->staff().first().name, QStringLiteral("Caja Principal cajero"));
    EXPECT_EQ(pos->commissionAgents(), pos->staff());
    EXPECT_EQ(pos->tables().size(), 2);
    EXPECT_EQ(pos->selectedCustomer()->id, orbel::test::CounterShop::walkInId);
    EXPECT_EQ(pos->customerQuery(), QStringLiteral("Cliente genérico (walk-in)"));
    // The locations are kept for the next start without a network.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_desk")), 2);
    EXPECT_EQ(server.requests("GET", QStringLiteral("product")).first().queryValue(QStringLiteral("location_id")),
              QStringLiteral("1"));

    // A second bootstrap only re-runs the local rules.
    const int before = int(server.requests().size());
    pos->bootstrap(token);
    EXPECT_EQ(int(server.requests().size()), before);
}

TEST_F(CatalogTest, FailedLocationsRequestShowsItsErrorAndLoadsNothingElse)
{
    server.on("GET", QStringLiteral("business-location"), FakeBackend::Reply::json(QJsonObject{{"message", "Sin permiso"}}, 403));
    pos->bootstrap(token);
    // Waiting for the error first gives the two zero counts their meaning: they are read after the
    // refusal was handled, not before the controller had a chance to ask. The text shown is the
    // message from the 403 body.
    ORBEL_TRY_COMPARE(pos->errorText(), QStringLiteral("Sin permiso"));
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("business-details")), 0);
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("product")), 0);
}

// A counter opened while the server is out of reach reads its locations,
// settings and lists once a sync reaches the server again.
TEST_F(CatalogTest, CounterOpenedWithTheServerDownLoadsOnceASyncReachesIt)
{
    bool down = true;
    // The lambda holds a reference to the local flag, so setting it to false further down brings
    // the server back without installing another guard. Returning nullopt lets the request through
    // to its normal handler.
    server.setGuard([&down](const FakeBackend::Request&) -> std::optional<FakeBackend::Reply> {
        if (down)
            return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        return std::nullopt;
    });
    pos->bootstrap(token);
    ORBEL_TRY_VERIFY(!pos->errorText().isEmpty());
    EXPECT_TRUE(pos->typesOfService().isEmpty());

    down = false;
    // No sync is run here. The signal alone has to make the counter repeat the load that failed,
    // without a second bootstrap call.
    Q_EMIT SyncEngine::shared().runEnded();
    ORBEL_TRY_VERIFY(!pos->typesOfService().isEmpty() && !pos->staff().isEmpty());
    // The guard refers to a local of this test while the server belongs to the fixture, so it is
    // removed before that local goes out of scope.
    server.setGuard({});
}

TEST_F(CatalogTest, IngestBuildsTilesAndRowsAndKeepsWhatOnlyTheDownloadKnows)
{
    // The full download stored these; the counter knows nothing of them.
    CatalogItem downloaded;
    // Variation 30 is also one of the variations in the funda record ingested below, so the ingest
    // meets an existing row and has to merge into it instead of replacing it.
    downloaded.productId = 3;
    downloaded.variationId = 30;
    downloaded.name = QStringLiteral("Funda silicona · Negro");
    downloaded.subCategoryName = QStringLiteral("Fundas");
    downloaded.brandName = QStringLiteral("Orbel");
    downloaded.unitName = QStringLiteral("Unidad");
    downloaded.purchasePrice = 3.2;
    AppDatabase::shared().upsertCatalogItem(downloaded, std::nullopt);

    // A single variation named DUMMY means a product without options: its tile gets no options and
    // takes the variation's own code, C-80 instead of P8. The tax-inclusive price is 0, so the
    // price falls back to default_sell_price, 4.5.
    const QJsonObject dummy{{"id", 8}, {"name", "Cable"}, {"sku", "P8"},
                            {"product_variations", QJsonArray{QJsonObject{{"name", "DUMMY"}, {"variations", QJsonArray{
                                QJsonObject{{"id", 80}, {"name", "DUMMY"}, {"sub_sku", "C-80"}, {"sell_price_inc_tax", 0},
                                            {"default_sell_price", 4.5}}}}}}}};
    const QJsonObject empty{{"id", 9}, {"name", "Sin variaciones"}};
    const QJsonObject hidden{{"id", 10}, {"name", "Interno"}, {"not_for_selling", 1}};
    // Four records give two tiles: the one without variations and the one marked not_for_selling
    // are left out. The funda goes in first yet Cable comes out first, so tiles do not follow the
    // order of the records.
    QList<QJsonObject> records{shop->products.at(2), dummy, empty, hidden};
    const QList<POSProductItem> tiles = pos->ingestProducts(records, 1);

    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles.at(0).name(), QStringLiteral("Cable"));
    EXPECT_EQ(tiles.at(0).sku(), QStringLiteral("C-80"));
    EXPECT_TRUE(tiles.at(0).options().isEmpty());
    EXPECT_DOUBLE_EQ(tiles.at(0).price(), 4.5);
    const POSProductItem& funda = tiles.at(1);
    ASSERT_EQ(funda.options().size(), 2);
    EXPECT_EQ(funda.options().first().name(), QStringLiteral("Color: Negro"));
    // With several options the tile keeps the product's own code. Its stock is 12 while the row of
    // variation 30 holds 6, so the tile's figure covers more than that one variation.
    EXPECT_EQ(funda.sku(), QStringLiteral("P3"));
    EXPECT_DOUBLE_EQ(*funda.stock(), 12);

    const std::optional<CatalogItem> row = AppDatabase::shared().catalogItem(30);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, QStringLiteral("Funda silicona · Negro"));
    EXPECT_DOUBLE_EQ(row->qty, 6);
    // The category was left unset in the downloaded row, so it can only come from the ingest.
    // Subcategory, brand, unit and purchase price must survive from the download; an ingest that
    // wrote the whole row afresh would blank them.
    EXPECT_EQ(row->categoryName, QStringLiteral("Accesorios"));
    EXPECT_EQ(row->subCategoryName, QStringLiteral("Fundas"));
    EXPECT_EQ(row->brandName, QStringLiteral("Orbel"));
    EXPECT_EQ(row->unitName, QStringLiteral("Unidad"));
    EXPECT_DOUBLE_EQ(row->purchasePrice, 3.2);
    EXPECT_FALSE(AppDatabase::shared().catalogItem(90).has_value());
    // Looked up by product because variation ids are a separate range: variation 10 belongs to
    // another product, whose row is read just below.
    EXPECT_FALSE(AppDatabase::shared().catalogItemByProduct(10).has_value());

    // Without a location the stock of every location counts.
    pos->ingestProducts({shop->products.at(0)}, std::nullopt);
    EXPECT_DOUBLE_EQ(AppDatabase::shared().catalogItem(10)->qty, 15);
}

// A server name cannot reorder what is drawn after it (a right-to-left
// override made "Funda<RLO>gpj.exe" read "Fundaexe.jpg") nor end early at a
// NUL: the counter's tile, the stored row and the catalogue's list get the
// name without them; letters of any script stay.
TEST_F(CatalogTest, ServerNamesLoseBidiControlsAndNuls)
{
    // The control characters are joined in as code points so they can be seen in the source. Four
    // must go: U+202E, U+2066, U+2069 and the NUL. The Arabic word and the spaces stay, and the
    // text after the NUL must not be cut off.
    const QString spoofed = QStringLiteral("Funda ") + QChar(0x202E) + QStringLiteral("gpj.exe") + QChar(0x2066)
                            + QStringLiteral(" تجربة") + QChar(0x2069) + QChar(u'\0') + QStringLiteral(" completa");
    const QString shown = QStringLiteral("Funda gpj.exe تجربة completa");
    const QJsonObject record{{"id", 77}, {"name", spoofed}, {"sku", "P77"}, {"enable_stock", 0},
                             {"product_variations", QJsonArray{QJsonObject{{"name", "DUMMY"}, {"variations", QJsonArray{
                                 QJsonObject{{"id", 770}, {"name", "DUMMY"}, {"sell_price_inc_tax", 5}}}}}}}};
    const QList<POSProductItem> tiles = pos->ingestProducts({record}, 1);
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles.first().name(), shown);
    EXPECT_EQ(AppDatabase::shared().catalogItem(770)->name, shown);
}

// Location names from the server lose bidi controls and NULs where they are
// read: the counter's locations, the stored copy the header and every list
// read, offline too. So do the labels of the location's payment methods, as
// the counter, the other forms and a sale's payment lines read them.
TEST_F(CatalogTest, LocationNamesLoseBidiControlsAndNuls)
{
    // Removing the override does not turn the letters round: they stay in the order they were
    // sent, so the expected name is "Tienda latneC".
    shop->locations[0].insert("name", QStringLiteral("Tienda ") + QChar(0x202E) + QStringLiteral("latneC"));
    shop->locations[1].insert("name", QStringLiteral("Sucursal") + QChar(u'\0') + QStringLiteral(" Norte") + QChar(0x2066));
    const QString spoofedLabel = QStringLiteral("Yappy ") + QChar(0x202E) + QStringLiteral("oinim") + QChar(u'\0');
    const QString shownLabel = QStringLiteral("Yappy oinim");
    // Both locations get the same labels, so the lookup by method key further down gives the same
    // answer whichever location it draws on. The change has to precede bootstrapOnline, which
    // reads the locations.
    for (QJsonObject& location : shop->locations)
        location.insert("payment_methods",
                        QJsonArray{QJsonObject{{"name", "cash"}, {"label", "Efectivo"}},
                                   QJsonObject{{"name", "custom_pay_1"}, {"label", spoofedLabel}}});
    bootstrapOnline();
    for (const POSBranch& branch : pos->branches()) {
        ASSERT_EQ(branch.paymentMethods.size(), 2);
        EXPECT_EQ(branch.paymentMethods.at(1).label, shownLabel);
        // The stored payload is parsed again, as a reader without the controller would do it, so
        // the label has to be clean on this path as well as in the branch held in memory.
        const QList<POSPaymentMethod> stored = POSPaymentMethod::fromLocationPayload(
            AppDatabase::shared().locationPayload(branch.id));
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored.at(1).label, shownLabel);
    }
    EXPECT_EQ(PaymentMethodArt::fallbackLabel(QStringLiteral("custom_pay_1")), shownLabel);
    // A sale's payment line brings its own raw label, independent of the locations loaded above,
    // and the name displayed for it must still come out clean.
    const QJsonObject line{{"method", "custom_pay_1"}, {"method_label", spoofedLabel}};
    EXPECT_EQ(PaymentMethodArt::displayName(QStringLiteral("custom_pay_1"), line), shownLabel);
    QStringList names;
    for (const POSBranch& branch : pos->branches())
        names << branch.name;
    // The branches are sorted here because their order is not what is tested. The stored names
    // below are compared unsorted, so that check also relies on AppDatabase returning Sucursal
    // before Tienda, although the shop lists them the other way round.
    names.sort();
    const QStringList clean{QStringLiteral("Sucursal Norte"), QStringLiteral("Tienda latneC")};
    EXPECT_EQ(names, clean);
    QStringList stored;
    for (const LocalLocation& location : AppDatabase::shared().locations())
        stored << location.name;
    EXPECT_EQ(stored, clean);
}

TEST_F(CatalogTest, AnswerForAnEarlierLocationIsDroppedButStored)
{
    bootstrapOnline();
    // The 300 ms delay keeps the second location's answer pending while the first location is
    // selected again, so two product requests overlap.
    server.on("GET", QStringLiteral("product"), [this](const FakeBackend::Request& request) {
        QList<QJsonObject> rows{shop->products.at(0)};
        return FakeBackend::pagedReply(rows, request, 50).delayed(300);
    });
    pos->selectBranch(pos->branches().at(1), token);
    // Selecting a branch empties the catalogue at once, before any answer, so tiles with the
    // previous location's stock cannot be sold in the meantime.
    EXPECT_TRUE(pos->catalog().isEmpty());
    const POSBranch first = pos->branches().at(0);
    POSBranch other = first;
    pos->selectBranch(other, token);
    // Three requests: one from the bootstrap, one for the second location and one for the return
    // to the first. Waiting for the third makes sure the loading flag checked next belongs to the
    // final selection.
    ORBEL_TRY_COMPARE(server.requestCount("GET", QStringLiteral("product")), 3);
    ORBEL_TRY_VERIFY(!pos->isCatalogLoading());
    ASSERT_EQ(pos->catalog().size(), 1);
    // Tables were asked for the second location only after the first answer.
    ORBEL_TRY_VERIFY(server.requestCount("GET", QStringLiteral("table")) >= 2);
    EXPECT_EQ(server.requests("GET", QStringLiteral("table")).last().queryValue(QStringLiteral("location_id")),
              QStringLiteral("1"));
}

// Opening stock saved in the products section reaches the tile already on
// the counter: it shows and sells this location's own figure (not the
// other location's, not the total) without a manual sync.
TEST_F(CatalogTest, SavedOpeningStockIsSoldAtOnceFromTheTileOnScreen)
{
    // Location 1 starts with 0 and the other location with 30, so a tile showing the total or the
    // wrong location would read 30 instead of 0.
    shop->addProduct(70, QStringLiteral("Funda Rugged"), 12, 0, 30);
    bootstrapOnline();
    // Searches the catalogue afresh on each call and returns a copy, since the save below has to
    // change the tile on screen; a copy kept from before would go on showing the old stock.
    const auto tileOf = [this]() -> std::optional<POSProductItem> {
        for (const POSProductItem& t : pos->catalog()) {
            if (t.productId() == 70)
                return t;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(tileOf());
    // The fallback of -1 tells a tile without a stock figure apart from one whose stock is really
    // 0.
    EXPECT_DOUBLE_EQ(tileOf()->stock().value_or(-1), 0);

    // One location, one variation and no stocks give the editor exactly one row, the row 0 that is
    // filled in below.
    server.on("GET", "product/70/opening-stock",
              FakeBackend::Reply::json(QJsonObject{
                  {"data", QJsonObject{{"product", QJsonObject{{"name", "Funda Rugged"}}},
                                       {"locations", QJsonArray{QJsonObject{{"id", 1}, {"name", "Caja Principal"}}}},
                                       {"variations", QJsonArray{QJsonObject{{"id", 700}, {"purchase_price", 4}}}},
                                       {"stocks", QJsonObject{}}}}}));
    server.on("POST", "product/70/opening-stock", FakeBackend::Reply::json(QJsonObject{{"success", true}}));
    // Works because product 70 was the last one added. Its replacement holds 25 at location 1, and
    // the same record answers the single-product read, so that the server agrees with what the
    // editor saves.
    shop->products.removeLast();
    const QJsonObject stocked = shop->addProduct(70, QStringLiteral("Funda Rugged"), 12, 25, 30);
    server.on("GET", "product/70", FakeBackend::Reply::json(QJsonObject{{"data", stocked}}));

    AuthSession session;
    OpeningStockController editor(session, 70, [] {});
    awaitTask(editor.load());
    ASSERT_EQ(editor.rows().size(), 1);
    editor.setQuantity(0, 25);
    awaitTask(editor.save());
    ASSERT_FALSE(editor.error().has_value());

    ORBEL_TRY_COMPARE(tileOf()->stock().value_or(-1), 25.0);
    // Selling 25 and then being refused one more pins the limit at exactly 25. The other
    // location's 30, or the total of 55, would let the 26th through.
    EXPECT_TRUE(pos->addToCart(*tileOf(), 25, std::nullopt));
    EXPECT_FALSE(pos->addToCart(*tileOf(), 1, std::nullopt));
    // The one list request is the bootstrap's own, so the tile got its new stock without the
    // catalogue being loaded again.
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("product")), 1);
}

TEST_F(CatalogTest, ScannerReadsQuantitiesAndCodes)
{
    shop->allowOverselling = true;
    bootstrapOnline();
    // This item is put in the local store and not in the shop, so the SKU770 case shows that a
    // scan also finds products missing from the loaded catalogue.
    storeItem(77, 770, QStringLiteral("Adaptador solo local"), 2, 50);
    struct Case {
        const char* typed;
        qint64 variation;
        double quantity;
        const char* info;
    };
    // The quantity may stand before or after the code, joined by * or x, with or without spaces,
    // and the case of the code does not matter. A comma is a decimal mark: "1,5x SKU20" puts 1.5
    // in the cart, though the notice says +1.
    const Case cases[] = {
        {"3*SKU10", 10, 3, "+3 Cable USB-C"},
        {"2 x sku10", 10, 2, "+2 Cable USB-C"},
        {"SKU20*2", 20, 2, "+2 Cargador 20W"},
        {"1,5x SKU20", 20, 1.5, "+1 Cargador 20W"},
        {"SKU31", 31, 1, "Funda silicona"},
        {"SKU770", 770, 1, "Adaptador solo local"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        pos->clear();
        pos->setProductQuery(QString::fromUtf8(c.typed));
        ASSERT_TRUE(pos->scanProductQuery(true, true));
        ASSERT_EQ(pos->cart().size(), 1);
        EXPECT_EQ(pos->cart().first().variationId(), c.variation);
        EXPECT_DOUBLE_EQ(pos->cart().first().quantity(), c.quantity);
        EXPECT_EQ(pos->infoText(), QString::fromUtf8(c.info));
        EXPECT_TRUE(pos->productQuery().isEmpty());
    }
    // A quantity no shop sells in one line is refused with its reason; the
    // text stays for the cashier to mend.
    for (const char* typed : {"99999999999999999999*SKU10", "SKU10 x 100000", "0*SKU10"}) {
        SCOPED_TRACE(typed);
        pos->clear();
        pos->setProductQuery(QString::fromUtf8(typed));
        EXPECT_FALSE(pos->scanProductQuery(true, true));
        EXPECT_TRUE(pos->cart().isEmpty());
        // Start and end are checked apart, which leaves open how the refused quantity is written
        // between the quotes.
        EXPECT_TRUE(pos->errorText().startsWith(QStringLiteral("La cantidad «"))) << pos->errorText().toStdString();
        EXPECT_TRUE(pos->errorText().endsWith(QStringLiteral("» no es válida para una venta.")));
        EXPECT_EQ(pos->productQuery(), QString::fromUtf8(typed));
    }
    // "carga" is part of "Cargador 20W", which is in the catalogue, but a scan does not settle for
    // part of a name.
    pos->setProductQuery(QStringLiteral("carga"));
    EXPECT_FALSE(pos->scanProductQuery(true, true));
    EXPECT_EQ(pos->errorText(), QStringLiteral("No se encontró «carga»."));
    EXPECT_EQ(pos->productQuery(), QStringLiteral("carga"));
    EXPECT_TRUE(pos->scanProductQuery(false, false));
}

TEST_F(CatalogTest, VisibleCatalogFiltersAndFillsFromTheStore)
{
    bootstrapOnline();
    EXPECT_EQ(pos->catalogCategories(),
              (QStringList{QStringLiteral("Accesorios"), QStringLiteral("Cables"), QStringLiteral("Cargadores"),
                           QStringLiteral("Repuestos")}));
    pos->setCategoryFilter(QStringLiteral("Repuestos"));
    EXPECT_EQ(pos->visibleCatalog().size(), 2);
    pos->setCategoryFilter(QString());
    storeItem(88, 880, QStringLiteral("Cable lightning local"), 3, 4);
    // The quantity prefix is taken off before matching, so this searches for "cable". The loaded
    // tile comes first and the item found in the store follows it.
    pos->setProductQuery(QStringLiteral("3 x cable"));
    const QList<POSProductItem> visible = pos->visibleCatalog();
    ASSERT_EQ(visible.size(), 2);
    EXPECT_EQ(visible.at(0).name(), QStringLiteral("Cable USB-C"));
    EXPECT_EQ(visible.at(1).productId(), 88);
    // The product's name does not contain this word, so the match has to come from something other
    // than the name.
    pos->setProductQuery(QStringLiteral("azul"));
    ASSERT_FALSE(pos->visibleCatalog().isEmpty());
    EXPECT_EQ(pos->visibleCatalog().first().name(), QStringLiteral("Funda silicona"));
}

TEST_F(CatalogTest, AControllerGoneMidReadStopsWaitingForIt)
{
    // A repair editor's counter goes with its screen: the reads it leaves
    // must not wait for the server. The time limit is set far past the wait
    // below, so only the abort can end them in time.
    NetworkAccess::setIdleTimeoutOverride(600000);
    // The override outlives this test unless it is undone. A destructor does that even when a
    // failed ASSERT returns early.
    struct RestoreLimit
    {
        ~RestoreLimit() { NetworkAccess::setIdleTimeoutOverride(std::nullopt); }
    } restore;
    // A well-formed answer with a record in it, so that if a destroyed controller's read were
    // still handled there would be something to write. It is due after 120 s, far sooner than the
    // 600 s idle limit.
    const QJsonObject late{{"data", QJsonArray{QJsonObject{{"id", 77}, {"name", "Tarde"}}}}};
    for (const char* path : {"business-location", "business-details", "product", "contactapi", "repair-checklist"})
        server.on("GET", QString::fromLatin1(path), FakeBackend::Reply::json(late).delayed(120000));

    struct Case
    {
        const char* name;
        const char* path;
        std::function<void(CounterController&)> start;
    };
    const Case cases[] = {
        {"locations", "business-location", [](CounterController& c) { c.bootstrap(token); }},
        {"settings", "business-details", [](CounterController& c) { c.loadPOSSettings(token); }},
        {"products", "product", [](CounterController& c) { c.searchProducts(token, false); }},
        {"customers", "contactapi", [](CounterController& c) {
             c.setCustomerQuery(QStringLiteral("Ana"));
             c.searchCustomers(token);
         }},
        {"repair lists", "repair-checklist", [](CounterController& c) { c.loadRepairMeta(token, std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own controller without a bootstrap, so the read under test is the one
        // its start function makes. The second callback destroys that controller, which leaves pos
        // null after each case.
        pos = std::make_unique<CounterController>();
        ASSERT_NO_FATAL_FAILURE(orbel::test::expectReadEndsWithItsOwner(
            server, QString::fromLatin1(c.path), [&] { c.start(*pos); }, [&] { pos.reset(); }));
    }
    // Nothing of the late answers was written.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_desk")), 0);
}

} // namespace
} // namespace postest
