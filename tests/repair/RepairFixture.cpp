/*
 * Gives each repair test a signed-in account on the fake server with emptied tables, and builds
 * the job sheets it works on. Signing in comes first because the tables to clear belong to that
 * account's database; the RepairVM is made last, once they are empty and the monitor has been told
 * it is online. One builder makes the job records for both the local cache and the server, so the
 * two sides hold the same shape of data.
 */
#include "RepairFixture.h"

#include "backend/NetworkAccess.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/QtWait.h"
#include "support/SignedInAccount.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"
#include "ui/PublicFile.h"

#include <QDateTime>
#include <QJsonArray>

namespace repairtest {

const QString RepairFixture::token = QStringLiteral("tok-taller");

void RepairFixture::SetUp()
{
    ASSERT_TRUE(server.isListening());
    ASSERT_TRUE(orbel::test::signInAccount(server));
    for (const char* table : {"ob_taller", "ob_spool", "ob_kv", "ob_party", "ob_adjunto"})
        run(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    setOnline(true);
    vm = std::make_unique<RepairVM>();
}

void RepairFixture::TearDown()
{
    vm.reset();
    // Reads end with their screen's controller, writes run to their end:
    // one left in flight would stay suspended at exit.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 30000);
    // The fake server is a member, so it outlives TearDown and can still answer while these waits
    // run.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(PublicFile::loadsUnderWay(), 0, 30000);
}

void RepairFixture::setOnline(bool online)
{
    SyncEngine::shared().monitor()->deliver(online);
}

QJsonObject RepairFixture::job(qint64 id, int minute)
{
    // Id 7 with minute 75 gives JS-0007, Cliente 7, serial 3500000007 and a creation time of
    // 09:15:00.
    const QDateTime at = QDateTime(QDate(2025, 3, 1), QTime(8, 0)).addSecs(60 * minute);
    return QJsonObject{{"id", id},
                       {"job_sheet_no", QStringLiteral("JS-%1").arg(id, 4, 10, QLatin1Char('0'))},
                       {"customer_name", QStringLiteral("Cliente %1").arg(id)},
                       {"serial_no", QStringLiteral("35%1").arg(id, 8, 10, QLatin1Char('0'))},
                       {"status", QJsonObject{{"id", 1}, {"name", "Recibido"}}},
                       {"created_at", at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}};
}

void RepairFixture::storeMany(int count, qint64 firstId)
{
    for (int n = 0; n < count; ++n)
        AppDatabase::shared().cacheRepairJob(firstId + n, job(firstId + n, n));
}

void RepairFixture::serveJobs(int count)
{
    QList<QJsonObject> records;
    // Matches what storeMany stores with firstId 1: id n + 1 at minute n.
    for (int n = 0; n < count; ++n)
        records.append(job(n + 1, n));
    server.onPaged(QStringLiteral("repair/job-sheets"), records, 50);
    server.on("GET", QStringLiteral("repair/job-sheets/metadata"),
              orbel::test::FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"statuses", QJsonArray{}}}}}));
}

int RepairFixture::count(const QString& sql, const QVariantList& binds) const
{
    int n = 0;
    // Each row overwrites n, so the last row's first column is returned, or 0 when there are no
    // rows.
    AppDatabase::shared().store()->query(sql, binds, [&n](const SQLiteRow& r) { n = int(r.int64(0)); });
    return n;
}

QString RepairFixture::text(const QString& sql, const QVariantList& binds) const
{
    QString out;
    AppDatabase::shared().store()->query(sql, binds, [&out](const SQLiteRow& r) { out = r.text(0); });
    return out;
}

void RepairFixture::run(const QString& sql, const QVariantList& binds) const
{
    AppDatabase::shared().store()->run(sql, binds);
}

} // namespace repairtest
