// The purchases screen offscreen over the real store and FakeBackend: list
// rows and figures, the detail pane's figures, lines, payments and totals,
// the payment sheet, the delete alert, the reception toggle, and the editor
// at the widths where its layout changes.
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "PurchasesFixture.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "purchases/PurchaseCreateView.h"
#include "purchases/PurchaseDetailPane.h"
#include "purchases/PurchaseEditorModel.h"
#include "purchases/PurchaseLook.h"
#include "purchases/PurchasePaySheet.h"
#include "purchases/PurchaseRowDelegate.h"
#include "ui/Contrast.h"
#include "purchases/PurchasesListModel.h"
#include "purchases/PurchasesListView.h"
#include "photos/MobilePhotoUploadPanel.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QStandardItemModel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QScrollBar>
#include <QToolButton>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using orbel::test::PurchaseShop;

namespace purchasestest {

class PurchasesScreenTest : public PurchasesFixture
{
protected:
    // Purchase 42 is the rich one, with two lines, a payment, a return and notes; 41 is a pending
    // one from two days ago and takes the second row. The session data is written here because the
    // tests create their AuthSession afterwards.
    void SetUp() override
    {
        PurchasesFixture::SetUp();
        storeLocations();
        KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
        // An administrator by default, so the action buttons exist. The permission test turns this
        // off before it makes its sessions.
        QSettings().setValue(QStringLiteral("orbelpos_is_admin"), true);
        const QJsonObject acme = PurchaseShop::supplier(501, QStringLiteral("Acme"), QStringLiteral("6000-0001"));
        // 2 x 45 + 1 x 10 makes 100. Half a unit of the first line is already sold, which locks
        // the purchase's status.
        QJsonObject p = PurchaseShop::purchase(42, acme, QDate::currentDate(),
                                               QJsonArray{PurchaseShop::line(1, 11, QStringLiteral("Cable USB-C"), 2, 45, 0.5),
                                                          PurchaseShop::line(2, 12, QStringLiteral("Funda"), 1, 10)});
        // 100 paid less a return of 30 leaves 70 paid. The return carries a positive amount and is
        // told apart by is_return.
        p.insert("payment_lines", QJsonArray{QJsonObject{{"id", 15}, {"amount", 100}, {"method", "cash"},
                                                         {"paid_on", "2025-03-05 10:00:00"}, {"payment_ref_no", "R-1"}},
                                             QJsonObject{{"id", 16}, {"amount", 30}, {"method", "bank_transfer"},
                                                         {"is_return", 1}, {"paid_on", "2025-03-06 10:00:00"}}});
        p.insert("shipping_charges", 0);
        PurchaseShop::settle(p);
        // Written after settle, so the total stays at 100 whatever settle worked out.
        p.insert("final_total", 100);
        p.insert("additional_notes", "Frágil");
        p.insert("pay_term_number", 30);
        p.insert("pay_term_type", "months");
        shop.purchases = {p, PurchaseShop::purchase(41, acme, QDate::currentDate().addDays(-2),
                                                    QJsonArray{PurchaseShop::line(3, 11, QStringLiteral("Cable"), 1, 4)},
                                                    QStringLiteral("pending"))};
    }

    // The caller owns the view, which works on the fixture's vm and the session passed in. Tests
    // declare the session before the view so that the view is destroyed first. The size is fixed
    // because the layout and pixel checks depend on it.
    std::unique_ptr<PurchasesListView> show(AuthSession& session)
    {
        auto view = std::make_unique<PurchasesListView>(*vm, session);
        view->resize(1300, 860);
        view->show();
        return view;
    }

    // "Nueva compra", filled: location 1, Acme, 5 Cable USB-C at 2.
    static PurchaseCreateView* newPurchase(PurchasesListView* view)
    {
        view->openCreate();
        PurchaseCreateView* editor = view->editor();
        if (!editor)
            return nullptr;
        PurchaseEditorModel& model = editor->model();
        model.setBranchID(1);
        model.pickSupplier(POSCustomer{501, QStringLiteral("Acme"), {}, QStringLiteral("supplier"), false});
        model.add(POSProductItem(11, 10, 11, QStringLiteral("Cable USB-C"), QStringLiteral("SKU-11"), 2, 2.0, true,
                                 std::nullopt, std::nullopt, {}));
        model.setLineQuantity(0, 5);
        return editor;
    }

    // Searches the whole tree below root and gives the first match or null. Names that repeat,
    // such as those of the payment rows, need findChildren instead.
    template<typename T>
    static T* child(QWidget* root, const QString& name)
    {
        return root->findChild<T*>(name);
    }

    static QString text(QWidget* root, const QString& name)
    {
        QLabel* label = child<QLabel>(root, name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Opens purchase 42 with a real click, sent to the viewport because that is where an item view
    // receives its mouse events. It waits for the two rows first, then for the detail to hold its
    // lines, then for the pane to show the reference, so later checks do not run on a half-built
    // pane. It needs the two purchases from SetUp.
    void openFirst(PurchasesListView* view)
    {
        ORBEL_TRY_COMPARE(vm->rows().size(), 2);
        auto* list = child<QListView>(view, QStringLiteral("purchaseList"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        ORBEL_TRY_VERIFY(vm->detail() && vm->detail()->contains("purchase_lines"));
        ORBEL_TRY_COMPARE(text(view, QStringLiteral("purchaseDetailRef")), QStringLiteral("PO2025/0042"));
    }
};

TEST_F(PurchasesScreenTest, ListShowsRowsFiguresAndTheEmptyState)
{
    AuthSession session;
    auto view = show(session);
    // The rows arrive asynchronously, so the count is polled before the model is read.
    ORBEL_TRY_COMPARE(text(view.get(), QStringLiteral("purchaseCount")), QStringLiteral("2 documentos"));
    auto* list = child<QListView>(view.get(), QStringLiteral("purchaseList"));
    const QModelIndex first = list->model()->index(0, 0);
    EXPECT_EQ(first.data(Qt::DisplayRole).toString(), QStringLiteral("PO2025/0042"));
    // The first ten characters are the status word and a blank; the full text, with two blanks
    // before the date, is compared below.
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::UserRole + 7).toString().left(10), QStringLiteral("Pendiente "));
    // The date in the program's one form ("15 dic 2026, 10:15"), as the other lists write it.
    ASSERT_FALSE(vm->rows().at(1).date.isEmpty());
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::UserRole + 7).toString(),
              QStringLiteral("Pendiente  ") + DisplayFormat::dateText(vm->rows().at(1).date));
    EXPECT_TRUE(child<QPushButton>(view.get(), QStringLiteral("purchaseCreate")));
    // With no purchase selected there are no figures in the detail pane, just the placeholder with
    // its own create button.
    EXPECT_EQ(text(view.get(), QStringLiteral("purchaseKpiTotal")), QStringLiteral("<none>"));
    EXPECT_TRUE(child<QWidget>(view.get(), QStringLiteral("purchasePlaceholderNew")));

    // The shop is emptied and the list read again through the button, so the empty state comes
    // from a real reply with no rows.
    shop.purchases.clear();
    child<QToolButton>(view.get(), QStringLiteral("purchaseRefresh"))->click();
    ORBEL_TRY_VERIFY(vm->rows().isEmpty() && !vm->isLoading());
    EXPECT_TRUE(child<QWidget>(view.get(), QStringLiteral("purchasesEmpty"))->isVisible());
    EXPECT_TRUE(child<QPushButton>(view.get(), QStringLiteral("purchaseEmptyNew"))->isVisible());
}

namespace {

// Sum of the differences in red, green and blue, from 0 for equal colours to 765 for black against
// white. Transparency is ignored.
double colourDistance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Whether a box shows a rounded corner: its top-left pixel is not the colour
// of its top edge.
bool roundCorner(const QImage& shot, const QRect& box)
{
    // On a square box both pixels belong to the same edge and the distance is close to 0. On a
    // rounded one the corner shows what lies behind it. The margin of 12 keeps tiny differences in
    // painting from counting as a corner.
    return colourDistance(shot.pixelColor(box.topLeft()), shot.pixelColor(box.left() + box.width() / 2, box.top())) > 12;
}

// Gives the part's rectangle in root's coordinates, which are the ones used to read pixels from a
// picture of root.
QRect boxIn(QWidget* root, QWidget* part)
{
    return {part->mapTo(root, QPoint()), part->size()};
}

} // namespace

// The purchases list looks like the other lists in every look: while the
// first page loads a word where the rows will be (no bar squeezing the title
// row, no $0.00 figures); the search on a framed card; a round refresh button
// named in the language; and the empty list and empty pane with a symbol, a
// bold title, a detail line and a filled, round "Nueva compra".
TEST_F(PurchasesScreenTest, ListLooksLikeTheOtherLists)
{
    AuthSession session;
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        // Holds the reply back for 600 ms so the loading state can be looked at. The controller is
        // made anew for each look, since the loading word is checked on a first load and a used
        // controller already has its rows.
        shop.listDelayMs = 600;
        vm = std::make_unique<PurchasesController>();
        auto view = show(session);
        ORBEL_TRY_VERIFY(vm->isLoading());
        // Lets pending layout and paint events run, so sizes and visibility are those of the
        // finished window.
        QCoreApplication::processEvents();
        auto* header = child<QWidget>(view.get(), QStringLiteral("purchasesHeader"));
        for (QProgressBar* bar : header->findChildren<QProgressBar*>())
            EXPECT_FALSE(bar->isVisible()) << "a bar in the title row";
        auto* create = child<QPushButton>(view.get(), QStringLiteral("purchaseCreate"));
        EXPECT_GE(create->width(), create->sizeHint().width()) << "\"+ Nueva\" is cut";
        // No sum may stand there as 0.00 while the reply is pending: it would read as a real
        // figure.
        for (const QString& text : orbel::test::visibleTexts(header))
            EXPECT_FALSE(text.contains(QStringLiteral("0.00"))) << "figures before they are read: " << text.toStdString();
        EXPECT_TRUE(child<QWidget>(view.get(), QStringLiteral("purchasesLoading"))->isVisible());
        ORBEL_TRY_VERIFY(!vm->isLoading() && !vm->rows().isEmpty());
        QCoreApplication::processEvents();

        // Grabbed once after the rows arrive; the pixel checks below read this one picture.
        const QImage shot = view->grab().toImage();
        auto* search = child<QWidget>(view.get(), QStringLiteral("purchaseSearchRow"));
        const QRect searchBox = boxIn(view.get(), search);
        // Compares the left border at mid height with a point 3 pixels outside it. Without a frame
        // or a card the two would have nearly the same colour.
        EXPECT_GT(colourDistance(shot.pixelColor(searchBox.left(), searchBox.center().y()),
                                 shot.pixelColor(searchBox.left() - 3, searchBox.center().y())),
                  12)
            << "the search has no edge";
        EXPECT_TRUE(roundCorner(shot, searchBox)) << "search";
        auto* refresh = child<QToolButton>(view.get(), QStringLiteral("purchaseRefresh"));
        EXPECT_TRUE(roundCorner(shot, boxIn(view.get(), refresh))) << "refresh";
        // In the other languages the tooltip has to differ from the Spanish word, which shows that
        // it was translated.
        if (look.lang != AppLang::es) {
            EXPECT_NE(refresh->toolTip(), QStringLiteral("Actualizar"));
        }
        auto* pane = child<QWidget>(view.get(), QStringLiteral("purchasePlaceholder"));
        auto* paneNew = child<QPushButton>(view.get(), QStringLiteral("purchasePlaceholderNew"));
        ASSERT_TRUE(pane && paneNew);
        EXPECT_TRUE(roundCorner(shot, boxIn(view.get(), paneNew))) << "Nueva compra";
        // Taken 3 pixels below the button's top edge, above its text, so the fill is measured and
        // not the letters. A grey or plain button has a saturation near 0.
        EXPECT_GT(shot.pixelColor(boxIn(view.get(), paneNew).center().x(), boxIn(view.get(), paneNew).top() + 3).saturationF(),
                  0.3)
            << "Nueva compra is not filled with the accent";

        shop.listDelayMs = 0;
        // Kept to be put back at the end of the pass, because the next look needs rows again.
        const QList<QJsonObject> kept = shop.purchases;
        shop.purchases.clear();
        refresh->click();
        ORBEL_TRY_VERIFY(vm->rows().isEmpty() && !vm->isLoading());
        QCoreApplication::processEvents();
        // The pane is built again after a load.
        ORBEL_TRY_VERIFY((pane = child<QWidget>(view.get(), QStringLiteral("purchasePlaceholder"))) && pane->isVisible());
        // The list and the detail pane have their own empty states, with the same inner label
        // names, so one loop checks both. The Spanish title is passed along as the text to be
        // translated or, in Spanish, shown.
        const std::pair<QWidget*, QString> states[] = {
            {child<QWidget>(view.get(), QStringLiteral("purchasesEmpty")), QStringLiteral("No hay compras en este periodo.")},
            {pane, QStringLiteral("Seleccione una compra")}};
        for (const auto& [state, spanish] : states) {
            SCOPED_TRACE(state->objectName().toStdString());
            ASSERT_TRUE(state->isVisible());
            auto* title = state->findChild<QLabel*>(QStringLiteral("emptyTitle"));
            auto* detail = state->findChild<QLabel*>(QStringLiteral("emptyDetail"));
            ASSERT_TRUE(title && detail);
            EXPECT_TRUE(title->font().bold());
            EXPECT_FALSE(detail->text().isEmpty());
            const QStringList amiss
                = orbel::test::spanishTextsAmiss(orbel::test::visibleTexts(state), {spanish}, look.lang == AppLang::es);
            EXPECT_TRUE(amiss.isEmpty()) << amiss.join(u',').toStdString();
        }
        shop.purchases = kept;
    }
    // The look is shared by the whole program, so it is put back for the tests that follow.
    orbel::test::restoreAppearance();
}

// Three rights are checked, first as read from the session and then as widgets. Updating purchases
// gives payments and the action bar but no create button, creating gives them all, changing the
// status gives just the bar, and viewing gives none.
TEST_F(PurchasesScreenTest, ButtonsFollowThePermissions)
{
    struct Case {
        const char* permissions;
        bool create;
        bool emptyNew;
        bool actionBar;
    } cases[] = {
        {R"(["purchase.update"])", false, true, true},
        {R"(["create_purchase"])", true, true, true},
        {R"(["purchase.update_status"])", false, false, true},
        {R"(["purchase.view"])", false, false, false},
    };
    // Turned off so that the list of permissions decides what is shown.
    QSettings().setValue(QStringLiteral("orbelpos_is_admin"), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.permissions);
        QSettings().setValue(QStringLiteral("orbelpos_permissions"), QString::fromLatin1(c.permissions));
        // Made after the permissions are written, so this case's rights are the ones it reads.
        AuthSession session;
        PurchaseAccess access = PurchaseAccess::from(session);
        EXPECT_EQ(access.canCreate, c.create);
        EXPECT_EQ(access.canManagePurchase, c.emptyNew);
        // The action bar appears with either right, while the pay button inside the pane needs the
        // managing one.
        EXPECT_EQ(access.canManagePurchase || access.canUpdateStatus, c.actionBar);
        auto view = show(session);
        EXPECT_EQ(child<QPushButton>(view.get(), QStringLiteral("purchaseCreate")) != nullptr, c.create);
        openFirst(view.get());
        ORBEL_TRY_COMPARE(child<QWidget>(view.get(), QStringLiteral("purchaseActionBar")) != nullptr, c.actionBar);
        EXPECT_EQ(child<QWidget>(view.get(), QStringLiteral("purchasePay")) != nullptr, c.emptyNew);
    }
}

TEST_F(PurchasesScreenTest, DetailShowsFiguresLinesPaymentsAndNotes)
{
    AuthSession session;
    auto view = show(session);
    openFirst(view.get());
    QWidget* v = view.get();
    // Paid 100 less a 30 return on a total of 100.
    EXPECT_EQ(text(v, QStringLiteral("purchaseKpiTotal")), QStringLiteral("$100.00"));
    EXPECT_EQ(text(v, QStringLiteral("purchaseKpiPaid")), QStringLiteral("$70.00"));
    EXPECT_EQ(text(v, QStringLiteral("purchaseKpiPending")), QStringLiteral("$30.00"));
    EXPECT_EQ(text(v, QStringLiteral("purchasePaidCaption")), QStringLiteral("70% pagado"));
    EXPECT_EQ(text(v, QStringLiteral("purchaseLinesCount")), QStringLiteral("2"));
    // The number in the name is the line's position, counted from 1, followed by the column:
    // quantity, unit cost and line total. Here 2 x 45 = 90.
    EXPECT_EQ(text(v, QStringLiteral("purchaseLineCell1_0")), QStringLiteral("2"));
    EXPECT_EQ(text(v, QStringLiteral("purchaseLineCell1_1")), QStringLiteral("$45.00"));
    EXPECT_EQ(text(v, QStringLiteral("purchaseLineCell1_2")), QStringLiteral("$90.00"));
    QList<QLabel*> methods = v->findChildren<QLabel*>(QStringLiteral("purchasePaymentMethod"));
    ASSERT_EQ(methods.size(), 2);
    EXPECT_EQ(methods[0]->text(), QStringLiteral("Efectivo"));
    EXPECT_EQ(methods[1]->text(), QStringLiteral("Transferencia"));
    // The return is listed as sent.
    EXPECT_EQ(v->findChildren<QLabel*>(QStringLiteral("purchasePaymentAmount"))[1]->text(), QStringLiteral("$30.00"));
    EXPECT_EQ(text(v, QStringLiteral("total_total")), QStringLiteral("$100.00"));
    EXPECT_EQ(text(v, QStringLiteral("purchaseSupplierName")), QStringLiteral("Acme"));
    EXPECT_TRUE(child<QWidget>(v, QStringLiteral("purchaseNotesCard")));
    // The labels of the notes card have no names of their own in this test, so their texts are
    // gathered and searched. A term of 30 with the type "months" has to read "30 meses".
    const QStringList notes = [&] {
        QStringList out;
        for (QLabel* l : child<QWidget>(v, QStringLiteral("purchaseNotesCard"))->findChildren<QLabel*>())
            out << l->text();
        return out;
    }();
    EXPECT_TRUE(notes.contains(QStringLiteral("30 meses")));
    EXPECT_TRUE(notes.contains(QStringLiteral("PLAZO DE PAGO")));
    // Sold stock: the note and the lock, with the refusal and no request.
    EXPECT_TRUE(child<QWidget>(v, QStringLiteral("purchaseStockNote")));
    server.clearRequests();
    // The press is answered by the controller itself. The message appears in the pane and no PUT
    // leaves.
    child<QPushButton>(v, QStringLiteral("purchaseStatus_pending"))->click();
    ORBEL_TRY_COMPARE(text(v, QStringLiteral("purchaseActionError")), PurchasesController::soldStockMessage());
    EXPECT_EQ(server.requestCount("PUT", QStringLiteral("purchase/42/status")), 0);
}

// The purchase's detail fits its pane at every window width the program
// runs at, in each language: nothing scrolls sideways or is cut at the
// pane's edge (the action bar's four buttons and the payments beside the
// totals stood wider than the pane below 1440 px).
TEST_F(PurchasesScreenTest, TheDetailFitsItsPaneAtEveryWidth)
{
    AuthSession session;
    auto view = show(session);
    openFirst(view.get());
    // Spanish runs left to right and Arabic right to left, so both directions of the layout are
    // measured.
    for (const AppLang language : {AppLang::es, AppLang::ar}) {
        AppAppearance::shared().setLanguage(language);
        for (const int width : {1024, 1100, 1300, 1440}) {
            SCOPED_TRACE(std::to_string(int(language)) + " at " + std::to_string(width));
            view->resize(width, 800);
            // Polled because a change of language or width may rebuild the pane. The scroll area
            // is looked up after it in each pass for the same reason.
            ORBEL_TRY_VERIFY(child<QWidget>(view.get(), QStringLiteral("purchaseActionBar")) != nullptr);
            auto* pane = child<QScrollArea>(view.get(), QStringLiteral("purchaseDetail"));
            ASSERT_NE(pane, nullptr);
            // Gives delayed layout work time to finish before the widths are read.
            QTest::qWait(50);
            QCoreApplication::processEvents();
            // A maximum of 0 means there is nothing to scroll sideways to. The widget's width is
            // checked as well, in case content is wider while the bar does not tell.
            EXPECT_EQ(pane->horizontalScrollBar()->maximum(), 0);
            EXPECT_LE(pane->widget()->width(), pane->viewport()->width());
            for (const char* name : {"purchaseStatus_received", "purchaseStatus_pending", "total_total"}) {
                auto* w = child<QWidget>(view.get(), QString::fromLatin1(name));
                ASSERT_NE(w, nullptr) << name;
                // The position within the visible part of the pane. Just the horizontal extent is
                // tested, through a strip one pixel high at the top, because the totals may
                // rightly lie further down and need vertical scrolling.
                const QRect shown(w->mapTo(pane->viewport(), QPoint()), w->size());
                EXPECT_TRUE(pane->viewport()->rect().contains(QRect(shown.x(), 0, shown.width(), 1))) << name;
            }
        }
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}

// Amounts the server did not give, or gave beyond what money can be, show
// as missing in the list, its sums (left out, with a mark), the detail's
// figures, lines, payments and totals; an edit of such a purchase is
// refused with its reason instead of sending 0 back.
TEST_F(PurchasesScreenTest, MissingAndAbsurdAmountsShowADashAndAreNeitherSummedNorSentBack)
{
    const QJsonObject acme = PurchaseShop::supplier(501, QStringLiteral("Acme"), QStringLiteral("6000-0001"));
    // Texts beyond a sensible amount, texts that are not numbers, a null and a real number of
    // 1e300. Their position gives the purchase id, starting at 71: 74 has "NaN", 77 the number and
    // 78 "doce".
    const QList<QJsonValue> hostile = {QStringLiteral("1e308"), QStringLiteral("-1e300"), QStringLiteral("-1e20"),
                                       QStringLiteral("NaN"),   QJsonValue::Null,          QStringLiteral("Infinity"),
                                       1e300,                   QStringLiteral("doce")};
    shop.purchases.clear();
    // The one purchase with a usable amount, 25 and paid, so the sums have something to show
    // beside the mark.
    QJsonObject known = PurchaseShop::purchase(70, acme, QDate::currentDate().addDays(-1),
                                               QJsonArray{PurchaseShop::line(701, 11, QStringLiteral("Cable"), 1, 25)});
    known.insert("final_total", 25);
    known.insert("payment_status", "paid");
    shop.purchases << known;
    for (qsizetype i = 0; i < hostile.size(); ++i) {
        QJsonObject line = PurchaseShop::line(710 + i, 11, QStringLiteral("Cable"), 2, 5);
        // The same bad value goes into each figure of the line and, below, into the totals and the
        // payment, so no good figure is left from which another could be worked out.
        for (const char* key : {"quantity", "purchase_price", "pp_without_discount", "purchase_price_inc_tax", "line_total"})
            line.insert(key, hostile.at(i));
        QJsonObject p = PurchaseShop::purchase(71 + i, acme, QDate::currentDate(), QJsonArray{line});
        for (const char* key : {"final_total", "total_before_tax", "tax_amount", "shipping_charges"})
            p.insert(key, hostile.at(i));
        // The statuses alternate, paid for 71, 73, 75 and 77 and due for the rest, so that both
        // the paid and the due sum meet unknown amounts.
        p.insert("payment_status", i % 2 ? "due" : "paid");
        p.insert("payment_lines", QJsonArray{QJsonObject{{"id", 800 + i}, {"amount", hostile.at(i)}, {"method", "cash"}}});
        shop.purchases << p;
    }
    AuthSession session;
    auto view = show(session);
    ORBEL_TRY_COMPARE(vm->rows().size(), shop.purchases.size());
    auto* list = child<QListView>(view.get(), QStringLiteral("purchaseList"));
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        const QModelIndex index = list->model()->index(r, 0);
        const bool isKnown = index.data(PurchasesListModel::IdRole).toLongLong() == 70;
        EXPECT_EQ(index.data(PurchasesListModel::TotalTextRole).toString(),
                  isKnown ? QStringLiteral("$25.00") : QStringLiteral("\u2014"))
            << index.data(PurchasesListModel::IdRole).toLongLong();
    }
    // The known 25 is counted in the total and in the paid sum, and the mark tells that something
    // was left out. The due purchases all have unknown amounts, so that sum is 0 with the mark.
    EXPECT_EQ(text(view.get(), QStringLiteral("totalAmount")), QStringLiteral("$25.00 + \u2014"));
    EXPECT_EQ(text(view.get(), QStringLiteral("paidAmount")), QStringLiteral("$25.00 + \u2014"));
    EXPECT_EQ(text(view.get(), QStringLiteral("dueAmount")), QStringLiteral("$0.00 + \u2014"));

    // A text "NaN", a word and a huge number. 71 comes last on purpose, because the edit further
    // down works on the purchase left open.
    for (const qint64 id : {74, 78, 71}) {
        SCOPED_TRACE(id);
        // The row is searched by id, so the test does not depend on how purchases of the same day
        // are ordered. It stays at -1 if the id is missing.
        int row = -1;
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            if (list->model()->index(r, 0).data(PurchasesListModel::IdRole).toLongLong() == id)
                row = r;
        }
        ASSERT_GE(row, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        // Waits for both the controller's detail and the reference on screen, so the labels read
        // next belong to this purchase and not to the one before.
        ORBEL_TRY_VERIFY(vm->detail() && JSONValue::toInt(vm->detail()->value("id")) == id
                         && text(view.get(), QStringLiteral("purchaseDetailRef")).endsWith(QString::number(id)));
        QWidget* v = view.get();
        for (const char* name : {"purchaseKpiTotal", "purchaseKpiPaid", "purchaseKpiPending", "purchaseLineCell1_0",
                                 "purchaseLineCell1_1", "purchaseLineCell1_2", "purchasePaymentAmount",
                                 "total_beforeTax", "total_tax", "total_shipping", "total_total"})
            EXPECT_EQ(text(v, QString::fromUtf8(name)), QStringLiteral("\u2014")) << name;
        // The percentage is unknown too: it shows a dash where a 0 or 100 would be a false
        // statement.
        EXPECT_EQ(text(v, QStringLiteral("purchasePaidCaption")), QStringLiteral("—% pagado"));
    }

    // Editing the last one ("1e308" everywhere): the save is refused with its
    // reason, nothing sent.
    server.clearRequests();
    ORBEL_TRY_VERIFY(child<QPushButton>(view.get(), QStringLiteral("purchaseEdit")) != nullptr);
    child<QPushButton>(view.get(), QStringLiteral("purchaseEdit"))->click();
    // The editor opens on the server's current copy.
    ORBEL_TRY_VERIFY(view->editor() != nullptr);
    PurchaseCreateView* editor = view->editor();
    ORBEL_TRY_COMPARE(editor->model().lines().size(), 1);
    child<QPushButton>(editor, QStringLiteral("purchaseEditorSave"))->click();
    ORBEL_TRY_VERIFY(editor->model().error().has_value());
    // The stored shipping charge is itself unreadable, so saving stops at that check. Neither a
    // PUT nor a POST leaves and the editor stays open with the reason.
    EXPECT_EQ(*editor->model().error(), QStringLiteral("El envío y el descuento deben ser números válidos."));
    EXPECT_EQ(server.requestCount("PUT", QStringLiteral("purchase/71")), 0);
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("purchase/71")), 0);
    EXPECT_TRUE(view->editor());
}

// The percentage is cut down, not rounded: 45.6 gives 45, and 99.9 gives 99, so a purchase with
// something still due is not shown as fully paid. It stops at 100 when more was paid, and a total
// of 0 gives 0 without dividing.
TEST_F(PurchasesScreenTest, CaptionsAndLockRules)
{
    EXPECT_EQ(PurchaseDetailPane::paidCaption(0.456 * 100, 100), QStringLiteral("45% pagado"));
    EXPECT_EQ(PurchaseDetailPane::paidCaption(99.9, 100), QStringLiteral("99% pagado"));
    EXPECT_EQ(PurchaseDetailPane::paidCaption(150, 100), QStringLiteral("100% pagado"));
    EXPECT_EQ(PurchaseDetailPane::paidCaption(50, 0), QStringLiteral("0% pagado"));
    EXPECT_EQ(PurchaseDetailPane::paidCaption(0, 100), QStringLiteral("0% pagado"));
}

TEST_F(PurchasesScreenTest, PaymentSheetRecordsAndTheRowUpdates)
{
    AuthSession session;
    auto view = show(session);
    openFirst(view.get());
    child<QPushButton>(view.get(), QStringLiteral("purchasePay"))->click();
    PurchasePaySheet* sheet = view->paySheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Registrar pago"));
    auto* amount = child<QLineEdit>(sheet, QStringLiteral("purchasePayAmount"));
    // Opens with what is pending: 100 - (100 - 30) = 30.
    EXPECT_EQ(amount->text(), QStringLiteral("30.00"));
    amount->clear();
    // Typed as a user would, because the field's own handling of keys is part of the path. The
    // refusal shows in the sheet, which stays open.
    QTest::keyClicks(amount, QStringLiteral("abc"));
    child<QPushButton>(sheet, QStringLiteral("purchasePaySave"))->click();
    ORBEL_TRY_COMPARE(child<QLabel>(sheet, QStringLiteral("purchasePayError"))->text(),
                      QStringLiteral("Escriba un monto mayor que cero."));
    amount->clear();
    QTest::keyClicks(amount, QStringLiteral("30,00"));
    child<QPushButton>(sheet, QStringLiteral("purchasePaySave"))->click();
    // The sheet closes by itself once the payment is stored. 70 + 30 covers the 100, so the row
    // turns to "paid" and its badge text follows.
    ORBEL_TRY_VERIFY(!view->paySheet());
    EXPECT_EQ(vm->rows().first().paymentStatus, QStringLiteral("paid"));
    auto* list = child<QListView>(view.get(), QStringLiteral("purchaseList"));
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::UserRole + 6).toString(), QStringLiteral("Pagada"));
    // The pane is refreshed separately from the row, so the third payment is waited for.
    ORBEL_TRY_COMPARE(view->findChildren<QLabel*>(QStringLiteral("purchasePaymentMethod")).size(), 3);

    // Editing a payment: its values, then the next new one starts empty.
    QList<QToolButton*> edits = view->findChildren<QToolButton*>(QStringLiteral("purchasePaymentEdit"));
    ASSERT_FALSE(edits.isEmpty());
    edits.first()->click();
    ASSERT_TRUE(view->paySheet());
    EXPECT_EQ(view->paySheet()->titleText(), QStringLiteral("Editar pago"));
    // The reference of payment 15 shows that the sheet was filled from the payment whose button
    // was pressed.
    EXPECT_EQ(child<QLineEdit>(view->paySheet(), QStringLiteral("purchasePayReference"))->text(), QStringLiteral("R-1"));
    child<QPushButton>(view->paySheet(), QStringLiteral("purchasePaySave"))->click();
    ORBEL_TRY_VERIFY(!view->paySheet());
    // Saved without changes, the edit still goes to the existing payment and does not create
    // another one.
    EXPECT_EQ(server.requestCount("PUT", QStringLiteral("purchase/42/payments/15")), 1);
    // Opened right after an edit, to show that the previous payment's id does not linger: a sheet
    // that kept it would still be titled as an edit and overwrite payment 15.
    view->openNewPayment();
    EXPECT_EQ(view->paySheet()->titleText(), QStringLiteral("Registrar pago"));
    view->paySheet()->close();
}

TEST_F(PurchasesScreenTest, DeletingAPaymentAsksFirst)
{
    AuthSession session;
    auto view = show(session);
    openFirst(view.get());
    QList<QToolButton*> deletes = view->findChildren<QToolButton*>(QStringLiteral("purchasePaymentDelete"));
    ASSERT_EQ(deletes.size(), 2);
    // Pressing the button just asks. The id waits in the view until the alert is answered.
    deletes.first()->click();
    ASSERT_TRUE(view->deleteAlert());
    EXPECT_EQ(view->deleteAlert()->text(),
              QStringLiteral("Esta acción eliminará la transacción de pago y actualizará el saldo de la compra."));
    EXPECT_EQ(view->paymentPendingDelete(), 15);
    // Cancelling clears the waiting id and sends nothing.
    child<QPushButton>(view->deleteAlert(), QStringLiteral("purchaseDeleteCancel"))->click();
    ORBEL_TRY_VERIFY(!view->paymentPendingDelete());
    EXPECT_EQ(server.requestCount("DELETE", QStringLiteral("purchase/42/payments/15")), 0);

    // Asks again through the view's method, then confirms. One of the two payments is left in the
    // pane after the server has deleted the other.
    view->confirmDeletePayment(15);
    child<QPushButton>(view->deleteAlert(), QStringLiteral("purchaseDeleteConfirm"))->click();
    ORBEL_TRY_COMPARE(server.requestCount("DELETE", QStringLiteral("purchase/42/payments/15")), 1);
    ORBEL_TRY_COMPARE(view->findChildren<QLabel*>(QStringLiteral("purchasePaymentMethod")).size(), 1);
}

// The editor's buttons that cannot be pressed yet (Guardar before a supplier
// and a line, Pagar total at a zero total) wear the program's one disabled
// look in either scheme, Guardar on the coloured header too.
TEST_F(PurchasesScreenTest, DeadEditorButtonsAreGreyInEitherScheme)
{
    // The disabled look comes from the application-wide appearance, so it is installed before the
    // editor is built.
    AppAppearance::installOnApplication();
    // A guard rather than a last line, because a failed ASSERT returns from the test early and the
    // look would stay changed for later tests.
    const auto restore = qScopeGuard([] { orbel::test::restoreAppearance(); });
    for (const orbel::test::ScreenLook& look : {orbel::test::kScreenLooks[0], orbel::test::kScreenLooks[2]}) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        AuthSession session;
        // No purchase is passed, so this is the editor for a new one: no supplier and no lines,
        // which is what keeps both buttons disabled.
        PurchaseCreateView editor(session, std::nullopt);
        editor.resize(1100, 800);
        editor.show();
        editor.start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        for (const char* name : {"purchaseEditorSave", "purchasePayAll"}) {
            SCOPED_TRACE(name);
            auto* button = child<QPushButton>(&editor, QString::fromLatin1(name));
            ASSERT_TRUE(button);
            ASSERT_FALSE(button->isEnabled());
            // Brought into view: the payment card sits below the fold.
            for (QWidget* up = button->parentWidget(); up; up = up->parentWidget()) {
                // Goes up through the parents and scrolls each scroll area found on the way, since
                // what is outside the visible part would not be there to look at.
                if (auto* scroll = qobject_cast<QScrollArea*>(up))
                    scroll->ensureWidgetVisible(button);
            }
            EXPECT_TRUE(orbel::test::looksDisabled(button));
        }
    }
}

// The reception date, a payment's date and the typed fields of the first card
// (reference, exchange rate, term) are as tall as the selects beside them, so
// their rows stand level.
TEST_F(PurchasesScreenTest, EditorFieldsStandLevelWithTheirRows)
{
    AuthSession session;
    PurchaseCreateView editor(session, std::nullopt);
    editor.resize(1100, 800);
    editor.show();
    editor.start();
    // Adds a payment row, because its date and method fields exist only with one.
    editor.model().addPayment();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // The lower edge in the editor's coordinates, so fields inside different parents can be
    // compared.
    const auto bottom = [&editor](QWidget* w) { return w->mapTo(&editor, QPoint(0, w->height())).y(); };
    // The field named date is the one under test, whatever it holds; select is the box it stands
    // beside. Some selects serve for more than one field.
    const struct {
        const char* date;
        const char* select;
    } pairs[] = {{"purchaseDate", "purchaseBranch"},
                 {"purchasePayRowDate", "purchasePayRowMethod"},
                 {"purchaseRefNo", "purchaseBranch"},
                 {"purchaseExchangeRate", "purchasePayTermType"},
                 {"purchasePayTerm", "purchasePayTermType"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.date);
        QWidget* date = nullptr;
        // Looked up again on each try, as the payment row may not be built yet when the loop
        // reaches it.
        ORBEL_TRY_VERIFY((date = child<QWidget>(&editor, QString::fromLatin1(pair.date))) && date->isVisible());
        QApplication::processEvents();
        auto* select = child<QWidget>(&editor, QString::fromLatin1(pair.select));
        ASSERT_TRUE(select);
        EXPECT_EQ(date->height(), select->height());
        // Heights have to match exactly, while the lower edges may differ by a pixel from rounding
        // in the layout.
        EXPECT_NEAR(bottom(date), bottom(select), 1);
    }
}

// Tests the widths on both sides of each change. At 760 the grid goes from one column to two and
// the payment rows become wide; at 920 it goes to three, the pair of cards stands side by side and
// the lines become a table.
TEST_F(PurchasesScreenTest, EditorLayoutAtItsThresholds)
{
    AuthSession session;
    PurchaseCreateView editor(session, std::nullopt);
    editor.show();
    editor.start();
    struct Case {
        int width;
        int columns;
        bool pairSide;
        bool linesWide;
        bool payWide;
    } cases[] = {{759, 1, false, false, false}, {760, 2, false, false, true}, {919, 2, false, false, true},
                 {920, 3, true, true, true}};
    // Gives the payment card a row, so the wide and narrow forms have something to lay out.
    editor.model().addPayment();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        editor.resize(c.width, 800);
        // The layout follows the width held in the model, so the test waits until the resize has
        // arrived there before reading the results.
        ORBEL_TRY_COMPARE(editor.model().canvasWidth(), double(c.width));
        EXPECT_EQ(editor.gridColumns(), c.columns);
        EXPECT_EQ(editor.pairSideBySide(), c.pairSide);
        EXPECT_EQ(editor.linesWide(), c.linesWide);
        EXPECT_EQ(editor.payRowsWide(), c.payWide);
    }
    EXPECT_EQ(text(&editor, QStringLiteral("purchaseEditorTitle")), QStringLiteral("Nueva compra"));
    EXPECT_EQ(text(&editor, QStringLiteral("purchaseCardTitle5")), QStringLiteral("Pago"));
    // The phone panel closes the form, outside the cards, for this editor's session.
    ASSERT_NE(editor.photoPanel(), nullptr);
    // The panel and the model have to share the session id, because files sent from the phone are
    // bound to the purchase through it.
    EXPECT_EQ(editor.photoPanel()->sessionID(), editor.model().attachmentSessionID());
    EXPECT_TRUE(editor.photoPanel()->isVisible());
    // There is no supplier and no line yet, so a payment row alone does not enable saving.
    EXPECT_FALSE(child<QPushButton>(&editor, QStringLiteral("purchaseEditorSave"))->isEnabled());
}

// Below 920 each line is a card: its number and name, its fields, its
// total without the net cost; the painted trash and the open card's button
// both remove only their line.
TEST_F(PurchasesScreenTest, NarrowEditorShowsOneCardPerLine)
{
    AuthSession session;
    PurchaseCreateView editor(session, std::nullopt);
    editor.resize(900, 900);
    editor.show();
    editor.start();
    PurchaseEditorModel& model = editor.model();
    // Three products at a cost of 10 each, with ids 11, 12 and 13. The second has no SKU, for the
    // height comparison below.
    for (qint64 v : {11, 12, 13})
        model.add(POSProductItem(v, v, v, QStringLiteral("Producto %1").arg(v), v == 12 ? QString() : QStringLiteral("SKU-%1").arg(v),
                                 10, 5.0, true, std::nullopt, std::nullopt, {}));
    // 3 x 10 less 10% gives the card's total of 27.00, with a net unit cost of 9.00.
    model.setLineQuantity(0, 3);
    model.setLineDiscount(0, 10);
    QListView* cards = editor.lineCards();
    ORBEL_TRY_VERIFY(cards->isVisible());
    EXPECT_FALSE(editor.linesTable()->isVisible());
    EXPECT_EQ(cards->model()->rowCount(), 3);
    // A card without SKU is shorter by the SKU line.
    const auto at = [cards](int row) { return cards->model()->index(row, cards->modelColumn()); };
    EXPECT_LT(cards->visualRect(at(1)).height(), cards->visualRect(at(0)).height());

    const QModelIndex first = at(0);
    // Making a card current is what opens it: real fields are placed over the painted card, and
    // those are the widgets read below. The other cards stay painted.
    cards->setCurrentIndex(first);
    ORBEL_TRY_VERIFY(cards->indexWidget(first) != nullptr);
    QWidget* card = cards->indexWidget(first);
    EXPECT_EQ(text(card, QStringLiteral("purchaseCardTitle")), QStringLiteral("1. Producto 11"));
    EXPECT_EQ(text(card, QStringLiteral("purchaseCardSku")), QStringLiteral("SKU-11"));
    EXPECT_EQ(text(card, QStringLiteral("purchaseCardTotal")), QStringLiteral("$27.00"));
    EXPECT_EQ(child<QLineEdit>(card, QStringLiteral("purchaseCardDiscount"))->text(), QStringLiteral("10"));
    // No net cost on a card.
    for (QLabel* label : card->findChildren<QLabel*>())
        EXPECT_NE(label->text(), QStringLiteral("$9.00"));
    auto* cost = child<QLineEdit>(card, QStringLiteral("purchaseCardCost"));
    cost->setFocus();
    cost->selectAll();
    // The model is updated while typing, without leaving the field. 3 x 20 less 10% is 54, and
    // with the two untouched lines of 10 the net is 74.
    QTest::keyClicks(cost, QStringLiteral("20"));
    EXPECT_EQ(model.lines()[0].unitCost, 20);
    EXPECT_EQ(text(card, QStringLiteral("purchaseCardTotal")), QStringLiteral("$54.00"));
    EXPECT_EQ(text(&editor, QStringLiteral("purchaseLinesNet")), QStringLiteral("$74.00"));
    auto* lot = child<QLineEdit>(card, QStringLiteral("purchaseCardLot"));
    QTest::keyClicks(lot, QStringLiteral(" L-7 "));
    // The lot keeps its blanks while it is typed; trimming here would fight with the user's
    // cursor.
    EXPECT_EQ(model.lines()[0].lotNumber, QStringLiteral(" L-7 "));

    // The painted trash of the third card.
    const QRect third = cards->visualRect(at(2));
    // 22 pixels in from the right edge and 22 down from the top, which falls inside the painted
    // icon. There is no widget to press on a closed card, so the point has to follow the
    // delegate's geometry.
    const QPoint trash(third.right() - 12 - 10, third.top() + 12 + 10);
    QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, trash);
    ASSERT_EQ(model.lines().size(), 2);
    // 13 is gone and 11 and 12 remain, so the click removed the card under it and not the open
    // one.
    EXPECT_EQ(model.lines()[1].variationId, 12);
    // The open card's own button.
    child<QToolButton>(card, QStringLiteral("purchaseCardRemove"))->click();
    ASSERT_EQ(model.lines().size(), 1);
    // The open card was 11, so 12 is the one left.
    EXPECT_EQ(model.lines()[0].variationId, 12);
}

TEST_F(PurchasesScreenTest, EditorFiguresFollowEditsWithoutLosingThem)
{
    // Puts the product in the local store, 3 in stock at a cost of 10, so the editor's search can
    // find it.
    storeSku(11, 10, QStringLiteral("Cable USB-C"), 3, 10);
    AuthSession session;
    PurchaseCreateView editor(session, std::nullopt);
    editor.resize(1000, 900);
    editor.show();
    editor.start();
    EXPECT_EQ(text(&editor, QStringLiteral("purchaseEditorTotal")), QStringLiteral("$0.00"));
    // An empty purchase owes nothing and has paid nothing: no word yet.
    EXPECT_FALSE(child<QLabel>(&editor, QStringLiteral("purchaseEditorPaidWord"))->isVisible());
    auto* search = child<QLineEdit>(&editor, QStringLiteral("purchaseProductSearch"));
    QTest::keyClicks(search, QStringLiteral("cable"));
    // The results appear some time after the typing, so they are polled. The lower-case text finds
    // "Cable USB-C".
    ORBEL_TRY_VERIFY(!editor.findChildren<QPushButton*>(QStringLiteral("purchaseProductHit")).isEmpty());
    editor.findChildren<QPushButton*>(QStringLiteral("purchaseProductHit")).first()->click();
    ASSERT_EQ(editor.model().lines().size(), 1);
    QTableView* table = editor.linesTable();
    // Column 2 of the table is the quantity.
    const QModelIndex qty = table->model()->index(0, 2);
    table->setCurrentIndex(qty);
    table->edit(qty);
    ORBEL_TRY_VERIFY(table->findChild<QLineEdit*>(QStringLiteral("purchaseLineField")) != nullptr);
    auto* field = table->findChild<QLineEdit*>(QStringLiteral("purchaseLineField"));
    // Selected first so that the 3 replaces the present quantity instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("3"));
    EXPECT_EQ(editor.model().lines()[0].quantity, 3);
    // 3 x 10 = 30, in the header and in the lines' net at once, while the field is still open.
    EXPECT_EQ(text(&editor, QStringLiteral("purchaseEditorTotal")), QStringLiteral("$30.00"));
    EXPECT_EQ(text(&editor, QStringLiteral("purchaseLinesNet")), QStringLiteral("$30.00"));
    EXPECT_EQ(text(&editor, QStringLiteral("purchaseItemsQty")), QStringLiteral("3 ítems"));
    EXPECT_EQ(text(&editor, QStringLiteral("purchaseEditorPaidWord")), QStringLiteral("Pendiente"));
    EXPECT_TRUE(child<QLabel>(&editor, QStringLiteral("purchaseEditorPaidWord"))->isVisible());
    // Across 920 the lines become cards: the field being typed in moves
    // into the card with its text, its cursor and the focus.
    QTest::keyClicks(field, QStringLiteral("x"));
    EXPECT_EQ(editor.model().lines()[0].quantity, 3);
    // Crossing 920 swaps the table for cards in the middle of an edit. The text, the cursor after
    // its second character and the focus have to arrive in the card's field.
    editor.resize(800, 900);
    ORBEL_TRY_VERIFY(!editor.linesWide());
    ORBEL_TRY_VERIFY(editor.lineCards()->isVisible());
    EXPECT_FALSE(table->isVisible());
    auto* card = editor.lineCards()->findChild<QLineEdit*>(QStringLiteral("purchaseCardQuantity"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->hasFocus());
    EXPECT_EQ(card->text(), QStringLiteral("3x"));
    EXPECT_EQ(card->cursorPosition(), 2);
    // Removing the x gives "3" and the next key "35". The model following along shows that the
    // moved field is connected and not just a copy of the text.
    QTest::keyClick(card, Qt::Key_Backspace);
    QTest::keyClicks(card, QStringLiteral("5"));
    EXPECT_EQ(editor.model().lines()[0].quantity, 35);
    QTest::keyClick(card, Qt::Key_Backspace);
    EXPECT_EQ(editor.model().lines()[0].quantity, 3);
    // And back: the table's cell takes the text over.
    QTest::keyClicks(card, QStringLiteral("x"));
    editor.resize(1000, 900);
    ORBEL_TRY_VERIFY(editor.linesWide());
    ORBEL_TRY_VERIFY(table->isVisible());
    // Taken from the cell itself, so the check fails if the text returned to some other place in
    // the table.
    auto* cell = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(0, 2)));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(), QStringLiteral("3x"));
    EXPECT_TRUE(cell->hasFocus());
    EXPECT_EQ(editor.model().lines()[0].quantity, 3);

    // A negative charge is shown as entered but is not taken off: the grand total stays at 30.
    editor.model().setShippingCharges(-3);
    EXPECT_EQ(text(&editor, QStringLiteral("purchaseShippingLine")), QStringLiteral("-$3.00"));
    EXPECT_EQ(text(&editor, QStringLiteral("purchaseGrandTotal")), QStringLiteral("$30.00"));
    // A new payment row starts with what is still due, the 30, so the balance falls to 0.
    editor.model().addPayment();
    EXPECT_EQ(text(&editor, QStringLiteral("purchaseDueTotal")), QStringLiteral("Saldo $0.00"));
}

// A delivery whose reply the till never reads is on the server once, the
// stock raised once, whatever the user presses and when: a server that
// stores the purchase only after the till gave up (pressed again at +34 s,
// as the form invites, then later), a lost reply with the editor closed and
// opened again or the program started again, and a second delivery of the
// same goods that day whose reply is lost and which the server never stored.
TEST_F(PurchasesScreenTest, EachDeliveryReachesTheServerOnceWhenItsReplyIsLost)
{
    // Starts with 2 in stock, so each delivery of 5 can be read from the local figure: 7 after one
    // and 12 after two.
    storeSku(11, 10, QStringLiteral("Cable USB-C"), 2, 2);
    // Time is moved by hand, so waits of 34 or 180 seconds pass at once. The guard takes the clock
    // away before now is destroyed, because the clock holds a reference to it.
    QDateTime now = QDateTime::currentDateTimeUtc();
    APIClient::shared().setClock([&now] { return now; });
    const auto restoreClock = qScopeGuard([] { APIClient::shared().setClock({}); });
    const QList<QJsonObject> base = shop.purchases;
    // What happens to one POST: stored and answered; stored later with no reply; stored at once
    // with the reply lost; or lost without being stored. In the last three the till sees the same
    // thing, a dropped connection.
    enum class Fate { answer, storedLate, storedReplyLost, lost };
    struct Case {
        const char* name;
        QList<Fate> fates; // one per POST, in order
        bool restart;
        int deliveries;
    } cases[] = {
        {"stored 40 s after the request", {Fate::storedLate}, false, 1},
        {"stored, reply lost, editor opened again", {Fate::storedReplyLost}, false, 1},
        {"stored, reply lost, program started again", {Fate::storedReplyLost}, true, 1},
        {"a second delivery lost and never stored", {Fate::answer, Fate::lost, Fate::answer}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same server list, no remembered unsure sends and 2 in stock. A
        // send left over from the case before would hold back the first press here.
        shop.purchases = base;
        APIClient::shared().forgetUnsureWrites();
        run(QStringLiteral("UPDATE ob_sku SET qty=2 WHERE variation_id=11"));
        int posts = 0;
        std::optional<QJsonObject> late;
        // Replaces the creating route and decides by the order of arrival; sends beyond the list
        // are answered normally. The record is built in each case, but a late one is set aside for
        // the test to add and a lost one is dropped.
        server.on("POST", QStringLiteral("purchase"), [&](const FakeBackend::Request& request) {
            const Fate fate = posts < c.fates.size() ? c.fates.at(posts) : Fate::answer;
            ++posts;
            const QJsonObject p = shop.created(request.json().value("purchases").toArray().first().toObject());
            if (fate == Fate::storedLate)
                late = p;
            else if (fate != Fate::lost)
                shop.purchases.prepend(p);
            return fate == Fate::answer ? FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonArray{p}}})
                                        : FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        });
        AuthSession session;
        auto view = show(session);
        // Becomes null when the editor is deleted, which is how the test sees that it closed.
        QPointer<PurchaseCreateView> editor;
        // A failed ASSERT inside a lambda leaves just the lambda, so the calls are wrapped in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        const auto open = [&] {
            editor = newPurchase(view.get());
            ASSERT_TRUE(editor);
        };
        // Guardar compra: the editor closes as saved, or shows why not.
        const auto press = [&](bool closes, const char* says = "") {
            auto* save = child<QPushButton>(editor, QStringLiteral("purchaseEditorSave"));
            ORBEL_TRY_VERIFY(save->isEnabled());
            QTest::mouseClick(save, Qt::LeftButton);
            if (closes) {
                ORBEL_TRY_VERIFY(!editor) << (editor ? editor->model().error().value_or(QString()).toStdString() : "");
                return;
            }
            ORBEL_TRY_VERIFY(!editor || (!editor->model().busy() && editor->model().error()));
            ASSERT_TRUE(editor) << "closed as saved";
            EXPECT_TRUE(editor->model().error()->contains(QString::fromUtf8(says)))
                << editor->model().error()->toStdString();
        };
        ASSERT_NO_FATAL_FAILURE(open());
        // Delivers the same goods once beforehand, answered and listed. The second delivery must
        // not be taken for this one when its own reply is lost.
        if (c.deliveries == 2) {
            ASSERT_NO_FATAL_FAILURE(press(true)); // the first delivery, answered
            ASSERT_NO_FATAL_FAILURE(open());
        }
        // The reply is lost, so the form stays open and says the server may have received the
        // purchase.
        ASSERT_NO_FATAL_FAILURE(press(false, "puede haberla recibido"));
        if (c.fates.contains(Fate::storedReplyLost)) {
            QTest::mouseClick(child<QPushButton>(editor, QStringLiteral("purchaseEditorClose")), Qt::LeftButton);
            ORBEL_TRY_VERIFY(!editor);
            // Reads the remembered sends back, standing in for a program that was closed and
            // started again.
            if (c.restart)
                APIClient::shared().readUnsureWrites();
            now = now.addSecs(180);
            ASSERT_NO_FATAL_FAILURE(open());
            // The form filled in again has a different time. It still has to be recognised as the
            // purchase already sent, so the press closes the editor without another POST.
            editor->model().setTransactionDate(QDateTime::currentDateTime().addSecs(180));
            ASSERT_NO_FATAL_FAILURE(press(true));
        } else {
            // Not listed yet proves nothing while the server may be storing it.
            now = now.addSecs(34);
            ASSERT_NO_FATAL_FAILURE(press(false, "puede estar guardándose todavía"));
            // The server finishes storing between the two presses, after the 34 seconds and before
            // the 134.
            if (late)
                shop.purchases.prepend(*late);
            // 134 seconds after the send. The purchase stored late is now listed and is taken as
            // saved; the lost one is still absent and is sent again.
            now = now.addSecs(100);
            ASSERT_NO_FATAL_FAILURE(press(true));
        }
        EXPECT_EQ(shop.purchases.size() - base.size(), c.deliveries);
        // Three sends in the lost case, which are the first delivery, the lost one and its repeat;
        // one in the others.
        EXPECT_EQ(posts, c.fates.contains(Fate::lost) ? 3 : 1);
        // The stock rises by 5 for each delivery and not for each press: 2 + 5 = 7, or 2 + 10 =
        // 12.
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 2 + 5.0 * c.deliveries);
    }
}

// A new purchase of those goods that comes near but was not listed before
// the send (another time that day) is not taken for this one: the user
// compares, and the press after that sends it.
TEST_F(PurchasesScreenTest, APurchaseThatOnlyComesNearIsLeftToTheUser)
{
    // A hand-moved clock again, so the second save comes 180 seconds after the first without
    // waiting.
    QDateTime now = QDateTime::currentDateTimeUtc();
    APIClient::shared().setClock([&now] { return now; });
    const auto restoreClock = qScopeGuard([] { APIClient::shared().setClock({}); });
    const QJsonObject acme = PurchaseShop::supplier(501, QStringLiteral("Acme"), QStringLiteral("6000-0001"));
    int posts = 0;
    // The first send is not stored. In its place a purchase with the same supplier, location,
    // product, quantity and cost turns up, and then the connection drops.
    server.on("POST", QStringLiteral("purchase"), [&](const FakeBackend::Request&) {
        ++posts;
        if (posts == 1) {
            // Another till enters the same goods at another time meanwhile.
            QJsonObject other = PurchaseShop::purchase(8100, acme, QDate::currentDate(),
                                                       QJsonArray{PurchaseShop::line(1, 11, QStringLiteral("Cable"), 5, 2)});
            other.insert("location_id", 1);
            other.insert("ref_no", "PO-OTRA");
            shop.purchases.prepend(other);
            return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        }
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonObject{{"id", 8200}}}});
    });
    // The model is used without its view here, so the token and the fields are set directly.
    PurchaseEditorModel model(std::nullopt);
    model.setToken(token);
    model.setBranchID(1);
    model.pickSupplier(POSCustomer{501, QStringLiteral("Acme"), {}, QStringLiteral("supplier"), false});
    model.add(POSProductItem(11, 10, 11, QStringLiteral("Cable USB-C"), QStringLiteral("SKU-11"), 2, 2.0, true,
                             std::nullopt, std::nullopt, {}));
    model.setLineQuantity(0, 5);
    model.setTransactionDate(QDateTime(QDate::currentDate(), QTime(9, 0)));
    // Counts how often the model reports a finished save: the two attempts that end in a message
    // must not add to it.
    QSignalSpy done(&model, &PurchaseEditorModel::finished);
    awaitTask(model.save());
    now = now.addSecs(180);
    // Reads the list and finds a likely purchase that may not be this one. Nothing is sent, and
    // the message names its reference so the user can compare.
    awaitTask(model.save());
    EXPECT_EQ(posts, 1);
    ASSERT_TRUE(model.error());
    EXPECT_TRUE(model.error()->contains(QStringLiteral("Compare en la web con: PO-OTRA"))) << model.error()->toStdString();
    // Pressing again after that message is the user's answer, so the purchase goes out and the
    // save finishes once.
    awaitTask(model.save());
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(done.count(), 1);
}

TEST_F(PurchasesScreenTest, ClosingTheEditorDuringASaveStillFinishesIt)
{
    // The server takes its time; the user closes the editor meanwhile. The
    // purchase it then holds must still raise the local stock, bind the
    // phone files and ask for a sync.
    storeSku(11, 10, QStringLiteral("Cable USB-C"), 2, 2);
    int syncsAsked = 0;
    // The provider is called when a sync wants a token, so counting its calls shows that one was
    // asked for.
    SyncEngine::shared().setTokenProvider([&syncsAsked] {
        ++syncsAsked;
        return QString();
    });
    for (const char* closing : {"Cerrar", "Escape"}) {
        SCOPED_TRACE(closing);
        // Puts back what the first pass changed, so the second way of closing is measured from the
        // same start.
        run(QStringLiteral("UPDATE ob_sku SET qty=2 WHERE variation_id=11"));
        run(QStringLiteral("DELETE FROM ob_adjunto"));
        syncsAsked = 0;
        // The 800 ms leave time to close the editor while the request is still on its way.
        server.on("POST", QStringLiteral("purchase"),
                  FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 77}}}}).delayed(800));
        AuthSession session;
        auto view = show(session);
        QPointer<PurchaseCreateView> editor = newPurchase(view.get());
        ASSERT_TRUE(editor);
        PurchaseEditorModel& model = editor->model();
        // Stores a file under the editor's session id, as the phone panel would, so its binding to
        // the purchase can be checked.
        storeUpload(model.attachmentSessionID());
        const int posts = server.requestCount("POST", QStringLiteral("purchase"));
        auto* save = child<QPushButton>(editor, QStringLiteral("purchaseEditorSave"));
        ORBEL_TRY_VERIFY(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        // Waits for the save to have begun; closing before that would be an ordinary cancel. The
        // model reference is not used after this point, since the editor is about to go.
        ORBEL_TRY_VERIFY(model.busy());
        if (QLatin1String(closing) == QLatin1String("Escape"))
            QTest::keyClick(editor, Qt::Key_Escape);
        else
            QTest::mouseClick(child<QPushButton>(editor, QStringLiteral("purchaseEditorClose")), Qt::LeftButton);
        // The editor disappears at once rather than waiting for the reply, so the work that
        // follows cannot depend on the widget.
        ORBEL_TRY_VERIFY(!editor);
        ORBEL_TRY_COMPARE(server.requestCount("POST", QStringLiteral("purchase")), posts + 1);
        // 2 in stock plus the 5 bought. It is polled because the reply comes after the editor has
        // closed.
        ORBEL_TRY_COMPARE(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 7.0);
        // The query returns the file's server_id, so 77 is the id of the saved purchase and not a
        // number of rows.
        ORBEL_TRY_COMPARE(count(QStringLiteral("SELECT server_id FROM ob_adjunto")), 77);
        ORBEL_TRY_VERIFY(syncsAsked >= 1);
    }
    // The provider above refers to a local variable, so it is replaced before the test ends.
    SyncEngine::shared().setTokenProvider([] { return QString(); });
}

TEST_F(PurchasesScreenTest, EditorClosedWithAnUnreadableNumberInFocusGoesQuietly)
{
    // Closing the editor moves the focus out of the field while the editor is
    // half torn down; an unreadable number there used to be reverted from the
    // already deleted model (a use after free the sanitizers report).
    // At 900 the lines are cards; the open card's fields read the model too.
    const QStringList fields{QStringLiteral("purchaseExchangeRate"), QStringLiteral("purchaseDiscountAmount"),
                             QStringLiteral("purchaseShippingCharges"), QStringLiteral("purchasePayRowAmount"),
                             QStringLiteral("purchaseCardQuantity"), QStringLiteral("purchaseCardCost")};
    // One editor per field, because destroying it is the step being tested.
    for (const QString& name : fields) {
        SCOPED_TRACE(name.toStdString());
        AuthSession session;
        auto* editor = new PurchaseCreateView(session, std::nullopt);
        editor->resize(900, 900);
        editor->show();
        editor->start();
        // A payment, a fixed discount and a product line are needed for the listed fields to be
        // there.
        editor->model().addPayment();
        editor->model().setDiscountType(QStringLiteral("fixed"));
        editor->model().add(POSProductItem(11, 11, 11, QStringLiteral("Producto 11"), QStringLiteral("SKU-11"), 10, 5.0,
                                           true, std::nullopt, std::nullopt, {}));
        QListView* cards = editor->lineCards();
        const QModelIndex first = cards->model()->index(0, cards->modelColumn());
        cards->setCurrentIndex(first);
        ORBEL_TRY_VERIFY(cards->indexWidget(first) != nullptr);
        // A field takes the focus only in an active window, and it is the loss of that focus
        // during destruction that matters here.
        QApplication::setActiveWindow(editor);
        ORBEL_TRY_VERIFY(editor->findChild<QLineEdit*>(name) != nullptr);
        auto* field = editor->findChild<QLineEdit*>(name);
        field->setFocus();
        ORBEL_TRY_VERIFY(field->hasFocus());
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("abc"));
        // Destroyed directly, with the field still focused and "abc" in it. Nothing is compared
        // afterwards: the test passes if the destruction runs through.
        delete editor;
    }
    // The same in an open line card of a narrow editor.
    AuthSession session;
    auto* editor = new PurchaseCreateView(session, std::nullopt);
    editor->resize(800, 900);
    editor->show();
    editor->start();
    editor->model().add(POSProductItem(11, 11, 11, QStringLiteral("Cable"), QString(), 10, 5.0, true, std::nullopt,
                                       std::nullopt, {}));
    QApplication::setActiveWindow(editor);
    QListView* cards = editor->lineCards();
    ORBEL_TRY_VERIFY(cards->isVisible());
    const QModelIndex first = cards->model()->index(0, cards->modelColumn());
    cards->setCurrentIndex(first);
    ORBEL_TRY_VERIFY(cards->indexWidget(first) != nullptr);
    auto* field = cards->indexWidget(first)->findChild<QLineEdit*>(QStringLiteral("purchaseCardQuantity"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    ORBEL_TRY_VERIFY(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("abc"));
    // The unreadable text did not reach the model, which keeps the quantity of 1 the line was
    // added with.
    EXPECT_EQ(editor->model().lines()[0].quantity, 1);
    delete editor;
}

TEST_F(PurchasesScreenTest, NumberFieldsRefuseInfinityAndNotANumber)
{
    AuthSession session;
    PurchaseCreateView editor(session, std::nullopt);
    editor.resize(800, 900);
    editor.show();
    editor.start();
    editor.model().add(POSProductItem(11, 11, 11, QStringLiteral("Cable"), QString(), 10, 5.0, true, std::nullopt,
                                      std::nullopt, {}));
    // Set to 4 so that a field falling back to 0 would be noticed.
    editor.model().setShippingCharges(4);
    QApplication::setActiveWindow(&editor);
    QListView* cards = editor.lineCards();
    ORBEL_TRY_VERIFY(cards->isVisible());
    const QModelIndex first = cards->model()->index(0, cards->modelColumn());
    cards->setCurrentIndex(first);
    ORBEL_TRY_VERIFY(cards->indexWidget(first) != nullptr);
    // A copy, so later changes to the model's line do not alter what it is compared with.
    const PurchaseLineDraft before = editor.model().lines()[0];
    for (const QString& name : {QStringLiteral("purchaseCardQuantity"), QStringLiteral("purchaseCardCost"),
                               QStringLiteral("purchaseShippingCharges")}) {
        // "1e400" is left to the reader's own test: typed key by key it
        // passes through "1e4", a real number.
        for (const QString& typed : {QStringLiteral("inf"), QStringLiteral("nan"), QStringLiteral("-inf")}) {
            SCOPED_TRACE((name + QLatin1Char(' ') + typed).toStdString());
            auto* field = editor.findChild<QLineEdit*>(name);
            ASSERT_NE(field, nullptr);
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, typed);
            // The line and the charges are all checked after each word, so a value written to the
            // wrong field is caught as well.
            EXPECT_EQ(editor.model().lines()[0].quantity, before.quantity);
            EXPECT_EQ(editor.model().lines()[0].unitCost, before.unitCost);
            EXPECT_EQ(editor.model().shippingCharges(), 4);
        }
    }
}

// A status or payment write answered while the pane still reads the
// purchase: "Editar compra" opens the editor afterwards, from the server's
// copy, at the first press.
TEST_F(PurchasesScreenTest, EditOpensAfterAWriteAnsweredDuringTheRead)
{
    for (const char* write : {"status", "payment"}) {
        SCOPED_TRACE(write);
        AuthSession session;
        auto view = show(session);
        ORBEL_TRY_COMPARE(vm->rows().size(), 2);
        // Holds the purchase as it was before the write, and answers late enough for the write to
        // be finished first.
        server.on("GET", QStringLiteral("purchase/41"),
                  FakeBackend::Reply::json(QJsonObject{{"data", *shop.byId(41)}}).delayed(700));
        auto* list = child<QListView>(view.get(), QStringLiteral("purchaseList"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
        // The write must start after the reading has left; otherwise the reading would not be
        // overtaken.
        ORBEL_TRY_COMPARE(server.requestCount("GET", QStringLiteral("purchase/41")), 1);
        if (QLatin1String(write) == QLatin1String("status"))
            awaitTask(vm->setStatus(QStringLiteral("received"), token));
        else
            EXPECT_TRUE(awaitTask(vm->savePayment(token, std::nullopt, 4, QStringLiteral("cash"), std::nullopt, {}, {},
                                                  QDateTime::currentDateTime())));
        // The read answers after the write.
        QTest::qWait(900);
        // From here on the server answers at once with its current copy, which is what the editor
        // has to load.
        server.on("GET", QStringLiteral("purchase/41"), FakeBackend::Reply::json(QJsonObject{{"data", *shop.byId(41)}}));
        ORBEL_TRY_VERIFY(child<QPushButton>(view.get(), QStringLiteral("purchaseEdit")) != nullptr);
        child<QPushButton>(view.get(), QStringLiteral("purchaseEdit"))->click();
        ORBEL_TRY_VERIFY(view->editor() != nullptr);
        ORBEL_TRY_COMPARE(view->editor()->model().lines().size(), 1);
        QTest::mouseClick(child<QPushButton>(view->editor(), QStringLiteral("purchaseEditorClose")), Qt::LeftButton);
        ORBEL_TRY_VERIFY(!view->editor());
        // The next pass waits for exactly one reading of 41, so the count has to start from zero.
        server.clearRequests();
    }
}

TEST_F(PurchasesScreenTest, EachEditStartsFromTheServersCopy)
{
    // A received purchase of 5 with 100 in stock: edited to 8, then to 6,
    // the stock ends at 101 and the second editor starts from 8.
    const QJsonObject acme = PurchaseShop::supplier(501, QStringLiteral("Acme"), QStringLiteral("6000-0001"));
    shop.suppliers = {acme};
    shop.purchases = {PurchaseShop::purchase(60, acme, QDate::currentDate(),
                                             QJsonArray{PurchaseShop::line(601, 11, QStringLiteral("Cable"), 5, 2)})};
    // The 100 already include the 5 received, so 95 come from elsewhere.
    storeSku(11, 10, QStringLiteral("Cable"), 100, 2);
    AuthSession session;
    auto view = show(session);
    ORBEL_TRY_COMPARE(vm->rows().size(), 1);
    auto* list = child<QListView>(view.get(), QStringLiteral("purchaseList"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ORBEL_TRY_COMPARE(text(view.get(), QStringLiteral("purchaseLineCell1_0")), QStringLiteral("5"));

    for (const double quantity : {8.0, 6.0}) {
        SCOPED_TRACE(quantity);
        // What the server holds when the editor opens: the original 5 at first, then the 8 saved
        // by the first pass.
        const double before = quantity == 8.0 ? 5 : 8;
        ORBEL_TRY_VERIFY(child<QPushButton>(view.get(), QStringLiteral("purchaseEdit")) != nullptr);
        child<QPushButton>(view.get(), QStringLiteral("purchaseEdit"))->click();
        ORBEL_TRY_VERIFY(view->editor() != nullptr);
        PurchaseCreateView* editor = view->editor();
        ORBEL_TRY_COMPARE(editor->model().lines().size(), 1);
        EXPECT_EQ(editor->model().lines()[0].quantity, before);
        editor->model().setLineQuantity(0, quantity);
        child<QPushButton>(editor, QStringLiteral("purchaseEditorSave"))->click();
        ORBEL_TRY_VERIFY(!view->editor());
        EXPECT_EQ(shop.purchases.first().value("purchase_lines").toArray().first().toObject().value("quantity").toDouble(),
                  quantity);
        // The pane shows the saved lines without another click.
        ORBEL_TRY_COMPARE(text(view.get(), QStringLiteral("purchaseLineCell1_0")), DisplayFormat::quantity(quantity));
        // The stock moves by the difference from the previous quantity: 100 + 3 = 103 after the 8,
        // then 103 - 2 = 101 after the 6. An editor starting again from 5 would end at a different
        // figure.
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 95 + quantity);
    }
}

// The payment badge of a row reads on its card, the selected one included:
// its word stands out from the capsule by the text's contrast in every look.
TEST_F(PurchasesScreenTest, EveryBadgeReadsOnItsCardSelectedOrNot)
{
    // Lends its palette and font to the paint options, so the delegate sees the colours of the
    // current look.
    QListView host;
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        orbel::test::wear(look);
        for (const bool selected : {false, true}) {
            for (const char* status : {"paid", "partial", "due"}) {
                SCOPED_TRACE(look.name() + (selected ? " selected " : " ") + status);
                QStandardItemModel model;
                auto* item = new QStandardItem;
                item->setData(QStringLiteral("REF-1"), PurchasesListModel::RefNoRole);
                item->setData(QStringLiteral("Acme"), PurchasesListModel::SupplierRole);
                item->setData(QStringLiteral("$10.00"), PurchasesListModel::TotalTextRole);
                item->setData(QString::fromLatin1(status), PurchasesListModel::PaymentStatusRole);
                // The same word for the three statuses, so the samples differ in colour and not in
                // their letters.
                item->setData(QStringLiteral("PENDIENTE"), PurchasesListModel::PayLabelRole);
                item->setData(QStringLiteral("Recibida"), PurchasesListModel::StatusLineRole);
                item->setData(selected, PurchasesListModel::SelectedRole);
                model.appendRow(item);
                PurchaseRowDelegate delegate;
                QStyleOptionViewItem option;
                option.initFrom(&host);
                option.font = host.font();
                // The delegate gives the height, while the width is fixed at 360 so that the
                // sampled area can be worked out.
                const QSize size = delegate.sizeHint(option, model.index(0, 0));
                option.rect = QRect(QPoint(0, 0), QSize(360, size.height()));
                QImage image(option.rect.size(), QImage::Format_ARGB32);
                // Painted first because a new QImage holds undefined pixels, and what the card
                // does not cover should look like the window.
                image.fill(PurchaseLook::windowBackground(look.dark()));
                {
                    // In a block of its own so the painter has finished before the pixels are
                    // read.
                    QPainter painter(&image);
                    delegate.paint(&painter, option, model.index(0, 0));
                }
                // The badge sits at the right end of the second line.
                QFont headline = option.font;
                headline.setBold(true);
                const int lineHeight = std::max(QFontMetrics(headline).height(), QFontMetrics(option.font).height());
                // 10 pixels of padding, the height of the first line, a gap of 4 and half of the
                // second line. With a line height of 16 that is 10 + 16 + 4 + 8 = 38. It repeats
                // the delegate's geometry and has to change with it.
                const int middle = 10 + lineHeight + 4 + lineHeight / 2;
                QHash<QRgb, int> seen;
                QList<QColor> pixels;
                // Seven rows around the middle and x from 300 to 341, near the right end: enough
                // to hold both letters and the capsule behind them.
                for (int y = middle - 3; y <= middle + 3; ++y)
                    for (int x = 360 - 10 - 50; x < 360 - 10 - 8; ++x) {
                        const QColor c = image.pixelColor(x, y);
                        ++seen[c.rgb()];
                        pixels << c;
                    }
                QRgb capsule = 0;
                int most = 0;
                // The commonest colour in the sample is taken as the capsule's, since the
                // background fills more of it than the strokes of the letters.
                for (auto it = seen.cbegin(); it != seen.cend(); ++it)
                    if (it.value() > most) {
                        most = it.value();
                        capsule = it.key();
                    }
                // Smoothed letters have many in-between colours at their edges, so the strongest
                // contrast found stands for the text's own colour. A word that blends into the
                // capsule leaves this near 1.
                double best = 1;
                for (const QColor& c : pixels)
                    best = std::max(best, Contrast::ratio(c, QColor::fromRgb(capsule)));
                EXPECT_GE(best, 4.5) << QColor::fromRgb(capsule).name().toStdString();
            }
        }
    }
    orbel::test::restoreAppearance();
}

} // namespace purchasestest
