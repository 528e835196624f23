/*
 * Brings the shared state of a report test to a known point and back: default locale, signed-in
 * account, stored sales and connectivity. SetUp does this before it builds the controller;
 * TearDown drops the controller first and then waits for its requests to end. The static helpers
 * put a sale straight into the store or build catalogue entries and replies.
 */
#include "ReportsFixture.h"

#include "backend/NetworkAccess.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/QtWait.h"
#include "support/SignedInAccount.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace reportstest {

const QString ReportsFixture::token = QStringLiteral("tok-informes");

void ReportsFixture::SetUp()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(server.isListening());
    ASSERT_TRUE(orbel::test::signInAccount(server, token));
    const auto db = AppDatabase::shared().store();
    db->run(QStringLiteral("DELETE FROM ob_ticket"));
    // Only keys that begin with "report" go, so other stored values stay.
    db->run(QStringLiteral("DELETE FROM ob_kv WHERE key LIKE 'report%'"));
    setOnline(true);
    vm = std::make_unique<ReportsController>();
}

void ReportsFixture::TearDown()
{
    vm.reset();
    // A screen that went mid-load has its request aborted on the next event
    // loop pass; let that pass come, so no load is left waiting at exit.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 30000);
    QLocale::setDefault(QLocale::c());
}

void ReportsFixture::setOnline(bool online)
{
    SyncEngine::shared().monitor()->deliver(online);
}

void ReportsFixture::storeSale(const QString& uuid, double total, const QString& createdAt, const QJsonValue& agentName,
                               const QString& status)
{
    QJsonObject record{{"final_total", total}};
    // The default QJsonValue() is null, not undefined: it writes the key with a null. Pass
    // QJsonValue::Undefined to leave the key out of the record.
    if (!agentName.isUndefined())
        record.insert(QStringLiteral("commission_agent_name"), agentName);
    // The uuid doubles as the invoice number.
    AppDatabase::shared().store()->run(
        QStringLiteral("INSERT INTO ob_ticket(uuid,invoice_no,total,status,created_at,payload) VALUES(?,?,?,?,?,?)"),
        {uuid, uuid, total, status, createdAt,
         QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))});
}

APIReport ReportsFixture::report(const QString& id)
{
    return APIReport{id, id, QStringLiteral("chart.bar"), QStringLiteral("reports/") + id};
}

QJsonObject ReportsFixture::reply(const QString& label, double amount)
{
    return QJsonObject{{"columns", QJsonArray{"concepto", "total"}},
                       {"rows", QJsonArray{QJsonArray{label, amount}}}};
}

} // namespace reportstest
