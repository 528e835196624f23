#include "backend/APIClient.h"
#include "backend/AuthError.h"
#include "backend/AuthService.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "fiscal/FiscalIssuer.h"
#include "platform/SecretStore.h"
#include "store/AppDatabase.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/devserver/DevShop.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QSettings>

#include <gtest/gtest.h>

using orbel::dev::DevShop;
using orbel::test::awaitTask;
using orbel::test::FakeBackend;

// The development server behaves like a shop's server where it matters for
// trying the program by hand: it asks for the token, keeps posted sales and
// takes their fiscal documents from queued to authorised.
TEST(DevServerTest, ChecksTheTokenKeepsPostedSalesAndAuthorisesTheirDocuments)
{
    platform::SecretStore::setForceFileStore(true);
    FakeBackend server;
    DevShop::Options options;
    options.fiscal = true;
    DevShop shop(server, options);
    POSConnection::save(server.baseUrl(), options.username);

    // Every route but sign-in wants a token the shop issued.
    for (const char* path : {"product", "sell", "contactapi", "business-location", "fiscal/queue", "sell/5000"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(awaitTask(APIClient::shared().getJSON(QString::fromLatin1(path), {}, QStringLiteral("forged"))),
                     AuthError);
    }
    const QString token = *awaitTask(AuthService().login(options.username, options.password)).accessToken;
    const QJsonObject page = awaitTask(APIClient::shared().getJSON(QStringLiteral("product"), {}, token));
    EXPECT_FALSE(page.value("data").toArray().isEmpty());

    // A sale as the program posts it joins the sales list, numbered by the shop.
    const QJsonObject sale{{"location_id", 1},       {"contact_id", 101},  {"invoice_no", "TIEAPP0001"},
                           {"final_total", 21.4},   {"status", "final"},
                           {"products", QJsonArray{QJsonObject{{"product_id", 2}, {"variation_id", 20}, {"quantity", 2},
                                                                {"unit_price_inc_tax", 10.7}}}}};
    const QJsonObject reply =
        awaitTask(APIClient::shared().postJSON(QStringLiteral("sell"), QJsonObject{{"sells", QJsonArray{sale}}}, token));
    const qint64 serverId = reply.value("id").toInteger();
    ASSERT_GT(serverId, 0);
    EXPECT_EQ(reply.value("invoice_no").toString(), QStringLiteral("F-%1").arg(serverId));
    const QJsonArray listed = awaitTask(APIClient::shared().getJSON(QStringLiteral("sell"), {}, token)).value("data").toArray();
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_EQ(listed.first().toObject().value("id").toInteger(), serverId);
    EXPECT_EQ(listed.first().toObject().value("local_invoice_no").toString(), QStringLiteral("TIEAPP0001"));
    EXPECT_EQ(listed.first().toObject().value("sell_lines").toArray().size(), 1);
    // A year of history, the repair sale with its examination, the sales
    // desk's documents (drafts, quotations, held, partial, due...), the
    // contacts' linked sales and the posted sale.
    EXPECT_EQ(shop.sales().size(), 380);
    const APIClient::Query quotations{{"status", "draft"}, {"is_quotation", "1"}};
    const QJsonArray quotes = awaitTask(APIClient::shared().getJSON(QStringLiteral("sell"), quotations, token)).value("data").toArray();
    ASSERT_EQ(quotes.size(), 1);
    EXPECT_EQ(quotes.first().toObject().value("invoice_no").toString(), QStringLiteral("COT-8102"));
    const QJsonObject payment{{"payments", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 35}}}}};
    awaitTask(APIClient::shared().putJSON(QStringLiteral("sell/8105"), payment, token));
    EXPECT_EQ(awaitTask(APIClient::shared().getJSON(QStringLiteral("sell/8105"), {}, token))
                  .value("data").toObject().value("payment_status").toString(),
              QStringLiteral("paid"));

    // The fiscal configuration is on, and the program's fiscal queue follows
    // the document from queued to authorised.
    EXPECT_TRUE(awaitTask(APIClient::shared().getJSON(QStringLiteral("fiscal/config"), {}, token))
                    .value("data").toObject().value("facturacion_enabled").toBool());
    const QJsonArray queue = awaitTask(APIClient::shared().getJSON(QStringLiteral("fiscal/queue"), {}, token)).value("data").toArray();
    ASSERT_EQ(queue.size(), 1);
    EXPECT_EQ(queue.first().toObject().value("transaction_id").toInteger(), serverId);

    KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    QSettings().setValue(QStringLiteral("orbelpos_facturacion_enabled"), true);
    AppDatabase::shared().activateScope(server.baseUrl(), options.username, 1);
    SyncEngine::shared().setTokenProvider([] { return QString(); });
    SyncEngine::shared().monitor()->deliver(true);
    FiscalIssuer* issuer = FiscalIssuer::shared();
    issuer->setPollInterval(std::chrono::milliseconds(1));
    issuer->setPrintPolicy([] { return false; });
    issuer->enqueueSale(QStringLiteral("sale-1"), serverId, QStringLiteral("F-%1").arg(serverId), QStringLiteral("Luis"),
                        21.4, QJsonObject(), true);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(issuer->fiscalJob(QStringLiteral("sale-1"))
                                      && issuer->fiscalJob(QStringLiteral("sale-1"))->status == QLatin1String("authorized"),
                                  30000);
    EXPECT_EQ(issuer->fiscalJob(QStringLiteral("sale-1"))->cufe, QStringLiteral("FE-DEMO-%1").arg(serverId));
    EXPECT_GE(server.requestCount("GET", QStringLiteral("sell/%1/fiscal-status").arg(serverId)), 4);
    issuer->dismissWait();
}

// The development server's reports come from its own books: the sales a
// report counts for a period are the final sales its sales list shows for
// it (no drafts, quotations or held sales).
TEST(DevServerTest, ReportedSalesAgreeWithTheSalesList)
{
    platform::SecretStore::setForceFileStore(true);
    FakeBackend server;
    DevShop::Options options;
    DevShop shop(server, options);
    POSConnection::save(server.baseUrl(), options.username);
    const QString token = *awaitTask(AuthService().login(options.username, options.password)).accessToken;

    const QDate to = options.today;
    const QDate from = to.addMonths(-1);
    const APIClient::Query period{{"start_date", from.toString(Qt::ISODate)}, {"end_date", to.toString(Qt::ISODate)}};
    double listed = 0;
    for (int page = 1;; ++page) {
        APIClient::Query query = period;
        query.insert("status", "final");
        query.insert("is_suspend", "0");
        const APIClient::Page sales = awaitTask(APIClient::shared().paged(QStringLiteral("sell"), page, 100, query, token));
        for (const QJsonObject& sale : sales.items)
            listed += sale.value("final_total").toDouble();
        if (page >= sales.lastPage)
            break;
    }
    ASSERT_GT(listed, 0);
    const QJsonObject report = awaitTask(APIClient::shared().getJSON(QStringLiteral("reports/profit-loss"), period, token));
    EXPECT_NEAR(report.value("summary").toObject().value("total_sell").toDouble(), listed, 0.01);
}
