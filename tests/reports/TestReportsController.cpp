/*
 * Drives ReportsController against a fake server and the local database, and checks where the
 * shown figures come from: the server's reply, a stored snapshot, sales kept on this computer, or
 * none of these and an error text. Loads are coroutines, so a test either awaits the task at once
 * or holds it to look at the state while the reply is delayed. Snapshots are written and read
 * through ReportSnapshots, which lets a test prepare them beforehand and inspect them afterwards.
 * The period and the selected report must be set before a load starts. The remaining tests cover
 * the permission filter, the worker queue, catalogue icons and the locally computed sales report.
 */
#include "ReportsFixture.h"

#include "reports/ReportCatalogModel.h"
#include "reports/ReportSnapshots.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "ui/Icons.h"
#include "ui/L10n.h"

#include <QIcon>

#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <thread>

using namespace reportstest;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace {

// The tests tell sources apart by this column, as each reply or sale carries its own name there.
// An empty row gives an empty string, since value(0) does not assert.
QStringList firstColumn(const ReportTable& table)
{
    QStringList out;
    for (const QStringList& row : table.rows)
        out << row.value(0);
    return out;
}

// A snapshot of `id` stored for the controller's period, as a load that
// the server answered leaves it.
void storeSnapshot(const ReportsController& vm, const QString& id, const QJsonObject& object)
{
    const QString key = ReportSnapshots::snapshotKey(id);
    ReportSnapshots::cacheJSON(object, key);
    // The period is kept next to the figures as both dates joined by a slash, such as
    // 2025-03-01/2025-03-31. A load compares periods before it shows stored figures.
    const QMap<QString, QString> range = ReportsController::rangeQuery(vm.from(), vm.to());
    ReportSnapshots::cacheRange(key, range.value("start_date") + QLatin1Char('/') + range.value("end_date"));
}

} // namespace

TEST_F(ReportsFixture, FreshControllerState)
{
    EXPECT_TRUE(vm->reports().isEmpty());
    EXPECT_FALSE(vm->selected());
    EXPECT_FALSE(vm->table().hasData());
    EXPECT_FALSE(vm->catalogError() || vm->dataError() || vm->lastUpdated());
    EXPECT_FALSE(vm->loadingCatalog() || vm->loadingData() || vm->showingCachedData());
    // addMonths stops at the end of a shorter month, so on 31 March the period starts on the last
    // day of February.
    EXPECT_EQ(vm->from().date(), vm->to().date().addMonths(-1));
}

TEST_F(ReportsFixture, SnapshotShowsFirstThenTheReplyReplacesAndIsStored)
{
    // The delay leaves a window in which the snapshot is on screen and the reply is still on its
    // way.
    server.on("GET", "reports/stock", FakeBackend::Reply::json(reply("fresco", 42)).delayed(600));
    vm->setSelected(report("stock"));
    // Times close to midnight: the query must carry the local calendar days, and a shift to
    // another time zone could move either of them by one.
    vm->setFrom(QDateTime(QDate(2025, 3, 1), QTime(23, 30)));
    vm->setTo(QDateTime(QDate(2025, 3, 31), QTime(0, 10)));
    storeSnapshot(*vm, "stock", reply("guardado"));
    // Must follow storeSnapshot: it replaces the stored date with a fixed one that can be compared
    // below.
    AppDatabase::shared().setMeta("report_snapshot_stock_date", "2025-01-02T03:04:05Z");

    // The task is held, not awaited, so the state in the middle of the load can be checked.
    auto load = vm->loadData(token);
    ORBEL_TRY_VERIFY(vm->showingCachedData());
    EXPECT_EQ(firstColumn(vm->table()), QStringList{"guardado"});
    // Stored figures on screen do not end the load; both flags are set until the reply arrives.
    EXPECT_TRUE(vm->loadingData());
    // With the snapshot shown, the date is the one it was stored at, not the time of this load.
    EXPECT_EQ(vm->lastUpdated(), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
    awaitTask(std::move(load));

    EXPECT_EQ(firstColumn(vm->table()), QStringList{"fresco"});
    EXPECT_FALSE(vm->showingCachedData());
    EXPECT_FALSE(vm->loadingData());
    ASSERT_TRUE(vm->lastUpdated());
    EXPECT_LT(vm->lastUpdated()->secsTo(QDateTime::currentDateTime()), 60);
    // The reply is stored whole, and its date replaces the one from January 2025.
    EXPECT_EQ(ReportSnapshots::readObject(ReportSnapshots::snapshotKey("stock")), reply("fresco", 42));
    ASSERT_TRUE(ReportSnapshots::cachedDate(ReportSnapshots::snapshotKey("stock")));
    EXPECT_GT(ReportSnapshots::cachedDate(ReportSnapshots::snapshotKey("stock"))->date().year(), 2025);

    const auto request = server.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->query(), (QMap<QString, QString>{
                                    {"start_date", "2025-03-01"}, {"end_date", "2025-03-31"}, {"per_page", "200"}}));
    EXPECT_EQ(request->bearerToken(), token);
}

TEST_F(ReportsFixture, FailedRequestFallsBackToSnapshotThenLocalSalesThenError)
{
    // The pattern answers every report with the same failure, so the cases differ just in what is
    // available locally.
    server.on("GET", "reports/*", FakeBackend::Reply::json(QJsonObject{{"message", "Informe no disponible"}}, 500));
    // The sale is dated now, which puts it inside the controller's default period of the last
    // month.
    storeSale("s1", 12.5, QDateTime::currentDateTimeUtc().toString(Qt::ISODate), QJsonValue("Ana"));

    struct Case
    {
        const char* id;
        bool snapshot;
        QStringList rows;
        std::optional<QString> error;
    };
    // The sources in order of preference: a snapshot for "stock", local sales for the
    // representatives' report under both spellings of its id, and for "tax" neither, which leaves
    // the server's message.
    const Case cases[] = {
        {"stock", true, {"guardado"}, std::nullopt},
        {"sales_rep", false, {"Ana"}, std::nullopt},
        {"sales-rep", false, {"Ana"}, std::nullopt},
        {"tax", false, {}, QStringLiteral("Informe no disponible")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        if (c.snapshot)
            storeSnapshot(*vm, c.id, reply("guardado"));
        vm->setSelected(report(c.id));
        awaitTask(vm->loadData(token));
        EXPECT_EQ(firstColumn(vm->table()), c.rows);
        EXPECT_EQ(vm->dataError(), c.error);
        // Set after each failure here, even for "tax" with no rows: the flag says that the
        // server's figures are not what is shown.
        EXPECT_TRUE(vm->showingCachedData());
        // Only a snapshot has a date to show; figures computed from local sales leave it empty.
        EXPECT_EQ(bool(vm->lastUpdated()), c.snapshot);
        EXPECT_FALSE(vm->loadingData());
    }
    // A failure never replaces a stored snapshot.
    EXPECT_EQ(ReportSnapshots::readObject(ReportSnapshots::snapshotKey("stock")), reply("guardado"));
}

TEST_F(ReportsFixture, ReplyThatIsNotJsonCountsAsFailure)
{
    // The status says success, so the body alone has to make this a failure.
    server.on("GET", "reports/stock", FakeBackend::Reply::raw("<html>", 200));
    vm->setSelected(report("stock"));
    awaitTask(vm->loadData(token));
    EXPECT_TRUE(vm->dataError());
    // Nothing may be stored from such a reply, or a later offline load would find it.
    EXPECT_FALSE(ReportSnapshots::readObject(ReportSnapshots::snapshotKey("stock")));
}

// With stored figures the refusal's words go to keptReason and dataError stays empty; without them
// the words become dataError. In neither case is the refusal stored as a report.
TEST_F(ReportsFixture, ARefusalInsideA200KeepsTheStoredFiguresWithTheServersWords)
{
    struct Case
    {
        const char* name;
        QJsonObject body;
        QString words;
    };
    // Shapes a refusal can take: a false flag, also as the text "false", an "error" that is text
    // or an object, or a status of "error". The words come from "message", "msg" or the error
    // itself, with a translated default when there are none.
    const Case cases[] = {
        {"success false", QJsonObject{{"success", false}, {"message", "Periodo cerrado"}}, "Periodo cerrado"},
        {"success text", QJsonObject{{"success", "false"}, {"msg", "Sin datos"}}, "Sin datos"},
        {"error object", QJsonObject{{"error", QJsonObject{{"code", 9}, {"message", "Límite de consultas"}}}},
         QString::fromUtf8("Límite de consultas")},
        {"no words", QJsonObject{{"ok", false}}, L10n::t("rpt.refused")},
        {"error text", QJsonObject{{"error", "Reporte no disponible"}}, "Reporte no disponible"},
        {"status error", QJsonObject{{"status", "error"}, {"message", "Licencia vencida"}}, "Licencia vencida"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "reports/stock", FakeBackend::Reply::json(c.body));
        vm->setSelected(report("stock"));
        storeSnapshot(*vm, "stock", reply("guardado"));
        awaitTask(vm->loadData(token));
        EXPECT_EQ(firstColumn(vm->table()), QStringList{"guardado"});
        EXPECT_TRUE(vm->showingCachedData());
        EXPECT_EQ(vm->keptReason(), c.words);
        EXPECT_FALSE(vm->dataError());
        // Had the refusal been stored, the next offline visit would show it in place of the
        // figures.
        EXPECT_EQ(ReportSnapshots::readObject(ReportSnapshots::snapshotKey("stock")), reply("guardado"));
    }
    // Without stored figures the refusal is the page's error.
    server.on("GET", "reports/tax", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"message", "Periodo cerrado"}}));
    // No snapshot of "tax" exists at this point, so there is nothing to keep on screen.
    vm->setSelected(report("tax"));
    awaitTask(vm->loadData(token));
    EXPECT_EQ(vm->dataError(), QStringLiteral("Periodo cerrado"));
    EXPECT_FALSE(ReportSnapshots::readObject(ReportSnapshots::snapshotKey("tax")));
    // A report whose rows carry an "error" column, or a summary counting its
    // "ok" items, is a report.
    const QJsonObject rows{{"data", QJsonArray{QJsonObject{{"name", "Caja"}, {"error", "sin cierre"}}}}, {"ok", 3}};
    server.on("GET", "reports/tax", FakeBackend::Reply::json(rows));
    // Same controller and same report as the refused load, so this also checks that the earlier
    // error is cleared.
    awaitTask(vm->loadData(token));
    EXPECT_FALSE(vm->dataError());
    EXPECT_FALSE(vm->keptReason());
    EXPECT_FALSE(vm->showingCachedData());
    EXPECT_EQ(ReportSnapshots::readObject(ReportSnapshots::snapshotKey("tax")), rows);
}

TEST_F(ReportsFixture, OfflineOrSignedOutAsksNothing)
{
    // A sale from 2020 lies outside the default period and must not appear beside Ana's.
    storeSale("s1", 10, "2020-01-01 10:00:00", QJsonValue("Viejo"));
    storeSale("s2", 20, QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"), QJsonValue("Ana"));
    server.on("GET", "reports/*", FakeBackend::Reply::json(reply("servidor")));
    for (const bool signedOut : {false, true}) {
        SCOPED_TRACE(signedOut ? "signed out" : "offline");
        // A new controller for each pass, so the table left by the offline pass cannot satisfy the
        // signed-out one.
        vm = std::make_unique<ReportsController>();
        // The two passes block the request in different ways: first no connection but a token,
        // then a connection but no token.
        setOnline(signedOut);
        vm->setSelected(report("sales_rep"));
        awaitTask(vm->loadData(signedOut ? std::nullopt : std::optional<QString>(token)));
        EXPECT_EQ(firstColumn(vm->table()), QStringList{"Ana"});
        EXPECT_TRUE(vm->showingCachedData());
        EXPECT_FALSE(vm->dataError());
    }
    // The server had an answer ready for any report, so the count shows that neither pass asked
    // for one.
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(ReportsFixture, OverlappingLoadsShowOnlyTheLatest)
{
    server.on("GET", "reports/slow", FakeBackend::Reply::json(reply("lento")).delayed(800));
    server.on("GET", "reports/fast", FakeBackend::Reply::json(reply("rapido")));
    vm->setSelected(report("slow"));
    // The first load is left running while the selection changes, so two requests are open at
    // once.
    auto first = vm->loadData(token);
    vm->setSelected(report("fast"));
    auto second = vm->loadData(token);
    // The later load is awaited first; it finishes well within the 800 ms the slow reply takes.
    awaitTask(std::move(second));
    EXPECT_EQ(firstColumn(vm->table()), QStringList{"rapido"});
    EXPECT_FALSE(vm->loadingData());
    // Now the outdated reply arrives. It must change neither the table nor the flags, which belong
    // to the newer load.
    awaitTask(std::move(first));
    EXPECT_EQ(firstColumn(vm->table()), QStringList{"rapido"});
    EXPECT_FALSE(vm->loadingData());
    EXPECT_FALSE(vm->showingCachedData());
    // The late reply still keeps its own snapshot.
    EXPECT_EQ(ReportSnapshots::readObject(ReportSnapshots::snapshotKey("slow")), reply("lento"));
}

TEST_F(ReportsFixture, AnotherReportClearsTheShownTableFirst)
{
    server.on("GET", "reports/a", FakeBackend::Reply::json(reply("a")));
    server.on("GET", "reports/b", FakeBackend::Reply::json(reply("b")).delayed(500));
    vm->setSelected(report("a"));
    awaitTask(vm->loadData(token));
    ASSERT_TRUE(vm->lastUpdated());
    vm->setSelected(report("b"));
    // The task runs up to its first wait before the call returns, so the cleared table can be
    // checked straight away, with the reply still half a second off.
    auto load = vm->loadData(token);
    EXPECT_FALSE(vm->table().hasData());
    EXPECT_FALSE(vm->lastUpdated());
    awaitTask(std::move(load));
    EXPECT_EQ(firstColumn(vm->table()), QStringList{"b"});

    // Offline, a report without snapshot or fallback shows nothing of "b".
    setOnline(false);
    // Nothing is stored for "c" and it has no local computation, so an empty table is the right
    // outcome.
    vm->setSelected(report("c"));
    awaitTask(vm->loadData(token));
    EXPECT_FALSE(vm->table().hasData());
}

TEST_F(ReportsFixture, CatalogueFromServerStoredAndFirstReportLoaded)
{
    // Two groups with one report each: the list has to be flattened across groups, in the server's
    // order.
    const QJsonObject catalogue{
        {"groups", QJsonArray{QJsonObject{{"reports", QJsonArray{QJsonObject{{"id", "stock"}, {"title", "S"}}}}},
                              QJsonObject{{"reports", QJsonArray{QJsonObject{{"id", "tax"}, {"title", "T"}}}}}}}};
    server.on("GET", "reports/catalog", FakeBackend::Reply::json(catalogue));
    server.on("GET", "reports/stock", FakeBackend::Reply::json(reply("uno")));
    awaitTask(vm->loadCatalog(token));
    ASSERT_EQ(vm->reports().size(), 2);
    // The server sent the title "S"; for a known id the program's own title is shown.
    EXPECT_EQ(vm->reports().at(0).title, QStringLiteral("Inventario"));
    EXPECT_EQ(vm->selected()->id, QStringLiteral("stock"));
    // Awaiting the catalogue is enough here: it selects the first report and loads its figures
    // before it ends.
    EXPECT_EQ(firstColumn(vm->table()), QStringList{"uno"});
    EXPECT_FALSE(vm->loadingCatalog());
    EXPECT_EQ(ReportSnapshots::readObject("reports_catalog"), catalogue);
}

TEST_F(ReportsFixture, ACatalogueRefusedInsideA200KeepsTheStoredListWithTheServersWords)
{
    // This list uses a flat "data" array where the test above uses "groups"; both are read as a
    // catalogue.
    const QJsonObject stored{{"data", QJsonArray{QJsonObject{{"id", "stock"}, {"title", "Inventario"}}}}};
    ReportSnapshots::cacheJSON(stored, "reports_catalog");
    for (const QJsonObject& refusal : {QJsonObject{{"success", false}, {"message", "Licencia vencida"}},
                                       QJsonObject{{"status", "error"}, {"message", "Licencia vencida"}},
                                       QJsonObject{{"error", "Licencia vencida"}}}) {
        server.on("GET", "reports/catalog", FakeBackend::Reply::json(refusal));
        // A fresh controller has no list in memory, so the report it ends up with must come from
        // storage.
        vm = std::make_unique<ReportsController>();
        awaitTask(vm->loadCatalog(token));
        ASSERT_EQ(vm->reports().size(), 1);
        EXPECT_EQ(vm->reports().at(0).id, QStringLiteral("stock"));
        EXPECT_EQ(vm->catalogError(), QStringLiteral("Licencia vencida"));
        EXPECT_FALSE(vm->loadingCatalog());
        // Checked on each pass, because the next one relies on the stored list still being intact.
        EXPECT_EQ(ReportSnapshots::readObject("reports_catalog"), stored);
    }
}

TEST_F(ReportsFixture, CatalogueFallbacks)
{
    // Stored directly, as if an earlier session had loaded it. The id is one whose figures can be
    // computed from local sales.
    ReportSnapshots::cacheJSON(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", "sales_rep"}, {"title", "Rep"}}}}},
                               "reports_catalog");
    storeSale("s1", 5, QDateTime::currentDateTimeUtc().toString(Qt::ISODate), QJsonValue("Ana"));
    server.on("GET", "reports/catalog", FakeBackend::Reply::json(QJsonObject{{"message", "caído"}}, 500));

    // With a token while the server fails: the stored list and the message,
    // and the stored selection is loaded (here from this Mac's sales) rather
    // than left standing as an empty report.
    awaitTask(vm->loadCatalog(token));
    EXPECT_EQ(vm->reports().size(), 1);
    EXPECT_EQ(vm->catalogError(), QStringLiteral("caído"));
    // Waits on the controller's state rather than relying on the figures being ready once the
    // catalogue task has ended.
    ORBEL_TRY_VERIFY(!vm->loadingData() && vm->table().hasData());
    EXPECT_EQ(firstColumn(vm->table()), QStringList{"Ana"});
    // The server is asked for the report once before the local sales take its place.
    EXPECT_EQ(server.requestCount("GET", "reports/sales_rep"), 1);

    // Signed out: the stored list and the local report, no message.
    vm = std::make_unique<ReportsController>();
    awaitTask(vm->loadCatalog(std::nullopt));
    EXPECT_EQ(vm->selected()->id, QStringLiteral("sales_rep"));
    EXPECT_FALSE(vm->catalogError());
    EXPECT_EQ(firstColumn(vm->table()), QStringList{"Ana"});

    // Signed out with nothing stored.
    AppDatabase::shared().store()->run("DELETE FROM ob_kv WHERE key LIKE 'reports_catalog%'");
    vm = std::make_unique<ReportsController>();
    awaitTask(vm->loadCatalog(std::nullopt));
    EXPECT_EQ(vm->catalogError(), QStringLiteral("Inicie sesión para cargar los informes."));
    // Both requests, one for the catalogue and one for the report, date from the first part; the
    // signed-out loads added none.
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(ReportsFixture, FilterMovesTheSelectionAndIsStable)
{
    // "tax" is selected and fails the filter below, while the two stock reports pass it.
    vm->setReports({report("tax"), report("stock"), report("stock-adj")});
    vm->setSelected(report("tax"));
    int changes = 0;
    // Connected after setReports, so the counter sees just what the filter emits.
    QObject::connect(vm.get(), &ReportsController::reportsChanged, [&changes] { ++changes; });
    // The filter hands over the permission names that apply to a report, and the predicate answers
    // whether the user may see it.
    const auto stockOnly = [](const QStringList& names) { return names.contains("stock_report.view"); };
    vm->filterReportsByPermission(stockOnly);
    EXPECT_EQ(vm->reports().size(), 2);
    EXPECT_EQ(vm->selected()->id, QStringLiteral("stock"));
    // The same filter a second time removes nothing, so no signal may follow and the count stays
    // at 1.
    vm->filterReportsByPermission(stockOnly);
    EXPECT_EQ(changes, 1);
    // With no report left there is nothing to move the selection to, so it becomes empty.
    vm->filterReportsByPermission([](const QStringList&) { return false; });
    EXPECT_FALSE(vm->selected());
}

TEST_F(ReportsFixture, ControllerGoneMidLoadAbortsItsRequestAtOnce)
{
    // The reply would come long after the screen is gone: the request is
    // aborted, and the load ends without waiting for it.
    const QJsonObject catalogue{{"data", QJsonArray{QJsonObject{{"id", "stock"}, {"endpoint", "reports/stock"}}}}};
    // The replies take 60 seconds and the wait below gives up after 20, so a load that merely
    // waits for its reply fails the test.
    server.on("GET", "reports/catalog", FakeBackend::Reply::json(catalogue).delayed(60000));
    server.on("GET", "reports/stock", FakeBackend::Reply::json(reply("tarde")).delayed(60000));
    struct Case
    {
        const char* path;
        bool catalog;
    };
    for (const Case c : {Case{"reports/stock", false}, Case{"reports/catalog", true}}) {
        SCOPED_TRACE(c.path);
        // The first pass ends with the controller destroyed, so the second needs a new one.
        if (!vm)
            vm = std::make_unique<ReportsController>();
        if (!c.catalog)
            vm->setSelected(report("stock"));
        // Taken before the load, because the server's count runs on across passes.
        const int before = server.requestCount("GET", c.path);
        QCoro::Task<> load = c.catalog ? vm->loadCatalog(token) : vm->loadData(token);
        // The request must have reached the server before the controller goes; otherwise there
        // would be nothing to abort.
        ORBEL_TRY_COMPARE(server.requestCount("GET", c.path), before + 1);
        // The task is held outside the controller and outlives it. It has to finish without
        // touching the destroyed object.
        vm.reset();
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(load.isReady(), 20000);
        awaitTask(std::move(load));
    }
    // An aborted load leaves nothing behind in storage, neither figures nor a catalogue.
    EXPECT_FALSE(ReportSnapshots::readObject(ReportSnapshots::snapshotKey("stock")));
    EXPECT_FALSE(ReportSnapshots::readObject("reports_catalog"));
}

// As the program ends, the reports' worker finishes before the statics go:
// a report still parsing or being stored (the window closed mid-load) ran on
// into the locale's and the store's statics being destroyed.
TEST_F(ReportsFixture, EndingWaitsForTheReportsWorker)
{
    std::atomic<int> done{0};
    for (int job = 0; job < 2; ++job) // one running, one queued behind it
        ReportsController::workQueue().start([&done] {
            // Long enough for the call below to arrive while the first job is still running.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ++done;
        });
    // Must block until both jobs are done. They write to a local counter, which is gone once the
    // test returns.
    ReportsController::finishBackgroundWork();
    EXPECT_EQ(done.load(), 2);
}

// Icon names in the server's report catalogue are data: one the program has
// no icon for shows the report's own symbol, and asks the icon table for
// nothing it lacks.
TEST_F(ReportsFixture, AnUnknownReportIconFallsBackQuietly)
{
    ReportCatalogModel model;
    // A known symbol, an unknown one containing a text direction control character, and none at
    // all; each row must still get an icon.
    model.setReports({{"a", "Ventas", "chart.pie.fill", "reports/a"},
                      {"b", "Raro", "evil.symbol.\u202Eexe", "reports/b"},
                      {"c", "Sin icono", "", "reports/c"}});
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_FALSE(model.data(model.index(row, 0), Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(ReportCatalogModel::symbolFor("evil.symbol.\u202Eexe"), "chart.bar.doc.horizontal");
    EXPECT_EQ(ReportCatalogModel::symbolFor(""), "chart.bar.doc.horizontal");
    EXPECT_EQ(ReportCatalogModel::symbolFor("chart.pie.fill"), "chart.pie.fill");
    // Checked last, after both the model and symbolFor have handled the name, so a lookup by
    // either would show up here.
    EXPECT_FALSE(Icons::fallbacks().contains("evil.symbol.\u202Eexe"));
}

// Offline, a report's stored figures stand only for the period they were
// asked for: another period shows none of them, and the same period again
// shows them.
TEST_F(ReportsFixture, StoredFiguresShowOnlyForTheirOwnPeriod)
{
    server.on("GET", "reports/stock", FakeBackend::Reply::json(reply("marzo", 42)));
    vm->setSelected(report("stock"));
    vm->setFrom(QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
    vm->setTo(QDateTime(QDate(2025, 3, 31), QTime(9, 0)));
    // This load stores the March figures together with their period; the passes below depend on
    // that.
    awaitTask(vm->loadData(token));
    ASSERT_EQ(firstColumn(vm->table()), QStringList{"marzo"});

    // Offline and a failing server take different paths to the stored figures, and both must
    // respect the period.
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online ? "the server fails" : "offline");
        setOnline(online);
        if (online)
            server.on("GET", "reports/stock", FakeBackend::Reply::json(QJsonObject{{"message", "Caído"}}, 500));
        // April has no figures of its own, so neither March's rows nor their date may appear.
        vm->setFrom(QDateTime(QDate(2025, 4, 1), QTime(9, 0)));
        vm->setTo(QDateTime(QDate(2025, 4, 30), QTime(9, 0)));
        awaitTask(vm->loadData(token));
        EXPECT_FALSE(firstColumn(vm->table()).contains("marzo"));
        EXPECT_FALSE(vm->lastUpdated());
        // Back to the dates of the first load, which also shows that asking for April did not
        // discard the March snapshot.
        vm->setFrom(QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
        vm->setTo(QDateTime(QDate(2025, 3, 31), QTime(9, 0)));
        awaitTask(vm->loadData(token));
        EXPECT_EQ(firstColumn(vm->table()), QStringList{"marzo"});
        EXPECT_TRUE(vm->showingCachedData());
    }
}

// Offline, "Representantes de ventas" counts sales: drafts, quotations and
// held sales kept on this computer are documents, not sales.
TEST_F(ReportsFixture, TheLocalRepresentativesReportCountsOnlySales)
{
    const QString now = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    // Only the first record is a sale. The others are a draft, a quotation and a held sale; the
    // last has the status "final", so is_suspend must be checked as well.
    const QList<QJsonObject> records{
        {{"final_total", 10}, {"status", "final"}, {"commission_agent_name", "Ana"}},
        {{"final_total", 50}, {"status", "draft"}, {"commission_agent_name", "Ana"}},
        {{"final_total", 60.5}, {"status", "draft"}, {"is_quotation", true}, {"commission_agent_name", "Ana"}},
        {{"final_total", 70}, {"status", "final"}, {"is_suspend", 1}, {"commission_agent_name", "Ana"}},
    };
    // The same amounts as final_total in the payloads, for the table's own total column.
    const QList<double> totals{10, 50, 60.5, 70};
    for (int i = 0; i < records.size(); ++i) {
        // All four rows are "queued" in the table's own status column, so what sets them apart can
        // be read from the payload alone.
        AppDatabase::shared().store()->run(
            QStringLiteral("INSERT INTO ob_ticket(uuid,invoice_no,total,status,created_at,payload) VALUES(?,?,?,?,?,?)"),
            {QStringLiteral("d%1").arg(i), QStringLiteral("d%1").arg(i), totals.at(i), QStringLiteral("queued"), now,
             QString::fromUtf8(QJsonDocument(records.at(i)).toJson(QJsonDocument::Compact))});
    }
    setOnline(false);
    vm->setSelected(report("sales_rep"));
    awaitTask(vm->loadData(token));
    ASSERT_EQ(vm->table().rows.size(), 1);
    EXPECT_EQ(vm->table().rows.first().value(0), QStringLiteral("Ana"));
    ASSERT_EQ(vm->table().values.size(), 1);
    // Counting every record would give 10 + 50 + 60.5 + 70 = 190.5 for Ana, not 10.
    EXPECT_DOUBLE_EQ(vm->table().values.first().value(1), 10.0);
    EXPECT_EQ(vm->table().rows.first().value(2), L10n::count(QStringLiteral("rpt.salesCount"), 1));
}
