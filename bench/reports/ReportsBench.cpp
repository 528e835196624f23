// The reports hub on a year of sales as 100,000 sale lines: reply bytes to
// the finished table (columnar with a date column, and as records), against
// a bare JSON decode of the same bytes; the same year through the controller
// to the table on screen, with the main thread's longest stall and the first
// paint of the detail; and the offline "sales_rep" over 30,000 stored sales.
#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "reports/ReportFetch.h"
#include "reports/ReportParsing.h"
#include "reports/ReportSnapshots.h"
#include "reports/ReportsController.h"
#include "reports/ReportsHubView.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/TestHome.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <QResizeEvent>

#include <QCoro/QCoroTask>

#include <QHash>
#include <QMetaEnum>

#include "BenchProgram.h"
#include "StallProbe.h"
#include "BenchTargets.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

using orbel::test::FakeBackend;

namespace {

constexpr int kLines = 100000;
// Set from ORBEL_BENCH_TRACE (see TracingApplication); 0 = quiet.
qint64 traceThresholdNs = 0;
QElapsedTimer traceClock;
// The main thread's events since the last tick: count and time per receiver
// and event type, written out with a stall.
QHash<QByteArray, std::pair<int, qint64>> traceTurn;
// Time the main thread spent handling events since the last tick: a stall
// is this work plus the time the thread waited for a processor.
qint64 turnBusyNs = 0;

void printTurn()
{
    QList<std::pair<qint64, QByteArray>> entries;
    for (auto it = traceTurn.cbegin(); it != traceTurn.cend(); ++it)
        entries.append({it.value().second, it.key() + " x" + QByteArray::number(it.value().first)});
    std::sort(entries.begin(), entries.end(), std::greater<>());
    for (qsizetype i = 0; i < std::min<qsizetype>(6, entries.size()); ++i)
        fprintf(stderr, "          %7.2f ms %s\n", entries.at(i).first / 1e6, entries.at(i).second.constData());
}

const QUrl kServer(QStringLiteral("http://127.0.0.1:9"));
const char* const kProducts[] = {"Cable USB-C", "Funda silicona", "Cargador 20W", "Protector", "Audífonos",
                                 "Batería externa", "Soporte", "Adaptador HDMI"};

QString dayOf(int line)
{
    return QDate(2025, 1, 1).addDays(line * 365 / kLines).toString(QStringLiteral("yyyy-MM-dd"));
}

const QByteArray& columnarYear()
{
    static const QByteArray bytes = [] {
        QJsonArray rows;
        for (int i = 0; i < kLines; ++i)
            rows.append(QJsonArray{dayOf(i), kProducts[i % 8], QStringLiteral("00%1").arg(100 + i % 900), 1 + i % 4,
                                   5.25 + (i * 37 % 500) / 4.0});
        return QJsonDocument(QJsonObject{{"columns", QJsonArray{"fecha", "producto", "sku", "cantidad", "total_sell"}},
                                         {"rows", rows}})
            .toJson(QJsonDocument::Compact);
    }();
    return bytes;
}

const QByteArray& recordYear()
{
    static const QByteArray bytes = [] {
        QJsonArray data;
        for (int i = 0; i < kLines; ++i)
            data.append(QJsonObject{{"fecha", dayOf(i)},
                                    {"product", kProducts[i % 8]},
                                    {"sku", QStringLiteral("00%1").arg(100 + i % 900)},
                                    {"qty", 1 + i % 4},
                                    {"unit_price", 5.25 + (i * 37 % 500) / 4.0},
                                    {"product_id", i % 8},
                                    {"created_at", "2025-01-01 00:00:00"}});
        return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
    }();
    return bytes;
}

void parse(benchmark::State& state, const QByteArray& bytes)
{
    qint64 rows = 0;
    for (auto _ : state) {
        const ReportTable table = ReportParsing::parseTable(ReportFetch::decode(bytes));
        rows = table.rows.size();
        benchmark::DoNotOptimize(table.metrics.size());
    }
    if (rows != kLines)
        state.SkipWithError("the table does not hold every line");
    state.SetItemsProcessed(state.iterations() * kLines);
    state.counters["lines_per_s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeOnlyBaseline(benchmark::State& state)
{
    qint64 rows = 0;
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(columnarYear());
        rows = document.object().value("rows").toArray().size();
    }
    if (rows != kLines)
        state.SkipWithError("the baseline did not decode every line");
    state.counters["lines_per_s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
void BM_ParseColumnarYear(benchmark::State& state)
{
    parse(state, columnarYear());
}
void BM_ParseRecordYear(benchmark::State& state)
{
    parse(state, recordYear());
}
BENCHMARK(BM_DecodeOnlyBaseline)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ParseColumnarYear)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ParseRecordYear)->Unit(benchmark::kMillisecond)->MinTime(2);

// The year through the hub, once the screen stands (catalogue shown, a small
// report loaded): picking the year's report, its request, the worker's decode
// and parse, the table on screen. A 1 ms timer sees every stall of the main
// thread; the detail's first paint is timed from the table's arrival.
void BM_YearOnScreen(benchmark::State& state)
{
    QThread serverThread;
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    serverThread.start();
    std::unique_ptr<FakeBackend> server;
    QMetaObject::invokeMethod(
        &serverContext,
        [&server] {
            server = std::make_unique<FakeBackend>();
            const QJsonArray entries{
                QJsonObject{{"id", "warm"}, {"title", "Semana"}, {"endpoint", "reports/warm"}},
                QJsonObject{{"id", "year"}, {"title", "Año"}, {"endpoint", "reports/year"}}};
            server->on("GET", "reports/catalog", FakeBackend::Reply::json(QJsonObject{{"data", entries}}));
            server->on("GET", "reports/warm",
                       FakeBackend::Reply::json(QJsonObject{{"columns", QJsonArray{"concepto", "total"}},
                                                            {"rows", QJsonArray{QJsonArray{"a", 1}}}}));
            // Prepared once: the measured road starts at the reply on the wire.
            server->on("GET", "reports/year", FakeBackend::Reply::raw(columnarYear(), 200, "application/json"));
        },
        Qt::BlockingQueuedConnection);

    qint64 longestStall = 0;
    qint64 longestOwnStall = 0;
    qint64 longestBusy = 0;
    double firstPaintMs = -1;
    double totalMs = 0;
    for (auto _ : state) {
        POSConnection::save(server->baseUrl(), QStringLiteral("bench"));
        AppDatabase::shared().activateScope(server->baseUrl(), QStringLiteral("bench"), 1);
        KeychainHelper::save(QStringLiteral("bench-token"), QStringLiteral("orbelpos_access_token"));
        QSettings().setValue(QStringLiteral("orbelpos_is_admin"), true);
        AuthSession session;
        ReportsHubView hub(session);
        hub.resize(1400, 900);
        hub.show();
        // The screen stands: the first report shown, and the glyphs the
        // reports write in drawn once (the hub does it when it first shows).
        if (!QTest::qWaitFor(
                [&] {
                    return hub.controller()->table().hasData() && !hub.controller()->loadingData()
                           && !hub.building() && !hub.findChild<QTimer*>(QStringLiteral("reportGlyphWarmup"));
                },
                30000)) {
            state.SkipWithError("the hub did not load its first report");
            break;
        }
        auto* scroll = hub.findChild<QWidget*>(QStringLiteral("report"));
        QElapsedTimer sinceTable;
        // The first paint of anything in the detail after the year's table arrived.
        struct PaintWatch : QObject
        {
            QWidget* detail = nullptr;
            QElapsedTimer* since = nullptr;
            double* ms = nullptr;
            bool eventFilter(QObject* object, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && since->isValid() && *ms < 0) {
                    auto* widget = qobject_cast<QWidget*>(object);
                    if (widget && (widget == detail || detail->isAncestorOf(widget)))
                        *ms = since->nsecsElapsed() / 1e6;
                }
                return false;
            }
        } watch;
        watch.detail = scroll;
        watch.since = &sinceTable;
        watch.ms = &firstPaintMs;
        qApp->installEventFilter(&watch);
        QObject::connect(hub.controller(), &ReportsController::tableChanged, &hub, [&] {
            if (hub.controller()->table().rows.size() == kLines && !sinceTable.isValid())
                sinceTable.start();
        });

        QElapsedTimer clock;
        qint64 lastTick = 0;
        std::vector<orbel::bench::Gap> stalls;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (traceThresholdNs > 0 && now - lastTick > traceThresholdNs) {
                timespec monotonic{};
                clock_gettime(CLOCK_MONOTONIC, &monotonic);
                fprintf(stderr, "[stall] at %.1f ms (monotonic %ld.%06ld): %.2f ms\n", traceClock.nsecsElapsed() / 1e6,
                        long(monotonic.tv_sec), long(monotonic.tv_nsec / 1000), (now - lastTick) / 1e6);
                printTurn();
            }
            traceTurn.clear();
            longestBusy = std::max(longestBusy, turnBusyNs);
            turnBusyNs = 0;
            longestStall = std::max(longestStall, now - lastTick);
            if (now - lastTick > 2'000'000) {
                const qint64 end = orbel::bench::monotonicNs();
                stalls.push_back({end - (now - lastTick), end});
            }
            lastTick = now;
        });
        // An event loop of its own: a wait that sleeps between checks would
        // count its own sleeps as stalls.
        QEventLoop loop;
        QTimer check;
        // Until the whole report stands (every part and the grid built) and
        // one more check has passed, so the last part's paint is counted too.
        int whole = 0;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            const bool done = firstPaintMs >= 0 && !hub.controller()->loadingData() && !hub.building()
                              && hub.findChild<QTableView*>(QStringLiteral("reportGridTable"));
            whole = done ? whole + 1 : 0;
            if (whole >= 2)
                loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        clock.start();
        if (traceThresholdNs > 0)
            fprintf(stderr, "[trace] at %.1f: the year is picked; stalls count from here\n",
                    traceClock.nsecsElapsed() / 1e6);
        turnBusyNs = 0;
        auto machine = std::make_unique<orbel::bench::MachineGaps>();
        ticker.start(1);
        check.start(5);
        hub.controller()->setSelected(hub.controller()->reports().at(1));
        QCoro::connect(hub.controller()->loadData(session.accessToken()), &hub, [] {});
        loop.exec();
        totalMs = clock.nsecsElapsed() / 1e6;
        ticker.stop();
        const std::vector<orbel::bench::Gap> late = machine->gaps();
        machine.reset();
        for (const orbel::bench::Gap& stall : stalls)
            longestOwnStall = std::max(longestOwnStall, orbel::bench::ownPart(stall, late));
        qApp->removeEventFilter(&watch);
        if (firstPaintMs < 0 || hub.controller()->table().rows.size() != kLines || whole < 2)
            state.SkipWithError("the year never reached the screen");
    }
    QMetaObject::invokeMethod(&serverContext, [&server] { server.reset(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    state.counters["longest_stall_ms"] = longestStall / 1e6;
    state.counters["longest_own_stall_ms"] = longestOwnStall / 1e6;
    state.counters["longest_busy_ms"] = longestBusy / 1e6;
    state.counters["first_paint_ms"] = firstPaintMs;
    state.counters["total_ms"] = totalMs;
    const bool stallMet = orbel::bench::atMost("reports: a year on screen, longest stall", longestOwnStall / 1e6, 16, "ms");
    // No first paint at all counts as missed.
    const bool paintMet = orbel::bench::atMost("reports: a year on screen, first paint",
                                               firstPaintMs >= 0 ? firstPaintMs : 1e9, 100, "ms");
    state.counters["target_met"] = stallMet && paintMet ? 1 : 0;
}
BENCHMARK(BM_YearOnScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

// "sales_rep" offline over 30,000 stored sales, of which it reads the 5,000
// most recent.
void BM_OfflineSalesRep(benchmark::State& state)
{
    AppDatabase::shared().activateScope(kServer, QStringLiteral("salesrep"), 1);
    const auto db = AppDatabase::shared().store();
    db->exec(QStringLiteral("DELETE FROM ob_ticket"));
    const QDateTime start = QDateTime::currentDateTime().addDays(-400);
    const char* const reps[] = {"Ana Quintero", "Luis Batista", "Marta Rivas", "Pedro Sanjur"};
    db->exec(QStringLiteral("BEGIN"));
    db->runBatch(
        QStringLiteral("INSERT INTO ob_ticket(uuid,invoice_no,total,status,created_at,payload) VALUES(?,?,?,?,?,?)"),
        30000,
        [&](SQLiteBinder& bind, qsizetype n) {
            const QString uuid = QStringLiteral("u-%1").arg(n);
            const QJsonObject payload{{"final_total", 10 + n % 90},
                                      {"commission_agent_name", reps[n % 4]},
                                      {"products", QJsonArray{QJsonObject{{"product_id", 1}, {"quantity", 1}}}}};
            bind.text(1, uuid);
            bind.text(2, uuid);
            bind.real(3, double(10 + n % 90));
            bind.text(4, QStringLiteral("synced"));
            bind.text(5, start.addSecs(n * 1150).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            bind.text(6, QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
        },
        [](qsizetype, const QString&) {});
    db->exec(QStringLiteral("COMMIT"));
    const QDateTime to = QDateTime::currentDateTime();
    const QDateTime from = to.addMonths(-3);
    QList<double> durations;
    qsizetype rows = 0;
    for (auto _ : state) {
        orbel::bench::timeInto(durations, [&] {
            rows = ReportSnapshots::localFallback(QStringLiteral("sales_rep"), from, to).rows.size();
        });
    }
    if (rows != 4)
        state.SkipWithError("the fallback did not group the four representatives");
    std::sort(durations.begin(), durations.end());
    const double median = durations.at(durations.size() / 2);
    state.counters["median_ms"] = median;
    state.counters["target_met"] = orbel::bench::atMost("reports: offline sales_rep, median", median, 250, "ms") ? 1 : 0;
}
BENCHMARK(BM_OfflineSalesRep)->Unit(benchmark::kMillisecond)->Iterations(10);

// Adds up the main thread's time in events for the busy part of each stall.
// With ORBEL_BENCH_TRACE=<ms> set, every event of the main thread that
// takes longer than <ms> (nested ones indented, written before the event
// they are part of) and every stall of the ticker longer than <ms> with the
// events of that turn are written to stderr: which turn holds the screen.
class TracingApplication : public QApplication
{
public:
    TracingApplication(int& argc, char** argv, double thresholdMs)
        : QApplication(argc, argv)
    {
        traceThresholdNs = qint64(thresholdMs * 1e6);
        traceClock.start();
    }
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (traceThresholdNs <= 0) {
            if (m_depth > 0)
                return QApplication::notify(receiver, event);
            ++m_depth;
            QElapsedTimer clock;
            clock.start();
            const bool result = QApplication::notify(receiver, event);
            turnBusyNs += clock.nsecsElapsed();
            --m_depth;
            return result;
        }
        const QEvent::Type type = event->type();
        // Read before the event: a deferred delete takes the receiver with it.
        const char* className = receiver->metaObject()->className();
        QString name = receiver->objectName();
        if (QObject* parent = receiver->parent())
            name += QStringLiteral(" in %1(%2)").arg(QLatin1String(parent->metaObject()->className()),
                                                    parent->objectName());
        // A resize says from which size to which: a width change relays out
        // everything inside.
        QByteArray detail;
        if (type == QEvent::Resize) {
            const auto* resize = static_cast<const QResizeEvent*>(event);
            detail = QStringLiteral(" %1x%2 -> %3x%4")
                         .arg(resize->oldSize().width())
                         .arg(resize->oldSize().height())
                         .arg(resize->size().width())
                         .arg(resize->size().height())
                         .toLatin1();
        }
        ++m_depth;
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        const qint64 took = clock.nsecsElapsed();
        --m_depth;
        if (m_depth == 0) {
            turnBusyNs += took;
            auto& entry = traceTurn[QByteArray(className) + ' '
                                    + QMetaEnum::fromType<QEvent::Type>().valueToKey(type)];
            entry.first += 1;
            entry.second += took;
        }
        if (took > traceThresholdNs) {
            const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
            fprintf(stderr, "[trace] at %.1f%*s %7.2f ms %s %s(%s)%s\n", traceClock.nsecsElapsed() / 1e6, m_depth * 2,
                    "", took / 1e6, typeName ? typeName : "?", className, qPrintable(name), detail.constData());
        }
        return result;
    }

private:
    int m_depth = 0;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORBELPOS_SECRET_STORE", "file");
    orbel::test::setUpTemporaryHome();
    TracingApplication app(argc, argv, qEnvironmentVariable("ORBEL_BENCH_TRACE").toDouble());
    QCoreApplication::setOrganizationName(QStringLiteral("OrbelPos"));
    QCoreApplication::setApplicationName(QStringLiteral("OrbelPos"));
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    AppDatabase::shared().activateScope(kServer, QStringLiteral("bench"), 1);
    SyncEngine::shared().setTokenProvider([] { return QString(); });
    SyncEngine::shared().monitor()->deliver(true);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    orbel::test::tearDownTemporaryHome();
    return orbel::bench::finish();
}
