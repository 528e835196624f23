// Screenshots of the products screen in light and dark, Spanish and Arabic:
// the list with a product's detail, and the editor for a single and a
// variable product. Each picture is checked for what it must show.
#include "ProductsFixture.h"

#include "backend/AuthSession.h"
#include "catalog/CatalogLook.h"
#include "catalog/ProductsListView.h"
#include "store/AppDatabase.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/AppThemeMode.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyleOptionButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QTest>

using namespace cattest;

namespace {

class ProductsScreenshots : public ProductsFixture
{
protected:
    void TearDown() override
    {
        orbel::test::restoreAppearance();
        ProductsFixture::TearDown();
    }

    static QImage save(QWidget& widget, const QString& name)
    {
        return orbel::test::grabScreenshot(widget, QStringLiteral(ORBEL_SCREENSHOT_DIR), name);
    }

    // Most of a strip of pixels has this colour (a background, not a border).
    static bool background(const QImage& image, const QRect& area, const QColor& expected)
    {
        return orbel::test::mostlyColour(image, area, expected, 6);
    }

    // How far the drawn outline of a check box's box stands out from the card:
    // the strongest contrast along the box's edge, checked or not.
    static double boxOutlineContrast(const QImage& image, QCheckBox* box, QWidget* root, const QColor& card)
    {
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                    .translated(box->mapTo(root, QPoint(0, 0)));
        double strongest = 1;
        for (int x = indicator.left(); x <= indicator.right(); ++x) {
            for (int y : {indicator.top(), indicator.bottom()})
                strongest = std::max(strongest, orbel::test::contrastRatio(image.pixelColor(x, y), card));
        }
        for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
            for (int x : {indicator.left(), indicator.right()})
                strongest = std::max(strongest, orbel::test::contrastRatio(image.pixelColor(x, y), card));
        }
        return strongest;
    }
};

} // namespace

TEST_F(ProductsScreenshots, ListWithDetailAndEditorsInLightDarkSpanishArabic)
{
    AppDatabase::shared().setMeta(QStringLiteral("products_full_ok"), QStringLiteral("1"));
    // The program's style, palettes and layout direction, as the real window gets them.
    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        const bool rtl = look.rtl();
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        const QString suffix = look.suffix();

        screen.reset(); // it held the session replaced here
        session = std::make_unique<AuthSession>();
        ProductsListView view(*session, false);
        view.resize(1280, 800);
        view.show();
        ORBEL_TRY_VERIFY(view.controller().items().size() >= 5);
        for (const CatalogItem& item : view.controller().items()) {
            if (item.productId == 3)
                view.controller().select(item);
        }
        ORBEL_TRY_VERIFY(!view.controller().detailLoading() && view.controller().detail()
                         && view.controller().detail()->variantStocks.size() == 2);
        ORBEL_TRY_VERIFY(view.findChild<QWidget*>(QStringLiteral("detailStrip")) != nullptr);
        (void)QTest::qWaitForWindowExposed(&view);
        const QImage list = save(view, QStringLiteral("products-list") + suffix);
        // The list pane sits on the page background, the detail on the panel
        // background; Arabic mirrors them.
        QWidget* listPane = view.listView();
        QWidget* detail = view.findChild<QWidget*>(QStringLiteral("productDetail"));
        const QPoint listAt = listPane->mapTo(&view, QPoint(0, 0));
        const QPoint detailAt = detail->mapTo(&view, QPoint(0, 0));
        EXPECT_EQ(detailAt.x() < listAt.x(), rtl);
        EXPECT_TRUE(background(list, QRect(listAt + QPoint(20, listPane->height() - 60), QSize(listPane->width() - 60, 40)),
                               CatalogLook::pageBackground(dark)));
        EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("productsTitle"))->text()
                    == (rtl ? QStringLiteral("المنتجات") : QStringLiteral("Productos")));

        view.controller().startNew();
        ORBEL_TRY_VERIFY(view.findChild<QWidget*>(QStringLiteral("productPrices")) != nullptr);
        const QImage single = save(view, QStringLiteral("products-editor-single") + suffix);
        // The page background at the bottom corner away from the scroll bar.
        const int corner = rtl ? view.width() - 24 : 4;
        EXPECT_TRUE(background(single, QRect(corner, view.height() - 12, 16, 8), CatalogLook::pageBackground(dark)));
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("editorTitle"))->text(),
                  rtl ? QStringLiteral("منتج جديد") : QStringLiteral("Nuevo producto"));
        // "Cambiar foto" reads on the button it is drawn on.
        auto* change = view.findChild<QWidget*>(QStringLiteral("changePicture"));
        ASSERT_TRUE(change);
        QWidget* pictureColumn = change->parentWidget();
        const QList<orbel::test::ScreenFinding> unreadable =
            orbel::test::contrastFindings(pictureColumn, single, pictureColumn->mapTo(&view, QPoint(0, 0)));
        EXPECT_TRUE(unreadable.isEmpty()) << orbel::test::describe(unreadable);
        // Every check box draws a box that can be seen on its card, ticked or not.
        for (const char* name : {"enableStockToggle", "srNoToggle", "notForSellingToggle"}) {
            auto* box = view.findChild<QCheckBox*>(QLatin1String(name));
            ASSERT_TRUE(box) << name;
            EXPECT_GE(boxOutlineContrast(single, box, &view, CatalogLook::cardFill(dark)), 3.0) << name;
        }

        view.controller().setProductType(QStringLiteral("variable"));
        ORBEL_TRY_VERIFY(!view.controller().variationTemplates().isEmpty());
        view.controller().setPendingTemplateId(1);
        view.controller().addTemplateValue(0, {101, QStringLiteral("Rojo")});
        view.controller().addTemplateValue(0, {102, QStringLiteral("Azul")});
        ORBEL_TRY_VERIFY(view.findChild<QWidget*>(QStringLiteral("variant_0_1")) != nullptr);
        const QImage variable = save(view, QStringLiteral("products-editor-variable") + suffix);
        // The section cards keep the scheme's card fill after the page rebuilt them.
        QWidget* basics = view.findChild<QWidget*>(QStringLiteral("sectionBasics"));
        ASSERT_TRUE(basics);
        const QPoint at = basics->mapTo(&view, QPoint(0, 0));
        EXPECT_TRUE(background(variable, QRect(at.x() + 24, at.y() + basics->height() - 10, basics->width() - 48, 4),
                               CatalogLook::cardFill(dark)));
        EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("productPrices")));
        view.controller().cancelEditor();
    }
}
