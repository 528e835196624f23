/*
 * Drives the purchases controller vm against a fake backend and checks both the requests that
 * leave and the rows, selection, detail and errors that remain. SetUp puts three purchases in
 * shop; a test then awaits vm's coroutines and compares the requests recorded by server with vm's
 * state. Opening needs a loaded list, because open takes one of the rows, so openRow does both in
 * that order. Tests replace a route with server.on to delay, refuse or drop a reply. The tests
 * about late replies start one coroutine, finish another, and await the first one last.
 */
#include "PurchasesFixture.h"

#include "purchases/PurchasePayForm.h"
#include "support/AwaitTask.h"

#include <QJsonArray>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using orbel::test::PurchaseShop;

namespace purchasestest {

namespace {

// A single line of 4 units at 2.5, so goods worth 10. The sold quantity is what separates the
// three purchases for the status test: 0 in 42, 1 in 41 and 0.00005 in 40.
QJsonArray oneLine(double sold = 0)
{
    return QJsonArray{PurchaseShop::line(1, 11, QStringLiteral("Cable"), 4, 2.5, sold)};
}

// Returns an empty map when no list request was recorded, so a comparison fails with a readable
// difference instead of calling last() on an empty list.
QMap<QString, QString> lastQuery(const FakeBackend& server)
{
    const QList<FakeBackend::Request> list = server.requests("GET", QStringLiteral("purchase"));
    return list.isEmpty() ? QMap<QString, QString>() : list.last().query();
}

} // namespace

class PurchasesControllerTest : public PurchasesFixture
{
protected:
    // The dates are spread so that a narrow range can miss a purchase that the full list still
    // finds. Rows come newest first, which the tests rely on: index 0 is 42, index 1 is 41 and the
    // last is 40.
    void SetUp() override
    {
        PurchasesFixture::SetUp();
        const QJsonObject acme = PurchaseShop::supplier(501, QStringLiteral("Acme"), QStringLiteral("6000-0001"));
        const QJsonObject beta = PurchaseShop::supplier(502, QStringLiteral("Beta"), QStringLiteral("6000-0002"));
        shop.suppliers = {acme, beta};
        const QDate today = QDate::currentDate();
        shop.purchases = {PurchaseShop::purchase(42, acme, today, oneLine()),
                          PurchaseShop::purchase(41, beta, today.addDays(-40), oneLine(1)),
                          PurchaseShop::purchase(40, acme, today.addDays(-200), oneLine(0.00005))};
    }

    // Loads the list again on each call and opens the row whose id matches, so it adds its own
    // requests to the record; a test that counts requests clears them afterwards. An unknown id
    // records a non-fatal failure and yields a default purchase, since gtest's fatal assertions
    // need a function returning void.
    RemotePurchase openRow(qint64 id)
    {
        awaitTask(vm->load(token));
        for (const RemotePurchase& row : vm->rows()) {
            if (row.id == id) {
                awaitTask(vm->open(row, token));
                return row;
            }
        }
        ADD_FAILURE() << "no purchase " << id;
        return {};
    }
};

// Each case changes the filters or the search text and lists just the query items it adds to the
// common ones. Comparing the complete map also catches an item that should not have been sent.
TEST_F(PurchasesControllerTest, EachFilterSendsItsQueryItem)
{
    struct Case {
        const char* name;
        void (*set)(DocumentFilters&, QString&);
        QMap<QString, QString> expected;
    } cases[] = {
        {"defaults", [](DocumentFilters&, QString&) {}, {}},
        {"payment", [](DocumentFilters& f, QString&) { f.paymentStatus = QStringLiteral("partial"); },
         {{"payment_status", "partial"}}},
        {"location 7", [](DocumentFilters& f, QString&) { f.locationId = 7; }, {{"location_id", "7"}}},
        {"status", [](DocumentFilters& f, QString&) { f.documentStatus = QStringLiteral("pending"); }, {{"status", "pending"}}},
        {"search", [](DocumentFilters&, QString& s) { s = QStringLiteral("  Acme \n"); }, {{"contact", "Acme"}}},
        {"blank search", [](DocumentFilters&, QString& s) { s = QStringLiteral("   "); }, {}},
        {"shipping and source unsent",
         [](DocumentFilters& f, QString&) {
             // These two filters leave the request as it was: the expected query is the bare
             // default one.
             f.shippingStatus = QStringLiteral("shipped");
             f.source = QStringLiteral("pos");
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentFilters filters;
        QString search;
        c.set(filters, search);
        // Both the filters and the search are replaced, so nothing set by the previous case leaks
        // into this one.
        vm->filters() = filters;
        vm->setSearch(search);
        server.clearRequests();
        awaitTask(vm->load(token));
        // Sent by a default load: 50 per page, newest first, page 1, and no dates. The case's own
        // items are merged in, so "  Acme \n" adds contact=Acme with its blanks trimmed, while a
        // search of blanks adds nothing.
        QMap<QString, QString> expected{{"per_page", "50"}, {"order_by_date", "desc"}, {"page", "1"}};
        expected.insert(c.expected);
        EXPECT_EQ(lastQuery(server), expected);
    }
}

// Index 0 is today alone, so the start and the end are the same day. The first request is the one
// read, because a fallback request would carry no dates.
TEST_F(PurchasesControllerTest, RangesSendTheirDates)
{
    vm->filters().rangeIndex = 0;
    awaitTask(vm->load(token));
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QMap<QString, QString> first = server.requests("GET", QStringLiteral("purchase")).first().query();
    EXPECT_EQ(first.value("start_date"), today);
    EXPECT_EQ(first.value("end_date"), today);
}

TEST_F(PurchasesControllerTest, EmptyPeriodFallsBackToAllDatesKeepingTheOtherFilters)
{
    // Last week holds nothing of Beta; Beta's older purchase is still found,
    // under the same supplier search and location the badge shows.
    vm->filters().rangeIndex = 2;
    // Beta's purchase 41 is 40 days old, so the first request finds nothing in the range and a
    // second one goes out without dates.
    vm->filters().locationId = 1;
    vm->setSearch(QStringLiteral("Beta"));
    awaitTask(vm->load(token));
    const QList<FakeBackend::Request> sent = server.requests("GET", QStringLiteral("purchase"));
    // Fatal, because the checks below describe the second request and would mislead if there were
    // just one.
    ASSERT_EQ(sent.size(), 2);
    const QMap<QString, QString> second = sent.last().query();
    EXPECT_FALSE(second.contains("start_date"));
    EXPECT_EQ(second.value("contact"), QStringLiteral("Beta"));
    EXPECT_EQ(second.value("location_id"), QStringLiteral("1"));
    ASSERT_EQ(vm->rows().size(), 1);
    EXPECT_EQ(vm->rows().first().id, 41);
    // When the fallback finds rows the range itself moves to index 4, so the filter on show agrees
    // with the list.
    EXPECT_EQ(vm->filters().rangeIndex, 4);
    EXPECT_EQ(vm->filters().locationId, 1);
}

TEST_F(PurchasesControllerTest, FallbackRules)
{
    // "Todas" finding nothing asks once.
    vm->setSearch(QStringLiteral("Nadie"));
    // The default range sends no dates already, so there is nothing wider to ask for.
    awaitTask(vm->load(token));
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("purchase")), 1);
    EXPECT_TRUE(vm->rows().isEmpty());
    // "Hoy" whose fallback also finds nothing keeps its range.
    server.clearRequests();
    // The search for "Nadie" is still set. Today finds nothing, the request without dates finds
    // nothing either, and the index stays at 0 rather than moving to 4.
    vm->filters().rangeIndex = 0;
    awaitTask(vm->load(token));
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("purchase")), 2);
    EXPECT_EQ(vm->filters().rangeIndex, 0);
}

TEST_F(PurchasesControllerTest, TotalsAndFailures)
{
    shop.purchases[0].insert("final_total", 100);
    shop.purchases[0].insert("payment_status", "paid");
    shop.purchases[1].insert("final_total", 40);
    shop.purchases[1].insert("payment_status", "partial");
    shop.purchases[2].insert("final_total", 60);
    shop.purchases[2].insert("payment_status", "refund_pending");
    awaitTask(vm->load(token));
    // The sums go by payment status: 100 + 40 + 60 = 200 in total, 100 paid from the "paid"
    // purchase and 40 due from the "partial" one. The 60 under "refund_pending" counts in the
    // total but in neither of the others.
    EXPECT_DOUBLE_EQ(vm->totalAmount(), 200);
    EXPECT_DOUBLE_EQ(vm->totalPaid(), 100);
    EXPECT_DOUBLE_EQ(vm->totalDue(), 40);

    // A failed load keeps the rows and says why.
    server.on("GET", QStringLiteral("purchase"), FakeBackend::Reply::json(QJsonObject{{"message", "Caído"}}, 500));
    awaitTask(vm->load(token));
    EXPECT_EQ(vm->rows().size(), 3);
    EXPECT_EQ(vm->error(), QStringLiteral("Caído"));
    EXPECT_FALSE(vm->isLoading());

    server.clearRequests();
    // Without a token the load stops before the network and sets its own message, replacing the
    // server's one. The earlier successful load still counts as loaded.
    awaitTask(vm->load(std::nullopt));
    EXPECT_EQ(vm->error(), QStringLiteral("Sin sesión. Vuelva a iniciar."));
    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_TRUE(vm->hasLoaded());
}

TEST_F(PurchasesControllerTest, OpenShowsTheRowThenTheMergedDetail)
{
    awaitTask(vm->load(token));
    // A copy, so its raw data can be given a key the server does not have and an outdated ref_no
    // without touching the controller's rows.
    RemotePurchase row = vm->rows().first();
    row.raw.insert("only_row", true);
    row.raw.insert("ref_no", "OLD");
    awaitTask(vm->open(row, token));
    // The detail is the row's raw data with the server's reading laid over it: the server's ref_no
    // wins over "OLD", while only_row, missing from the reply, survives.
    EXPECT_EQ(vm->selected()->refNo, QStringLiteral("PO2025/0042"));
    EXPECT_TRUE(vm->detail()->value("only_row").toBool());
    EXPECT_EQ(vm->detail()->value("purchase_lines").toArray().size(), 1);

    // Offline: the row's own data and the connection message.
    server.on("GET", QStringLiteral("purchase/:id"), FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    // With the connection dropped the row is still selected, and the detail is exactly its raw
    // data.
    awaitTask(vm->open(vm->rows().at(1), token));
    EXPECT_EQ(vm->selected()->id, 41);
    EXPECT_EQ(*vm->detail(), vm->rows().at(1).raw);
    ASSERT_TRUE(vm->actionError().has_value());
}

TEST_F(PurchasesControllerTest, OnlyTheNewestOpenApplies)
{
    awaitTask(vm->load(token));
    // A route for 42 alone, answering 400 ms late, so the reading of 41 finishes first.
    server.on("GET", QStringLiteral("purchase/42"),
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 42}, {"ref_no", "LENTA"}}}}).delayed(400));
    // A QCoro task starts running when it is called, so this request is already under way when the
    // second open begins. Awaiting it last lets its reply arrive after 41 is on show, where it has
    // to be dropped.
    QCoro::Task<> slow = vm->open(vm->rows().at(0), token);
    awaitTask(vm->open(vm->rows().at(1), token));
    awaitTask(std::move(slow));
    EXPECT_EQ(vm->selected()->id, 41);
    EXPECT_NE(vm->detail()->value("ref_no").toString(), QStringLiteral("LENTA"));
}

TEST_F(PurchasesControllerTest, PaymentWritesSendTheirBodiesAndUpdateTheRow)
{
    openRow(42);
    const QDateTime when(QDate(2025, 3, 5), QTime(9, 0));
    // No payment id means a new payment, sent by POST; 4 is the amount and 11 the account.
    EXPECT_TRUE(awaitTask(vm->savePayment(token, std::nullopt, 4, QStringLiteral("cash"), 11, {}, {}, when)));
    const FakeBackend::Request post = server.requests("POST", QStringLiteral("purchase/42/payments")).last();
    const QJsonArray sent = post.json().value("payments").toArray();
    ASSERT_EQ(sent.size(), 1);
    // QJsonObject returns its keys sorted. The empty optional texts are left out of the body
    // instead of being sent blank.
    EXPECT_EQ(sent.first().toObject().keys(), (QStringList{"account_id", "amount", "method", "paid_on"}));
    // 4 paid towards goods worth 10 makes the purchase partial, both in its row and in the
    // selection.
    EXPECT_EQ(vm->rows().first().paymentStatus, QStringLiteral("partial"));
    EXPECT_EQ(vm->selected()->paymentStatus, QStringLiteral("partial"));
    EXPECT_FALSE(vm->actionBusy());

    const qint64 paymentId = vm->detail()->value("payment_lines").toArray().first().toObject().value("id").toInteger();
    // With an id the same method edits: it sends a PUT to that payment's own address, with the
    // fields at the top level instead of inside a "payments" list.
    EXPECT_TRUE(awaitTask(vm->savePayment(token, paymentId, 4, QStringLiteral("card"), std::nullopt,
                                          QStringLiteral("R-9"), {}, when)));
    const FakeBackend::Request put =
        server.requests("PUT", QStringLiteral("purchase/42/payments/%1").arg(paymentId)).last();
    EXPECT_EQ(put.json().value("method").toString(), QStringLiteral("card"));
    EXPECT_EQ(put.json().value("payment_ref_no").toString(), QStringLiteral("R-9"));
    EXPECT_FALSE(put.json().contains("payments"));

    // Deleting the one payment brings the row back to "due" and empties the detail's list.
    EXPECT_TRUE(awaitTask(vm->deletePayment(paymentId, token)));
    EXPECT_EQ(server.requestCount("DELETE", QStringLiteral("purchase/42/payments/%1").arg(paymentId)), 1);
    EXPECT_EQ(vm->rows().first().paymentStatus, QStringLiteral("due"));
    EXPECT_TRUE(vm->detail()->value("payment_lines").toArray().isEmpty());

    // Without a token nothing is sent.
    server.clearRequests();
    EXPECT_FALSE(awaitTask(vm->deletePayment(paymentId, std::nullopt)));
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(PurchasesControllerTest, ALateWriteReplyLeavesTheSelectionAlone)
{
    openRow(42);
    // A copy of the record as it would look once paid. The replaced route returns it without
    // changing the shop.
    QJsonObject paid = *shop.byId(42);
    paid.insert("payment_status", "partial");
    paid.insert("payment_lines", QJsonArray{QJsonObject{{"id", 5}, {"amount", 4}, {"method", "cash"}}});
    server.on("POST", QStringLiteral("purchase/42/payments"),
              FakeBackend::Reply::json(QJsonObject{{"data", paid}}).delayed(400));
    QCoro::Task<bool> slow =
        vm->savePayment(token, std::nullopt, 4, QStringLiteral("cash"), std::nullopt, {}, {}, QDateTime::currentDateTime());
    // Moves the selection to 41 while the payment for 42 is still unanswered. The late reply must
    // update row 42, found by its id, and leave the selected purchase and its detail alone.
    awaitTask(vm->open(vm->rows().at(1), token));
    ASSERT_EQ(vm->selected()->id, 41);
    EXPECT_TRUE(awaitTask(std::move(slow)));
    EXPECT_EQ(vm->selected()->id, 41);
    EXPECT_EQ(vm->detail()->value("id").toInteger(), 41);
    // The paid purchase's row still shows the payment.
    EXPECT_EQ(vm->rows().at(0).id, 42);
    EXPECT_EQ(vm->rows().at(0).paymentStatus, QStringLiteral("partial"));
}

// A list load sent before a payment and answered after it carries the
// purchase as it was: the row keeps what the payment wrote.
TEST_F(PurchasesControllerTest, AListLoadAnsweredAfterAPaymentDoesNotUndoIt)
{
    openRow(42);
    ASSERT_EQ(vm->rows().at(0).paymentStatus, QStringLiteral("due"));
    // The list as it stood before the payment, copied now because the shop's own records change
    // when the payment is stored.
    QJsonArray before;
    for (const QJsonObject& purchase : shop.purchases)
        before.append(purchase);
    server.on("GET", QStringLiteral("purchase"), FakeBackend::Reply::json(QJsonObject{{"data", before}}).delayed(400));
    // Sent before the payment and answered about 400 ms later, so its stale "due" arrives after
    // the row has become "partial".
    QCoro::Task<> lateLoad = vm->load(token);
    const QDateTime when(QDate(2025, 3, 5), QTime(9, 0));
    EXPECT_TRUE(awaitTask(vm->savePayment(token, std::nullopt, 4, QStringLiteral("cash"), std::nullopt, {}, {}, when)));
    EXPECT_EQ(vm->rows().at(0).paymentStatus, QStringLiteral("partial"));
    awaitTask(std::move(lateLoad));
    EXPECT_FALSE(vm->isLoading());
    EXPECT_EQ(vm->rows().at(0).id, 42);
    EXPECT_EQ(vm->rows().at(0).paymentStatus, QStringLiteral("partial"));
    EXPECT_EQ(vm->rows().size(), before.size());
}

// The purchase's own reading, asked when it was opened and answered after a
// payment made meanwhile, carries it unpaid: the pane keeps the payment.
TEST_F(PurchasesControllerTest, AReadingAnsweredAfterAPaymentDoesNotUndoIt)
{
    awaitTask(vm->load(token));
    // Copied by value, so the delayed reply stays unpaid even after the shop stores the payment.
    const QJsonObject unpaid = *shop.byId(42);
    server.on("GET", QStringLiteral("purchase/42"), FakeBackend::Reply::json(QJsonObject{{"data", unpaid}}).delayed(400));
    QCoro::Task<> lateOpen = vm->open(vm->rows().at(0), token);
    // The row is selected before its reading is answered, which is what lets a payment be made in
    // the meantime.
    ASSERT_EQ(vm->selected()->id, 42);
    const QDateTime when(QDate(2025, 3, 5), QTime(9, 0));
    EXPECT_TRUE(awaitTask(vm->savePayment(token, std::nullopt, 4, QStringLiteral("cash"), std::nullopt, {}, {}, when)));
    awaitTask(std::move(lateOpen));
    EXPECT_EQ(vm->selected()->paymentStatus, QStringLiteral("partial"));
    EXPECT_EQ(vm->detail()->value("payment_lines").toArray().size(), 1);
    EXPECT_EQ(vm->rows().at(0).paymentStatus, QStringLiteral("partial"));
}

TEST_F(PurchasesControllerTest, AnAcknowledgementAloneKeepsTheRecordAndReadsItAgain)
{
    openRow(42);
    shop.acknowledgeOnly = true;
    QJsonObject* stored = shop.byId(42);
    // Put into the shop behind the controller's back. Finding two payments afterwards shows the
    // record was read again; adding the new payment locally would give one.
    stored->insert("payment_lines", QJsonArray{QJsonObject{{"id", 5}, {"amount", 3}, {"method", "cash"}}});
    const QDateTime when = QDateTime::currentDateTime();
    EXPECT_TRUE(awaitTask(vm->savePayment(token, std::nullopt, 3, QStringLiteral("cash"), std::nullopt, {}, {}, when)));
    // The server's own record, read again: the stored payment and the new one.
    EXPECT_EQ(vm->detail()->value("purchase_lines").toArray().size(), 1);
    EXPECT_EQ(vm->detail()->value("payment_lines").toArray().size(), 2);
    EXPECT_EQ(vm->selected()->id, 42);
    // One reading from openRow and at least one more after the bare acknowledgement.
    EXPECT_GE(server.requestCount("GET", QStringLiteral("purchase/42")), 2);
}

TEST_F(PurchasesControllerTest, ARefusalInA2xxReplyIsAFailure)
{
    openRow(42);
    const QJsonObject before = *vm->detail();
    shop.refusal = QStringLiteral("Pago mayor que el saldo");
    EXPECT_FALSE(awaitTask(vm->savePayment(token, std::nullopt, 999, QStringLiteral("cash"), std::nullopt, {}, {},
                                           QDateTime::currentDateTime())));
    EXPECT_EQ(vm->actionError(), QStringLiteral("Pago mayor que el saldo"));
    EXPECT_EQ(*vm->detail(), before);
    // The shop still refuses, so the status write fails in the same way and the selection stays
    // "received".
    awaitTask(vm->setStatus(QStringLiteral("pending"), token));
    EXPECT_EQ(vm->actionError(), QStringLiteral("Pago mayor que el saldo"));
    EXPECT_EQ(vm->selected()->status, QStringLiteral("received"));
    EXPECT_FALSE(vm->actionBusy());
}

// A payment the server stored and answered with a 503 (or never answered)
// may have arrived: the sheet says so, keeps what it showed, and the next
// "Guardar" asks first (the user looks on the web) instead of paying twice.
TEST_F(PurchasesControllerTest, APaymentThatMayHaveArrivedIsNotPaidTwiceByItself)
{
    openRow(42);
    const QJsonObject before = *vm->detail();
    int stored = 0;
    // Counts the payments that reach the server and answers each one with a 503, so the controller
    // cannot tell whether it was stored.
    server.on("POST", "purchase/:id/payments", [&stored](const FakeBackend::Request&) {
        ++stored;
        return FakeBackend::Reply::json(QJsonObject{{"message", "Service Unavailable"}}, 503);
    });
    const auto pay = [&] {
        return awaitTask(vm->savePayment(token, std::nullopt, 4, QStringLiteral("cash"), std::nullopt, {}, {},
                                         QDateTime::currentDateTime()));
    };
    EXPECT_FALSE(pay());
    EXPECT_EQ(vm->actionError(), WriteOutcome::mayHaveArrivedText());
    EXPECT_EQ(*vm->detail(), before);
    // The same payment again is held back: another message appears and the count stays at 1.
    EXPECT_FALSE(pay());
    EXPECT_EQ(vm->actionError(), WriteOutcome::heldText());
    EXPECT_EQ(stored, 1);
    EXPECT_FALSE(vm->actionBusy());
    // Looked, not there: the next press is the user's answer and sends it.
    EXPECT_FALSE(pay());
    EXPECT_EQ(stored, 2);
}

TEST_F(PurchasesControllerTest, StatusChangeGuardedBySoldStock)
{
    openRow(41); // one unit sold
    // Drops the requests made by openRow, so the count of 0 below speaks for the refused status
    // change alone.
    server.clearRequests();
    awaitTask(vm->setStatus(QStringLiteral("pending"), token));
    EXPECT_EQ(vm->actionError(), PurchasesController::soldStockMessage());
    EXPECT_EQ(server.requests().size(), 0);
    // Received again is always allowed.
    awaitTask(vm->setStatus(QStringLiteral("received"), token));
    EXPECT_EQ(server.requests("PUT", QStringLiteral("purchase/41/status")).last().json(),
              (QJsonObject{{"status", "received"}}));

    // The sold quantity is compared with a small tolerance: 0.00005 counts as nothing sold, so the
    // purchase may go back to "pending".
    openRow(40); // 0.00005 sold: not stock
    awaitTask(vm->setStatus(QStringLiteral("pending"), token));
    EXPECT_FALSE(vm->actionError().has_value());
    EXPECT_EQ(vm->selected()->status, QStringLiteral("pending"));
    EXPECT_EQ(vm->rows().last().status, QStringLiteral("pending"));
}

TEST_F(PurchasesControllerTest, PaymentFormOpensWithWhatIsDueFromTheLocationMethods)
{
    storeLocations();
    openRow(42);
    QJsonObject detail = *vm->detail();
    detail.insert("final_total", 100);
    detail.insert("payment_lines", QJsonArray{QJsonObject{{"amount", 30}}, QJsonObject{{"amount", "20"}},
                                              QJsonObject{{"amount", 10}, {"is_return", 1}}});
    // The altered record goes into the shop and is then read through open, so the form works from
    // what the server returns. One amount is the text "20", which has to count as a number.
    shop.byId(42)->swap(detail);
    awaitTask(vm->open(vm->rows().first(), token));
    PurchasePayForm form;
    form.openNew(*vm);
    EXPECT_TRUE(form.show);
    // 100 total, 50 paid, 10 returned: 60 still due.
    EXPECT_EQ(form.amount, QStringLiteral("%1").arg(vm->selected()->total - 40, 0, 'f', 2));
    EXPECT_EQ(form.method, QStringLiteral("cash"));
    EXPECT_EQ(PurchasePayForm::offeredMethods(vm->record()).size(), 3);

    // A decimal comma is accepted and sent as 12.5. The account, 12, comes from the location's
    // card method, since the form is given none, and a reference of blanks is left out.
    form.amount = QStringLiteral("12,50");
    form.method = QStringLiteral("card");
    form.reference = QStringLiteral("  ");
    EXPECT_TRUE(awaitTask(form.save(*vm, token)));
    const QJsonObject sent =
        server.requests("POST", QStringLiteral("purchase/42/payments")).last().json().value("payments").toArray().first().toObject();
    EXPECT_DOUBLE_EQ(sent.value("amount").toDouble(), 12.5);
    EXPECT_EQ(sent.value("account_id").toInt(), 12);
    EXPECT_FALSE(sent.contains("payment_ref_no"));

    form.amount = QStringLiteral("abc");
    server.clearRequests();
    // An amount that is not a number is refused before anything is sent.
    EXPECT_FALSE(awaitTask(form.save(*vm, token)));
    EXPECT_EQ(vm->actionError(), PurchasePayForm::amountMessage());
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(PurchasesControllerTest, EditingAPaymentFillsTheForm)
{
    PurchasePayForm form;
    // The id and the amount arrive as text and are still read, the amount with two decimals. With
    // no method in the payment the form takes cash.
    form.beginEditing(QJsonObject{{"id", "15"}, {"amount", "7.5"}, {"paid_on", "2025-03-05 14:30:00"}, {"note", "n"}});
    EXPECT_EQ(form.editingPaymentID, 15);
    EXPECT_EQ(form.amount, QStringLiteral("7.50"));
    EXPECT_EQ(form.method, QStringLiteral("cash"));
    EXPECT_EQ(form.date, QDateTime(QDate(2025, 3, 5), QTime(14, 30)));
    // One second of slack, because the unreadable date below is replaced by the current moment.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    form.beginEditing(QJsonObject{{"amount", 1}, {"paid_on", "ayer"}});
    EXPECT_FALSE(form.editingPaymentID.has_value());
    EXPECT_GE(form.date, before);
    // Without a cached location or one in the purchase: cash alone.
    EXPECT_EQ(PurchasePayForm::offeredMethods(QJsonObject{}),
              (QList<POSPaymentMethod>{{QStringLiteral("cash"), QStringLiteral("Efectivo"), std::nullopt}}));
}

} // namespace purchasestest
