// The products screen in the real window against the development shop: a
// variable product made from a template is created, found at the counter's
// catalogue, edited and deleted.
#include "AppTestSupport.h"

#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "ui/AppNav.h"
#include "app/RootView.h"
#include "backend/AppSection.h"
#include "backend/APIClient.h"
#include "backend/AuthService.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "catalog/ProductEditorPage.h"
#include "catalog/ProductsController.h"
#include "catalog/ProductListModel.h"
#include "catalog/ProductsListView.h"
#include "catalog/VariationValueMenu.h"
#include "platform/SecretStore.h"
#include "pos/CounterController.h"
#include "pos/POSCatalogModel.h"
#include "pos/POSView.h"
#include "store/AppDatabase.h"
#include "core/DisplayFormat.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/ReplyFilter.h"
#include "support/ScreenChecks.h"
#include "support/devserver/DevShop.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"
#include "ui/L10n.h"
#include "ui/OrbelSelect.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace {

template<typename T = QWidget>
T* find(QWidget* root, const QString& name)
{
    // Searches all levels below `root` and gives null when nothing has that name and type, so a
    // caller waits for the widget before using it.
    return root->findChild<T*>(name);
}

void pickValue(QWidget* screen, qint64 valueId)
{
    // The menu is looked up on every retry and must be enabled too, since a click on a disabled
    // one does nothing.
    ORBEL_TRY_VERIFY(find<VariationValueMenu>(screen, "variationValueMenu")
                     && find<VariationValueMenu>(screen, "variationValueMenu")->isEnabled());
    auto* menu = find<VariationValueMenu>(screen, "variationValueMenu");
    QTest::mouseClick(menu, Qt::LeftButton);
    ASSERT_TRUE(menu->isOpen());
    // Each entry of the popup is named after its value's id: for 101 the button is "value_101".
    QTest::mouseClick(menu->popup()->findChild<QPushButton*>(QStringLiteral("value_%1").arg(valueId)), Qt::LeftButton);
}

// Every stock the server gives for variation `variationId` becomes `figure`.
void serveStockOf(FakeBackend& server, qint64 variationId, const QJsonValue& figure)
{
    // The filter stays on the server after this function returns, so it captures the id and the
    // figure by copy.
    orbel::test::setReplyFilter(server, [variationId, figure](const FakeBackend::Request&, FakeBackend::Reply& reply) {
        orbel::test::changeEveryObject(reply, [&](QJsonObject& record) {
            // A variation may carry its number as "id" or be named by "variation_id" in another
            // record. A product or brand that happens to have the same id is left alone by the
            // next check, as it has no list of stock per location.
            const bool ours =
                record.value("id").toInteger() == variationId || record.value("variation_id").toInteger() == variationId;
            if (!ours || !record.value("variation_location_details").isArray())
                return;
            // Values taken out of a QJsonArray are copies, so changing them does not touch the
            // reply. The list is built again, with the other fields of each entry kept, and then
            // put back into the record.
            QJsonArray details;
            for (const QJsonValue& d : record.value("variation_location_details").toArray()) {
                QJsonObject detail = d.toObject();
                detail.insert("qty_available", figure);
                details.append(detail);
            }
            record.insert("variation_location_details", details);
        });
    });
}

void typeInto(QLineEdit* line, const QString& text)
{
    line->setFocus();
    // Selecting everything makes the typed text replace the old one instead of being added to it.
    line->selectAll();
    QTest::keyClicks(line, text);
    // Tab leaves the field, which makes a line edit report that editing has finished. Without it
    // the form might not take the value before the next click.
    QTest::keyClick(line, Qt::Key_Tab);
}

} // namespace

using ProductsEndToEndTest = apptest::ProgramTest;

TEST_F(ProductsEndToEndTest, VariableProductFromATemplateIsCreatedEditedAndDeleted)
{
    apptest::DevShopSignIn dev;
    FakeBackend& server = dev.server;

    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("rojo.png"));
    QImage red(32, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture));
    ProductEditorPage::setFileChooser([picture](QWidget*) { return picture; });

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    // The catalogue searches below read the local database, so the first synchronisation has to
    // bring the whole shop before anything is created.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
    // The products hub opens on its list.
    app.nav().setSection(AppSection::products);
    ORBEL_TRY_VERIFY(app.window().findChild<ProductsListView*>() != nullptr);
    auto* screen = app.window().findChild<ProductsListView*>();
    // The units are waited for along with the rows, so that the editor does not open before the
    // lists it offers have come.
    ORBEL_TRY_VERIFY(screen->controller().items().size() >= 8 && !screen->controller().units().isEmpty());

    // Create: a variable product from the "Color" template with two values, one with a picture.
    QTest::mouseClick(find<QPushButton>(screen, "newButton"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(find<QLineEdit>(screen, "nameField"));
    typeInto(find<QLineEdit>(screen, "nameField"), QStringLiteral("Funda MagSafe"));
    find<OrbelSelect>(screen, "productTypeSelect")->choose(QStringLiteral("variable"));
    // The template choice only appears once the type is "variable", and the templates themselves
    // come from the server, so both are waited for.
    ORBEL_TRY_VERIFY(find<OrbelSelect>(screen, "templateSelect") && screen->controller().variationTemplates().size() == 2);
    find<OrbelSelect>(screen, "templateSelect")->choose(qint64(1));
    pickValue(screen, 101);
    // Rows are named by group and by place in it: the first value becomes "variant_0_0", the
    // second "variant_0_1". Each row is awaited before the next step, so the menu is not opened
    // again halfway through a change.
    ORBEL_TRY_VERIFY(find(screen, "variant_0_0"));
    pickValue(screen, 102);
    ORBEL_TRY_VERIFY(find(screen, "variant_0_1"));
    QTest::mouseClick(find(screen, "variant_0_0")->findChild<QAbstractButton*>("variantPicture"), Qt::LeftButton);
    // The picture counts as taken when its content is in the draft, since that is what the save
    // sends. The button's look is not relied on.
    ORBEL_TRY_VERIFY(screen->controller().draft().variationGroups.first().variants.first().imageBase64.has_value());
    // The row is looked up again after the picture instead of being kept in a variable, so a form
    // that has rebuilt its rows leaves no stale pointer here.
    ORBEL_TRY_VERIFY(find(screen, "variant_0_0") && find(screen, "variant_0_0")->findChild<QLineEdit*>("saleTax"));
    typeInto(find(screen, "variant_0_0")->findChild<QLineEdit*>("saleTax"), QStringLiteral("15"));
    typeInto(find(screen, "variant_0_1")->findChild<QLineEdit*>("saleTax"), QStringLiteral("16"));
    QTest::mouseClick(find<QPushButton>(screen, "saveButton"), Qt::LeftButton);

    // The editor closing is the sign that the save went through; the request is only inspected
    // after that.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!find(screen, "productEditor"), 15000);
    ASSERT_EQ(server.requestCount("POST", "product"), 1);
    const QJsonObject created = server.requests("POST", "product").first().json();
    EXPECT_EQ(created.value("type"), "variable");
    // The key ends in the same group and variant places as the row, so "0_0" is the picture chosen
    // for the first value.
    EXPECT_FALSE(created.value("variation_images_0_0").toString().isEmpty());
    // A draft still without an id gives 0 and stops the test at the next line, before a path is
    // built from it.
    const qint64 id = screen->controller().draft().id.value_or(0);
    ASSERT_GT(id, 0);
    const QString path = QStringLiteral("product/%1").arg(id);
    EXPECT_GE(server.requestCount("GET", path), 1); // read back
    const QList<CatalogItem> rows = AppDatabase::shared().searchCatalog(QStringLiteral("Funda MagSafe"), 10);
    // The catalogue holds one row per variation, so a product with two values gives two rows.
    // Their names are sorted first because the order of the search is not what is being tested.
    ASSERT_EQ(rows.size(), 2);
    QStringList names{rows.at(0).name, rows.at(1).name};
    names.sort();
    EXPECT_EQ(names, (QStringList{"Funda MagSafe · Azul", "Funda MagSafe · Rojo"}));
    ASSERT_TRUE(screen->controller().selected());
    EXPECT_EQ(screen->controller().selected()->productId, id);

    // Edit: the stored group goes back under its id.
    ORBEL_TRY_VERIFY(find<QPushButton>(screen, "detailEdit") && !screen->controller().detailLoading());
    QTest::mouseClick(find<QPushButton>(screen, "detailEdit"), Qt::LeftButton);
    // New and edited products share the page and the field names. The title is what tells that the
    // form now belongs to the stored product.
    ORBEL_TRY_VERIFY(find<QLabel>(screen, "editorTitle") && find<QLabel>(screen, "editorTitle")->text() == QStringLiteral("Editar producto"));
    typeInto(find<QLineEdit>(screen, "nameField"), QStringLiteral("Funda MagSafe Pro"));
    QTest::mouseClick(find<QPushButton>(screen, "saveButton"), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("PUT", path) == 1 && !find(screen, "productEditor"), 15000);
    const QJsonObject edited = server.requests("PUT", path).first().json();
    // A group in "product_variation" would be a new one. The count of 0 there and 1 in the edit
    // object shows that the stored group is updated and not added a second time.
    EXPECT_EQ(edited.value("product_variation").toArray().size(), 0);
    EXPECT_EQ(edited.value("product_variation_edit").toObject().size(), 1);
    // Both variations take the product's new name, so the search must give two rows again, this
    // time from the local database after the save.
    ORBEL_TRY_COMPARE(AppDatabase::shared().searchCatalog(QStringLiteral("MagSafe Pro"), 10).size(), 2);

    // Delete: confirmed, verified by a read that finds nothing, rows gone.
    ORBEL_TRY_VERIFY(find<QPushButton>(screen, "deleteButton")->isEnabled());
    QTest::mouseClick(find<QPushButton>(screen, "deleteButton"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(find<QMessageBox>(screen, "deleteConfirm"));
    // The product has been read several times by now. Counting just before the confirmation lets
    // the later check tell the read that verifies the deletion from those earlier ones.
    const int readsBefore = server.requestCount("GET", path);
    QTest::mouseClick(find<QMessageBox>(screen, "deleteConfirm")->findChild<QPushButton*>("deleteConfirmButton"), Qt::LeftButton);
    // The shorter search matches the old and the new name alike, so a row left over from before
    // the rename would be caught as well.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(AppDatabase::shared().searchCatalog(QStringLiteral("MagSafe"), 10).isEmpty(), 15000);
    EXPECT_EQ(server.requestCount("DELETE", path), 1);
    EXPECT_GT(server.requestCount("GET", path), readsBefore);
    EXPECT_FALSE(screen->controller().selected());
    // The chooser is static and outlives this test, while the picture's folder is deleted with it.
    // Resetting it keeps a later test from being handed a path that is gone.
    ProductEditorPage::setFileChooser({});
}

// A price change saved from the editor sends back everything else as the
// server gave it (code, brand, category, unit, tax), and the counter charges
// the new price at once.
TEST_F(ProductsEndToEndTest, APriceChangeKeepsTheRestOfTheProductAndIsChargedAtTheCounter)
{
    apptest::DevShopSignIn dev;
    FakeBackend& server = dev.server;
    const QString token = dev.token;
    const QString path = QStringLiteral("product/12");
    // The server's record is taken before the program starts, as the yardstick for what the save
    // must send back. The answer wraps the product in a list, hence the first element.
    const QJsonObject loaded =
        awaitTask(APIClient::shared().getJSON(path, {}, token)).value("data").toArray().first().toObject();
    ASSERT_EQ(loaded.value("sku").toString(), QStringLiteral("V120"));

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
    // The counter has shown the old price before the change.
    app.nav().setSection(AppSection::pos);
    POSView* counter = nullptr;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((counter = app.window().findChild<POSView*>()) != nullptr
                                      && !counter->pos().catalog().isEmpty(),
                                  30000);
    app.nav().setSection(AppSection::products);
    ORBEL_TRY_VERIFY(app.window().findChild<ProductsListView*>() != nullptr);
    auto* screen = app.window().findChild<ProductsListView*>();
    // Searches the current rows on each call and returns a copy, so nothing points into a list
    // that a refresh may replace in the meantime.
    const auto item = [&]() -> std::optional<CatalogItem> {
        for (const CatalogItem& row : screen->controller().items()) {
            if (row.productId == 12)
                return row;
        }
        return std::nullopt;
    };
    // The brands are awaited as well, because the product's brand is one of the fields that must
    // come back unchanged.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(item().has_value() && !screen->controller().brands().isEmpty(), 15000);
    screen->controller().select(item());
    ORBEL_TRY_VERIFY(find<QPushButton>(screen, "detailEdit") && !screen->controller().detailLoading());
    // The list's SKU column and the detail's code chip name the same code.
    ORBEL_TRY_VERIFY(screen->controller().detail().has_value());
    {
        QString listed;
        const QAbstractItemModel* rows = screen->listView()->model();
        for (int r = 0; r < rows->rowCount(); ++r) {
            // The list's item number is the variation's, not the product's: product 12 is found
            // here as 120.
            if (rows->index(r, 0).data(ProductListModel::ItemRole).toLongLong() == 120)
                listed = rows->index(r, 0).data(ProductListModel::SkuRole).toString();
        }
        auto* chip = find(screen, "productDetail")->findChild<QLabel*>(QStringLiteral("pill"));
        ASSERT_TRUE(chip);
        EXPECT_EQ(listed, QStringLiteral("V120"));
        EXPECT_EQ(chip->text(), listed);
        // The detail's price is the one the list shows: with its tax.
        EXPECT_EQ(find<QLabel>(screen, "detailPrice")->text(), QStringLiteral("$3.50"));
    }
    QTest::mouseClick(find<QPushButton>(screen, "detailEdit"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(find<QLabel>(screen, "editorTitle") && find<QLabel>(screen, "editorTitle")->text() == QStringLiteral("Editar producto"));
    ORBEL_TRY_VERIFY(find(screen, "productPrices") && find(screen, "productPrices")->findChild<QLineEdit*>("saleTax"));
    // The number is written as the current locale writes it, "3.75" or "3,75", so that the field
    // reads the same amount wherever the test runs.
    typeInto(find(screen, "productPrices")->findChild<QLineEdit*>("saleTax"), QLocale().toString(3.75, 'f', 2));
    QTest::mouseClick(find<QPushButton>(screen, "saveButton"), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("PUT", path) == 1 && !find(screen, "productEditor"), 15000);

    const QJsonObject sent = server.requests("PUT", path).first().json();
    // The price typed with its tax must arrive as the price with tax. From here on 3.75 is
    // followed through the request, the detail and the cart, against the 3.50 shown before.
    EXPECT_DOUBLE_EQ(sent.value("single_dsp_inc_tax").toDouble(), 3.75);
    EXPECT_EQ(loaded.value("sku").toString(), QStringLiteral("V120"));
    for (const char* key : {"name", "type", "sku", "unit_id", "brand_id", "category_id", "tax", "enable_stock"}) {
        SCOPED_TRACE(key);
        // The values are compared as text, so a number 1 in one record and a "1" in the other
        // count as equal. Only a change of content fails.
        EXPECT_EQ(sent.value(QLatin1String(key)).toVariant().toString(), loaded.value(QLatin1String(key)).toVariant().toString());
    }
    EXPECT_EQ(sent.value("variation_id").toInteger(), 120);
    // The detail follows the save.
    ORBEL_TRY_VERIFY(find<QLabel>(screen, "detailPrice") && find<QLabel>(screen, "detailPrice")->text() == QStringLiteral("$3.75"));

    // The counter sells the product at the saved price.
    app.nav().setSection(AppSection::pos);
    // The counter is fetched again instead of using the pointer from before, as the window has
    // shown another section since then.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((counter = apptest::shownCounter(app)) != nullptr, 10000);
    CounterController& pos = counter->pos();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos.catalog().isEmpty(), 30000);
    auto* scan = counter->findChild<QLineEdit*>(QStringLiteral("productSearch"));
    scan->setFocus();
    // Typing the code and pressing Return is the counter's own way to add an article, so the price
    // comes from its catalogue and not from this test.
    QTest::keyClicks(scan, QStringLiteral("V120"));
    QTest::keyClick(scan, Qt::Key_Return);
    // A product that is not added leaves its reason in the error text, which is printed if the
    // wait runs out.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos.cart().size(), 1, 10000) << pos.errorText().toStdString();
    EXPECT_DOUBLE_EQ(pos.cart().first().unitPrice(), 3.75);
    pos.clear();
    apptest::endProgramWork();
}

// A stock the server gives as no figure ("1e309", a word) is unknown: the
// counter's tile, the products list and the detail show "—", not an empty
// shelf in red, and the counter refuses to sell it, saying why.
TEST_F(ProductsEndToEndTest, AStockTheServerGaveUnreadableShowsADashAndIsNotSoldBlind)
{
    // Two kinds of unreadable figure: "1e309" is written like a number but is above the largest
    // double, about 1.8e308, while "muchos" is no number at all. The shop and the program are
    // locals of the loop, so each figure gets a fresh start.
    for (const QJsonValue& figure : {QJsonValue(QStringLiteral("1e309")), QJsonValue(QStringLiteral("muchos"))}) {
        SCOPED_TRACE(figure.toString().toStdString());
        apptest::DevShopSignIn dev;
        // The filter goes in before the program starts, so even the first synchronisation brings
        // the unreadable stock.
        serveStockOf(dev.server, 120, figure);

        OrbelPosApp app;
        ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
        const std::optional<CatalogItem> stored = AppDatabase::shared().catalogItem(120);
        ASSERT_TRUE(stored.has_value());
        // The unknown stock is stored as NaN. It needs isnan, as NaN is not equal even to itself
        // and a plain comparison would always fail.
        EXPECT_TRUE(std::isnan(stored->qty));

        app.nav().setSection(AppSection::pos);
        POSView* counter = nullptr;
        ORBEL_TRY_VERIFY_WITH_TIMEOUT((counter = apptest::shownCounter(app)) != nullptr && !counter->pos().catalog().isEmpty(),
                                      30000);
        auto* grid = counter->findChild<QListView*>(QStringLiteral("catalogGrid"));
        ASSERT_TRUE(grid);
        // Finds the tile again on each call, so an index from before a catalogue refresh is never
        // used. The cast reaches item(), which the Qt base class does not have, and an empty
        // invalid index means that it is not there yet.
        const auto tile = [grid]() -> QModelIndex {
            for (int r = 0; r < grid->model()->rowCount(); ++r) {
                if (const POSProductItem* item = static_cast<POSCatalogModel*>(grid->model())->item(r);
                    item && item->variationId() == 120)
                    return grid->model()->index(r, 0);
            }
            return {};
        };
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(tile().isValid(), 15000);
        EXPECT_EQ(tile().data(POSCatalogModel::StockTextRole).toString(), QStringLiteral("\u2014"));
        // Unknown is not the same as none: the tile shows a dash but must not be marked as sold
        // out.
        EXPECT_FALSE(tile().data(POSCatalogModel::OutOfStockRole).toBool());
        CounterController& pos = counter->pos();
        auto* scan = counter->findChild<QLineEdit*>(QStringLiteral("productSearch"));
        scan->setFocus();
        QTest::keyClicks(scan, QStringLiteral("V120"));
        QTest::keyClick(scan, Qt::Key_Return);
        // The refusal must say that the stock could not be read. Checking the empty cart alone
        // would also pass if the code had simply not been found.
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(pos.errorText().contains(QStringLiteral("no se pudo leer")), 10000);
        EXPECT_TRUE(pos.cart().isEmpty());

        app.nav().setSection(AppSection::products);
        ORBEL_TRY_VERIFY(app.window().findChild<ProductsListView*>() != nullptr);
        auto* screen = app.window().findChild<ProductsListView*>();
        const auto item = [&]() -> std::optional<CatalogItem> {
            for (const CatalogItem& row : screen->controller().items()) {
                if (row.variationId == 120)
                    return row;
            }
            return std::nullopt;
        };
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(item().has_value(), 15000);
        // The list is checked through the roles its model hands out for painting, so no text has
        // to be read off the screen.
        const QAbstractItemModel* rows = screen->listView()->model();
        for (int r = 0; r < rows->rowCount(); ++r) {
            const QModelIndex index = rows->index(r, 0);
            if (index.data(ProductListModel::ItemRole).toLongLong() == 120) {
                EXPECT_EQ(index.data(ProductListModel::StockRole).toString(), QStringLiteral("\u2014"));
                EXPECT_FALSE(index.data(ProductListModel::StockAlertRole).toBool());
            }
        }
        screen->controller().select(item());
        ORBEL_TRY_VERIFY(!screen->controller().detailLoading() && screen->controller().detail().has_value());
        QList<QLabel*> shown;
        // The labels are collected inside the wait, because the detail may be loaded a moment
        // before its stock rows are built. At least one is required, so the loop below cannot pass
        // without checking anything.
        ORBEL_TRY_VERIFY(!(shown = find(screen, "productDetail")->findChildren<QLabel*>(QStringLiteral("branchQty"))).isEmpty());
        for (const QLabel* qty : shown) {
            EXPECT_EQ(qty->text(), QStringLiteral("\u2014"));
            EXPECT_FALSE(qty->styleSheet().contains(QStringLiteral("red")));
        }
        for (const QLabel* label : find(screen, "productDetail")->findChildren<QLabel*>()) {
            // Hidden labels are passed over, as they may hold a text that nobody sees. Of the
            // visible ones, none may claim that the product is out of stock.
            if (label->isVisible()) {
                EXPECT_NE(label->text(), QStringLiteral("Sin stock")) << label->objectName().toStdString();
            }
        }
        apptest::endProgramWork();
    }
}

// A product with variations: the list's SKU column and the detail's code
// chip both name the product's own code, and its editor shows names whole,
// at the smallest window and a common one.
TEST_F(ProductsEndToEndTest, AProductWithVariationsReadsAlikeInListDetailAndEditor)
{
    apptest::DevShopSignIn dev;

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1100, 700)));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
    app.nav().setSection(AppSection::products);
    ORBEL_TRY_VERIFY(app.window().findChild<ProductsListView*>() != nullptr);
    // A QPointer turns null if the window replaces the screen, so the check after each resize
    // stops the test instead of touching a deleted widget.
    const QPointer<ProductsListView> screen = app.window().findChild<ProductsListView*>();
    // One program goes through both sizes, so the second pass also shows that the layout copes
    // with a resize and not only with a fresh start.
    for (const QSize size : {QSize(1100, 700), QSize(1280, 860)}) {
        SCOPED_TRACE(size.width());
        app.window().resize(size);
        ASSERT_TRUE(screen);
        // "Batería externa 5": three colours, its own code SKU0005 beside V50…V52.
        const auto item = [&]() -> std::optional<CatalogItem> {
            for (const CatalogItem& row : screen->controller().items()) {
                if (row.productId == 5)
                    return row;
            }
            return std::nullopt;
        };
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(item().has_value() && !screen->controller().brands().isEmpty(), 15000);
        QString listed;
        const QAbstractItemModel* rows = screen->listView()->model();
        for (int r = 0; r < rows->rowCount(); ++r) {
            // The row is recognised by its variation, yet the code expected in it is the product's
            // own, SKU0005, and not that of the variation that stands for it.
            if (rows->index(r, 0).data(ProductListModel::ItemRole).toLongLong() == item()->variationId)
                listed = rows->index(r, 0).data(ProductListModel::SkuRole).toString();
        }
        EXPECT_EQ(listed, QStringLiteral("SKU0005"));
        screen->controller().select(item());
        ORBEL_TRY_VERIFY(find<QPushButton>(screen, "detailEdit") && !screen->controller().detailLoading()
                         && screen->controller().detail().has_value());
        QLabel* chip = nullptr;
        ORBEL_TRY_VERIFY((chip = find(screen, "productDetail")->findChild<QLabel*>(QStringLiteral("pill"))) != nullptr);
        EXPECT_EQ(chip->text(), listed);
        EXPECT_EQ(find<QLabel>(screen, "detailPrice")->text(), DisplayFormat::money(item()->price));

        // The list beside the detail leaves each name room before the SKU
        // column: "Batería externa 13" and "Batería externa 21" read whole.
        QListView* list = screen->listView();
        const QLabel* skuTitle = find<QLabel>(screen, "skuColumnTitle");
        ASSERT_TRUE(skuTitle);
        // Both sides of the comparison are brought into the screen's coordinates. The title and
        // the list have different parents, so their own x values could not be compared.
        const int skuX = skuTitle->mapTo(screen, QPoint(0, 0)).x();
        // Names are measured and not looked up as labels, since the rows are items of a view. The
        // font is the list's own, set to 13 pixels and semi-bold.
        QFont nameFont = list->font();
        nameFont.setPixelSize(13);
        nameFont.setWeight(QFont::DemiBold);
        int checked = 0;
        for (int r = 0; r < rows->rowCount(); ++r) {
            const QModelIndex index = rows->index(r, 0);
            const QRect rect = list->visualRect(index);
            // Rows scrolled out of sight are skipped, as only those on show are measured.
            if (!list->viewport()->rect().intersects(rect))
                continue;
            // The name starts 14 + 44 + 12 = 70 pixels from the row's left edge. With a row at x
            // 20 and a name 150 wide, the text runs from 90 to 240, and the SKU title may not
            // begin before 240. These figures must follow the row's layout if that changes.
            const int nameX = list->viewport()->mapTo(screen, rect.topLeft()).x() + 14 + 44 + 12;
            const QString name = index.data(Qt::DisplayRole).toString();
            EXPECT_LE(nameX + QFontMetrics(nameFont).horizontalAdvance(name), skuX) << name.toStdString();
            ++checked;
        }
        // Without a minimum, a list that showed nothing would pass the loop above. Five measured
        // rows are required at each size.
        EXPECT_GE(checked, 5);

        QTest::mouseClick(find<QPushButton>(screen, "detailEdit"), Qt::LeftButton);
        QWidget* editor = nullptr;
        ORBEL_TRY_VERIFY((editor = find(screen, "productEditor")) != nullptr && editor->isVisible());
        ORBEL_TRY_VERIFY(find<QLabel>(screen, "editorTitle")
                         && find<QLabel>(screen, "editorTitle")->text() == QStringLiteral("Editar producto"));
        // Pending layout work is done first, so the texts are measured at their final widths.
        QCoreApplication::processEvents();
        const QList<orbel::test::ScreenFinding> cut = orbel::test::clippedTexts(editor);
        EXPECT_TRUE(cut.isEmpty()) << "cut in the editor:" << orbel::test::describe(cut);
        screen->controller().cancelEditor();
        // The editor counts as left whether it is deleted or just hidden. This must be over before
        // the next size, which opens it again from the detail.
        ORBEL_TRY_VERIFY(!find(screen, "productEditor") || !find(screen, "productEditor")->isVisible());
    }
    apptest::endProgramWork();
}

// A live scheme or language switch (the desktop turning dark in the evening)
// waits while the product editor is open: what is typed stays, and the list
// takes the new look once the editor is left.
TEST_F(ProductsEndToEndTest, ASchemeOrLanguageSwitchKeepsWhatIsTypedInTheEditor)
{
    apptest::DevShopSignIn dev;
    // The starting look is fixed before the program is built, so the switches below are real
    // changes whatever an earlier test left behind.
    AppAppearance::shared().setMode(AppThemeMode::light);
    AppAppearance::shared().setLanguage(AppLang::es);
    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    app.nav().setSection(AppSection::products);
    ProductsListView* screen = nullptr;
    ORBEL_TRY_VERIFY((screen = app.window().findChild<ProductsListView*>()) != nullptr);
    ORBEL_TRY_VERIFY(!screen->controller().units().isEmpty());
    // `screen` is a plain pointer and cannot tell when its widget is deleted. This one can, and
    // the test uses it to tell a kept screen from a rebuilt one.
    const QPointer<ProductsListView> shown = screen;
    QTest::mouseClick(find<QPushButton>(screen, "newButton"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(find<QLineEdit>(screen, "nameField"));
    typeInto(find<QLineEdit>(screen, "nameField"), QStringLiteral("Funda a medio escribir"));

    AppAppearance::shared().setMode(AppThemeMode::dark);
    // The short wait runs the event loop, so a rebuild that was only queued would happen here and
    // be caught. Scheme and language change one after the other, each with its own wait.
    QTest::qWait(50);
    AppAppearance::shared().setLanguage(AppLang::en);
    QTest::qWait(50);
    // The same screen must still be there with its editor open. A rebuilt one would have cleared
    // the pointer, and the typed name with it.
    ASSERT_TRUE(shown && find(shown, "productEditor") && find(shown, "productEditor")->isVisible());
    EXPECT_EQ(find<QLineEdit>(shown, "nameField")->text(), QStringLiteral("Funda a medio escribir"));

    QTest::mouseClick(find<QPushButton>(shown, "cancelButton"), Qt::LeftButton);
    // Leaving the editor lets the postponed rebuild happen. The old screen must really be gone
    // before the search, which could otherwise find it again.
    ORBEL_TRY_VERIFY(!shown);
    ProductsListView* rebuilt = nullptr;
    ORBEL_TRY_VERIFY((rebuilt = app.window().findChild<ProductsListView*>()) != nullptr && rebuilt->isVisible());
    EXPECT_EQ(find<QPushButton>(rebuilt, "newButton")->text(), L10n::t(QStringLiteral("common.new")));
    // Guards the check above: if the language had not changed, button and translation would both
    // say "Nuevo" and still agree.
    EXPECT_NE(L10n::t(QStringLiteral("common.new")), QStringLiteral("Nuevo"));
    // The window colour's lightness runs from 0 for black to 1 for white, so below 0.5 means that
    // the dark scheme has reached the new screen.
    EXPECT_LT(rebuilt->palette().color(QPalette::Window).lightnessF(), 0.5);
    // The appearance is shared by the whole process, so it is put back to what the test started
    // from and later tests are not left with English or the dark scheme.
    AppAppearance::shared().setLanguage(AppLang::es);
    AppAppearance::shared().setMode(AppThemeMode::light);
}
