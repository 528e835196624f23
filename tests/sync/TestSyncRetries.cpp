#include "SyncFixture.h"

#include "support/AwaitTask.h"
#include "support/QtWait.h"

#include "backend/NetworkAccess.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <functional>

using orbel::test::FakeBackend;
using namespace std::chrono_literals;

namespace {

// The fixture's record builders, for the helpers below.
struct Records : SyncFixture {
    using SyncFixture::product;
};

QList<QJsonObject> catalogue(int count)
{
    QList<QJsonObject> products;
    products.reserve(count);
    for (int i = 1; i <= count; ++i) {
        products << Records::product(i, QStringLiteral("Producto %1").arg(i), 100'000 + i, 2);
    }
    return products;
}

int pageOf(const FakeBackend::Request& request)
{
    return request.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt();
}

// Product pages asked for, in order.
QList<int> productPages(const FakeBackend& server)
{
    QList<int> pages;
    for (const FakeBackend::Request& r : server.requests("GET", QStringLiteral("product"))) {
        pages << pageOf(r);
    }
    return pages;
}

// Pages asked ahead by an interrupted run, and dropped when it ended, can
// still reach the server after it, before the next run's first page
// `firstPage`: they are not the next run's.
QList<int> pagesOfTheNextRun(QList<int> pages, int firstPage)
{
    const qsizetype first = pages.indexOf(firstPage);
    for (qsizetype i = 0; i < first; ++i)
        EXPECT_GT(pages.at(i), firstPage) << "page " << pages.at(i) << " before the run's first page";
    if (first > 0)
        pages.remove(0, first);
    return pages;
}

struct PageFault {
    const char* name;
    // The reply of page 12's first request.
    std::function<FakeBackend::Reply(const FakeBackend::Request&, const QList<QJsonObject>&)> reply;
    std::chrono::milliseconds firstPause;
};

void PrintTo(const PageFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class PageRetryTest : public SyncFixture, public ::testing::WithParamInterface<PageFault>
{
};

// One failing page is fetched again after a pause and the run completes with
// every row; the other pages are asked for once.
TEST_P(PageRetryTest, FailingPageIsFetchedAgainAndTheRunCompletes)
{
    const PageFault& fault = GetParam();
    serveAccount();
    const QList<QJsonObject> products = catalogue(2950);
    int page12 = 0;
    m_server.on("GET", "product", [&](const FakeBackend::Request& r) {
        if (pageOf(r) == 12 && page12++ == 0) {
            return fault.reply(r, products);
        }
        return FakeBackend::pagedReply(products, r, 100);
    });
    NetworkAccess::setIdleTimeoutOverride(1500);
    sync(QStringLiteral("bootstrap"));
    NetworkAccess::setIdleTimeoutOverride(std::nullopt);
    settle();

    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::ready) << m_engine->phaseText().toStdString();
    EXPECT_TRUE(m_engine->bootstrapReady());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 2950);
    const QList<int> pages = productPages(m_server);
    EXPECT_EQ(pages.count(12), 2);
    EXPECT_EQ(pages.count(1), 1);
    EXPECT_EQ(pages.size(), 31);
    EXPECT_EQ(m_clock->pauses().value(0), fault.firstPause);
    EXPECT_TRUE(m_engine->retryFailure().isEmpty());
    EXPECT_EQ(m_engine->resumeProductsFrom(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PageRetryTest,
    ::testing::Values(
        PageFault{"serverError",
                  [](const FakeBackend::Request&, const QList<QJsonObject>&) {
                      return FakeBackend::Reply::json(QJsonObject{{"message", "Error interno"}}, 500);
                  },
                  1000ms},
        PageFault{"tooManyRequests",
                  [](const FakeBackend::Request&, const QList<QJsonObject>&) {
                      return FakeBackend::Reply::json(QJsonObject{}, 429).header("Retry-After", "2");
                  },
                  2000ms},
        PageFault{"retryAfterAboveTheLimit",
                  [](const FakeBackend::Request&, const QList<QJsonObject>&) {
                      return FakeBackend::Reply::json(QJsonObject{}, 503).header("Retry-After", "600");
                  },
                  60000ms},
        PageFault{"droppedMidBody",
                  [](const FakeBackend::Request& r, const QList<QJsonObject>& products) {
                      FakeBackend::Reply reply = FakeBackend::pagedReply(products, r, 100);
                      reply.fault = FakeBackend::Fault::truncateBody;
                      return reply;
                  },
                  1000ms},
        PageFault{"silentPastTheIdleLimit",
                  [](const FakeBackend::Request&, const QList<QJsonObject>&) {
                      return FakeBackend::Reply::withFault(FakeBackend::Fault::hang);
                  },
                  1000ms}),
    [](const ::testing::TestParamInfo<PageFault>& info) { return std::string(info.param.name); });

// Answers that another try cannot mend end the run at once.
TEST_F(SyncFixture, RefusalsAndUnreadableRepliesAreNotTriedAgain)
{
    serveAccount();
    const QList<QJsonObject> products = catalogue(300);
    struct Case {
        FakeBackend::Reply reply;
        SyncEngine::Phase phase;
    };
    const QList<Case> cases{
        {FakeBackend::Reply::json(QJsonObject{}, 401), SyncEngine::Phase::idle},
        {FakeBackend::Reply::json(QJsonObject{{"message", "Sin permiso"}}, 403), SyncEngine::Phase::failed},
        {FakeBackend::Reply::json(QJsonObject{{"message", "No existe"}}, 404), SyncEngine::Phase::failed},
        {FakeBackend::Reply::json(QJsonObject{{"message", "Datos no válidos"}}, 422), SyncEngine::Phase::failed},
        {FakeBackend::Reply::raw("<html>mantenimiento</html>", 200, "text/html"), SyncEngine::Phase::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.status);
        m_server.on("GET", "product", [&](const FakeBackend::Request& r) {
            return pageOf(r) == 2 ? c.reply : FakeBackend::pagedReply(products, r, 100);
        });
        m_server.clearRequests();
        m_clock->clearPauses();
        sync(QStringLiteral("bootstrap"));
        EXPECT_EQ(productPages(m_server).count(2), 1);
        EXPECT_EQ(m_engine->phase(), c.phase);
        EXPECT_TRUE(m_clock->pauses().isEmpty());
        EXPECT_FALSE(m_engine->bootstrapReady());
    }
}

// A page that keeps failing ends the run; the first download asks for
// itself again after 10 s, 30 s, then 60 s, each time from the failed page,
// and publishes the failure and the next try while it waits.
TEST_F(SyncFixture, FirstDownloadTriesAgainByItselfFromTheFailedPage)
{
    serveAccount();
    const QList<QJsonObject> products = catalogue(2950);
    int page12 = 0;
    m_server.on("GET", "product", [&](const FakeBackend::Request& r) {
        if (pageOf(r) == 12 && page12++ < 15) {
            return FakeBackend::Reply::json(QJsonObject{}, 503);
        }
        return FakeBackend::pagedReply(products, r, 100);
    });
    QStringList notices;
    QObject::connect(m_engine.get(), &SyncEngine::retryChanged, [&] {
        if (!m_engine->retryLine().isEmpty()) {
            notices << m_engine->retryLine();
        }
    });
    m_engine->setBootstrapRetry(true);
    sync(QStringLiteral("bootstrap"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(m_engine->bootstrapReady(), 60000);
    settle();

    // Three failed runs of five tries each, then a complete one.
    EXPECT_EQ(page12, 16);
    const QList<int> pages = productPages(m_server);
    EXPECT_EQ(pages.count(1), 1);
    EXPECT_EQ(pages.count(11), 1);
    EXPECT_EQ(pages.count(30), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 2950);
    const QList<std::chrono::milliseconds> tries{1s, 2s, 4s, 8s};
    const QList<std::chrono::milliseconds> expected =
        QList<std::chrono::milliseconds>() << tries << 8s << 10s << tries << 8s << 30s << tries << 8s << 60s;
    EXPECT_EQ(m_clock->pauses().mid(0, expected.size()), expected);
    for (const char* line : {"Servidor ocupado, reintento lento · Reintento en 1 s",
                             "Servidor ocupado, reintento lento · Reintento en 8 s",
                             "Servidor ocupado, reintento lento · Reintento en 10 s",
                             "Servidor ocupado, reintento lento · Reintento en 30 s",
                             "Servidor ocupado, reintento lento · Reintento en 60 s"}) {
        EXPECT_TRUE(notices.contains(QString::fromUtf8(line))) << line;
    }
    EXPECT_FALSE(m_engine->bootstrapRetryPending());
    EXPECT_TRUE(m_engine->retryLine().isEmpty());
    EXPECT_EQ(db().meta("products_resume_page"), QStringLiteral("0"));
}

// The cursor outlives the program: a new engine over the same account goes
// on at the failed page, and the completed pass still removes what the
// server no longer lists, and only that. The list shrank meanwhile, so its
// pages may have moved under the ones already read: it is read once more
// from page 1 before anything is removed.
TEST_F(SyncFixture, InterruptedCatalogueResumesAfterARestartAndStillSweeps)
{
    serveAccount();
    QList<QJsonObject> products = catalogue(3000);
    run(QStringLiteral("INSERT INTO ob_sku(variation_id,product_id,name,sku,price,qty) VALUES(7,7,'Retirado','R',1,1)"));
    bool refuse = true;
    m_server.on("GET", "product", [&](const FakeBackend::Request& r) {
        if (pageOf(r) == 12 && refuse) {
            return FakeBackend::Reply::json(QJsonObject{{"message", "No existe"}}, 404);
        }
        return FakeBackend::pagedReply(products, r, 100);
    });
    sync(QStringLiteral("bootstrap"));
    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::failed);
    EXPECT_EQ(m_engine->resumeProductsFrom(), 12);
    settle();
    EXPECT_EQ(db().meta("products_resume_page"), QStringLiteral("12"));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 1101);

    // The program starts again; meanwhile the server dropped product 2500.
    m_engine.reset();
    m_engine = std::make_unique<SyncEngine>(db());
    m_engine->setClock(m_clock);
    m_engine->setTokenProvider([] { return QStringLiteral("tok-1"); });
    m_engine->setPermissionCheck([](const QStringList&) { return true; });
    m_engine->setBootstrapRetry(false);
    EXPECT_EQ(m_engine->resumeProductsFrom(), 12);
    refuse = false;
    products.removeAt(2499);
    m_server.clearRequests();
    sync(QStringLiteral("bootstrap"));
    settle();

    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::ready);
    const QList<int> pages = productPages(m_server);
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_EQ(pages.first(), 12);
    EXPECT_FALSE(pages.mid(0, 19).contains(1));
    EXPECT_EQ(pages.count(1), 1);
    EXPECT_EQ(pages.size(), 19 + 30);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 2999);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku WHERE variation_id IN (7, 102500)"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku WHERE variation_id BETWEEN 100001 AND 101100"), 1100);
    EXPECT_EQ(m_engine->resumeProductsFrom(), 0);
    EXPECT_EQ(db().meta("products_full_ok"), QStringLiteral("1"));
}

// Pages that pile up behind a busy ingest queue are committed together: a
// failure after them still stores every page before the failed one, the
// cursor lands behind them, and the resumed download completes the catalogue.
TEST_F(SyncFixture, PagesPiledUpOnTheQueueLandBeforeTheirCursorAndResumeCompletesThem)
{
    serveAccount();
    const QList<QJsonObject> products = catalogue(3000);
    bool refuse = true;
    m_server.on("GET", "product", [&](const FakeBackend::Request& r) {
        if (pageOf(r) == 12 && refuse) {
            return FakeBackend::Reply::json(QJsonObject{{"message", "No existe"}}, 404);
        }
        return FakeBackend::pagedReply(products, r, 100);
    });
    QSemaphore gate;
    // Opened on every way out, or the queue would hold the teardown.
    const std::shared_ptr<void> opener(nullptr, [&gate](void*) {
        if (gate.available() == 0) {
            gate.release();
        }
    });
    m_engine->ingestQueue().start([&gate] { gate.acquire(); });
    QCoro::Task<> first = m_engine->syncNow(QStringLiteral("bootstrap"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(productPages(m_server).contains(12), 20000);
    // Eleven pages were handed over and none is written yet.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 0);
    gate.release();
    orbel::test::awaitTask(std::move(first));
    settle();
    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::failed);
    EXPECT_EQ(db().meta("products_resume_page"), QStringLiteral("12"));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 1100);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku_pass"), 1100);

    refuse = false;
    m_server.clearRequests();
    sync(QStringLiteral("bootstrap"));
    settle();
    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::ready);
    EXPECT_EQ(productPages(m_server).value(0), 12);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 3000);
    EXPECT_EQ(m_engine->resumeProductsFrom(), 0);
}

// A list that changed its number of pages since the interruption is read
// again from page 1, so no record slips between pages.
TEST_F(SyncFixture, ResumeStartsOverWhenTheListChangedSize)
{
    serveAccount();
    QList<QJsonObject> products = catalogue(500);
    bool refuse = true;
    m_server.on("GET", "product", [&](const FakeBackend::Request& r) {
        if (pageOf(r) == 3 && refuse) {
            return FakeBackend::Reply::json(QJsonObject{}, 404);
        }
        return FakeBackend::pagedReply(products, r, 100);
    });
    sync(QStringLiteral("bootstrap"));
    ASSERT_EQ(m_engine->resumeProductsFrom(), 3);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 30000);
    refuse = false;
    products = catalogue(650);
    m_server.clearRequests();
    sync(QStringLiteral("bootstrap"));
    settle();
    // Page 3 showed the change; then every page from 1, each once (pages
    // asked ahead may reach the server in any order).
    QList<int> pages = pagesOfTheNextRun(productPages(m_server), 3);
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_EQ(pages.takeFirst(), 3);
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 650);
    EXPECT_TRUE(m_engine->bootstrapReady());
}

// Every other listing retries its pages too: contacts, sales, older sales,
// expenses and job sheets each fail once and the pass still completes.
TEST_F(SyncFixture, EveryListingRetriesItsPages)
{
    serveAccount();
    // Shared with the routes: a request may still arrive while the fixture is torn down.
    const auto failed = std::make_shared<QSet<QString>>();
    for (const char* path : {"contactapi", "sell", "expense", "repair/job-sheets", "business-location", "tax"}) {
        const QString route = QString::fromLatin1(path);
        QList<QJsonObject> rows;
        if (route == QLatin1String("contactapi")) {
            for (int i = 1; i <= 12; ++i) {
                rows << contact(i, QStringLiteral("Cliente %1").arg(i));
            }
        } else if (route == QLatin1String("sell")) {
            rows << sale(501, QStringLiteral("F-501"));
        } else if (route == QLatin1String("business-location") || route == QLatin1String("tax")) {
            rows << QJsonObject{{"id", 1}, {"name", "Central"}};
        }
        m_server.on("GET", route, [failed, route, rows](const FakeBackend::Request& r) {
            // The older sales have a query of their own.
            const QString key = route + r.queryValue(QStringLiteral("start_date")).value_or(QString());
            if (!failed->contains(key)) {
                failed->insert(key);
                return FakeBackend::Reply::json(QJsonObject{}, 502);
            }
            return FakeBackend::pagedReply(rows, r, 100);
        });
    }
    sync(QStringLiteral("bootstrap"));
    settle();
    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::ready);
    EXPECT_EQ(m_engine->historySync(), SyncEngine::HistoryPhase::complete);
    EXPECT_EQ(failed->size(), 7);
    EXPECT_EQ(m_server.requestCount("GET", "contactapi"), 2);
    EXPECT_EQ(m_server.requestCount("GET", "sell"), 4);
    EXPECT_EQ(m_server.requestCount("GET", "expense"), 2);
    EXPECT_EQ(m_server.requestCount("GET", "repair/job-sheets"), 2);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party"), 12);
}

// In an account whose first download finished, a full download that failed
// leaves its cursor, and the next complete run fetches the rest behind the
// counter's back.
TEST_F(SyncFixture, BackgroundCompletionFetchesWhatAFailedDownloadLeft)
{
    serveAccount();
    sync(QStringLiteral("bootstrap"));
    settle();
    const QList<QJsonObject> products = catalogue(350);
    bool refuse = true;
    m_server.on("GET", "product", [&](const FakeBackend::Request& r) {
        if (pageOf(r) == 3 && refuse) {
            return FakeBackend::Reply::json(QJsonObject{}, 404);
        }
        return FakeBackend::pagedReply(products, r, 100);
    });
    sync(QStringLiteral("manual"));
    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::failed);
    EXPECT_EQ(m_engine->resumeProductsFrom(), 3);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 30000);

    refuse = false;
    m_server.clearRequests();
    const int tick = m_engine->catalogTick();
    sync(QStringLiteral("launch"));
    settle();
    // The rest, then one more reading: the products of the first download
    // that this list lacks go only when a second reading misses them too.
    EXPECT_EQ(pagesOfTheNextRun(productPages(m_server), 3), (QList<int>{3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 350);
    EXPECT_EQ(m_engine->resumeProductsFrom(), 0);
    EXPECT_GT(m_engine->catalogTick(), tick + 1);
    EXPECT_EQ(m_engine->productCount(), 350);
}

} // namespace
