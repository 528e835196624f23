/*
 * Drives the application database through db() for fiscal jobs, phone photos, expenses, repair
 * jobs and locations, checking how new data merges into stored rows and which rows come back.
 * Tests write through an accessor or raw SQL, often use run to push a row into a special state,
 * then read it back as a typed value or straight from the column. Several count every row of a
 * table, so they need it empty at the start.
 */
#include "TypedStoreFixtures.h"

#include "store/FiscalQueueRow.h"
#include "store/LocalLocation.h"
#include "store/LocalPhotoUpload.h"
#include "store/RepairSyncState.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace typedtest;

TEST(FiscalQueue, UpsertKeepsKnownValues)
{
    FiscalQueueRow row;
    row.uuid = "f1";
    row.serverId = 512;
    row.cufe = "CUFE";
    row.documentNumber = "D1";
    row.status = "queued";
    db().upsertFiscalJob(row);
    // Zero and empty text here mean "not known", so the second upsert must leave 512 and "CUFE" in
    // place while status and wantsPrint are taken from it.
    row.serverId = 0;
    row.cufe.clear();
    row.documentNumber.clear();
    row.status = "processing";
    row.wantsPrint = true;
    db().upsertFiscalJob(row);
    std::optional<FiscalQueueRow> stored = db().fiscalJob("f1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->serverId, 512);
    EXPECT_EQ(stored->cufe, "CUFE");
    EXPECT_EQ(stored->status, "processing");
    EXPECT_TRUE(stored->wantsPrint);

    run("UPDATE ob_fe SET wants_print=2, status='rejected'");
    // The server id moves from 512 to 600 and a rejected job stays rejected. The offline job
    // further down does move to queued when it gets its id.
    db().attachFiscalServer("f1", 600, std::nullopt);
    stored = db().fiscalJob("f1");
    EXPECT_FALSE(stored->wantsPrint);
    EXPECT_EQ(stored->status, "rejected");
    EXPECT_EQ(stored->serverId, 600);

    FiscalQueueRow offline;
    offline.uuid = "f2";
    offline.status = "offline";
    offline.invoiceNo = "L1";
    db().upsertFiscalJob(offline);
    db().attachFiscalServer("f2", 7, QString("F-7"));
    EXPECT_EQ(db().fiscalJob("f2")->status, "queued");
    EXPECT_EQ(db().fiscalJob("f2")->invoiceNo, "F-7");

    // Discarding hides rather than deletes: f2 leaves the list, where f1 remains, but a lookup by
    // uuid still finds it with its hidden label.
    db().discardFiscal("f2");
    EXPECT_EQ(db().fiscalJobs(true).size(), 1);
    EXPECT_EQ(db().fiscalJob("f2")->statusLabel, "Oculto en este equipo");
}

TEST(FiscalQueue, OnlyFortyMostRecentAreFound)
{
    // The 41 rows get seconds 00 to 40, padded to two digits so the text sorts like the numbers.
    // Row 0 is the oldest and falls outside the newest forty, so even its uuid does not find it;
    // row 1 is the fortieth.
    for (int i = 0; i < 41; ++i)
        run("INSERT INTO ob_fe(uuid,status,updated_at) VALUES(?,'authorized',?)",
            {QString::number(i), QStringLiteral("2025-01-01T00:00:%1Z").arg(i, 2, 10, QChar('0'))});
    EXPECT_FALSE(db().fiscalJob("0").has_value());
    EXPECT_TRUE(db().fiscalJob("1").has_value());
    EXPECT_TRUE(db().fiscalJobs(true).isEmpty());
}

TEST(PhoneUploads, SessionsBindAndPending)
{
    const QString insert = "INSERT INTO ob_adjunto(session_id,local_path,status,server_id,created_at) VALUES(?,?,?,?,'t')";
    run(insert, {"s1", "/a", "queued", QVariant()});
    run(insert, {"s1", "/b", "failed", 0});
    run(insert, {"s1", "/c", "synced", 3});
    run(insert, {"s2", "/d", "failed", QVariant()});

    const QList<LocalPhotoUpload> session = db().mobilePhotos("s1");
    ASSERT_EQ(session.size(), 2);
    EXPECT_EQ(session.at(1).localPath, "/b");
    // The same stored 0 reads as no id here and as 0 in the pending list, which skips rows whose
    // server_id is NULL, such as "/a" and "/d".
    EXPECT_FALSE(session.at(1).serverID.has_value());
    EXPECT_EQ(db().pendingMobilePhotos().size(), 1); // "/b" with server id 0
    EXPECT_EQ(db().pendingMobilePhotos().first().serverID, 0);

    run("UPDATE ob_adjunto SET last_error='x'");
    // Binding covers the whole session, so the synced "/c" is queued again too. "/d" belongs to s2
    // and keeps its NULL id, so it is neither pending nor among the attachments of 44.
    db().bindMobilePhotos("s1", 44);
    EXPECT_EQ(db().pendingMobilePhotos().size(), 3);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_adjunto WHERE session_id='s1' AND last_error IS NULL AND status='queued'"), 3);
    run("UPDATE ob_adjunto SET entity_type='expense'");
    EXPECT_EQ(db().expenseAttachments(44).size(), 3);
}

TEST(ExpenseStore, SaveCacheFilterAndTotals)
{
    db().saveLocalExpense("e1", std::nullopt, object(R"({"final_total":"12.5"})"), "queued");
    // In SQL, || with a NULL gives NULL, so the match also proves the missing title is stored as
    // empty text.
    EXPECT_EQ(text("SELECT ref_no||'|'||title||'|'||payment_status FROM ob_gasto WHERE uuid='e1'"), "Offline||due");

    db().saveLocalExpense("e2", 20, object(R"({"ref_no":"EX-1","expense_title":"Taxi aeropuerto","final_total":30,
        "payment_status":"paid","transaction_date":"2025-03-31 10:00:00"})"), "queued");
    // A pending local copy wins over the server's; a synced one is updated in place.
    db().cacheRemoteExpense(20, object(R"({"ref_no":"EX-1","final_total":99})"));
    EXPECT_EQ(real("SELECT total FROM ob_gasto WHERE uuid='e2'"), 30);
    run("UPDATE ob_gasto SET sync_status='synced' WHERE uuid='e2'");
    db().cacheRemoteExpense(20, object(R"({"ref_no":"EX-1","expense_title":"Taxi","final_total":31,
        "payment_status":"partial","transaction_date":"2025-03-31 10:00:00"})"));
    EXPECT_EQ(real("SELECT total FROM ob_gasto WHERE uuid='e2'"), 31);
    db().cacheRemoteExpense(21, object(R"({"ref_no":"EX-2","final_total":5,"payment_status":"paid",
        "transaction_date":"2025-04-01 08:00:00"})"));
    EXPECT_EQ(integer("SELECT server_id FROM ob_gasto WHERE uuid='expense-srv-21'"), 21);

    db().markExpenseFailed("e1", "sin red");
    const QList<QJsonObject> all = db().cachedExpenses("", "", "", 0);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.last().value("_last_error").toString(), "sin red");
    EXPECT_FALSE(all.first().contains("_last_error"));
    EXPECT_EQ(all.first().value("_local_uuid").toString(), "expense-srv-21");

    EXPECT_EQ(db().cachedExpenses("  taxi ", "", "", 0).size(), 1);
    // A bound without a time covers its whole day: e2 at 10:00 on 2025-03-31 is kept, though as
    // plain text it sorts after "2025-03-31". With 09:00:00 it drops out, leaving the undated e1.
    EXPECT_EQ(db().cachedExpenses("", "", "2025-03-31", 0).size(), 2);
    EXPECT_EQ(db().cachedExpenses("", "", "2025-03-31 09:00:00", 0).size(), 1);
    EXPECT_EQ(db().cachedExpenses("", "", "", 1).size(), 1);
    const AppDatabase::ExpenseStats stats = db().expenseStats("", "", "");
    EXPECT_EQ(stats.count, 3);
    // 12.5 + 31 + 5. The paid figure is 5 because the partial e2 adds nothing to it.
    EXPECT_EQ(stats.total, 48.5);
    EXPECT_EQ(stats.paid, 5);

    db().replaceExpenseCategories({{1, "Viajes", std::nullopt}, {2, "Taxi", 1}, {2, "dup", std::nullopt}});
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_gasto_rubro"), 2);
}

TEST(ExpenseStore, FiguresFollowEveryWriteAndNoRolledBackRow)
{
    // Dates no other test stores, so the figures are this test's alone.
    const QString from = "2031-01-01";
    const auto count = [&from] { return db().expenseStats("", from, "").count; };
    db().cacheRemoteExpense(9001, object(R"({"final_total":10,"payment_status":"paid",
        "transaction_date":"2031-02-01 10:00:00"})"));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(db().expenseStats("", from, "").paid, 10);
    // A write by any statement moves them; another filter has its own.
    run("UPDATE ob_gasto SET total=25 WHERE server_id=9001");
    EXPECT_EQ(db().expenseStats("", from, "").paid, 25);
    EXPECT_EQ(db().expenseStats("", "2031-03-01", "").count, 0);
    EXPECT_EQ(count(), 1);

    // Figures read while a transaction is open hold its rows; once it is
    // rolled back they are read again, though no row count moved since.
    const std::shared_ptr<SQLiteStore> store = db().store();
    store->exec("SAVEPOINT figures_test");
    db().cacheRemoteExpense(9002, object(R"({"final_total":5,"transaction_date":"2031-02-02 10:00:00"})"));
    EXPECT_EQ(count(), 2);
    // ROLLBACK TO undoes the row but leaves the savepoint open; RELEASE is what ends the
    // transaction.
    store->exec("ROLLBACK TO figures_test; RELEASE figures_test");
    EXPECT_EQ(count(), 1);

    run("DELETE FROM ob_gasto WHERE server_id IN (9001, 9002)");
    EXPECT_EQ(count(), 0);
}

TEST(RepairJobs, CacheKeepsHistoryAndFillsColumns)
{
    db().cacheRepairJob(512, object(R"({"recent_events":[{"a":1},{"a":2},{"a":3}],"last_event":"x",
                                        "last_event_at":"t1"})"));
    // This payload has no events, so the three stored ones and the sort time t1 must survive. A
    // payload that brings its own list replaces the old one, even when shorter, as the third call
    // shows.
    db().cacheRepairJob(512, object(R"({"customer":{"supplier_business_name":"Taller SA"}})"));
    const QJsonObject job = *db().cachedRepairJob(512);
    EXPECT_EQ(job.value("recent_events").toArray().size(), 3);
    EXPECT_EQ(job.value("sort_at").toString(), "t1");
    EXPECT_EQ(text("SELECT job_no||'|'||customer||'|'||status_name FROM ob_taller WHERE id=512"), "#512|Taller SA|Sin estado");
    db().cacheRepairJob(512, object(R"({"recent_events":[{"b":1}]})"));
    EXPECT_EQ(db().cachedRepairJob(512)->value("recent_events").toArray().size(), 1);

    for (int i = 0; i < 25; ++i)
        db().cacheRepairJob(-i - 1, object("{}"));
    // The 5 asked for is raised to 20: 26 jobs are stored and 20 come back.
    const QList<QJsonObject> jobs = db().cachedRepairJobs(5);
    EXPECT_EQ(jobs.size(), 20);
}

TEST(RepairJobs, SyncStatesFromOutbox)
{
    const auto enqueue = [](const QString& uuid, const QString& kind, const char* payload) {
        db().enqueueOutbox(uuid, kind, payload);
    };
    enqueue("r1", "repair_update", R"({"id":1})");
    enqueue("r2", "sell", R"({"sells":[{"repair_job_sheet_id":"88"}]})");
    // Job 3 has two entries, r3 rejected and r4 still waiting; the error must win over the pending
    // one.
    enqueue("r3", "repair_update", R"({"id":3})");
    enqueue("r4", "repair_update", R"({"id":3})");
    enqueue("r5", "repair_create", R"({"temp_id":-1700000000000})");
    enqueue("r6", "expense_create", R"({"id":1})");
    db().markOutboxFailed(0, "r2", "", true);
    run("UPDATE ob_spool SET status='failed', last_error=NULL WHERE uuid='r2'");
    run("UPDATE ob_spool SET status='rejected' WHERE uuid='r3'");

    QHash<qint64, RepairSyncState> states = db().repairSyncStates();
    // Jobs 1, 88, 3 and -1700000000000: the sale counts through the id nested in its payload,
    // given as text.
    EXPECT_EQ(states.size(), 4);
    EXPECT_EQ(states.value(1).phase, RepairSyncState::Phase::pending);
    EXPECT_EQ(states.value(1).reason, "Esperando sincronización");
    EXPECT_EQ(states.value(88).phase, RepairSyncState::Phase::error);
    EXPECT_EQ(states.value(88).reason, "No se pudo sincronizar");
    EXPECT_EQ(states.value(3).phase, RepairSyncState::Phase::error);
    EXPECT_EQ(states.value(3).reason, "El servidor rechazó el cambio");
    EXPECT_TRUE(states.contains(-1700000000000));

    // r6 also carries id 1 but is an expense. Only with r1 gone can the test tell that it is not
    // taken for repair job 1.
    db().discardOutbox("r1");
    EXPECT_FALSE(db().repairSyncStates().contains(1));
    EXPECT_EQ(RepairSyncState::fromRaw("error"), RepairSyncState::Phase::error);
    EXPECT_FALSE(RepairSyncState::fromRaw("Error").has_value());
}

TEST(Locations, ListAndRecords)
{
    EXPECT_TRUE(db().locations().isEmpty());
    addLocation(1, "alfa", "{}");
    addLocation(2, "Beta");
    addLocation(3, "Gamma", "[1]");
    // Upper case sorts before lower case, so "alfa" comes after "Gamma".
    EXPECT_EQ(db().locations(), (QList<LocalLocation>{{2, "Beta"}, {3, "Gamma"}, {1, "alfa"}}));
    // An empty object is still a payload; the array of location 3 and the unknown id 9 give none.
    EXPECT_EQ(db().locationPayload(1), QJsonObject());
    EXPECT_FALSE(db().locationPayload(2).has_value());
    EXPECT_FALSE(db().locationPayload(3).has_value());
    EXPECT_FALSE(db().locationPayload(9).has_value());
}
