// The customer signature against FakeBackend: the pad's PNG, the online save
// and reload, the outbox road when offline (and its failure), and the phone
// mode's link and status poll on a clock that does not sleep.
#include "PhotosFixture.h"

#include "photos/MobilePhotoUploadPanel.h"
#include "backend/WriteOutcome.h"
#include "repair/RepairSignatureController.h"
#include "repair/RepairSignatureSheet.h"
#include "repair/SignatureCanvas.h"
#include "repair/RepairPayButton.h"
#include "store/AppDatabase.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/OutboxPusher.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/SignatureShop.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

using namespace photostest;
using orbel::test::awaitTask;
using Stroke = RepairSignatureController::Stroke;

namespace {

// Gives the tests one job sheet, number 71, known both to the fake server's shop and to the
// controllers made here. A test drives a controller or a sheet, then checks three places: the
// requests the server got, the rows in the ob_spool table and the jobSigned signal. Whether there
// is a connection is state of the shared SyncEngine, so it is set before a test and put back after
// it.
class SignatureTest : public PhotosFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because the shop below is built on its server.
        PhotosFixture::SetUp();
        SyncEngine::shared().setTokenProvider([] { return QString(); });
        setOnline(true);
        jobs = {QJsonObject{{"id", 71}, {"job_sheet_no", "JS-0071"}, {"customer_name", "Rita Gómez"}}};
        shop = std::make_unique<orbel::test::SignatureShop>(server, jobs);
        // Built from the same JSON the shop gets, so the id in the request paths and the
        // customer's name in the offline mark agree with it.
        job = *RepairJob::fromJSON(jobs[0]);
        // A new clock for each test, so pauses() holds the waits of that test alone.
        clock = std::make_shared<ManualSyncClock>();
    }

    void TearDown() override
    {
        // The shared engine outlives the test; without this, an offline test would leave the next
        // one offline.
        setOnline(true);
        PhotosFixture::TearDown();
    }

    static void setOnline(bool online) { SyncEngine::shared().monitor()->deliver(online); }

    // Passing std::nullopt stands for a user without a token. The clock is set before the caller
    // can choose a mode, so the poll starts on it.
    std::unique_ptr<RepairSignatureController> controller(std::optional<QString> token = QStringLiteral("tok"))
    {
        auto c = std::make_unique<RepairSignatureController>(job, [token] { return token; });
        c->setClock(clock);
        return c;
    }

    // Drawn at y = 0, the very top of the pad, so a picture that came out upside down would hold
    // its ink in the last rows.
    static Stroke topStroke() { return {{0.1, 0.0}, {0.5, 0.0}, {0.9, 0.0}}; }

    // The count starts again after server.clearRequests(); a test that does not call it must
    // compare with an earlier count.
    int statusRequests() const { return server.requestCount("GET", QStringLiteral("job-sheet/71/signature-status")); }

    QList<QJsonObject> jobs;
    // Tests change its fields while they run, such as the link it hands out or the poll at which
    // it reports a signature.
    std::unique_ptr<orbel::test::SignatureShop> shop;
    RepairJob job;
    std::shared_ptr<ManualSyncClock> clock;
};

// Rows of the image that hold ink (a dark pixel anywhere in the row).
QList<int> inkedRows(const QImage& image)
{
    // Rows are added from the top down, so first() and last() are the upper and lower limits of
    // the ink.
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Grey runs from 0 for black to 255 for white. Below 100 is clearly dark, so pale
            // pixels at a smoothed edge do not widen the stroke.
            if (qGray(image.pixel(x, y)) < 100) {
                rows.append(y);
                // One dark pixel is enough, and stopping here keeps a row from being listed twice.
                break;
            }
        }
    }
    return rows;
}

TEST(SignaturePad, PointsAreNormalisedAndClampedToThePad)
{
    const QSizeF pad(600, 300);
    EXPECT_EQ(RepairSignatureController::normalised({300, 150}, pad), QPointF(0.5, 0.5));
    // Outside points are pulled to the nearest edge: -40 / 600 is below 0 and gives 0, while 320 /
    // 300 is above 1 and gives 1.
    EXPECT_EQ(RepairSignatureController::normalised({-40, 320}, pad), QPointF(0, 1));
    EXPECT_EQ(RepairSignatureController::normalised({900, -1}, pad), QPointF(1, 0));
}

// The top of the pad is the top of the image; a stroke along an edge stays on it.
TEST(SignaturePad, ThePNGIs900By360WithThePadTopAtTheImageTop)
{
    // On a picture 900 wide the stroke runs from x = 90 to x = 810, along row 0.
    const QImage top = QImage::fromData(RepairSignatureController::signaturePNG({{{0.1, 0.0}, {0.9, 0.0}}}), "PNG");
    ASSERT_EQ(top.size(), QSize(900, 360));
    const QList<int> rows = inkedRows(top);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_LE(rows.last(), 3) << "a top stroke must stay in the top rows";
    // A pixel in the bottom row must be pure white: the background is filled and no ink ended up
    // there.
    EXPECT_EQ(qGray(top.pixel(450, 359)), 255);

    // The second stroke has a single point, which must draw nothing. Its row would be 0.9 x 360 =
    // 324, so any ink from it would break the check on the last row.
    const QImage diagonal = QImage::fromData(RepairSignatureController::signaturePNG({{{0, 0.25}, {1, 0.25}}, Stroke{QPointF(0.5, 0.9)}}), "PNG");
    const QList<int> mid = inkedRows(diagonal);
    ASSERT_FALSE(mid.isEmpty());
    // The line lies at 0.25 x 360 = row 90, and its thickness spreads to both sides, to about 88
    // and 92.
    EXPECT_NEAR(mid.first(), 88, 3);
    EXPECT_NEAR(mid.last(), 92, 3);
}

TEST(SignaturePad, APressWithoutMovementLeavesNoStrokeAndDragsAreClamped)
{
    RepairJob job;
    job.id = 5;
    job.number = QStringLiteral("JS-5");
    // No server or connection is set up here: the test only draws and clears, and does not save.
    RepairSignatureSheet sheet(job, nullptr, [] { return std::optional<QString>(); });
    sheet.show();
    SignatureCanvas* canvas = sheet.canvas();
    auto* confirm = sheet.findChild<RepairPayButton*>(QStringLiteral("signatureConfirm"));
    auto* clear = sheet.findChild<QPushButton*>(QStringLiteral("signatureClear"));
    ASSERT_TRUE(canvas && confirm && clear);
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_FALSE(clear->isEnabled());

    // Press and release fall on the same point. Without a move between them there is no stroke,
    // and so nothing to confirm.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_TRUE(sheet.controller().strokes().isEmpty());
    EXPECT_FALSE(confirm->isEnabled());

    // A drag past the right and bottom edges lands on them.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(10, 10));
    // Built by hand so that the point can lie outside the canvas while the left button is held. A
    // move event names no button of its own; the held one goes in the following argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(canvas->width() + 50, canvas->height() + 80), canvas->mapToGlobal(QPointF(0, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the move is handled before the release.
    QCoreApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(canvas->width() - 1, canvas->height() - 1));
    ASSERT_EQ(sheet.controller().strokes().size(), 1);
    // Point 0 is the press at (10, 10) and point 1 is the move, whose fractions are both above 1
    // and are cut to 1.
    EXPECT_EQ(sheet.controller().strokes()[0][1], QPointF(1, 1));
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_TRUE(clear->isEnabled());

    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(sheet.controller().strokes().isEmpty());
    EXPECT_FALSE(confirm->isEnabled());
}

TEST_F(SignatureTest, OnlineSavePostsThenReloadsTheJobSheet)
{
    auto c = controller();
    // The spy must be attached before the save, or it would miss the signal.
    QSignalSpy signedJobs(c.get(), &RepairSignatureController::jobSigned);
    c->addStroke(topStroke());
    awaitTask(c->saveDirect());

    const auto posts = server.requests("POST", QStringLiteral("job-sheet/71/signature"));
    ASSERT_EQ(posts.size(), 1);
    const QString signature = posts[0].json().value("signature").toString();
    ASSERT_TRUE(signature.startsWith(QLatin1String("data:image/png;base64,")));
    // 22 is the length of "data:image/png;base64,"; what follows is the picture itself.
    const QImage sent = QImage::fromData(QByteArray::fromBase64(signature.mid(22).toLatin1()), "PNG");
    EXPECT_EQ(sent.size(), QSize(900, 360));
    EXPECT_LE(inkedRows(sent).last(), 3);
    EXPECT_EQ(posts[0].bearerToken(), QStringLiteral("tok"));

    // The signal carries the job sheet read again after the post and not the local copy, which is
    // why its signature below is a web address.
    ASSERT_EQ(server.requestCount("GET", QStringLiteral("repair/job-sheets/71")), 1);
    ASSERT_EQ(signedJobs.size(), 1);
    const QJsonObject reloaded = signedJobs[0][0].toJsonObject();
    EXPECT_EQ(reloaded.value("job_sheet_no").toString(), QStringLiteral("JS-0071"));
    EXPECT_TRUE(reloaded.value("customer_signature").toString().startsWith(QLatin1String("https://")));
    EXPECT_FALSE(c->busy());
    // An online save must not also leave a row in the outbox, or the next sync would post the
    // signature a second time.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
}

// A refused online save (as a 422 or inside a 200) or one that may have
// arrived is not queued and not shown as signed: the reason shows and the
// drawing stays.
TEST_F(SignatureTest, ARefusedOnlineSaveKeepsTheDrawingAndQueuesNothing)
{
    using Reply = orbel::test::FakeBackend::Reply;
    // Three ways to fail: a refusal by status code, a refusal inside a successful reply, and a
    // 503. After the 503 nobody knows whether the signature was stored, so the app's own text is
    // expected and not the server's message.
    const struct {
        Reply reply;
        QString error;
    } cases[] = {
        {Reply::json(QJsonObject{{"message", "La hoja está cerrada."}}, 422), QStringLiteral("La hoja está cerrada.")},
        {Reply::json(QJsonObject{{"success", false}, {"msg", "Firma ya registrada."}}), QStringLiteral("Firma ya registrada.")},
        {Reply::json(QJsonObject{{"message", "Service Unavailable"}}, 503), WriteOutcome::mayHaveArrivedText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        // From here on this reply answers the signature post, and the next case replaces it again.
        server.on("POST", "job-sheet/:id/signature", c.reply);
        auto pad = controller();
        QSignalSpy signedJobs(pad.get(), &RepairSignatureController::jobSigned);
        pad->addStroke(topStroke());
        awaitTask(pad->saveDirect());
        EXPECT_EQ(pad->errorText(), c.error);
        // With the stroke kept and confirming still allowed, the customer can try again without
        // signing anew.
        EXPECT_EQ(pad->strokes().size(), 1);
        EXPECT_TRUE(pad->canConfirm());
        EXPECT_TRUE(signedJobs.isEmpty());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
    }
}

// Without a connection, or without a token, the signature waits in the
// outbox and the sync later posts it.
TEST_F(SignatureTest, OfflineTheSignatureIsQueuedAndTheSyncSendsItLater)
{
    // Either lack is enough by itself to take the outbox road, so each case removes just one of
    // the two.
    const struct
    {
        const char* what;
        bool online;
        std::optional<QString> token;
    } cases[] = {{"token, no connection", false, QStringLiteral("tok")}, {"connection, no token", true, std::nullopt}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Both cases expect exactly one row, and the queries below read uuid and payload without a
        // filter. The row of the second case is left in place for the push after the loop.
        run(QStringLiteral("DELETE FROM ob_spool"));
        server.clearRequests();
        setOnline(k.online);
        auto c = controller(k.token);
        QSignalSpy signedJobs(c.get(), &RepairSignatureController::jobSigned);
        c->addStroke(topStroke());
        awaitTask(c->saveDirect());

        // Not a single request may go out, even in the case that has a connection but no token.
        EXPECT_EQ(server.requests().size(), 0);
        ASSERT_EQ(signedJobs.size(), 1);
        const QJsonObject marked = signedJobs[0][0].toJsonObject();
        // Offline there is no stored picture to link to, so the job is marked with a fixed word.
        // The customer's name shows that the mark is added to the existing job data and does not
        // replace it.
        EXPECT_EQ(marked.value("customer_signature").toString(), QStringLiteral("pending-local-signature"));
        EXPECT_EQ(marked.value("customer_signed_at").toString(), QStringLiteral("Pendiente de sincronización"));
        EXPECT_EQ(marked.value("customer_name").toString(), QStringLiteral("Rita Gómez"));
        EXPECT_FALSE(c->error());
        ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE kind='repair_signature' AND status='queued'")), 1);
        const QString uuid = text(QStringLiteral("SELECT uuid FROM ob_spool"));
        // Turning the uuid to upper case must change nothing, so it has to be stored that way
        // already.
        EXPECT_EQ(uuid, uuid.toUpper());
        const QJsonObject payload = QJsonDocument::fromJson(text(QStringLiteral("SELECT payload FROM ob_spool")).toUtf8()).object();
        EXPECT_EQ(payload.value("id").toInteger(), 71);
        EXPECT_TRUE(payload.value("signature").toString().startsWith(QLatin1String("data:image/png;base64,")));
    }

    setOnline(true);
    // A separate engine over the same database. The push is called directly with its own token, so
    // it does not depend on the shared engine's token provider.
    SyncEngine engine(AppDatabase::shared());
    OutboxPusher pusher(engine);
    awaitTask(pusher.push(QStringLiteral("tok")));
    const auto posts = server.requests("POST", QStringLiteral("job-sheet/71/signature"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(posts[0].json().value("signature").toString().startsWith(QLatin1String("data:image/png;base64,")));
    // A sent row is not deleted but stays with the status "acked", so the check counts by status.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE status='acked'")), 1);
}

// The store used to swallow a failed outbox write while the sheet reported
// the signature as pending: now the sheet says so and keeps the drawing.
TEST_F(SignatureTest, AFailedOutboxWriteIsAnErrorNotAPendingSignature)
{
    setOnline(false);
    // A TEMP trigger exists only for the connection that creates it, so run() and the outbox write
    // have to share one. FAIL makes the insert itself return an error, as a full disk would.
    run(QStringLiteral("CREATE TEMP TRIGGER full_disk BEFORE INSERT ON ob_spool BEGIN SELECT RAISE(FAIL, 'disk full'); END"));
    auto c = controller();
    QSignalSpy signedJobs(c.get(), &RepairSignatureController::jobSigned);
    c->addStroke(topStroke());
    awaitTask(c->saveDirect());
    // Removed before the checks, so that no later insert on this connection meets it.
    run(QStringLiteral("DROP TRIGGER full_disk"));

    EXPECT_TRUE(signedJobs.isEmpty());
    EXPECT_EQ(c->errorText(), QStringLiteral("No se pudo guardar la firma en este equipo. Inténtelo de nuevo."));
    // The drawing is the only copy left after the failed write, so it must survive for another
    // try.
    EXPECT_EQ(c->strokes().size(), 1);
    EXPECT_FALSE(c->busy());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
}

// A server that never reports the signature gets exactly 180 status
// requests, each after a 2-second wait, and then none.
TEST_F(SignatureTest, ThePollStopsAfter180StatusRequests)
{
    auto c = controller();
    QSignalSpy ended(c.get(), &RepairSignatureController::pollEnded);
    c->setMode(QStringLiteral("qr"));
    // The clock skips the waits, but 180 requests still go through the fake server, hence the long
    // limit.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(ended.size() == 1, 60000);
    EXPECT_EQ(statusRequests(), 180);
    // One wait for each request: 180 x 2 seconds make six minutes on a real clock.
    EXPECT_EQ(clock->pauses().size(), 180);
    EXPECT_TRUE(std::all_of(clock->pauses().begin(), clock->pauses().end(),
                            [](auto pause) { return pause == std::chrono::milliseconds(2000); }));
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("job-sheet/71/signature-token")), 1);
    // Running out of polls counts neither as a signature nor as an error.
    EXPECT_FALSE(c->isSigned());
    EXPECT_FALSE(c->error());
    // Keeps the event loop running for a moment, so that a request sent after the end would show
    // in the count.
    QTest::qWait(50);
    EXPECT_EQ(statusRequests(), 180);
}

TEST_F(SignatureTest, AReportedSignatureReloadsTheJobSheetOnce)
{
    // The flag may come as the text "1", the text "yes" or a real boolean; all three must count as
    // signed.
    for (const QJsonValue& value : {QJsonValue(QStringLiteral("1")), QJsonValue(QStringLiteral("yes")), QJsonValue(true)}) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{value}).toJson().toStdString());
        // The shop outlives the pass. Its old signature and poll count have to go, or the new
        // controller would not start from an unsigned job.
        shop->signatures.clear();
        shop->statusPolls.clear();
        shop->signedAfterPolls = 3;
        shop->signedValue = value;
        server.clearRequests();
        auto c = controller();
        QSignalSpy signedJobs(c.get(), &RepairSignatureController::jobSigned);
        c->setMode(QStringLiteral("qr"));
        ORBEL_TRY_VERIFY(signedJobs.size() == 1);
        EXPECT_TRUE(c->isSigned());
        // The shop reports the signature at the third poll, so a fourth request would mean that
        // the poll went on after the answer.
        EXPECT_EQ(statusRequests(), 3);
        EXPECT_EQ(signedJobs[0][0].toJsonObject().value("id").toInteger(), 71);
        EXPECT_FALSE(c->polling());
    }
    // "signed": false never counts.
    shop->signatures.clear();
    shop->signedAfterPolls = -1;
    auto c = controller();
    c->setMode(QStringLiteral("qr"));
    // The 3 requests of the last pass are still counted here, so reaching 5 takes at least two
    // from this controller.
    ORBEL_TRY_VERIFY(statusRequests() >= 5);
    EXPECT_FALSE(c->isSigned());
}

// Switching to the pad stops the status requests; switching back shows the
// same link without asking again and polls again. Closing the sheet stops it.
TEST_F(SignatureTest, ModeChangesAndClosingCancelThePoll)
{
    // Waits that last long enough to switch in between.
    class SlowClock : public SyncClock
    {
    public:
        // Ignores the wait asked for and sleeps 150 ms: long enough to change mode in between,
        // short enough for a test.
        std::chrono::milliseconds realDelay(std::chrono::milliseconds) override { return std::chrono::milliseconds(150); }
    };
    auto c = controller();
    // Replaces the clock that does not sleep, which controller() has just set.
    c->setClock(std::make_shared<SlowClock>());
    c->setMode(QStringLiteral("qr"));
    c->setMode(QStringLiteral("mac"));
    // The three calls run without returning to the event loop, so the first link request has had
    // no chance to finish. The second "qr" must wait for it and not send another.
    c->setMode(QStringLiteral("qr")); // while the link request still runs
    ORBEL_TRY_VERIFY(statusRequests() >= 2);
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("job-sheet/71/signature-token")), 1);
    const QString link = c->signURL();
    EXPECT_TRUE(link.startsWith(server.baseUrl().toString() + QStringLiteral("/dev/firma/71/")));

    c->setMode(QStringLiteral("mac"));
    EXPECT_FALSE(c->polling());
    const int stopped = statusRequests();
    QTest::qWait(600);
    // A request already sent cannot be called back, so one more is allowed. A poll still running
    // would add several, as 600 ms hold four waits of 150 ms.
    EXPECT_LE(statusRequests(), stopped + 1) << "at most the request already on its way";
    // Read again because that last request may have come in during the wait.
    const int settled = statusRequests();

    c->setMode(QStringLiteral("qr"));
    // Checked without waiting: the link must be there at once, from memory.
    EXPECT_EQ(c->signURL(), link);
    ORBEL_TRY_VERIFY(statusRequests() >= settled + 2);
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("job-sheet/71/signature-token")), 1);

    // The sheet: closing it cancels its poll.
    auto sheet = std::make_unique<RepairSignatureSheet>(job, nullptr, [] { return std::optional<QString>(QStringLiteral("tok")); });
    sheet->controller().setClock(std::make_shared<SlowClock>());
    sheet->show();
    sheet->findChild<QPushButton*>(QStringLiteral("signatureModeQR"))->click();
    // Both conditions matter: the sheet has to be closed while a poll is really under way.
    ORBEL_TRY_VERIFY(sheet->controller().polling() && !sheet->controller().signURL().isEmpty());
    sheet->findChild<QPushButton*>(QStringLiteral("signatureClose"))->click();
    EXPECT_FALSE(sheet->controller().polling());
    // This controller is still in "qr" mode and polls the same job. It has to go before the count
    // is taken, or its requests would be mistaken for the sheet's.
    c.reset();
    sheet.reset();
    const int closed = statusRequests();
    QTest::qWait(600);
    EXPECT_LE(statusRequests(), closed + 1);
}

TEST_F(SignatureTest, OfflineThePhoneModePointsToThePadWhichStillSigns)
{
    setOnline(false);
    RepairSignatureSheet sheet(job, nullptr, [] { return std::optional<QString>(QStringLiteral("tok")); });
    sheet.show();
    sheet.findChild<QPushButton*>(QStringLiteral("signatureModeQR"))->click();
    // Checked right after the click, so the refusal must come without waiting for any reply.
    EXPECT_EQ(sheet.controller().errorText(),
              QStringLiteral("La firma por móvil necesita conexión. Puede firmar directamente en este equipo sin Internet."));
    EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("signaturePreparing"))->isVisible());
    EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("signatureError"))->isVisible());
    EXPECT_EQ(server.requests().size(), 0);

    // The pad must be usable after the failed phone mode, on the same sheet and still offline.
    sheet.findChild<QPushButton*>(QStringLiteral("signatureModeMac"))->click();
    sheet.controller().addStroke(topStroke());
    QSignalSpy signedJobs(&sheet.controller(), &RepairSignatureController::jobSigned);
    sheet.findChild<RepairPayButton*>(QStringLiteral("signatureConfirm"))->click();
    ORBEL_TRY_VERIFY(signedJobs.size() == 1);
    // The signature made offline goes to the outbox like any other.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE kind='repair_signature'")), 1);
}

// Only an http(s) link is offered to open; any other keeps only the code.
TEST_F(SignatureTest, TheOpenLinkIsOfferedOnlyForHttpLinks)
{
    // The last case has the right scheme but no host, so a check of the scheme alone would not be
    // enough.
    const struct
    {
        const char* url;
        bool openable;
    } cases[] = {{"https://tienda.example/firmar/abc", true},
                 {"http://192.168.1.20/firmar/abc", true},
                 {"javascript:alert(1)", false},
                 {"file:///etc/passwd", false},
                 {"firma-abc", false},
                 {"https://", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.url);
        shop->signURL = QString::fromLatin1(k.url);
        RepairSignatureSheet sheet(job, nullptr, [] { return std::optional<QString>(QStringLiteral("tok")); });
        sheet.controller().setClock(clock);
        sheet.show();
        sheet.controller().setMode(QStringLiteral("qr"));
        // The link is kept even when it cannot be opened, so this wait ends for each case and the
        // code can still be drawn.
        ORBEL_TRY_VERIFY(!sheet.controller().signURL().isEmpty());
        EXPECT_EQ(sheet.controller().signLinkOpenable(), k.openable);
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("signatureOpenLink"))->isVisible(), k.openable);
        EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("signatureQR"))->isVisible());
        // Leaving the phone mode stops the poll before the next sheet uses the same clock and
        // server.
        sheet.controller().setMode(QStringLiteral("mac"));
    }
}

// The code is the same for a link every time, level M, 9 pixels a module,
// and reads back as the link.
TEST(SignatureQR, TheCodeIsStableLevelMAndNinePixelsAModule)
{
    // The accented letter makes the later reading also check that the link is encoded as UTF-8.
    const QString link = QStringLiteral("https://tienda.example/firmar/71?t=ÁBC");
    const QImage first = MobilePhotoUploadPanel::qr(link);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first, MobilePhotoUploadPanel::qr(link));
    EXPECT_EQ(first.width() % 9, 0);
    // The first module of the finder pattern (after a one-module margin) is a 9 x 9 black square.
    EXPECT_EQ(qGray(first.pixel(9, 9)), 0);
    EXPECT_EQ(qGray(first.pixel(17, 17)), 0);
    EXPECT_EQ(qGray(first.pixel(8, 8)), 255);
    // One byte per pixel, as the Lum format of the reader expects.
    const QImage gray = first.convertToFormat(QImage::Format_Grayscale8);
    // The view does not copy the pixels, so `gray` must outlive it. The row length is passed
    // because QImage pads rows to a multiple of four bytes.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view);
    ASSERT_TRUE(result.isValid());
    EXPECT_EQ(QString::fromStdString(result.text()), link);
    EXPECT_EQ(QString::fromStdString(result.ecLevel()), QStringLiteral("M"));
    // Without a link there is no picture at all, not a code for an empty text.
    EXPECT_TRUE(MobilePhotoUploadPanel::qr(QString()).isNull());
}

} // namespace
