// The repair job store against FakeBackend and the real account database:
// the metadata row, the paged download and its limits, the search key,
// failures, sorting, the selection rules and job sheets made offline.
#include "RepairFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "backend/NetworkAccess.h"
#include "repair/RepairListController.h"
#include "store/AppDatabase.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/ReadEndsWithOwner.h"

#include <QJsonArray>
#include <QJsonDocument>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace repairtest {

// Each test scripts replies on server, drives vm through load, open, applyLocal or
// replaceSelected, and then checks the rows, the request log or the SQL tables. A load writes what
// the server sends to the store and builds its rows from the store, so sheets saved earlier appear
// beside the new ones. Calling applyLocal rebuilds the rows from the store without a request,
// which is why tests call it after writing to the database or changing the search. The calls that
// load or open return tasks, and awaitTask has to finish before the results are read.
TEST_F(RepairFixture, LoadStoresTheMetadataAndTheServerPages)
{
    serveJobs(120);
    awaitTask(vm->load(token));
    EXPECT_TRUE(vm->hasLoaded());
    EXPECT_FALSE(vm->loading());
    EXPECT_FALSE(vm->error());
    // 120 sheets at 50 a page come as 50 + 50 + 20, so three requests. The metadata request has a
    // longer path and is not counted here.
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("repair/job-sheets")), 3);
    for (const FakeBackend::Request& request : server.requests("GET", QStringLiteral("repair/job-sheets")))
        EXPECT_EQ(request.queryValue(QStringLiteral("per_page")), QStringLiteral("50"));
    // The "data" object, compact.
    EXPECT_EQ(text(QStringLiteral("SELECT value FROM ob_kv WHERE key='repair_metadata'")), QStringLiteral("{\"statuses\":[]}"));
    ASSERT_EQ(vm->rows().size(), 120);
    // Newest first by creation time.
    EXPECT_EQ(vm->rows().first().id, 120);
    EXPECT_EQ(vm->rows().last().id, 1);
}

// The hub's store goes with the shell (a sign-out, another account): its
// reads end with it, and a late reply stores nothing.
TEST_F(RepairFixture, ReadsEndWhenTheStoreGoes)
{
    // The idle limit is set well above the delay of the replies below (600000 against 120000), so
    // a read that ends early ends because its store went, not because it timed out.
    NetworkAccess::setIdleTimeoutOverride(600000);
    // The override is static and would carry over into later tests. A destructor puts it back even
    // when a fatal assertion returns from the loop early.
    struct RestoreLimit
    {
        ~RestoreLimit() { NetworkAccess::setIdleTimeoutOverride(std::nullopt); }
    } restore;
    // The late reply carries a well-formed "data" object, so handling it would leave a metadata
    // row behind and the count at the end would not be 0.
    const QJsonObject late{{"data", QJsonObject{{"statuses", QJsonArray()}}}};
    server.on("GET", QStringLiteral("repair/job-sheets/metadata"), FakeBackend::Reply::json(late).delayed(120000));
    server.on("GET", QStringLiteral("repair/job-sheets/:id"), FakeBackend::Reply::json(late).delayed(120000));
    struct Case
    {
        const char* name;
        const char* path;
        std::function<void(RepairVM&)> start;
    };
    // The lambdas capture nothing and get the store as a parameter, so one table can serve a new
    // store in each round.
    const Case cases[] = {
        {"list", "repair/job-sheets/metadata", [](RepairVM& v) { v.load(token); }},
        {"one sheet", "repair/job-sheets/5", [](RepairVM& v) {
             RepairJob job;
             job.id = 5;
             v.open(job, token);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The closure that ends a case resets vm, so each case has to start with a new store.
        vm = std::make_unique<RepairVM>();
        ASSERT_NO_FATAL_FAILURE(orbel::test::expectReadEndsWithItsOwner(
            server, QString::fromLatin1(c.path), [&] { c.start(*vm); }, [&] { vm.reset(); }));
    }
    EXPECT_EQ(text(QStringLiteral("SELECT COUNT(*) FROM ob_kv WHERE key='repair_metadata'")), QStringLiteral("0"));
}

// The server claims 40 pages with one sheet each. The load gives up after page 6, and since each
// page carries its own id, six requests leave exactly six rows.
TEST_F(RepairFixture, ALastPageOfFortyStopsAfterSixRequests)
{
    server.on("GET", QStringLiteral("repair/job-sheets"), [](const FakeBackend::Request& request) {
        const int page = request.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt();
        return FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{RepairFixture::job(page, page)}},
                                                    {"meta", QJsonObject{{"current_page", page}, {"last_page", 40}}}});
    });
    awaitTask(vm->load(token));
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("repair/job-sheets")), 6);
    EXPECT_EQ(vm->rows().size(), 6);
}

TEST_F(RepairFixture, SearchKeyIsSentAsTypedOnlyWhenItHasText)
{
    serveJobs(3);
    struct Case
    {
        // An empty optional means the key must be missing from the query, which is different from
        // a key sent with an empty value.
        QString search;
        std::optional<QString> sent;
    } cases[] = {{QString(), std::nullopt}, {QStringLiteral("   "), std::nullopt}, {QStringLiteral(" JS-0002 "), QStringLiteral(" JS-0002 ")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        // The request log adds up across loads. Without clearing it, the second case would see two
        // list requests instead of one.
        server.clearRequests();
        vm->setSearch(c.search);
        awaitTask(vm->load(token));
        const QList<FakeBackend::Request> pages = server.requests("GET", QStringLiteral("repair/job-sheets"));
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(pages.first().queryValue(QStringLiteral("search")), c.sent);
    }
    // The local list is narrowed by the text as typed: blanks match nothing here.
    vm->setSearch(QStringLiteral("   "));
    vm->applyLocal(false);
    EXPECT_TRUE(vm->rows().isEmpty());
    // The three sheets stored by the loads above are still there, so this text finds sheet 2 with
    // no further request.
    vm->setSearch(QStringLiteral("cliente 2"));
    vm->applyLocal(false);
    ASSERT_EQ(vm->rows().size(), 1);
    EXPECT_EQ(vm->rows().first().id, 2);
}

TEST_F(RepairFixture, AFailingThirdPageKeepsTheFirstTwo)
{
    server.on("GET", QStringLiteral("repair/job-sheets"), [](const FakeBackend::Request& request) {
        const int page = request.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt();
        if (page == 3)
            return FakeBackend::Reply::json(QJsonObject{{"message", "Fallo"}}, 500);
        QJsonArray data;
        // Ids run on from page to page: page 1 gives 1 to 50 and page 2 gives 51 to 100, so no
        // sheet overwrites another and 100 rows remain.
        for (int n = 0; n < 50; ++n)
            data.append(RepairFixture::job((page - 1) * 50 + n + 1, n));
        return FakeBackend::Reply::json(QJsonObject{{"data", data}, {"meta", QJsonObject{{"current_page", page}, {"last_page", 5}}}});
    });
    awaitTask(vm->load(token));
    // The server announces five pages, but the failure ends the load: page 3 is not retried and
    // page 4 is not asked for.
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("repair/job-sheets")), 3);
    EXPECT_EQ(vm->rows().size(), 100);
    // Rows on screen: the error is not shown.
    EXPECT_FALSE(vm->error());
    EXPECT_FALSE(vm->loading());

    // With nothing stored, the same failure is the list's message.
    run(QStringLiteral("DELETE FROM ob_taller"));
    // This reply takes the place of the handler above, so now the first page fails too and no row
    // can hide the error.
    server.on("GET", QStringLiteral("repair/job-sheets"), FakeBackend::Reply::json(QJsonObject{{"message", "Fallo"}}, 500));
    awaitTask(vm->load(token));
    EXPECT_TRUE(vm->rows().isEmpty());
    ASSERT_TRUE(vm->error());
    EXPECT_FALSE(vm->error()->isEmpty());
}

TEST_F(RepairFixture, LoadWithoutATokenOnlyReadsTheStore)
{
    storeMany(2);
    awaitTask(vm->load(std::nullopt));
    EXPECT_TRUE(vm->hasLoaded());
    EXPECT_EQ(vm->rows().size(), 2);
    // Asking without a path covers every request, so this also rules out the metadata call.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(vm->loading());
}

TEST_F(RepairFixture, SheetsMadeOfflineStayListedBehindThreeHundredServerOnes)
{
    storeMany(300);
    // Sheets made offline have negative ids, and the loop below tells them from the server's by
    // that sign.
    for (qint64 id : {-1734000000001LL, -1734000000002LL, -1734000000003LL}) {
        QJsonObject local = job(id, 400);
        // The minus applies before the remainder, so the result is positive: 1734000000001 %
        // 1000000 is 1, which gives "OFF-1".
        local.insert(QStringLiteral("job_sheet_no"), QStringLiteral("OFF-%1").arg(-id % 1000000));
        AppDatabase::shared().cacheRepairJob(id, local);
    }
    vm->applyLocal(false);
    int local = 0;
    for (const RepairJob& row : vm->rows())
        local += row.id < 0 ? 1 : 0;
    EXPECT_EQ(local, 3);
    // The limit counts server sheets alone. The three local ones come on top and do not push three
    // others out.
    EXPECT_EQ(vm->rows().size(), RepairVM::listLimit + 3);

    AuthSession session;
    AppNav nav;
    RepairListController hub(*vm, session, nav);
    EXPECT_EQ(hub.tileCount(RepairListController::Tile::pending), 3);
    EXPECT_EQ(hub.tileCount(RepairListController::Tile::synced), RepairVM::listLimit);
}

TEST_F(RepairFixture, MapFallbacksAndSortKeys)
{
    // The id arrives as text and is still accepted, and it also supplies the number when the
    // payload has none.
    const std::optional<RepairJob> bare = RepairJob::map(QJsonObject{{"id", "57"}});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->number, QStringLiteral("#57"));
    EXPECT_EQ(bare->customer, QStringLiteral("Cliente"));
    EXPECT_EQ(bare->status, QStringLiteral("Sin estado"));
    EXPECT_EQ(bare->serial, QString());
    // A sheet number does not make up for a missing id: the mapping returns nothing.
    EXPECT_FALSE(RepairJob::map(QJsonObject{{"job_sheet_no", "X"}}));
    // Customer and status may be objects with a name, and the cost may be text.
    const std::optional<RepairJob> nested = RepairJob::map(
        QJsonObject{{"id", 3}, {"customer", QJsonObject{{"name", "Ana"}}}, {"status", QJsonObject{{"name", "Listo"}}}, {"estimated_cost", "12.5"}});
    EXPECT_EQ(nested->customer, QStringLiteral("Ana"));
    EXPECT_EQ(nested->status, QStringLiteral("Listo"));
    EXPECT_DOUBLE_EQ(nested->cost, 12.5);

    // The two spellings of the same moment must give equal keys, and created_at stands in when
    // sort_at is absent.
    EXPECT_EQ(RepairVM::sortKey(QJsonObject{{"sort_at", "2024-05-01T10:00:00Z"}}),
              RepairVM::sortKey(QJsonObject{{"created_at", "2024-05-01 10:00:00"}}));
    // A date without a time still ranks after the last second of the day before.
    EXPECT_GT(RepairVM::sortKey(QJsonObject{{"sort_at", "2024-05-02"}}),
              RepairVM::sortKey(QJsonObject{{"sort_at", "2024-05-01 23:59:59"}}));

    // Equal keys keep the store's order (higher id first); a payload without
    // an id is skipped.
    for (qint64 id : {4, 9, 6})
        AppDatabase::shared().cacheRepairJob(id, QJsonObject{{"id", id}});
    // Plain SQL puts in a row whose id is in the column but not in the payload. The column's 77 is
    // not used as a fallback, so the row is not listed.
    run(QStringLiteral("INSERT INTO ob_taller(id,payload) VALUES(77,'{\"job_sheet_no\":\"sin id\"}')"));
    vm->applyLocal(false);
    QList<qint64> ids;
    for (const RepairJob& row : vm->rows())
        ids << row.id;
    EXPECT_EQ(ids, (QList<qint64>{9, 6, 4}));
}

TEST_F(RepairFixture, OpenSelectsAtOnceAndCompletesOnline)
{
    storeMany(3);
    vm->applyLocal(false);
    // A copy, so it stays valid when the rows are rebuilt.
    const RepairJob second = vm->rows().at(1);

    // Even with a token, opening a sheet offline sends nothing and selects the row it was given.
    setOnline(false);
    awaitTask(vm->open(second, token));
    EXPECT_EQ(vm->selected()->id, second.id);
    EXPECT_TRUE(server.requests().isEmpty());

    setOnline(true);
    QJsonObject detail = job(second.id);
    detail.insert(QStringLiteral("status_name"), QStringLiteral("En reparación"));
    server.on("GET", QStringLiteral("repair/job-sheets/%1").arg(second.id), FakeBackend::Reply::json(QJsonObject{{"data", detail}}));
    awaitTask(vm->open(second, token));
    // The detail reply replaces the selected sheet and is also written to the store, as the next
    // check shows.
    EXPECT_EQ(vm->selected()->status, QStringLiteral("En reparación"));
    EXPECT_EQ(AppDatabase::shared().cachedRepairJob(second.id)->value(QStringLiteral("status_name")).toString(),
              QStringLiteral("En reparación"));

    server.on("GET", QStringLiteral("repair/job-sheets/%1").arg(second.id), FakeBackend::Reply::json(QJsonObject{}, 500));
    awaitTask(vm->open(second, token));
    EXPECT_EQ(vm->selected()->id, second.id);
    // Unlike a list load that has rows to show, a failed open reports its error even though the
    // sheet stays selected.
    EXPECT_TRUE(vm->error());
}

TEST_F(RepairFixture, ReplaceSelectedKeepsTheGivenSheetAndMovesItsRow)
{
    storeMany(3);
    vm->applyLocal(false);
    EXPECT_EQ(vm->rows().first().id, 3);
    QJsonObject changed = job(1);
    // The new sort_at makes the oldest of the three sheets the newest, so its row must move from
    // last to first.
    changed.insert(QStringLiteral("sort_at"), QStringLiteral("2026-01-01 09:00:00"));
    changed.insert(QStringLiteral("last_event"), QStringLiteral("Comentario nuevo"));
    changed.insert(QStringLiteral("activities"), QJsonArray{QJsonObject{{"note", "a"}}});
    // Nothing was selected before, so this call also has to make the selection and rebuild the
    // order without applyLocal.
    vm->replaceSelected(changed);
    ASSERT_TRUE(vm->selected());
    EXPECT_EQ(vm->selected()->id, 1);
    EXPECT_EQ(vm->selected()->raw.value(QStringLiteral("last_event")).toString(), QStringLiteral("Comentario nuevo"));
    EXPECT_EQ(vm->rows().first().id, 1);

    // A later load picks up the stored row of the same id.
    serveJobs(0);
    awaitTask(vm->load(token));
    EXPECT_EQ(vm->selected()->id, 1);
}

// A sheet the server's search finds is listed whatever its age, even below
// the newest sheets kept for the list; clearing the search narrows it back.
TEST_F(RepairFixture, ASheetTheServersSearchFindsIsListedWhateverItsAge)
{
    storeMany(300);
    server.on("GET", QStringLiteral("repair/job-sheets"), [](const FakeBackend::Request& request) {
        QJsonArray data;
        // Sheet 5 is returned for this exact search text alone; any other request gets an empty
        // page.
        if (request.queryValue(QStringLiteral("search")) == QStringLiteral("JS-0005"))
            data.append(RepairFixture::job(5, 5));
        return FakeBackend::Reply::json(QJsonObject{{"data", data}, {"meta", QJsonObject{{"current_page", 1}, {"last_page", 1}}}});
    });
    vm->setSearch(QStringLiteral("JS-0005"));
    awaitTask(vm->load(token));
    ASSERT_EQ(vm->rows().size(), 1);
    EXPECT_EQ(vm->rows().first().id, 5);

    vm->setSearch(QString());
    awaitTask(vm->load(token));
    // The second load receives no sheets, yet the list fills up to its limit again: an empty reply
    // does not remove stored sheets.
    EXPECT_EQ(vm->rows().size(), RepairVM::listLimit);
}

} // namespace repairtest
