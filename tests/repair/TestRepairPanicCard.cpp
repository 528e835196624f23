// The job sheet page's panic card: where its list comes from, loads and
// unlinks that finish after the page moved to another job sheet, and the rows
// a user sees.
#include "JobCardsFixture.h"

#include "backend/AppSection.h"
#include "repair/RepairPanicCard.h"
#include "repair/RepairPanicController.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace repairtest {

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace {

// Each test registers its routes on the fixture's server, then builds a controller or card from
// the fixture's session and nav. Setting a job starts a load by itself, so tests either wait for
// that load or await one they start.
class PanicCardTest : public JobCardsFixture
{
protected:
    // Reduces the reports to their titles in list order, so one comparison checks which analyses
    // were kept and how they are ordered.
    QStringList models(const RepairPanicController& c) const
    {
        QStringList out;
        for (const QJsonObject& a : c.reports())
            out << RepairPanicController::title(a);
        return out;
    }

    // The history: analyses of job sheets 7 and 8 (one id as text).
    void serveHistory()
    {
        // For sheet 7 the filter must keep ids 5 and 9, "iPhone 14" then "iPhone 12", and drop id
        // 6. Id 9 is found only if job_sheet_id is compared as a number whether it comes as 7 or
        // "7".
        server.on("GET", "panic-analyzer/history",
                  FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 5}, {"job_sheet_id", 7}, {"device_model", "iPhone 14"}},
                                                                          QJsonObject{{"id", 6}, {"job_sheet_id", 8}, {"device_model", "Otro"}},
                                                                          QJsonObject{{"id", 9}, {"job_sheet_id", "7"}, {"device_model", "iPhone 12"}}}}}));
    }
};

TEST_F(PanicCardTest, TheJobSheetRouteElseTheHistoryFilteredByJobSheet)
{
    struct Case
    {
        const char* label;
        FakeBackend::Reply reply;
        bool historyAsked;
        QStringList expected;
    };
    // An empty list is final only when the reply also says success; the same empty data without
    // it, or a 500, sends the controller to the history. A list with entries is accepted without
    // the flag.
    const Case cases[] = {
        {"linked list", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}, {"device_model", "iPhone 13"}}}}}), false,
         {"iPhone 13"}},
        {"success with none", FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonArray{}}}), false, {}},
        {"none without success", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}), true, {"iPhone 14", "iPhone 12"}},
        {"server error", FakeBackend::Reply::json(QJsonObject{{"message", "Error"}}, 500), true, {"iPhone 14", "iPhone 12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One server lives through the whole loop. Without the clearing, the history request of
        // the third case would also satisfy the fourth.
        server.clearRoutes();
        server.clearRequests();
        serveHistory();
        server.on("GET", "panic-analyzer/job-sheet/7", c.reply);
        RepairPanicController controller(*session, *nav);
        controller.setJob(jobOf(job(7)));
        awaitTask(controller.loadPanicReports());
        EXPECT_EQ(models(controller), c.expected);
        // setJob starts a load beside the awaited one, so the number of history requests is not
        // fixed. Only whether there was one is compared.
        EXPECT_EQ(server.requestCount("GET", "panic-analyzer/history") > 0, c.historyAsked);
    }
}

TEST_F(PanicCardTest, NoRequestWithoutPermissionTokenOrServerId)
{
    // The route has an analysis for whatever id is asked, so an empty list below cannot come from
    // a server with nothing to give.
    server.on("GET", "panic-analyzer/job-sheet/:id",
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}, {"device_model", "iPhone 13"}}}}}));
    struct Case
    {
        const char* label;
        bool token;
        bool admin;
        qint64 jobId;
    };
    // Each case takes away one condition and leaves the other two in place: the permission, the
    // token, or the server id, where 0 stands for a sheet the server does not know.
    const Case cases[] = {{"no panic permission", true, false, 7}, {"no token", false, true, 7}, {"job sheet not on the server", true, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.clearRequests();
        // The controller is bound to the session object, so the session of the case has to exist
        // before it.
        makeSession(c.token, c.admin);
        RepairPanicController controller(*session, *nav);
        controller.setJob(jobOf(job(c.jobId)));
        awaitTask(controller.loadPanicReports());
        EXPECT_TRUE(controller.reports().isEmpty());
        // Counts requests to every route, so falling back to the history without the right to ask
        // would fail here too.
        EXPECT_TRUE(server.requests().isEmpty());
    }
    // The card itself is not shown to a user without the permission...
    makeSession(true, false);
    RepairPanicCard hidden(*session, *nav);
    hidden.setJob(jobOf(job(7)));
    EXPECT_FALSE(hidden.shouldShow());
    EXPECT_TRUE(hidden.isHidden());
    // ...and is to one who may only view the history.
    QSettings().setValue(QStringLiteral("orbelpos_permissions"), QStringLiteral("[\"panic_analyzer.view_history\"]"));
    session = std::make_unique<AuthSession>();
    RepairPanicCard shown(*session, *nav);
    // No job was set on this card: the permission alone decides shouldShow.
    EXPECT_TRUE(shown.shouldShow());
}

TEST_F(PanicCardTest, AFailedHistoryKeepsTheListItHad)
{
    server.on("GET", "panic-analyzer/job-sheet/7",
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}, {"device_model", "iPhone 13"}}}}}));
    RepairPanicController controller(*session, *nav);
    controller.setJob(jobOf(job(7)));
    // Waits for the load that setJob began. There must be a list to keep before the routes are
    // replaced by failing ones.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(models(controller), QStringList{"iPhone 13"}, 20000);
    // The two sources fail in turn: the 500 sends the load on to the history, and the dropped
    // connection there leaves it with no answer. That differs from an answer with no analyses,
    // which does empty the list.
    server.on("GET", "panic-analyzer/job-sheet/7", FakeBackend::Reply::json(QJsonObject{{"message", "no"}}, 500));
    server.on("GET", "panic-analyzer/history", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    awaitTask(controller.loadPanicReports());
    EXPECT_EQ(models(controller), QStringList{"iPhone 13"});
    // Shows that the history was really tried; otherwise the kept list could just mean that the
    // load stopped at the 500.
    EXPECT_GT(server.requestCount("GET", "panic-analyzer/history"), 0);
}

TEST_F(PanicCardTest, ALateLoadForThePreviousJobSheetIsDropped)
{
    // The 700 ms delay makes sheet 7's replies come in after those of sheet 8, which are sent
    // without delay.
    server.on("GET", "panic-analyzer/job-sheet/7",
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}, {"device_model", "De la hoja 7"}}}}}).delayed(700));
    server.on("GET", "panic-analyzer/job-sheet/8",
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 2}, {"device_model", "De la hoja 8"}}}}}));
    RepairPanicController controller(*session, *nav);
    controller.setJob(jobOf(job(7)));
    // The task is held and not awaited, so the job can change while its request is still under
    // way.
    QCoro::Task<> late = controller.loadPanicReports();
    controller.setJob(jobOf(job(8)));
    awaitTask(std::move(late));
    // One request came from setJob and one from the explicit load, so two replies for the old
    // sheet have to be dropped.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(server.requestCount("GET", "panic-analyzer/job-sheet/7"), 2, 20000);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(models(controller), QStringList{"De la hoja 8"}, 20000);
    // The reply for sheet 7 arrived after sheet 8's: still sheet 8's list.
    EXPECT_EQ(models(controller), QStringList{"De la hoja 8"});
}

TEST_F(PanicCardTest, UnlinkReloadsOrShowsWhyItFailed)
{
    // This array is the server's state. The list route reads it anew at each request and the
    // unlink route empties it, so a reload after the unlink sees the change.
    QJsonArray linked{QJsonObject{{"id", 4}, {"device_model", "iPhone 13"}}};
    server.on("GET", "panic-analyzer/job-sheet/7", [&linked](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", linked}});
    });
    server.on("POST", "panic-analyzer/history/4/unlink-job-sheet", [&linked](const FakeBackend::Request&) {
        linked = QJsonArray{};
        return FakeBackend::Reply::json(QJsonObject{{"success", true}});
    });
    RepairPanicController controller(*session, *nav);
    // Both spies are attached before the first setJob, so they also record what the loads emit.
    QSignalSpy errors(&controller, &RepairPanicController::errorOccurred);
    QSignalSpy busy(&controller, &RepairPanicController::busyChanged);
    controller.setJob(jobOf(job(7)));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(controller.reports().size(), 1, 20000);

    awaitTask(controller.unlinkPanic(4));
    EXPECT_TRUE(controller.reports().isEmpty());
    EXPECT_FALSE(controller.busy());
    // As the spy has counted since before setJob, a total of two also means that loading the list
    // alone does not change busy.
    EXPECT_EQ(busy.size(), 2); // on, then off after the reload
    const auto post = server.requests("POST", "panic-analyzer/history/4/unlink-job-sheet");
    ASSERT_EQ(post.size(), 1);
    // The analysis is named by the path alone; the body carries no fields.
    EXPECT_EQ(post.first().json(), QJsonObject());
    EXPECT_TRUE(errors.isEmpty());

    // Offline: the connection's sentence, the list kept, the buttons back.
    linked = QJsonArray{QJsonObject{{"id", 4}, {"device_model", "iPhone 13"}}};
    // The first unlink left the controller's list empty. It is filled again here, so that the
    // failing unlink has a row it could wrongly remove.
    awaitTask(controller.loadPanicReports());
    server.on("POST", "panic-analyzer/history/4/unlink-job-sheet", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    awaitTask(controller.unlinkPanic(4));
    ASSERT_EQ(errors.size(), 1);
    // There is no server reply to quote, so the text is only required not to be empty.
    EXPECT_FALSE(errors.first().first().toString().isEmpty());
    EXPECT_EQ(controller.reports().size(), 1);
    EXPECT_FALSE(controller.busy());
}

TEST_F(PanicCardTest, AnUnlinkRefusedInsideA200SaysTheServersWords)
{
    server.on("GET", "panic-analyzer/job-sheet/7",
              FakeBackend::Reply::json(QJsonObject{{"success", true},
                                                   {"data", QJsonArray{QJsonObject{{"id", 4}, {"device_model", "iPhone 13"}}}}}));
    // The status is a plain 200, so the refusal can be read only from success being false. The
    // reason is under "msg" here, while the error replies of the other tests use "message".
    server.on("POST", "panic-analyzer/history/4/unlink-job-sheet",
              FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "El análisis pertenece a otra hoja."}}));
    RepairPanicController controller(*session, *nav);
    QSignalSpy errors(&controller, &RepairPanicController::errorOccurred);
    controller.setJob(jobOf(job(7)));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(controller.reports().size(), 1, 20000);
    awaitTask(controller.unlinkPanic(4));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().first().toString(), QStringLiteral("El análisis pertenece a otra hoja."));
    EXPECT_EQ(controller.reports().size(), 1);
    EXPECT_FALSE(controller.busy());
}

TEST_F(PanicCardTest, ALateUnlinkFailureDoesNotReachTheNextJobSheet)
{
    // One route serves both sheets, and success with an empty list keeps either load from going on
    // to the history.
    server.on("GET", "panic-analyzer/job-sheet/:id", FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonArray{}}}));
    server.on("POST", "panic-analyzer/history/4/unlink-job-sheet",
              FakeBackend::Reply::json(QJsonObject{{"message", "Análisis no encontrado."}}, 404).delayed(500));
    RepairPanicController controller(*session, *nav);
    QSignalSpy errors(&controller, &RepairPanicController::errorOccurred);
    controller.setJob(jobOf(job(7)));
    // Held, not awaited: busy must already be on when the call returns, and the 500 ms delay
    // leaves time to change sheets before the 404 comes.
    QCoro::Task<> unlink = controller.unlinkPanic(4);
    EXPECT_TRUE(controller.busy());
    controller.setJob(jobOf(job(8)));
    EXPECT_FALSE(controller.busy()); // sheet 8's buttons do not wait for sheet 7
    awaitTask(std::move(unlink));
    // By now the 404 has been handled. Its message belongs to sheet 7, so it must not be emitted
    // while sheet 8 is shown.
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(server.requestCount("GET", "panic-analyzer/job-sheet/7"), 1); // no reload for the sheet left
}

TEST_F(PanicCardTest, RowsShowTheAnalysisAndOfferActionsOnlyWithAnId)
{
    // The first analysis has all the fields a row can show. The second has no id, model or count
    // and an empty chip, which brings out the fallbacks.
    server.on("GET", "panic-analyzer/job-sheet/7",
              FakeBackend::Reply::json(QJsonObject{
                  {"data", QJsonArray{QJsonObject{{"id", 3}, {"device_model", "iPhone 13"}, {"chip_series", "A15"}, {"match_count", 2},
                                                  {"created_at", "2026-12-01 10:00"}, {"panic_excerpt", "uno\ndos\ntres\ncuatro"}},
                                      QJsonObject{{"chip_series", ""}, {"created_at", "2026-12-02 11:00"}}}}}));
    RepairPanicCard card(*session, *nav);
    card.setJob(jobOf(job(7)));
    card.show();
    QLabel* title0 = nullptr;
    // Rows are built when the load ends, hence the wait. The number in the object names is the
    // row's position, not the analysis id: id 3 is in row 0.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((title0 = card.findChild<QLabel*>(QStringLiteral("panicTitle_0"))) != nullptr, 20000);
    EXPECT_EQ(title0->text(), QStringLiteral("iPhone 13"));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("panicFindings_0"))->text(), QStringLiteral("2 hallazgos"));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("panicChip_0"))->text(), QStringLiteral("A15"));
    // The excerpt has four lines and the row shows the first three.
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("panicExcerpt_0"))->text(), QStringLiteral("uno\ndos\ntres"));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("panicTitle_1"))->text(), QStringLiteral("Informe Panic"));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("panicFindings_1"))->text(), QStringLiteral("0 hallazgos"));
    EXPECT_EQ(RepairPanicController::findings(QJsonObject{{"match_count", 1}}), QStringLiteral("1 hallazgo"));
    // An empty chip_series makes no label at all, rather than a label without text.
    EXPECT_FALSE(card.findChild<QLabel*>(QStringLiteral("panicChip_1")));
    // Without an id there is nothing to open or unlink (not analysis 0).
    EXPECT_FALSE(card.findChild<QPushButton*>(QStringLiteral("panicView_1")));
    EXPECT_FALSE(card.findChild<QPushButton*>(QStringLiteral("panicUnlink_1")));

    QTest::mouseClick(card.findChild<QPushButton*>(QStringLiteral("panicView_0")), Qt::LeftButton);
    // Opening a row hands three things to the navigation: the analysis to focus, the pane and the
    // section.
    EXPECT_EQ(nav->panicFocusId(), std::optional<qint64>(3));
    EXPECT_EQ(nav->repairHub(), RepairHubPane::panic);
    EXPECT_EQ(nav->section(), AppSection::repair);
}

TEST_F(PanicCardTest, WithoutAnalysesTheCardPointsToThePanicPane)
{
    RepairPanicCard card(*session, *nav);
    // Server id 0 means that no load is made, so the empty state can be read at once without
    // waiting.
    card.setJob(jobOf(job(0)));
    card.show();
    auto* open = card.findChild<QPushButton*>(QStringLiteral("panicOpenHub"));
    ASSERT_TRUE(open);
    QStringList texts;
    for (const QLabel* label : card.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Sin informe Panic en esta hoja")));
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(nav->repairHub(), RepairHubPane::panic);
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace

} // namespace repairtest
