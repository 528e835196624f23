// The counter screen's payment bar, its banner and notices, and the
// hand-offs to and from other screens, on the real controller and the fake
// shop.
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
#include "support/ScreenChecks.h"
#include "sync/SyncEngine.h"
#include "ui/ElidedLabel.h"
#include "ui/ElidedLineEdit.h"
#include "ui/AppAppearance.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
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

namespace {

// Reads a title from either kind of widget, so the checks below need not know which one a name
// belongs to. A null pointer or a widget of another type gives an empty string, because
// qobject_cast returns null for both.
QString textOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return {};
}

} // namespace

// The counter itself shows what waits to reach the server and that the till
// is offline, not only a notice that goes.
TEST_F(ScreenFixture, CounterShowsOfflineAndWhatWaitsForTheServer)
{
    bootstrapOnline();
    openScreen();
    auto* mark = child<QLabel>(QStringLiteral("outboxMark"));
    ASSERT_NE(mark, nullptr);
    // Work an earlier test left on its way is sent first.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(mark->isHidden(), 15000) << mark->text().toStdString();

    // The mark was hidden a moment ago, so nothing is waiting and the offline text stands without
    // a count. The sale below then has to bring the count to exactly 1.
    setOnline(false);
    ORBEL_TRY_COMPARE(mark->text(), QStringLiteral("Sin red"));
    EXPECT_FALSE(mark->isHidden());
    clickTile(QStringLiteral("Cable USB-C"));
    ASSERT_EQ(pos->cart().size(), 1);
    awaitTask(pos->submit(token, QStringLiteral("final"), std::nullopt));
    ORBEL_TRY_COMPARE(mark->text(), QStringLiteral("Sin red · 1 por enviar"));

    // The network words go once the till is online, but the count stays: the sale still has to
    // reach the server, and the mark says so.
    setOnline(true);
    ORBEL_TRY_COMPARE(mark->text(), QStringLiteral("1 por enviar al servidor"));
}

TEST_F(ScreenFixture, ButtonTitlesShortenBelow980AndFollowTheCart)
{
    bootstrapOnline();
    // 979 working points: the compact inset is 8 on each side.
    openScreen(995, 800);
    // The width follows from the layout, so it is waited for before any title is read. At 979 the
    // quote, hold, multi and clear buttons have no text, while draft, card, last and cash keep
    // theirs.
    ORBEL_TRY_COMPARE(view->posWidth(), 979.0);
    EXPECT_EQ(textOf(child<QWidget>(QStringLiteral("quoteButton"))), QString());
    EXPECT_EQ(textOf(child<QWidget>(QStringLiteral("holdButton"))), QString());
    EXPECT_EQ(textOf(child<QWidget>(QStringLiteral("multiButton"))), QString());
    EXPECT_EQ(textOf(child<QWidget>(QStringLiteral("draftButton"))), QStringLiteral("Borrador"));
    EXPECT_EQ(textOf(child<QWidget>(QStringLiteral("cardButton"))), QStringLiteral("Tarjeta"));
    EXPECT_EQ(textOf(child<QWidget>(QStringLiteral("lastButton"))), QStringLiteral("Última"));
    EXPECT_EQ(textOf(child<QWidget>(QStringLiteral("clearButton"))), QString());
    EXPECT_EQ(textOf(child<QWidget>(QStringLiteral("cashButton"))), QStringLiteral("Efectivo"));
    // One more pixel gives 996 - 2 x 8 = 980 working points, and the quote button has its title
    // again. The limit itself therefore counts as wide; 979 is the widest short layout.
    view->resize(996, 800);
    ORBEL_TRY_COMPARE(view->posWidth(), 980.0);
    EXPECT_EQ(textOf(child<QWidget>(QStringLiteral("quoteButton"))), QStringLiteral("Cotización"));

    auto* cash = child<QAbstractButton>(QStringLiteral("cashButton"));
    // With an empty cart the cash button is disabled and the total hidden. One line in the cart
    // turns both round, without the screen being opened again.
    EXPECT_FALSE(cash->isEnabled());
    EXPECT_TRUE(orbel::test::takesTheDisabledGrey(cash, POSChrome::isDark()));
    EXPECT_TRUE(child<QWidget>(QStringLiteral("grandTotal"))->isHidden());
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_VERIFY(cash->isEnabled());
    EXPECT_DOUBLE_EQ(POSChrome::opacityOf(cash), 1.0);
    // The expected text is built from the controller's own amounts, so this checks that the label
    // follows the cart and not how the total is worked out.
    EXPECT_EQ(child<QLabel>(QStringLiteral("grandTotal"))->text(), POSChrome::money(pos->calculatedAmounts().grandTotal()));
    auto* last = child<QAbstractButton>(QStringLiteral("lastButton"));
    // A filled cart does not enable this button, unlike the cash button: no sale has been made in
    // this test yet.
    EXPECT_FALSE(last->isEnabled());
    EXPECT_TRUE(orbel::test::looksDisabled(last));
}

TEST_F(ScreenFixture, YappyButtonDimsOfflineAndIsGoneWithoutTheSwitch)
{
    // The setting is written before the new session is made, and both are in place before the
    // screen opens. Changing the order could leave the screen with the state from before the
    // switch was on.
    QSettings().setValue(QStringLiteral("orbelpos_yappy_enabled"), true);
    session = std::make_unique<AuthSession>();
    bootstrapOnline();
    openScreen();
    auto* yappy = child<QAbstractButton>(QStringLiteral("yappyButton"));
    // With the switch on the button is shown at once, but it stays disabled while the cart is
    // empty. Enabling it takes a line in the cart as well as the network.
    ORBEL_TRY_VERIFY(!yappy->isHidden());
    EXPECT_FALSE(yappy->isEnabled());
    // In the one grey of a button that cannot be pressed, not its own
    // colour faded.
    const auto greyFill = [this, yappy] {
        // The picture is taken from the view, cut to the button's rectangle in the view's
        // coordinates, so it shows the button as drawn on the page, together with whatever lies
        // behind it.
        const QColor fill = orbel::test::pageColour(
            view->grab(QRect(yappy->mapTo(view.get(), QPoint(0, 0)), yappy->size())).toImage());
        // The differences of red, green and blue are added up and must stay below 12. Off by 4, 4
        // and 3 makes 11 and passes; off by 4 in each makes 12 and fails.
        const QColor grey = OrbelSurface::disabledFill(POSChrome::isDark());
        return std::abs(fill.red() - grey.red()) + std::abs(fill.green() - grey.green())
                   + std::abs(fill.blue() - grey.blue()) < 12;
    };
    EXPECT_TRUE(greyFill());
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_VERIFY(yappy->isEnabled());
    setOnline(false);
    ORBEL_TRY_VERIFY(!yappy->isEnabled());
    EXPECT_TRUE(greyFill());
    setOnline(true);
    // The cable is still in the cart, so the return of the network is enough to enable the button
    // again.
    ORBEL_TRY_VERIFY(yappy->isEnabled());
    pos->setYappyEnabled(false);
    // No wait comes between the switch and this check: the button has to be hidden by the time
    // setYappyEnabled returns.
    EXPECT_TRUE(yappy->isHidden());
}

TEST_F(ScreenFixture, ASaleTheServerHoldsSaysItIsOnItsWayThenEndsWithAMessage)
{
    bootstrapOnline();
    openScreen();
    auto* mark = child<QLabel>(QStringLiteral("outboxMark"));
    ASSERT_NE(mark, nullptr);
    // The server keeps the request a while, then drops it unanswered.
    server.on("POST", QStringLiteral("sell"), orbel::test::FakeBackend::Reply::withFault(orbel::test::FakeBackend::Fault::dropConnection).delayed(1500));
    clickTile(QStringLiteral("Cable USB-C"));
    ASSERT_EQ(pos->cart().size(), 1);
    auto* cash = child<QAbstractButton>(QStringLiteral("cashButton"));
    QTest::mouseClick(cash, Qt::LeftButton);
    // The reply is held back for 1500 ms, which leaves time to read the button and the mark while
    // the sale is still being sent. Without the delay this state could pass unseen.
    ORBEL_TRY_VERIFY(pos->isSubmitting());
    EXPECT_EQ(cash->text(), QStringLiteral("\u2026"));
    EXPECT_EQ(mark->text(), QStringLiteral("Enviando venta…"));
    EXPECT_FALSE(mark->isHidden());

    // Kept for the sync, and the cashier is told.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos->isSubmitting(), 20000);
    // A dropped connection does not tell whether the server took the sale, so the message says it
    // may have received it. Reporting a failure could lead the cashier to ring the sale up twice.
    EXPECT_TRUE(pos->infoText().contains(QStringLiteral("puede haberla recibido"))) << pos->infoText().toStdString();
    // The cart is emptied even though no answer came, because the sale now waits in the outbox and
    // is counted there by the mark.
    EXPECT_TRUE(pos->cart().isEmpty());
    // ("Sin red · 1 por enviar" once the sync after it finds the server gone.)
    ORBEL_TRY_VERIFY(mark->text().contains(QStringLiteral("1 por enviar")));
}

TEST_F(ScreenFixture, DoubleClicksPostOneSale)
{
    bootstrapOnline();
    openScreen();
    // This count spans both buttons and is compared at the end with before + 2, while the one
    // inside the loop covers a single button. A late extra request from the first round would show
    // in one of them.
    const int before = server.requestCount("POST", QStringLiteral("sell"));
    const char* buttons[] = {"cashButton", "draftButton"};
    for (const char* name : buttons) {
        SCOPED_TRACE(name);
        clickTile(QStringLiteral("Cable USB-C"));
        ORBEL_TRY_VERIFY(!pos->cart().isEmpty());
        const int sent = server.requestCount("POST", QStringLiteral("sell"));
        auto* button = child<QAbstractButton>(QString::fromLatin1(name));
        // The double click and the further click follow without a wait, so the later presses come
        // while the first sale may still be on its way. They must neither post it again nor start
        // another.
        QTest::mouseDClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        ORBEL_TRY_VERIFY(!pos->isSubmitting() && pos->cart().isEmpty());
        EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), sent + 1);
    }
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), before + 2);
}

TEST_F(ScreenFixture, CtrlReturnPaysCashOnlyWithLines)
{
    bootstrapOnline();
    openScreen();
    const int before = server.requestCount("POST", QStringLiteral("sell"));
    // The shortcut is pressed in the scan field, where the keyboard normally rests. With an empty
    // cart it must send nothing, so the events are run and the count of requests compared with the
    // one before.
    QTest::keyClick(child<QLineEdit>(QStringLiteral("productSearch")), Qt::Key_Return, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), before);
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_VERIFY(!pos->cart().isEmpty());
    QTest::keyClick(child<QLineEdit>(QStringLiteral("productSearch")), Qt::Key_Return, Qt::ControlModifier);
    ORBEL_TRY_COMPARE(server.requestCount("POST", QStringLiteral("sell")), before + 1);
    ORBEL_TRY_VERIFY(pos->cart().isEmpty());
}

TEST_F(ScreenFixture, ClearCardCountsLinesAndOnlyVaciarEmpties)
{
    bootstrapOnline();
    openScreen();
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 1);
    clickTile(QStringLiteral("Cargador 20W"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 2);
    // The first line goes to 5 units, which makes 6 units on 2 lines. The card must speak of 2
    // products, so it counts lines and not units.
    pos->setQty(pos->cart().first().id(), 5);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("clearButton")), Qt::LeftButton);
    ASSERT_TRUE(view->confirmCancel());
    EXPECT_EQ(child<QLabel>(QStringLiteral("confirmText"))->text(),
              QStringLiteral("Se quitarán 2 productos y los pagos de esta venta."));
    // Escape keeps the cart.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Tab and Shift+Tab stay on the card's two buttons.
    auto* keep = child<QAbstractButton>(QStringLiteral("keepSelling"));
    auto* empty = child<QAbstractButton>(QStringLiteral("confirmEmpty"));
    EXPECT_EQ(QApplication::focusWidget(), keep);
    // The focus starts on the button that keeps the sale. Three presses of Tab go to the emptying
    // button, back to the first and on to the emptying one again, which shows that the focus wraps
    // round within the card.
    for (QAbstractButton* expected : {empty, keep, empty}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still set, so
    // that is what has to be sent here.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), keep);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(view->confirmCancel());
    EXPECT_EQ(pos->cart().size(), 2);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("clearButton")), Qt::LeftButton);
    ASSERT_TRUE(view->confirmCancel());
    auto* backdrop = child<QWidget>(QStringLiteral("confirmLayer"));
    EXPECT_FALSE(backdrop->isHidden());
    // The point lies near the backdrop's own top left corner. Without one QTest clicks the middle
    // of the widget, which is not the edge a cashier would press to dismiss the card.
    QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(view->confirmCancel());
    EXPECT_EQ(pos->cart().size(), 2);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("clearButton")), Qt::LeftButton);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("confirmEmpty")), Qt::LeftButton);
    EXPECT_FALSE(view->confirmCancel());
    EXPECT_TRUE(pos->cart().isEmpty());
    // An empty cart clears at once, without asking.
    pos->setInvoiceDiscountAmount(3);
    // The discount of 3 set just before gives the clearing something to remove: with no lines in
    // the cart, its return to 0 is the sign that the button worked.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("clearButton")), Qt::LeftButton);
    EXPECT_FALSE(view->confirmCancel());
    EXPECT_DOUBLE_EQ(pos->invoiceDiscountAmount(), 0.0);
}

TEST_F(ScreenFixture, BannerShowsTheErrorFirstAndTimersClearWhatTheyShould)
{
    bootstrapOnline();
    openScreen();
    // A tenth of the screen's times (3.2 s and 2.6 s): the same order, sooner.
    pos->setBannerTimes(std::chrono::milliseconds(320), std::chrono::milliseconds(260));
    auto* text = child<QLabel>(QStringLiteral("bannerText"));
    pos->setInfoMessage(QStringLiteral("Venta registrada."));
    pos->setErrorMessage(QStringLiteral("Selecciona un cliente antes de registrar la venta."));
    // Both messages are set at this point, and the banner has room for one: the error takes it, in
    // text and in tone, while the notice runs out behind it.
    EXPECT_EQ(text->text(), QStringLiteral("Selecciona un cliente antes de registrar la venta."));
    EXPECT_EQ(child<QWidget>(QStringLiteral("posBanner"))->property("tone").toString(), QStringLiteral("error"));
    // The notice goes by itself; the plain error stays until dismissed.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(pos->infoText().isEmpty(), 15000);
    EXPECT_EQ(pos->errorText(), QStringLiteral("Selecciona un cliente antes de registrar la venta."));
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("bannerClose")), Qt::LeftButton);
    EXPECT_TRUE(pos->errorText().isEmpty());
    // The layer goes once neither message is left. The notice has already expired, so dismissing
    // the error is what hides it.
    EXPECT_TRUE(child<QWidget>(QStringLiteral("bannerLayer"))->isHidden());

    // A stock error goes by itself, unless replaced first.
    pos->reportStockRefusal(QStringLiteral("Sin Stock suficiente para Cable USB-C."));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(pos->errorText().isEmpty(), 15000);
    // The notice set last serves as the clock. It lasts 320 ms against the stock error's 260, so
    // once it has gone the stock error's time is over too. If replacing that error did not call
    // off its timer, the message about the empty cart would have been cleared by then.
    pos->reportStockRefusal(QStringLiteral("Solo hay 2 en stock."));
    pos->setErrorMessage(QStringLiteral("El carrito está vacío."));
    pos->setInfoMessage(QStringLiteral("Aviso"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(pos->infoText().isEmpty(), 15000);
    EXPECT_EQ(pos->errorText(), QStringLiteral("El carrito está vacío."));

    pos->setErrorMessage(QStringLiteral("uno\ndos\ntres"));
    // The banner shows two lines at most: of three, the third is dropped and an ellipsis is put
    // after the second.
    EXPECT_EQ(text->text(), QStringLiteral("uno\ndos…"));
}

// Each notice is shown for its own time: an earlier notice's timer does not
// cut the sale's "guardada correctamente" short.
TEST_F(ScreenFixture, ANoticeIsShownForItsOwnTimeAfterAnEarlierOne)
{
    bootstrapOnline();
    openScreen();
    constexpr int noticeMs = 1000;
    pos->setBannerTimes(std::chrono::milliseconds(noticeMs), std::chrono::milliseconds(260));
    QElapsedTimer first;
    // Each clock starts just before its message is set, so it reads at least the message's true
    // age. The first is therefore past its end a little later than measured, which the 150 ms
    // added to the wait below allows for.
    first.start();
    pos->setInfoMessage(QStringLiteral("Cliente agregado."));
    QTest::qWait(noticeMs / 2);
    const QString saved = QStringLiteral("Factura F-0001 guardada correctamente.");
    QElapsedTimer second;
    second.start();
    pos->setInfoMessage(saved);
    // Past the first notice's time, within the second's.
    while (first.elapsed() < noticeMs + 150)
        QTest::qWait(20);
    // In a normal run the check comes about 1150 ms after the first notice and 650 ms after the
    // second, which has 1000. On a stalled machine the second may have rightly expired, so from
    // 950 ms on the check is left out instead of failing.
    if (second.elapsed() < noticeMs - 50) {
        EXPECT_EQ(pos->infoText(), saved) << "after " << second.elapsed() << " ms";
        EXPECT_EQ(child<QLabel>(QStringLiteral("bannerText"))->text(), saved);
    }
    // It still goes by itself.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(pos->infoText().isEmpty(), 15000);
}

TEST_F(ScreenFixture, EditHandOffNeedsTheRightsAndIsConsumedOnce)
{
    struct Case {
        QStringList rights;
        QString status;
        bool loads;
    };
    // A due sale needs edit_sell, and a paid one needs edit_paid_invoice as well. The odd spelling
    // PaId must be taken as paid: if case mattered, that sale would pass for an unpaid one and
    // load.
    const QList<Case> cases{{{QStringLiteral("pos.view"), QStringLiteral("edit_sell")}, QStringLiteral("due"), true},
                            {{QStringLiteral("pos.view"), QStringLiteral("edit_sell")}, QStringLiteral("PaId"), false},
                            {{QStringLiteral("pos.view"), QStringLiteral("edit_sell"), QStringLiteral("edit_paid_invoice")},
                             QStringLiteral("paid"), true},
                            {{QStringLiteral("pos.view")}, QStringLiteral("due"), false}};
    bootstrapOnline();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rights.join(QLatin1Char(',')).toStdString() + " " + c.status.toStdString());
        useRights(c.rights);
        openScreen();
        // The cart is cleared in each round, since a sale loaded by the case before would make a
        // refused one look loaded.
        pos->clear();
        // The object is a copy, so the status written into it leaves the shop's own held sale as
        // it was for the next case.
        QJsonObject detail = shop->heldSales.first();
        detail.insert(QStringLiteral("payment_status"), c.status);
        // The id comes first; nothing happens until the detail arrives.
        nav->setPosEditSaleId(8801);
        EXPECT_TRUE(pos->cart().isEmpty());
        nav->setPosEditDetail(detail);
        // The id and the detail are taken from the navigation even when the rights forbid the
        // edit. Left there, they could be acted on later, for instance after a change of rights.
        EXPECT_FALSE(nav->posEditSaleId().has_value());
        EXPECT_FALSE(nav->posEditDetail().has_value());
        EXPECT_EQ(pos->editingSaleId().has_value(), c.loads);
        EXPECT_EQ(!pos->cart().isEmpty(), c.loads);
        // A refused hand-off is silent: the cart stays empty and no error is shown.
        EXPECT_TRUE(pos->errorText().isEmpty());
    }
}

TEST_F(ScreenFixture, HeldSalesButtonFollowsTheUpdateRight)
{
    useRights({QStringLiteral("pos.view")});
    bootstrapOnline();
    openScreen();
    EXPECT_TRUE(child<QWidget>(QStringLiteral("heldButton"))->isHidden());
    // The rights are changed first and the screen opened again after, so the button is checked on
    // a screen opened with the new right in place.
    useRights({QStringLiteral("pos.view"), QStringLiteral("sell.update")});
    openScreen();
    EXPECT_FALSE(child<QWidget>(QStringLiteral("heldButton"))->isHidden());
}

// A discount typed and paid from the keyboard is charged, whether the field
// was left with Enter first or not; the next sale starts with none, its field
// empty even while it keeps the focus.
TEST_F(ScreenFixture, ADiscountTypedThenPaidFromTheKeyboardIsChargedOnce)
{
    bootstrapOnline();
    openScreen();
    // Reads the sale from the body of the last request posted. last() needs a list that is not
    // empty, so this is called after the count of requests has gone up.
    const auto lastSale = [this] {
        const QJsonObject body = server.requests("POST", QStringLiteral("sell")).last().json();
        return body.value("sells").toArray().first().toObject();
    };
    for (const bool enterFirst : {false, true}) {
        SCOPED_TRACE(enterFirst ? "Enter, then Ctrl+Return" : "Ctrl+Return in the field");
        clickTile(QStringLiteral("Cable USB-C"));
        ORBEL_TRY_COMPARE(pos->cart().size(), 1);
        auto* discount = child<QLineEdit>(QStringLiteral("discountAmount"));
        ASSERT_TRUE(discount);
        discount->setFocus();
        ORBEL_TRY_VERIFY(discount->hasFocus());
        QTest::keyClicks(discount, QStringLiteral("2"));
        if (enterFirst)
            QTest::keyClick(discount, Qt::Key_Return);
        // The count is taken after the optional Enter and just before the payment. The first sale
        // must bring it to before + 1 and the next customer's to before + 2.
        const int before = server.requestCount("POST", QStringLiteral("sell"));
        QTest::keyClick(discount, Qt::Key_Return, Qt::ControlModifier);
        ORBEL_TRY_COMPARE(server.requestCount("POST", QStringLiteral("sell")), before + 1);
        ORBEL_TRY_VERIFY(!pos->isSubmitting() && pos->cart().isEmpty());
        const QJsonObject sale = lastSale();
        EXPECT_DOUBLE_EQ(sale.value("discount_amount").toDouble(), 2);
        // The cable costs 5.50, so a discount of 2 leaves 3.50 to pay. The payment sent is checked
        // as well as the discount, since a discount recorded but not taken off would charge 5.50.
        EXPECT_NEAR(sale.value("payments").toArray().first().toObject().value("amount").toDouble(), 3.5, 0.001);
        // The next customer's sale has no discount, on screen or sent.
        EXPECT_EQ(pos->invoiceDiscountAmount(), 0);
        // The controller's discount and the text in the field are separate, so both are checked. A
        // 2 left in the field could be read again and taken off the next sale.
        EXPECT_TRUE(discount->text().isEmpty()) << discount->text().toStdString();
        clickTile(QStringLiteral("Cable USB-C"));
        ORBEL_TRY_COMPARE(pos->cart().size(), 1);
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
        ORBEL_TRY_COMPARE(server.requestCount("POST", QStringLiteral("sell")), before + 2);
        ORBEL_TRY_VERIFY(!pos->isSubmitting() && pos->cart().isEmpty());
        EXPECT_DOUBLE_EQ(lastSale().value("discount_amount").toDouble(), 0);
        // The second sale is paid with the mouse and must carry the full 5.50, which shows that
        // nothing of the first customer's discount was kept.
        EXPECT_NEAR(lastSale().value("payments").toArray().first().toObject().value("amount").toDouble(), 5.5, 0.001);
    }
}
