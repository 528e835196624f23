// Screenshots of the products hub and its pages, sheets, the opening-stock
// editor and the stock history sheet, in light and dark, Spanish and
// Arabic. Each picture is checked for what it must show.
#include "ProductsFixture.h"

#include "backend/AuthSession.h"
#include "catalog/CatalogLook.h"
#include "catalog/CatalogSimpleList.h"
#include "catalog/CatalogSimpleListController.h"
#include "catalog/CatalogVariationController.h"
#include "catalog/CatalogVariationView.h"
#include "catalog/HubControls.h"
#include "catalog/OpeningStockController.h"
#include "catalog/OpeningStockEditor.h"
#include "catalog/ProductHistoryController.h"
#include "catalog/ProductHistorySheet.h"
#include "catalog/ProductHubView.h"
#include "catalog/ProductLabelPrintController.h"
#include "catalog/ProductLabelPrintView.h"
#include "catalog/ProductPriceUpdateController.h"
#include "catalog/ProductPriceUpdateView.h"
#include "catalog/SellingPriceGroupController.h"
#include "catalog/SellingPriceGroupView.h"
#include "catalog/StockMoveModel.h"
#include "store/AppDatabase.h"
#include "support/CatalogHubShop.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/AppThemeMode.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelLineEdit.h"
#include "ui/OrbelSurface.h"

#include <QAbstractSpinBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

using namespace cattest;

namespace {

// Adds a stocked hub to the products fixture and offers the checks on pictures. The test saves
// each screen first and then compares areas of the same image, so a failure can be looked at in
// the saved file.
class CatalogScreenshots : public ProductsFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first, since the hub's data is built on the server, shop and
        // products it prepares. The products_full_ok mark is written before bootstrap() so that it
        // is already there when that runs.
        ProductsFixture::SetUp();
        hub = std::make_unique<orbel::test::CatalogHubShop>(server, *shop, *products);
        AppDatabase::shared().setMeta(QStringLiteral("products_full_ok"), QStringLiteral("1"));
        bootstrap();
    }

    void TearDown() override
    {
        // The looks change the appearance of the whole application, so it is put back before the
        // base tears down.
        orbel::test::restoreAppearance();
        ProductsFixture::TearDown();
    }

    static QImage save(QWidget& widget, const QString& name)
    {
        // Writes the picture to the screenshot folder and also returns it, so the checks work on
        // exactly what was saved.
        return orbel::test::grabScreenshot(widget, QStringLiteral(ORBEL_SCREENSHOT_DIR), name);
    }

    // Most of an area has this colour (a background, not a border).
    static bool background(const QImage& image, const QRect& area, const QColor& expected)
    {
        return orbel::test::mostlyColour(image, area, expected, 8);
    }

    // Some pixel of the area is close to this colour (bars, marks).
    static bool contains(const QImage& image, const QRect& area, const QColor& expected)
    {
        // One matching pixel is enough, unlike background(), because bars and marks may cover just
        // a small part of the area.
        return orbel::test::colourCount(image, area, expected, 10) > 0;
    }

    std::unique_ptr<orbel::test::CatalogHubShop> hub;
};

TEST_F(CatalogScreenshots, HubPagesSheetsAndStockInLightDarkSpanishArabic)
{
    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        const bool rtl = look.rtl();
        SCOPED_TRACE(look.name());
        // The look is put on before any widget is built, and the widgets are local to the round.
        // Each look therefore starts with fresh pages and no selection or queue left from the one
        // before.
        orbel::test::wear(look);
        const QString suffix = look.suffix();

        // The hub on the warranties page, settings open.
        ProductHubView view(*session);
        view.resize(1280, 800);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setSettingsExpanded(true);
        view.setRoute(ProductHubRoute::warranties);
        // page() gives the page of the current route, so it is fetched again after each setRoute.
        // The cast gives null if the route led to a page of another type.
        auto* warranties = qobject_cast<CatalogSimpleList*>(view.page());
        ASSERT_TRUE(warranties);
        ORBEL_TRY_VERIFY(warranties->controller().rows().size() == 5);
        const QImage hubImage = save(view, QStringLiteral("hub-warranties") + suffix);
        QWidget* sidebar = view.findChild<QWidget*>(QStringLiteral("hubSidebar"));
        const QPoint sideAt = sidebar->mapTo(&view, QPoint(0, 0));
        // The sidebar is on the left in Spanish and on the right in Arabic. In a window 1280 wide,
        // its left edge must be past 640 exactly when the look runs from the right.
        EXPECT_EQ(sideAt.x() > view.width() / 2, rtl);
        // The patch starts 40 pixels above the sidebar's foot and is 30 high, so it ends 10 short
        // of the edge and keeps clear of the border.
        EXPECT_TRUE(background(hubImage, QRect(sideAt + QPoint(20, sidebar->height() - 40), QSize(200, 30)),
                               Hub::sidebarColor(dark)));
        EXPECT_EQ(warranties->table()->model()->index(2, 0).data().toString(), QStringLiteral("Pantalla"));
        EXPECT_EQ(warranties->table()->model()->index(2, 2).data().toString(),
                  QStringLiteral("Cubre defectos de fábrica. No cubre golpes & humedad."));
        EXPECT_EQ(warranties->table()->model()->index(3, 2).data().toString(), QStringLiteral("—"));
        EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("hubHeader"))->text(),
                  rtl ? QStringLiteral("المنتجات") : QStringLiteral("PRODUCTOS"));

        // Its editor sheet.
        warranties->controller().open(warranties->controller().rows()[2]);
        ORBEL_TRY_VERIFY(warranties->editor() && warranties->editor()->isVisible());
        const QImage sheet = save(*warranties->editor(), QStringLiteral("hub-warranty-sheet") + suffix);
        // A strip of 60 by 6 pixels at the bottom centre of the sheet, where its plain panel
        // colour should show.
        EXPECT_TRUE(background(sheet, QRect(sheet.width() / 2 - 30, sheet.height() - 8, 60, 6), Hub::panelColor(dark)));
        EXPECT_EQ(warranties->editor()->findChild<QLabel*>(QStringLiteral("hubSheetTitle"))->text(),
                  QStringLiteral("Editar garantía"));
        warranties->controller().closeEditor();

        // Categories as a tree.
        view.setRoute(ProductHubRoute::categories);
        auto* categories = qobject_cast<CatalogSimpleList*>(view.page());
        ORBEL_TRY_VERIFY(!categories->controller().rows().isEmpty());
        // Opens category 1, whose children are then counted under the first row of the model: the
        // tree must give 2.
        categories->controller().toggleExpanded(1);
        save(view, QStringLiteral("hub-categories") + suffix);
        EXPECT_EQ(categories->table()->model()->rowCount(categories->table()->model()->index(0, 0)), 2);

        view.setRoute(ProductHubRoute::variations);
        auto* variations = qobject_cast<CatalogVariationView*>(view.page());
        ORBEL_TRY_VERIFY(variations->controller().rows().size() == 2);
        save(view, QStringLiteral("hub-variations") + suffix);
        variations->controller().select(variations->controller().rows()[0]);
        ORBEL_TRY_VERIFY(variations->editor() && variations->editor()->isVisible());
        save(*variations->editor(), QStringLiteral("hub-variation-sheet") + suffix);
        // One chip per value of the chosen variation, three in this case.
        EXPECT_EQ(variations->editor()->findChildren<QPushButton*>(QStringLiteral("valueChip")).size(), 3);
        variations->controller().closeEditor();

        view.setRoute(ProductHubRoute::priceGroups);
        auto* groups = qobject_cast<SellingPriceGroupView*>(view.page());
        // Both conditions are needed: the page must have finished loading and also hold its two
        // groups, or the picture could show a half-filled page.
        ORBEL_TRY_VERIFY(!groups->controller().loading() && groups->controller().rows().size() == 2);
        save(view, QStringLiteral("hub-price-groups") + suffix);

        view.setRoute(ProductHubRoute::prices);
        auto* prices = qobject_cast<ProductPriceUpdateView*>(view.page());
        ORBEL_TRY_VERIFY(!prices->controller().items().isEmpty());
        // A ticked row and a price together are what enable the apply button, so both are set
        // before the picture is taken.
        prices->controller().toggle(prices->controller().items().first().variationId);
        prices->controller().setNewPrice(12.5);
        const QImage pricesImage = save(view, QStringLiteral("hub-prices") + suffix);
        EXPECT_TRUE(view.findChild<QPushButton*>(QStringLiteral("priceApply"))->isEnabled());

        view.setRoute(ProductHubRoute::labels);
        auto* labels = qobject_cast<ProductLabelPrintView*>(view.page());
        ORBEL_TRY_VERIFY(!labels->controller().catalog().isEmpty());
        // Exactly one label is queued, which is why the print button is expected in the singular
        // in both languages.
        labels->controller().add(labels->controller().catalog().first());
        const QImage labelsImage = save(view, QStringLiteral("hub-labels") + suffix);
        // The preview card is white with black bars whatever the scheme.
        QWidget* bars = view.findChild<QWidget*>(QStringLiteral("previewBars"));
        ASSERT_TRUE(bars && bars->isVisible());
        const QPoint barsAt = bars->mapTo(&view, QPoint(0, 0));
        // A strip 4 pixels high across the whole width crosses bars and gaps alike, so both black
        // and white must appear in it. In the dark look this shows that the card did not take the
        // dark colours.
        EXPECT_TRUE(contains(labelsImage, QRect(barsAt, QSize(bars->width(), 4)), Qt::black));
        EXPECT_TRUE(contains(labelsImage, QRect(barsAt, QSize(bars->width(), 4)), Qt::white));
        // In the chosen language.
        EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("labelPrint"))->text(),
                  rtl ? QStringLiteral("طباعة ملصق واحد") : QStringLiteral("Imprimir 1 etiqueta"));

        // The opening stock of the two-variation case and its history.
        OpeningStockEditor editor(*session, 3, [] {});
        editor.resize(1100, 700);
        editor.show();
        ORBEL_TRY_VERIFY(!editor.controller().loading());
        ASSERT_EQ(editor.controller().rows().size(), 4);
        const QImage stock = save(editor, QStringLiteral("opening-stock") + suffix);
        // The page's margin beside the cards, away from the scroll bar.
        EXPECT_TRUE(background(stock, QRect(rtl ? editor.width() - 16 : 4, editor.height() - 16, 12, 8),
                               CatalogLook::pageBackground(dark)));
        EXPECT_TRUE(editor.findChild<QWidget*>(QStringLiteral("stockCard1")));
        // Four lines are more than the page holds: it scrolls, every field
        // keeps its height instead of being squeezed flat.
        for (QWidget* field : editor.findChildren<QAbstractSpinBox*>())
            EXPECT_GE(field->height(), field->minimumSizeHint().height()) << field->objectName().toStdString();
        // The amounts are drawn as the text fields beside them.
        for (const char* name : {"quantity", "lot"}) {
            auto* field = editor.findChild<QWidget*>(QLatin1String(name));
            ASSERT_TRUE(field) << name;
            EXPECT_EQ(field->height(), OrbelLineEdit::fieldHeight()) << name;
            const QImage drawn = field->grab().toImage();
            // The grabbed image is measured in device pixels, so the 4 logical pixels are scaled:
            // at a ratio of 2 the sample is taken around x 8. It lies just inside the field's edge
            // at half its height, to meet the fill and not the border or the text.
            const int x = int(4 * field->devicePixelRatioF());
            EXPECT_TRUE(orbel::test::mostlyColour(drawn, QRect(x - 2, drawn.height() / 2 - 1, 3, 3),
                                                  OrbelSurface::fieldFill(dark), 6, 1))
                << name << " " << drawn.pixelColor(x, drawn.height() / 2).name().toStdString();
        }
        for (QWidget* field : editor.findChildren<OrbelCalendarField*>())
            EXPECT_GE(field->height(), field->minimumSizeHint().height()) << field->objectName().toStdString();

        // The sheet gets the product's name and its two variations from the caller, while the
        // moves themselves are loaded afterwards, hence the wait.
        ProductHistorySheet history(*session, {3, 0, QStringLiteral("Funda silicona"), QString(),
                                               {{30, "Negro", "", {{1, 4}}}, {31, "Azul", "", {{1, 2}}}}});
        history.resize(900, 640);
        history.show();
        ORBEL_TRY_VERIFY(!history.controller().loading());
        // Stops here if loading failed, since the row count below would then say nothing about the
        // history.
        ASSERT_FALSE(history.controller().error());
        const QImage sheetImage = save(history, QStringLiteral("stock-history") + suffix);
        // The history must be a long one, with more than 100 rows, so that the picture shows a
        // list that has to scroll.
        EXPECT_GT(history.model()->rowCount(), 100);
        EXPECT_EQ(history.findChild<QLabel*>(QStringLiteral("historySubtitle"))->text(),
                  QStringLiteral("Funda silicona  ·  sin SKU"));
        Q_UNUSED(sheetImage);
        Q_UNUSED(pricesImage);
    }
}

} // namespace
