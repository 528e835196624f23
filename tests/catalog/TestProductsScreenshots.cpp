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
#include "ui/Contrast.h"
#include "ui/L10n.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyleOptionButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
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
};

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
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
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
        // A new product has no name yet: "Guardar" is grey, not the accent, in either scheme.
        auto* saveButton = view.findChild<QPushButton*>(QStringLiteral("saveButton"));
        ASSERT_TRUE(saveButton);
        EXPECT_FALSE(saveButton->isEnabled());
        EXPECT_TRUE(orbel::test::looksDisabled(saveButton));
        // The header is divided from the form by a hairline in the cards' outline colour.
        auto* divider = view.findChild<QWidget*>(QStringLiteral("editorDivider"));
        ASSERT_TRUE(divider);
        const QPoint dividerAt = divider->mapTo(&view, QPoint(0, 0));
        EXPECT_TRUE(background(single, QRect(dividerAt.x() + 40, dividerAt.y(), divider->width() - 80, 1),
                               Contrast::over(CatalogLook::border(dark), CatalogLook::pageBackground(dark))));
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
            EXPECT_GE(orbel::test::checkBoxOutlineContrast(single, box, &view, CatalogLook::cardFill(dark)), 3.0) << name;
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

// The variation editor and the text fields are the program's own controls in
// every look: fields as tall as the selects beside them, their text starting
// where a select's does, edges that can be found; buttons drawn in the
// catalogue's look with a hover; the remove buttons' symbols readable and
// saying what they do in the chosen language.
TEST_F(ProductsScreenshots, VariationButtonsAndTextFieldsAreTheProgramsOwnInEveryLook)
{
    AppDatabase::shared().setMeta(QStringLiteral("products_full_ok"), QStringLiteral("1"));
    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);

        screen.reset();
        session = std::make_unique<AuthSession>();
        ProductsListView view(*session, false);
        view.resize(1280, 800);
        view.show();
        ORBEL_TRY_VERIFY(view.controller().items().size() >= 5);
        view.controller().startNew();
        view.controller().setProductType(QStringLiteral("variable"));
        ORBEL_TRY_VERIFY(!view.controller().variationTemplates().isEmpty());
        view.controller().addCustomGroup();
        view.controller().addFreeVariant(0);
        ORBEL_TRY_VERIFY(view.findChild<QWidget*>(QStringLiteral("variant_0_0")) != nullptr
                         && view.findChild<QWidget*>(QStringLiteral("variant_0_0"))->isVisible());
        QWidget* prices = view.findChild<QWidget*>(QStringLiteral("sectionPrices"));
        ASSERT_TRUE(prices);
        const QImage picture = save(view, QStringLiteral("products-editor-fields") + look.suffix());
        // The prices card alone: the variations sit below the window's fold.
        const QImage pricesPicture = save(*prices, QStringLiteral("products-editor-variations") + look.suffix());

        const int selectHeight = view.findChild<OrbelSelect*>(QStringLiteral("templateSelect"))->height();
        for (const char* name : {"nameField", "skuField", "groupNameField", "variantValue", "variantSku", "purchase"}) {
            auto* field = view.findChild<QLineEdit*>(QLatin1String(name));
            ASSERT_TRUE(field) << name;
            EXPECT_TRUE(field->inherits("OrbelLineEdit")) << name;
            EXPECT_EQ(field->height(), selectHeight) << name;
            if (!look.rtl()) {
                field->setCursorPosition(0);
                EXPECT_NEAR(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), 11, 2) << name;
            }
            // The select's fill, in the padding before the text.
            const QImage drawn = field->grab().toImage();
            const int x = int(4 * field->devicePixelRatioF());
            EXPECT_TRUE(orbel::test::mostlyColour(drawn, QRect(x - 2, drawn.height() / 2 - 1, 3, 3),
                                                  OrbelSurface::fieldFill(dark), 6, 1))
                << name << " " << drawn.pixelColor(x, drawn.height() / 2).name().toStdString();
        }
        // A caption in Latin letters ("SKU") starts at the reading side in Arabic too.
        {
            auto* caption = view.findChild<QLineEdit*>(QStringLiteral("skuField"))->parentWidget()->findChild<QLabel*>(
                QStringLiteral("fieldCaption"));
            ASSERT_TRUE(caption);
            const QImage drawn = caption->grab().toImage();
            const QColor back = drawn.pixelColor(drawn.width() / 2, 0);
            int first = drawn.width();
            int last = -1;
            for (int x = 0; x < drawn.width(); ++x) {
                for (int y = 0; y < drawn.height(); ++y) {
                    if (orbel::test::contrastRatio(drawn.pixelColor(x, y), back) > 1.5) {
                        first = std::min(first, x);
                        last = std::max(last, x);
                    }
                }
            }
            ASSERT_GE(last, 0);
            const int gap = look.rtl() ? drawn.width() - 1 - last : first;
            EXPECT_LE(gap, int(4 * caption->devicePixelRatioF())) << "SKU caption " << first << ".." << last;
        }
        EXPECT_EQ(view.findChild<QLineEdit*>(QStringLiteral("groupNameField"))->placeholderText(),
                  L10n::t(QStringLiteral("pe.groupNameHint")));
        const QList<orbel::test::ScreenFinding> fields = orbel::test::rowAndOutlineFindings(&view, picture)
                                                         + orbel::test::rowAndOutlineFindings(prices, pricesPicture);
        EXPECT_TRUE(fields.isEmpty()) << orbel::test::describe(fields);
        const QList<orbel::test::ScreenFinding> unreadable = orbel::test::contrastFindings(prices, pricesPicture);
        EXPECT_TRUE(unreadable.isEmpty()) << orbel::test::describe(unreadable);

        // The text buttons: the catalogue's plain button, level with the select.
        for (const char* name : {"customGroupButton", "addOption"}) {
            auto* button = view.findChild<QPushButton*>(QLatin1String(name));
            ASSERT_TRUE(button) << name;
            EXPECT_TRUE(button->styleSheet().contains(QLatin1String(":hover"))) << name;
            const QImage drawn = button->grab().toImage();
            EXPECT_TRUE(orbel::test::mostlyColour(drawn, QRect(drawn.width() / 4, int(3 * button->devicePixelRatioF()),
                                                               drawn.width() / 2, 1),
                                                  CatalogLook::cardFill(dark), 4, 1))
                << name;
        }
        EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("customGroupButton"))->height(), selectHeight);

        // The remove buttons: a round symbol (readable, checked with the section
        // above) that says what it does and answers the mouse.
        struct Remove {
            const char* name;
            const char* tip;
        };
        for (const Remove& r : {Remove{"removeGroup", "pe.removeGroup"}, Remove{"removeVariant", "pe.removeOption"}}) {
            auto* button = view.findChild<QPushButton*>(QLatin1String(r.name));
            ASSERT_TRUE(button) << r.name;
            EXPECT_EQ(button->toolTip(), L10n::t(QLatin1String(r.tip))) << r.name;
            EXPECT_EQ(button->size(), QSize(30, 30)) << r.name;
            EXPECT_TRUE(button->styleSheet().contains(QLatin1String(":hover"))) << r.name;
        }
        view.controller().cancelEditor();
    }
}

// The column headings sit over their columns in Spanish and in Arabic: the
// SKU heading starts where the codes start, the price and stock headings end
// where the figures end, each on its side of the reading direction.
TEST_F(ProductsScreenshots, ColumnHeadingsSitOverTheirColumns)
{
    AppDatabase::shared().setMeta(QStringLiteral("products_full_ok"), QStringLiteral("1"));
    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        screen.reset();
        session = std::make_unique<AuthSession>();
        ProductsListView view(*session, false);
        view.resize(1280, 800);
        view.show();
        ORBEL_TRY_VERIFY(view.controller().items().size() >= 5);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto* list = view.findChild<QListView*>(QStringLiteral("productsList"));
        ORBEL_TRY_VERIFY(list->model()->rowCount() >= 1);
        QCoreApplication::processEvents();
        const QImage image = view.grab().toImage();
        const QRect viewport(list->viewport()->mapTo(&view, QPoint()), list->viewport()->size());
        const QRect row = list->visualRect(list->model()->index(0, 0)).translated(viewport.topLeft());
        const QColor rowBackground = orbel::test::pageColour(image.copy(row));
        const struct {
            const char* name;
            bool leading;
        } columns[] = {{"skuColumnTitle", true}, {"priceColumnTitle", false}, {"stockColumnTitle", false}};
        for (const auto& column : columns) {
            auto* heading = view.findChild<QLabel*>(QString::fromLatin1(column.name));
            ASSERT_TRUE(heading) << column.name;
            const QRect box(heading->mapTo(&view, QPoint()), heading->size());
            const auto title = orbel::test::inkColumns(image, box, orbel::test::pageColour(image.copy(box)));
            const auto value
                = orbel::test::inkColumns(image, QRect(box.left(), row.top() + 2, box.width(), row.height() - 4), rowBackground);
            ASSERT_LE(value.first, value.second) << column.name << ": nothing under the heading";
            // The side both start from: the leading one of the reading direction
            // for the codes, the trailing one for the figures.
            const bool fromLeft = column.leading != look.rtl();
            if (fromLeft)
                EXPECT_LE(std::abs(title.first - value.first), 6) << column.name;
            else
                EXPECT_LE(std::abs(title.second - value.second), 6) << column.name;
        }
    }
}

} // namespace
