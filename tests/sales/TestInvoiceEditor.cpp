/*
 * Drives the payments editor of an existing sale against a fake server and the local store,
 * through its controller alone or through the whole sheet. A test turns a JSON record into an
 * InvoiceSale, loads it, changes payments or change lines, and saves. The outcome is then read
 * from the PUT requests the server saw, the outbox row in ob_spool, the sale's local copy in
 * ob_ticket, and the error text or the saved signal. The online path writes the change to the
 * outbox before sending it, so both paths leave rows behind, and tests that loop over cases with
 * saves empty the two tables first where they count or read those rows.
 */
#include "SalesFixture.h"

#include "backend/AuthSession.h"
#include "sales/InvoiceEditController.h"
#include "sales/InvoiceEditView.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelLineEdit.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSelectPopup.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "sync/OutboxPusher.h"
#include "sync/SyncEngine.h"

#include <QApplication>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <utility>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using orbel::test::SalesShop;

namespace salestest {
namespace {

InvoiceSale saleOf(const QJsonObject& record)
{
    InvoiceSale sale;
    sale.id = record.value("id").toInteger();
    sale.invoiceNo = record.value("invoice_no").toString("#" + QString::number(sale.id));
    sale.contactName = record.value("contact_name").toString();
    sale.total = record.value("final_total").toDouble();
    sale.date = record.value("transaction_date").toString();
    sale.raw = record;
    return sale;
}

// Seeds the shop's sales around today's date on top of the common fixture, and gives the tests a
// loaded controller and a way to read the queued edit. The base SetUp runs first because the
// seeding goes through shop.
class InvoiceEditorTest : public SalesFixture
{
protected:
    void SetUp() override
    {
        SalesFixture::SetUp();
        shop->seedShop(QDate::currentDate());
    }

    // load() has run before the controller is returned, so payments, suggested change and totals
    // can be read at once. The detail serves twice, as the record behind the sale and as the
    // detail being edited.
    std::unique_ptr<InvoiceEditController> editor(const QJsonObject& detail, std::optional<QString> tok = token)
    {
        auto vm = std::make_unique<InvoiceEditController>(saleOf(detail), detail, tok);
        vm->load();
        return vm;
    }

    // The query names no row and sets no order, so it suits a test with a single sell_update row.
    // Tests that save several times delete the earlier rows before they call this.
    QJsonObject outboxPayload() const
    {
        return QJsonDocument::fromJson(text("SELECT payload FROM ob_spool WHERE kind='sell_update'").toUtf8()).object();
    }
};

// Guardar, while it cannot be pressed (a sale with no lines), wears the
// program's one disabled look in either scheme rather than a paler accent.
TEST_F(InvoiceEditorTest, ADeadSaveIsGreyInEitherScheme)
{
    AppAppearance::installOnApplication();
    // The appearance is shared by the whole program, so the guard puts it back even when an ASSERT
    // leaves the test early.
    const auto restore = qScopeGuard([] { orbel::test::restoreAppearance(); });
    QJsonObject detail = SalesShop::sale(8301, "F-8301", "Ana Pérez", 100, "due", QDate::currentDate());
    // Without sell_lines there is nothing to invoice, and that is what turns the button off here.
    // The record is otherwise an ordinary unpaid sale.
    detail.remove("sell_lines");
    for (const orbel::test::ScreenLook& look : {orbel::test::kScreenLooks[0], orbel::test::kScreenLooks[2]}) {
        SCOPED_TRACE(look.name());
        // The look is worn before the view is built, so the button is created and painted under
        // the scheme being checked.
        orbel::test::wear(look);
        AuthSession session;
        InvoiceEditView view(saleOf(detail), detail, token, session);
        view.resize(760, 640);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto* save = view.findChild<QPushButton*>(QStringLiteral("editSave"));
        ASSERT_TRUE(save);
        ASSERT_FALSE(save->isEnabled());
        EXPECT_TRUE(orbel::test::looksDisabled(save));
    }
}

// A payment's date is the compact field under a caption like the amount's,
// and as tall as the amount, so the row stands level.
TEST_F(InvoiceEditorTest, PaymentRowsStandLevel)
{
    QJsonObject detail = SalesShop::sale(8302, "F-8302", "Ana Pérez", 100, "due", QDate::currentDate());
    // The payment has no paid_on, yet its row must still show a date field to measure.
    detail.insert("payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 50}}});
    AuthSession session;
    InvoiceEditView view(saleOf(detail), detail, token, session);
    view.resize(760, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* amount = view.findChild<QLineEdit*>(QStringLiteral("editPayAmount"));
    auto* date = view.findChild<OrbelCalendarField*>(QStringLiteral("editPayDate"));
    ASSERT_TRUE(amount && date);
    // Pending layout events are handled first, since the heights and positions below mean nothing
    // until the rows have been laid out.
    QApplication::processEvents();
    // The fields may sit in different parent widgets, so their bottom edges are mapped into the
    // view's coordinates before they are compared. One pixel of difference is allowed for
    // rounding.
    const auto bottom = [&view](QWidget* w) { return w->mapTo(&view, QPoint(0, w->height())).y(); };
    EXPECT_EQ(amount->height(), OrbelLineEdit::fieldHeight());
    EXPECT_EQ(date->height(), amount->height());
    EXPECT_NEAR(bottom(date), bottom(amount), 1);
}

// A payment's and a change line's method are picked in the program's own
// select, which shows the stored method and is as tall as the amount field
// beside it; a method picked in its list is the payment's.
TEST_F(InvoiceEditorTest, PaymentMethodIsTheProgramsSelect)
{
    QJsonObject detail = SalesShop::sale(8303, "F-8303", "Ana Pérez", 100, "due", QDate::currentDate());
    // Paying 120 on a sale of 100 leaves 20 to give back, which makes the sheet show a change line
    // too. Without the overpayment the second pass of the loop would find no editChangeMethod.
    detail.insert("payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 120}}});
    AuthSession session;
    InvoiceEditView view(saleOf(detail), detail, token, session);
    view.resize(760, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();
    for (const auto& [method, amountName] : {std::pair{"editPayMethod", "editPayAmount"}, std::pair{"editChangeMethod", "editChangeAmount"}}) {
        SCOPED_TRACE(method);
        auto* select = qobject_cast<OrbelSelect*>(view.findChild<QWidget*>(QString::fromLatin1(method)));
        ASSERT_NE(select, nullptr) << "not the program's select";
        // Both rows show the label of the stored method "cash". The change line was not in the
        // record: it was suggested on load and took cash as its method.
        EXPECT_EQ(select->displayText(), QStringLiteral("Efectivo"));
        auto* amount = view.findChild<QLineEdit*>(QString::fromLatin1(amountName));
        ASSERT_TRUE(amount);
        EXPECT_EQ(select->height(), amount->height());
    }
    auto* picker = qobject_cast<OrbelSelect*>(view.findChild<QWidget*>(QStringLiteral("editPayMethod")));

    picker->openPopup();
    ORBEL_TRY_VERIFY(picker->isOpen());
    QListView* list = picker->popup()->list();
    // The row is found by its visible label, so the test does not depend on the order of the
    // methods. If "Tarjeta" is not listed, card stays -1 and the assertion stops the test before
    // it clicks on an invalid index.
    int card = -1;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (list->model()->index(row, 0).data().toString() == QLatin1String("Tarjeta"))
            card = row;
    ASSERT_GE(card, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(card, 0)).center());
    // The list shows the label, but the payment must receive the method's code, "card". The check
    // waits because the choice may reach the controller after the click returns.
    ORBEL_TRY_COMPARE(view.controller()->pays().first().method, QStringLiteral("card"));
}

// Covers how load() reads uneven records: the line price, the kinds of discount, and payments with
// keys left out.
TEST_F(InvoiceEditorTest, TotalsDiscountsAndLoadedPayments)
{
    // The lines come to 100 in each case. A discount of 5 with a null type is taken as a sum of
    // money and leaves 95, 10 percent leaves 90 whatever the capital letter, and a fixed 150 stops
    // at 0 instead of going negative.
    struct Case {
        const char* name;
        QJsonValue discountType;
        double discount;
        double expected;
    } cases[] = {{"no type", QJsonValue(), 5, 95}, {"percentage", "percentage", 10, 90}, {"Percentage", "Percentage", 10, 90},
                 {"over", "fixed", 150, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A unit_price of 0 gives way to the price with tax: 2 at 50 is 100. The taxed sale below
        // shows the other side, where a unit_price that is not 0 is the one counted.
        QJsonObject d{{"id", 1}, {"discount_amount", c.discount},
                      {"sell_lines", QJsonArray{QJsonObject{{"product_id", 1}, {"quantity", 2}, {"unit_price", 0}, {"unit_price_inc_tax", 50}}}}};
        if (!c.discountType.isUndefined())
            d.insert("discount_type", c.discountType);
        EXPECT_DOUBLE_EQ(editor(d)->draftTotal(), c.expected);
    }
    // The first payment has no method and no seconds in its date, and must load as cash at 14:07.
    // The second is marked is_return with the text "yes", so it counts as change given back and
    // not as money received.
    const QJsonObject d{{"id", 1}, {"additional_notes", ""}, {"sale_note", "x"},
                        {"sell_lines", QJsonArray{QJsonObject{{"product_id", 1}, {"quantity", 1}, {"unit_price", 10}}}},
                        {"payment_lines", QJsonArray{QJsonObject{{"amount", 4}, {"paid_on", "2024-03-05 14:07"}},
                                                     QJsonObject{{"amount", 1}, {"method", "card"}, {"is_return", "yes"}}}}};
    auto vm = editor(d);
    EXPECT_EQ(vm->note(), "");
    ASSERT_EQ(vm->pays().size(), 1);
    EXPECT_EQ(vm->pays().first().method, "cash");
    EXPECT_EQ(vm->pays().first().paidOn, QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    // With 4 paid on a sale of 10 there is no change to give, so the stored return of 1 has
    // nothing to stand against.
    EXPECT_TRUE(vm->changePays().isEmpty()) << "not overpaid: stored change lines are dropped";
    // A date without a time is read as midnight and not refused.
    EXPECT_EQ(InvoiceEditController::parsePaidOn(QString("2024-03-05")), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
}

// A taxed sale owes its "final_total": the lines before tax must not make
// an exactly paid sale look overpaid.
TEST_F(InvoiceEditorTest, TaxedSaleOwesItsFinalTotalAndExactPaymentGivesNoChange)
{
    // The record is copied out of the shop, so the payment added next does not alter the seeded
    // sale.
    QJsonObject taxed = *shop->saleById(8107);
    taxed.insert("payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 107}}});
    auto vm = editor(taxed);
    // Two different totals: the draft total is the lines before tax, 100, and the amount due is
    // the sale's own 107. Were change worked out from the first, the 107 paid would wrongly give
    // back 7.
    EXPECT_DOUBLE_EQ(vm->draftTotal(), 100);
    EXPECT_DOUBLE_EQ(vm->amountDue(), 107);
    EXPECT_FALSE(vm->hasChange());
    EXPECT_TRUE(vm->changePays().isEmpty());
    const QJsonObject sell = vm->sellObject();
    EXPECT_DOUBLE_EQ(sell.value("change_return").toDouble(), 0);
    EXPECT_TRUE(sell.value("change_return_payments").toArray().isEmpty());
    EXPECT_DOUBLE_EQ(vm->mergedDetail().value("final_total").toDouble(), 107);
    // The line goes back with the keys it came with, the edited ones on top.
    const QJsonObject product = sell.value("products").toArray().first().toObject();
    // The tax figures must survive together with the price: 50 plus 3.5 of tax is the 53.5
    // expected on the next line. Losing one of them would send a line that no longer adds up.
    EXPECT_DOUBLE_EQ(product.value("item_tax").toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(product.value("unit_price_inc_tax").toDouble(), 53.5);
    EXPECT_DOUBLE_EQ(product.value("unit_price").toDouble(), 50);
    // The line's own id goes back with it, so the PUT refers to the line the sale already has.
    EXPECT_EQ(product.value("sell_line_id").toInteger(), 81071);
    EXPECT_EQ(product.value("product_name").toString(), "Cargador 20W");
}

// Follows the change lines through a whole edit: the suggestion made on load, its update when a
// payment changes, the starting amount of an added line, and the limit that blocks a save.
TEST_F(InvoiceEditorTest, ChangeSuggestionChipsAndOverAssignment)
{
    QJsonObject d = SalesShop::sale(1, "F-1", "Ana", 100, "due", QDate::currentDate());
    d.insert("payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 120}}});
    auto vm = editor(d);
    ASSERT_EQ(vm->changePays().size(), 1);
    EXPECT_DOUBLE_EQ(vm->changePays().first().amount, 20);
    // pays() is read into a copy, so the new amount counts once updatePay() has been given it. The
    // same goes for changePays() and updateChange() further down.
    EditPay pay = vm->pays().first();
    pay.amount = 150;
    vm->updatePay(pay);
    // The suggested line follows the payment: 150 paid on 100 makes it 50, where it was 20 on
    // load. No second line is added.
    EXPECT_DOUBLE_EQ(vm->changePays().first().amount, 50);
    EXPECT_EQ(vm->changePays().first().method, "cash");

    // Nothing left to assign: a new chip line starts at 0, not the whole change.
    vm->addChange("bank_transfer");
    ASSERT_EQ(vm->changePays().size(), 2);
    EXPECT_DOUBLE_EQ(vm->changePays().last().amount, 0);
    EXPECT_FALSE(vm->overAssigned());

    // The cash line already covers the 50 of change, so 5 more on the second line makes 55 and
    // goes over.
    EditPay extra = vm->changePays().last();
    extra.amount = 5;
    vm->updateChange(extra);
    EXPECT_TRUE(vm->overAssigned());
    awaitTask(vm->save());
    EXPECT_EQ(vm->error(), QString("El cambio asignado supera el cambio a devolver."));
    // The refusal comes before both the network and the outbox, so neither may show a trace of
    // this save.
    EXPECT_EQ(server.requestCount("PUT", "sell/1"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_spool"), 0);

    // Part of the change unassigned: the save sends it as cash.
    extra.amount = 0;
    vm->updateChange(extra);
    // With the second line back at 0 and cash lowered to 30, 20 of the 50 is left over. The card
    // line added next starts with that 20, which brings the unassigned part to 0.
    EditPay cash = vm->changePays().first();
    cash.amount = 30;
    vm->updateChange(cash);
    EXPECT_DOUBLE_EQ(vm->unassignedChange(), 20);
    vm->addChange("card");
    EXPECT_DOUBLE_EQ(vm->changePays().last().amount, 20);
    EXPECT_DOUBLE_EQ(vm->unassignedChange(), 0);
}

// Follows one successful online save from the body of the PUT to the copy kept afterwards.
TEST_F(InvoiceEditorTest, OnlineSavePutsThenReadsBackAndCaches)
{
    // Written into the shop's own record, so the editor and the server both see it. The flag is
    // stored as text on purpose: toInt() gives 0 for a string, so the 1 expected in the body shows
    // that it was sent as a number.
    shop->saleById(8105)->insert("is_quotation", "1");
    auto vm = editor(*shop->saleById(8105));
    // No amount is given: the new payment takes what is still owed, which is the 35 checked below.
    vm->addPay("card");
    QSignalSpy saved(vm.get(), &InvoiceEditController::saved);
    awaitTask(vm->save());
    ASSERT_EQ(saved.size(), 1) << (vm->error() ? vm->error()->toStdString() : std::string());
    // The signal carries the sale's record first and then whether the save was left waiting in the
    // outbox. False means the server has taken it.
    EXPECT_FALSE(saved.first().at(1).toBool());
    const auto puts = server.requests("PUT", "sell/8105");
    ASSERT_EQ(puts.size(), 1);
    const QJsonObject body = puts.first().json();
    EXPECT_EQ(body.value("invoice_no").toString(), "F-8105");
    EXPECT_EQ(body.value("source").toString(), "orbelpos-mac");
    EXPECT_EQ(body.value("is_quotation").toInt(), 1);
    EXPECT_EQ(body.value("location_id").toInt(), 1);
    EXPECT_EQ(body.value("contact_id").toInt(), 100);
    const QJsonArray payments = body.value("payments").toArray();
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments.first().toObject().value("method").toString(), "card");
    EXPECT_DOUBLE_EQ(payments.first().toObject().value("amount").toDouble(), 35);
    // Nineteen characters is a date and time down to the seconds.
    EXPECT_EQ(payments.first().toObject().value("paid_on").toString().size(), 19);
    // Read again just before the PUT, then read back after it.
    EXPECT_EQ(server.requestCount("GET", "sell/8105"), 2);
    // The signal and the local cache must both hold the sale as read back, with the status the
    // server gave it, and not the record the editor was opened on.
    EXPECT_EQ(saved.first().at(0).toJsonObject().value("payment_status").toString(), "paid");
    EXPECT_EQ(AppDatabase::shared().cachedSalePayload(qint64(8105))->value("payment_status").toString(), "paid");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_spool WHERE status!='acked'"), 0);
}

// Checks that the claim on an outbox row holds while its request is still running, by starting a
// push in the middle of a save.
TEST_F(InvoiceEditorTest, AnOnlineSaveGoesThroughTheOutboxClaimedSoASyncMeanwhileSendsItOnce)
{
    // A slow server: while the PUT is under way the change is already held
    // here (a kill leaves it to the push) and a sync does not send it again.
    server.on("PUT", "sell/8105", FakeBackend::Reply::json(QJsonObject{{"success", true}}).delayed(600));
    auto vm = editor(*shop->saleById(8105));
    vm->addPay("card");
    QSignalSpy saved(vm.get(), &InvoiceEditController::saved);
    // The save is started but not awaited, so the test can go on while the PUT hangs on the
    // delayed reply. The task is kept in a variable because it has to be finished further down.
    QCoro::Task<> save = vm->save();
    // Waiting for the request to reach the server makes sure that the row is looked at during the
    // PUT and not before it.
    ORBEL_TRY_COMPARE(server.requestCount("PUT", "sell/8105"), 1);
    // "sending" with a sent_at is the claim. The push below has to pass over such a row, or the
    // server would get the same payment twice.
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE kind='sell_update'"), "sending");
    EXPECT_FALSE(text("SELECT sent_at FROM ob_spool WHERE kind='sell_update'").isEmpty());
    OutboxPusher pusher(SyncEngine::shared());
    awaitTask(pusher.push(token));
    // The save has to end before the final checks, since it is what turns the row from "sending"
    // to "acked".
    awaitTask(std::move(save));
    EXPECT_EQ(server.requestCount("PUT", "sell/8105"), 1);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_FALSE(saved.first().at(1).toBool());
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE kind='sell_update'"), "acked");
}

// The "#8104" that saleOf() makes up is there to be shown. Sent back as invoice_no, it could
// replace the number the server holds.
TEST_F(InvoiceEditorTest, ASaleWithoutItsOwnNumberSendsNone)
{
    QJsonObject d = *shop->saleById(8104);
    d.remove("invoice_no");
    auto vm = editor(d);
    ASSERT_EQ(vm->sale().invoiceNo, "#8104");
    // Offline, the body that would have been sent stays in the outbox, where it can be read.
    setOnline(false);
    awaitTask(vm->save());
    const QJsonObject sell = outboxPayload().value("sell").toObject();
    EXPECT_FALSE(sell.contains("invoice_no"));
    // The local copy is held to the same rule as the request: the made-up number must not be
    // stored as the sale's own.
    EXPECT_NE(text("SELECT invoice_no FROM ob_ticket WHERE server_id=8104"), "#8104");
}

// A sale cached by a list under a stand-in number ("#<id>" from the contact's
// invoices, blank from a list row without one) keeps no number of its own:
// a payment made on it offline sends none, so the server's number stays.
TEST_F(InvoiceEditorTest, AListsStandInNumberIsNeverKeptNorSent)
{
    setOnline(false);
    for (const char* standIn : {"#8104", "", "  "}) {
        SCOPED_TRACE(standIn);
        AppDatabase::shared().store()->exec("DELETE FROM ob_spool; DELETE FROM ob_ticket;");
        QJsonObject listed = *shop->saleById(8104);
        listed.remove("invoice_no");
        AppDatabase::shared().cacheRemoteSale(8104, QString::fromLatin1(standIn), "Ana", 80, listed.value("transaction_date").toString(),
                                              listed);
        const std::optional<QJsonObject> cached = AppDatabase::shared().cachedSalePayload(qint64(8104));
        ASSERT_TRUE(cached);
        EXPECT_FALSE(cached->contains("invoice_no"));
        // Also when the record itself carries the stand-in.
        QJsonObject detail = *cached;
        detail.insert("invoice_no", QString::fromLatin1(standIn));
        auto vm = editor(detail);
        vm->addPay("cash");
        awaitTask(vm->save());
        EXPECT_FALSE(outboxPayload().value("sell").toObject().contains("invoice_no"));
    }
}

// Paid offline, the sale's kept copy says what the payment made of it: its
// status, and the change given back, until the server's copy comes.
TEST_F(InvoiceEditorTest, AnOfflinePaymentKeepsTheStatusAndTheChangeItMade)
{
    // Nothing reaches the server here, so the status and the change read below were worked out on
    // this machine.
    setOnline(false);
    const QJsonObject d = SalesShop::sale(95, "F-95", "Ana", 95, "due", QDate::currentDate());
    auto vm = editor(d);
    vm->addPay("cash");
    // The added payment is replaced by a round 100 on a sale of 95, as when a customer hands over
    // a larger note: 5 goes back.
    EditPay hundred = vm->pays().last();
    hundred.amount = 100;
    vm->updatePay(hundred);
    QSignalSpy saved(vm.get(), &InvoiceEditController::saved);
    awaitTask(vm->save());
    ASSERT_EQ(saved.size(), 1);
    const std::optional<QJsonObject> kept = AppDatabase::shared().cachedSalePayload(qint64(95));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->value("payment_status").toString(), "paid");
    // Change is kept among the payment lines and told apart by is_return being 1. The sale must
    // hold exactly one such line, for 5.
    QJsonArray returns;
    for (const QJsonValue& line : kept->value("payment_lines").toArray()) {
        if (line.toObject().value("is_return").toInt() == 1)
            returns.append(line);
    }
    ASSERT_EQ(returns.size(), 1);
    EXPECT_DOUBLE_EQ(returns.first().toObject().value("amount").toDouble(), 5);

    // Part of it only: "partial".
    AppDatabase::shared().store()->exec("DELETE FROM ob_spool; DELETE FROM ob_ticket;");
    auto part = editor(d);
    part->addPay("cash");
    EditPay forty = part->pays().last();
    forty.amount = 40;
    part->updatePay(forty);
    awaitTask(part->save());
    EXPECT_EQ(AppDatabase::shared().cachedSalePayload(qint64(95))->value("payment_status").toString(), "partial");
}

// Runs the same payment through the ways a save can end. When the server cannot be reached, fails
// or no longer knows the session, the edit is kept and counts as saved. When the server answers
// with a refusal, nothing is kept and the sheet stays open with the server's words.
TEST_F(InvoiceEditorTest, EachSaveRoadLeavesItsRows)
{
    // queued means a row is left for the next sync, savedSignal that the editor reports success,
    // and message what error() holds at the end. The two are not opposites: a save queued after a
    // failed request emits saved and also sets a notice.
    struct Case {
        const char* name;
        bool online;
        FakeBackend::Reply put;
        bool queued;
        bool savedSignal;
        QString message;
    };
    // The last case matters because its HTTP status is a success. The refusal is in the body, as
    // success false with the reason in msg, so the status code is not enough to judge a reply.
    const QList<Case> cases = {
        {"offline", false, FakeBackend::Reply::json(QJsonObject{}), true, true, QString()},
        {"server down", true, FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 503), true, true,
         InvoiceEditController::queuedNotice()},
        {"expired session", true, FakeBackend::Reply::json(QJsonObject{{"message", "Unauthenticated."}}, 401), true, true,
         InvoiceEditController::queuedNotice()},
        {"no answer", true, FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection), true, true,
         InvoiceEditController::queuedNotice()},
        {"refused", true, FakeBackend::Reply::json(QJsonObject{{"message", "El monto excede el total."}}, 422), false, false,
         "El monto excede el total."},
        {"refused in a 200", true, FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Venta cerrada."}}), false,
         false, "Venta cerrada."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppDatabase::shared().store()->exec("DELETE FROM ob_spool; DELETE FROM ob_ticket;");
        setOnline(c.online);
        server.on("PUT", "sell/8105", c.put);
        auto vm = editor(*shop->saleById(8105));
        vm->addPay("cash");
        QSignalSpy saved(vm.get(), &InvoiceEditController::saved);
        awaitTask(vm->save());
        EXPECT_EQ(saved.size(), c.savedSignal ? 1 : 0);
        // Offline, error() is expected to be unset or empty, and value_or() treats the two alike.
        EXPECT_EQ(vm->error().value_or(QString()), c.message);
        EXPECT_FALSE(vm->saving());
        EXPECT_EQ(count("SELECT COUNT(*) FROM ob_spool WHERE kind='sell_update' AND status='queued'"), c.queued ? 1 : 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ob_spool WHERE status NOT IN ('queued','acked')"), 0)
            << "a refusal the sheet shows does not wait in the sync pane too";
        // The table was emptied at the top of the pass, so a row here was written by this save. A
        // queued edit updates the local copy as well, and a refused one must not.
        EXPECT_EQ(count("SELECT COUNT(*) FROM ob_ticket WHERE server_id=8105"), c.queued ? 1 : 0)
            << "a refused save leaves the stored sale as it was";
        if (c.queued) {
            const QJsonObject row = outboxPayload();
            EXPECT_EQ(row.value("id").toInt(), 8105);
            const QString uuid = text("SELECT uuid FROM ob_spool WHERE kind='sell_update'");
            // The text is parsed and written again without braces and in capitals. A malformed
            // uuid, or one in small letters, would come out different.
            EXPECT_EQ(uuid, QUuid::fromString(uuid).toString(QUuid::WithoutBraces).toUpper()); // the standard form
            EXPECT_EQ(row.value("sell").toObject().value("payments").toArray().first().toObject().value("amount").toDouble(), 35);
        }
    }
}

// The outbox row and the sale's local copy have to be stored together or not at all. The trigger
// makes the first fail while ob_ticket can still be written, so a copy saved by itself would show.
TEST_F(InvoiceEditorTest, AChangeTheStoreCannotKeepIsNotReportedSavedAndStoresNothing)
{
    // The outbox refuses the row (a full disk): the sale's local copy must
    // not change alone, and the sheet stays open saying so.
    AppDatabase::shared().store()->exec("CREATE TRIGGER spool_refuses BEFORE INSERT ON ob_spool "
                                        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    struct Case {
        const char* name;
        bool online;
    };
    // Both roads need the outbox, since an online save also puts its row there before sending. The
    // same storage error is therefore expected whether or not the server can be reached.
    for (const Case& c : {Case{"offline", false}, Case{"server down", true}}) {
        SCOPED_TRACE(c.name);
        setOnline(c.online);
        server.on("PUT", "sell/8105", FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 503));
        AuthSession session;
        const QJsonObject d = *shop->saleById(8105);
        InvoiceEditView sheet(saleOf(d), d, token, session);
        sheet.show();
        // Taken before the payment is added and compared after the failed save. All the payloads
        // for the sale are joined into one text, so an added row would show as well as a changed
        // one.
        const QString stored = text("SELECT group_concat(payload) FROM ob_ticket WHERE server_id=8105");
        QSignalSpy saved(&sheet, &InvoiceEditView::saved);
        sheet.controller()->addPay("cash");
        QTest::mouseClick(sheet.findChild<QPushButton*>("editSave"), Qt::LeftButton);
        // The save runs on after the click, so the sheet's texts are read once the controller says
        // it has finished.
        ORBEL_TRY_VERIFY(!sheet.controller()->saving());
        EXPECT_EQ(saved.size(), 0);
        EXPECT_TRUE(sheet.findChild<QLabel*>("editError")->isVisibleTo(&sheet));
        EXPECT_EQ(sheet.findChild<QLabel*>("editError")->text(), "No se pudieron guardar los pagos en el equipo.");
        EXPECT_EQ(text("SELECT group_concat(payload) FROM ob_ticket WHERE server_id=8105"), stored);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ob_spool"), 0);
    }
    AppDatabase::shared().store()->exec("DROP TRIGGER spool_refuses");
}

// Two limits of an edit: a sale with no usable line is not saved, while one with no payment can
// still be written as a body.
TEST_F(InvoiceEditorTest, RefusalsWithoutLinesAndWithoutPayments)
{
    // Neither line counts as a product: the first has a quantity of 0 and the second has no
    // product_id. A check that just counted sell_lines would let this sale through.
    QJsonObject d{{"id", 3}, {"sell_lines", QJsonArray{QJsonObject{{"product_id", 1}, {"quantity", 0}},
                                                      QJsonObject{{"quantity", 2}, {"unit_price", 3}}}}};
    auto vm = editor(d);
    awaitTask(vm->save());
    EXPECT_EQ(vm->error(), QString("La factura debe tener al menos un producto."));
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_ticket"), 0);

    auto bare = editor(SalesShop::sale(4, "F-4", "A", 10, "due", QDate::currentDate()));
    const QJsonArray payments = bare->sellObject().value("payments").toArray();
    // A sale with no payments gives a single cash payment of 0 and not an empty list. The merged
    // record holds the same line, so the local copy and the request agree.
    EXPECT_EQ(payments, (QJsonArray{QJsonObject{{"amount", 0}, {"method", "cash"}}}));
    EXPECT_EQ(bare->mergedDetail().value("payment_lines").toArray(), payments);
}

// A sale whose line price or quantity, discount, payment or total the
// server did not give (or gave beyond what money can be) opens with Guardar
// off and the reason under the header; no save sends a made-up 0 back, and
// its tiles show "—" where a figure is missing.
TEST_F(InvoiceEditorTest, ASaleWithAFigureTheServerDidNotGiveIsNotEditedHere)
{
    // The sound record that the cases below spoil one figure at a time. It is opened again at the
    // end to show that the refusals came from those figures.
    const QJsonObject base = SalesShop::sale(8401, "F-8401", "Ana Pérez", 100, "partial", QDate::currentDate());
    // Both helpers work on a copy of base, so a spoiled value does not carry over into the next
    // case.
    const auto withLine = [&base](const char* key, const QJsonValue& value) {
        QJsonObject d = base;
        QJsonObject line = d.value("sell_lines").toArray().first().toObject();
        if (value.isUndefined())
            line.remove(QLatin1String(key));
        else
            line.insert(QLatin1String(key), value);
        d.insert("sell_lines", QJsonArray{line});
        return d;
    };
    const auto with = [&base](const char* key, const QJsonValue& value) {
        QJsonObject d = base;
        d.insert(QLatin1String(key), value);
        return d;
    };
    QJsonObject noPrice = withLine("unit_price", QStringLiteral("NaN"));
    // The price with tax has to go too, because it can stand in for an unusable unit_price, as the
    // totals test shows. With it left in place the line would still have a price.
    noPrice = [&] {
        QJsonObject line = noPrice.value("sell_lines").toArray().first().toObject();
        line.remove("unit_price_inc_tax");
        noPrice.insert("sell_lines", QJsonArray{line});
        return noPrice;
    }();
    struct Case {
        const char* name;
        QJsonObject detail;
    };
    // The bad figures are of three kinds: null, text that is not a finite number ("NaN",
    // "Infinity", "doce"), and text that is one but is absurd as a quantity or a sum ("1e308",
    // "-1e20"). The last kind passes a plain test for finite values, so it needs a limit on size.
    const Case cases[] = {
        {"line price", noPrice},
        {"line quantity", withLine("quantity", QJsonValue::Null)},
        {"line quantity absurd", withLine("quantity", QStringLiteral("1e308"))},
        {"discount", with("discount_amount", QStringLiteral("-1e20"))},
        {"payment", with("payment_lines", QJsonArray{QJsonObject{{"id", 1}, {"method", "cash"}, {"amount", "Infinity"}}})},
        {"total", with("final_total", QStringLiteral("doce"))},
        {"total null", with("final_total", QJsonValue::Null)},
    };
    const QString reason = QStringLiteral("El servidor no dio todas las cifras de esta venta (precio, cantidad, "
                                          "descuento, pago o total): edítela en el sistema web.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthSession session;
        InvoiceEditView sheet(saleOf(c.detail), c.detail, token, session);
        sheet.resize(760, 640);
        sheet.show();
        QCoreApplication::processEvents();
        EXPECT_FALSE(sheet.findChild<QPushButton*>("editSave")->isEnabled());
        EXPECT_TRUE(sheet.findChild<QLabel*>("editError")->isVisibleTo(&sheet));
        EXPECT_EQ(sheet.findChild<QLabel*>("editError")->text(), reason);
        // A tile may show the dash or one of the sale's real figures, 100 or 50. A "$0.00" fails
        // here, since it would pass off a missing figure as a known one.
        for (const char* tile : {"editStatTotal", "editStatPaid", "editStatPending"}) {
            const QString shown = sheet.findChild<QLabel*>(tile)->text();
            EXPECT_TRUE(shown == QStringLiteral("—") || shown == QStringLiteral("$100.00")
                        || shown == QStringLiteral("$50.00"))
                << tile << " " << shown.toStdString();
        }
        // Asked anyway (a key press, a stale button): refused, nothing sent
        // or queued.
        auto vm = editor(c.detail);
        awaitTask(vm->save());
        EXPECT_EQ(vm->error(), reason);
    }
    // Counted once after the loop, so it covers the sheets as well as the direct saves of all the
    // cases.
    EXPECT_EQ(server.requestCount("PUT", "sell/8401"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_spool"), 0);

    // The same sale with every figure given edits as before.
    AuthSession session;
    InvoiceEditView sheet(saleOf(base), base, token, session);
    sheet.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet.findChild<QPushButton*>("editSave")->isEnabled());
    EXPECT_FALSE(sheet.findChild<QLabel*>("editError")->isVisibleTo(&sheet));
}

// Shows an overpaid sale in the sheet and follows it to a refused save, checking that the widgets
// say what the controller holds.
TEST_F(InvoiceEditorTest, SheetShowsTilesChangeCardAndRefusalUnderTheHeader)
{
    AuthSession session;
    QJsonObject d = SalesShop::sale(1, "F-1", "Ana", 100, "due", QDate::currentDate());
    d.insert("payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 120}}});
    InvoiceEditView sheet(saleOf(d), d, token, session);
    sheet.show();
    // A label that is not there gives "<missing>", so the comparison fails with a readable text
    // where a null pointer would crash the test.
    const auto textOf = [&](const char* name) {
        QLabel* l = sheet.findChild<QLabel*>(name);
        return l ? l->text() : QString("<missing>");
    };
    EXPECT_EQ(textOf("editInvoiceNo"), "F-1");
    EXPECT_EQ(textOf("editStatTotal"), "$100.00");
    EXPECT_EQ(textOf("editStatPaid"), "$120.00");
    // 100 less 120 would be -20, but the pending tile stops at 0. The surplus is shown by the
    // third tile, which is titled as change here.
    EXPECT_EQ(textOf("editStatPending"), "$0.00");
    EXPECT_EQ(textOf("tileThirdTitle"), "CAMBIO");
    EXPECT_EQ(textOf("tileThird"), "$20.00");
    EXPECT_EQ(textOf("editChangeTotal"), "$20.00");
    EXPECT_EQ(textOf("editChangeFooter"), "Cambio asignado $20.00");
    QTest::mouseClick(sheet.findChild<QPushButton*>("editChangeChip_card"), Qt::LeftButton);
    // The click adds a change line, and its row of widgets must exist before the amount fields are
    // looked up below.
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.controller()->changePays().size(), 2);
    EXPECT_DOUBLE_EQ(sheet.controller()->changePays().last().amount, 0);
    auto amounts = sheet.findChildren<QLineEdit*>("editChangeAmount");
    ASSERT_EQ(amounts.size(), 2);
    amounts.last()->setFocus();
    amounts.last()->selectAll();
    // The cash line already has the 20 of change, so 3 on the card line makes 23 and the footer
    // turns into a warning before a save is tried.
    QTest::keyClicks(amounts.last(), "3");
    EXPECT_TRUE(textOf("editChangeFooter").startsWith("Cambio asignado de más"));
    QTest::mouseClick(sheet.findChild<QPushButton*>("editSave"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(!sheet.controller()->saving());
    EXPECT_TRUE(sheet.findChild<QLabel*>("editError")->isVisibleTo(&sheet));
    EXPECT_EQ(textOf("editError"), "El cambio asignado supera el cambio a devolver.");
    // A refused save must leave the sheet open, so the amounts can be corrected without typing
    // them again.
    EXPECT_TRUE(sheet.isVisible());
}

// What the sheet says under its header when it refuses or cannot keep a
// save reads in the chosen language: change handed back beyond what is owed,
// a store that refuses the row, and a save left for the next sync.
TEST_F(InvoiceEditorTest, WhyASaveWasRefusedOrQueuedReadsInTheChosenLanguage)
{
    const auto restore = qScopeGuard([] { orbel::test::restoreAppearance(); });
    // Listed in the order in which the loop collects the shown texts: too much change, a store
    // that refuses the row, and a save left in the outbox.
    const QStringList spanish = {"El cambio asignado supera el cambio a devolver.",
                                 "No se pudieron guardar los pagos en el equipo.",
                                 "Guardado local. Se enviará al sincronizar."};
    server.on("PUT", "sell/8105", FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 503));
    for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
        SCOPED_TRACE(int(lang));
        // The language is set before the sheets are made, so their texts are in it from the start.
        AppAppearance::shared().setLanguage(lang);
        AuthSession session;
        QStringList shown;

        // The first message: 20 of change is due, the suggested line already has it, and the 3
        // typed on a second line goes over.
        QJsonObject over = SalesShop::sale(1, "F-1", "Ana", 100, "due", QDate::currentDate());
        over.insert("payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 120}}});
        InvoiceEditView sheet(saleOf(over), over, token, session);
        sheet.show();
        QTest::mouseClick(sheet.findChild<QPushButton*>("editChangeChip_card"), Qt::LeftButton);
        auto amounts = sheet.findChildren<QLineEdit*>("editChangeAmount");
        ASSERT_EQ(amounts.size(), 2);
        amounts.last()->setFocus();
        amounts.last()->selectAll();
        QTest::keyClicks(amounts.last(), "3");
        QTest::mouseClick(sheet.findChild<QPushButton*>("editSave"), Qt::LeftButton);
        ORBEL_TRY_VERIFY(!sheet.controller()->saving());
        shown << sheet.findChild<QLabel*>("editError")->text();

        // The store refuses the row, then takes it and the server is down.
        setOnline(true);
        const QJsonObject d = *shop->saleById(8105);
        // The order of the passes gives the second and third messages. With the trigger in place
        // the row cannot be stored. Without it the row goes in, the server answers 503, and the
        // edit is left for the next sync.
        for (const bool storeRefuses : {true, false}) {
            AppDatabase::shared().store()->exec("DELETE FROM ob_spool; DELETE FROM ob_ticket;");
            if (storeRefuses)
                AppDatabase::shared().store()->exec("CREATE TRIGGER spool_refuses BEFORE INSERT ON ob_spool "
                                                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
            InvoiceEditView saving(saleOf(d), d, token, session);
            saving.show();
            saving.controller()->addPay("cash");
            QTest::mouseClick(saving.findChild<QPushButton*>("editSave"), Qt::LeftButton);
            ORBEL_TRY_VERIFY(!saving.controller()->saving());
            shown << saving.findChild<QLabel*>("editError")->text();
            // Dropped within the same pass, because the next one needs the insert to succeed and
            // the next language creates the trigger again under the same name.
            if (storeRefuses)
                AppDatabase::shared().store()->exec("DROP TRIGGER spool_refuses");
        }
        ASSERT_EQ(shown.size(), 3);
        for (const QString& text : shown)
            EXPECT_FALSE(text.isEmpty());
        // The last argument tells the check whether Spanish is the language wanted in this pass.
        const QStringList amiss = orbel::test::spanishTextsAmiss(shown, spanish, lang == AppLang::es);
        EXPECT_TRUE(amiss.isEmpty()) << amiss.join(u'|').toStdString();
    }
}

// The sheet writes amounts with a point whatever the system's locale, but has to read what a user
// of a comma locale types.
TEST_F(InvoiceEditorTest, AmountsShowAPointAndReadEitherSeparatorInACommaLocale)
{
    // A default QLocale is a copy of the one in force, so it is taken before the change and set
    // again at the end. The setting is global and would otherwise reach later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    AuthSession session;
    setOnline(false);
    QJsonObject d = SalesShop::sale(1, "F-1", "Ana", 15, "due", QDate::currentDate());
    d.insert("payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 10.5}}});
    InvoiceEditView sheet(saleOf(d), d, token, session);
    sheet.show();
    QLineEdit* field = sheet.findChild<QLineEdit*>("editPayAmount");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "10.50");
    // A lone comma or a lone point before two digits marks the decimals. In "1.234,5" both occur:
    // the point groups thousands and the comma marks the decimals, which gives 1234.5.
    for (const auto& [typed, read] : {std::pair{"3,50", 3.5}, std::pair{"3.25", 3.25}, std::pair{"1.234,5", 1234.5}}) {
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(typed));
        ASSERT_EQ(sheet.controller()->pays().size(), 1);
        // Read without saving or leaving the field, so typing alone must bring the amount to the
        // controller.
        EXPECT_DOUBLE_EQ(sheet.controller()->pays().first().amount, read) << typed;
    }
    QLocale::setDefault(before);
}

TEST_F(InvoiceEditorTest, TypingAnAmountAcrossTheTotalKeepsTheFieldAndReturnSaves)
{
    // Crossing the total brings the change card; the field being typed in
    // must survive it, and Return must save, not cancel.
    AuthSession session;
    setOnline(false);
    // 10 paid on a sale of 15 starts below the total, so there is no change to give until the
    // typing crosses it.
    QJsonObject d = SalesShop::sale(1, "F-1", "Ana", 15, "due", QDate::currentDate());
    d.insert("payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 10}}});
    InvoiceEditView sheet(saleOf(d), d, token, session);
    sheet.show();
    // Keyboard focus is reported for the active window, so without this focusWidget() could be
    // null for reasons that have nothing to do with the sheet.
    QApplication::setActiveWindow(&sheet);
    QLineEdit* field = sheet.findChild<QLineEdit*>("editPayAmount");
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    // The keys go in one by one. At "16" the amount passes 15 and the change card appears with
    // ".50" still to come. If the payment row were rebuilt at that moment, the rest of the typing
    // would be lost.
    QTest::keyClicks(field, "16.50");
    QCoreApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus, field) << (focus ? focus->objectName().toStdString() : std::string("no focus"));
    EXPECT_EQ(field->text(), "16.50");
    ASSERT_EQ(sheet.controller()->pays().size(), 1);
    EXPECT_DOUBLE_EQ(sheet.controller()->pays().first().amount, 16.5);
    EXPECT_TRUE(sheet.findChild<QWidget*>("editChangeCard"));
    // Worked out from the complete amount: 16.50 less 15 is 1.50, not the 1.00 due when "16" had
    // been typed.
    EXPECT_EQ(sheet.findChild<QLabel*>("editChangeTotal")->text(), "$1.50");

    QSignalSpy saved(&sheet, &InvoiceEditView::saved);
    // Return goes to whichever widget has the focus, as a real key press would, and the dialog has
    // to turn it into a save. Accepted as the result below tells that apart from a cancel.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &sheet, Qt::Key_Return);
    ORBEL_TRY_COMPARE(saved.size(), 1);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    const QJsonArray payments = outboxPayload().value("sell").toObject().value("payments").toArray();
    ASSERT_EQ(payments.size(), 1);
    // The payment is sent as the full 16.50 received and is not lowered to the 15 owed.
    EXPECT_DOUBLE_EQ(payments.first().toObject().value("amount").toDouble(), 16.5);
}

} // namespace
} // namespace salestest
