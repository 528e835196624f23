// The counter screen's catalogue grid, its chips and search, and the scan
// field that takes the keyboard back after every sale, on the real
// controller and the fake shop.
#include "ScreenFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "device/PanicUSBMonitor.h"
#include "pos/POSCartArea.h"
#include "pos/POSCatalogModel.h"
#include "pos/POSPaymentBar.h"
#include "pos/CartLineEditor.h"
#include "ui/POSChrome.h"
#include "pos/POSQtyField.h"
#include "pos/POSView.h"
#include "pos/POSUSBStrip.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "sync/SyncEngine.h"
#include "ui/ElidedLabel.h"
#include "ui/ElidedLineEdit.h"
#include "ui/AppAppearance.h"
#include "ui/OrbelSelect.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QElapsedTimer>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <functional>

using namespace postest;
using orbel::test::awaitTask;

// The cart's lines are copied out, changed and handed back through updateLine; the row's labels
// are then read from the widgets. The cable costs 5.50, and the prices checked below all follow
// from that figure.
TEST_F(ScreenFixture, TileClickAddsOneUnitAndRowsShowTheLine)
{
    bootstrapOnline();
    openScreen();
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 1);
    EXPECT_DOUBLE_EQ(pos->cart().first().quantity(), 1.0);
    // The click on the tile must not leave the keyboard with the grid: a code scanned next has to
    // land in the search field.
    EXPECT_TRUE(child<QLineEdit>(QStringLiteral("productSearch"))->hasFocus());

    // This is a copy, so the three setters change nothing in the cart until updateLine takes the
    // line back.
    POSCartLine line = pos->cart().first();
    line.setDiscountType(QStringLiteral("percentage"));
    line.setDiscountAmount(10);
    line.setQuantity(2);
    pos->updateLine(line);
    auto* area = child<POSCartArea>(QStringLiteral("cartArea"));
    QWidget* row = area->findChild<QWidget*>(QStringLiteral("cartRow"));
    ASSERT_TRUE(row);
    // Two cables at 5.50 make 11.00, and 10% off leaves 9.90. The struck label carries the
    // undiscounted price of one unit, 5.50, and not the 11.00 of the line.
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("lineTotal"))->text(), QStringLiteral("$9.90"));
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("lineStruck"))->text(), QStringLiteral("$5.50"));
    EXPECT_FALSE(row->findChild<QLabel*>(QStringLiteral("lineStruck"))->isHidden());
    // The sign in front of the 10% is the typographic minus, U+2212. A plain hyphen would fail
    // this comparison.
    EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("lineDiscount"))->findChild<QLabel*>(QStringLiteral("text"))->text(),
              QStringLiteral("\u221210%"));
    EXPECT_GE(area->minimumHeight(), 260);

    // The minus tool on quantity 1 asks for 0: the line goes.
    auto* qty = row->findChild<POSQtyField*>();
    // Setting the text alone does not commit a quantity; apply() does. The line stood at 2, so
    // without this step a single press of minus would ask for 1 and the line would stay.
    qty->setText(QStringLiteral("1"));
    qty->apply();
    ASSERT_DOUBLE_EQ(pos->cart().first().quantity(), 1.0);
    QTest::mouseClick(row->findChild<QAbstractButton*>(QStringLiteral("qtyMinus")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(pos->cart().isEmpty());
    EXPECT_EQ(area->minimumHeight(), 200);
}

// The shop's overselling switch is set before the bootstrap that reads the shop, and the added
// product has a stock of 0. The test then checks the model's side, the stock text and the item
// flags, and the result of a real click on the tile.
TEST_F(ScreenFixture, OutOfStockTilesCannotBeClickedEvenWithOverselling)
{
    shop->allowOverselling = true;
    shop->addProduct(9, "Sin existencias", 3, 0, 0, {}, "Cables");
    bootstrapOnline();
    openScreen();
    auto* grid = child<QListView>(QStringLiteral("catalogGrid"));
    auto* model = static_cast<POSCatalogModel*>(grid->model());
    ORBEL_TRY_VERIFY(model->rowCount() > 0);
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->item(row)->name() == QStringLiteral("Sin existencias")) {
            EXPECT_EQ(model->index(row).data(POSCatalogModel::StockTextRole).toString(), QStringLiteral("Sin stock"));
            EXPECT_FALSE(model->flags(model->index(row)) & Qt::ItemIsEnabled);
        }
    }
    clickTile(QStringLiteral("Sin existencias"));
    // Nothing is expected to happen, so there is no condition to wait for. Running the pending
    // events gives a queued click its chance to fill the cart before the cart is found empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pos->cart().isEmpty());
}

TEST_F(ScreenFixture, EmptyCatalogueSaysWhy)
{
    bootstrapOnline();
    openScreen();
    pos->setProductQuery(QStringLiteral("zzz-nada"));
    // Both halves are needed: an empty list may also be seen while a load is under way, and the
    // title and hint have to describe a finished search without matches.
    ORBEL_TRY_VERIFY(!pos->isCatalogLoading() && pos->visibleCatalog().isEmpty());
    ORBEL_TRY_COMPARE(child<QLabel>(QStringLiteral("emptyCatalogTitle"))->text(), QStringLiteral("Sin resultados"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("emptyCatalogHint"))->text(),
              QStringLiteral("No hay coincidencias para «zzz-nada»."));
    EXPECT_FALSE(child<QWidget>(QStringLiteral("emptyCatalog"))->isHidden());
}

// A scanner types into whatever holds the keyboard: after a sale paid with
// the mouse or with Ctrl+Return from the discount field, a cleared cart or a
// closed line editor, a code and Return land in the cart.
TEST_F(ScreenFixture, EverySaleSheetAndClearHandsTheKeyboardBackToTheScanField)
{
    // Each ending is run from a cart with one cable and has to leave the cart empty, after which
    // the same checks follow for all four. A new way to end a sale can be tested by adding a
    // lambda that keeps to this rule.
    bootstrapOnline();
    openScreen();
    // A widget has the focus in Qt's sense only while its window is the active one, so the
    // hasFocus checks below depend on this activation.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* scan = child<QLineEdit>(QStringLiteral("productSearch"));
    const std::function<void()> endings[] = {
        [&] { QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton); },
        [&] {
            auto* discount = child<QLineEdit>(QStringLiteral("discountAmount"));
            QTest::mouseClick(discount, Qt::LeftButton);
            // A failed ASSERT inside a lambda returns from the lambda, not from the test. The loop
            // then goes on to its own checks, which fail in turn because the cart was not emptied.
            ASSERT_TRUE(discount->hasFocus());
            QTest::keyClick(discount, Qt::Key_Return, Qt::ControlModifier);
        },
        [&] {
            QTest::mouseClick(child<QAbstractButton>(QStringLiteral("clearButton")), Qt::LeftButton);
            QTest::mouseClick(child<QAbstractButton>(QStringLiteral("confirmEmpty")), Qt::LeftButton);
        },
        [&] {
            // Cancelling the editor leaves the line in the cart. The clear() at the end of this
            // ending is what empties it, and it comes after the editor is gone so that the closing
            // itself is also exercised.
            pos->setEditingLineID(pos->cart().first().id());
            ORBEL_TRY_VERIFY(view->lineEditor() && view->lineEditor()->isVisible());
            QTest::mouseClick(view->lineEditor()->findChild<QAbstractButton*>(QStringLiteral("lineEditorCancel")),
                              Qt::LeftButton);
            ORBEL_TRY_VERIFY(!view->lineEditor());
            pos->clear();
        },
    };
    int ending = 0;
    for (const std::function<void()>& end : endings) {
        // The number in the trace is the position in the array: 0 is the cash button, 1
        // Ctrl+Return in the discount field, 2 the clear button with its confirmation, 3 the
        // cancelled line editor.
        SCOPED_TRACE(ending++);
        clickTile(QStringLiteral("Cable USB-C"));
        ORBEL_TRY_COMPARE(pos->cart().size(), 1);
        end();
        ORBEL_TRY_VERIFY(pos->cart().isEmpty() && !pos->isSubmitting());
        ORBEL_TRY_VERIFY(scan->hasFocus());
        // The keys go to whichever widget holds the keyboard, as a scanner's would, and not to the
        // scan field by name. Sent straight to the field they would arrive even if the focus had
        // been left elsewhere.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("SKU10"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ORBEL_TRY_COMPARE(pos->cart().size(), 1);
        EXPECT_EQ(pos->cart().first().name(), QStringLiteral("Cable USB-C"));
        pos->clear();
    }
}

// The scan field's keys: Escape empties it, Down walks into the results,
// the arrows move through them and Return adds the one marked; the cash
// button names its key.
TEST_F(ScreenFixture, ScanFieldKeysClearAndWalkTheResults)
{
    bootstrapOnline();
    openScreen();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* scan = child<QLineEdit>(QStringLiteral("productSearch"));
    auto* grid = child<QListView>(QStringLiteral("catalogGrid"));
    auto* model = static_cast<POSCatalogModel*>(grid->model());
    scan->setFocus();
    QTest::keyClicks(scan, QStringLiteral("Cargador"));
    // A filled grid is not enough to go on, since the unfiltered catalogue fills it too. The first
    // tile's name shows that the typed search has reached the model.
    ORBEL_TRY_VERIFY(model->rowCount() > 0 && model->item(0)->name().contains(QStringLiteral("Cargador")));
    QTest::keyClick(scan, Qt::Key_Escape);
    EXPECT_TRUE(scan->text().isEmpty());
    EXPECT_TRUE(pos->productQuery().isEmpty());
    EXPECT_TRUE(scan->hasFocus());

    // The search for Cargador may have left a single tile. The walk needs a second one for the
    // Right key to reach, so the test waits for the unfiltered results to come back after Escape.
    ORBEL_TRY_VERIFY(model->rowCount() >= 2);
    QTest::keyClick(scan, Qt::Key_Down);
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_EQ(grid->currentIndex().row(), 0);
    QTest::keyClick(grid, Qt::Key_Right);
    ASSERT_EQ(grid->currentIndex().row(), 1);
    // The name is copied out before Return is pressed, so the comparison with the cart does not
    // depend on what the model holds afterwards.
    const QString marked = model->item(1)->name();
    QTest::keyClick(grid, Qt::Key_Return);
    ORBEL_TRY_COMPARE(pos->cart().size(), 1);
    EXPECT_EQ(pos->cart().first().name(), marked);
    ORBEL_TRY_VERIFY(scan->hasFocus());
    // This second walk leaves the grid with Escape instead of Return: the keyboard goes back to
    // the scan field and the cart keeps the one line it had.
    QTest::keyClick(scan, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_TRUE(scan->hasFocus());
    EXPECT_EQ(pos->cart().size(), 1);

    EXPECT_TRUE(child<QAbstractButton>(QStringLiteral("cashButton"))->toolTip().contains(QStringLiteral("Ctrl+Intro")));
}

// The grid holds the first products of a long catalogue; the badge counts
// them all until a search or a category narrows the grid.
TEST_F(ScreenFixture, CatalogueBadgeCountsTheWholeCatalogue)
{
    bootstrapOnline();
    QList<CatalogItem> many;
    // The rows get product ids 5000 to 5149 and variation ids 50000 to 50149, each pair distinct,
    // so they count as 150 products. They are stored before the screen opens, so its first load
    // already finds them.
    for (int i = 0; i < 150; ++i) {
        CatalogItem row;
        row.productId = 5000 + i;
        row.variationId = 50000 + i;
        row.name = QStringLiteral("Vidrio templado %1").arg(i);
        row.sku = QStringLiteral("VT%1").arg(i);
        row.qty = 3;
        row.enableStock = true;
        many << row;
    }
    ASSERT_EQ(AppDatabase::shared().upsertCatalogItems(many, std::nullopt), many.size());
    const qint64 all = AppDatabase::shared().catalogProductCount(QString());
    ASSERT_GE(all, 150);
    openScreen();
    ORBEL_TRY_VERIFY(!pos->visibleCatalog().isEmpty());
    // The grid has to hold fewer products than the catalogue. If the two numbers were equal, a
    // badge that merely counted the tiles would pass the next check as well.
    ASSERT_LT(pos->visibleCatalog().size(), all);
    auto* badge = child<QLabel>(QStringLiteral("catalogCount"));
    ORBEL_TRY_COMPARE(badge->text(), QString::number(all));
    pos->setProductQuery(QStringLiteral("Cable"));
    ORBEL_TRY_COMPARE(badge->text(), QString::number(pos->visibleCatalog().size()));
}

// Every word typed finds the product, in any order.
TEST_F(ScreenFixture, SearchWordsMatchInAnyOrder)
{
    bootstrapOnline();
    openScreen();
    auto* scan = child<QLineEdit>(QStringLiteral("productSearch"));
    auto* model = static_cast<POSCatalogModel*>(child<QListView>(QStringLiteral("catalogGrid"))->model());
    scan->setFocus();
    // The words are typed in the reverse of their order in the name and with a small w, so the
    // match must ignore both order and case. The wait asks for exactly one tile, which a search
    // matching either word alone could exceed.
    QTest::keyClicks(scan, QStringLiteral("20w cargador"));
    ORBEL_TRY_VERIFY(model->rowCount() == 1 && model->item(0)->name() == QStringLiteral("Cargador 20W"));
}

// The tile shows what a sale left on the shelf, not the stock of the last
// catalogue load.
TEST_F(ScreenFixture, ASaleLowersTheStockItsTileShows)
{
    bootstrapOnline();
    openScreen();
    auto* model = static_cast<POSCatalogModel*>(child<QListView>(QStringLiteral("catalogGrid"))->model());
    // The model is read afresh on each call. The answer is -1 both when the tile is absent and
    // when it has no stock figure, so the check for at least 2 below also rules out those two
    // cases.
    const auto tileStock = [model]() -> double {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->item(row)->name() == QLatin1String("Cable USB-C"))
                return model->item(row)->stock().value_or(-1);
        }
        return -1;
    };
    const double before = tileStock();
    ASSERT_GE(before, 2);
    clickTile(QStringLiteral("Cable USB-C"));
    clickTile(QStringLiteral("Cable USB-C"));
    // Two clicks on one tile must merge into one line of quantity 2. From a stock of 10, for
    // example, the tile would have to show 8 after the sale.
    ORBEL_TRY_VERIFY(pos->cart().size() == 1 && pos->cart().first().quantity() == 2);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(pos->cart().isEmpty() && !pos->isSubmitting());
    // There is no wait here: by the time the cart is empty and the submission over, the model must
    // already carry the lowered stock.
    EXPECT_DOUBLE_EQ(tileStock(), before - 2);
}

// Offline, the last unit sold is gone from its tile, and a second scan of it
// is refused with a word instead of selling stock the shop does not have.
TEST_F(ScreenFixture, TheLastUnitSoldOfflineCannotBeSoldAgain)
{
    shop->addProduct(9, QStringLiteral("Protector último"), 12, 1, 0, {}, QStringLiteral("Accesorios"));
    bootstrapOnline();
    openScreen();
    // The refusal checked further down applies to a shop that does not allow overselling, so the
    // test stops here if that setting is on.
    ASSERT_FALSE(pos->allowOverselling());
    auto* model = static_cast<POSCatalogModel*>(child<QListView>(QStringLiteral("catalogGrid"))->model());
    // The pointer belongs to the model and may not outlive a change of its rows. Callers therefore
    // look the tile up again each time instead of keeping the result.
    const auto tile = [model]() -> const POSProductItem* {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->item(row)->name() == QStringLiteral("Protector último"))
                return model->item(row);
        }
        return nullptr;
    };
    ORBEL_TRY_VERIFY(tile() != nullptr);
    // The code is kept as a string of its own because it is typed again after the sale, when the
    // tile it came from may have been replaced.
    const QString sku = tile()->sku();
    EXPECT_EQ(tile()->stock().value_or(-1), 1);
    setOnline(false);
    auto* field = child<QLineEdit>(QStringLiteral("productSearch"));
    // The field is emptied first, since a code left from the scan before would run together with
    // the new one and match nothing.
    const auto scan = [&] {
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, sku);
        QTest::keyClick(field, Qt::Key_Return);
    };
    scan();
    ORBEL_TRY_COMPARE(pos->cart().size(), 1);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(pos->cart().isEmpty() && !pos->isSubmitting());
    // The card shows what is left.
    ORBEL_TRY_VERIFY(tile() && tile()->stock().value_or(-1) == 0);
    EXPECT_TRUE(tile()->isOutOfStock());
    // A second scan, and a reload of the catalogue, sell nothing more.
    pos->setErrorMessage(std::nullopt);
    // The old message was cleared just above, so the text waited for next can only come from this
    // second scan.
    scan();
    ORBEL_TRY_VERIFY(!pos->errorText().isEmpty());
    EXPECT_TRUE(pos->cart().isEmpty());
    EXPECT_TRUE(pos->errorText().contains(QStringLiteral("stock"))) << pos->errorText().toStdString();
    // The reload runs while the till is offline, so it must bring back the 0 left by the sale and
    // not the 1 that the shop reported at the start.
    awaitTask(pos->searchProducts(token, false));
    ORBEL_TRY_VERIFY(tile() != nullptr);
    EXPECT_EQ(tile()->stock().value_or(-1), 0);
    clickTile(QStringLiteral("Protector último"));
    EXPECT_TRUE(pos->cart().isEmpty());
    setOnline(true);
}

TEST_F(ScreenFixture, ChipsFilterTheCatalogue)
{
    bootstrapOnline();
    openScreen();
    // The chips are looked up inside the category row, and the first must be the unfiltered
    // choice, checked from the start. Cables is then found by its text, so its place in the row
    // does not matter.
    QList<QAbstractButton*> chips = child<QWidget>(QStringLiteral("categoryRow"))->findChildren<QAbstractButton*>(QStringLiteral("categoryChip"));
    ASSERT_FALSE(chips.isEmpty());
    EXPECT_EQ(chips.first()->text(), QStringLiteral("Todos"));
    EXPECT_TRUE(chips.first()->isChecked());
    QAbstractButton* cables = nullptr;
    for (QAbstractButton* chip : chips) {
        if (chip->text() == QStringLiteral("Cables"))
            cables = chip;
    }
    ASSERT_TRUE(cables);
    cables->click();
    EXPECT_EQ(pos->categoryFilter(), QStringLiteral("Cables"));
    ORBEL_TRY_COMPARE(child<QLabel>(QStringLiteral("catalogCount"))->text(), QString::number(pos->visibleCatalog().size()));
}

// A category name with a right-to-left override is shown in its own order
// on its chip, whether the chips come from the counter's own reading of the
// catalogue or from the stored one.
TEST_F(ScreenFixture, CategoryChipsShowNoBidiControls)
{
    shop->addProduct(40, "Girado", 3, 5, 0, {}, QStringLiteral("CAT\u202Egat"));
    bootstrapOnline();
    openScreen();
    // The texts are collected anew on each call, so the wait below also sees chips that are put in
    // place after the screen opens.
    const auto chipTexts = [this] {
        QStringList out;
        for (QAbstractButton* chip : child<QWidget>(QStringLiteral("categoryRow"))
                                         ->findChildren<QAbstractButton*>(QStringLiteral("categoryChip")))
            out << chip->text();
        return out;
    };
    ORBEL_TRY_VERIFY(chipTexts().contains(QStringLiteral("CATgat")));
    for (const QString& text : chipTexts())
        EXPECT_FALSE(text.contains(QChar(0x202E))) << text.toStdString();
    // The items behind the tiles must have lost the control character too, not just the chip's
    // label. An item without a category counts as an empty name and passes.
    for (const POSProductItem& tile : pos->visibleCatalog())
        EXPECT_FALSE(tile.categoryName().value_or(QString()).contains(QChar(0x202E)));
}
