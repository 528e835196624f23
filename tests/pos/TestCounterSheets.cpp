// The counter's sheets and small controls, against the real controller and
// the fake shop where they call it.
#include "ScreenFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "core/POSAmountCalculator.h"
#include "core/POSPaymentLine.h"
#include "device/PanicUSBMonitor.h"
#include "pos/AtTagField.h"
#include "pos/CartLineEditor.h"
#include "fiscal/FiscalIssuer.h"
#include "fiscal/FiscalQueueSheet.h"
#include "contacts/ContactEditorSheet.h"
#include "pos/FlexibleRepairChips.h"
#include "pos/MultiplePaySheet.h"
#include "ui/POSChrome.h"
#include "pos/POSQtyField.h"
#include "pos/POSView.h"
#include "pos/ParkedSalesSheet.h"
#include "ui/L10n.h"
#include "pos/VariationPickSheet.h"
#include "pos/YappyPhoneSheet.h"
#include "pos/YappyWaitingSheet.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"
#include "ui/OrbelLineEdit.h"
#include "ui/FiscalProfile.h"
#include "ui/SheetPresenter.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QListWidget>
#include <QSignalSpy>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace postest;

namespace {

// The box of `part` inside `root`'s picture.
QRect boxIn(QWidget* root, QWidget* part)
{
    // The origin is mapped up through the parents, so `part` must sit somewhere below `root`. The
    // box is in root's logical coordinates, which match the pixels of a grabbed picture one to one
    // when the device pixel ratio is 1. Nothing is clipped: a part scrolled out of sight gives a
    // box outside what is painted.
    return {part->mapTo(root, QPoint()), part->size()};
}

// Whether a box (a filled button, an outlined field) shows its rounded
// corner: its top-left pixel is not the colour of its top edge.
bool roundCorner(const QImage& shot, const QRect& box)
{
    // The two samples are compared by the sum of their red, green and blue differences, and more
    // than 12 counts as different. A corner of (30, 30, 30) against an edge of (34, 34, 34) sums
    // to exactly 12 and still reads as square; one step more in any channel reads as round. The
    // top edge is sampled in its middle, away from both corners.
    const QColor corner = shot.pixelColor(box.topLeft());
    const QColor edge = shot.pixelColor(box.left() + box.width() / 2, box.top());
    return std::abs(corner.red() - edge.red()) + std::abs(corner.green() - edge.green())
               + std::abs(corner.blue() - edge.blue())
           > 12;
}

} // namespace

// The first half pins the pure text rules of the tag field: find the query after an at sign, put a
// tag in its place, narrow the list. The second half types into a live field and watches the
// suggestion panel follow those same rules.
TEST(CounterSheetRules, TagFieldFindsReplacesAndFilters)
{
    EXPECT_EQ(AtTagField::currentAtQuery(QStringLiteral("Golpe @pa")), QStringLiteral("pa"));
    // A bare at sign gives a query that is present but empty, which differs from no query at all.
    // An optional without a value would not equal QString(), so this line fails if the two cases
    // are ever merged.
    EXPECT_EQ(AtTagField::currentAtQuery(QStringLiteral("Golpe @")), QString());
    // A space or a comma after the query ends it, and the result then holds no value. A line break
    // does not end it, as the case with two at signs shows; that case also proves that the last at
    // sign is the one that counts.
    EXPECT_FALSE(AtTagField::currentAtQuery(QStringLiteral("Golpe @pa ")).has_value());
    EXPECT_FALSE(AtTagField::currentAtQuery(QStringLiteral("Golpe @pa,")).has_value());
    EXPECT_FALSE(AtTagField::currentAtQuery(QStringLiteral("sin arroba")).has_value());
    EXPECT_EQ(AtTagField::currentAtQuery(QStringLiteral("@x @pa\nn")), QStringLiteral("pa\nn"));
    // The tag replaces everything from the last at sign on and brings its own trailing space, so
    // typing can go on at once. An earlier at sign is left as it was: "@a y @pa" keeps its "@a y
    // ".
    EXPECT_EQ(AtTagField::inserted(QStringLiteral("Golpe @pa"), QStringLiteral("Pantalla rota")),
              QStringLiteral("Golpe Pantalla rota "));
    EXPECT_EQ(AtTagField::inserted(QStringLiteral("@a y @pa"), QStringLiteral("Pin")), QStringLiteral("@a y Pin "));
    const QStringList tags{QStringLiteral("Pantalla rota"), QStringLiteral("BATERÍA"), QStringLiteral("Pin de carga")};
    // Matching ignores case, so "PA" finds "Pantalla rota". The query "bat" followed by a line
    // break still finds its tag, so whitespace at the end of the query does not count. An empty
    // query returns the whole list in its given order.
    EXPECT_EQ(AtTagField::filtered(tags, QStringLiteral("PA")), QStringList{QStringLiteral("Pantalla rota")});
    EXPECT_EQ(AtTagField::filtered(tags, QStringLiteral("bat\n")), QStringList{QStringLiteral("BATERÍA")});
    EXPECT_EQ(AtTagField::filtered(tags, QString()), tags);

    AtTagField field;
    field.setTags(tags);
    QSignalSpy changed(&field, &AtTagField::textChanged);
    field.setText(QStringLiteral("Golpe"));
    EXPECT_FALSE(field.panelVisible());
    // The keys go to the inner editor, as a user's would. "zz" matches none of the three tags, and
    // the panel then stays open with one row saying so instead of closing.
    QTest::keyClicks(field.findChild<QWidget*>(QStringLiteral("atTagEditor")), QStringLiteral(" @zz"));
    EXPECT_TRUE(field.panelVisible());
    EXPECT_EQ(field.suggestions(), QStringList{QStringLiteral("Sin etiqueta")});
    // The query "pin" does match "Pin de carga", but the space typed next ends the query, so the
    // panel must be closed whatever it could have suggested.
    field.setText(QStringLiteral("Golpe @pin"));
    QTest::keyClicks(field.findChild<QWidget*>(QStringLiteral("atTagEditor")), QStringLiteral(" "));
    EXPECT_FALSE(field.panelVisible());
    EXPECT_FALSE(changed.isEmpty());
}

// Choosing a state stores it and announces it; choosing the same state again is not a toggle back
// to nothing. States that the chips cannot show, because the value or the item is unknown, have to
// be kept and not lit.
TEST(CounterSheetRules, ChecklistChipsSetButNeverRemoveAState)
{
    FlexibleRepairChips chips;
    chips.setItems({QStringLiteral("Pantalla"), QStringLiteral("Cámara")});
    // Two awkward entries: "raro" is not a value any button stands for, and "Otro" is not among
    // the items. Pantalla is given no state here, so it must report "not_applicable".
    chips.setStates({{QStringLiteral("Cámara"), QStringLiteral("raro")}, {QStringLiteral("Otro"), QStringLiteral("yes")}});
    EXPECT_EQ(chips.stateOf(QStringLiteral("Pantalla")), QStringLiteral("not_applicable"));
    QSignalSpy chosen(&chips, &FlexibleRepairChips::stateChosen);
    chips.choose(QStringLiteral("Pantalla"), QStringLiteral("no"));
    // The second identical choice leaves "no" in place and still emits stateChosen, hence the
    // count of two. Code listening to the signal must therefore accept a repeat of the value it
    // already has.
    chips.choose(QStringLiteral("Pantalla"), QStringLiteral("no"));
    EXPECT_EQ(chips.states().value(QStringLiteral("Pantalla")), QStringLiteral("no"));
    EXPECT_EQ(chips.states().value(QStringLiteral("Otro")), QStringLiteral("yes"));
    EXPECT_EQ(chosen.size(), 2);
    // Widgets handed to deleteLater stay children until their deferred deletion is delivered, and
    // plain event processing may leave them pending. Delivering it here keeps replaced buttons,
    // which could still be checked, out of the count below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int active = 0;
    for (QAbstractButton* b : chips.findChildren<QAbstractButton*>())
        active += b->isChecked() ? 1 : 0;
    // Pantalla "no"; the unknown value of Cámara lights no button.
    EXPECT_EQ(active, 1);
}

// The status under the title is shown whole, on as many lines as it takes,
// below the title and above the hint: the waiting words and a long refusal.
TEST(CounterSheetRules, YappyStatusIsShownWholeUnderItsTitle)
{
    YappyWaitingSheet sheet;
    sheet.show();
    // Label widths and heights mean something only after the window has been laid out and shown,
    // so the geometry checks wait for the exposure first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    for (const QString& status :
         {L10n::t(QStringLiteral("pos.msg.yappyWaiting")),
          QStringLiteral("Tiempo de espera agotado. Verifique el pago en la aplicación del comercio antes de "
                         "reintentar el cobro.")}) {
        SCOPED_TRACE(status.toStdString());
        sheet.setValues(QStringLiteral("ORD-1"), QStringLiteral("F-0042"), status, QStringLiteral("pending"));
        QCoreApplication::processEvents();
        // The new text changes the height the sheet wants. Events are processed once so that the
        // layout takes in the text, the sheet is then resized to its hint, and a second pass
        // settles the children before they are measured.
        sheet.adjustSize();
        QCoreApplication::processEvents();
        auto* title = sheet.findChild<QLabel*>(QStringLiteral("yappyTitle"));
        auto* text = sheet.findChild<QLabel*>(QStringLiteral("yappyStatus"));
        auto* hint = sheet.findChild<QLabel*>(QStringLiteral("yappyHint"));
        ASSERT_TRUE(title && text && hint);
        EXPECT_EQ(text->text(), status);
        // heightForWidth gives the height the wrapped text needs at the width the label really
        // got. A label with less height than that would cut off its last lines, which the
        // comparison of the text alone would not notice.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->width() << " wide";
        const auto box = [&sheet](QWidget* w) { return QRect(w->mapTo(&sheet, QPoint(0, 0)), w->size()); };
        EXPECT_FALSE(box(text).intersects(box(title)));
        EXPECT_FALSE(box(text).intersects(box(hint)));
        // The bottom of a QRect is its last row, top plus height minus one, so equality here would
        // still be an overlap of one row. The intersection check against the title rules that out
        // for boxes that share columns.
        EXPECT_GE(box(text).top(), box(title).bottom());
    }
}

TEST(CounterSheetRules, YappyCountdownRunsFromFiveMinutes)
{
    YappyWaitingSheet sheet;
    // The start is worked back from the sheet's own expiry, 300 seconds earlier, and each tick is
    // given its time. The result does not depend on how long the test takes or on the clock of the
    // machine.
    const QDateTime start = sheet.expiresAt().addSecs(-300);
    sheet.tick(start.addMSecs(1000));
    EXPECT_EQ(sheet.countdownShown(), QStringLiteral("4:59"));
    // After 240.5 seconds 59.5 are left, and the display drops the half second: 0:59, not 1:00.
    // Ticking 400 seconds in, well past the expiry, stays at 0:00 and does not go negative.
    sheet.tick(start.addMSecs(240500));
    EXPECT_EQ(sheet.countdownShown(), QStringLiteral("0:59"));
    sheet.tick(start.addSecs(400));
    EXPECT_EQ(sheet.countdownShown(), QStringLiteral("0:00"));

    struct Case {
        const char* outcome;
        YappyWaitingSheet::Kind kind;
        const char* title;
        const char* button;
    };
    const Case cases[] = {{"pending", YappyWaitingSheet::Kind::pending, "Esperando confirmación", "Cerrar ventana"},
                          {"rejected", YappyWaitingSheet::Kind::rejected, "Pago rechazado", "Entendido"},
                          {"error", YappyWaitingSheet::Kind::error, "No se pudo procesar", "Entendido"},
                          {"Paid", YappyWaitingSheet::Kind::other, "Esperando confirmación", "Entendido"}};
    // One sheet goes through the cases in turn, so each call to setValues also has to undo what
    // the previous outcome left. "Paid" falls under the other kind: it keeps the waiting title but
    // has the "Entendido" button and hides the note. The empty order number is shown as a dash,
    // while the invoice is shown as given.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        sheet.setValues(QString(), QStringLiteral("F-0042"), QStringLiteral("mensaje"), QString::fromLatin1(c.outcome));
        EXPECT_EQ(sheet.kind(), c.kind);
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("yappyTitle"))->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(sheet.findChild<QAbstractButton*>(QStringLiteral("yappyClose"))->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("yappyOrder"))->text(), QStringLiteral("\u2014"));
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("yappyInvoice"))->text(), QStringLiteral("F-0042"));
        EXPECT_EQ(sheet.findChild<QWidget*>(QStringLiteral("yappyNote"))->isHidden(), c.kind != YappyWaitingSheet::Kind::pending);
    }
}

// Snapshots are fed straight into apply, so no phone is needed for the first part. The monitor
// compares each snapshot with what it already holds and signals when something differs; the second
// part checks that starting twice does not double the polling.
TEST(CounterSheetRules, UsbMonitorPublishesOnlyChangesAndKeepsOneTimer)
{
    PanicUSBMonitor monitor;
    QSignalSpy changed(&monitor, &PanicUSBMonitor::changed);
    QSignalSpy signature(&monitor, &PanicUSBMonitor::signatureChanged);
    // An empty snapshot equals the state of a new monitor, with no phone connected, so it must
    // pass without a signal.
    monitor.apply({});
    EXPECT_TRUE(changed.isEmpty());
    // The phone gives no name, so "iPhone" stands in for it. The third value becomes the signature
    // and its last four characters the suffix. Applying the same snapshot again must leave the
    // count of changes at one.
    monitor.apply({true, std::nullopt, QStringLiteral("00008110-AAAA"), std::nullopt});
    EXPECT_EQ(monitor.deviceName(), QStringLiteral("iPhone"));
    EXPECT_EQ(monitor.signature(), QStringLiteral("00008110-AAAA"));
    EXPECT_EQ(monitor.serialSuffix(), QStringLiteral("AAAA"));
    monitor.apply({true, std::nullopt, QStringLiteral("00008110-AAAA"), std::nullopt});
    EXPECT_EQ(changed.size(), 1);
    // Another phone between two ticks: one signature to the next, never empty.
    monitor.apply({true, QStringLiteral("Luis"), QStringLiteral("BBB"), QStringLiteral("iPhone 12")});
    // The two signals are from no phone to the first one and from the first to the second. A
    // monitor that reported the swap as an unplug followed by a plug would have sent three.
    EXPECT_EQ(signature.size(), 2);
    // The spy records each emission as its list of arguments. An empty list means the signal
    // carries none, so a listener has to ask the monitor for the new signature.
    EXPECT_EQ(signature.last().isEmpty(), true);
    // "BBB" is too short to give four characters, and the suffix falls back to "USB".
    EXPECT_EQ(monitor.serialSuffix(), QStringLiteral("USB"));
    monitor.apply({});
    EXPECT_EQ(monitor.signature(), QString());
    EXPECT_FALSE(monitor.deviceName().has_value());

    monitor.start();
    monitor.start();
    EXPECT_EQ(monitor.findChildren<QTimer*>().size() - 0, monitor.findChildren<QTimer*>().size());
    // The timers that are active are counted, not the timers that exist. A second start that set
    // another one going would bring this to two, and the phone would be polled twice as often.
    int running = 0;
    for (QTimer* t : monitor.findChildren<QTimer*>())
        running += t->isActive() ? 1 : 0;
    EXPECT_EQ(running, 1);
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
}

TEST(CounterSheetRules, SplitSheetTendersSymbolsAndColours)
{
    QStringList labels;
    for (const auto& t : MultiplePaySheet::cashTenders(50.01))
        labels << t.label;
    // For 50.01 the choices include $20.00, which does not cover the amount, so a tender must not
    // be taken as settling the bill. The list is wrapped in parentheses because the preprocessor
    // would otherwise split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Exacto"), QStringLiteral("$20.00"), QStringLiteral("$100.00"), QStringLiteral("$200.00")}));
    EXPECT_EQ(MultiplePaySheet::paySymbol(QStringLiteral("debitcard")), QStringLiteral("circle.grid.cross"));
    EXPECT_EQ(MultiplePaySheet::paymentColor(QStringLiteral("debitcard")), POSChrome::card());
    // The lookup takes the wording of a method as well as a key such as "debitcard": "Efectivo
    // USD" still gets the banknote.
    EXPECT_EQ(MultiplePaySheet::paySymbol(QStringLiteral("Efectivo USD")), QStringLiteral("banknote"));
    // A total of zero counts as fully covered, so nothing is divided by zero. Outside the range
    // the fraction is held at its ends: -5 of 10 gives 0, and 50 of 10 gives 1 instead of 5.
    EXPECT_DOUBLE_EQ(MultiplePaySheet::progressFraction(5, 0), 1.0);
    EXPECT_DOUBLE_EQ(MultiplePaySheet::progressFraction(-5, 10), 0.0);
    EXPECT_DOUBLE_EQ(MultiplePaySheet::progressFraction(50, 10), 1.0);
}

// One sheet is walked through the states that decide whether a sale can be recorded: overpaid with
// change not yet assigned, balanced, too much change assigned, underpaid, and an amount that
// cannot be read. In each the footer's words and the confirm button must agree. Only the last
// Return is allowed to post a sale.
TEST_F(ScreenFixture, SplitSheetShowsChangeLinesThatBlockTheSale)
{
    bootstrapOnline();
    openScreen();
    shop->addProduct(20, "Audífonos", 37.5, 5);
    pos->addToCart(POSProductItem(20, 20, 200, QStringLiteral("Audífonos"), QStringLiteral("SKU200"), 37.5, 5.0, true,
                                  std::nullopt, std::nullopt, {}),
                   1, std::nullopt);
    ASSERT_FALSE(pos->cart().isEmpty());
    // The amounts below are all worked out from the controller's grand total and not from the
    // price of 37.50, so the test holds whatever the total adds to that price.
    const double total = pos->calculatedAmounts().grandTotal();
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("multiButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(view->multiplePaySheet() != nullptr);
    MultiplePaySheet* sheet = view->multiplePaySheet();
    ASSERT_EQ(pos->paymentLines().size(), 1);
    const QUuid line = pos->paymentLines().first().id();
    pos->setPaymentMethod(line, QStringLiteral("cash"));
    // Paying 12.50 over the total in cash leaves 12.50 of change that no line gives back yet. That
    // alone keeps the sale from being confirmed, although the bill is more than paid.
    pos->setLineAmount(line, total + 12.5);
    auto* confirm = sheet->findChild<QAbstractButton*>(QStringLiteral("splitConfirm"));
    // Drawn with the program's controls: the amount its field, "Cancelar" a flat word.
    EXPECT_TRUE(sheet->findChild<QLineEdit*>(QStringLiteral("paymentAmount"))->inherits("OrbelLineEdit"));
    EXPECT_TRUE(sheet->findChild<QPushButton*>(QStringLiteral("splitCancel"))->isFlat());
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("changeSection"))->isHidden());
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_TRUE(orbel::test::takesTheDisabledGrey(confirm, POSChrome::isDark()));
    // The footer says what is missing while the sale cannot be recorded.
    const auto footer = [sheet] {
        return sheet->findChild<QLabel*>(QStringLiteral("coverCaption"))->text() + u' '
               + sheet->findChild<QLabel*>(QStringLiteral("coverAmount"))->text();
    };
    EXPECT_EQ(footer(), QStringLiteral("Falta por asignar $12.50"));
    // The header's figures read whole, not as three bars.
    for (const char* name : {"statTotal", "statPaid", "statThird"}) {
        auto* figure = sheet->findChild<QLabel*>(QString::fromLatin1(name));
        // A label narrower than its size hint would cut its figure. The minimum width of the
        // parent also catches a tile squeezed to a sliver around a short figure.
        EXPECT_GE(figure->width(), figure->sizeHint().width()) << name;
        EXPECT_GE(figure->parentWidget()->width(), 60) << name;
    }
    // The new change line takes the whole 12.50 still due by itself, which balances the sheet and
    // enables the confirm button. The same 12.50 turns into the excess once the payment is brought
    // down to the exact total.
    pos->addChangeReturnLine(QStringLiteral("cash"));
    // Covered, it names the bill it covers, not a bare $0.00.
    EXPECT_EQ(footer(), QStringLiteral("Cuenta cubierta ") + POSChrome::money(total));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("changeClosingTitle"))->text(), QStringLiteral("Falta por asignar"));
    EXPECT_TRUE(confirm->isEnabled());
    // Paying exactly leaves no change due, but the change line still counts:
    // the section stays so the line can be seen and removed.
    pos->setLineAmount(line, total);
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("changeSection"))->isHidden());
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("changeClosingTitle"))->text(), QStringLiteral("Exceso asignado"));
    EXPECT_EQ(footer(), QStringLiteral("Exceso asignado $12.50"));
    QCoreApplication::processEvents();
    auto* remove = sheet->findChild<QAbstractButton*>(QStringLiteral("changeRemove"));
    ASSERT_TRUE(remove);
    remove->click();
    EXPECT_TRUE(pos->changeReturnLines().isEmpty());
    EXPECT_TRUE(confirm->isEnabled());

    // Return while not ready: the message, shown in the sheet too.
    pos->setLineAmount(line, 1);
    EXPECT_EQ(footer(), QStringLiteral("Aún falta ") + POSChrome::money(total - 1));
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(pos->errorText(), QStringLiteral("Complete y distribuya correctamente todos los importes antes de registrar la venta."));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("splitError"))->text(), pos->errorText());
    EXPECT_TRUE(pos->showMultiplePay());

    // The amount reads as the labels write it, and either decimal mark is taken.
    auto* amount = sheet->findChild<QLineEdit*>(QStringLiteral("paymentAmount"));
    // Digits, a point and two decimals, with no thousands mark and no currency sign. The pattern
    // does not follow the locale, so a field written with a decimal comma would fail here.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]{2}$")).match(amount->text()).hasMatch())
        << amount->text().toStdString();
    // With both marks present the last one is the decimal mark, so "$1,234.50" and "1.234,50" are
    // the same amount. A lone comma before three digits groups thousands: "1,500" is 1500. The
    // final "3,50" has a second job: it leaves the line at 3.50, the amount the refused entry
    // further down must not disturb.
    const std::pair<const char*, double> typed[] = {{"3,50", 3.5},        {"3.50", 3.5},   {"$1,234.50", 1234.5},
                                                    {"1.234,50", 1234.5}, {"1,500", 1500}, {"3,50", 3.5}};
    for (const auto& [text, value] : typed) {
        SCOPED_TRACE(text);
        // The field is looked up again in each round, so the loop does not depend on the row's
        // widget outliving the commit before it.
        amount = sheet->findChild<QLineEdit*>(QStringLiteral("paymentAmount"));
        amount->setFocus();
        amount->setText(QString::fromUtf8(text));
        // setText does not emit editingFinished, which Qt sends on Return or when the field loses
        // focus. Sending it by hand commits the text without pressing Return, which in this sheet
        // would also try to pay.
        Q_EMIT amount->editingFinished();
        ORBEL_TRY_VERIFY(!pos->paymentLines().isEmpty() && std::abs(pos->paymentLines().first().amount() - value) < 0.001);
    }

    // A thousand written with a point reads two ways: refused with both
    // readings, the line keeps its amount, and Return does not pay.
    amount = sheet->findChild<QLineEdit*>(QStringLiteral("paymentAmount"));
    amount->setFocus();
    amount->setText(QStringLiteral("1.500"));
    // The count is taken before Return so that the check afterwards can show that the refused
    // amount sent no sale to the server.
    const int sells = server.requestCount("POST", QStringLiteral("sell"));
    QTest::keyClick(sheet, Qt::Key_Return);
    ORBEL_TRY_VERIFY(sheet->findChild<QLabel*>(QStringLiteral("splitError"))->text().contains(QStringLiteral("1500")));
    EXPECT_DOUBLE_EQ(pos->paymentLines().first().amount(), 3.5);
    EXPECT_TRUE(pos->showMultiplePay());
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), sells);

    // Return with a typed amount not yet committed pays with it.
    amount = sheet->findChild<QLineEdit*>(QStringLiteral("paymentAmount"));
    amount->setFocus();
    // The exact total is typed but not committed, and the line still holds 3.50. If Return checked
    // the lines before taking in the field, the sheet would refuse the sale as underpaid and stay
    // open. Exactly one more sale must reach the server.
    amount->setText(QLocale().toString(total, 'f', 2));
    const int before = server.requestCount("POST", QStringLiteral("sell"));
    QTest::keyClick(sheet, Qt::Key_Return);
    ORBEL_TRY_VERIFY(view->multiplePaySheet() == nullptr);
    ORBEL_TRY_COMPARE(server.requestCount("POST", QStringLiteral("sell")), before + 1);
}

// With e-invoicing on, the counter's fiscal queue button presents the queue
// sheet with its "Procesar cola" button; closing it lowers the issuer's flag
// and hands the keyboard back to the scan field.
TEST_F(ScreenFixture, FiscalQueueButtonPresentsTheQueueSheet)
{
    QSettings().setValue(QStringLiteral("orbelpos_facturacion_enabled"), true);
    // The setting and the issuer are shared with the tests that run after this one. A scope guard
    // puts them back even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([] {
        QSettings().remove(QStringLiteral("orbelpos_facturacion_enabled"));
        FiscalIssuer::shared()->setShowQueue(false);
    });
    bootstrapOnline();
    openScreen(1100, 700);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* button = child<QPushButton>(QStringLiteral("fiscalQueueButton"));
    ASSERT_NE(button, nullptr);
    ORBEL_TRY_VERIFY(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Cola fiscal"));
    QTest::mouseClick(button, Qt::LeftButton);
    FiscalQueueSheet* sheet = nullptr;
    // The assignment sits inside the condition on purpose: each poll searches again, and the
    // pointer found by the successful one is kept for the checks below. The null test comes first,
    // so isVisible is not called on a sheet that has not been made yet.
    ORBEL_TRY_VERIFY((sheet = view->window()->findChild<FiscalQueueSheet*>()) != nullptr && sheet->isVisible());
    EXPECT_TRUE(FiscalIssuer::shared()->showQueue());
    auto* process = sheet->findChild<QPushButton*>(QStringLiteral("processButton"));
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(process->text().contains(QStringLiteral("Procesar cola"))) << process->text().toStdString();
    sheet->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    // Closing takes effect in steps, and each is waited for: the issuer's flag goes down, the
    // sheet is destroyed, and the focus returns to the search field. A sheet that was merely
    // hidden would still be found by the second wait.
    ORBEL_TRY_VERIFY(!FiscalIssuer::shared()->showQueue());
    ORBEL_TRY_VERIFY(view->window()->findChild<FiscalQueueSheet*>() == nullptr);
    ORBEL_TRY_VERIFY(view->window()->focusWidget() == child<QLineEdit>(QStringLiteral("productSearch")));
}

TEST_F(ScreenFixture, LineEditorAppliesItsCopyWithinTheUsersRights)
{
    // These rights allow changing the discount but not the price. The editor therefore has to show
    // the price as a locked label, with no field for it, while the discount stays editable.
    useRights({QStringLiteral("pos.view"), QStringLiteral("edit_product_discount_from_pos_screen")});
    bootstrapOnline();
    openScreen();
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 1);
    POSCartLine priced = pos->cart().first();
    // A price of 4 is put on the line from outside the editor. Once the edit is applied the line
    // must be back at its list price, so a user without the price right cannot carry a different
    // price through.
    priced.setUnitPrice(4);
    pos->updateLine(priced);
    pos->setEditingLineID(pos->cart().first().id());
    ORBEL_TRY_VERIFY(view->lineEditor() != nullptr);
    CartLineEditor* editor = view->lineEditor();
    EXPECT_TRUE(editor->findChild<QLabel*>(QStringLiteral("lineEditorPriceLocked")));
    EXPECT_FALSE(editor->findChild<QLineEdit*>(QStringLiteral("lineEditorPrice")));
    editor->findChild<QAbstractButton*>(QStringLiteral("discountPercent"))->click();
    auto* discount = editor->findChild<QLineEdit*>(QStringLiteral("lineEditorDiscount"));
    discount->setFocus();
    discount->setText(QLocale().toString(10.0));
    // One step down from a quantity of 1 stops at 0.01 and does not reach zero. The steps up that
    // follow and the typed 3 show that the line can still be changed normally from there.
    editor->stepQuantity(-1);
    EXPECT_DOUBLE_EQ(editor->line().quantity(), 0.01);
    editor->stepQuantity(1);
    editor->stepQuantity(1);
    auto* qty = editor->findChild<POSQtyField*>();
    qty->setFocus();
    qty->setText(QStringLiteral("3"));
    // Return commits the focused field first.
    QTest::keyClick(qty, Qt::Key_Return);
    ORBEL_TRY_VERIFY(view->lineEditor() == nullptr);
    // This is a copy, read after the editor has closed. Its id is used again further down to
    // reopen the editor on the same line.
    const POSCartLine line = pos->cart().first();
    EXPECT_DOUBLE_EQ(line.quantity(), 3.0);
    EXPECT_DOUBLE_EQ(line.unitPrice(), line.listPrice());
    EXPECT_EQ(line.discountType(), QStringLiteral("percentage"));
    EXPECT_DOUBLE_EQ(line.discountAmount(), 10.0);
    EXPECT_FALSE(pos->editingLineID().has_value());

    // Quitar removes the line and the sheet goes with it.
    pos->setEditingLineID(line.id());
    ORBEL_TRY_VERIFY(view->lineEditor() != nullptr);
    view->lineEditor()->findChild<QAbstractButton*>(QStringLiteral("lineEditorRemove"))->click();
    EXPECT_TRUE(pos->cart().isEmpty());
    ORBEL_TRY_VERIFY(view->lineEditor() == nullptr);
}

// Covers the ways into the line editor from a cart row, and then its working copy: the total shown
// in the sheet moves with each typed value while the cart keeps its own figures until the edit is
// applied.
TEST_F(ScreenFixture, LineEditorOpensFromTheRowOverTheDimAndItsTotalFollowsTyping)
{
    bootstrapOnline();
    openScreen();
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 1);
    POSCartLine priced = pos->cart().first();
    // Round figures make the totals easy to follow: 2 at 20 is 40, 10 percent off gives 36, and
    // with the price at 30 the same discount on 60 gives 54. The last figure also shows that the
    // percentage is worked out again on the new price and not kept as a fixed 4.
    priced.setUnitPrice(20);
    priced.setQuantity(2);
    pos->updateLine(priced);
    const auto closeEditor = [this] {
        QTest::mouseClick(view->lineEditor()->findChild<QAbstractButton*>(QStringLiteral("lineEditorCancel")),
                          Qt::LeftButton);
        ORBEL_TRY_VERIFY(view->lineEditor() == nullptr);
    };
    // A click on the name or the price, a double click on the quantity.
    for (const char* name : {"lineName", "lineTotal"}) {
        SCOPED_TRACE(name);
        QWidget* part = child<QWidget>(QString::fromLatin1(name));
        ASSERT_TRUE(part);
        QTest::mouseClick(part, Qt::LeftButton);
        ORBEL_TRY_VERIFY(view->lineEditor() && view->lineEditor()->isVisible());
        closeEditor();
    }
    QTest::mouseDClick(child<POSQtyField>(QString()), Qt::LeftButton);
    ORBEL_TRY_VERIFY(view->lineEditor() && view->lineEditor()->isVisible());

    // Over the dimmed counter.
    const QList<SheetBackdrop*> dims = view->findChildren<SheetBackdrop*>();
    // The view may hold several backdrops, so one that is visible is enough.
    EXPECT_TRUE(std::any_of(dims.cbegin(), dims.cend(), [](const SheetBackdrop* d) { return d->isVisible(); }));

    // "Total línea" follows the discount and the price as they are typed.
    CartLineEditor* editor = view->lineEditor();
    auto* total = editor->findChild<QLabel*>(QStringLiteral("lineEditorTotal"));
    EXPECT_EQ(total->text(), QStringLiteral("$40.00"));
    editor->findChild<QAbstractButton*>(QStringLiteral("discountPercent"))->click();
    auto* discount = editor->findChild<QLineEdit*>(QStringLiteral("lineEditorDiscount"));
    discount->setFocus();
    discount->selectAll();
    // Single key presses are sent here, not setText, because the total has to follow what a user
    // types while the field still has the focus and before anything is committed.
    QTest::keyClicks(discount, QStringLiteral("10"));
    EXPECT_EQ(total->text(), QStringLiteral("$36.00"));
    auto* price = editor->findChild<QLineEdit*>(QStringLiteral("lineEditorPrice"));
    price->setFocus();
    price->selectAll();
    QTest::keyClicks(price, QStringLiteral("30"));
    EXPECT_EQ(total->text(), QStringLiteral("$54.00"));
    // Nothing reaches the cart before Aplicar.
    EXPECT_DOUBLE_EQ(pos->cart().first().discountAmount(), 0.0);
    closeEditor();
    EXPECT_DOUBLE_EQ(pos->cart().first().unitPrice(), 20.0);
}

TEST_F(ScreenFixture, ContactEditorCreatesACustomerAndStaysOpenOnFailure)
{
    // The list of tax id types decides the defaults: with these three, a person starts on "cedula"
    // and switching to a company moves to "rfc". Changing the entries or their order can change
    // what the drafts below are expected to hold.
    FiscalProfile::setTypes({{QStringLiteral("cedula"), QStringLiteral("Cédula")},
                             {QStringLiteral("rfc"), QStringLiteral("RFC")},
                             {QStringLiteral("ruc"), QStringLiteral("RUC")}});
    bootstrapOnline();
    openScreen();
    view->openNewContact();
    ORBEL_TRY_VERIFY(view->contactSheet() != nullptr);
    ContactEditorSheet* sheet = view->contactSheet();
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Nuevo cliente"));
    EXPECT_EQ(sheet->saveText(), QStringLiteral("Crear"));
    EXPECT_EQ(sheet->draft().taxIdType, QStringLiteral("cedula"));
    sheet->chooseCompany();
    EXPECT_EQ(sheet->draft().taxIdType, QStringLiteral("rfc"));
    EXPECT_TRUE(sheet->field(QStringLiteral("Razón social")));
    EXPECT_TRUE(sheet->field(QStringLiteral("Persona de contacto")));
    sheet->toggleFiscal();
    EXPECT_FALSE(sheet->field(QStringLiteral("DV")));
    // Going back to a person must take the company's fields away again, not just leave them empty.
    sheet->choosePerson();
    EXPECT_FALSE(sheet->field(QStringLiteral("Razón social")));

    // No name: the controller refuses and the sheet stays, not busy.
    QTest::keyClick(sheet, Qt::Key_Return);
    ORBEL_TRY_VERIFY(!view->contactBusy());
    EXPECT_TRUE(view->showContact());
    EXPECT_FALSE(pos->errorText().isEmpty());

    QTest::keyClicks(sheet->field(QStringLiteral("Nombre")), QStringLiteral("Marta"));
    QTest::keyClicks(sheet->field(QStringLiteral("Móvil")), QStringLiteral("6555-1234"));
    // Counted after the refused attempt without a name, so the one request expected below belongs
    // to the filled-in form.
    const int before = server.requestCount("POST", QStringLiteral("contactapi"));
    sheet->findChild<QAbstractButton*>(QStringLiteral("contactSave"))->click();
    ORBEL_TRY_VERIFY(!view->showContact());
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("contactapi")), before + 1);
    // Creating the customer also selects it for the sale. The ASSERT stops the test before an
    // empty optional would be read.
    ASSERT_TRUE(pos->selectedCustomer().has_value());
    EXPECT_TRUE(pos->selectedCustomer()->name.contains(QStringLiteral("Marta")));
    ORBEL_TRY_VERIFY(view->contactSheet() == nullptr);
}

TEST_F(ScreenFixture, NewContactOfflineSaysWhyCrearDidNothingAndKeepsTheTyping)
{
    bootstrapOnline();
    openScreen(1100, 700);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("newCustomer")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(view->contactSheet() != nullptr);
    ContactEditorSheet* sheet = view->contactSheet();
    QTest::keyClicks(sheet->field(QStringLiteral("Nombre")), QStringLiteral("Marta"));
    QTest::keyClicks(sheet->field(QStringLiteral("Móvil")), QStringLiteral("6555-1234"));
    // The connection is dropped after the counter has loaded and the form is filled in, as when
    // the network goes away in the middle of the work.
    setOnline(false);
    const QString refusal = QStringLiteral("Se necesita conexión para crear o editar un cliente en el sistema.");
    sheet->findChild<QAbstractButton*>(QStringLiteral("contactSave"))->click();
    ORBEL_TRY_VERIFY(!view->contactBusy());
    // Said in the sheet that covers the counter, and in the counter's banner.
    QLabel* alert = nullptr;
    ORBEL_TRY_VERIFY((alert = sheet->findChild<QLabel*>(QStringLiteral("contactAlert"))) != nullptr && alert->isVisible());
    EXPECT_EQ(alert->text(), refusal);
    EXPECT_EQ(child<QLabel>(QStringLiteral("bannerText"))->text(), refusal);
    // Nothing typed is lost, nothing was sent.
    EXPECT_TRUE(view->showContact());
    EXPECT_EQ(sheet->field(QStringLiteral("Nombre"))->text(), QStringLiteral("Marta"));
    EXPECT_EQ(sheet->field(QStringLiteral("Móvil"))->text(), QStringLiteral("6555-1234"));
    // The count is absolute here, since nothing earlier in this test creates a contact.
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("contactapi")), 0);
    setOnline(true);
}

TEST_F(ScreenFixture, YappyPhoneSheetSubmitsTheAsciiDigits)
{
    // The setting is written before the session is made and the counter is loaded, so both start
    // with Yappy already turned on.
    QSettings().setValue(QStringLiteral("orbelpos_yappy_enabled"), true);
    session = std::make_unique<AuthSession>();
    shop->yappyOutcome = QStringLiteral("pending");
    bootstrapOnline();
    openScreen();
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_VERIFY(child<QAbstractButton>(QStringLiteral("yappyButton"))->isEnabled());
    child<QAbstractButton>(QStringLiteral("yappyButton"))->click();
    ORBEL_TRY_VERIFY(view->yappyPhoneSheet() != nullptr);
    YappyPhoneSheet* sheet = view->yappyPhoneSheet();
    auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("yappyPhoneField"));
    auto* go = sheet->findChild<QAbstractButton*>(QStringLiteral("yappyPhoneContinue"));
    // "½" is a number sign, not a digit: seven digits are not enough.
    field->setText(QStringLiteral("\u00bd612-3456"));
    EXPECT_FALSE(go->isEnabled());
    EXPECT_TRUE(orbel::test::takesTheDisabledGrey(go, POSChrome::isDark()));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("yappyPhoneHint"))->text(), QStringLiteral("Ingrese al menos 8 dígitos."));
    // Calling the view directly goes around the disabled button. The view has to make its own
    // check, refuse with a message and keep the sheet open.
    view->continueYappy();
    EXPECT_EQ(pos->errorText(), QStringLiteral("Ingrese un número Yappy válido."));
    EXPECT_TRUE(view->showYappyPhone());
    // The same kind of number in Arabic-Indic digits, eight of them, with a hyphen. The check has
    // to accept them, and what is sent must be turned into plain ASCII digits without the hyphen,
    // as the stored sale shows below.
    field->setText(QStringLiteral("\u0666\u0661\u0662\u0663-\u0664\u0665\u0666\u0667"));
    EXPECT_TRUE(go->isEnabled());
    const int before = server.requestCount("POST", QStringLiteral("sell"));
    go->click();
    ORBEL_TRY_COMPARE(server.requestCount("POST", QStringLiteral("sell")), before + 1);
    EXPECT_FALSE(view->showYappyPhone());
    ASSERT_FALSE(shop->sales.isEmpty());
    EXPECT_EQ(shop->sales.last().value(QStringLiteral("yappy_phone")).toString(), QStringLiteral("61234567"));
    ORBEL_TRY_VERIFY(view->yappyWaitingSheet() != nullptr);
    view->yappyWaitingSheet()->findChild<QAbstractButton*>(QStringLiteral("yappyClose"))->click();
    EXPECT_FALSE(pos->yappyWaiting());
    ORBEL_TRY_VERIFY(view->yappyWaitingSheet() == nullptr);
}

TEST_F(ScreenFixture, HeldSalesTellAFailedLoadFromAnEmptyOne)
{
    bootstrapOnline();
    {
        // Without a token the load fails at once, inside the call, so the state can be read with
        // no wait.
        ParkedSalesSheet sheet(std::nullopt);
        sheet.load();
        EXPECT_EQ(sheet.state(), ParkedSalesSheet::State::failed);
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("parkedMessage"))->text(),
                  QStringLiteral("No se pudieron cargar las ventas suspendidas."));
    }
    struct Case {
        orbel::test::FakeBackend::Reply reply;
        ParkedSalesSheet::State state;
        const char* message;
    };
    // The last reply holds several quirks at once: "data" is empty and the rows are under "sells",
    // the id and the total come as strings, and no invoice number is given, so the row is called
    // "#57". The second row has the id "5x", which is not a number, and is dropped without failing
    // the rest.
    const QList<Case> cases{
        {orbel::test::FakeBackend::Reply::json(QJsonObject{{"message", "Error"}}, 500), ParkedSalesSheet::State::failed,
         "No se pudieron cargar las ventas suspendidas."},
        {orbel::test::FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}), ParkedSalesSheet::State::empty,
         "No hay ventas suspendidas."},
        {orbel::test::FakeBackend::Reply::json(QJsonObject{
             {"data", QJsonArray{}},
             {"sells", QJsonArray{QJsonObject{{"id", "57"},
                                              {"contact", QJsonObject{{"name", "Ana"}}},
                                              {"final_total", "12.5"},
                                              {"transaction_date", "2026-12-16 23:57:11"}},
                                  QJsonObject{{"id", "5x"}}}}}),
         ParkedSalesSheet::State::list, ""}};
    for (const Case& c : cases) {
        server.on("GET", QStringLiteral("sell"), c.reply);
        ParkedSalesSheet sheet(token);
        // The spy is attached before the load starts, so the signal cannot be missed however
        // quickly the reply comes.
        QSignalSpy done(&sheet, &ParkedSalesSheet::loadFinished);
        sheet.load();
        ASSERT_TRUE(done.wait(10000));
        EXPECT_EQ(sheet.state(), c.state);
        if (c.state != ParkedSalesSheet::State::list)
            EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("parkedMessage"))->text(), QString::fromUtf8(c.message));
        else {
            ASSERT_EQ(sheet.rows().size(), 1);
            EXPECT_EQ(sheet.rows().first().invoice, QStringLiteral("#57"));
            EXPECT_EQ(sheet.rows().first().contact, QStringLiteral("Ana"));
            EXPECT_DOUBLE_EQ(sheet.rows().first().total, 12.5);
            // Its date in the program's one format, as every other list.
            QStringList shown;
            for (const QLabel* label : sheet.findChildren<QLabel*>())
                shown << label->text();
            EXPECT_TRUE(shown.contains(QStringLiteral("16 dic 2026, 23:57"))) << shown.join(u'|').toStdString();
            EXPECT_FALSE(shown.contains(QStringLiteral("2026-12-16 23:57:11")));
        }
    }
    // The requests made by the loop are still recorded. The last one shows that the sheet asks for
    // suspended sales and for 40 on a page.
    const auto query = server.requests("GET", QStringLiteral("sell")).last().query();
    EXPECT_EQ(query.value(QStringLiteral("is_suspend")), QStringLiteral("1"));
    EXPECT_EQ(query.value(QStringLiteral("per_page")), QStringLiteral("40"));
}

TEST_F(ScreenFixture, OpeningAHeldSaleLoadsItOnce)
{
    useRights({QStringLiteral("pos.view"), QStringLiteral("sell.update")});
    bootstrapOnline();
    openScreen();
    // An ASSERT that fails inside the helper returns from the helper alone. The wrapper ends the
    // test as well, before a sheet that did not open is used.
    ASSERT_NO_FATAL_FAILURE(openHeldSales());
    ParkedSalesSheet* sheet = view->parkedSheet();
    QListWidget* list = sheet->list();
    // The row's place is read before the first click, because opening the sale closes the sheet.
    // The sheet must still exist for the second click, so it may not be destroyed directly within
    // the first.
    const QRect first = list->visualItemRect(list->item(0));
    QSignalSpy opened(sheet, &ParkedSalesSheet::opened);
    // A double click: the first click opens the sale, the rest opens nothing more.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(opened.size(), 1);
    ORBEL_TRY_VERIFY(view->parkedSheet() == nullptr);
    EXPECT_FALSE(view->showParked());
    EXPECT_EQ(pos->editingSaleId(), std::optional<qint64>(8801));
    EXPECT_EQ(pos->cart().size(), 1);
}

// A held or edited sale whose figures came unreadable is not loaded (it
// would sell at 0): the counter keeps what it held and says why.
TEST_F(ScreenFixture, ASaleWithUnreadableFiguresIsNotLoadedForEditing)
{
    useRights({QStringLiteral("pos.view"), QStringLiteral("sell.update")});
    bootstrapOnline();
    // Each sale built here has the unreadable total "abc". The cases below that do load prove that
    // this total alone does not block editing; the figures of the lines and payments decide.
    const auto heldSale = [](const QJsonObject& line) {
        return QJsonObject{{"id", 8802}, {"invoice_no", "FAC8802"}, {"contact_id", 101}, {"contact_name", "Ana"},
                           {"location_id", 1}, {"is_suspend", 1}, {"final_total", "abc"},
                           {"sell_lines", QJsonArray{line}}};
    };
    const QJsonObject badPrice = heldSale(QJsonObject{{"product_id", 1}, {"variation_id", 10}, {"unit_price", "abc"}, {"quantity", 1}});
    server.on("GET", QStringLiteral("sell"), orbel::test::FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{badPrice}}}));
    openScreen();
    ASSERT_NO_FATAL_FAILURE(openHeldSales());
    ParkedSalesSheet* sheet = view->parkedSheet();
    EXPECT_TRUE(std::isnan(sheet->rows().first().total));
    QListWidget* list = sheet->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    ORBEL_TRY_VERIFY(view->parkedSheet() == nullptr);
    const QString why = L10n::t(QStringLiteral("payEdit.missingFigure"));
    EXPECT_FALSE(pos->editingSaleId().has_value());
    EXPECT_TRUE(pos->cart().isEmpty());
    EXPECT_EQ(pos->errorMessage(), why);

    // The same through the invoice pane's Editar, for each unreadable figure;
    // a readable one loads.
    const QJsonObject good{{"product_id", 1}, {"variation_id", 10}, {"unit_price", 5}, {"quantity", 2}};
    struct Case {
        const char* key;
        QJsonValue value;
        bool loads;
    };
    // The string "1e400" looks like a number but is too large for a double, so it must be refused
    // like plain text. An unreadable price with tax is tolerated while the unit price itself can
    // be read, and a quantity sent as the string "3" is accepted.
    const Case cases[] = {{"quantity", "NaN", false},          {"quantity", QJsonValue(), false},
                          {"unit_price", "1e400", false},      {"line_discount_amount", "x", false},
                          {"unit_price_inc_tax", "abc", true}, {"quantity", "3", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Each case starts from an empty counter. Without this, a sale loaded by one case could
        // pass for the result of the next.
        pos->clear();
        QJsonObject line = good;
        // A null value in the table stands for a key that is absent altogether, so the key is
        // taken out of the line and not sent as null.
        if (c.value.isNull() && !c.loads)
            line.remove(QLatin1String(c.key));
        else
            line.insert(QLatin1String(c.key), c.value);
        pos->loadInvoiceForEdit(heldSale(line), 8802);
        EXPECT_EQ(pos->editingSaleId().has_value(), c.loads);
        EXPECT_EQ(pos->cart().size(), c.loads ? 1 : 0);
    }
    pos->clear();
    QJsonObject paid = heldSale(good);
    // The line is a good one this time and the payment's amount is a word. Unreadable payments
    // must stop the load just as unreadable lines do.
    paid.insert("payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", "diez"}}});
    pos->loadInvoiceForEdit(paid, 8802);
    EXPECT_FALSE(pos->editingSaleId().has_value());
    EXPECT_EQ(pos->errorMessage(), why);
}

TEST_F(ScreenFixture, VariationSheetAddsThePickedOption)
{
    bootstrapOnline();
    openScreen();
    clickTile(QStringLiteral("Funda silicona"));
    ORBEL_TRY_VERIFY(view->variationSheet() != nullptr);
    VariationPickSheet* sheet = view->variationSheet();
    ASSERT_EQ(sheet->cards().size(), 2);
    // The second card is picked so that code adding the first option by default would be caught:
    // the cart has to hold variation 31. The pending choice must be gone as well, or the sheet
    // would be due again.
    sheet->cards().at(1)->click();
    ORBEL_TRY_VERIFY(view->variationSheet() == nullptr);
    ASSERT_EQ(pos->cart().size(), 1);
    EXPECT_EQ(pos->cart().first().variationId(), 31);
    EXPECT_FALSE(pos->pendingVariation().has_value());
}

// The line editor and the split payment sheet in every look: the header's
// name and code on the reading side next to the tag tile, typed fields in
// the program's rounded boxes, section titles without a box of their own,
// no scroll bar while everything fits, filled buttons and chips keeping
// their round corners in Arabic too, and no stock dotted focus frame on a
// payment method.
TEST_F(ScreenFixture, LineEditorAndSplitSheetWearTheProgramsLook)
{
    AppAppearance::installOnApplication();
    bootstrapOnline();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        pos->clear();
        openScreen(1100, 700);
        clickTile(QStringLiteral("Cargador 20W"));
        ORBEL_TRY_COMPARE(pos->cart().size(), 1);

        pos->setEditingLineID(pos->cart().first().id());
        ORBEL_TRY_VERIFY(view->lineEditor() && view->lineEditor()->isVisible());
        CartLineEditor* editor = view->lineEditor();
        QCoreApplication::processEvents();
        EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(editor->focusWidget()));
        // One picture serves the checks on this sheet that follow, and the boxes are measured in
        // the same sheet's coordinates. Anything that moved the layout after this line would make
        // the boxes miss what was painted.
        const QImage shot = editor->grab().toImage();
        for (const char* name : {"lineEditorName", "lineEditorSku"}) {
            auto* label = editor->findChild<QLabel*>(QString::fromLatin1(name));
            const QRect box = boxIn(editor, label);
            // The columns where the text has ink are found by comparing with the label's top-left
            // pixel as background. A label can be wide with its text drawn at the wrong end, so
            // the ink is measured and not the box: it must come within 6 pixels of the right edge
            // in Arabic and of the left edge otherwise.
            const auto [first, last] = orbel::test::inkColumns(shot, box, shot.pixelColor(box.topLeft()));
            if (look.rtl())
                EXPECT_GE(last, box.right() - 6) << name << " sits away from the tile";
            else
                EXPECT_LE(first, box.left() + 6) << name << " sits away from the tile";
        }
        for (const char* name : {"lineEditorPrice", "lineEditorDiscount"})
            EXPECT_TRUE(editor->findChild<QLineEdit*>(QString::fromLatin1(name))->inherits("OrbelLineEdit")) << name;
        auto* note = editor->findChild<QWidget*>(QStringLiteral("lineEditorNote"));
        EXPECT_TRUE(roundCorner(shot, boxIn(editor, note))) << "comment box";
        EXPECT_FALSE(editor->findChild<QScrollArea*>(QStringLiteral("lineEditorScroll"))->verticalScrollBar()->isVisible());
        for (auto* strip : editor->findChildren<QWidget*>(QStringLiteral("cardStrip"))) {
            auto* title = strip->findChild<QLabel*>(QStringLiteral("cardTitle"));
            const QRect box = boxIn(editor, title);
            // Beside the title, away from its icon.
            const QColor stripColour
                = shot.pixelColor(look.rtl() ? box.left() - 12 : box.right() + 12, box.center().y());
            EXPECT_TRUE(orbel::test::mostlyColour(shot, box, stripColour, 6, 1))
                << title->text().toStdString() << " has a box of its own";
        }
        auto* apply = editor->findChild<QWidget*>(QStringLiteral("lineEditorApply"));
        EXPECT_TRUE(roundCorner(shot, boxIn(editor, apply))) << "Aplicar";
        // The quantity steps are the cart's round buttons, as large: inside
        // their box's corners the card shows, as it does just above them.
        auto* cartStep = child<QWidget>(QStringLiteral("qtyMinus"));
        ASSERT_TRUE(cartStep);
        for (const char* name : {"lineEditorMinus", "lineEditorPlus"}) {
            auto* step = editor->findChild<QAbstractButton*>(QString::fromLatin1(name));
            ASSERT_TRUE(step) << name;
            EXPECT_EQ(step->size(), cartStep->size()) << name;
            const QRect box = boxIn(editor, step);
            const QColor card = shot.pixelColor(box.topLeft() + QPoint(box.width() / 2, -2));
            // Each sample lies 3 pixels in from both sides of its corner. In a circle of radius 14
            // that point is 11 across and 11 down from the centre, about 15.6 away, so the card
            // must show there. A square button would show its own fill instead.
            for (const QPoint corner : {box.topLeft() + QPoint(3, 3), box.topRight() + QPoint(-3, 3),
                                        box.bottomLeft() + QPoint(3, -3), box.bottomRight() + QPoint(-3, -3)}) {
                const QColor seen = shot.pixelColor(corner);
                EXPECT_LE(std::abs(seen.red() - card.red()) + std::abs(seen.green() - card.green())
                              + std::abs(seen.blue() - card.blue()),
                          12)
                    << name << " is square: " << seen.name().toStdString() << " in its corner on "
                    << card.name().toStdString();
            }
        }
        pos->setEditingLineID(std::nullopt);
        ORBEL_TRY_VERIFY(view->lineEditor() == nullptr);

        view->splitPressed();
        ORBEL_TRY_VERIFY(view->multiplePaySheet() && view->multiplePaySheet()->isVisible());
        MultiplePaySheet* sheet = view->multiplePaySheet();
        // The chip is waited for separately, since the sheet can be visible before its payment row
        // is filled in.
        ORBEL_TRY_VERIFY(sheet->findChild<QWidget*>(QStringLiteral("exactChip")) != nullptr);
        QCoreApplication::processEvents();
        auto* exact = sheet->findChild<QWidget*>(QStringLiteral("exactChip"));
        // The keyboard starts on a control, not on the list around the
        // payments (whose focus ring would frame the whole body).
        EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(sheet->focusWidget()));
        auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("splitCancel"));
        EXPECT_TRUE(cancel->isFlat());
        EXPECT_TRUE(sheet->findChild<QLineEdit*>(QStringLiteral("paymentAmount"))->inherits("OrbelLineEdit"));
        const QImage split = sheet->grab().toImage();
        EXPECT_TRUE(roundCorner(split, boxIn(sheet, exact))) << "Exacto";
        // The rule over the footer is a hairline of the scheme, not a line of
        // the text colour (white in dark).
        for (QWidget* rule : sheet->findChildren<QWidget*>()) {
            // Rules are recognised by their shape, not by name: visible, at most 3 pixels high, at
            // least 150 wide and without a layout. Each is then compared with the picture 3 pixels
            // above it, and a white line on a dark footer would differ by far more than 0.3 in
            // lightness.
            if (!rule->isVisible() || rule->height() > 3 || rule->width() < 150 || rule->layout())
                continue;
            const QPoint top = rule->mapTo(sheet, QPoint(rule->width() / 2, 0));
            const QColor line = split.pixelColor(top + QPoint(0, rule->height() / 2));
            EXPECT_LT(std::abs(line.lightnessF() - split.pixelColor(top - QPoint(0, 3)).lightnessF()), 0.3)
                << rule->metaObject()->className();
        }
        // The chosen method's tile has one even edge, without brighter dots
        // where its straight sides meet the corners.
        QWidget* chosen = nullptr;
        for (auto* tile : sheet->findChildren<QPushButton*>(QStringLiteral("methodChip"))) {
            // The count label inside a tile is what tells the chosen method from the others.
            if (tile->findChild<QLabel*>(QStringLiteral("methodCount")))
                chosen = tile;
        }
        ASSERT_NE(chosen, nullptr);
        const QRect tileBox = boxIn(sheet, chosen);
        for (int y = tileBox.top(); y <= tileBox.top() + 1; ++y) {
            const QColor middle = split.pixelColor(tileBox.center().x(), y);
            int uneven = 0;
            // The scan leaves out 10 pixels at each end, where the rounded corners are, and
            // compares the rest with the middle of the same row. Lightness runs from 0 to 255
            // here, so a pixel may differ by 12 before it counts as a bright dot.
            for (int x = tileBox.left() + 10; x <= tileBox.right() - 10; ++x) {
                const QColor c = split.pixelColor(x, y);
                uneven += std::abs(c.lightness() - middle.lightness()) > 12 ? 1 : 0;
            }
            EXPECT_EQ(uneven, 0) << "row " << y - tileBox.top() << " of the chosen method's edge";
        }
        pos->setShowMultiplePay(false);
        ORBEL_TRY_VERIFY(view->multiplePaySheet() == nullptr);
    }
    // The look belongs to the whole application, so it is put back for the tests that follow.
    orbel::test::restoreAppearance();
}

// In the dark looks the counter's customer, product and quantity fields sit
// on their panel's colour: no lighter box behind their text.
TEST_F(ScreenFixture, CounterFieldsShowNoBoxBehindTheirText)
{
    AppAppearance::installOnApplication();
    bootstrapOnline();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        if (!look.dark())
            continue;
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        pos->clear();
        openScreen(1100, 700);
        clickTile(QStringLiteral("Cargador 20W"));
        ORBEL_TRY_COMPARE(pos->cart().size(), 1);
        QCoreApplication::processEvents();
        // The whole counter is pictured, not the single field, so that the panel beside each field
        // is in the same picture as whatever is painted behind the field's text.
        const QImage shot = view->grab().toImage();
        for (const char* name : {"customerSearch", "productSearch", "qtyField"}) {
            auto* field = child<QWidget>(QString::fromLatin1(name));
            ASSERT_NE(field, nullptr) << name;
            const QRect box = boxIn(view.get(), field);
            // The panel just beside the field, on its icon's side.
            const QColor panel = shot.pixelColor(look.rtl() ? box.right() + 3 : box.left() - 3, box.center().y());
            EXPECT_TRUE(orbel::test::mostlyColour(shot, box, panel, 6, 2))
                << name << " on " << panel.name().toStdString();
        }
    }
    orbel::test::restoreAppearance();
}
