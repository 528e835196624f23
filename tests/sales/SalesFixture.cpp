/*
 * Brings up a signed-in account with emptied sale tables and a fake sales desk, and reroutes print
 * jobs into a list the tests can read. The job runner, database and connectivity monitor are
 * shared by the whole process, so SetUp puts them in a known state and TearDown detaches the
 * runner and waits for the network to fall quiet. The remaining helpers write local rows directly
 * or read single values back with SQL.
 */
#include "SalesFixture.h"

#include "backend/KeychainHelper.h"
#include "backend/NetworkAccess.h"
#include "backend/POSConnection.h"
#include "printing/PrintTypes.h"
#include "sales/InvoicePrinter.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/SQLiteStore.h"
#include "sync/ConnectivityMonitor.h"
#include "support/QtWait.h"
#include "support/SignedInAccount.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace salestest {

const QString SalesFixture::token = QStringLiteral("tok-sales");

void SalesFixture::SetUp()
{
    ASSERT_TRUE(server.isListening());
    // No sync of its own: the tests look at the rows the screens leave.
    ASSERT_TRUE(orbel::test::signInAccount(server, token));
    // Rows left by an earlier test would otherwise be counted in this one.
    AppDatabase::shared().store()->exec(QStringLiteral("DELETE FROM ob_ticket; DELETE FROM ob_ticket_line; DELETE FROM ob_spool; DELETE FROM ob_sku;"));
    orbel::test::grantAllRights();
    shop = std::make_unique<orbel::test::SalesShop>(server);
    InvoicePrinter::setJobRunner([this](const QString& html, const QString& title, PrintRole role, InvoicePrinter::Done done) {
        printed.append(PrintJob{html, title, int(role)});
        // The callback may be empty. When there is one it runs at once, so the caller sees the job
        // as finished.
        if (done)
            done();
    });
}

void SalesFixture::TearDown()
{
    // The runner captured `this`, so it must go before the fixture is destroyed.
    InvoicePrinter::setJobRunner({});
    // A load still waiting for its reply would stay suspended at exit.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 30000);
}

void SalesFixture::setOnline(bool online)
{
    SyncEngine::shared().monitor()->deliver(online);
}

qint64 SalesFixture::storeLocalSale(const QString& uuid, const QString& invoice, const QString& contact, double total)
{
    LocalContact person;
    person.id = 100;
    person.name = contact;
    EXPECT_TRUE(AppDatabase::shared().insertSale(uuid, invoice, 1, person, total,
                                                 QStringLiteral("{\"invoice_no\":\"%1\"}").arg(invoice), {}));
    // Stays 0 if no row has this uuid.
    qint64 id = 0;
    AppDatabase::shared().store()->query(QStringLiteral("SELECT id FROM ob_ticket WHERE uuid=?"), {uuid},
                                         [&](const SQLiteRow& row) { id = row.int64(0); });
    return id;
}

void SalesFixture::storeLocation(qint64 id, const QString& name)
{
    const QJsonObject location{{"id", id}, {"name", name}, {"landmark", "Calle 50"}, {"city", "Panamá"}};
    // Storing the same id again replaces the earlier row.
    AppDatabase::shared().store()->run(
        QStringLiteral("INSERT OR REPLACE INTO ob_desk(id,name,json) VALUES(?,?,?)"),
        {id, name, QString::fromUtf8(QJsonDocument(location).toJson(QJsonDocument::Compact))});
}

int SalesFixture::count(const QString& sql, const QVariantList& binds) const
{
    // Reads the first column of the last row, or 0 when the query returns none.
    int n = 0;
    AppDatabase::shared().store()->query(sql, binds, [&n](const SQLiteRow& r) { n = int(r.int64(0)); });
    return n;
}

QString SalesFixture::text(const QString& sql, const QVariantList& binds) const
{
    QString out;
    AppDatabase::shared().store()->query(sql, binds, [&out](const SQLiteRow& r) { out = r.text(0); });
    return out;
}

} // namespace salestest
