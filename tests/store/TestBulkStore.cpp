// The bulk forms the downloads use: same stored rows as one call per row.
#include "TypedStoreFixtures.h"

#include "store/LocalContact.h"
#include "store/SQLiteStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

using namespace typedtest;

namespace {

// Path of the JSON copy of the contacts, kept in the store's own directory and so outside the
// tables that the SQL checks read.
QString sideFile()
{
    return SQLiteStore::storeDirectory() + "/orbelpos-party.json";
}

// Name and phone are built from the id, so calling this again with the same id rebuilds an equal
// contact to compare a stored one with.
LocalContact person(qint64 id, bool isDefault = false)
{
    return LocalContact{id, QStringLiteral("Cliente %1").arg(id), "customer", QStringLiteral("60%1").arg(id), 1.5, 0,
                        isDefault};
}

// Gives -1 when the file cannot be opened, which keeps a missing file apart from one holding an
// empty array. Text that is not a JSON array counts as 0.
qsizetype sideFileSize()
{
    QFile file(sideFile());
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return QJsonDocument::fromJson(file.readAll()).array().size();
}

} // namespace

TEST(BulkStore, ContactsPageStoresEveryRowAndLeavesTheSideFileToTheFlush)
{
    // A file left by an earlier run would make the check for its absence below fail.
    QFile::remove(sideFile());
    db().upsertContact(person(1000, true), std::nullopt);

    QList<AppDatabase::DatedContact> page;
    // Odd ids carry a time and even ids none: 7 gets "2025-03-01 10:7:00", the minute unpadded,
    // and 8 must end up with a NULL updated_at. Only 50 is marked as default.
    for (int i = 1; i <= 100; ++i)
        page.append({person(i, i == 50), i % 2 ? std::optional<QString>(QStringLiteral("2025-03-01 10:%1:00").arg(i % 60))
                                               : std::nullopt});
    db().upsertContacts(page);

    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party"), 101);
    EXPECT_EQ(text("SELECT updated_at FROM ob_party WHERE id=7"), "2025-03-01 10:7:00");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party WHERE id=8 AND updated_at IS NULL"), 1);
    EXPECT_EQ(real("SELECT sell_due FROM ob_party WHERE id=8"), 1.5);
    // The page's walk-in customer takes the flag from the earlier one.
    EXPECT_EQ(integer("SELECT group_concat(id) FROM ob_party WHERE is_default=1"), 50);
    EXPECT_EQ(db().cachedDefaultCustomerID(), 50);
    // One single save and a page of 100 have been made by now, and the file must still be absent.
    EXPECT_FALSE(QFileInfo::exists(sideFile()));

    // The rows count as unsaved: the next single save writes the side file.
    db().upsertContact(person(2000), std::nullopt);
    // 101 contacts from before plus this one.
    EXPECT_EQ(sideFileSize(), 102);

    db().upsertContacts({{person(3000), std::nullopt}});
    db().flushContactsCache();
    EXPECT_EQ(sideFileSize(), 103);
}

TEST(BulkStore, ContactsPageOnBrokenTableLivesInMemory)
{
    // With only the id column left, a write of the other contact fields has nowhere to go, yet the
    // contacts must still be listed and read back whole.
    run("DROP TABLE ob_party");
    run("CREATE TABLE ob_party(id INTEGER PRIMARY KEY)");
    db().upsertContacts({{person(1), std::nullopt}, {person(2), std::nullopt}, {person(3), std::nullopt}});
    EXPECT_EQ(db().contacts("", 10).size(), 3);
    EXPECT_EQ(db().contact(2), person(2));
}

namespace {

// Store warnings seen while a test runs (the writers log a failed savepoint
// rather than throw).
QMutex warningsLock;
QStringList warningsSeen;
// Qt calls the handler on whichever thread logs, hence the lock. While it is installed nothing is
// printed: warnings and critical messages are kept, other types are dropped.
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        QMutexLocker lock(&warningsLock);
        warningsSeen << text;
    }
}

} // namespace

// A contact download and an expense download write pages at the same time
// on the one connection: each page's savepoint must stay its own, or one
// RELEASE ends the other's ("no such savepoint").
TEST(BulkStore, ContactPagesAndExpensePagesWrittenAtOnceKeepTheirOwnSavepoints)
{
    constexpr int pages = 150;
    constexpr int perPage = 20;
    {
        QMutexLocker lock(&warningsLock);
        warningsSeen.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    std::atomic<bool> go{false};
    // The thread spins until the flag is set, so that both loops start close together and their
    // pages overlap.
    QThread* contacts = QThread::create([&] {
        while (!go.load()) {
        }
        for (int p = 0; p < pages; ++p) {
            QList<AppDatabase::DatedContact> page;
            // Contact ids run from 100000 to 102999 and expense ids from 500000 to 502999, so no
            // row replaces another and the final counts are exact.
            for (int i = 0; i < perPage; ++i)
                page.append({person(100000 + p * perPage + i), std::nullopt});
            db().upsertContacts(page);
        }
    });
    contacts->start();
    go = true;
    for (int p = 0; p < pages; ++p) {
        QList<std::pair<qint64, QJsonObject>> page;
        for (int i = 0; i < perPage; ++i) {
            const qint64 id = 500000 + p * perPage + i;
            page.append({id, QJsonObject{{"id", id}, {"ref_no", QStringLiteral("EP-%1").arg(id)}, {"final_total", 5}}});
        }
        db().cacheRemoteExpenses(page);
    }
    // The wait comes before the delete and before the old handler returns: the lambda uses this
    // function's locals by reference, and its last warnings must still be collected.
    contacts->wait();
    delete contacts;
    qInstallMessageHandler(previous);

    QStringList savepointTrouble;
    {
        QMutexLocker lock(&warningsLock);
        for (const QString& text : std::as_const(warningsSeen)) {
            // Only messages about savepoints, commits or rows not stored fail the test; other
            // warnings are ignored.
            if (text.contains("savepoint", Qt::CaseInsensitive) || text.contains("commit failed")
                || text.contains("not stored"))
                savepointTrouble << text;
        }
    }
    EXPECT_TRUE(savepointTrouble.isEmpty()) << savepointTrouble.join('\n').toStdString();
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party WHERE id>=100000 AND id<200000"), pages * perPage);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_gasto WHERE server_id>=500000"), pages * perPage);
}

TEST(BulkStore, DatedCatalogueRowsKeepTheirOwnTimesAndSkipOnlyBadRows)
{
    // A row the server stopped selling keeps that mark through the upsert.
    db().upsertCatalogItem(item(7, 7, "Viejo"), QStringLiteral("2024-01-01 00:00:00"));
    run("UPDATE ob_sku SET not_for_selling=1 WHERE variation_id=7");
    // ABORT undoes the whole INSERT statement, so in a statement of many rows row 13 takes its
    // neighbours down with it. They must still end up stored.
    run("CREATE TRIGGER bad_row BEFORE INSERT ON ob_sku WHEN NEW.variation_id=13 BEGIN SELECT RAISE(ABORT,'bad'); END");

    // 70 rows: two full statements and a shorter one.
    QList<AppDatabase::DatedCatalogItem> rows;
    // The times are plain text and need not be real dates: row 70 gets "2025-01-70". A different
    // value per row shows up any time bound to the wrong row.
    for (int i = 1; i <= 70; ++i)
        rows.append({item(i, i, QStringLiteral("P%1").arg(i)),
                     i == 40 ? std::nullopt : std::optional<QString>(QStringLiteral("2025-01-%1").arg(i))});
    EXPECT_EQ(db().upsertDatedCatalogItems(rows), 69);

    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 69);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku WHERE variation_id=13"), 0);
    // The ids are spread from the first row to the last, across the statements. Row 7 must also
    // have lost its 2024 time.
    for (const int id : {1, 7, 33, 65, 70})
        EXPECT_EQ(text("SELECT updated_at FROM ob_sku WHERE variation_id=?", {id}), QStringLiteral("2025-01-%1").arg(id))
            << id;
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku WHERE variation_id=40 AND updated_at IS NULL"), 1);
    EXPECT_EQ(text("SELECT name FROM ob_sku WHERE variation_id=7"), "P7");
    EXPECT_EQ(integer("SELECT not_for_selling FROM ob_sku WHERE variation_id=7"), 1);
    EXPECT_EQ(db().upsertDatedCatalogItems({}), 0);
}

TEST(BulkStore, ServerSaleLookupsUseIndexes)
{
    // EXPLAIN QUERY PLAN only describes the statement, so the DELETE removes nothing.
    for (const char* sql : {"EXPLAIN QUERY PLAN SELECT uuid FROM ob_ticket WHERE server_id=5",
                            "EXPLAIN QUERY PLAN DELETE FROM ob_ticket_line WHERE sale_uuid='srv-5'"}) {
        QString plan;
        // Column 3 of each plan row is its readable detail; the rows are joined because a plan can
        // have several.
        db().store()->query(QString::fromLatin1(sql), {}, [&](const SQLiteRow& row) { plan += row.text(3); });
        // Both spellings are tested because "USING COVERING INDEX" does not contain "USING INDEX".
        EXPECT_TRUE(plan.contains("USING INDEX") || plan.contains("USING COVERING INDEX")) << sql << plan.toStdString();
    }
}
