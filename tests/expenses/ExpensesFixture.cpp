/*
 * Gives the expense tests a common start and end, plus helpers for test data. SetUp signs in
 * against the fake server and empties the expense tables before it builds the controller; TearDown
 * drops the controller and the photo check. The helpers build expense JSON, put it in the local
 * store or behind the fake server, and read or write rows with plain SQL. They reach the database
 * and the sync engine through shared instances, so what they change is state the controller sees
 * too.
 */
#include "ExpensesFixture.h"

#include "backend/POSConnection.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/SignedInAccount.h"
#include "ui/PublicFile.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QSettings>

namespace expensestest {

const QString ExpensesFixture::token = QStringLiteral("tok-gastos");

void ExpensesFixture::SetUp()
{
    ASSERT_TRUE(server.isListening());
    // A failed assertion here leaves SetUp at once with no controller built, and GoogleTest then
    // skips the test body, so tests may use vm without a null check.
    ASSERT_TRUE(orbel::test::signInAccount(server));
    // Every test starts from an empty expense store.
    for (const char* table : {"ob_gasto", "ob_spool", "ob_gasto_rubro", "ob_gasto_staff", "ob_desk", "ob_adjunto"})
        run(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    vm = std::make_unique<ExpensesController>();
}

void ExpensesFixture::TearDown()
{
    // The photo check belongs to PublicFile, not to this object, so it would outlive the test
    // unless it is replaced by an empty one.
    vm.reset();
    PublicFile::setLocalPhotoCheck({});
}

void ExpensesFixture::setOnline(bool online)
{
    SyncEngine::shared().monitor()->deliver(online);
}

QJsonObject ExpensesFixture::expense(qint64 id, const QString& date, double total, const QString& status)
{
    // The width of 4 is a minimum: id 7 gives "EP0007" and id 12345 gives "EP12345".
    return QJsonObject{{"id", id},
                       {"ref_no", QStringLiteral("EP%1").arg(id, 4, 10, QLatin1Char('0'))},
                       {"expense_title", QStringLiteral("Gasto %1").arg(id)},
                       {"transaction_date", date},
                       {"final_total", total},
                       {"payment_status", status},
                       {"location_id", 1}};
}

void ExpensesFixture::storeMany(int count, qint64 firstId)
{
    const QDateTime start(QDate(2025, 3, 1), QTime(8, 0));
    for (int n = 0; n < count; ++n) {
        // Ids and dates rise together: with firstId 1, id 1 is dated 08:00:00 and id 62 (n = 61)
        // 09:01:00.
        const qint64 id = firstId + n;
        AppDatabase::shared().cacheRemoteExpense(
            id, expense(id, start.addSecs(60 * n).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    }
}

void ExpensesFixture::servePages(int items)
{
    QList<QJsonObject> records;
    const QDateTime start(QDate(2025, 1, 1), QTime(8, 0));
    for (int n = 0; n < items; ++n)
        records.append(expense(n + 1, start.addSecs(60 * n).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    server.onPaged(QStringLiteral("expense"), records, 80);
}

int ExpensesFixture::count(const QString& sql, const QVariantList& binds) const
{
    // Stays 0 when the query gives no row; with several rows the last one read wins.
    int n = 0;
    AppDatabase::shared().store()->query(sql, binds, [&n](const SQLiteRow& r) { n = int(r.int64(0)); });
    return n;
}

QString ExpensesFixture::text(const QString& sql, const QVariantList& binds) const
{
    QString out;
    AppDatabase::shared().store()->query(sql, binds, [&out](const SQLiteRow& r) { out = r.text(0); });
    return out;
}

void ExpensesFixture::run(const QString& sql, const QVariantList& binds) const
{
    AppDatabase::shared().store()->run(sql, binds);
}

void ExpensesFixture::addLocalAttachment(qint64 serverId, const QString& path, const QString& name,
                                         const QString& mime) const
{
    run(QStringLiteral("INSERT INTO ob_adjunto(session_id,local_path,server_id,status,created_at,entity_type,"
                       "original_name,mime_type) VALUES('s1',?,?,'done','2025-03-02 09:00:00','expense',?,?)"),
        {path, serverId, name, mime});
    // The check asks the database each time it runs, so setting it again for a second attachment
    // changes nothing.
    PublicFile::setLocalPhotoCheck([](const QString& file) { return AppDatabase::shared().isUnsentPhotoFile(file); });
}

} // namespace expensestest
