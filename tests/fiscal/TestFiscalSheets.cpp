/*
 * Checks the wait sheet, which shows one fiscal document, and the queue sheet, which lists them.
 * Both draw on the issuer: it holds the active document, the flags for the open sheets and the
 * polling state, while the controllers turn these into labels, colours and button states. Tests
 * store rows in the database, reload the issuer or make a document active, then read the
 * controller or find the widgets by object name. Clicks and keys travel the other way and are
 * judged by the issuer's flags afterwards.
 */
#include "FiscalTestSupport.h"

#include "fiscal/FiscalIssuer.h"
#include "fiscal/FiscalPrintBridge.h"
#include "fiscal/FiscalQueueDelegate.h"
#include "fiscal/FiscalQueueModel.h"
#include "fiscal/FiscalQueueSheet.h"
#include "fiscal/FiscalQueueSheetController.h"
#include "fiscal/FiscalWaitSheet.h"
#include "fiscal/FiscalWaitSheetController.h"
#include "printing/PrintSettings.h"
#include "support/QtWait.h"
#include "support/AwaitTask.h"

#include <QAbstractItemModelTester>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

using orbel::test::FakeBackend;

namespace fiscaltest {
namespace {

using SheetTest = FiscalFixture;

// Expected badge colours come from the phases themselves, so a new tint does not break these
// tests, but a badge that takes the wrong phase does.
const QColor kOrange = FiscalPhases::tint(FiscalPhase::retry);
const QColor kRed = FiscalPhases::tint(FiscalPhase::rejected);
const QColor kGreen = FiscalPhases::tint(FiscalPhase::authorized);

// One active status and what the wait sheet must make of it. The pill text follows from the phase,
// but canRetry does not: two statuses in the same phase can differ there.
struct PhaseCase {
    const char* status; // nullptr: no active document
    FiscalPhase phase;
    const char* pill;
    bool canRetry;
    const char* close;
};

TEST_F(SheetTest, WaitSheetStateFollowsTheActiveStatus)
{
    // Letter case matters in part. Authorised and rejected are recognised in any of the spellings
    // listed, so "AUTHORIZED" still ends in "Listo", while "QUEUED" is not taken for "queued" and
    // falls to the retry phase, as "cancelled" and "none" do. The retry button needs the exact
    // lower-case status: "Rejected" is drawn as rejected but offers no retry, "rejected" does.
    // "sent" and "processing" wait like "queued", yet cannot be retried.
    const PhaseCase cases[] = {
        {nullptr, FiscalPhase::retry, "Reintento", false, "Ocultar"},
        {"queued", FiscalPhase::waiting, "En proceso", true, "Ocultar"},
        {"pending", FiscalPhase::waiting, "En proceso", true, "Ocultar"},
        {"offline", FiscalPhase::waiting, "En proceso", true, "Ocultar"},
        {"sent", FiscalPhase::waiting, "En proceso", false, "Ocultar"},
        {"processing", FiscalPhase::waiting, "En proceso", false, "Ocultar"},
        {"authorized", FiscalPhase::authorized, "Autorizado", false, "Listo"},
        {"AUTHORIZED", FiscalPhase::authorized, "Autorizado", false, "Listo"},
        {"QUEUED", FiscalPhase::retry, "Reintento", false, "Ocultar"},
        {"cancelled", FiscalPhase::retry, "Reintento", false, "Ocultar"},
        {"failed", FiscalPhase::rejected, "Rechazado", true, "Ocultar"},
        {"Rejected", FiscalPhase::rejected, "Rechazado", false, "Ocultar"},
        {"rejected", FiscalPhase::rejected, "Rechazado", true, "Ocultar"},
        {"none", FiscalPhase::retry, "Reintento", false, "Ocultar"},
    };
    // One controller serves all cases, so each pass also proves that nothing is left over from the
    // previous status.
    FiscalWaitSheetController controller(issuer);
    for (const PhaseCase& c : cases) {
        // Names the failing case in the output. The first case has no status text to print, hence
        // the substitute.
        SCOPED_TRACE(c.status ? c.status : "no document");
        if (c.status)
            issuer->setActive(row(QStringLiteral("u"), 1, QString::fromLatin1(c.status)));
        else
            issuer->setActive(std::nullopt);
        EXPECT_EQ(controller.phase(), c.phase);
        EXPECT_EQ(controller.phaseLabel(), QString::fromUtf8(c.pill));
        EXPECT_EQ(controller.canRetry(), c.canRetry);
        EXPECT_EQ(controller.closeTitle(), QString::fromUtf8(c.close));
        EXPECT_EQ(controller.closeSymbol(), c.phase == FiscalPhase::authorized ? QStringLiteral("checkmark")
                                                                               : QStringLiteral("eye.slash"));
        EXPECT_EQ(controller.hasDetails(), c.status != nullptr);
    }
    // The waiting phase has no symbol of its own; the sheet shows a spinning sign for it instead.
    EXPECT_EQ(FiscalPhases::symbol(FiscalPhase::retry), QStringLiteral("arrow.clockwise.circle.fill"));
    EXPECT_EQ(FiscalPhases::symbol(FiscalPhase::authorized), QStringLiteral("checkmark.seal.fill"));
    EXPECT_EQ(FiscalPhases::symbol(FiscalPhase::rejected), QStringLiteral("xmark.octagon.fill"));
    EXPECT_TRUE(FiscalPhases::symbol(FiscalPhase::waiting).isEmpty());
}

TEST_F(SheetTest, DetailCardShowsOnlyWhatTheDocumentHas)
{
    FiscalWaitSheetController controller(issuer);
    using Row = FiscalWaitSheetController::DetailRow;

    // Only the status and total are filled in. Without a status label the raw status is shown, and
    // the empty number, CUFE and error leave no row behind.
    FiscalQueueRow bare = row(QStringLiteral("u"), 1, QStringLiteral("sent"));
    bare.total = 12.5;
    issuer->setActive(bare);
    EXPECT_EQ(controller.detailRows(),
              (QList<Row>{{QStringLiteral("Estado"), QStringLiteral("sent")}, {QStringLiteral("Total"), QStringLiteral("$12.50"), true}}));

    // Now each optional field has a value. The label "Enviada" replaces the raw "sent", and the
    // total keeps its row even at zero, as "$0.00", always in last place here.
    FiscalQueueRow full = bare;
    full.total = 0;
    full.statusLabel = QStringLiteral("Enviada");
    full.documentNumber = QStringLiteral("0009");
    full.cufe = QStringLiteral("FE-1");
    full.lastError = QStringLiteral("Sin respuesta");
    issuer->setActive(full);
    EXPECT_EQ(controller.detailRows(), (QList<Row>{{QStringLiteral("Estado"), QStringLiteral("Enviada")},
                                                   {QStringLiteral("Número fiscal"), QStringLiteral("0009")},
                                                   {QStringLiteral("CUFE"), QStringLiteral("FE-1")},
                                                   {QStringLiteral("Detalle"), QStringLiteral("Sin respuesta")},
                                                   {QStringLiteral("Total"), QStringLiteral("$0.00"), true}}));

    EXPECT_EQ(controller.title(), QStringLiteral("Facturación electrónica"));
    // The same controller picks up the new name without being told, so the title is read from the
    // settings when asked for and not kept from construction. The check before this one relies on
    // the key not being set yet.
    QSettings().setValue(QStringLiteral("orbelpos_active_tax_name"), QStringLiteral("DGI"));
    EXPECT_EQ(controller.title(), QStringLiteral("DGI"));
}

TEST_F(SheetTest, QueueBlockListsTheFirstFiveOpenRows)
{
    FiscalWaitSheetController controller(issuer);
    // Watches the model from before the first row arrives, so that the changes made by each reload
    // below are checked for consistency too.
    QAbstractItemModelTester tester(controller.queueBlock());
    EXPECT_EQ(controller.badgeCount(), 0);

    // Authorised and cancelled documents are closed: they must add neither a row to the block nor
    // a number to the badge.
    store(row(QStringLiteral("done"), 1, QStringLiteral("authorized")), QStringLiteral("2024-01-01T00:00:00Z"));
    store(row(QStringLiteral("hidden"), 2, QStringLiteral("cancelled")), QStringLiteral("2024-01-01T00:00:01Z"));
    issuer->reload();
    EXPECT_EQ(controller.queueBlock()->rowCount(), 0);
    EXPECT_EQ(controller.badgeCount(), 0);

    // The timestamps run from second 00 for open-0 to second 06 for open-6. The single digit after
    // the fixed zero is enough for these seven rows only up to ten.
    for (int i = 0; i < 7; ++i)
        store(row(QStringLiteral("open-%1").arg(i), 10 + i, QStringLiteral("queued"), QStringLiteral("En cola %1").arg(i)),
              QStringLiteral("2024-01-02T00:00:0%1Z").arg(i));
    issuer->reload();
    // The badge counts all seven open rows while the block stops at five. With the newest first,
    // the top row is open-6.
    EXPECT_EQ(controller.badgeCount(), 7);
    FiscalQueueModel* block = controller.queueBlock();
    ASSERT_EQ(block->rowCount(), 5);
    const QModelIndex first = block->index(0);
    EXPECT_EQ(first.data(FiscalQueueModel::UuidRole).toString(), QStringLiteral("open-6"));
    EXPECT_EQ(first.data(FiscalQueueModel::BadgeTextRole).toString(), QStringLiteral("En cola 6"));
    // The status area may draw the same document as in process; the block
    // shows it for another attempt.
    EXPECT_EQ(first.data(FiscalQueueModel::BadgeColorRole).value<QColor>(), kOrange);
}

TEST_F(SheetTest, WaitSheetDrawsTheDocumentAndItsButtons)
{
    // The sheet is built before there is a document, so what it shows later must come from
    // following the issuer.
    FiscalWaitSheet sheet(issuer);
    FiscalQueueRow doc = row(QStringLiteral("u-8"), 8, QStringLiteral("queued"), QStringLiteral("En cola fiscal"));
    doc.invoiceNo = QStringLiteral("F-0008");
    doc.total = 12.5;
    store(doc);
    issuer->reload();
    issuer->setActive(issuer->fiscalJob(QStringLiteral("u-8")));
    issuer->setShowWait(true);
    // The server keeps answering "queued", so a poll that finishes during the checks does not move
    // the sheet to another phase.
    serveStatuses(8, {status({{"status", "queued"}})});
    sheet.show();
    // Child widgets report isVisible() as true only when their window is shown too, so the
    // visibility checks have to come after this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // The test never calls startPolling: raising the wait flag and showing the sheet must be
    // enough.
    EXPECT_TRUE(issuer->isPolling());

    // The tests reach the widgets by object name. A renamed widget yields a null pointer here, so
    // names in the sheet and in these tests have to change together.
    auto label = [&](const char* name) { return sheet.findChild<QLabel*>(QString::fromLatin1(name)); };
    auto button = [&](const char* name) { return sheet.findChild<QPushButton*>(QString::fromLatin1(name)); };
    EXPECT_EQ(label("headerTitle")->text(), QStringLiteral("Facturación electrónica"));
    EXPECT_EQ(label("headerSubtitle")->text(), QStringLiteral("Emisión de documento fiscal"));
    EXPECT_EQ(label("openBadgeCount")->text(), QStringLiteral("1"));
    EXPECT_TRUE(label("invoiceLabel")->isVisible());
    EXPECT_EQ(label("invoiceLabel")->text(), QStringLiteral("F-0008"));
    // The document was given no contact name, and the sheet hides the label instead of leaving a
    // blank line.
    EXPECT_FALSE(label("contactLabel")->isVisible());
    EXPECT_EQ(label("phasePill")->text(), QStringLiteral("En proceso"));
    EXPECT_TRUE(sheet.findChild<QWidget*>(QStringLiteral("phaseSign"))->property("spinning").toBool());
    EXPECT_EQ(label("detailStatusValue")->text(), QStringLiteral("En cola fiscal"));
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("detailCufe"))->isVisible());
    EXPECT_EQ(label("detailTotalValue")->text(), QStringLiteral("$12.50"));
    EXPECT_TRUE(sheet.findChild<QWidget*>(QStringLiteral("queueBlock"))->isVisible());
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("offlineBanner"))->isVisible());
    EXPECT_EQ(button("continueButton")->text(), QStringLiteral("Seguir vendiendo"));
    EXPECT_TRUE(button("retryButton")->isVisible());
    EXPECT_EQ(button("closeButton")->text(), QStringLiteral("Ocultar"));

    // The document is authorised while the sheet is open.
    FiscalQueueRow done = *issuer->active();
    // The change is made on a copy and handed back through setActive; the stored row stays queued.
    done.status = QStringLiteral("authorized");
    done.statusLabel = QStringLiteral("Autorizada");
    done.cufe = QStringLiteral("FE-8");
    issuer->setActive(done);
    // Nothing waits between setActive and these checks, so the sheet has to redraw within that
    // call and not on a later pass of the event loop.
    EXPECT_EQ(label("phasePill")->text(), QStringLiteral("Autorizado"));
    EXPECT_EQ(sheet.findChild<QWidget*>(QStringLiteral("phaseSign"))->property("symbol").toString(),
              QStringLiteral("checkmark.seal.fill"));
    EXPECT_TRUE(sheet.findChild<QWidget*>(QStringLiteral("detailCufe"))->isVisible());
    EXPECT_FALSE(button("retryButton")->isVisible());
    EXPECT_EQ(button("closeButton")->text(), QStringLiteral("Listo"));

    // Offline shows the banner without closing the sheet.
    setOnline(false);
    EXPECT_TRUE(sheet.findChild<QWidget*>(QStringLiteral("offlineBanner"))->isVisible());
    setOnline(true);
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("offlineBanner"))->isVisible());
    EXPECT_TRUE(sheet.isVisible());

    // Continuing to sell must do three things at once: announce the close exactly once, lower the
    // wait flag and stop the polling.
    QSignalSpy closed(&sheet, &FiscalWaitSheet::closed);
    QTest::mouseClick(button("continueButton"), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(issuer->showWait());
    EXPECT_FALSE(issuer->isPolling());
}

// A sale the server refused never reached it: its document is not open, the
// badge and the queue block leave it out, and the sheet offers no retry that
// could not succeed (the sale itself is sent again from the sync pane).
TEST_F(SheetTest, ARefusedSaleIsNoOpenDocumentAndOffersNoRetry)
{
    // Sale id 0 marks a sale that has no id on the server. That is what sets this row apart from
    // u-t below, which has the same "rejected" status but belongs to sale 6. It also gets the
    // newest timestamp, so it would head the list if it were wrongly counted as open.
    FiscalQueueRow refused = row(QStringLiteral("u-r"), 0, QStringLiteral("rejected"), QStringLiteral("Venta rechazada"));
    refused.lastError = QStringLiteral("El servidor rechazó la venta: Caja cerrada. No se emitirá el documento fiscal.");
    store(refused, QStringLiteral("2024-01-02T00:00:02Z"));
    store(row(QStringLiteral("u-q"), 5, QStringLiteral("queued"), QStringLiteral("En cola fiscal")),
          QStringLiteral("2024-01-02T00:00:01Z"));
    // Refused by the tax office: that document is open and may be asked for again.
    store(row(QStringLiteral("u-t"), 6, QStringLiteral("rejected"), QStringLiteral("Rechazada")),
          QStringLiteral("2024-01-02T00:00:00Z"));
    issuer->reload();
    // Three rows are stored and two count: u-q at second 01 and u-t at second 00, newest first.
    EXPECT_EQ(issuer->openCount(), 2);
    QStringList open;
    for (const FiscalQueueRow& r : AppDatabase::shared().fiscalJobs(true))
        open << r.uuid;
    EXPECT_EQ(open, (QStringList{QStringLiteral("u-q"), QStringLiteral("u-t")}));

    FiscalWaitSheet sheet(issuer);
    // A refused sale can still be looked at in the sheet, with the rejected pill, although it is
    // missing from the badge.
    issuer->setActive(issuer->fiscalJob(QStringLiteral("u-r")));
    issuer->setShowWait(true);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("openBadgeCount"))->text(), QStringLiteral("2"));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("phasePill"))->text(), QStringLiteral("Rechazado"));
    EXPECT_FALSE(sheet.findChild<QPushButton*>(QStringLiteral("retryButton"))->isVisible());
    // A second controller on the same issuer gives access to the block's model without going
    // through the sheet's widgets.
    FiscalWaitSheetController controller(issuer);
    ASSERT_EQ(controller.queueBlock()->rowCount(), 2);
    EXPECT_EQ(controller.queueBlock()->index(0).data(FiscalQueueModel::UuidRole).toString(), QStringLiteral("u-q"));

    // Same status and same phase as before, but with a real sale id: the button returns as soon as
    // the active document changes.
    issuer->setActive(issuer->fiscalJob(QStringLiteral("u-t")));
    EXPECT_TRUE(sheet.findChild<QPushButton*>(QStringLiteral("retryButton"))->isVisible());
}

TEST_F(SheetTest, WaitSheetWithoutDocumentOffersOnlyHiding)
{
    FiscalWaitSheet sheet(issuer);
    issuer->setShowWait(true);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // With no active document and an empty queue, the parts that depend on either one are hidden,
    // not drawn empty.
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("detailCard"))->isVisible());
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("invoiceLabel"))->isVisible());
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("openBadge"))->isVisible());
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("queueBlock"))->isVisible());
    EXPECT_FALSE(sheet.findChild<QPushButton*>(QStringLiteral("retryButton"))->isVisible());
    // The retry phase is also the fallback for no document, so the pill reads "Reintento" while
    // the retry button stays hidden.
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("phasePill"))->text(), QStringLiteral("Reintento"));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("messageLabel"))->text(),
              QStringLiteral("Esperando al servidor fiscal…"));

    // Escape takes the sheet down and lowers the flag.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(issuer->showWait());
}

TEST_F(SheetTest, RetryButtonAsksTheServerAgain)
{
    FiscalWaitSheet sheet(issuer);
    // Two answers in order: the first poll finds the rejection, and the second is there for the
    // request made after the button is pressed.
    serveStatuses(14, {status({{"status", "rejected"}, {"error_message", "RUC inválido"}}),
                       status({{"status", "authorized"}, {"status_label", "Autorizada"}})});
    store(row(QStringLiteral("u-14"), 14, QStringLiteral("queued")));
    issuer->setActive(issuer->fiscalJob(QStringLiteral("u-14")));
    issuer->setShowWait(true);
    sheet.show();
    // The stored row starts as queued, so this pill can appear only after the first answer has
    // arrived and been applied. The server's error text then shows both as the message and in the
    // detail card.
    ORBEL_TRY_COMPARE(sheet.findChild<QLabel*>(QStringLiteral("phasePill"))->text(), QStringLiteral("Rechazado"));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("messageLabel"))->text(), QStringLiteral("RUC inválido"));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("detailErrorValue"))->text(), QStringLiteral("RUC inválido"));

    QTest::mouseClick(sheet.findChild<QPushButton*>(QStringLiteral("retryButton")), Qt::LeftButton);
    ORBEL_TRY_COMPARE(sheet.findChild<QLabel*>(QStringLiteral("phasePill"))->text(), QStringLiteral("Autorizado"));
    // One click sends one refresh request. The rejection before it came from ordinary polling and
    // must not have asked for a refresh.
    EXPECT_EQ(refreshRequests(14), 1);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("messageLabel"))->text(), QStringLiteral("Documento fiscal autorizado."));
}

TEST_F(SheetTest, QueueSheetButtonFollowsConnectionAndQueueRuns)
{
    FiscalQueueSheetController controller(issuer);
    // An empty queue does not disable the button; only the connection and a run in progress do.
    EXPECT_TRUE(controller.isEmpty());
    EXPECT_EQ(controller.subtitle(), QStringLiteral("Facturación electrónica"));
    EXPECT_EQ(controller.buttonTitle(), QStringLiteral("Procesar cola"));
    EXPECT_TRUE(controller.buttonEnabled());
    EXPECT_EQ(controller.buttonOpacity(), 1.0);

    setOnline(false);
    EXPECT_FALSE(controller.buttonEnabled());
    EXPECT_EQ(controller.buttonOpacity(), 0.45);
    setOnline(true);

    // The delay of 100 ms keeps the run open long enough to see the button's busy state, which is
    // checked straight after processQueue returns.
    server.on("GET", QStringLiteral("fiscal/queue"),
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray()}}).delayed(100));
    QSignalSpy changed(&controller, &FiscalQueueSheetController::changed);
    controller.processQueue();
    EXPECT_EQ(controller.buttonTitle(), QStringLiteral("Procesando…"));
    EXPECT_FALSE(controller.buttonEnabled());
    ORBEL_TRY_COMPARE(controller.buttonTitle(), QStringLiteral("Procesar cola"));
    EXPECT_TRUE(controller.buttonEnabled());
    // At least one signal for the start of the run and one for its end; more are allowed.
    EXPECT_GE(changed.count(), 2);
}

// One stored row and the badge it must get. With an empty label the badge falls back to the raw
// status, in the letter case it was stored in.
struct BadgeCase {
    const char* status;
    const char* label;
    const char* badge;
    QColor color;
};

TEST_F(SheetTest, QueueSheetRowsShowTotalsAndStatusBadges)
{
    // "REJECTED" keeps its capitals as text and still turns red. Waiting documents such as
    // "queued" are orange here, although the wait sheet draws them as in process.
    const BadgeCase cases[] = {
        {"REJECTED", "", "REJECTED", kRed},
        {"failed", "No emitida", "No emitida", kRed},
        {"authorized", "Autorizada", "Autorizada", kGreen},
        {"none", "", "none", kOrange},
        {"queued", "En cola fiscal", "En cola fiscal", kOrange},
        {"offline", "", "offline", kOrange},
    };
    int i = 0;
    for (const BadgeCase& c : cases) {
        FiscalQueueRow r = row(QStringLiteral("b%1").arg(i), i + 1, QString::fromLatin1(c.status), QString::fromUtf8(c.label));
        r.total = 1234.5;
        // Rows are listed newest first, so the seconds count down: case 0 gets 59 and case 5 gets
        // 54. The model's order then matches the table, and the loop below can use one index for
        // both. The arguments after the number pad it to two digits.
        store(r, QStringLiteral("2024-01-01T00:00:%1Z").arg(59 - i, 2, 10, QLatin1Char('0')));
        ++i;
    }
    FiscalQueueSheetController controller(issuer);
    QAbstractItemModelTester tester(controller.model());
    // The test calls no reload of its own; the rows have to be in the model once the sheet has
    // been reported as shown.
    controller.shown();
    // All six are listed, the authorised one included, unlike the wait sheet's block, which holds
    // open rows only.
    ASSERT_EQ(controller.model()->rowCount(), 6);
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(cases[r].status);
        const QModelIndex index = controller.model()->index(r);
        EXPECT_EQ(index.data(FiscalQueueModel::BadgeTextRole).toString(), QString::fromUtf8(cases[r].badge));
        EXPECT_EQ(index.data(FiscalQueueModel::BadgeColorRole).value<QColor>(), cases[r].color);
        // 1234.5 becomes "$1,234.50", with a thousands separator and two decimals. The rows have
        // no contact, which the delegate draws as a dash.
        EXPECT_EQ(index.data(FiscalQueueModel::TotalTextRole).toString(), QStringLiteral("$1,234.50"));
        EXPECT_EQ(FiscalQueueDelegate::contactText(index.data(FiscalQueueModel::ContactRole).toString()),
                  QStringLiteral("—"));
    }
}

TEST_F(SheetTest, QueueSheetOpensARowInTheWaitSheet)
{
    FiscalQueueRow doc = row(QStringLiteral("u-3"), 3, QStringLiteral("sent"), QStringLiteral("En DGI"));
    doc.invoiceNo = QStringLiteral("F-3");
    doc.contactName = QStringLiteral("Ana");
    store(doc);
    serveStatuses(3, {status({{"status", "sent"}})});
    // Raised by hand because the sheet is created directly; the last check needs a flag that
    // closing can lower.
    issuer->setShowQueue(true);

    FiscalQueueSheet sheet(issuer);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* content = sheet.findChild<QStackedWidget*>(QStringLiteral("content"));
    EXPECT_EQ(content->currentWidget()->objectName(), QStringLiteral("queuePage"));
    auto* list = sheet.findChild<QListView*>(QStringLiteral("queueList"));
    ASSERT_EQ(list->model()->rowCount(), 1);

    // Item views take mouse events on their viewport, and visualRect gives positions in its
    // coordinates, so the click is sent there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_TRUE(issuer->showWait());
    ASSERT_TRUE(issuer->active());
    EXPECT_EQ(issuer->active()->uuid, QStringLiteral("u-3"));
    EXPECT_TRUE(issuer->isPolling());
    // The wait sheet is opened from the queue without closing it.
    EXPECT_TRUE(sheet.isVisible());
    // Lowers the wait flag again. Without this the keyboard check below would pass on the flag
    // left by the click.
    issuer->dismissWait();

    // From the keyboard as well.
    list->setFocus();
    // Return acts on the current item, so one has to be chosen first.
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(issuer->showWait());
    issuer->dismissWait();

    QTest::mouseClick(sheet.findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(issuer->showQueue());
}

TEST_F(SheetTest, EmptyQueueSheetStillOffersTheQueueButton)
{
    FiscalQueueSheet sheet(issuer);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* content = sheet.findChild<QStackedWidget*>(QStringLiteral("content"));
    // The list and the empty state are pages of one stack; with nothing stored, the empty page
    // must be in front.
    EXPECT_EQ(content->currentWidget()->objectName(), QStringLiteral("emptyState"));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(), QStringLiteral("Nada pendiente"));
    auto* process = sheet.findChild<QPushButton*>(QStringLiteral("processButton"));
    EXPECT_TRUE(process->isEnabled());
    EXPECT_EQ(process->text(), QStringLiteral("Procesar cola"));
    setOnline(false);
    EXPECT_FALSE(process->isEnabled());
    // The cast relies on the button's effect being an opacity effect. The value is the same 0.45
    // the controller reports when offline.
    EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect*>(process->graphicsEffect())->opacity(), 0.45);
}

TEST_F(SheetTest, PrintBridgeTakesThePrintWishFromThisMacsSettings)
{
    setOnline(false);
    FiscalPrintBridge::install(issuer);
    // Automatic printing stays off throughout, so the two sales differ only in the send setting.
    PrintSettings::shared().setAutoPrintInvoiceAfterSale(false);
    PrintSettings::shared().setSendFiscalAfterSale(false);
    issuer->enqueueSale(QStringLiteral("n"), 0, QStringLiteral("F-n"), QString(), 1, {}, false);
    PrintSettings::shared().setSendFiscalAfterSale(true);
    issuer->enqueueSale(QStringLiteral("y"), 0, QStringLiteral("F-y"), QString(), 1, {}, false);
    // The wish is fixed when the sale is queued: "n" keeps its false even though the setting was
    // switched on before this check.
    EXPECT_FALSE(stored(QStringLiteral("n"))->wantsPrint);
    EXPECT_TRUE(stored(QStringLiteral("y"))->wantsPrint);
}

} // namespace
} // namespace fiscaltest
