// Screenshots of the purchases screens in light and dark, Spanish and
// Arabic: the list with a purchase open, the payment sheet, and the editor
// narrow and wide. Each asserts what it must show before it is written.
#include "PurchasesFixture.h"

#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "purchases/PurchaseCreateView.h"
#include "purchases/PurchaseEditorModel.h"
#include "purchases/PurchasePaySheet.h"
#include "purchases/PurchasesListView.h"
#include "support/QtWait.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QSettings>
#include <QTableView>
#include <QTest>

using orbel::test::PurchaseShop;

namespace purchasestest {

namespace {

// Creates the directory if needed and writes the widget as name.png. ASSERT_TRUE needs a void
// function, and a failure there ends this helper only: the calling test goes on, marked as failed.
void save(QWidget& widget, const QString& name)
{
    const QString dir = QStringLiteral(ORBEL_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    QCoreApplication::processEvents();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    ASSERT_TRUE(widget.grab().save(path)) << path.toStdString();
}

// The window colour behind the content, read from the picture itself.
bool looksDark(QWidget& widget)
{
    // Samples one pixel four in from the right and bottom edges, so that spot has to be bare
    // background. Lightness under 0.4 counts as dark: white is 1.0, a grey of 40 is about 0.16.
    const QImage image = widget.grab().toImage();
    const QColor corner = image.pixelColor(image.width() - 4, image.height() - 4);
    return corner.lightnessF() < 0.4;
}

// A missing label gives an empty string, so a comparison with expected text fails instead of
// dereferencing null.
QString labelText(QWidget* root, const char* name)
{
    QLabel* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

} // namespace

class PurchasesScreenshotTest : public PurchasesFixture
{
};

TEST_F(PurchasesScreenshotTest, ListDetailPaySheetAndEditorInLightDarkSpanishAndArabic)
{
    storeLocations();
    // Ids 11 and 12 and the amounts 5.5 and 18 return in the editor's two lines below, where the
    // total is worked out from them.
    storeSku(11, 10, QStringLiteral("Cable USB-C"), 3, 5.5);
    storeSku(12, 10, QStringLiteral("Cargador 20W"), 4, 18);
    KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    QSettings().setValue(QStringLiteral("orbelpos_is_admin"), true);
    shop.seedYear(QDate::currentDate());
    AppAppearance::installOnApplication();

    // The look is put on before the screens are built, and each look gets new ones. The view is
    // declared after the session and controller it was given, so it is destroyed before them.
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        const bool dark = look.dark();
        const QString suffix = look.suffix();

        AuthSession session;
        PurchasesController controller;
        PurchasesListView view(controller, session);
        view.resize(1280, 820);
        view.show();
        ORBEL_TRY_VERIFY(!controller.rows().isEmpty());
        auto* list = view.findChild<QListView*>(QStringLiteral("purchaseList"));
        // Clicks the middle of row 7, the eighth purchase; visualRect gives viewport coordinates,
        // so the click goes to the viewport. The wait above keeps this from running on an empty
        // list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(7, 0)).center());
        // Waits for a detail with payment lines, then for the label to show the clicked row's
        // reference, so the picture can't catch a half-filled pane.
        ORBEL_TRY_VERIFY(controller.detail() && controller.detail()->contains("payment_lines"));
        ORBEL_TRY_COMPARE(labelText(&view, "purchaseDetailRef"), controller.rows().at(7).refNo);
        EXPECT_EQ(labelText(&view, "purchaseCount"), look.lang == AppLang::ar ? QStringLiteral("50 مستند") : QStringLiteral("50 documentos"));
        EXPECT_FALSE(labelText(&view, "purchaseKpiPaid").isEmpty());
        EXPECT_EQ(view.layoutDirection(), look.lang == AppLang::ar ? Qt::RightToLeft : Qt::LeftToRight);
        EXPECT_EQ(looksDark(view), dark);
        save(view, QStringLiteral("purchases-list") + suffix);

        view.openNewPayment();
        ASSERT_TRUE(view.paySheet());
        view.paySheet()->resize(640, 500);
        // The sheet is waited for as a window of its own; the list being on screen says nothing
        // about it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.paySheet()));
        EXPECT_EQ(view.paySheet()->titleText(),
                  look.lang == AppLang::ar ? QStringLiteral("تسجيل دفعة") : QStringLiteral("Registrar pago"));
        save(*view.paySheet(), QStringLiteral("purchases-pay") + suffix);
        view.paySheet()->close();

        // 720 lies below both layout limits checked here (760 for columns, 920 for cards or table)
        // and 1100 above both: one column with cards, or three columns with the table.
        for (const int width : {720, 1100}) {
            PurchaseCreateView editor(session, std::nullopt);
            editor.resize(width, 1100);
            editor.show();
            editor.start();
            editor.model().setBranchID(1);
            editor.model().pickSupplier(POSCustomer{501, QStringLiteral("Distribuidora Istmo"),
                                                    QStringLiteral("6100-0000"), QStringLiteral("supplier"), false});
            editor.model().add(POSProductItem(11, 10, 11, QStringLiteral("Cable USB-C"), QStringLiteral("SKU-11"), 5.5,
                                              3.0, true, std::nullopt, std::nullopt, {}));
            editor.model().add(POSProductItem(12, 10, 12, QStringLiteral("Cargador 20W"), QStringLiteral("SKU-12"), 18,
                                              4.0, true, std::nullopt, std::nullopt, {}));
            // Index 1 is the second line, the charger: 1 x 5.50 + 3 x 18.00 = 59.50, the total
            // expected below.
            editor.model().setLineQuantity(1, 3);
            editor.model().addPayment();
            ORBEL_TRY_COMPARE(editor.model().canvasWidth(), double(editor.width()));
            // A larger minimum size would widen the editor, and the wait above would still pass
            // because it compares with the actual width. This stops the test then and prints the
            // minimum.
            ASSERT_EQ(editor.width(), width) << "minimum " << editor.minimumSizeHint().width();
            EXPECT_EQ(editor.gridColumns(), width < 760 ? 1 : 3);
            // Narrow: one card per line; wide: the table.
            EXPECT_EQ(editor.lineCards()->isVisible(), width < 920);
            EXPECT_EQ(editor.linesTable()->isVisible(), width >= 920);
            EXPECT_EQ(labelText(&editor, "purchaseEditorTotal"), QStringLiteral("$59.50"));
            EXPECT_EQ(labelText(&editor, "purchaseChosenName"), QStringLiteral("Distribuidora Istmo"));
            EXPECT_EQ(looksDark(editor), dark);
            save(editor, QStringLiteral("purchases-editor-%1").arg(width < 760 ? "narrow" : "wide") + suffix);
        }
    }
    orbel::test::restoreAppearance();
}

} // namespace purchasestest
