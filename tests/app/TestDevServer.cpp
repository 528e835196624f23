#include "AppTestSupport.h"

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

// Program tests: the fiscal queue and the sync engine this test drives are
// left as a new program would find them.
using DevServerTest = apptest::ProgramTest;

// The development server behaves like a shop's server where it matters for
// trying the program by hand: it asks for the token, keeps posted sales and
// takes their fiscal documents from queued to authorised.
TEST_F(DevServerTest, ChecksTheTokenKeepsPostedSalesAndAuthorisesTheirDocuments)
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

// The development server's reports come from its own books: for a period,
// the sales they count are the final sales its sales list shows (no drafts,
// quotations or held sales), and its purchases and expenses are those its
// Compras and Gastos list.
TEST_F(DevServerTest, ReportsAgreeWithTheShopsOwnLists)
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
    // The sum of a list's "final_total" over the period (the expense list
    // takes no dates: its records are kept to the period here).
    const auto listed = [&](const QString& path, const APIClient::Query& filters) {
        double total = 0;
        for (int page = 1;; ++page) {
            APIClient::Query query = period;
            for (auto it = filters.cbegin(); it != filters.cend(); ++it)
                query.insert(it.key(), it.value());
            const APIClient::Page records = awaitTask(APIClient::shared().paged(path, page, 100, query, token));
            for (const QJsonObject& record : records.items) {
                const QDate day = QDate::fromString(record.value("transaction_date").toString().left(10), Qt::ISODate);
                if (day >= from && day <= to)
                    total += record.value("final_total").toDouble();
            }
            if (page >= records.lastPage)
                return total;
        }
    };
    const double sales = listed(QStringLiteral("sell"), {{"status", "final"}, {"is_suspend", "0"}});
    const double purchases = listed(QStringLiteral("purchase"), {});
    const double expenses = listed(QStringLiteral("expense"), {});
    ASSERT_GT(sales, 0);
    ASSERT_GT(purchases, 0);
    ASSERT_GT(expenses, 0);

    const QJsonObject profit = awaitTask(APIClient::shared().getJSON(QStringLiteral("reports/profit-loss"), period, token));
    EXPECT_NEAR(profit.value("summary").toObject().value("total_sell").toDouble(), sales, 0.01);
    EXPECT_NEAR(profit.value("summary").toObject().value("total_expense").toDouble(), expenses, 0.01);
    const QJsonObject compared = awaitTask(APIClient::shared().getJSON(QStringLiteral("reports/purchase-sale"), period, token));
    const QJsonObject comparison = compared.value("comparison").toObject();
    EXPECT_NEAR(comparison.value("purchase").toObject().value("total_inc_tax").toDouble(), purchases, 0.01);
    EXPECT_NEAR(comparison.value("sale").toObject().value("total_inc_tax").toDouble(), sales, 0.01);
    double expenseMetrics = 0;
    const QJsonObject spent = awaitTask(APIClient::shared().getJSON(QStringLiteral("reports/expense"), period, token));
    for (const QJsonValue& metric : spent.value("metrics").toArray())
        expenseMetrics += metric.toObject().value("value").toDouble();
    EXPECT_NEAR(expenseMetrics, expenses, 0.01);
    double perDay = 0;
    double boughtPerDay = 0;
    const QJsonObject days = awaitTask(APIClient::shared().getJSON(QStringLiteral("reports/sales-per-day"), period, token));
    for (const QJsonValue& row : days.value("rows").toArray()) {
        perDay += row.toArray().at(1).toDouble();
        boughtPerDay += row.toArray().at(2).toDouble();
    }
    EXPECT_NEAR(perDay, sales, 0.05);
    EXPECT_NEAR(boughtPerDay, purchases, 0.05);
}
