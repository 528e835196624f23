// Screenshots of the expenses section in light and dark, Spanish and Arabic:
// the list with an expense's detail, its attachment shown large, the editor
// and the filter sheet. Each picture is checked for what it must show.
#include "ExpensesFixture.h"

#include "backend/AuthSession.h"
#include "expenses/ExpenseDetailView.h"
#include "expenses/ExpenseEditorController.h"
#include "expenses/ExpenseEditorView.h"
#include "expenses/ExpensesListModel.h"
#include "expenses/ExpensesListView.h"
#include "ui/OrbelSurface.h"
#include "store/AppDatabase.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/AppThemeMode.h"
#include "ui/DocumentFilterSheet.h"
#include "ui/PublicFile.h"
#include "ui/RemoteImage.h"
#include "ui/RepairLargeImage.h"
#include "ui/RepairPhotoLightbox.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace expensestest {

namespace {

// Builds the expenses views over a seeded local store, once for each look in kScreenLooks, and
// checks the texts and pixels that come out. Rows are stored before the loop; inside it the look
// is worn first and the controller, session and view are made after it, so they start out in that
// look's colours, language and direction. The tests wait for rows and for an exposed window before
// they grab a picture, then measure areas mapped into the view's coordinates. The look belongs to
// the whole application, so it outlives any one view and has to be put back at the end.
class ExpensesScreenshots : public ExpensesFixture
{
protected:
    // GoogleTest calls this after a failed ASSERT too, so a test that stops in the middle of a
    // look still hands the next one the usual appearance.
    void TearDown() override
    {
        orbel::test::restoreAppearance();
        ExpensesFixture::TearDown();
    }

    // Returns the same picture it files under the screenshot directory, so the checks judge
    // exactly what a person would see there.
    static QImage save(QWidget& widget, const QString& name)
    {
        return orbel::test::grabScreenshot(widget, QStringLiteral(ORBEL_SCREENSHOT_DIR), name);
    }

    // Most of an area has this colour (a background, not a border or text).
    static bool background(const QImage& image, const QRect& area, const QColor& expected, int tolerance = 6)
    {
        return orbel::test::mostlyColour(image, area, expected, tolerance);
    }

    // Pixels of a colour close to `expected` in an area.
    static int count(const QImage& image, const QRect& area, const QColor& expected)
    {
        // The tolerance of 24 leaves room for pixels blended by scaling or smoothing; callers
        // therefore compare with a share of the area, not with all of it.
        return orbel::test::colourCount(image, area, expected, 24);
    }
};

// The steps share one view and depend on their order: the preview must be closed before the edit
// button under it is clicked, and the editor closed before the filters open. A failed ASSERT
// leaves the whole test, so later looks are not drawn; a failed EXPECT lets them go on.
TEST_F(ExpensesScreenshots, ListDetailPreviewEditorAndFiltersInLightDarkSpanishArabic)
{
    run(QStringLiteral("INSERT INTO ob_desk(id,name) VALUES (1,'Tienda Central'),(2,'Sucursal Norte')"));
    // These thirty and expense 7 below make the 31 that both the row count and the count text
    // expect.
    storeMany(30, 100);
    QJsonObject shown = expense(7, QStringLiteral("2025-03-20 10:00:00"), 245.5, QStringLiteral("partial"));
    shown.insert(QStringLiteral("expense_title"), QStringLiteral("Alquiler del local"));
    shown.insert(QStringLiteral("payment_to"), QStringLiteral("Inmobiliaria Sol"));
    shown.insert(QStringLiteral("additional_notes"), QStringLiteral("Pagado en caja, con recibo."));
    // One payment of 100 against 245.5 leaves 145.5 open, in keeping with the "partial" status.
    shown.insert(QStringLiteral("payment_lines"),
                 QJsonArray{QJsonObject{{"amount", 100}, {"method", "cash"}, {"paid_on", "2025-03-20 10:05:00"}}});
    AppDatabase::shared().cacheRemoteExpense(7, shown);
    // One phone photo of the receipt, kept on this computer.
    QTemporaryDir dir;
    const QString receipt = dir.filePath(QStringLiteral("recibo.png"));
    // A single flat colour, kept exactly by PNG, lets the later checks find the photo by counting
    // red pixels.
    QImage photo(320, 240, QImage::Format_RGB32);
    photo.fill(QColor(230, 40, 40));
    // Without the file the wait for the tile's image could only time out, so the test stops here
    // instead.
    ASSERT_TRUE(photo.save(receipt));
    addLocalAttachment(7, receipt, QStringLiteral("Recibo"), QStringLiteral("image/png"));

    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        const bool rtl = look.rtl();
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        const QString suffix = look.suffix();

        // The previous pass's window, and the view in it, went at the end of the loop body, so no
        // view still refers to the controller replaced here. The fixture holds the new one, which
        // outlives this pass's view.
        vm = std::make_unique<ExpensesController>();
        AuthSession session;
        QWidget window;
        window.resize(1300, 820);
        // The window owns the view and deletes it. It is declared after the session, so both go
        // before the session the view was given.
        auto* view = new ExpensesListView(*vm, session, &window);
        view->resize(window.size());
        window.show();
        auto* list = view->findChild<QListView*>(QStringLiteral("expenseList"));
        ORBEL_TRY_VERIFY(list->model()->rowCount() == 31);
        int row = 0;
        // Looks the row up by id, so the test does not depend on how the list sorts. If 7 is
        // absent, row ends equal to rowCount and the ASSERT below stops the test.
        while (row < list->model()->rowCount() && list->model()->index(row, 0).data(ExpensesListModel::IdRole).toLongLong() != 7)
            ++row;
        ASSERT_LT(row, list->model()->rowCount());
        // Must come before the click: visualRect of a row scrolled out of sight lies outside the
        // viewport, and the click would miss it.
        list->scrollTo(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        ExpenseDetailView* detail = nullptr;
        // The lookup sits inside the awaited condition so that it is repeated until the detail
        // exists.
        ORBEL_TRY_VERIFY((detail = view->findChild<ExpenseDetailView*>(QStringLiteral("expenseDetail"))) != nullptr);
        RemoteImage* receiptTile = nullptr;
        ORBEL_TRY_VERIFY((receiptTile = detail->findChild<RemoteImage*>(QStringLiteral("localAttachment"))) != nullptr);
        // Read off the window's thread, the photo comes a moment later.
        ORBEL_TRY_VERIFY(receiptTile->hasImage());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));

        const QImage listShot = save(*view, QStringLiteral("expenses-list") + suffix);
        EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("expensesTitle"))->text(),
                  rtl ? QStringLiteral("المصروفات") : QStringLiteral("Gastos"));
        EXPECT_EQ(view->countText(), rtl ? QStringLiteral("31 قيد") : QStringLiteral("31 movimientos"));
        // Arabic puts the detail on the left of the list.
        QWidget* master = view->findChild<QWidget*>(QStringLiteral("expensesMaster"));
        const QPoint masterAt = master->mapTo(view, QPoint(0, 0));
        const QPoint detailAt = detail->mapTo(view, QPoint(0, 0));
        // One comparison serves both directions: the detail must be further left in Arabic and
        // must not be in Spanish.
        EXPECT_EQ(detailAt.x() < masterAt.x(), rtl);
        // The detail's page shows the scheme's window colour in its margin
        // (on the side away from the scroll bar).
        const int margin = rtl ? detailAt.x() + detail->width() - 18 : detailAt.x() + 4;
        // The strip is 10 pixels wide, starting 4 in from the detail's left edge, or in Arabic
        // ending 8 short of its right edge. It runs from 100 below the top to 40 above the bottom.
        EXPECT_TRUE(background(listShot, QRect(margin, detailAt.y() + 100, 10, detail->height() - 140),
                               ExpensesListView::windowBackground(dark)));
        // The receipt's tile shows the red photo.
        QWidget* tile = detail->findChild<QWidget*>(QStringLiteral("localAttachment"));
        // Ten pixels are cut from every side, so the tile's border and corners stay out of the
        // count.
        const QRect tileArea(tile->mapTo(view, QPoint(10, 10)), QSize(tile->width() - 20, tile->height() - 20));
        EXPECT_GT(count(listShot, tileArea, QColor(230, 40, 40)), tileArea.width() * tileArea.height() / 2);

        // The receipt large over the detail: a dark backdrop, the photo centred.
        QTest::mouseClick(tile, Qt::LeftButton);
        ORBEL_TRY_COMPARE(detail->preview()->largeImage()->state(), RepairLargeImage::State::image);
        const QImage previewShot = save(*view, QStringLiteral("expenses-preview") + suffix);
        EXPECT_EQ(detail->preview()->findChild<QLabel*>(QStringLiteral("lightboxTitle"))->text(), QStringLiteral("Recibo"));
        // A corner square, away from the centred photo. The tolerance of 40 instead of 6 accepts a
        // backdrop that is nearly black.
        EXPECT_TRUE(background(previewShot, QRect(detailAt + QPoint(6, 6), QSize(20, 20)), QColor(0, 0, 0), 40));
        const QPoint middle = detail->mapTo(view, detail->rect().center());
        // The square holds 40 x 40 = 1600 pixels, so more than three quarters must be red.
        EXPECT_GT(count(previewShot, QRect(middle - QPoint(20, 20), QSize(40, 40)), QColor(230, 40, 40)), 1200);
        QTest::keyClick(detail->preview(), Qt::Key_Escape);
        // Checked without waiting, so Escape has to hide the preview at once.
        EXPECT_FALSE(detail->preview()->isVisible());

        // The editor in place of the list.
        QTest::mouseClick(detail->findChild<QPushButton*>(QStringLiteral("expenseEdit")), Qt::LeftButton);
        ExpenseEditorView* editor = nullptr;
        ORBEL_TRY_VERIFY((editor = view->findChild<ExpenseEditorView*>(QStringLiteral("expenseEditor"))) != nullptr);
        // The picture waits until the editor is no longer busy, or it could catch a half-loaded
        // form.
        ORBEL_TRY_VERIFY(!editor->state().busy());
        const QImage editorShot = save(*view, QStringLiteral("expenses-editor") + suffix);
        EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("expenseEditorTitle"))->text(), QStringLiteral("Editar gasto"));
        // The two strips mirror each other: in a view 1300 wide they cover columns 6 to 15, or
        // 1284 to 1293 in Arabic, each leaving 6 pixels to the edge.
        EXPECT_TRUE(background(editorShot, QRect(rtl ? view->width() - 16 : 6, 100, 10, view->height() - 140),
                               ExpensesListView::windowBackground(dark)));
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("expenseEditorClose")), Qt::LeftButton);
        ORBEL_TRY_VERIFY(!view->isEditing());

        // The filter sheet over the window.
        view->openFilters();
        QDialog* sheet = nullptr;
        // Searched from the window, which finds the sheet whether it hangs on the window itself or
        // on the view inside it.
        ORBEL_TRY_VERIFY((sheet = window.findChild<QDialog*>(QStringLiteral("expenseFilterSheet"))) != nullptr
                         && sheet->isVisible());
        const QImage sheetShot = save(*sheet, QStringLiteral("expenses-filters") + suffix);
        EXPECT_GT(sheetShot.width(), 200);
        EXPECT_EQ(qobject_cast<DocumentFilterSheet*>(sheet)->cardTitles().size(), 3);
        sheet->close();
        // Lets events posted by the closing sheet run while the view and session still exist.
        QCoreApplication::processEvents();
    }
}

// An expense card mirrors in Arabic: its accent stripe on the reading side,
// the right in Arabic and the left in Spanish, with the status badge across
// from it.
TEST_F(ExpensesScreenshots, CardsMirrorInArabic)
{
    storeMany(3, 100);
    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        vm = std::make_unique<ExpensesController>();
        AuthSession session;
        ExpensesListView view(*vm, session);
        view.resize(1300, 820);
        view.show();
        auto* list = view.findChild<QListView*>(QStringLiteral("expenseList"));
        ORBEL_TRY_VERIFY(list->model()->rowCount() >= 1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Handles pending layout and paint events, so the row rectangles below match the grabbed
        // picture.
        QCoreApplication::processEvents();
        const QImage image = view.grab().toImage();
        // visualRect counts from the viewport, the picture from the view, hence the shift. The
        // row's bottom 9 pixels are left out.
        const QRect card = list->visualRect(list->model()->index(0, 0))
                               .translated(list->viewport()->mapTo(&view, QPoint()))
                               .adjusted(0, 0, 0, -9);
        const int third = card.width() / 3;
        const QRect left(card.left(), card.top(), third, card.height());
        const QRect right(card.right() - third, card.top(), third, card.height());
        const int stripeLeft = count(image, left, OrbelSurface::accent());
        const int stripeRight = count(image, right, OrbelSurface::accent());
        // Both sides are tested: over 40 accent pixels where the stripe belongs and, below, under
        // 10 opposite, which allows a few strays but no second stripe. Either failure prints both
        // counts.
        EXPECT_GT(look.rtl() ? stripeRight : stripeLeft, 40) << stripeLeft << " left, " << stripeRight << " right";
        EXPECT_LT(look.rtl() ? stripeLeft : stripeRight, 10) << stripeLeft << " left, " << stripeRight << " right";
    }
}

// Amounts line up from card to card: a paid card's short badge and a pending
// one's long badge leave the amount ending at the same place, at the right in
// Spanish and at the left in Arabic.
TEST_F(ExpensesScreenshots, AmountsLineUpWhateverTheBadge)
{
    // Both expenses have the same amount, so the digits are equally wide and only the badge can
    // move where they end.
    AppDatabase::shared().cacheRemoteExpense(1, expense(1, QStringLiteral("2025-03-02 09:00:00"), 1250.75, QStringLiteral("paid")));
    AppDatabase::shared().cacheRemoteExpense(2, expense(2, QStringLiteral("2025-03-01 09:00:00"), 1250.75, QStringLiteral("pending")));
    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        vm = std::make_unique<ExpensesController>();
        AuthSession session;
        ExpensesListView view(*vm, session);
        view.resize(1300, 820);
        view.show();
        auto* list = view.findChild<QListView*>(QStringLiteral("expenseList"));
        ORBEL_TRY_VERIFY(list->model()->rowCount() >= 2);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        // With equal statuses the badges would match and the comparison would prove nothing.
        ASSERT_NE(list->model()->index(0, 0).data(ExpensesListModel::StatusRole),
                  list->model()->index(1, 0).data(ExpensesListModel::StatusRole));
        const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int ends[2] = {};
        for (int row = 0; row < 2; ++row) {
            // Insets by 11 on the left, top and right; the 20 at the bottom is the 9 left out in
            // the card test plus the same 11.
            const QRect inner = list->visualRect(list->model()->index(row, 0))
                                    .translated(list->viewport()->mapTo(&view, QPoint()))
                                    .adjusted(11, 11, -11, -20);
            // The reference and amount line, above the badge.
            const QRect firstLine(inner.left(), inner.top(), inner.width(), list->fontMetrics().height());
            // Gives the first and last columns that differ from the card's own background, which
            // is taken from this card's interior and so follows the look.
            const auto ink = orbel::test::inkColumns(image, firstLine, orbel::test::pageColour(image.copy(inner)));
            // A blank line gives a first column beyond the last; its ends would be meaningless, so
            // the test stops.
            ASSERT_LE(ink.first, ink.second) << "nothing on card " << row;
            // The line also holds the reference, so just the outer end belongs to the amount: the
            // last inked column in Spanish, the first in Arabic.
            ends[row] = look.rtl() ? ink.first : ink.second;
        }
        // One pixel of difference is allowed for text smoothing: ends at 500 and 501 pass, 500 and
        // 502 fail.
        EXPECT_NEAR(ends[0], ends[1], 1) << "the amounts end apart";
    }
}

} // namespace

} // namespace expensestest
