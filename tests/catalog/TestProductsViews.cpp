// The products screen's widgets, offscreen, with the exact texts a user sees.
#include "ProductsFixture.h"

#include "backend/AuthSession.h"
#include "ui/ScreenText.h"
#include "catalog/AvailabilityStrip.h"
#include "catalog/ProductEditorPage.h"
#include "catalog/ProductListModel.h"
#include "catalog/ProductsListView.h"
#include "catalog/VariationValueMenu.h"
#include "store/AppDatabase.h"
#include "support/AwaitTask.h"
#include "support/FifoWitness.h"
#include "support/QtWait.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSelectPopup.h"
#include "ui/OrbelSurface.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrl>

using namespace cattest;
using orbel::test::FakeBackend;

namespace {

class ProductsViews : public ProductsFixture
{
protected:
    void SetUp() override
    {
        ProductsFixture::SetUp();
        AppDatabase::shared().setMeta(QStringLiteral("products_full_ok"), QStringLiteral("1"));
    }

    void TearDown() override
    {
        view.reset();
        ProductsFixture::TearDown();
    }

    void open(bool launchCreate = false)
    {
        screen.reset(); // it held the session replaced here
        session = std::make_unique<AuthSession>();
        view = std::make_unique<ProductsListView>(*session, launchCreate);
        view->resize(1200, 800);
        view->show();
        // The appearance bootstrap loads the reference lists, the templates and the first page.
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(view->controller().items().size() >= 5
                                          && !view->controller().variationTemplates().isEmpty(), 15000);
    }

    // A new product made variable in the editor: its variation type select shows.
    void startVariableProduct()
    {
    open();
    view->controller().startNew();
    ORBEL_TRY_VERIFY(child<OrbelSelect>("productTypeSelect"));
    child<OrbelSelect>("productTypeSelect")->choose(QStringLiteral("variable"));
    ORBEL_TRY_VERIFY(child<OrbelSelect>("templateSelect") != nullptr);
    }

    template<typename T = QWidget>
    T* child(const QString& name) const
    {
        return view->findChild<T*>(name);
    }

    QStringList texts(const QString& parentName) const
    {
        QStringList out;
        for (QLabel* label : child(parentName)->findChildren<QLabel*>()) {
            if (label->isVisibleTo(view.get()) && !label->text().isEmpty())
                out << label->text();
        }
        return out;
    }

    void clickRow(qint64 productId)
    {
        const int row = [&] {
            for (int i = 0; i < view->model()->rowCount(); ++i) {
                if (view->controller().items().at(i).productId == productId)
                    return i;
            }
            return -1;
        }();
        ASSERT_GE(row, 0);
        QListView* list = view->listView();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(view->model()->index(row)).center());
    }

    std::unique_ptr<ProductsListView> view;
};

TEST_F(ProductsViews, ListRowsShowNameSubtitleSkuPriceAndStock)
{
    run(QStringLiteral("UPDATE ob_sku SET qty=0 WHERE product_id=2"));
    open();
    ProductListModel* model = view->model();
    const auto rowOf = [&](qint64 product) {
        for (int i = 0; i < model->rowCount(); ++i) {
            if (view->controller().items().at(i).productId == product)
                return model->index(i);
        }
        return QModelIndex();
    };
    // Read after the first page was written and the stock set back to 0 for product 2.
    run(QStringLiteral("UPDATE ob_sku SET qty=0, brand_name=NULL WHERE product_id=2"));
    run(QStringLiteral("UPDATE ob_sku SET qty=2.6, brand_name='Anker', sku='', product_sku=NULL WHERE product_id=1"));
    storeItem(60, 600, QStringLiteral("Servicio técnico"), 5, 0, false);
    view->controller().reload();
    EXPECT_EQ(child<QLabel>("productsCount")->text(), QStringLiteral("6 en catálogo"));
    EXPECT_EQ(child<QLabel>("productsTitle")->text(), QStringLiteral("Productos"));
    const QModelIndex cable = rowOf(1);
    EXPECT_EQ(cable.data(ProductListModel::SubtitleRole), QStringLiteral("Anker · Cables"));
    EXPECT_EQ(cable.data(ProductListModel::SkuRole), QStringLiteral("—"));
    EXPECT_EQ(cable.data(ProductListModel::PriceRole), QStringLiteral("$5.50"));
    EXPECT_EQ(cable.data(ProductListModel::StockRole), QStringLiteral("3"));
    const QModelIndex charger = rowOf(2);
    EXPECT_EQ(charger.data(ProductListModel::SubtitleRole), QStringLiteral("Cargadores"));
    EXPECT_EQ(charger.data(ProductListModel::StockRole), QStringLiteral("0"));
    EXPECT_TRUE(charger.data(ProductListModel::StockAlertRole).toBool());
    const QModelIndex service = rowOf(60);
    EXPECT_EQ(service.data(ProductListModel::SubtitleRole), QString());
    EXPECT_EQ(service.data(ProductListModel::StockRole), QStringLiteral("—"));
    EXPECT_FALSE(service.data(ProductListModel::StockAlertRole).toBool());

    // A search that matches nothing shows the empty state with its button.
    auto* search = child<QLineEdit>("searchField");
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Buscar nombre o SKU"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("zzz"));
    EXPECT_EQ(child<QLabel>("productsCount")->text(), QStringLiteral("0 en catálogo"));
    EXPECT_TRUE(child("productsEmpty")->isVisible());
    EXPECT_TRUE(texts("productsEmpty").contains(QStringLiteral("Sin productos")));
    EXPECT_TRUE(child<QPushButton>("emptyNewButton")->isVisible());
}

// The list holds its first products; the count says how many the catalogue
// (or the search) has in all.
TEST_F(ProductsViews, CountSaysHowManyProductsThereAreBeyondTheList)
{
    QList<CatalogItem> many;
    for (int i = 0; i < 620; ++i) {
        CatalogItem row;
        row.productId = 1000 + i;
        row.variationId = 10000 + i;
        row.name = QStringLiteral("Funda modelo %1").arg(i);
        row.sku = QStringLiteral("FM%1").arg(i);
        many << row;
    }
    ASSERT_EQ(AppDatabase::shared().upsertCatalogItems(many, std::nullopt), many.size());
    open();
    view->controller().reload();
    ASSERT_LT(view->controller().items().size(), 620);
    const QString all = text(QStringLiteral("SELECT COUNT(DISTINCT product_id) FROM ob_sku WHERE not_for_selling=0"));
    ASSERT_GE(all.toInt(), 620);
    EXPECT_EQ(child<QLabel>("productsCount")->text(), all + QStringLiteral(" en catálogo"));
    auto* search = child<QLineEdit>("searchField");
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("modelo funda"));
    ORBEL_TRY_COMPARE(child<QLabel>("productsCount")->text(), QStringLiteral("620 en catálogo"));
}

TEST_F(ProductsViews, HeaderButtonsFollowTheRights)
{
    grant({QStringLiteral("product.view")});
    open();
    EXPECT_FALSE(child<QPushButton>("deleteButton")->isVisible());
    EXPECT_FALSE(child<QPushButton>("newButton")->isVisible());
    view.reset();
    grant({QStringLiteral("product.delete"), QStringLiteral("product.create")});
    open();
    auto* remove = child<QPushButton>("deleteButton");
    EXPECT_TRUE(remove->isVisible());
    EXPECT_FALSE(remove->isEnabled()); // nothing selected
    EXPECT_EQ(child<QPushButton>("newButton")->text(), QStringLiteral("Nuevo"));
}

// A description's style sheet and script are markup, not its text, also when
// nothing else in it reads as text.
TEST_F(ProductsViews, ADescriptionShowsNoStyleOrScriptBlock)
{
    for (QJsonObject& product : shop->products) {
        if (product.value("id").toInteger() == 1)
            product.insert("product_description",
                           QStringLiteral("<STYLE type=\"text/css\">\np { color: red; }\n</STYLE><script>alert(1)</script>"));
    }
    open();
    clickRow(1);
    ORBEL_TRY_VERIFY(!view->controller().detailLoading() && child<QLabel>("descriptionText"));
    EXPECT_EQ(child<QLabel>("descriptionText")->text().simplified(), QString());
}

// A megabyte of name and of description reaches the detail cut to what a
// screen shows, ending in "…"; the whole name and description are still
// there to copy.
TEST_F(ProductsViews, AHugeNameAndDescriptionAreCutWithTheWholeNameToCopy)
{
    QString longName = QStringLiteral("Cable ");
    while (longName.size() < 1024 * 1024)
        longName += QStringLiteral("muy largo ");
    for (QJsonObject& product : shop->products) {
        if (product.value("id").toInteger() == 1) {
            product.insert("name", longName);
            product.insert("product_description", QStringLiteral("<p>") + longName + QStringLiteral("</p>"));
        }
    }
    open();
    clickRow(1);
    ORBEL_TRY_VERIFY(!view->controller().detailLoading() && child<QLabel>("descriptionText"));
    for (const char* name : {"detailName", "descriptionText"}) {
        SCOPED_TRACE(name);
        const QString shown = child<QLabel>(name)->text();
        EXPECT_LE(shown.size(), ScreenText::kMostShown + 1);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_TRUE(longName.startsWith(shown.chopped(1)));
    }
    auto* copy = child<QLabel>("detailName")->findChild<QAction*>(QStringLiteral("copyWholeText"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text(), QStringLiteral("Copiar el texto completo"));
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().size(), longName.size());
    // The whole description too, not as far as the screen read it.
    auto* copyDescription = child<QLabel>("descriptionText")->findChild<QAction*>(QStringLiteral("copyWholeText"));
    ASSERT_TRUE(copyDescription);
    copyDescription->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed(), longName.trimmed());
    // The list's row and its tooltip show as much as a row holds.
    const QAbstractItemModel* rows = view->listView()->model();
    for (int row = 0; row < rows->rowCount(); ++row) {
        for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
            EXPECT_LE(rows->index(row, 0).data(role).toString().size(), ScreenText::kMostShown + 1) << row;
    }
}

// A description is the server's text: a style sheet or picture it names on
// this computer is never read. A FIFO is the witness: opening it to read
// blocks until a writer comes, so a watcher acting as that writer sees any
// reader at once and lets it go on (the test then fails instead of hanging).
TEST_F(ProductsViews, DescriptionNamingLocalFilesReadsNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const orbel::test::FifoWitness witness(dir.filePath(QStringLiteral("pipe.css")));
    ASSERT_TRUE(witness.made());
    const QString& fifo = witness.path();
    const QString url = QUrl::fromLocalFile(fifo).toString();
    for (QJsonObject& product : shop->products) {
        if (product.value("id").toInteger() == 1)
            product.insert("product_description",
                           QStringLiteral("<link rel=\"stylesheet\" href=\"%1\"><link rel=\"stylesheet\" href=\"%2\">"
                                          "<p>Cable <b>trenzado</b><img src=\"%1\"></p>")
                               .arg(fifo, url));
    }
    open();
    clickRow(1);
    ORBEL_TRY_VERIFY(!view->controller().detailLoading() && child<QLabel>("descriptionText"));
    EXPECT_EQ(child<QLabel>("descriptionText")->text().trimmed(), QStringLiteral("Cable trenzado"));
    // The editor lays the same text out, pictures included.
    QTest::mouseClick(child<QPushButton>("detailEdit"), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(child<QTextEdit>("descriptionEditor"), 15000);
    auto* editor = child<QTextEdit>("descriptionEditor");
    editor->grab();
    EXPECT_EQ(witness.opened(), 0) << "a file named by the description was opened";
}

TEST_F(ProductsViews, DetailShowsFactsPillsStockAndTheStrip)
{
    open();
    // The list stays where it is when the strip appears above it, so the
    // next click lands on the row under the pointer.
    const auto listTop = [this] { return view->listView()->mapTo(view.get(), QPoint(0, 0)).y(); };
    const int before = listTop();
    clickRow(3);
    ORBEL_TRY_VERIFY(!view->controller().detailLoading() && view->controller().detail()
                     && view->controller().detail()->variantStocks.size() == 2);
    ORBEL_TRY_VERIFY(child("detailStrip") != nullptr);
    const QStringList shown = texts("productDetail");
    // The headline is what the customer pays, as the list shows it; the
    // facts give the selling price without tax.
    EXPECT_EQ(child<QLabel>("detailPrice")->text(), QStringLiteral("$9.75"));
    for (const char* text : {"Funda silicona", "$9.11", "Producto único", "Stock por sucursal",
                             "Toque un color u opción para ver cada sucursal", "Ficha", "Clasificación y precios",
                             "Código de barras", "C128", "Venta", "Tienda Central", "Sucursal Norte", "12", "Total    24"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text << " in " << shown.join(" | ").toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Compra")));
    // The product's kind is named in the shop's language, not as the server keys it.
    EXPECT_FALSE(shown.contains(QStringLiteral("Single")));
    EXPECT_TRUE(child<QPushButton>("detailEdit"));
    EXPECT_FALSE(child<QPushButton>("detailHistory")); // no stock history registered
    // The header shows the strip too; a chip focuses its variation, a second click clears it.
    auto* strip = child<AvailabilityStrip>("headerStrip");
    EXPECT_TRUE(strip->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(listTop(), before);
    QTest::mouseClick(strip->chip(31), Qt::LeftButton);
    EXPECT_EQ(view->controller().stockFocusId(), 31);
    ORBEL_TRY_VERIFY(texts("productDetail").contains(QStringLiteral("6")));
    QTest::mouseClick(child<AvailabilityStrip>("headerStrip")->chip(31), Qt::LeftButton);
    EXPECT_FALSE(view->controller().stockFocusId());
}

// A right-to-left override or a NUL in the server's product or location
// names reorders or cuts nothing in the detail pane: the names are shown
// without them.
TEST_F(ProductsViews, DetailNamesLoseBidiControlsAndNuls)
{
    const QChar rlo(0x202E);
    const QChar nul(u'\0');
    for (QJsonObject& product : shop->products) {
        if (product.value("id").toInteger() != 3)
            continue;
        product.insert("name", QStringLiteral("Funda ") + rlo + QStringLiteral("gpj.exe") + nul + QStringLiteral(" roja"));
        product.insert("product_locations",
                       QJsonArray{QJsonObject{{"id", 1}, {"name", QStringLiteral("Tienda ") + rlo + QStringLiteral("latneC")}},
                                  QJsonObject{{"id", 2}, {"name", QStringLiteral("Sucursal") + nul + QStringLiteral(" Norte")}}});
    }
    open();
    clickRow(3);
    ORBEL_TRY_VERIFY(!view->controller().detailLoading() && view->controller().detail()
                     && view->controller().detail()->name.startsWith(QStringLiteral("Funda")));
    const QStringList shown = texts("productDetail");
    for (const char* text : {"Funda gpj.exe roja", "Tienda latneC", "Sucursal Norte"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text << " in " << shown.join(" | ").toStdString();
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains(rlo) || text.contains(nul)) << text.toStdString();
}

TEST_F(ProductsViews, DeleteGoesThroughTheConfirmationAndRefusalAlerts)
{
    open();
    clickRow(2);
    QTest::mouseClick(child<QPushButton>("deleteButton"), Qt::LeftButton);
    auto* confirm = child<QMessageBox>("deleteConfirm");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->windowTitle(), QStringLiteral("Eliminar producto"));
    EXPECT_EQ(confirm->text(), QStringLiteral("Esta acción no se puede deshacer. ¿Eliminar «Cargador 20W» del catálogo?"));
    confirm->findChild<QPushButton*>("deleteConfirmButton")->click();
    ORBEL_TRY_COMPARE(count("SELECT COUNT(*) FROM ob_sku WHERE product_id=2"), 0);
    ORBEL_TRY_VERIFY(!view->controller().selected());

    clickRow(1);
    run(QStringLiteral("INSERT INTO ob_ticket_line(sale_uuid,product_id,variation_id,name,qty,price) VALUES ('s',1,10,'x',1,1)"));
    QTest::mouseClick(child<QPushButton>("deleteButton"), Qt::LeftButton);
    auto* blocked = child<QMessageBox>("deleteBlocked");
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->windowTitle(), QStringLiteral("No se puede eliminar"));
    blocked->findChild<QPushButton*>("blockedOk")->click();
    ORBEL_TRY_VERIFY(!view->controller().deleteBlocked());
}

// The editor's Cancel, Save and Change photo are the catalogue's own buttons
// with their symbols, Save on the accent fill, not Qt's stock grey buttons.
TEST_F(ProductsViews, EditorButtonsAreTheCataloguesOwn)
{
    open();
    QTest::mouseClick(child<QPushButton>("newButton"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(child("productEditor") && child("productEditor")->isVisible());
    ProductDraft d = view->controller().draft();
    d.name = QStringLiteral("Funda");
    view->controller().setDraft(d);
    for (const char* name : {"cancelButton", "saveButton", "changePicture"}) {
        auto* button = child<QPushButton>(name);
        ASSERT_TRUE(button) << name;
        EXPECT_FALSE(button->icon().isNull()) << name;
    }
    auto* save = child<QPushButton>("saveButton");
    ASSERT_TRUE(save->isEnabled());
    const QImage picture = save->grab().toImage();
    const QColor fill = picture.pixelColor(picture.width() / 2, int(3 * save->devicePixelRatioF()));
    const QColor accent = OrbelSurface::accent();
    EXPECT_LT(std::abs(fill.red() - accent.red()) + std::abs(fill.green() - accent.green()) + std::abs(fill.blue() - accent.blue()), 30)
        << fill.name().toStdString() << " against " << accent.name().toStdString();
}

TEST_F(ProductsViews, EditorTitlesSectionsAndTheSaveRule)
{
    open();
    QTest::mouseClick(child<QPushButton>("newButton"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(child("productEditor") && child("productEditor")->isVisible());
    EXPECT_EQ(child<QLabel>("editorTitle")->text(), QStringLiteral("Nuevo producto"));
    QStringList sections;
    for (QLabel* title : child("productEditor")->findChildren<QLabel*>("sectionTitle"))
        sections << title->text();
    EXPECT_EQ(sections, (QStringList{"1  Básicos", "2  Stock y detalles", "3  Precios", "4  Campos adicionales",
                                     "5  Guardar y continuar"}));
    EXPECT_TRUE(child("sectionContinue")->isVisible());
    EXPECT_TRUE(child("continueAnother"));
    EXPECT_FALSE(child("continueOpeningStock")); // no opening-stock editor registered
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(child(QStringLiteral("customField%1").arg(i)));

    EXPECT_FALSE(child<QPushButton>("saveButton")->isEnabled());
    struct Case {
        const char* name;
        bool header;
        bool more;
    };
    for (const Case& c : {Case{"   ", false, false}, Case{"\n", true, false}, Case{" Funda ", true, true}}) {
        ProductDraft d = view->controller().draft();
        d.name = QString::fromLatin1(c.name);
        view->controller().setDraft(d);
        EXPECT_EQ(child<QPushButton>("saveButton")->isEnabled(), c.header) << c.name;
        EXPECT_EQ(child<QPushButton>("continueAnother")->isEnabled(), c.more) << c.name;
    }

    // Alert quantity shows only while stock is managed; the typed text stays.
    auto* alert = child<QLineEdit>("alertQtyField");
    alert->setFocus();
    QTest::keyClicks(alert, QStringLiteral("3"));
    child<QCheckBox>("enableStockToggle")->click();
    ORBEL_TRY_VERIFY(!child<QLineEdit>("alertQtyField"));
    EXPECT_EQ(view->controller().draft().alertQty, QStringLiteral("3"));

    // Both tax type selects edit the same field.
    child<OrbelSelect>("priceTaxTypeSelect")->choose(QStringLiteral("inclusive"));
    ORBEL_TRY_COMPARE(child<OrbelSelect>("taxTypeSelect")->selection().toString(), QStringLiteral("inclusive"));

    // With no category there is only the empty sub-category; the related units leave out the main unit.
    EXPECT_EQ(child<OrbelSelect>("subCategoryPicker")->choices().size(), 1);
    EXPECT_EQ(child<OrbelSelect>("subCategoryPicker")->choices().first().title, QStringLiteral("Sin subcategoría"));
    EXPECT_FALSE(child("subUnitChips")->findChild<QPushButton*>("chip_1"));
    EXPECT_TRUE(child("subUnitChips")->findChild<QPushButton*>("chip_2"));

    // An existing product: "Editar producto" and no last section.
    view->controller().cancelEditor();
    clickRow(1);
    ORBEL_TRY_VERIFY(!view->controller().detailLoading() && child<QPushButton>("detailEdit"));
    QTest::mouseClick(child<QPushButton>("detailEdit"), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(child<QLabel>("editorTitle")
                                      && child<QLabel>("editorTitle")->text() == QStringLiteral("Editar producto"), 15000);
    EXPECT_FALSE(child("sectionContinue")->isVisible());
}

TEST_F(ProductsViews, ReturnSavesExceptInsideTheDescription)
{
    open();
    view->controller().startNew();
    ORBEL_TRY_VERIFY(child<QLineEdit>("nameField"));
    auto* description = child<QTextEdit>("descriptionEditor");
    auto* name = child<QLineEdit>("nameField");
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("Vidrio templado"));
    description->setFocus();
    QTest::keyClicks(description, QStringLiteral("Uno"));
    QTest::keyClick(description, Qt::Key_Return);
    QTest::keyClicks(description, QStringLiteral("Dos"));
    EXPECT_EQ(server.requestCount("POST", "product"), 0);
    EXPECT_TRUE(view->controller().draft().description.contains(QStringLiteral("Dos")));
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    ORBEL_TRY_COMPARE(server.requestCount("POST", "product"), 1);
    EXPECT_EQ(server.requests("POST", "product").first().json().value("name"), "Vidrio templado");
    ORBEL_TRY_VERIFY(!child("productEditor"));
}

TEST_F(ProductsViews, VariableEditorTemplateSelectValueMenuAndChips)
{
    ASSERT_NO_FATAL_FAILURE(startVariableProduct());
    EXPECT_FALSE(child("productPrices"));
    auto* select = child<OrbelSelect>("templateSelect");
    ASSERT_EQ(select->choices().size(), 3);
    EXPECT_EQ(select->choices().at(0).title, QStringLiteral("Seleccione un tipo"));
    EXPECT_EQ(select->choices().at(1).subtitle, QStringLiteral("3 valores"));
    EXPECT_EQ(select->placeholder(), QStringLiteral("Color, talla, tipo…"));
    select->choose(qint64(1));
    ORBEL_TRY_VERIFY(child<VariationValueMenu>("variationValueMenu") != nullptr);
    EXPECT_EQ(child<QLabel>("groupName")->text(), QStringLiteral("Color"));
    EXPECT_EQ(child<QLabel>("groupHint")->text(), QStringLiteral("Elija un valor de la lista, por ejemplo Rojo o 128."));
    // The used template is no longer offered.
    EXPECT_EQ(child<OrbelSelect>("templateSelect")->choices().size(), 2);

    auto* menu = child<VariationValueMenu>("variationValueMenu");
    EXPECT_EQ(menu->text(), QStringLiteral("Seleccione un valor"));
    QTest::mouseClick(menu, Qt::LeftButton);
    ASSERT_TRUE(menu->isOpen());
    menu->popup()->findChild<QPushButton*>("value_101")->click();
    ORBEL_TRY_COMPARE(view->controller().draft().variationGroups.first().variants.size(), 1);
    ORBEL_TRY_VERIFY(child<QLabel>("variantTitle") && child<QLabel>("variantTitle")->text() == QStringLiteral("Rojo"));
    EXPECT_FALSE(child("variant_0_0")->findChild<QLineEdit*>("variantValue")); // a template value is not typed

    for (qint64 value : {102, 103}) {
        ProductVariationTemplateValue v{value, value == 102 ? "Azul" : "Negro"};
        view->controller().addTemplateValue(0, v);
    }
    ORBEL_TRY_VERIFY(child<VariationValueMenu>("variationValueMenu")
                     && child<VariationValueMenu>("variationValueMenu")->text() == QStringLiteral("Todos los valores están agregados"));
    EXPECT_FALSE(child<VariationValueMenu>("variationValueMenu")->isEnabled());

    // Location chips toggle the set.
    auto* chip = child("locationChips")->findChild<QPushButton*>("chip_1");
    ASSERT_TRUE(chip);
    chip->click();
    ORBEL_TRY_COMPARE(view->controller().draft().locationIds, (QSet<qint64>{1, 2}));
    child("locationChips")->findChild<QPushButton*>("chip_2")->click();
    ORBEL_TRY_COMPARE(view->controller().draft().locationIds, QSet<qint64>{1});
}

// A reference list arriving while a list of the editor is open (a slow
// connection just after "Nuevo") leaves that list open under the user; the
// form takes the new references once it is closed.
TEST_F(ProductsViews, AnOpenListStaysOpenWhileReferencesArriveAndTheFormFollowsOnClose)
{
    ASSERT_NO_FATAL_FAILURE(startVariableProduct());
    const QPointer<OrbelSelect> select = child<OrbelSelect>("templateSelect");
    ASSERT_EQ(select->choices().size(), 3);
    select->openPopup();
    ORBEL_TRY_VERIFY(select->isOpen());

    products->templates << QJsonObject{{"id", 3}, {"name", "Talla"},
                                       {"values", QJsonArray{QJsonObject{{"id", 301}, {"name", "M"}}}}};
    orbel::test::awaitTask(view->controller().loadVariationTemplates());
    ASSERT_EQ(view->controller().variationTemplates().size(), 3);
    EXPECT_FALSE(orbel::test::waitFor([&] { return !select || !select->isOpen(); }, 500))
        << (select ? "the list closed under the user" : "the select was rebuilt under its open list");

    ASSERT_TRUE(select && select->isOpen());
    QTest::keyClick(select->popup(), Qt::Key_Escape);
    ORBEL_TRY_VERIFY(child<OrbelSelect>("templateSelect") && child<OrbelSelect>("templateSelect")->choices().size() == 4);
}

TEST_F(ProductsViews, PriceFieldsRecomputeTheOthersInACommaLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    open();
    view->controller().startNew();
    ProductDraft d = view->controller().draft();
    d.taxId = 3; // ITBMS 7 %
    d.profitPercent = 20;
    view->controller().setDraft(d);
    ORBEL_TRY_VERIFY(child("productPrices") && child("productPrices")->findChild<QLineEdit*>("purchase"));
    auto* purchase = child("productPrices")->findChild<QLineEdit*>("purchase");
    purchase->setFocus();
    QTest::keyClicks(purchase, QStringLiteral("12,5"));
    QTest::keyClick(purchase, Qt::Key_Tab);
    ORBEL_TRY_COMPARE(view->controller().draft().purchasePrice, 12.5);
    EXPECT_DOUBLE_EQ(view->controller().draft().sellPriceIncTax, 12.5 * 1.07 * 1.2);
    EXPECT_EQ(child("productPrices")->findChild<QLineEdit*>("sale")->text(), QStringLiteral("15"));
    // A price worked out from another shows to the cent; the draft keeps it whole.
    auto* saleTax = child("productPrices")->findChild<QLineEdit*>("saleTax");
    saleTax->setFocus();
    saleTax->selectAll();
    QTest::keyClicks(saleTax, QStringLiteral("3,5"));
    QTest::keyClick(saleTax, Qt::Key_Tab);
    ORBEL_TRY_COMPARE(view->controller().draft().sellPriceIncTax, 3.5);
    EXPECT_DOUBLE_EQ(view->controller().draft().sellPrice, 3.5 / 1.07);
    EXPECT_EQ(child("productPrices")->findChild<QLineEdit*>("sale")->text(), QStringLiteral("3.27"));
    QLocale::setDefault(before);
}

// The program writes a thousand as "1,500": typed back, it is a thousand and
// five hundred, not one and a half; "1.500" reads two ways and is refused
// with both readings on the editor's banner, the draft untouched.
TEST_F(ProductsViews, GroupedPricesAreStoredAsTheirAmount)
{
    open();
    view->controller().startNew();
    ORBEL_TRY_VERIFY(child("productPrices") && child("productPrices")->findChild<QLineEdit*>("sale"));
    const auto type = [&](const char* name, const QString& text) {
        auto* line = child("productPrices")->findChild<QLineEdit*>(name);
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Tab);
    };
    type("sale", QStringLiteral("1,500"));
    ORBEL_TRY_COMPARE(view->controller().draft().sellPrice, 1500.0);
    type("purchase", QStringLiteral("1,234.50"));
    ORBEL_TRY_COMPARE(view->controller().draft().purchasePrice, 1234.5);
    type("purchase", QStringLiteral("1.500"));
    ORBEL_TRY_VERIFY(child<QLabel>("editorBanner")->isVisible());
    EXPECT_TRUE(child<QLabel>("editorBanner")->text().contains(QStringLiteral("1500"))) << child<QLabel>("editorBanner")->text().toStdString();
    EXPECT_EQ(view->controller().draft().purchasePrice, 1234.5);
    EXPECT_EQ(child("productPrices")->findChild<QLineEdit*>("purchase")->text(), QStringLiteral("1234.5"));
}

} // namespace

