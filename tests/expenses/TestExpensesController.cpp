// The expenses list against FakeBackend and the real account database:
// local-first reads, the paged download, the outbox rule, filters, paging,
// failures and the detail request.
#include "ExpensesFixture.h"

#include "store/AppDatabase.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QSet>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace expensestest {

// Checks how often a long download refreshes the list from the store. Rereading after chosen pages
// lets rows appear early without a local read for each page.
TEST_F(ExpensesFixture, DownloadRereadsAfterPagesOneThreeSevenAndTheLast)
{
    // Eight pages, the last one partly filled.
    servePages(600);
    // The stored count after each local read tells which pages were read back.
    QList<qint64> counts;
    // Repeated counts are skipped, because the signal also fires for changes that leave the total
    // as it was; what remains is one entry per visible step.
    QObject::connect(vm.get(), &ExpensesController::changed, [&] {
        if (counts.isEmpty() || counts.last() != vm->totalCount())
            counts.append(vm->totalCount());
    });
    awaitTask(vm->load(token, true));
    // The first 0 is the read of the empty store before the download. Then 80 rows follow page 1,
    // 240 page 3, 560 page 7 and 600 the last one.
    EXPECT_EQ(counts, (QList<qint64>{0, 80, 240, 560, 600}));
    QStringList targets;
    for (const FakeBackend::Request& request : server.requests())
        targets << request.rawTarget;
    // 600 expenses at 80 per page make seven full pages and one of 40, hence eight requests. The
    // targets are printed on failure to show which page was repeated or left out.
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("expense")), 8) << targets.join(u' ').toStdString();
    EXPECT_FALSE(vm->loading());
    EXPECT_FALSE(vm->error());
    EXPECT_TRUE(vm->hasLoaded());
    // The list shows one local page however much was downloaded; the remaining 520 are reached
    // through loadMore().
    ASSERT_EQ(vm->rows().size(), 80);
    EXPECT_TRUE(vm->hasMore());
    // Newest transaction first.
    EXPECT_EQ(vm->rows().first().id, 600);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_gasto WHERE sync_status='synced' AND uuid LIKE 'expense-srv-%'")),
              600);
}

// Expenses a sync stored after the list was loaded are listed when the sync
// says so, without a reload.
TEST_F(ExpensesFixture, ExpensesASyncStoresAreListedWithoutAReload)
{
    servePages(3);
    awaitTask(vm->load(token, true));
    ASSERT_EQ(vm->rows().size(), 3);
    // Remembered so that the last check can prove the new row came from the store and not from
    // another request.
    const int asked = server.requestCount("GET", QStringLiteral("expense"));
    // Writes straight to the database, as a sync would, so the list cannot know of the row until
    // it is told.
    AppDatabase::shared().cacheRemoteExpense(900, ExpensesFixture::expense(900, QStringLiteral("2025-03-01 10:00:00")));
    SyncEngine::shared().raiseCatalogTick();
    // Waits instead of checking at once, so the test does not depend on the list being reread
    // inside the call that raises the tick.
    ORBEL_TRY_COMPARE(vm->rows().size(), 4);
    EXPECT_EQ(vm->rows().first().id, 900);
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("expense")), asked);
}

// The server claims 60 pages, but a single load stops after 50, which bounds the download whatever
// last_page says.
TEST_F(ExpensesFixture, DownloadStopsAtFiftyPages)
{
    server.on("GET", QStringLiteral("expense"), [](const FakeBackend::Request& request) {
        const int page = request.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt();
        // Each page holds one expense whose id is the page number, so the stored total equals the
        // number of distinct pages that were read.
        const QJsonObject item = ExpensesFixture::expense(page, QStringLiteral("2025-02-01 10:00:00"));
        return FakeBackend::Reply::json(QJsonObject{
            {"data", QJsonArray{item}},
            {"meta", QJsonObject{{"current_page", page}, {"last_page", 60}, {"per_page", 80}, {"total", 4800}}}});
    });
    awaitTask(vm->load(token, true));
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("expense")), 50);
    EXPECT_EQ(vm->totalCount(), 50);
    for (const FakeBackend::Request& request : server.requests("GET", QStringLiteral("expense")))
        EXPECT_EQ(request.queryValue(QStringLiteral("per_page")), QStringLiteral("80"));
}

TEST_F(ExpensesFixture, ARowWaitingInTheOutboxSurvivesItsServerCopy)
{
    QJsonObject local = expense(5, QStringLiteral("2025-03-02 09:00:00"), 99);
    local.insert(QStringLiteral("expense_title"), QStringLiteral("Cambio local"));
    // This row already has the server id 5 but a change that has not been sent, which is the case
    // where a download could overwrite the user's work.
    AppDatabase::shared().saveLocalExpense(QStringLiteral("uuid-local-5"), 5, local, QStringLiteral("queued"));
    QJsonObject remote = expense(5, QStringLiteral("2025-03-02 09:00:00"), 10);
    QJsonObject other = expense(6, QStringLiteral("2025-03-03 09:00:00"), 20);
    // Ids as numeric text are read; letters or no id are skipped.
    other.insert(QStringLiteral("id"), QStringLiteral("6"));
    QJsonObject lettered = expense(7, QStringLiteral("2025-03-04 09:00:00"));
    lettered.insert(QStringLiteral("id"), QStringLiteral("7a"));
    QJsonObject noId = expense(8, QStringLiteral("2025-03-04 09:00:00"));
    noId.remove(QStringLiteral("id"));
    server.onPaged(QStringLiteral("expense"), {remote, other, lettered, noId}, 80);

    awaitTask(vm->load(token, true));
    // Of the four records served, only 5 and 6 are listed. Expense 6 comes first because its date
    // is a day later.
    ASSERT_EQ(vm->rows().size(), 2);
    EXPECT_EQ(vm->rows().at(0).id, 6);
    const RemoteExpense& kept = vm->rows().at(1);
    EXPECT_EQ(kept.id, 5);
    EXPECT_EQ(kept.title, QStringLiteral("Cambio local"));
    // The local 99 stays, not the server's 10, until the queued change has been sent.
    EXPECT_DOUBLE_EQ(kept.total, 99);
    EXPECT_EQ(kept.raw.value(QStringLiteral("_sync_status")).toString(), QStringLiteral("queued"));
    // The row also keeps its own key; switching to one derived from the server id would cut it off
    // from its outbox entry.
    EXPECT_EQ(kept.raw.value(QStringLiteral("_local_uuid")).toString(), QStringLiteral("uuid-local-5"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_gasto")), 2);
}

// An expense made here, stored by the server with its answer lost, and
// given up in the sync pane: the list reads the server's copy back at once
// and sums that one, never neither.
TEST_F(ExpensesFixture, ADiscardedExpenseGivesWayToTheServersCopy)
{
    // The handler captures this list by reference, so adding to it later changes the next reply
    // without registering a new one.
    QList<QJsonObject> onServer{expense(30, QStringLiteral("2025-03-01 10:00:00"), 20)};
    server.on("GET", QStringLiteral("expense"),
              [&onServer](const FakeBackend::Request& request) { return FakeBackend::pagedReply(onServer, request, 80); });
    // There is no server id yet, only the local key and a negative id, so nothing links this row
    // to a server copy.
    AppDatabase::shared().saveLocalExpense(QStringLiteral("exp-made-here"), std::nullopt,
                                           expense(-1, QStringLiteral("2025-03-02 09:00:00"), 15), QStringLiteral("queued"));
    ASSERT_TRUE(AppDatabase::shared().enqueueOutbox(QStringLiteral("exp-made-here"), QStringLiteral("expense_create"),
                                                    QStringLiteral("{}")));
    awaitTask(vm->load(token, true));
    ASSERT_EQ(vm->rows().size(), 2);

    // The server's copy of the same purchase: same date and amount, but with its own id 41.
    onServer.prepend(expense(41, QStringLiteral("2025-03-02 09:00:00"), 15));
    // The test does not call load() again; discarding the entry has to set off the new read by
    // itself.
    AppDatabase::shared().discardOutbox(QStringLiteral("exp-made-here"));
    // All three conditions are needed: the list is idle with two rows before the discard as well,
    // and only id 41 at the top shows that the server's copy has taken over.
    ORBEL_TRY_VERIFY(!vm->loading() && vm->rows().size() == 2 && vm->rows().first().id == 41);
    // 20 and 15 make 35. A total of 50 would mean the purchase was counted twice, and 20 that it
    // was lost.
    EXPECT_DOUBLE_EQ(vm->total(), 35);
}

TEST_F(ExpensesFixture, FiltersNarrowOnlyTheDownloadAndTheSearchIsNeverSent)
{
    AppDatabase::shared().cacheRemoteExpense(1, expense(1, QStringLiteral("2025-03-01 10:00:00"), 10, "paid"));
    QJsonObject elsewhere = expense(2, QStringLiteral("2025-03-01 11:00:00"), 30, "due");
    // Location 9 does not match the filter for 4 set below, and the status "due" does not match
    // "paid", so this expense would vanish if the filters were applied to stored rows.
    elsewhere.insert(QStringLiteral("location_id"), 9);
    AppDatabase::shared().cacheRemoteExpense(2, elsewhere);
    server.onPaged(QStringLiteral("expense"), {}, 80);

    vm->filters().locationId = 4;
    vm->filters().paymentStatus = QStringLiteral("paid");
    vm->setSearch(QStringLiteral("   "));
    awaitTask(vm->load(token, true));
    // value(0) yields a default request if none was sent, so the checks below fail in that case
    // instead of reading past the end.
    const auto request = server.requests("GET", QStringLiteral("expense")).value(0);
    EXPECT_EQ(request.queryValue(QStringLiteral("location_id")), QStringLiteral("4"));
    EXPECT_EQ(request.queryValue(QStringLiteral("payment_status")), QStringLiteral("paid"));
    EXPECT_FALSE(request.queryValue(QStringLiteral("search")));
    EXPECT_FALSE(request.queryValue(QStringLiteral("start_date")));
    // Both stored expenses stay listed and counted; a blank search filters nothing.
    EXPECT_EQ(vm->rows().size(), 2);
    EXPECT_EQ(vm->totalCount(), 2);
    // Both stored expenses count towards the total, 10 and 30, but only the first is paid.
    EXPECT_DOUBLE_EQ(vm->total(), 40);
    EXPECT_DOUBLE_EQ(vm->paid(), 10);

    vm->setSearch(QStringLiteral("EP0002"));
    awaitTask(vm->load(token, true));
    // Covers the requests of both loads and searches the whole target, so the text would be found
    // under any parameter name.
    for (const FakeBackend::Request& sent : server.requests())
        EXPECT_FALSE(sent.rawTarget.contains(QStringLiteral("EP0002"))) << sent.rawTarget.toStdString();
    ASSERT_EQ(vm->rows().size(), 1);
    EXPECT_EQ(vm->rows().first().id, 2);
}

// Two different ways to be without a server: no token while connected, then a token while offline.
// Both must still finish the load and end the spinner.
TEST_F(ExpensesFixture, WithoutTokenOrConnectionOnlyTheStoreIsRead)
{
    storeMany(3);
    awaitTask(vm->load(std::nullopt, true));
    EXPECT_TRUE(vm->hasLoaded());
    EXPECT_EQ(vm->rows().size(), 3);
    EXPECT_FALSE(vm->loading());
    setOnline(false);
    awaitTask(vm->load(token, true));
    EXPECT_EQ(vm->rows().size(), 3);
    EXPECT_FALSE(vm->loading());
    // Checked once at the end, so it covers both loads.
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(ExpensesFixture, AFailedPageShowsAnErrorOnlyWithoutRows)
{
    // The store is empty, so there is nothing to show in place of the failure and the error has to
    // be visible.
    server.on("GET", QStringLiteral("expense"), FakeBackend::Reply::json(QJsonObject{{"message", "boom"}}, 500));
    awaitTask(vm->load(token, true));
    EXPECT_TRUE(vm->rows().isEmpty());
    ASSERT_TRUE(vm->error());
    EXPECT_FALSE(vm->error()->isEmpty());
    EXPECT_FALSE(vm->loading());

    // Pages 1 and 2 arrive, page 3 fails: the rows of the last read stay, no error.
    QList<QJsonObject> records;
    for (int n = 1; n <= 160; ++n)
        records.append(expense(n, QStringLiteral("2025-01-01 10:00:00")));
    server.on("GET", QStringLiteral("expense"), [records](const FakeBackend::Request& request) {
        const int page = request.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt();
        // The connection is dropped instead of answered, which covers a failure without any HTTP
        // status.
        if (page == 3)
            return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        QJsonObject reply;
        QJsonArray data;
        // Page 1 takes entries 0 to 79 and page 2 takes 80 to 159. Although last_page is 5, no
        // later page is built, because the download ends at the failure on page 3.
        for (int n = (page - 1) * 80; n < page * 80; ++n)
            data.append(records.at(n));
        reply.insert("data", data);
        reply.insert("meta", QJsonObject{{"current_page", page}, {"last_page", 5}});
        return FakeBackend::Reply::json(reply);
    });
    awaitTask(vm->load(token, true));
    EXPECT_FALSE(vm->error());
    EXPECT_FALSE(vm->loading());
    EXPECT_EQ(vm->rows().size(), 80);
    EXPECT_EQ(vm->totalCount(), 80); // read after page 1; page 2 shows at the next read
    // A plain local read brings the total to 160, which proves that page 2 was stored before page
    // 3 failed.
    vm->applyLocalRows();
    EXPECT_EQ(vm->totalCount(), 160);
}

TEST_F(ExpensesFixture, OnlyTheNewestLoadEndsTheSpinner)
{
    // Numbers the requests in order of arrival, so that the second load's reply can be held back.
    int calls = 0;
    server.on("GET", QStringLiteral("expense"), [&calls](const FakeBackend::Request&) {
        ++calls;
        FakeBackend::Reply reply = FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}});
        // The second load's reply comes later than the first's.
        if (calls == 2)
            reply.delayed(400);
        return reply;
    });
    // A QCoro task starts running when it is called, so both loads are under way before the first
    // is awaited.
    QCoro::Task<> first = vm->load(token, true);
    QCoro::Task<> second = vm->load(token, true);
    awaitTask(std::move(first));
    // The first load has finished but is no longer the newest, so it must leave the spinner on for
    // the second.
    EXPECT_TRUE(vm->loading());
    awaitTask(std::move(second));
    EXPECT_FALSE(vm->loading());
}

TEST_F(ExpensesFixture, LocalPagingAndFigures)
{
    storeMany(212);
    vm->applyLocalRows();
    EXPECT_EQ(vm->rows().size(), 80);
    EXPECT_TRUE(vm->hasMore());
    EXPECT_EQ(vm->totalCount(), 212);
    // Each call raises the limit by 80: 80, then 160, then all 212, where fewer rows than the
    // limit of 240 end the paging.
    vm->loadMore();
    EXPECT_EQ(vm->rows().size(), 160);
    vm->loadMore();
    EXPECT_EQ(vm->rows().size(), 212);
    EXPECT_FALSE(vm->hasMore());
    // A load resets the page.
    awaitTask(vm->load(std::nullopt, true));
    EXPECT_EQ(vm->rows().size(), 80);

    // Exactly the limit counts as "more"; one fewer does not.
    run(QStringLiteral("DELETE FROM ob_gasto WHERE server_id > 80"));
    vm->applyLocalRows();
    EXPECT_TRUE(vm->hasMore());
    run(QStringLiteral("DELETE FROM ob_gasto WHERE server_id = 80"));
    vm->applyLocalRows();
    EXPECT_FALSE(vm->hasMore());
}

TEST_F(ExpensesFixture, ListedNamesFollowTheReferenceTablesBetweenReads)
{
    run(QStringLiteral("INSERT INTO ob_desk(id,name) VALUES(1,'Centro')"));
    run(QStringLiteral("INSERT INTO ob_gasto_rubro(id,name,parent_id) VALUES(3,'Servicios',NULL)"));
    QJsonObject record = expense(1, QStringLiteral("2025-03-01 10:00:00"));
    // The record stores only the ids; the names shown have to be looked up in the reference
    // tables.
    record.insert("location_id", 1);
    record.insert("expense_category_id", 3);
    AppDatabase::shared().cacheRemoteExpense(1, record);
    vm->applyLocalRows();
    ASSERT_EQ(vm->rows().size(), 1);
    EXPECT_EQ(vm->rows().first().category, QStringLiteral("Servicios"));
    EXPECT_EQ(vm->rows().first().location, QStringLiteral("Centro"));

    ASSERT_TRUE(AppDatabase::shared().replaceExpenseStructure(
        QList<AppDatabase::ExpenseCategory>{{3, QStringLiteral("Luz"), std::nullopt}}, std::nullopt));
    // The cached expense was not touched, so the new name can only come from resolving the
    // category again during the read. Keeping names from an earlier read would still show
    // "Servicios".
    vm->applyLocalRows();
    EXPECT_EQ(vm->rows().first().category, QStringLiteral("Luz"));
    run(QStringLiteral("UPDATE ob_desk SET name='Norte'"));
    vm->applyLocalRows();
    EXPECT_EQ(vm->rows().first().location, QStringLiteral("Norte"));
    // The raw record is brought up to date as well, so code that reads it and not the mapped field
    // sees the same name.
    EXPECT_EQ(vm->rows().first().raw.value("location").toObject().value("name").toString(), QStringLiteral("Norte"));
}

TEST_F(ExpensesFixture, PaidSumsOnlyExactlyPaidAndAnEmptyStoreKeepsTheList)
{
    // The three amounts add up to 70. Only the first counts as paid: "partial" adds nothing, and
    // "Paid" with a capital fails the exact comparison.
    AppDatabase::shared().cacheRemoteExpense(1, expense(1, QStringLiteral("2025-03-01 10:00:00"), 10, "paid"));
    AppDatabase::shared().cacheRemoteExpense(2, expense(2, QStringLiteral("2025-03-01 11:00:00"), 20, "partial"));
    AppDatabase::shared().cacheRemoteExpense(3, expense(3, QStringLiteral("2025-03-01 12:00:00"), 40, "Paid"));
    vm->applyLocalRows();
    EXPECT_DOUBLE_EQ(vm->total(), 70);
    EXPECT_DOUBLE_EQ(vm->paid(), 10);

    run(QStringLiteral("DELETE FROM ob_gasto"));
    vm->applyLocalRows();
    EXPECT_EQ(vm->rows().size(), 3); // blank search, store empty: the list stays
    vm->setSearch(QStringLiteral("nada"));
    vm->applyLocalRows();
    // With a search text an empty result is a real answer, so the list and its figures are
    // cleared, unlike with the blank search above.
    EXPECT_TRUE(vm->rows().isEmpty());
    EXPECT_EQ(vm->totalCount(), 0);
    EXPECT_DOUBLE_EQ(vm->total(), 0);
}

TEST_F(ExpensesFixture, OpenMergesTheServerDetailAndStoresIt)
{
    AppDatabase::shared().cacheRemoteExpense(12, expense(12, QStringLiteral("2025-03-01 10:00:00"), 50));
    vm->applyLocalRows();
    ASSERT_EQ(vm->rows().size(), 1);
    // The dash stands for a missing reference. The merge must not let it replace the stored
    // EP0012, while the new notes and payment lines are taken over.
    QJsonObject detail{{"id", 12}, {"ref_no", "-"}, {"additional_notes", "Factura de luz"},
                       {"payment_lines", QJsonArray{QJsonObject{{"amount", 50}, {"method", "cash"}}}}};
    server.on("GET", QStringLiteral("expense/12"), FakeBackend::Reply::json(QJsonObject{{"data", detail}}));
    awaitTask(vm->open(vm->rows().first(), token));
    ASSERT_TRUE(vm->detail());
    EXPECT_EQ(vm->detail()->value("additional_notes").toString(), QStringLiteral("Factura de luz"));
    EXPECT_EQ(vm->detail()->value("ref_no").toString(), QStringLiteral("EP0012"));
    ASSERT_TRUE(vm->selected());
    // The selected expense is mapped again from the merged data, so its paid amount agrees with
    // the 50 in the payment line.
    EXPECT_DOUBLE_EQ(vm->selected()->paid, 50);
    // The merged detail also reaches the database, so a later local read has the notes without
    // another request.
    EXPECT_TRUE(text(QStringLiteral("SELECT payload FROM ob_gasto WHERE server_id=12")).contains("Factura de luz"));
}

TEST_F(ExpensesFixture, OpenWithoutARequestOrWithAReplyThatDoesNotApply)
{
    // A temporary id is never asked for.
    RemoteExpense local = *ExpensesController::map(expense(-1700000000000, QStringLiteral("2025-03-01 10:00:00")));
    awaitTask(vm->open(local, token));
    EXPECT_EQ(vm->selected()->id, local.id);
    // Without a request the detail is simply the raw record of the row that was opened.
    EXPECT_EQ(*vm->detail(), local.raw);
    EXPECT_EQ(server.requests().size(), 0);

    // A reply carrying another expense changes nothing.
    RemoteExpense row = *ExpensesController::map(expense(3, QStringLiteral("2025-03-01 10:00:00")));
    // The path asks for 3 but the body says 4. The ids are compared before merging, since
    // otherwise another expense's notes would appear under this one.
    server.on("GET", QStringLiteral("expense/3"),
              FakeBackend::Reply::json(QJsonObject{{"id", 4}, {"additional_notes", "otro"}}));
    awaitTask(vm->open(row, token));
    EXPECT_FALSE(vm->detail()->contains("additional_notes"));

    // A failed request keeps the stored data and reports the error.
    server.on("GET", QStringLiteral("expense/3"), FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 500));
    awaitTask(vm->open(row, token));
    // The selection survives the failure, so the user keeps the stored data next to the error.
    EXPECT_EQ(vm->selected()->id, 3);
    EXPECT_TRUE(vm->error());
}

TEST_F(ExpensesFixture, ALateDetailForAnExpenseNoLongerSelectedIsOnlyStored)
{
    AppDatabase::shared().cacheRemoteExpense(3, expense(3, QStringLiteral("2025-03-01 10:00:00")));
    const RemoteExpense first = *ExpensesController::map(expense(3, QStringLiteral("2025-03-01 10:00:00")));
    const RemoteExpense second = *ExpensesController::map(expense(4, QStringLiteral("2025-03-02 10:00:00")));
    // The delay keeps the reply for expense 3 in flight while the other expense is opened.
    server.on("GET", QStringLiteral("expense/3"),
              FakeBackend::Reply::json(QJsonObject{{"id", 3}, {"additional_notes", "tarde"}}).delayed(300));
    server.on("GET", QStringLiteral("expense/4"), FakeBackend::Reply::json(QJsonObject{{"id", 4}}));
    QCoro::Task<> slow = vm->open(first, token);
    // Without a token no request is made for 4, so this open ends at once and moves the selection
    // before the slow reply arrives.
    awaitTask(vm->open(second, std::nullopt));
    awaitTask(std::move(slow));
    // The late reply must not touch what is on screen, but its data is still valid for expense 3,
    // so it goes to that row in the store.
    EXPECT_EQ(vm->selected()->id, 4);
    EXPECT_FALSE(vm->detail()->contains("additional_notes"));
    EXPECT_TRUE(text(QStringLiteral("SELECT payload FROM ob_gasto WHERE server_id=3")).contains("tarde"));
}

} // namespace expensestest
