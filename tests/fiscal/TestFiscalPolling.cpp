/*
 * Checks how the issuer follows documents on the server until they are decided, refused or
 * discarded, and what the wait sheet says meanwhile. There are two ways to a status read:
 * processQueue() merges the server's queue and goes over the open rows, while retryActive() and
 * the loop begun by startPolling() ask about the active document. Both write to the same stored
 * rows, so some tests delay replies to make them overlap. A test usually stores a row, scripts the
 * answers for its server id, triggers a read, then compares the row, the sheet's message and the
 * number of requests.
 */
#include "FiscalTestSupport.h"

#include "fiscal/FiscalIssuer.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "sync/SyncEngine.h"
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

using PollingTest = FiscalFixture;

// An empty server queue, so a run adds no rows of its own. It is a bare array, a shape the issuer
// reads just as it reads a list under "data".
const QJsonArray kNoRemoteQueue;

// A status reply and the row it should leave behind. The row starts as "queued", "Antes", C0, D0
// with an old error, so an expected value equal to one of these means it was kept.
struct ReplyCase {
    const char* name;
    QJsonObject reply;
    QString status;
    QString label;
    QString cufe;
    QString documentNumber;
    QString lastError;
};

TEST_F(PollingTest, StatusRepliesAreStoredAsTheServerSaysThem)
{
    // "none" becomes "queued" when waiting is true, but stays "none" when waiting is absent or is
    // the text "no". A label beats a message, a message serves as label when there is none, and
    // with neither the old label stays. An empty cufe does not erase C0, and the number 77 is
    // stored as text.
    const ReplyCase cases[] = {
        {"none waiting under data", {{"data", QJsonObject{{"status", "none"}, {"waiting", true}}}},
         "queued", "Antes", "C0", "D0", ""},
        {"none at top level", {{"status", "none"}}, "none", "Antes", "C0", "D0", ""},
        {"none not waiting", {{"status", "none"}, {"waiting", "no"}}, "none", "Antes", "C0", "D0", ""},
        {"message as label", {{"status", "sent"}, {"message", "Enviado a la DGI"}}, "sent", "Enviado a la DGI", "C0",
         "D0", ""},
        {"label wins over message", {{"status", "sent"}, {"status_label", "En DGI"}, {"message", "x"}}, "sent",
         "En DGI", "C0", "D0", ""},
        {"empty cufe keeps the stored one", {{"status", "authorized"}, {"cufe", ""}, {"document_number", 77}},
         "authorized", "Antes", "C0", "77", ""},
        {"unknown status passes through", {{"status", "Aprobado"}, {"cufe", "C1"}}, "Aprobado", "Antes", "C1", "D0",
         ""},
        {"error text", {{"status", "failed"}, {"error_message", "RUC inválido"}}, "failed", "Antes", "C0", "D0",
         "RUC inválido"},
        {"no status keeps the old one", {{"data", QJsonObject{{"status_label", "Nuevo"}}}}, "queued", "Nuevo", "C0",
         "D0", ""},
    };
    server.on("GET", QStringLiteral("fiscal/queue"), FakeBackend::Reply::json(kNoRemoteQueue));
    qint64 id = 100;
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh id per case, from 101 on, keeps the scripted replies of one case away from the
        // next.
        ++id;
        FiscalQueueRow before = row(QStringLiteral("u-%1").arg(id), id, QStringLiteral("queued"), QStringLiteral("Antes"));
        before.cufe = QStringLiteral("C0");
        before.documentNumber = QStringLiteral("D0");
        // An answer without an error text must clear this old error; that is why most cases expect
        // an empty one.
        before.lastError = QStringLiteral("error viejo");
        store(before);
        serveStatuses(id, {status(c.reply)});
        awaitTask(issuer->processQueue());
        const auto after = stored(before.uuid);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->status, c.status);
        EXPECT_EQ(after->statusLabel, c.label);
        EXPECT_EQ(after->cufe, c.cufe);
        EXPECT_EQ(after->documentNumber, c.documentNumber);
        EXPECT_EQ(after->lastError, c.lastError);
        // Decided rows leave the open set; keep the next case's run small.
        store(row(before.uuid, id, QStringLiteral("authorized")));
    }
}

TEST_F(PollingTest, FailedStatusRequestMarksAPendingRetryAndKeepsTheCodes)
{
    server.on("GET", QStringLiteral("fiscal/queue"), FakeBackend::Reply::json(kNoRemoteQueue));
    // A rejected document is still open, so the queue run asks about it again.
    FiscalQueueRow before = row(QStringLiteral("u-12"), 12, QStringLiteral("rejected"), QStringLiteral("Rechazada"));
    before.cufe = QStringLiteral("CUFE-12");
    store(before);
    // The 500 reply carries a message, and that text ends up in lastError. The failure turns the
    // row back to "queued" so that a later run tries again.
    serveStatuses(12, {FakeBackend::Reply::json(QJsonObject{{"message", "Servicio fiscal caído"}}, 500)});

    awaitTask(issuer->processQueue());
    const auto after = stored(QStringLiteral("u-12"));
    EXPECT_EQ(after->status, QStringLiteral("queued"));
    EXPECT_EQ(after->statusLabel, QStringLiteral("Reintento pendiente"));
    EXPECT_EQ(after->lastError, QStringLiteral("Servicio fiscal caído"));
    EXPECT_EQ(after->cufe, QStringLiteral("CUFE-12"));
}

// A lost request says nothing new about a decided document; a hidden one
// is not asked about at all.
TEST_F(PollingTest, FailedStatusRequestKeepsAuthorizedAndHiddenRows)
{
    // The connection breaks without any HTTP answer, unlike the 500 reply in the test above.
    server.on("GET", QStringLiteral("sell/31/fiscal-status"), FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    FiscalQueueRow authorized = row(QStringLiteral("d-authorized"), 31, QStringLiteral("authorized"), QStringLiteral("Etiqueta"));
    authorized.cufe = QStringLiteral("CUFE-31");
    store(authorized);
    issuer->setActive(issuer->fiscalJob(authorized.uuid));
    // A queue run passes over authorized rows, so the read has to be asked for through the sheet.
    issuer->retryActive();
    // The error text is the sign that the request has failed and been handled. Its wording is not
    // compared, just that there is one.
    ORBEL_TRY_VERIFY(stored(authorized.uuid)->lastError.size() > 0);
    auto after = stored(authorized.uuid);
    EXPECT_EQ(after->status, QStringLiteral("authorized"));
    EXPECT_EQ(after->statusLabel, QStringLiteral("Etiqueta"));
    EXPECT_EQ(after->cufe, QStringLiteral("CUFE-31"));

    // Remembers the reads made so far, so the hidden row can be checked by the difference.
    const int asked = statusRequests(31);
    // The same server id 31 is used on purpose: a request made for the hidden row would show up in
    // the same counters.
    FiscalQueueRow hidden = row(QStringLiteral("d-cancelled"), 31, QStringLiteral("cancelled"), QStringLiteral("Oculta"));
    store(hidden);
    issuer->setActive(issuer->fiscalJob(hidden.uuid));
    issuer->retryActive();
    // The message turning into the row's label shows that the retry has finished, here without a
    // request.
    ORBEL_TRY_COMPARE(issuer->message(), QStringLiteral("Oculta"));
    EXPECT_EQ(statusRequests(31), asked);
    // The one resend belongs to the authorized row's retry; the hidden row added none.
    EXPECT_EQ(refreshRequests(31), 1);
    after = stored(hidden.uuid);
    EXPECT_EQ(after->status, QStringLiteral("cancelled"));
    EXPECT_TRUE(after->lastError.isEmpty());
}

TEST_F(PollingTest, RefusedResendStillReadsTheStatus)
{
    server.on("GET", QStringLiteral("fiscal/queue"), FakeBackend::Reply::json(kNoRemoteQueue));
    serveStatuses(40, {status({{"status", "sent"}})});
    // The resend is refused while the status read still answers, so a failed first step must not
    // end the work on this document.
    server.on("POST", QStringLiteral("sell/40/fiscal-refresh"), FakeBackend::Reply::json(QJsonObject{{"message", "no"}}, 500));
    store(row(QStringLiteral("u-40"), 40, QStringLiteral("queued")));

    awaitTask(issuer->processQueue());
    EXPECT_EQ(refreshRequests(40), 1);
    EXPECT_EQ(statusRequests(40), 1);
    EXPECT_EQ(stored(QStringLiteral("u-40"))->status, QStringLiteral("sent"));
    // The resend carries the token and an empty body; the sale is named by the path alone.
    const auto post = server.requests("POST", QStringLiteral("sell/40/fiscal-refresh"));
    ASSERT_EQ(post.size(), 1);
    EXPECT_EQ(post.first().bearerToken(), QStringLiteral("tok-fiscal"));
    EXPECT_TRUE(post.first().json().isEmpty());
}

TEST_F(PollingTest, ServerQueueAddsItsDocumentsOnce)
{
    // The server's entry for 77 has neither total nor invoice number, so 40 and F-77 must outlive
    // the merge.
    FiscalQueueRow known = row(QStringLiteral("srv-77"), 77, QStringLiteral("sent"));
    known.total = 40;
    known.invoiceNo = QStringLiteral("F-77");
    store(known);
    // A sale made here has its own uuid and server id 57, so the server's entry has to be matched
    // by id, not by uuid.
    FiscalQueueRow own = row(QStringLiteral("u-57"), 57, QStringLiteral("queued"), QStringLiteral("En cola fiscal"));
    own.wantsPrint = true;
    store(own);

    // In order: an entry without a status, one whose id is not a number and is skipped, one where
    // transaction_id 88 wins over id 99 and the total is text, and one whose id is the text "57"
    // yet matches the number 57.
    const QJsonArray entries{
        QJsonObject{{"id", 77}, {"status_label", "Pendiente DGI"}},
        QJsonObject{{"id", "abc"}, {"status", "sent"}},
        QJsonObject{{"transaction_id", 88}, {"id", 99}, {"status", "sent"}, {"total", "15.5"}, {"invoice_no", "F-88"},
                    {"contact_name", "Luis"}, {"cufe", "CUFE-88"}},
        QJsonObject{{"transaction_id", "57"}, {"status", "processing"}, {"status_label", "Procesando"}},
    };
    server.on("GET", QStringLiteral("fiscal/queue"), FakeBackend::Reply::json(entries));
    // Status replies without any field leave the rows as the queue merge wrote them, so the checks
    // below see the merge.
    for (qint64 id : {57, 77, 88})
        serveStatuses(id, {status({})});

    awaitTask(issuer->processQueue());

    const auto r77 = stored(QStringLiteral("srv-77"));
    ASSERT_TRUE(r77);
    // An entry without a status sets "queued" rather than keeping the earlier "sent".
    EXPECT_EQ(r77->status, QStringLiteral("queued"));
    EXPECT_EQ(r77->statusLabel, QStringLiteral("Pendiente DGI"));
    EXPECT_EQ(r77->total, 40);
    EXPECT_EQ(r77->invoiceNo, QStringLiteral("F-77"));

    const auto r88 = stored(QStringLiteral("srv-88"));
    ASSERT_TRUE(r88);
    EXPECT_FALSE(stored(QStringLiteral("srv-99")));
    EXPECT_EQ(r88->serverId, 88);
    EXPECT_EQ(r88->total, 15.5);
    EXPECT_EQ(r88->invoiceNo, QStringLiteral("F-88"));
    EXPECT_EQ(r88->contactName, QStringLiteral("Luis"));
    EXPECT_EQ(r88->cufe, QStringLiteral("CUFE-88"));
    // The entry had no label, so the standard one is stored, although the status is "sent".
    EXPECT_EQ(r88->statusLabel, QStringLiteral("En cola fiscal"));
    // A row created from the server's queue starts without a print wish, so documents learnt of
    // this way are not printed here.
    EXPECT_FALSE(r88->wantsPrint);

    // This Mac's own sale is followed under its own uuid only.
    EXPECT_FALSE(stored(QStringLiteral("srv-57")));
    const auto r57 = stored(QStringLiteral("u-57"));
    EXPECT_EQ(r57->status, QStringLiteral("processing"));
    EXPECT_EQ(r57->statusLabel, QStringLiteral("Procesando"));
    // The merge updates status and label but must not wipe the wish recorded when the sale was
    // made.
    EXPECT_TRUE(r57->wantsPrint);
    // srv-77, srv-88 and u-57; the entry with id "abc" made no row.
    EXPECT_EQ(rowCount(), 3);
    EXPECT_EQ(statusRequests(57), 1);
}

TEST_F(PollingTest, FailedServerQueueChangesNothingAndTheRunGoesOn)
{
    // A 200 reply that holds HTML: success by status code, but no list to read. The run must treat
    // it as a failed pull and still go on to the open rows.
    server.on("GET", QStringLiteral("fiscal/queue"), FakeBackend::Reply::raw("<html>", 200, "text/html"));
    serveStatuses(9, {status({{"status", "sent"}})});
    store(row(QStringLiteral("u-9"), 9, QStringLiteral("queued")));
    // With server id 0 there is nothing to ask about, so the run leaves this row as it is.
    store(row(QStringLiteral("u-0"), 0, QStringLiteral("offline")));
    awaitTask(issuer->processQueue());
    EXPECT_EQ(stored(QStringLiteral("u-9"))->status, QStringLiteral("sent"));
    EXPECT_EQ(stored(QStringLiteral("u-0"))->status, QStringLiteral("offline"));
    EXPECT_EQ(rowCount(), 2);
}

// The server's queue was read while the sale was still offline; once the sale
// reaches the server, the copy folds into the sale's own row.
TEST_F(PollingTest, SyncedSaleAbsorbsTheServerCopyOfItsDocument)
{
    // Offline, no status read can touch the rows, so the result is the merge done by saleSynced()
    // alone.
    setOnline(false);
    FiscalQueueRow copy = row(QStringLiteral("srv-57"), 57, QStringLiteral("sent"), QStringLiteral("En DGI"));
    copy.cufe = QStringLiteral("CUFE-57");
    store(copy);
    FiscalQueueRow own = row(QStringLiteral("u-57"), 0, QStringLiteral("offline"));
    // Each row holds something the other lacks: the wish is on the sale's own row, the cufe and
    // the newer status on the copy. The merged row needs both.
    own.wantsPrint = true;
    store(own);

    issuer->saleSynced(QStringLiteral("u-57"), 57, QStringLiteral("F-57"));
    // The copy has to go, or one document would be followed under two uuids.
    EXPECT_FALSE(stored(QStringLiteral("srv-57")));
    const auto merged = stored(QStringLiteral("u-57"));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->serverId, 57);
    // An offline row that gets its id normally becomes "queued"; here the status already known
    // from the copy wins.
    EXPECT_EQ(merged->status, QStringLiteral("sent"));
    EXPECT_EQ(merged->cufe, QStringLiteral("CUFE-57"));
    EXPECT_TRUE(merged->wantsPrint);
    EXPECT_EQ(rowCount(), 1);
}

// Two reads of one document can cross: the answer to the older question
// arrives last and must not take an authorised document back to "processing".
TEST_F(PollingTest, AnOlderStatusAnswerArrivingLastChangesNothing)
{
    server.on("GET", QStringLiteral("fiscal/queue"), FakeBackend::Reply::json(kNoRemoteQueue));
    store(row(QStringLiteral("u-70"), 70, QStringLiteral("queued")));
    // The first question gets "processing" after 600 ms and the second gets "authorized" at once,
    // so the answers arrive in the reverse order of the questions.
    serveStatuses(70, {status({{"status", "processing"}}).delayed(600),
                       status({{"status", "authorized"}, {"status_label", "Autorizada"}, {"cufe", "CUFE-70"}})});
    issuer->setActive(issuer->fiscalJob(QStringLiteral("u-70")));

    issuer->retryActive();
    // The slow question must have reached the server before the run starts, or the run would get
    // the slow answer instead.
    ORBEL_TRY_COMPARE(statusRequests(70), 1);
    awaitTask(issuer->processQueue());
    EXPECT_EQ(stored(QStringLiteral("u-70"))->status, QStringLiteral("authorized"));

    // The slow answer lands; the sheet and the row still say authorised.
    ORBEL_TRY_VERIFY(!issuer->message().startsWith(QStringLiteral("Consultando")));
    EXPECT_EQ(stored(QStringLiteral("u-70"))->status, QStringLiteral("authorized"));
    EXPECT_EQ(stored(QStringLiteral("u-70"))->cufe, QStringLiteral("CUFE-70"));
    EXPECT_EQ(issuer->active()->status, QStringLiteral("authorized"));
}

TEST_F(PollingTest, WaitSheetFollowsTheDocumentUntilAuthorizedAndPrintsOnce)
{
    int prints = 0;
    QJsonObject printedRaw;
    qint64 printedId = 0;
    // The policy has to be set before the sale is queued, since the wish is stored with the row.
    issuer->setPrintPolicy([] { return true; });
    // The hook writes to local variables by reference, so the test must not return while a print
    // could still come.
    issuer->setInvoicePrintHook([&](std::int64_t id, const QString&, const QString&, double, const QJsonObject& raw) {
        ++prints;
        printedId = id;
        printedRaw = raw;
    });
    server.on("GET", QStringLiteral("fiscal/queue"), FakeBackend::Reply::json(kNoRemoteQueue));
    // The queue run and the sheet's poll both start with the sale and draw on these replies in
    // whatever order they ask, so the test checks the outcome and not who got which answer.
    serveStatuses(90, {status({{"status", "queued"}, {"status_label", "En cola DGI"}}),
                       status({{"status", "processing"}}),
                       status({{"status", "authorized"}, {"status_label", "Autorizada"}, {"cufe", "CUFE-90"},
                               {"document_number", "0001"}})});
    // This name is put into the "Consultando" message checked further down.
    QSettings().setValue(QStringLiteral("orbelpos_active_tax_name"), QStringLiteral("DGI Panamá"));
    // That message is soon replaced, so the spy collects the texts instead of the test trying to
    // catch one in passing.
    QSignalSpy messages(issuer, &FiscalIssuer::messageChanged);

    issuer->enqueueSale(QStringLiteral("u-90"), 90, QStringLiteral("F-90"), QStringLiteral("Ana"), 25, {}, true);
    // Nobody closes the sheet here: the loop ends by itself once the document is authorized.
    ORBEL_TRY_VERIFY(!issuer->isPolling());

    EXPECT_EQ(issuer->active()->status, QStringLiteral("authorized"));
    EXPECT_EQ(issuer->message(), QStringLiteral("Documento fiscal autorizado."));
    QStringList texts;
    for (const auto& args : messages)
        texts << args.at(0).toString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Consultando DGI Panamá…")));
    EXPECT_EQ(prints, 1);
    EXPECT_EQ(printedId, 90);
    // The print gets the invoice number along with the codes, not the status fields of the reply.
    EXPECT_EQ(printedRaw, (QJsonObject{{"invoice_no", "F-90"}, {"cufe", "CUFE-90"}, {"document_number", "0001"}}));
    // The wish is cleared in the store, so a row read again no longer asks for a print.
    EXPECT_FALSE(stored(QStringLiteral("u-90"))->wantsPrint);

    // A later refresh, or a queue run alongside, prints nothing more. The
    // queue run the sale started may still be reading the document: it ends
    // first, so that only the refresh asks again.
    awaitTask(issuer->processQueue());
    const int asked = statusRequests(90);
    issuer->retryActive();
    awaitTask(issuer->processQueue());
    // The refresh adds one read, and the queue run adds none because the authorized row is closed.
    // Hence exactly asked + 1.
    ORBEL_TRY_COMPARE(statusRequests(90), asked + 1);
    EXPECT_EQ(prints, 1);
}

// A final refusal from the server and the text the sheet should end on.
struct StopCase {
    const char* name;
    QJsonObject reply;
    QString message;
};

TEST_F(PollingTest, RefusedDocumentStopsThePollAtOnce)
{
    // The error text is preferred for the message; the status label is used when the reply has no
    // error.
    const StopCase cases[] = {
        {"rejected with error", {{"status", "rejected"}, {"status_label", "Rechazada"}, {"error_message", "RUC inválido"}},
         QStringLiteral("RUC inválido")},
        {"failed without error", {{"status", "failed"}, {"status_label", "No emitida"}}, QStringLiteral("No emitida")},
    };
    qint64 id = 60;
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        serveStatuses(id, {status(c.reply)});
        store(row(QStringLiteral("u-%1").arg(id), id, QStringLiteral("queued")));
        issuer->setActive(issuer->fiscalJob(QStringLiteral("u-%1").arg(id)));
        // The active document and the raised flag come before startPolling(), because the loop
        // asks about the active document and ends on a pass that finds the flag down.
        issuer->setShowWait(true);
        issuer->startPolling();
        ORBEL_TRY_VERIFY(!issuer->isPolling());
        // Exactly one read: the first refusal decides, and no second pass follows.
        EXPECT_EQ(statusRequests(id), 1);
        EXPECT_EQ(issuer->message(), c.message);
    }
}

TEST_F(PollingTest, PollGivesUpAfterNinetyPasses)
{
    // Undecided statuses keep the loop going; a second start replaces the
    // first loop instead of adding one.
    serveStatuses(70, {status({{"status", "queued"}}), status({{"status", "none"}}), status({{"status", "espera"}})});
    store(row(QStringLiteral("u-70"), 70, QStringLiteral("queued")));
    issuer->setActive(issuer->fiscalJob(QStringLiteral("u-70")));
    issuer->setShowWait(true);
    issuer->startPolling();
    issuer->startPolling();
    // Ninety passes take a while, so the wait is given up to 30 seconds.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!issuer->isPolling(), 30000);
    // If the second startPolling() had added a loop, reads from both would be counted and the
    // total would go past the limit.
    EXPECT_EQ(statusRequests(70), FiscalIssuer::kMaxPolls);
    // Giving up ends the reads but leaves the sheet open for the user to close or retry.
    EXPECT_TRUE(issuer->showWait());
}

TEST_F(PollingTest, ClosingTheWaitSheetEndsThePoll)
{
    serveStatuses(71, {status({{"status", "queued"}})});
    store(row(QStringLiteral("u-71"), 71, QStringLiteral("queued")));
    issuer->setActive(issuer->fiscalJob(QStringLiteral("u-71")));
    issuer->setShowWait(true);
    // A short interval lets several passes fit into the waits below; it is set before the loop
    // starts.
    issuer->setPollInterval(std::chrono::milliseconds(20));
    issuer->startPolling();
    // Two reads prove that the loop repeats, so the stop below is a real one.
    ORBEL_TRY_VERIFY(statusRequests(71) >= 2);

    issuer->dismissWait();
    EXPECT_FALSE(issuer->isPolling());
    EXPECT_FALSE(issuer->showWait());
    // Closing the sheet lowers the flag but keeps the active document.
    ASSERT_TRUE(issuer->active());
    const int seen = statusRequests(71);
    QSignalSpy requests(&server, &FakeBackend::requestReceived);
    // Silence for 200 ms, ten intervals of 20 ms, shows that the loop is over.
    EXPECT_FALSE(requests.wait(200));
    // One read may already have been on its way when the sheet was closed, so one more than seen
    // is allowed.
    EXPECT_LE(statusRequests(71), seen + 1);

    // Lowering the flag another way ends the loop on its next pass.
    issuer->setShowWait(true);
    issuer->startPolling();
    // More than the allowed straggler, so these reads must come from the new loop.
    ORBEL_TRY_VERIFY(statusRequests(71) > seen + 1);
    issuer->setShowWait(false);
    ORBEL_TRY_VERIFY(!issuer->isPolling());
}

TEST_F(PollingTest, RefreshOfASaleNotYetOnTheServerOnlyExplains)
{
    // The placeholder has no server id, so a retry has nothing to ask about and explains the wait
    // instead. The text then depends on the connection.
    issuer->beginSubmitting(QStringLiteral("F-1"), QStringLiteral("Ana"), 5);
    issuer->retryActive();
    ORBEL_TRY_COMPARE(issuer->message(), QStringLiteral("La venta se está enviando al servidor…"));
    setOnline(false);
    issuer->retryActive();
    ORBEL_TRY_COMPARE(issuer->message(), QStringLiteral("Sin conexión. La factura fiscal se emitirá al recuperar internet."));
    EXPECT_TRUE(server.requests().isEmpty());
}

// An offline taxed sale the server then refuses: its document will never be
// issued, and the sheet says why instead of "being sent" for ever. Sent again
// and taken, the document is due after all.
TEST_F(PollingTest, ASaleTheServerRefusesClosesItsDocumentAndTheSheetSaysWhy)
{
    const QJsonObject sale{{"invoice_no", "F-9"}, {"final_total", 5}, {"products", QJsonArray()}};
    // The sale has to be stored first, because sendOutboxRow() below is given just its uuid and
    // the token.
    ASSERT_TRUE(AppDatabase::shared().insertSale(QStringLiteral("s-9"), QStringLiteral("F-9"), 1, std::nullopt, 5, sale, {}));
    // The sale is queued while offline so that its document waits without a server id, then the
    // connection returns for the sending.
    setOnline(false);
    issuer->enqueueSale(QStringLiteral("s-9"), 0, QStringLiteral("F-9"), QStringLiteral("Ana"), 5, QJsonObject(), true);
    ASSERT_TRUE(issuer->showWait());
    setOnline(true);

    // The refusal's message, "Caja cerrada", becomes part of the sentence shown on the sheet.
    server.on("POST", "sell", FakeBackend::Reply::json(QJsonObject{{"message", "Caja cerrada"}}, 422));
    const PushReplies::Delivery refused =
        awaitTask(SyncEngine::shared().sendOutboxRow(QStringLiteral("s-9"), QStringLiteral("tok-fiscal")));
    (void)refused;
    const QString why = QStringLiteral("El servidor rechazó la venta: Caja cerrada. No se emitirá el documento fiscal.");
    // The test does not tell the issuer of the refusal; with the sheet open it finds out by
    // itself, so the message is polled for.
    ORBEL_TRY_COMPARE(issuer->message(), why);
    ASSERT_TRUE(stored("s-9"));
    EXPECT_EQ(stored("s-9")->status, QStringLiteral("rejected"));
    EXPECT_EQ(stored("s-9")->lastError, why);
    // "Reintentar" on the sheet keeps saying it, and asks the server nothing.
    const int asked = int(server.requests().size());
    issuer->retryActive();
    // There is no event to wait for when nothing should happen, so a request gets 50 ms to turn
    // up.
    QTest::qWait(50);
    EXPECT_EQ(issuer->message(), why);
    EXPECT_EQ(int(server.requests().size()), asked);

    // Corrected and sent again from the sync pane: taken, the document is due.
    AppDatabase::shared().retryOutbox(QStringLiteral("s-9"));
    server.on("POST", "sell", FakeBackend::Reply::json(QJsonObject{{"id", 77}, {"invoice_no", "F-9"}}));
    serveStatuses(77, {status(QJsonObject{{"status", "sent"}})});
    const PushReplies::Delivery taken =
        awaitTask(SyncEngine::shared().sendOutboxRow(QStringLiteral("s-9"), QStringLiteral("tok-fiscal")));
    ASSERT_TRUE(taken.taken);
    // What the push tells the issuer of a sale it sent (the counter's own
    // send enqueues the document itself).
    issuer->saleSynced(QStringLiteral("s-9"), taken.serverId, taken.invoice);
    ORBEL_TRY_VERIFY(stored("s-9") && stored("s-9")->serverId == 77);
    // Attaching the id may leave "queued", and the queue run then brings "sent". Either is right,
    // so the check just rules out the refusal.
    EXPECT_NE(stored("s-9")->status, QStringLiteral("rejected"));
    // The refusal text must go with the refusal, or the row would still claim that no document
    // will be issued.
    EXPECT_TRUE(stored("s-9")->lastError.isEmpty());
}

// An edit of a server sale the server refuses: the sale it holds, and its
// document, stay as they were; the sheet does not say the document is lost.
TEST_F(PollingTest, ARefusedEditLeavesTheSaleAndItsDocumentAsTheyWere)
{
    const QJsonObject sale{{"invoice_no", "F-40"}, {"final_total", 6}, {"products", QJsonArray()}};
    // Unlike the insert in the test above, this one also passes server id 40 and the earlier sale.
    // That makes it an edit of a sale the server holds, and it decides which of the two refusal
    // texts is used.
    ASSERT_TRUE(AppDatabase::shared().insertSale(QStringLiteral("e-40"), QStringLiteral("F-40"), 1, std::nullopt, 6, sale,
                                                 {}, qint64(40), sale));
    setOnline(false);
    issuer->enqueueSale(QStringLiteral("e-40"), 0, QStringLiteral("F-40"), QStringLiteral("Ana"), 6, QJsonObject(), true);
    // The refusal is written straight to the outbox, without a request, so the test can stay
    // offline.
    AppDatabase::shared().markOutboxRejected(0, QStringLiteral("e-40"), QStringLiteral("Caja cerrada"));
    // Called directly so that the sheet looks up the sale's fate now and not on a later poll pass.
    issuer->followUnsentSale();
    const QString why =
        QStringLiteral("El servidor rechazó el cambio de la venta: Caja cerrada. La venta y su documento fiscal quedan como estaban.");
    ASSERT_TRUE(stored("e-40"));
    EXPECT_EQ(stored("e-40")->lastError, why);
    EXPECT_EQ(stored("e-40")->statusLabel, QStringLiteral("Cambio rechazado"));
    EXPECT_EQ(issuer->message(), why);
    // The row counts as closed, so it no longer adds to the number of documents still to be
    // settled.
    EXPECT_EQ(issuer->openCount(), 0);
}

TEST_F(PollingTest, AnAnswerForAnotherDocumentDoesNotTakeTheSheetBack)
{
    // The delay leaves time to move the sheet to "b" while the answer for "a" is still on its way.
    server.on("GET", QStringLiteral("sell/5/fiscal-status"),
              FakeBackend::Reply::json(QJsonObject{{"status", "rejected"}}).delayed(100));
    store(row(QStringLiteral("a"), 5, QStringLiteral("queued")));
    store(row(QStringLiteral("b"), 6, QStringLiteral("queued")));
    issuer->setActive(issuer->fiscalJob(QStringLiteral("a")));
    issuer->retryActive();
    // The question about "a" must be out before the switch, or the retry could end up asking about
    // "b".
    ORBEL_TRY_COMPARE(statusRequests(5), 1);
    issuer->setActive(issuer->fiscalJob(QStringLiteral("b")));
    // The late answer is still stored in the row it belongs to; it is the sheet that must not
    // follow it.
    ORBEL_TRY_COMPARE(stored(QStringLiteral("a"))->status, QStringLiteral("rejected"));
    QCoreApplication::processEvents();
    EXPECT_EQ(issuer->active()->uuid, QStringLiteral("b"));
}

TEST_F(PollingTest, RefreshWithoutTokenChangesNothing)
{
    setToken(QString());
    store(row(QStringLiteral("u-5"), 5, QStringLiteral("queued")));
    issuer->setActive(issuer->fiscalJob(QStringLiteral("u-5")));
    // Without a token the retry does not even change the message, so the text is compared with the
    // one from before.
    const QString before = issuer->message();
    issuer->retryActive();
    QCoreApplication::processEvents();
    EXPECT_EQ(issuer->message(), before);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Discarded with the sync pane's button: the server's queue and status never
// bring the row back, and it is not sent again.
TEST_F(PollingTest, DiscardedDocumentStaysDiscardedAndIsNeverSentAgain)
{
    // One sale made here and one learnt from the server's queue, both refused and thus still open
    // until they are discarded.
    store(row(QStringLiteral("u-57"), 57, QStringLiteral("rejected"), QStringLiteral("Rechazada")));
    store(row(QStringLiteral("srv-77"), 77, QStringLiteral("failed"), QStringLiteral("Fallida")));
    // Discarding keeps the row and sets it to "cancelled". Because it is still there, the server's
    // entry for the same id finds it and does not create a new one.
    AppDatabase::shared().discardFiscal(QStringLiteral("u-57"));
    AppDatabase::shared().discardFiscal(QStringLiteral("srv-77"));
    server.on("GET", QStringLiteral("fiscal/queue"),
              FakeBackend::Reply::json(QJsonArray{
                  QJsonObject{{"transaction_id", 57}, {"status", "rejected"}, {"status_label", "Rechazada"}},
                  QJsonObject{{"id", 77}, {"status", "failed"}, {"status_label", "Fallida"}},
              }));
    // Answers are ready for both ids, so the zero counts below mean that nobody asked, not that a
    // request failed.
    for (qint64 id : {57, 77})
        serveStatuses(id, {status({{"status", "rejected"}})});

    awaitTask(issuer->processQueue());
    // A second run starts from what the first one left, so a row brought back by the first would
    // be sent here.
    awaitTask(issuer->processQueue());

    for (const char* uuid : {"u-57", "srv-77"}) {
        SCOPED_TRACE(uuid);
        EXPECT_EQ(stored(QString::fromLatin1(uuid))->status, QStringLiteral("cancelled"));
    }
    // The discarded sale must not return as a server copy under another uuid either.
    EXPECT_FALSE(stored(QStringLiteral("srv-57")));
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(issuer->openCount(), 0);
    for (qint64 id : {57, 77}) {
        EXPECT_EQ(refreshRequests(id), 0);
        EXPECT_EQ(statusRequests(id), 0);
    }
}

} // namespace
} // namespace fiscaltest
