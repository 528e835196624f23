/*
 * Builds the world a sync test runs in and takes it down again. SetUp points the saved connection
 * and the shared account database at the fake server, then makes an engine that reads the same
 * manual clock as the server. A test serves replies, calls sync and settle, and checks the result
 * through the SQL helpers or the request log. The database is process-wide while the server, clock
 * and engine belong to one test, so the engine's work must end in TearDown before they go.
 */
#include "SyncFixture.h"

#include "support/AwaitTask.h"
#include "support/EndSyncWork.h"

#include "backend/POSConnection.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QTest>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {
// No test may wait on, or write into, a desktop keyring.
const bool g_fileSecrets = [] {
    // Set while the program's globals are initialised, so it is in place before the first SetUp
    // runs.
    qputenv("ORBELPOS_SECRET_STORE", "file");
    return true;
}();
} // namespace

using orbel::test::FakeBackend;

void SyncFixture::SetUp()
{
    ASSERT_TRUE(m_server.isListening());
    POSConnection::save(m_server.baseUrl(), QStringLiteral("cajero"));
    AppDatabase::shared().activateScope(m_server.baseUrl(), QStringLiteral("cajero"), 1);
    ASSERT_TRUE(AppDatabase::shared().store());
    // Made before the server's clock function and the engine, since both hold this same object:
    // one setNow moves the two together.
    m_clock = std::make_shared<ManualSyncClock>();
    m_clock->setNow(QDateTime(QDate(2025, 3, 10), QTime(9, 30)));
    // The server's clock is the till's unless a test skews it.
    m_server.setClock([clock = m_clock] { return clock->now(); });
    m_engine = std::make_unique<SyncEngine>(AppDatabase::shared());
    m_engine->setClock(m_clock);
    m_engine->setTokenProvider([] { return QStringLiteral("tok-1"); });
    m_engine->setPermissionCheck([](const QStringList&) { return true; });
    // Tests that follow the first download's own retries turn them on.
    m_engine->setBootstrapRetry(false);
    // Tests that follow the outbox's own retries turn them on.
    m_engine->setOutboxRetry(false);
}

void SyncFixture::TearDown()
{
    // Null when an assertion in SetUp returned early, because gtest still runs TearDown then.
    if (m_engine) {
        orbel::test::endSyncWork(*m_engine);
        orbel::test::awaitTask(m_engine->drainIngest());
    }
    // The engine goes only once its work and the ingest queue are done, so no task is left running
    // on a destroyed engine.
    m_engine.reset();
}

AppDatabase& SyncFixture::db()
{
    return AppDatabase::shared();
}

// Nests one variation with one stock figure. With stock false, enable_stock is 0 but qty_available
// is still sent.
QJsonObject SyncFixture::product(qint64 id, const QString& name, qint64 variationId, double qty, bool stock)
{
    return QJsonObject{
        {"id", id},
        {"name", name},
        {"sku", QStringLiteral("SKU%1").arg(id)},
        {"enable_stock", stock ? 1 : 0},
        {"updated_at", "2025-03-01 10:00:00"},
        {"product_variations",
         QJsonArray{QJsonObject{
             {"variations",
              QJsonArray{QJsonObject{{"id", variationId},
                                     {"name", "DUMMY"},
                                     {"sell_price_inc_tax", 12.5},
                                     {"variation_location_details", QJsonArray{QJsonObject{{"qty_available", qty}}}}}}}}}},
    };
}

QJsonObject SyncFixture::contact(qint64 id, const QString& name)
{
    return QJsonObject{{"id", id}, {"name", name}, {"type", "customer"}, {"mobile", "6000-0000"}};
}

QJsonObject SyncFixture::sale(qint64 id, const QString& invoice)
{
    return QJsonObject{{"id", id},
                       {"invoice_no", invoice},
                       {"contact_name", "Ana"},
                       {"final_total", 10.0},
                       {"transaction_date", "2025-03-01 10:00:00"}};
}

void SyncFixture::serveAccount()
{
    m_server.on("GET", "business-location",
                FakeBackend::Reply::json(QJsonObject{
                    {"data", QJsonArray{QJsonObject{{"id", 1}, {"name", "Central"}, {"invoice_layout_id", 2}}}}}));
    m_server.on("GET", "tax",
                FakeBackend::Reply::json(QJsonObject{
                    {"data", QJsonArray{QJsonObject{{"id", 3}, {"name", "ITBMS"}, {"amount", "7"}}}}}));
    m_server.on("GET", "fiscal/config", FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{}}}));
    m_server.on("GET", "business-details", FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{}}}));
    m_server.on("GET", "expense-categories",
                FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}, {"name", "Luz"}}}}}));
    m_server.on("GET", "user",
                FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 9}, {"first_name", "Eva"}}}}}));
    QList<QJsonObject> products;
    // Gives products 1 to 3 with variations 101 to 103, five units of each.
    for (int i = 1; i <= 3; ++i) {
        products << product(i, QStringLiteral("Producto %1").arg(i), 100 + i, 5);
    }
    m_server.onPaged("product", products, 100);
    QList<QJsonObject> contacts;
    for (int i = 1; i <= 12; ++i) {
        contacts << contact(i, QStringLiteral("Cliente %1").arg(i));
    }
    m_server.onPaged("contactapi", contacts, 100);
    m_server.onPaged("sell", {sale(501, "F-501")}, 100);
    m_server.onPaged("expense", {}, 100);
    m_server.onPaged("repair/job-sheets", {}, 100);
}

void SyncFixture::sync(const QString& reason)
{
    orbel::test::awaitTask(m_engine->syncNow(reason));
}

void SyncFixture::settle()
{
    // Waits up to 20 seconds. The ingest queue is drained afterwards, so that what the background
    // work queued last is also stored.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_engine->backgroundRunning() == 0; }, 20000))
        << "the engine's background work never ended";
    orbel::test::awaitTask(m_engine->drainIngest());
}

qint64 SyncFixture::integer(const QString& sql, const QVariantList& binds)
{
    // Stays 0 when no row matches; with several rows the last one wins. The helpers real and text
    // work the same way.
    qint64 out = 0;
    db().store()->query(sql, binds, [&](const SQLiteRow& r) { out = r.int64(0); });
    return out;
}

double SyncFixture::real(const QString& sql, const QVariantList& binds)
{
    double out = 0;
    db().store()->query(sql, binds, [&](const SQLiteRow& r) { out = r.real(0); });
    return out;
}

QString SyncFixture::text(const QString& sql, const QVariantList& binds)
{
    QString out;
    db().store()->query(sql, binds, [&](const SQLiteRow& r) { out = r.text(0); });
    return out;
}

void SyncFixture::run(const QString& sql, const QVariantList& binds)
{
    db().store()->run(sql, binds);
}

qint64 SyncFixture::enqueue(const QString& uuid, const QString& kind, const QJsonObject& payload)
{
    // The id is read back by uuid, so the uuid must be new to the test; 0 means that no row was
    // stored.
    db().enqueueOutbox(uuid, kind, QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    return integer(QStringLiteral("SELECT id FROM ob_spool WHERE uuid=?"), {uuid});
}

QStringList SyncFixture::requestLog() const
{
    QStringList out;
    for (const FakeBackend::Request& r : m_server.requests()) {
        QString line = QString::fromLatin1(r.method) + u' ' + r.apiPath;
        // A request for page 2 of the products reads "GET product p2"; without a page parameter
        // the line ends at the path.
        if (const auto page = r.queryValue(QStringLiteral("page"))) {
            line += QStringLiteral(" p") + *page;
        }
        out << line;
    }
    return out;
}

void BootstrappedSyncFixture::SetUp()
{
    SyncFixture::SetUp();
    serveAccount();
    sync(QStringLiteral("bootstrap"));
    settle();
    // Cleared only after settle, or requests of the bootstrap's background work would show up in
    // the test's log.
    m_server.clearRequests();
    m_clock->clearPauses();
}
