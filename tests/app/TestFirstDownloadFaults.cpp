#include "AppTestSupport.h"

#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/OrbelSplashView.h"
#include "app/RootView.h"
#include "app/SplashController.h"
#include "app/SyncPaneController.h"
#include "backend/NetworkAccess.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"

#include "support/AwaitTask.h"
#include "support/QtWait.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

using orbel::test::FakeBackend;

namespace {

qint64 count(const QString& sql)
{
    qint64 out = -1;
    AppDatabase::shared().store()->query(sql, {}, [&](const SQLiteRow& row) { out = row.int64(0); });
    return out;
}

QJsonObject product(int i)
{
    return QJsonObject{{"id", i},
                       {"name", QStringLiteral("Producto %1").arg(i)},
                       {"sku", QStringLiteral("P%1").arg(i)},
                       {"enable_stock", 1},
                       {"product_variations",
                        QJsonArray{QJsonObject{{"variations", QJsonArray{QJsonObject{{"id", 50'000 + i},
                                                                                     {"name", "DUMMY"},
                                                                                     {"sell_price_inc_tax", 3.5}}}}}}}};
}

// A busy shared host: about one request in ten, on every route but the
// sign-in ones, answers 429, 503, 500, drops the connection or stays silent
// for 20 s. The choice is seeded, so every run meets the same faults; no
// single request is faulted more than twice.
class FaultyHost
{
public:
    explicit FaultyHost(unsigned seed)
        : m_random(seed)
    {
    }

    FakeBackend::Handler wrap(FakeBackend::Handler inner)
    {
        return [this, inner](const FakeBackend::Request& request) {
            const QString target = QString::fromLatin1(request.method) + u' ' + request.rawTarget;
            if (std::uniform_int_distribution<int>(0, 9)(m_random) == 0 && m_faulted.value(target) < 2) {
                m_faulted[target] += 1;
                ++m_faults;
                switch (m_faults % 5) {
                case 0: return FakeBackend::Reply::json(QJsonObject{}, 429).header("Retry-After", "3");
                case 1: return FakeBackend::Reply::json(QJsonObject{{"message", "Service Unavailable"}}, 503);
                case 2: return FakeBackend::Reply::json(QJsonObject{{"message", "Server Error"}}, 500);
                case 3: return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
                default: return FakeBackend::Reply::json(QJsonObject{}).delayed(20'000);
                }
            }
            return inner(request);
        };
    }

    int faults() const { return m_faults; }

private:
    std::mt19937 m_random;
    QHash<QString, int> m_faulted;
    int m_faults = 0;
};

// The page of a listing sent most often, and how often. Lists that several
// parts of the program ask for on their own (the locations: the sync, the
// counter) are not retries and are left out.
std::pair<QString, int> mostSentPage(const FakeBackend& server)
{
    QHash<QString, int> sent;
    std::pair<QString, int> most{QString(), 0};
    for (const FakeBackend::Request& r : server.requests()) {
        if (!r.queryValue(QStringLiteral("page")))
            continue;
        const QString target = QString::fromLatin1(r.method) + u' ' + r.rawTarget;
        if (++sent[target] > most.second)
            most = {target, sent[target]};
    }
    return most;
}

} // namespace

using FirstDownloadFaultsTest = apptest::ProgramTest;

TEST_F(FirstDownloadFaultsTest, ShopDownloadsWholeFromAFaultyHostAndTheShellShows)
{
    FakeBackend server;
    FaultyHost host(36);
    const FakeBackend::Reply emptyList = FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}});
    // Every other list the download asks for is empty, and faulty too.
    server.on("GET", "*", host.wrap([emptyList](const FakeBackend::Request&) { return emptyList; }));
    apptest::storeSession(server, QStringLiteral("tok-faults"));
    apptest::serveAccount(server, QJsonArray{"pos.view", "customer.view", "sell.view"});

    QList<QJsonObject> products;
    for (int i = 1; i <= 3000; ++i)
        products << product(i);
    QList<QJsonObject> contacts;
    for (int i = 1; i <= 500; ++i)
        contacts << QJsonObject{{"id", i}, {"name", QStringLiteral("Cliente %1").arg(i)}, {"type", "customer"}};
    QList<QJsonObject> sales;
    for (int i = 1; i <= 800; ++i)
        sales << QJsonObject{{"id", i}, {"invoice_no", QStringLiteral("F-%1").arg(i)}, {"final_total", 9.5},
                             {"transaction_date", "2026-01-15 10:00:00"}};
    const QString yearStart = SyncEngine::yearStart(QDateTime::currentDateTime());
    server.on("GET", "business-location",
              host.wrap([](const FakeBackend::Request&) {
                  return FakeBackend::Reply::json(
                      QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}, {"name", "Central"}}}}});
              }));
    server.on("GET", "product", host.wrap([products](const FakeBackend::Request& r) {
                  return FakeBackend::pagedReply(products, r, 100);
              }));
    server.on("GET", "contactapi", host.wrap([contacts](const FakeBackend::Request& r) {
                  return FakeBackend::pagedReply(contacts, r, 100);
              }));
    // The current year holds every sale; older years none.
    server.on("GET", "sell", host.wrap([sales, yearStart](const FakeBackend::Request& r) {
                  const bool thisYear = r.queryValue(QStringLiteral("start_date")) == yearStart;
                  return FakeBackend::pagedReply(thisYear ? sales : QList<QJsonObject>(), r, 100);
              }));

    // The engine's pauses are not slept and a silence ends after 1.5 s.
    auto clock = std::make_shared<ManualSyncClock>();
    SyncEngine::shared().setClock(clock);
    NetworkAccess::setIdleTimeoutOverride(1500);

    OrbelPosApp app;
    app.window().show();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(app.window().rootView()->content()) != nullptr, 240000);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(SyncEngine::shared().backgroundRunning(), 0, 60000);
    orbel::test::awaitTask(SyncEngine::shared().drainIngest());
    NetworkAccess::setIdleTimeoutOverride(std::nullopt);

    // Every kind of fault was met (they take turns).
    EXPECT_GE(host.faults(), 5);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_sku")), 3000);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_sku WHERE variation_id BETWEEN 50001 AND 53000")), 3000);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_party")), 500);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_ticket WHERE server_id IS NOT NULL")), 800);
    const auto [mostTarget, mostTimes] = mostSentPage(server);
    EXPECT_LE(mostTimes, 5) << mostTarget.toStdString();
    EXPECT_TRUE(SyncEngine::shared().bootstrapReady());
    EXPECT_EQ(SyncEngine::shared().productCount(), 3000);
}

// A page that fails five times ends the run: the splash says why and when
// the next try starts instead of showing the last page as if it moved, and
// the next try goes on at that page.
TEST_F(FirstDownloadFaultsTest, SplashShowsTheFailureAndTheNextTryThenGoesOnFromTheFailedPage)
{
    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-splash"));
    apptest::serveAccount(server, QJsonArray{"pos.view"});
    QList<QJsonObject> products;
    for (int i = 1; i <= 450; ++i)
        products << product(i);
    int page3 = 0;
    bool slowOnce = true;
    server.on("GET", "product", [&](const FakeBackend::Request& r) {
        if (r.queryValue(QStringLiteral("page")) == QStringLiteral("3") && page3++ < 5)
            return FakeBackend::Reply::json(QJsonObject{{"message", "Server Error"}}, 500);
        // The first page keeps the splash waiting a while.
        if (r.queryValue(QStringLiteral("page")) == QStringLiteral("1") && std::exchange(slowOnce, false))
            return FakeBackend::pagedReply(products, r, 100).delayed(7000);
        return FakeBackend::pagedReply(products, r, 100);
    });
    auto clock = std::make_shared<ManualSyncClock>();
    SyncEngine::shared().setClock(clock);

    OrbelPosApp app;
    QStringList details;
    QString failedRunDetail;
    std::unique_ptr<SplashController> watcher;
    QObject::connect(&SyncEngine::shared(), &SyncEngine::retryChanged, &app, [&] {
        if (!watcher)
            return;
        details << watcher->detailText();
        if (SyncEngine::shared().phase() == SyncEngine::Phase::failed && SyncEngine::shared().nextTryAt()) {
            failedRunDetail = watcher->detailText();
            SyncPaneController pane;
            EXPECT_EQ(pane.phaseHint(), QStringLiteral("La última sincronización falló: ") + failedRunDetail);
            // What the window shows at that moment.
            if (auto* splash = qobject_cast<OrbelSplashView*>(app.window().rootView()->content())) {
                EXPECT_EQ(splash->controller()->detailText(), failedRunDetail);
                const QString dir = QStringLiteral(ORBEL_SCREENSHOT_DIR);
                QDir().mkpath(dir);
                splash->grab().save(dir + QStringLiteral("/splash-next-try.png"));
            }
        }
    });
    watcher = std::make_unique<SplashController>(QString(), true);
    app.window().show();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(app.window().rootView()->content()) != nullptr, 60000);

    EXPECT_EQ(page3, 6);
    EXPECT_TRUE(details.contains(QStringLiteral("Server Error · Reintento en 1 s")));
    EXPECT_TRUE(details.contains(QStringLiteral("Server Error · Reintento en 8 s")));
    // While a try is under way the splash says which one, and a slow answer
    // is announced: it never sits still without a word.
    EXPECT_TRUE(details.contains(QStringLiteral("Server Error · Reintentando (intento 2)…"))) << details.join(" | ").toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("El servidor tarda en responder…"))) << details.join(" | ").toStdString();
    EXPECT_EQ(failedRunDetail, QStringLiteral("Server Error · Reintento en 10 s"));
    // Pages 1 and 2 were asked for once: the run after the failed one
    // started at page 3 (its sixth send, the first that answered) and went
    // on from there. Pages 4 and 5 may also have been asked ahead by the failed
    // run.
    QList<QString> pages;
    for (const FakeBackend::Request& r : server.requests("GET", QStringLiteral("product")))
        pages << r.queryValue(QStringLiteral("page")).value_or(QString());
    EXPECT_EQ(pages.count(QStringLiteral("1")), 1);
    EXPECT_EQ(pages.count(QStringLiteral("2")), 1);
    EXPECT_EQ(pages.count(QStringLiteral("3")), 6);
    qsizetype resumedAt = -1;
    for (int seen = 0; seen < 6 && resumedAt + 1 < pages.size();)
        seen += pages.at(++resumedAt) == QStringLiteral("3") ? 1 : 0;
    ASSERT_EQ(pages.value(resumedAt), QStringLiteral("3"));
    QList<QString> after = pages.mid(resumedAt + 1);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (QList<QString>{"4", "5"}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_sku")), 450);
}

// The disk filled up during the first download: the write was only logged,
// and the shell opened over a shop without its contacts and sales. Now the
// splash says so in words a shop owner reads, with the countdown to the
// next try, and once there is room again that try fetches what was not
// stored and the shell opens over the whole shop.
TEST_F(FirstDownloadFaultsTest, AFullDiskIsSaidOnTheSplashAndTheNextTryFetchesWhatWasNotStored)
{
    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-full"));
    apptest::serveAccount(server, QJsonArray{"pos.view"});
    QList<QJsonObject> products;
    for (int i = 1; i <= 450; ++i) {
        QJsonObject p = product(i);
        // Names long enough that a page of them needs room in the file.
        p.insert("name", QStringLiteral("Producto %1 ").arg(i) + QString(150, u'x'));
        products << p;
    }
    bool filled = false;
    server.on("GET", "product", [&](const FakeBackend::Request& r) {
        if (r.queryValue(QStringLiteral("page")) == QStringLiteral("2") && !std::exchange(filled, true))
            AppDatabase::shared().store()->exec(QStringLiteral("PRAGMA max_page_count=1"));
        return FakeBackend::pagedReply(products, r, 100);
    });
    auto clock = std::make_shared<ManualSyncClock>();
    SyncEngine::shared().setClock(clock);

    OrbelPosApp app;
    QString shown;
    bool completeWhileFull = false;
    QObject::connect(&SyncEngine::shared(), &SyncEngine::retryChanged, &app, [&] {
        if (!shown.isEmpty() || SyncEngine::shared().phase() != SyncEngine::Phase::failed
            || !SyncEngine::shared().nextTryAt())
            return;
        if (auto* splash = qobject_cast<OrbelSplashView*>(app.window().rootView()->content()))
            shown = splash->controller()->detailText();
        completeWhileFull = AppDatabase::shared().meta(QStringLiteral("bootstrap_complete")) == QStringLiteral("1");
        // Room again before the next try.
        AppDatabase::shared().store()->exec(QStringLiteral("PRAGMA max_page_count=1073741823"));
    });
    app.window().show();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(app.window().rootView()->content()) != nullptr, 60000);

    EXPECT_TRUE(filled);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("No se pudo guardar en este equipo: el disco está lleno.")))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" · Reintento en 10 s"))) << shown.toStdString();
    EXPECT_FALSE(completeWhileFull);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_sku")), 450);
    EXPECT_EQ(AppDatabase::shared().meta(QStringLiteral("bootstrap_complete")), QStringLiteral("1"));
}
