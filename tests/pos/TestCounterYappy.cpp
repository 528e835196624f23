// A sale paid with Yappy: the three replies to the sale and the four ends
// of the wait (paid, rejected, timed out, closed).
#include "CounterFixture.h"

#include "backend/NetworkAccess.h"
#include "core/TextLimit.h"
#include "fiscal/FiscalIssuer.h"
#include "store/AppDatabase.h"
#include "store/FiscalQueueRow.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/WriteFates.h"
#include "sync/SyncClock.h"
#include "ui/FiscalProfile.h"

#include <QJsonArray>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace postest {
namespace {

// Each test starts with one cart line of two units of tile 10 and Yappy chosen as the payment
// method, so a test only sets how the fake server answers and then calls pay(). The helpers check
// the result in the database and in the server's request list, beside what the counter says of
// itself.
class YappyTest : public CounterFixture
{
protected:
    void SetUp() override
    {
        CounterFixture::SetUp();
        bootstrapOnline();
        // These two asserts guard the dereference of yappyMethod() below; a fatal failure in SetUp
        // also makes GoogleTest skip the test body, so no test pays with a half-prepared counter.
        ASSERT_TRUE(pos->yappyEnabled());
        ASSERT_TRUE(pos->yappyMethod().has_value());
        ASSERT_TRUE(pos->addToCart(tile(10), 2, std::nullopt));
        pos->payWith(pos->yappyMethod()->code, std::nullopt);
        stockBefore = stockOf(10);
    }
    // The number goes in with a blank on each side, and the sale is expected to carry it trimmed.
    // A QCoro task starts running when it is called, so the submit is already under way when this
    // returns.
    QCoro::Task<> pay() { return pos->submit(token, QStringLiteral("final"), QStringLiteral(" 6000-1234 ")); }
    QString uuid() const { return text(QStringLiteral("SELECT uuid FROM ob_spool ORDER BY id DESC LIMIT 1")); }
    // Follows the newest spool row, so in a test that pays several times it tells the state of the
    // last sale only.
    QString rowStatus() const { return text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid()}); }
    // Counts over the server's whole request list, not per payment, so a test that pays in a loop
    // compares with a running total.
    int statusRequests() const
    {
        int n = 0;
        for (const FakeBackend::Request& r : server.requests())
            n += r.path.startsWith(QStringLiteral("/yappy/payment-status/")) ? 1 : 0;
        return n;
    }
    double stockBefore = 0;
};

TEST_F(YappyTest, PaidAfterThreePollsFinishesTheSaleFromItsReply)
{
    shop->yappyPollsUntilPaid = 3;
    awaitTask(pay());

    const QJsonObject sent = shop->sales.last();
    EXPECT_EQ(sent.value("yappy_phone").toString(), QStringLiteral("6000-1234"));
    EXPECT_EQ(sent.value("yappy_alias").toString(), QStringLiteral("6000-1234"));
    EXPECT_EQ(rowStatus(), QStringLiteral("acked"));
    EXPECT_EQ(statusRequests(), 3);
    // Any request under /yappy/ must be this one status path, so a stray call to another Yappy
    // route fails here too.
    for (const FakeBackend::Request& r : server.requests()) {
        if (!r.path.startsWith(QStringLiteral("/yappy/")))
            continue;
        // The order without its hyphen and space, outside the API, without token.
        EXPECT_EQ(r.path, QStringLiteral("/yappy/payment-status/YP7001"));
        EXPECT_FALSE(r.bearerToken().has_value());
    }
    // Pending, pause, pending, pause, paid: there is no pause before the first poll and none after
    // the paid reply, hence 2 pauses for 3 requests.
    EXPECT_EQ(clock->pauses().size(), 2);
    EXPECT_FALSE(pos->yappyWaiting());
    // A paid sale leaves the outcome at "pending", as a closed sheet does, so this value alone
    // does not tell success. The status text and the emptied cart do.
    EXPECT_EQ(pos->yappyOutcome(), QStringLiteral("pending"));
    EXPECT_EQ(pos->yappyStatus(), QStringLiteral("Pago confirmado."));
    EXPECT_EQ(pos->infoText(), QStringLiteral("Yappy confirmado · FY-YP7001"));
    EXPECT_EQ(sounds.filter(QStringLiteral("Glass")).size(), 1);
    // Kept for reprint from the sale reply and its server id; only the
    // invoice number comes from the status reply.
    EXPECT_EQ(pos->lastSaleId(), 9001);
    EXPECT_EQ(pos->lastSaleInvoice(), QStringLiteral("FY-YP7001"));
    EXPECT_EQ(pos->lastSaleRaw().value("invoice_no").toString(), QStringLiteral("FY-YP7001"));
    EXPECT_EQ(pos->lastSaleRaw().value("id").toInt(), 9001);
    EXPECT_EQ(pos->lastSaleRaw().value("yappy_phone").toString(), QStringLiteral("6000-1234"));
    EXPECT_DOUBLE_EQ(pos->lastSaleTotal(), 11);
    EXPECT_TRUE(pos->cart().isEmpty());
    EXPECT_FALSE(pos->isSubmitting());
}

// A taxed sale confirmed by Yappy goes to the fiscal queue with the server
// id of its sale reply and the invoice number of the status reply; the
// counter prints nothing itself (the fiscal flow prints on authorisation).
TEST_F(YappyTest, ConfirmedTaxedSaleIsQueuedForItsFiscalDocumentWithItsServerId)
{
    // SetUp has already run one bootstrap without a tax, so the profile switch, the levy row and
    // the fiscal setting must all be in place before the second one.
    FiscalProfile::setEnableInlineTax(true);
    AppDatabase::shared().store()->run(QStringLiteral("INSERT INTO ob_levy(id,name,amount) VALUES(3,'ITBMS',7)"), {});
    setFiscalEnabled(true);
    // The counter reads the tax list and the profile again.
    bootstrapOnline();
    ASSERT_TRUE(pos->showsPOSTax());
    ASSERT_EQ(pos->selectedTaxId(), 3);
    // The cart filled in SetUp has to survive the second bootstrap, or the payment below would
    // have nothing to sell.
    ASSERT_EQ(pos->cart().size(), 1);
    shop->yappyPollsUntilPaid = 1;
    awaitTask(pay());

    const std::optional<FiscalQueueRow> fiscal = FiscalIssuer::shared()->fiscalJob(uuid());
    // Fatal, because the lines below dereference the job; it is found by the uuid that the spool
    // row carries.
    ASSERT_TRUE(fiscal.has_value());
    EXPECT_EQ(fiscal->serverId, 9001);
    EXPECT_EQ(fiscal->invoiceNo, QStringLiteral("FY-YP7001"));
    EXPECT_EQ(pos->lastSaleId(), 9001);
    EXPECT_TRUE(printed.isEmpty());
    EXPECT_TRUE(pos->cart().isEmpty());
}

TEST_F(YappyTest, RejectedPaymentStopsPollingAndKeepsTheCart)
{
    shop->yappyOutcome = QStringLiteral("rejected");
    awaitTask(pay());
    EXPECT_EQ(statusRequests(), 1);
    // The flag stays true after polling has ended: it stands for the open sheet, which still shows
    // the reason, and goes false when the sheet is closed or the payment is confirmed.
    EXPECT_TRUE(pos->yappyWaiting());
    EXPECT_EQ(pos->yappyOutcome(), QStringLiteral("rejected"));
    EXPECT_EQ(pos->yappyStatus(), QStringLiteral("Pago rechazado por el cliente."));
    EXPECT_EQ(pos->cart().size(), 1);
    EXPECT_EQ(pos->lastSaleInvoice(), QString());
}

// The status reply's words, however long, are read beside the window and
// shown as much as a screen holds.
TEST_F(YappyTest, AStatusMessageOfMegabytesIsReadBesideTheWindowAndShownCut)
{
    const QString huge = QStringLiteral("Grande ") + QString(15'000'000, QLatin1Char('x'));
    // This handler answers the status route itself, so the reply does not depend on the outcome
    // set in the shop.
    server.on("GET", "/yappy/payment-status/:order",
              FakeBackend::Reply::json(QJsonObject{{"rejected", true}, {"msg", huge}}));
    // Clears the record first, so that the bodies read during SetUp do not count in the limit
    // checked below.
    NetworkAccess::resetBodyWatch();
    awaitTask(pay());
    EXPECT_EQ(pos->yappyOutcome(), QStringLiteral("rejected"));
    EXPECT_TRUE(pos->yappyStatus().startsWith(QStringLiteral("Grande xxx")));
    // The limit allows one character beyond kMostShown.
    EXPECT_LE(pos->yappyStatus().size(), TextLimit::kMostShown + 1);
    // The reply is over 15 million bytes, so reading it on the application thread would break this
    // bound of 1,048,576 at once.
    EXPECT_LT(NetworkAccess::largestBodyOnAppThread(), 1024 * 1024);
}

TEST_F(YappyTest, TimeOutAfterOneHundredFiftyPolls)
{
    shop->yappyOutcome = QStringLiteral("pending");
    awaitTask(pay(), 120000);
    EXPECT_EQ(statusRequests(), 150);
    // Every pending reply is followed by a pause, the last one included, so 150 polls give 150
    // pauses, where a paid reply ends the loop without one.
    EXPECT_EQ(clock->pauses().size(), 150);
    // Running out of polls is not a rejection: the payment may still have gone through, so the
    // outcome is "error", the message asks for a check before a retry, and the cart stays.
    EXPECT_EQ(pos->yappyOutcome(), QStringLiteral("error"));
    EXPECT_EQ(pos->yappyStatus(), QStringLiteral("Tiempo de espera agotado. Verifique el pago antes de reintentar."));
    EXPECT_TRUE(pos->yappyWaiting());
    EXPECT_EQ(pos->cart().size(), 1);
    EXPECT_FALSE(pos->isSubmitting());
}

TEST_F(YappyTest, ClosingTheSheetEndsThePolling)
{
    shop->yappyOutcome = QStringLiteral("pending");
    // The task is kept, not awaited, so the test can act while the payment is polling;
    // isSubmitting() is already true on the next line because the task has run up to its first
    // wait.
    auto task = pay();
    EXPECT_TRUE(pos->isSubmitting());
    // Waits for the second poll, so that the close falls inside the loop and not before it began.
    ORBEL_TRY_VERIFY(statusRequests() >= 2);
    pos->setYappyWaiting(false);
    awaitTask(std::move(task));
    const int seen = statusRequests();
    // Fewer than 150 requests shows that the close ended the loop, not the time-out.
    EXPECT_LT(seen, 150);
    EXPECT_FALSE(pos->isSubmitting());
    EXPECT_EQ(pos->cart().size(), 1);
    // Closing gives no verdict on the payment, so the outcome stays as it was while waiting.
    EXPECT_EQ(pos->yappyOutcome(), QStringLiteral("pending"));
}

TEST_F(YappyTest, RepliesWithoutAnOrderRejectTheRowAndGiveTheStockBack)
{
    struct Case {
        const char* reply;
        const char* status;
    };
    const Case cases[] = {
        {"error", "El número no tiene Yappy activo."},
        {"none", "Yappy no devolvió el número de orden."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        if (pos->cart().isEmpty()) {
            ASSERT_TRUE(pos->addToCart(tile(10), 2, std::nullopt));
        }
        shop->yappyReply = QString::fromLatin1(c.reply);
        // Read on each pass just before paying, so the comparison covers this payment alone.
        const double before = stockOf(10);
        awaitTask(pay());
        EXPECT_EQ(rowStatus(), QStringLiteral("rejected"));
        EXPECT_DOUBLE_EQ(stockOf(10), before);
        EXPECT_EQ(pos->yappyOutcome(), QStringLiteral("error"));
        EXPECT_EQ(pos->yappyStatus(), QString::fromUtf8(c.status));
        EXPECT_EQ(pos->yappyOrder(), QString());
        EXPECT_TRUE(pos->yappyWaiting());
        EXPECT_EQ(pos->cart().size(), 1);
        // No order means nothing to poll. The count runs over both passes, so 0 holds for each of
        // them.
        EXPECT_EQ(statusRequests(), 0);
        // The sheet stays open after an error, so it is closed here before the next pass pays
        // again.
        pos->setYappyWaiting(false);
    }
}

// A refusal gives the stock back; an answer of 500 or more, or a gateway's
// page, may have come after the server stored the sale and its charge: the
// stock stays and the cashier is told the payment may have arrived.
TEST_F(YappyTest, FailedSendRejectsTheRowAndAServerFaultLeavesItUnsure)
{
    // stored says whether the server may have kept the sale, which decides between "unsure" and
    // "rejected". refusal is the text expected for a rejected row; its default serves the first
    // case, and the stored cases do not read it.
    struct Case {
        const char* name;
        FakeBackend::Reply reply;
        bool stored;
        QString refusal = QStringLiteral("Servicio Yappy no disponible");
    };
    // The HTTP status alone does not decide: a 200 with success false is a refusal like the 422,
    // while 500, 502 and 503 leave the result open, whatever their message says.
    const Case cases[] = {
        {"refused", FakeBackend::Reply::json(QJsonObject{{"message", "Servicio Yappy no disponible"}}, 422), false},
        {"number refused inside a 200",
         FakeBackend::Reply::json(QJsonObject{{"success", false},
                                              {"yappy_error", QString::fromUtf8("El número 61234567 no tiene Yappy activo.")}}),
         false, QString::fromUtf8("El número 61234567 no tiene Yappy activo.")},
        {"server fault", FakeBackend::Reply::json(QJsonObject{{"message", "Error interno"}}, 500), true},
        {"busy after the request left", FakeBackend::Reply::json(QJsonObject{{"message", "busy"}}, 503), true},
        {"gateway", orbel::test::gatewayPage(502), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (pos->cart().isEmpty()) {
            ASSERT_TRUE(pos->addToCart(tile(10), 2, std::nullopt));
            pos->payWith(pos->yappyMethod()->code, std::nullopt);
        }
        server.on("POST", QStringLiteral("sell"), c.reply);
        const double before = stockOf(10);
        // Emptied on each pass, so the check for no syncs after a refusal is not upset by an
        // earlier case.
        syncs.clear();
        awaitTask(pay());
        EXPECT_EQ(pos->yappyOutcome(), QStringLiteral("error"));
        if (c.stored) {
            EXPECT_EQ(rowStatus(), QStringLiteral("unsure"));
            // The cart was already full when the stock was read, so the drop of 2 comes from the
            // submit, which takes the units and here does not return them.
            EXPECT_DOUBLE_EQ(stockOf(10), before - 2);
            EXPECT_TRUE(pos->yappyStatus().contains(QStringLiteral("puede haber llegado"))) << pos->yappyStatus().toStdString();
        } else {
            EXPECT_EQ(rowStatus(), QStringLiteral("rejected"));
            EXPECT_DOUBLE_EQ(stockOf(10), before);
            EXPECT_EQ(pos->yappyStatus(), c.refusal);
            EXPECT_TRUE(syncs.isEmpty());
        }
        pos->setYappyWaiting(false);
    }
}

} // namespace
} // namespace postest
