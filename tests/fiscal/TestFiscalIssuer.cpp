/*
 * Checks how a sale becomes a row in the local fiscal queue: which sales qualify, what is stored
 * for them, how a server id is attached later and how queue runs join each other. The tests drive
 * the fixture's issuer, then read rows back with stored() and count the requests that reached the
 * fake server, so saved state and traffic are checked together. Connection, token and invoicing
 * setting are shared state that steers the issuer, so a test sets them before the call they should
 * affect. Queue runs go on after the call that starts them, so their results are awaited or polled
 * for.
 */
#include "FiscalTestSupport.h"

#include "fiscal/FiscalIssuer.h"
#include "store/AppDatabase.h"
#include "support/QtWait.h"
#include "support/AwaitTask.h"

#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace fiscaltest {
namespace {

using IssuerTest = FiscalFixture;

// One set of inputs for shouldHandle() and its expected answer. The enabled flag is not passed to
// the call; it goes through the stored setting.
struct HandleCase {
    const char* kind;
    double tax;
    qint64 taxId;
    bool enabled;
    bool expected;
};

TEST_F(IssuerTest, ShouldHandleOnlyTaxedFinalSalesWithInvoicingOn)
{
    // Refused rows differ from the accepted first row in one value. Tax 0.01 passes and 0.00001
    // does not, so tiny amounts count as untaxed. Tax id -3 passes and 0 does not, so 0 means no
    // tax while a negative id is still a tax. "Final" fails because the kind is compared with its
    // case.
    const HandleCase cases[] = {
        {"final", 7.0, 1, true, true},
        {"final", 0.01, -3, true, true},
        {"draft", 7.0, 1, true, false},
        {"quotation", 7.0, 1, true, false},
        {"suspend", 7.0, 1, true, false},
        {"Final", 7.0, 1, true, false},
        {"final", 0.00001, 1, true, false},
        {"final", 0.0, 1, true, false},
        {"final", 7.0, 0, true, false},
        {"final", 7.0, 1, false, false},
    };
    for (const HandleCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " tax " + std::to_string(c.tax) + " id " + std::to_string(c.taxId));
        // shouldHandle() is static and takes no flag, so the setting must be in place before the
        // call.
        setFiscalEnabled(c.enabled);
        EXPECT_EQ(FiscalIssuer::shouldHandle(QString::fromLatin1(c.kind), c.tax, c.taxId), c.expected);
    }
}

TEST_F(IssuerTest, BeginSubmittingShowsAnUnstoredPlaceholderThatReloadKeeps)
{
    // The sheet opens before the sale has a uuid of its own, so the active job carries the fixed
    // uuid "live".
    issuer->beginSubmitting(QStringLiteral("F-001"), QStringLiteral("Ana"), 12.5);
    EXPECT_TRUE(issuer->showWait());
    EXPECT_FALSE(issuer->isPolling());
    EXPECT_EQ(issuer->message(), QStringLiteral("Enviando venta y documento fiscal…"));
    ASSERT_TRUE(issuer->active());
    EXPECT_EQ(issuer->active()->uuid, QStringLiteral("live"));
    EXPECT_EQ(issuer->active()->status, QStringLiteral("queued"));
    EXPECT_EQ(issuer->active()->statusLabel, QStringLiteral("Enviando al servidor fiscal…"));
    EXPECT_EQ(issuer->active()->invoiceNo, QStringLiteral("F-001"));

    // Reload reads the stored rows, and the placeholder is not among them; it must survive anyway,
    // or the sheet would go blank while the sale is being sent.
    issuer->reload();
    ASSERT_TRUE(issuer->active());
    EXPECT_EQ(issuer->active()->uuid, QStringLiteral("live"));
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(IssuerTest, OfflineSaleIsStoredWaitingAndStartsNoQueueRun)
{
    // Server id 0 marks a sale the server does not have yet. That alone makes the row "offline",
    // since this test never switches the connection off. The final true opens the wait sheet.
    issuer->enqueueSale(QStringLiteral("u-1"), 0, QStringLiteral("F-1"), QStringLiteral("Ana"), 10, {}, true);

    const auto row = stored(QStringLiteral("u-1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, QStringLiteral("offline"));
    EXPECT_EQ(row->statusLabel, QStringLiteral("En cola local · sin conexión"));
    EXPECT_EQ(row->serverId, 0);
    EXPECT_TRUE(issuer->showWait());
    ASSERT_TRUE(issuer->active());
    EXPECT_EQ(issuer->active()->uuid, QStringLiteral("u-1"));
    EXPECT_TRUE(issuer->isPolling());

    // The poll pass for a sale not yet on the server asks nothing.
    ORBEL_TRY_COMPARE(issuer->message(), QStringLiteral("La venta se está enviando al servidor…"));
    // Closing the sheet stops the poll, so the request list is read when no further pass is due.
    issuer->dismissWait();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(IssuerTest, SaleOnTheServerIsQueuedWithItsCodesAndRunsTheQueue)
{
    // An empty server queue keeps the run from adding rows of its own.
    server.on("GET", QStringLiteral("fiscal/queue"), FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray()}}));
    serveStatuses(57, {status({{"status", "queued"}})});
    // The document number arrives as a JSON number and is stored as the text "123".
    const QJsonObject reply{{"cufe", "CUFE-57"}, {"document_number", 123}};
    issuer->enqueueSale(QStringLiteral("u-57"), 57, QStringLiteral("F-57"), QStringLiteral("Ana"), 10, reply, false);

    const auto row = stored(QStringLiteral("u-57"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, QStringLiteral("queued"));
    EXPECT_EQ(row->statusLabel, QStringLiteral("En cola fiscal"));
    EXPECT_EQ(row->cufe, QStringLiteral("CUFE-57"));
    EXPECT_EQ(row->documentNumber, QStringLiteral("123"));
    EXPECT_FALSE(issuer->showWait());

    // enqueueSale() returns before its run is over, so the counts are polled. One run reads the
    // server queue, asks for a resend of the document and reads its status, once each.
    ORBEL_TRY_COMPARE(server.requestCount("GET", QStringLiteral("fiscal/queue")), 1);
    ORBEL_TRY_COMPARE(refreshRequests(57), 1);
    ORBEL_TRY_COMPARE(statusRequests(57), 1);
    // Waits for the run to end, so none is still in flight when the fixture is torn down.
    ORBEL_TRY_VERIFY(!issuer->busy());
}

TEST_F(IssuerTest, CodesNestedUnderDataAreNotRead)
{
    // Offline, no run contacts the server, so the row shows what enqueueSale() itself wrote.
    setOnline(false);
    // The sale reply is read at its top level. Status replies differ: there, fields under "data"
    // are read too.
    const QJsonObject reply{{"data", QJsonObject{{"cufe", "X"}, {"document_number", "9"}}}};
    issuer->enqueueSale(QStringLiteral("u-2"), 8, QStringLiteral("F-2"), QString(), 1, reply, false);
    const auto row = stored(QStringLiteral("u-2"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->cufe.isEmpty());
    EXPECT_TRUE(row->documentNumber.isEmpty());
}

TEST_F(IssuerTest, InvoicingOffStoresNothing)
{
    // With invoicing off the call stops before storing anything, and the final true does not open
    // the sheet either.
    setFiscalEnabled(false);
    issuer->enqueueSale(QStringLiteral("u-3"), 0, QStringLiteral("F-3"), QString(), 1, {}, true);
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(issuer->showWait());
}

TEST_F(IssuerTest, PrintWishFollowsThePrintPolicy)
{
    setOnline(false);
    for (const bool wish : {true, false}) {
        SCOPED_TRACE(wish);
        // The policy must be set before the sale is queued, because the wish is written into the
        // row at that moment.
        issuer->setPrintPolicy([wish] { return wish; });
        // A uuid for each pass gives two separate rows, so the second wish cannot overwrite the
        // first.
        const QString uuid = wish ? QStringLiteral("p-yes") : QStringLiteral("p-no");
        issuer->enqueueSale(uuid, 0, uuid, QString(), 1, {}, false);
        ASSERT_TRUE(stored(uuid));
        EXPECT_EQ(stored(uuid)->wantsPrint, wish);
    }
}

TEST_F(IssuerTest, WithoutAPolicyThePrintWishComesFromTheStoredPrintSettings)
{
    setOnline(false);
    // An empty function removes the policy, which makes the issuer fall back to the saved
    // settings.
    issuer->setPrintPolicy({});
    // Automatic printing is off and sending after the sale is on, yet the wish comes out true:
    // autoPrintInvoiceAfterSale being off is not enough to refuse it.
    QSettings().setValue(QStringLiteral("orbelpos_local_print_settings"),
                         QVariantMap{{QStringLiteral("autoPrintInvoiceAfterSale"), false},
                                     {QStringLiteral("sendFiscalAfterSale"), true}});
    issuer->enqueueSale(QStringLiteral("u-4"), 0, QStringLiteral("F-4"), QString(), 1, {}, false);
    EXPECT_TRUE(stored(QStringLiteral("u-4"))->wantsPrint);
}

TEST_F(IssuerTest, SaleSyncedIgnoresUnknownSalesAndMissingIds)
{
    store(row(QStringLiteral("u-5"), 0, QStringLiteral("offline")));
    issuer->reload();
    // Three calls that must do nothing: a uuid with no row, no server id, and server id 0, which
    // counts as missing just like nullopt.
    issuer->saleSynced(QStringLiteral("other"), 9, QStringLiteral("F-9"));
    issuer->saleSynced(QStringLiteral("u-5"), std::nullopt, QStringLiteral("F-9"));
    issuer->saleSynced(QStringLiteral("u-5"), 0, QStringLiteral("F-9"));
    // Lets pending events run first, so that a queue run started by mistake would have a chance to
    // show up in the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(stored(QStringLiteral("u-5"))->status, QStringLiteral("offline"));
    EXPECT_EQ(stored(QStringLiteral("u-5"))->serverId, 0);
    EXPECT_EQ(rowCount(), 1);
    EXPECT_FALSE(issuer->busy());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(IssuerTest, SaleSyncedAttachesTheServerIdAndKeepsOtherStatuses)
{
    // Offline, no status read can follow, so the statuses below are those saleSynced() left.
    setOnline(false);
    FiscalQueueRow waiting = row(QStringLiteral("u-6"), 0, QStringLiteral("offline"));
    waiting.invoiceNo = QStringLiteral("LOCAL-6");
    store(waiting);
    // Attaching an id moves an "offline" row to "queued", but a "rejected" one keeps its status
    // and just gains the id.
    store(row(QStringLiteral("u-7"), 0, QStringLiteral("rejected")));

    // Without an invoice number from the server the row keeps LOCAL-6; the next call brings F-77,
    // which is stored.
    issuer->saleSynced(QStringLiteral("u-6"), 66, std::nullopt);
    issuer->saleSynced(QStringLiteral("u-7"), 77, QStringLiteral("F-77"));

    EXPECT_EQ(stored(QStringLiteral("u-6"))->serverId, 66);
    EXPECT_EQ(stored(QStringLiteral("u-6"))->status, QStringLiteral("queued"));
    EXPECT_EQ(stored(QStringLiteral("u-6"))->invoiceNo, QStringLiteral("LOCAL-6"));
    EXPECT_EQ(stored(QStringLiteral("u-7"))->serverId, 77);
    EXPECT_EQ(stored(QStringLiteral("u-7"))->status, QStringLiteral("rejected"));
    EXPECT_EQ(stored(QStringLiteral("u-7"))->invoiceNo, QStringLiteral("F-77"));
    // The wait sheet was closed and the wait setting is off.
    EXPECT_FALSE(issuer->showWait());
}

TEST_F(IssuerTest, SaleSyncedOpensOrSwitchesTheWaitSheet)
{
    setOnline(false);
    store(row(QStringLiteral("a"), 0, QStringLiteral("offline")));
    store(row(QStringLiteral("b"), 0, QStringLiteral("offline")));
    issuer->reload();
    // Opens the sheet on "a" directly, without queueing a sale.
    issuer->setActive(issuer->fiscalJob(QStringLiteral("a")));
    issuer->setShowWait(true);

    // The sheet is already open, so the synced sale takes it over from "a" and polling starts for
    // "b".
    issuer->saleSynced(QStringLiteral("b"), 12, QStringLiteral("F-12"));
    ASSERT_TRUE(issuer->active());
    EXPECT_EQ(issuer->active()->uuid, QStringLiteral("b"));
    EXPECT_TRUE(issuer->isPolling());
    issuer->dismissWait();

    // The sheet is closed by now, so here it is the wait setting that makes a synced sale open it.
    QSettings().setValue(QStringLiteral("orbelpos_fiscal_wait_enabled"), true);
    store(row(QStringLiteral("c"), 0, QStringLiteral("offline")));
    issuer->saleSynced(QStringLiteral("c"), 13, QStringLiteral("F-13"));
    EXPECT_TRUE(issuer->showWait());
    EXPECT_EQ(issuer->active()->uuid, QStringLiteral("c"));
    issuer->dismissWait();
}

// A sale that sat offline while 40 newer documents were made is still found,
// given its server id and sent.
TEST_F(IssuerTest, OlderOfflineSaleIsStillSentWhenItReachesTheServer)
{
    store(row(QStringLiteral("old"), 0, QStringLiteral("offline")), QStringLiteral("2020-01-01T00:00:00Z"));
    // Seconds are padded to two digits, so i = 7 gives 2021-01-01T00:00:07Z and the timestamps
    // stay well formed.
    for (int i = 0; i < 40; ++i)
        store(row(QStringLiteral("new-%1").arg(i), 0, QStringLiteral("authorized")),
              QStringLiteral("2021-01-01T00:00:%1Z").arg(i, 2, 10, QLatin1Char('0')));
    issuer->reload();
    // The list holds 40 of the 41 stored rows, so finding a sale must not depend on that list.
    // fiscalJob() still returns the old one.
    ASSERT_EQ(issuer->queue().size(), 40);
    ASSERT_TRUE(issuer->fiscalJob(QStringLiteral("old")));

    server.on("GET", QStringLiteral("fiscal/queue"), FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray()}}));
    serveStatuses(501, {status({{"status", "authorized"}, {"status_label", "Autorizada"}})});
    issuer->saleSynced(QStringLiteral("old"), 501, QStringLiteral("F-501"));

    ORBEL_TRY_COMPARE(statusRequests(501), 1);
    ORBEL_TRY_COMPARE(stored(QStringLiteral("old"))->status, QStringLiteral("authorized"));
    EXPECT_EQ(stored(QStringLiteral("old"))->serverId, 501);
}

TEST_F(IssuerTest, OpenCountComparesStatusesExactly)
{
    // Of these five, "authorized" and "cancelled" are closed. "rejected", "queued" and the
    // capitalised "Authorized" stay open, which gives 3.
    const char* statuses[] = {"authorized", "cancelled", "rejected", "queued", "Authorized"};
    int i = 0;
    for (const char* s : statuses)
        store(row(QStringLiteral("r%1").arg(i++), 7, QString::fromLatin1(s)));
    // The spy is attached after the rows are stored, so it counts the signal of the reload alone:
    // one for the whole list, not one per row.
    QSignalSpy changed(issuer, &FiscalIssuer::queueChanged);
    issuer->reload();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(issuer->openCount(), 3);
}

TEST_F(IssuerTest, QueueRunOfflineOrWithoutTokenOnlyReloads)
{
    store(row(QStringLiteral("q"), 5, QStringLiteral("queued")));
    setOnline(false);
    QSignalSpy busy(issuer, &FiscalIssuer::busyChanged);
    // Offline, the run still reloads, which is how the row stored behind the issuer's back gets
    // into queue().
    awaitTask(issuer->processQueue());
    EXPECT_EQ(issuer->queue().size(), 1);

    setOnline(true);
    // Back online, an empty token counts as no token and stops the run before any request or busy
    // signal.
    setToken(QString());
    awaitTask(issuer->processQueue());
    EXPECT_EQ(busy.count(), 0);
    EXPECT_FALSE(issuer->busy());
    EXPECT_TRUE(server.requests().isEmpty());
}

// Runs asked for while one runs join it: ten quick sales make at most two
// runs, and each run sends each open document once.
TEST_F(IssuerTest, QueueRunsAskedForDuringARunJoinIt)
{
    int pulls = 0;
    server.on("GET", QStringLiteral("fiscal/queue"), [&pulls](const FakeBackend::Request&) {
        ++pulls;
        return FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray()}});
    });
    for (qint64 id = 1; id <= 10; ++id)
        serveStatuses(id, {status({{"status", "sent"}})});
    QSignalSpy ended(issuer, &FiscalIssuer::queueRunsEnded);
    QSignalSpy busy(issuer, &FiscalIssuer::busyChanged);

    // The loop never returns to the event loop, so the first sale starts a run and the other nine
    // ask while it is still going.
    for (qint64 id = 1; id <= 10; ++id)
        issuer->enqueueSale(QStringLiteral("sale-%1").arg(id), id, QStringLiteral("F-%1").arg(id), QString(), 10,
                            {}, false);
    EXPECT_TRUE(issuer->busy());
    // The signal marks the end of the joined runs as a whole; an extra pass does not send a second
    // one.
    ORBEL_TRY_COMPARE(ended.count(), 1);
    EXPECT_FALSE(issuer->busy());
    EXPECT_EQ(busy.count(), 2); // on once, off once
    // However many sales ask during the run, they add up to one extra pass: the first pull plus at
    // most one more.
    EXPECT_LE(pulls, 2);
    for (qint64 id = 1; id <= 10; ++id) {
        SCOPED_TRACE(id);
        // A document may be sent in either pass or in both, depending on when its row was read,
        // hence one or two. Each resend is paired with one status read.
        EXPECT_GE(refreshRequests(id), 1);
        EXPECT_LE(refreshRequests(id), 2);
        EXPECT_EQ(refreshRequests(id), statusRequests(id));
        EXPECT_EQ(stored(QStringLiteral("sale-%1").arg(id))->status, QStringLiteral("sent"));
    }
}

// A caller that joined a run gets control back once that run has ended, the
// extra pass included, so the sync run never finishes before the documents.
TEST_F(IssuerTest, AJoinedRunEndsWithTheRunItJoined)
{
    int pulls = 0;
    server.on("GET", QStringLiteral("fiscal/queue"), [&pulls](const FakeBackend::Request&) {
        ++pulls;
        // The slow first pull holds the run open long enough for the second call to join it.
        return FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray()}}).delayed(pulls == 1 ? 200 : 0);
    });
    serveStatuses(5, {status({{"status", "queued"}})});
    store(row(QStringLiteral("q"), 5, QStringLiteral("queued")));
    bool firstDone = false;
    // Starts the first run without waiting for it; the callback records when its caller gets
    // control back.
    QCoro::connect(issuer->processQueue(), issuer, [&] { firstDone = true; });
    // Once the pull has reached the server the first run is surely under way, so the next call
    // joins it.
    ORBEL_TRY_COMPARE(pulls, 1);
    auto second = issuer->processQueue();
    EXPECT_TRUE(issuer->busy());
    awaitTask(std::move(second));
    EXPECT_TRUE(firstDone);
    EXPECT_FALSE(issuer->busy());
    // One pull for the first pass and one for the extra pass the second call asked for. The
    // document stays "queued", so it is open in both and is read twice.
    EXPECT_EQ(pulls, 2);
    EXPECT_EQ(statusRequests(5), 2);
}

} // namespace
} // namespace fiscaltest
