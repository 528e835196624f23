// The purchase editor shown offscreen with 500 lines: adding a line and
// editing a quantity (one row and the totals redrawn, not the table), and a
// resize across 920 points (the layout rearranged, not rebuilt). A bare
// baseline in the same run repaints the whole lines table once, to show
// what a full redraw would cost.
#include "backend/AuthSession.h"
#include "purchases/PurchaseCreateView.h"
#include "purchases/PurchaseEditorModel.h"
#include "BenchProgram.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QTableView>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kLines = 500;

POSProductItem item(qint64 variation)
{
    return POSProductItem(variation, variation / 3 + 1, variation, QStringLiteral("Producto %1").arg(variation),
                          QStringLiteral("SKU%1").arg(variation), 2.5 + variation % 17, 10.0, true, std::nullopt,
                          std::nullopt, {});
}

struct Editor
{
    AuthSession session;
    PurchaseCreateView view{session, std::nullopt};

    Editor()
    {
        view.resize(1100, 900);
        view.show();
        view.start();
        for (int i = 1; i <= kLines; ++i)
            view.model().add(item(i));
        QCoreApplication::processEvents();
        if (view.linesTable()->model()->rowCount() != kLines) {
            fprintf(stderr, "the editor did not take %d lines\n", kLines);
            std::exit(1);
        }
    }

    // Whatever the change asked for is laid out and drawn before the clock
    // stops: only the regions it marked dirty, as the event loop does.
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

// The main thread's own CPU time: on a machine shared with other builds the
// wall clock also counts the time the scheduler gave to others, which the
// editor cannot help; both are reported, the target reads the wall clock.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void report(benchmark::State& state, const std::string& figure, const QList<double>& samples, double p99Target,
            const QList<double>& cpu = {})
{
    if (!cpu.isEmpty()) {
        state.counters["cpu_median_ms"] = orbel::bench::percentile(cpu, 50);
        state.counters["cpu_p99_ms"] = orbel::bench::percentile(cpu, 99);
    }
    orbel::bench::reportLatency(state, figure, samples, 0, p99Target);
}

void BM_AddLineTo500(benchmark::State& state)
{
    Editor e;
    QList<double> samples;
    QList<double> cpu;
    qint64 next = kLines + 1;
    // One untimed add first: the first change after the editor was built
    // also lays out and draws what the build left pending.
    e.view.model().add(item(next++));
    e.settle();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            const double cpuStart = threadCpuMs();
            orbel::bench::timeInto(samples, [&] {
                e.view.model().add(item(next++));
                e.settle();
            });
            cpu << threadCpuMs() - cpuStart;
        }
    }
    if (e.view.model().lines().size() != kLines + 101) {
        fprintf(stderr, "lines were not added\n");
        std::exit(1);
    }
    report(state, "purchase editor: add a line to 500", samples, 16.0, cpu);
}
BENCHMARK(BM_AddLineTo500)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EditQuantityOf500(benchmark::State& state)
{
    Editor e;
    QAbstractItemModel* lines = e.view.linesTable()->model();
    QList<double> samples;
    QList<double> cpu;
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i, ++round) {
            const int row = (round * 37) % kLines;
            const double cpuStart = threadCpuMs();
            orbel::bench::timeInto(samples, [&] {
                lines->setData(lines->index(row, 2), double(2 + round % 9), Qt::EditRole);
                e.settle();
            });
            cpu << threadCpuMs() - cpuStart;
        }
    }
    const QString total = e.view.findChild<QLabel*>(QStringLiteral("purchaseEditorTotal"))->text();
    if (total == QStringLiteral("$0.00")) {
        fprintf(stderr, "the totals did not follow the edits\n");
        std::exit(1);
    }
    report(state, "purchase editor: edit a quantity of 500", samples, 16.0, cpu);
}
BENCHMARK(BM_EditQuantityOf500)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ResizeAcross920(benchmark::State& state)
{
    Editor e;
    QList<double> samples;
    QList<double> cpu;
    bool wide = true;
    // One untimed round trip first: the first narrow layout builds what
    // every later one reuses.
    e.view.resize(880, 900);
    e.settle();
    e.view.resize(1000, 900);
    e.settle();
    for (auto _ : state) {
        for (int i = 0; i < 40; ++i) {
            wide = !wide;
            const double cpuStart = threadCpuMs();
            orbel::bench::timeInto(samples, [&] {
                e.view.resize(wide ? 1000 : 880, 900);
                e.settle();
            });
            cpu << threadCpuMs() - cpuStart;
        }
    }
    if (e.view.linesWide() != wide) {
        fprintf(stderr, "the layout did not follow the width\n");
        std::exit(1);
    }
    // Narrow, the lines are cards, and they were drawn.
    if (e.view.lineCards()->isVisible() == wide) {
        fprintf(stderr, "the cards did not follow the width\n");
        std::exit(1);
    }
    report(state, "purchase editor: resize across 920", samples, 100.0, cpu);
}
BENCHMARK(BM_ResizeAcross920)->Iterations(1)->Unit(benchmark::kMillisecond);

// Baseline: the whole lines table redrawn (what an edit must not cost).
void BM_BaselineFullTableRedraw(benchmark::State& state)
{
    Editor e;
    QList<double> samples;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            orbel::bench::timeInto(samples, [&] {
                e.view.linesTable()->viewport()->repaint();
            });
        }
    }
    report(state, "purchase editor: baseline full table redraw", samples, 1000.0);
}
BENCHMARK(BM_BaselineFullTableRedraw)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    orbel::bench::BenchProgram program(argc, argv);
    program.openShop();
    return program.run();
}
