// End-to-end ingest of a large account: FakeBackend serves 100,000
// products, 50,000 contacts and 30,000 sales in pages of 100; one
// "bootstrap" sync downloads them into a fresh account database. Reports
// items per second per kind (JSON to SQLite) and the longest stall of the
// main thread, measured with a 1 ms timer, both whole and less the times an
// idle thread was woken late as well. A second benchmark downloads the
// catalogue alone with and without 5% of its pages failing once.

#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/TestHome.h"

#include "backend/POSConnection.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QThread>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSet>
#include <QTimer>

#include "BenchTargets.h"
#include "StallProbe.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using orbel::test::FakeBackend;

namespace {

constexpr int kProducts = 100'000;
constexpr int kContacts = 50'000;
constexpr int kSales = 30'000;

// Product i carries one variation with id 1,000,000 + i. With i up to 100,000 the two id ranges
// cannot meet: product 7 has variation 1,000,007. Both SKU fields hold the same text.
QJsonObject productRow(int i)
{
    // The minutes of "updated_at" are i % 60 padded to two digits, so the stamps stay valid: i =
    // 125 gives 10:05:00. The two location entries hold 4 and 1.5 in stock, one of them a
    // fraction.
    return QJsonObject{
        {"id", i},
        {"name", QStringLiteral("Producto %1").arg(i)},
        {"sku", QStringLiteral("SKU%1").arg(i)},
        {"enable_stock", 1},
        {"updated_at", QStringLiteral("2025-03-01 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'))},
        {"category", QJsonObject{{"name", "Accesorios"}}},
        {"brand", QJsonObject{{"name", "Orbel"}}},
        {"unit", QJsonObject{{"short_name", "Pc"}}},
        {"product_variations",
         QJsonArray{QJsonObject{{"variations",
                                 QJsonArray{QJsonObject{{"id", 1'000'000 + i},
                                                        {"name", "DUMMY"},
                                                        {"sub_sku", QStringLiteral("SKU%1").arg(i)},
                                                        {"sell_price_inc_tax", 12.5},
                                                        {"dpp_inc_tax", 7.25},
                                                        {"variation_location_details",
                                                         QJsonArray{QJsonObject{{"qty_available", 4}},
                                                                    QJsonObject{{"qty_available", 1.5}}}}}}}}}},
    };
}

// The number is padded to seven digits after the leading 6, so contact 42 gets 60000042 and the
// length stays the same up to the largest i used here.
QJsonObject contactRow(int i)
{
    return QJsonObject{{"id", i},
                       {"name", QStringLiteral("Cliente %1").arg(i)},
                       {"type", "customer"},
                       {"mobile", QStringLiteral("6%1").arg(i, 7, 10, QLatin1Char('0'))},
                       {"sell_due", 0},
                       {"updated_at", "2025-03-01 10:00:00"}};
}

// The sale's line names product 1 and variation 1,000,001, the pair that productRow(1) makes, and
// its amounts agree: 2 x 12.75 = 25.5, the final total.
QJsonObject saleRow(int i)
{
    return QJsonObject{{"id", i},
                       {"invoice_no", QStringLiteral("F-%1").arg(i)},
                       {"contact_name", "Ana"},
                       {"final_total", 25.5},
                       {"transaction_date", "2025-02-01 10:00:00"},
                       {"sell_lines", QJsonArray{QJsonObject{{"product_id", 1},
                                                             {"variation_id", 1'000'001},
                                                             {"product_name", "Producto 1"},
                                                             {"quantity", 2},
                                                             {"unit_price_inc_tax", 12.75}}}}};
}

using orbel::bench::Gap;
using orbel::bench::MachineGaps;
using orbel::bench::monotonicNs;
using orbel::bench::ownPart;

// What one run measured. Apart from "seconds", the times are nanoseconds; the "From" fields and
// "end" count from the moment the stopwatch starts, just before the sync.
struct Outcome {
    double seconds = 0;
    // Start of a stage, taken from the first phase caption that names it. It stays 0 when that
    // caption was not seen, so a difference of two starts means something only if both stages ran.
    qint64 productsFrom = 0;
    qint64 contactsFrom = 0;
    qint64 expenseFrom = 0;
    qint64 salesFrom = 0;
    qint64 outboxFrom = 0;
    qint64 end = 0;
    // Rows found in the three tables together after the sync, not per kind.
    qint64 stored = 0;
    qint64 longestStall = 0;
    int stallsOver16ms = 0;
    // The same, less the times the machine woke an idle thread late too.
    qint64 longestOwnStall = 0;
    int ownStallsOver16ms = 0;
    qint64 longestMachineGap = 0;
    // Caption shown at the tick that ended the longest stall; the stall may have begun under an
    // earlier one.
    QString stallStage;
    qint64 stallAt = 0;
    bool ready = false;
    // Counted on the server's thread through a pointer, so this object must outlive the server.
    int pageFaults = 0;
};

// One "bootstrap" sync of a fresh account holding the given numbers of
// products, contacts and sales. With `faultRate` above 0, that share of the
// product pages fails once with HTTP 500 (seeded, the same pages every run).
Outcome bootstrap(int productCount, int contactCount, int saleCount, double faultRate, const QString& account)
{
    Outcome out;
    // The fake server answers from a thread of its own, so that the stall
    // measured below is the program's, not the server's.
    QThread serverThread;
    // An object that lives on the server's thread. Calls invoked on it run there, which is how the
    // main thread builds, sets up and destroys the server.
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    serverThread.start();
    // The server is made on the thread it will answer from, since Qt objects belong to the thread
    // that creates them. The blocking call returns after "owned" is filled, so the dereference
    // below is valid.
    std::unique_ptr<FakeBackend> owned;
    QMetaObject::invokeMethod(
        &serverContext, [&owned] { owned = std::make_unique<FakeBackend>(); }, Qt::BlockingQueuedConnection);
    FakeBackend& server = *owned;
    // The product handler keeps a reference to this list, so the list must stay alive and
    // unchanged until the server is destroyed at the end.
    QList<QJsonObject> products;
    products.reserve(productCount);
    for (int i = 1; i <= productCount; ++i) {
        products << productRow(i);
    }
    QList<QJsonObject> contacts;
    for (int i = 1; i <= contactCount; ++i) {
        contacts << contactRow(i);
    }
    QList<QJsonObject> sales;
    for (int i = 1; i <= saleCount; ++i) {
        sales << saleRow(i);
    }
    // Touched only on the server's thread.
    auto random = std::make_shared<std::mt19937>(5);
    // Page numbers that have had their failure. A page found here is served normally, so a retry
    // succeeds.
    auto failedOnce = std::make_shared<QSet<QString>>();
    int* faults = &out.pageFaults;
    auto setUp = [&] {
        server.on("GET", "business-location",
                  FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}, {"name", "Central"}}}}}));
        server.on("GET", "tax", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}));
        server.on("GET", "fiscal/config", FakeBackend::Reply::json(QJsonObject{}));
        server.on("GET", "business-details", FakeBackend::Reply::json(QJsonObject{}));
        server.on("GET", "expense-categories", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}));
        server.on("GET", "user", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}));
        // With a rate of 0.05, a request for page 7 draws a number; below 0.05 the page is noted
        // and answered with 500, and the next request for it skips the draw and gets the rows. For
        // 1,000 pages that makes about 50 faults. With a rate of 0 the first test ends the
        // condition and no number is drawn.
        server.on("GET", "product", [&products, random, failedOnce, faultRate, faults](const FakeBackend::Request& r) {
            const QString page = r.queryValue(QStringLiteral("page")).value_or(QString());
            if (faultRate > 0 && !failedOnce->contains(page)
                && std::uniform_real_distribution<double>(0, 1)(*random) < faultRate) {
                failedOnce->insert(page);
                ++*faults;
                return FakeBackend::Reply::json(QJsonObject{{"message", "Server Error"}}, 500);
            }
            return FakeBackend::pagedReply(products, r, 100);
        });
        server.onPaged("contactapi", contacts, 100);
        server.onPaged("sell", sales, 100);
    };
    // Blocking again, for two reasons: setUp refers to locals of this function, and the routes
    // must exist before the engine sends its first request.
    QMetaObject::invokeMethod(&serverContext, setUp, Qt::BlockingQueuedConnection);

    POSConnection::save(server.baseUrl(), account);
    // The scope depends on the account name, so callers that need an empty database must pass a
    // name not used before in this process.
    AppDatabase::shared().activateScope(server.baseUrl(), account, 1);

    // The engine's idea of "now" is fixed at a time later than the dates in the generated rows.
    // The measurements below use real time instead, from the stopwatch.
    auto clock = std::make_shared<ManualSyncClock>();
    clock->setNow(QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
    SyncEngine engine(AppDatabase::shared());
    engine.setClock(clock);
    engine.setTokenProvider([] { return QStringLiteral("bench"); });
    engine.setPermissionCheck([](const QStringList&) { return true; });

    // Stage boundaries, from the phase captions.
    QElapsedTimer clockwatch;
    QHash<QString, qint64> stageStart;
    // Keeps the first moment of a caption and ignores repeats, so a stage that reports itself
    // several times still counts from its beginning.
    QObject::connect(&engine, &SyncEngine::phaseChanged, [&] {
        if (engine.phase() == SyncEngine::Phase::pulling && !stageStart.contains(engine.phaseText())) {
            stageStart.insert(engine.phaseText(), clockwatch.nsecsElapsed());
        }
    });
    // The main thread's longest stall, seen by a 1 ms timer. With
    // ORBEL_BENCH_STALLS=<ms> every stall longer than that is printed after
    // the run with its ends on CLOCK_MONOTONIC (perf record -k mono uses the
    // same clock), to find what the main thread ran in it.
    const qint64 printStallsOver = qEnvironmentVariableIntValue("ORBEL_BENCH_STALLS") * 1'000'000LL;
    const auto monotonic = [] { return double(monotonicNs()) / 1e9; };
    // Stopwatch reading at the previous tick; 0 means that there was none yet.
    qint64 lastTick = 0;
    // A stall's two ends on the monotonic clock, with the caption shown when it ended.
    struct MainStall {
        Gap gap;
        QString phase;
    };
    std::vector<MainStall> mainStalls;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // The timer fires from the main thread's event loop, so work that holds the thread delays the
    // tick, and the distance between two ticks shows for how long. Ticks at 100 ms and 125 ms make
    // a stall of 25 ms, which is counted as over 16 ms and kept for the comparison with the
    // machine's gaps.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clockwatch.nsecsElapsed();
        if (now - lastTick > 16'000'000) {
            ++out.stallsOver16ms;
        }
        // The first tick has no earlier one to measure from and is left out here. Distances up to
        // 2 ms are normal for a 1 ms timer and would only fill the list.
        if (lastTick > 0 && now - lastTick > 2'000'000) {
            // The length comes from the stopwatch, but the ends are placed on the monotonic clock,
            // because the machine's gaps are compared with them there.
            const qint64 end = monotonicNs();
            mainStalls.push_back({{end - (now - lastTick), end}, engine.phaseText()});
        }
        if (now - lastTick > out.longestStall) {
            out.longestStall = now - lastTick;
            out.stallStage = engine.phaseText();
            out.stallAt = now;
        }
        lastTick = now;
    });

    clockwatch.start();
    if (printStallsOver > 0) {
        std::fprintf(stderr, "sync starts: monotonic %.6f\n", monotonic());
    }
    QObject::connect(&engine, &SyncEngine::phaseChanged, [&] {
        if (printStallsOver > 0) {
            std::fprintf(stderr, "phase \"%s\": monotonic %.6f\n", qPrintable(engine.phaseText()), monotonic());
        }
    });
    // Started after the stopwatch, which the tick handler reads.
    ticker.start(1);
    std::vector<Gap> machineGaps;
    {
        // Lives just as long as the measured sync, and its gaps are read before it goes out of
        // scope.
        MachineGaps machine;
        // The wait has to keep the main thread's event loop turning, or neither the ticker nor the
        // queued work of the sync would run. The limit is 30 minutes in milliseconds.
        orbel::test::awaitTask(engine.syncNow(QStringLiteral("bootstrap")), 30 * 60 * 1000);
        out.end = clockwatch.nsecsElapsed();
        ticker.stop();
        machineGaps = machine.gaps();
    }
    for (const Gap& late : machineGaps) {
        out.longestMachineGap = std::max(out.longestMachineGap, late.to - late.from);
    }
    for (const MainStall& stall : mainStalls) {
        // A 30 ms stall during which the idle thread was also late for 20 ms leaves 10 ms of its
        // own, so it does not count as over 16 ms.
        const qint64 own = ownPart(stall.gap, machineGaps);
        out.longestOwnStall = std::max(out.longestOwnStall, own);
        out.ownStallsOver16ms += own > 16'000'000 ? 1 : 0;
        const qint64 length = stall.gap.to - stall.gap.from;
        if (printStallsOver > 0 && length > printStallsOver) {
            std::fprintf(stderr, "stall %.1f ms in \"%s\": monotonic %.6f..%.6f, %.1f ms of it the program's own\n",
                         double(length) / 1e6, qPrintable(stall.phase), double(stall.gap.from) / 1e9,
                         double(stall.gap.to) / 1e9, double(own) / 1e6);
        }
    }

    // The captions are lookup keys and must match the engine's phase texts to the letter,
    // including the ellipsis; a changed text gives 0 here without an error.
    out.productsFrom = stageStart.value(QStringLiteral("Catálogo de productos"));
    out.contactsFrom = stageStart.value(QStringLiteral("Clientes y contactos"));
    out.expenseFrom = stageStart.value(QStringLiteral("Configuración de gastos…"));
    out.salesFrom = stageStart.value(QStringLiteral("Historial de ventas"));
    // Without an outbox stage, the end of the sync closes the sales stage.
    out.outboxFrom = stageStart.value(QStringLiteral("Enviando pendientes"), out.end);
    out.seconds = double(out.end) / 1e9;
    AppDatabase::shared().store()->query(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM ob_sku)+(SELECT COUNT(*) FROM ob_party)+(SELECT COUNT(*) FROM "
                       "ob_ticket)"),
        {}, [&](const SQLiteRow& r) { out.stored = r.int64(0); });
    // Read before the drain below, so it tells how the sync itself ended.
    out.ready = engine.phase() == SyncEngine::Phase::ready;
    // The engine's remaining ingest work is awaited while the server still exists.
    orbel::test::awaitTask(engine.drainIngest());
    // The server is destroyed on the thread it was made on, so this must come before quit(). The
    // wait() after that matters because a QThread must not be destroyed while it runs.
    QMetaObject::invokeMethod(&serverContext, [&owned] { owned.reset(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return out;
}

void BM_BootstrapIngest(benchmark::State& state)
{
    for (auto _ : state) {
        const Outcome run = bootstrap(kProducts, kContacts, kSales, 0, QStringLiteral("bench"));
        // Reports the sync alone; building the rows and the server takes time too, but lies
        // outside the stopwatch.
        state.SetIterationTime(run.seconds);
        // A stage lasts until the next one begins. If the contacts start 2.5 s after the products,
        // the rate is 100,000 / 2.5 = 40,000 per second. Contacts are timed up to the expense
        // stage, sales up to the outbox.
        state.counters["products_per_s"] = kProducts / (double(run.contactsFrom - run.productsFrom) / 1e9);
        state.counters["contacts_per_s"] = kContacts / (double(run.expenseFrom - run.contactsFrom) / 1e9);
        state.counters["sales_per_s"] = kSales / (double(run.outboxFrom - run.salesFrom) / 1e9);
        state.counters["items_per_s"] = (kProducts + kContacts + kSales) / run.seconds;
        state.counters["rows_stored"] = double(run.stored);
        state.counters["longest_main_stall_ms"] = double(run.longestStall) / 1e6;
        state.counters["longest_own_stall_ms"] = double(run.longestOwnStall) / 1e6;
        state.counters["own_stalls_over_16ms"] = run.ownStallsOver16ms;
        state.counters["machine_longest_gap_ms"] = double(run.longestMachineGap) / 1e6;
        state.SetLabel(QStringLiteral("longest stall in \"%1\" at %2 s")
                           .arg(run.stallStage)
                           .arg(double(run.stallAt) / 1e9, 0, 'f', 2)
                           .toStdString());
        state.counters["stalls_over_16ms"] = run.stallsOver16ms;
        state.counters["phase_ready"] = run.ready ? 1 : 0;
        // The splash moves smoothly while a large shop downloads: the main
        // thread's own stalls stay within a frame, but for one.
        orbel::bench::atMost("bootstrap ingest: longest own stall of the main thread",
                             double(run.longestOwnStall) / 1e6, 16, "ms");
        orbel::bench::atMost("bootstrap ingest: own stalls over 16 ms", run.ownStallsOver16ms, 1, "stalls");
        // 30,000 per second allows the product stage about 3.3 s for the 100,000 products.
        orbel::bench::atLeast("bootstrap ingest: products", state.counters["products_per_s"], 30'000, "/s");
        if (!run.ready) {
            state.SkipWithError("the download did not finish");
        }
    }
}
// One iteration, because a second would use the same account name and find its database already
// filled.
BENCHMARK(BM_BootstrapIngest)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same catalogue twice, once with every page answering and once with 5%
// of the pages failing once: the retries (their pauses on the test clock)
// must keep the faulty run within 1.5 times the clean one.
void BM_FaultyCatalogueIngest(benchmark::State& state)
{
    for (auto _ : state) {
        // Two account names, so that the second run does not start with the rows of the first.
        const Outcome clean = bootstrap(kProducts, 0, 0, 0, QStringLiteral("bench-clean"));
        const Outcome faulty = bootstrap(kProducts, 0, 0, 0.05, QStringLiteral("bench-faulty"));
        state.SetIterationTime(faulty.seconds);
        state.counters["clean_s"] = clean.seconds;
        state.counters["faulty_s"] = faulty.seconds;
        state.counters["faulty_over_clean"] = faulty.seconds / clean.seconds;
        state.counters["page_faults"] = faulty.pageFaults;
        state.counters["rows_clean"] = double(clean.stored);
        state.counters["rows_faulty"] = double(faulty.stored);
        orbel::bench::atMost("catalogue ingest: faulty run over clean run", faulty.seconds / clean.seconds, 1.5, "x");
        // Completeness is tested first, since the time of a partial download proves nothing. The
        // counts can equal kProducts because these runs have no contacts or sales and a product
        // has a single variation. A run without a fault is refused next, as it would not have
        // tried the retries.
        if (!clean.ready || !faulty.ready || clean.stored != kProducts || faulty.stored != kProducts) {
            state.SkipWithError("a run did not store the whole catalogue");
        } else if (faulty.pageFaults == 0) {
            state.SkipWithError("no page failed");
        } else if (faulty.seconds > 1.5 * clean.seconds) {
            state.SkipWithError("the faulty run took more than 1.5 times the clean one");
        }
    }
}
BENCHMARK(BM_FaultyCatalogueIngest)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);


} // namespace

// The environment and the temporary home are set before the application object exists, so that
// whatever reads them later sees the test's values. The exit code is taken from finish() once the
// benchmarks have handed in their limits.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORBELPOS_SECRET_STORE", "file");
    orbel::test::setUpTemporaryHome();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OrbelPos"));
    QCoreApplication::setApplicationName(QStringLiteral("OrbelPos"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    orbel::test::tearDownTemporaryHome();
    return orbel::bench::finish();
}
