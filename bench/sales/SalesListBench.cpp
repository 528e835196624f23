// The sales section on a store of 30,000 sales, each measure beside the same
// measure on a store of 300 sales in the same run: a 50-row load from a
// server that answers at once (with the caching of every row), re-reading
// the local rows, opening a sale offline from the store, and scrolling the
// real list. The larger store may cost at most 1.5 times the smaller one.
// Each sample counts the program's own time: what the machine was late
// waking every thread meanwhile (other builds on a shared machine) is left
// out, as the stall rows leave it out (StallProbe.h). The two stores are
// measured in turns (small, large, large, small, ...), not one after the
// other: both queries do the same work on either store (the newest 200 rows
// along the row id, each server row found by its indexed id and uuid), so a
// ratio away from 1 was the machine getting busier or quieter between the
// two halves (slower memory and disk under other builds, which the late
// wakes do not show), and in turns both stores meet the same machine.
#include "BenchProgram.h"
#include "StallProbe.h"
#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "backend/POSConnection.h"
#include "sales/SalesController.h"
#include "sales/SalesListView.h"
#include "store/AppDatabase.h"
#include "store/LocalSale.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using orbel::bench::Gap;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace {

constexpr int kSmall = 300;
constexpr int kLarge = 30000;
constexpr double kMaxRatio = 1.5;
const QString kToken = QStringLiteral("tok-bench");

FakeBackend* g_server = nullptr;

// Every 25th sale was made here and is not sent yet; the rest are server
// sales the list cached earlier. Newest last, as they were stored.
QJsonObject serverSale(qint64 id, const QDateTime& when)
{
    static const QStringList names = {"Ana Pérez", "Luis Gómez", "María Díaz", "Carlos Vega", "Sofía Castillo",
                                      "Jorge Pérez", "Elena Gómez", "Pedro Rodríguez"};
    const double total = 5 + double(id % 400) / 4.0;
    static const QStringList states = {"paid", "due", "partial", "paid"};
    return QJsonObject{
        {"id", id},
        {"invoice_no", QStringLiteral("F-%1").arg(id)},
        {"contact_id", 100 + id % names.size()},
        {"contact_name", names.at(int(id % names.size()))},
        {"location_id", 1},
        {"final_total", total},
        {"payment_status", states.at(int(id % states.size()))},
        {"status", "final"},
        {"is_quotation", 0},
        {"is_suspend", 0},
        {"transaction_date", when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {"sell_lines", QJsonArray{QJsonObject{{"product_id", 1 + id % 40}, {"variation_id", 10 + id % 40},
                                              {"product_name", "Cargador 20W"}, {"quantity", 1},
                                              {"unit_price", total - 2}, {"unit_price_inc_tax", total - 2}},
                                  QJsonObject{{"product_id", 2}, {"variation_id", 20}, {"product_name", "Cable USB-C"},
                                              {"quantity", 1}, {"unit_price", 2}, {"unit_price_inc_tax", 2}}}},
        {"payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", total}}}},
    };
}

QString username(int sales)
{
    return QStringLiteral("bench%1").arg(sales);
}

// Opens the store of `sales` sales, filling it the first time.
void useStore(int sales)
{
    AppDatabase& db = AppDatabase::shared();
    // False also when the scope is already the active one.
    db.activateScope(g_server->baseUrl(), username(sales), 1);
    if (!db.store()) {
        fprintf(stderr, "store for %d sales did not open\n", sales);
        std::exit(1);
    }
    int stored = 0;
    db.store()->query(QStringLiteral("SELECT COUNT(*) FROM ob_ticket"), {},
                      [&stored](const SQLiteRow& row) { stored = int(row.int64(0)); });
    if (stored == sales)
        return;
    db.store()->exec(QStringLiteral("DELETE FROM ob_ticket; DELETE FROM ob_ticket_line; DELETE FROM ob_spool;"));
    const QDateTime start(QDate(2025, 1, 1), QTime(9, 0));
    db.store()->exec(QStringLiteral("BEGIN"));
    for (int i = 1; i <= sales; ++i) {
        const QDateTime when = start.addSecs(qint64(i) * 900);
        const QString created = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QJsonObject sale = serverSale(i, when);
        const bool local = i % 25 == 0;
        const QString uuid = local ? QStringLiteral("local-%1").arg(i) : QStringLiteral("srv-%1").arg(i);
        const QString payload = QString::fromUtf8(QJsonDocument(sale).toJson(QJsonDocument::Compact));
        db.store()->run(QStringLiteral("INSERT INTO ob_ticket(uuid,invoice_no,location_id,contact_id,contact_name,total,"
                                       "status,server_id,created_at,payload) VALUES(?,?,1,?,?,?,?,?,?,?)"),
                        {uuid, local ? QStringLiteral("L-%1").arg(i) : sale.value("invoice_no").toString(),
                         sale.value("contact_id").toInteger(), sale.value("contact_name").toString(),
                         sale.value("final_total").toDouble(), local ? QStringLiteral("queued") : QStringLiteral("synced"),
                         local ? QVariant() : QVariant(qint64(i)), created, payload});
        for (const QJsonValue& line : sale.value("sell_lines").toArray()) {
            const QJsonObject l = line.toObject();
            db.store()->run(QStringLiteral("INSERT INTO ob_ticket_line(sale_uuid,product_id,variation_id,name,qty,price) "
                                           "VALUES(?,?,?,?,?,?)"),
                            {uuid, l.value("product_id").toInteger(), l.value("variation_id").toInteger(),
                             l.value("product_name").toString(), 1.0, l.value("unit_price").toDouble()});
        }
    }
    db.store()->exec(QStringLiteral("COMMIT"));
    db.store()->query(QStringLiteral("SELECT COUNT(*) FROM ob_ticket"), {},
                      [&stored](const SQLiteRow& row) { stored = int(row.int64(0)); });
    if (stored != sales) {
        fprintf(stderr, "stored %d sales of %d\n", stored, sales);
        std::exit(1);
    }
}

// The server's page: its `rows` newest sales, answered at once.
void servePage(int sales, int rows = 50)
{
    QJsonArray page;
    const QDateTime start(QDate(2025, 1, 1), QTime(9, 0));
    for (int i = sales; page.size() < rows; --i) {
        if (i % 25 != 0)
            page.append(serverSale(i, start.addSecs(qint64(i) * 900)));
    }
    g_server->on("GET", QStringLiteral("sell"), FakeBackend::Reply::json(QJsonObject{{"data", page}}));
}

void setOnline(bool online)
{
    SyncEngine::shared().monitor()->deliver(online);
}

double median(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.at(samples.size() / 2);
}

double p99(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.at(std::min<qsizetype>(samples.size() - 1, samples.size() * 99 / 100));
}

// Runs `work` once and notes when it ran.
template <typename Work>
void timeSpan(QList<Gap>& spans, Work&& work)
{
    const qint64 from = orbel::bench::monotonicNs();
    work();
    spans << Gap{from, orbel::bench::monotonicNs()};
}

// The program's own part of each span, in milliseconds.
QList<double> ownMs(const QList<Gap>& spans, const std::vector<Gap>& machine)
{
    QList<double> samples;
    samples.reserve(spans.size());
    for (const Gap& span : spans)
        samples << double(orbel::bench::ownPart(span, machine)) / 1e6;
    return samples;
}

// Runs `measure` kTurns times on each store, in turns; the statistic
// (median or p99) of each store's samples must meet `target`, and the large
// one must stay within kMaxRatio of the small one. The ratio is taken turn by
// turn, each store against the other measured just before or after it, and
// the median of those is the figure: a core of this machine runs 1.5 to 2
// times slower for seconds at a time while others do not (a bare loop shows
// it, with nothing else running), so two halves of a run, or two stores
// measured far apart, may meet two different machines, while a pair
// measured back to back almost always meets one.
constexpr int kTurns = 8;

double statistic(const QList<double>& samples, bool usePercentile)
{
    return usePercentile ? p99(samples) : median(samples);
}

void compare(benchmark::State& state, const char* what, const std::function<QList<Gap>(int)>& measure,
             double target, bool usePercentile)
{
    QList<double> small;
    QList<double> large;
    QList<double> ratios;
    for (auto _ : state) {
        orbel::bench::MachineGaps machine;
        QList<QList<Gap>> smallTurns;
        QList<QList<Gap>> largeTurns;
        for (int turn = 0; turn < kTurns; ++turn) {
            // Each store first every other turn: neither is always the one
            // measured just after the switch.
            const bool smallFirst = turn % 2 == 0;
            for (const int sales : {smallFirst ? kSmall : kLarge, smallFirst ? kLarge : kSmall})
                (sales == kSmall ? smallTurns : largeTurns) << measure(sales);
        }
        // The watching thread notes a late wake when it wakes: once more
        // after the last span.
        QThread::msleep(20);
        const std::vector<Gap> late = machine.gaps();
        small.clear();
        large.clear();
        ratios.clear();
        for (int turn = 0; turn < kTurns; ++turn) {
            const QList<double> s = ownMs(smallTurns.at(turn), late);
            const QList<double> l = ownMs(largeTurns.at(turn), late);
            small << s;
            large << l;
            // Times below a tenth of a millisecond are noise: the ratio is taken from there.
            ratios << statistic(l, usePercentile) / std::max(statistic(s, usePercentile), 0.1);
        }
    }
    const double s = statistic(small, usePercentile);
    const double l = statistic(large, usePercentile);
    const double ratio = median(ratios);
    state.counters[usePercentile ? "p99_300_ms" : "median_300_ms"] = s;
    state.counters[usePercentile ? "p99_30000_ms" : "median_30000_ms"] = l;
    state.counters["ratio"] = ratio;
    state.counters["samples"] = double(large.size());
    const std::string figure = std::string("sales list: ") + what + (usePercentile ? ", p99" : ", median");
    const bool timeMet = orbel::bench::atMost(figure + " on 30,000 sales", l, target, "ms");
    const bool ratioMet = orbel::bench::atMost(figure + ", 30,000 vs 300 sales", ratio, kMaxRatio, "x");
    state.counters["target_met"] = timeMet && ratioMet ? 1 : 0;
}

// A load of the first page: request, reply, every row cached, the rows merged
// with the local tickets.
void BM_LoadFiftyRows(benchmark::State& state)
{
    compare(state, "load", [](int sales) {
        useStore(sales);
        // The list shows the server's answer and the sales not sent yet (the
        // cached server sales only while the server does not answer): a
        // page of 200 makes a list to scroll.
        servePage(sales, 200);
        setOnline(true);
        SalesController vm;
        vm.filters().rangeIndex = 4;
        QList<Gap> samples;
        for (int i = 0; i < 40 / kTurns; ++i) {
            timeSpan(samples, [&] {
                awaitTask(vm.load(kToken));
            });
            if (vm.rows().size() < 50 || vm.error()) {
                fprintf(stderr, "load listed %lld rows\n", static_cast<long long>(vm.rows().size()));
                std::exit(1);
            }
        }
        return samples;
    }, 40.0, false);
}
BENCHMARK(BM_LoadFiftyRows)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RefreshLocalRows(benchmark::State& state)
{
    compare(state, "refreshLocalRows", [](int sales) {
        useStore(sales);
        SalesController vm;
        // The stored sales are of another year: every one is listed under
        // "all dates", not only this month's.
        vm.filters().rangeIndex = 4;
        QList<Gap> samples;
        for (int i = 0; i < 200 / kTurns; ++i) {
            timeSpan(samples, [&] {
                vm.refreshLocalRows();
            });
        }
        if (vm.rows().size() != 200) {
            fprintf(stderr, "local rows: %lld\n", static_cast<long long>(vm.rows().size()));
            std::exit(1);
        }
        return samples;
    }, 5.0, false);
}
BENCHMARK(BM_RefreshLocalRows)->Iterations(1)->Unit(benchmark::kMillisecond);

// Offline, a listed sale opens from what the store keeps of it.
void BM_OpenOffline(benchmark::State& state)
{
    compare(state, "open offline", [](int sales) {
        useStore(sales);
        setOnline(false);
        SalesController vm;
        vm.filters().rangeIndex = 4; // the stored sales are of another year
        vm.refreshLocalRows();
        QList<RemoteSale> rows;
        for (const RemoteSale& row : vm.rows()) {
            if (row.id > 0)
                rows << row;
        }
        QRandomGenerator random(11);
        QList<Gap> samples;
        for (int i = 0; i < 300 / kTurns; ++i) {
            const RemoteSale row = rows.at(random.bounded(int(rows.size())));
            timeSpan(samples, [&] {
                awaitTask(vm.open(row, kToken));
            });
            if (!vm.detail() || vm.detail()->value("sell_lines").toArray().isEmpty()) {
                fprintf(stderr, "sale %lld opened without its lines\n", static_cast<long long>(row.id));
                std::exit(1);
            }
        }
        setOnline(true);
        return samples;
    }, 5.0, false);
}
BENCHMARK(BM_OpenOffline)->Iterations(1)->Unit(benchmark::kMillisecond);

// The real list, scrolled a few rows per frame down and back up, each frame
// painted at once.
void BM_ScrollFrames(benchmark::State& state)
{
    compare(state, "scroll", [](int sales) {
        useStore(sales);
        // The list shows the server's answer and the sales not sent yet (the
        // cached server sales only while the server does not answer): a
        // page of 200 makes a list to scroll.
        servePage(sales, 200);
        setOnline(true);
        SalesController vm;
        vm.filters().rangeIndex = 4;
        AuthSession session;
        AppNav nav;
        SalesListView view(vm, session, nav);
        view.resize(1200, 800);
        view.show();
        awaitTask(vm.load(kToken));
        auto* list = view.findChild<QListView*>(QStringLiteral("salesList"));
        QApplication::processEvents();
        QScrollBar* bar = list->verticalScrollBar();
        if (!list || list->model()->rowCount() < 200 || bar->maximum() <= 0) {
            fprintf(stderr, "the list holds %d rows\n", list ? list->model()->rowCount() : -1);
            std::exit(1);
        }
        QList<Gap> samples;
        const int step = std::max(1, bar->maximum() / 60);
        for (int round = 0; round < 2; ++round) { // down, then back up
            for (int value = 0; value <= bar->maximum(); value += step) {
                timeSpan(samples, [&] {
                    bar->setValue(round % 2 ? bar->maximum() - value : value);
                    list->viewport()->repaint();
                });
            }
        }
        return samples;
    }, 16.0, true);
}
BENCHMARK(BM_ScrollFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    orbel::bench::BenchProgram program(argc, argv);
    FakeBackend server;
    g_server = &server;
    // The receipt of the newest row, fetched on every load: a short page.
    server.on("GET", QStringLiteral("sell/:id/print-receipt"), FakeBackend::Reply::json(QJsonObject{{"html", "<p>r</p>"}}));
    POSConnection::save(server.baseUrl(), username(kSmall));
    // No sync runs: the measures see only their own work.
    SyncEngine::shared().setTokenProvider([] { return QString(); });

    return program.run();
}
