// The customer display's thank-you screen: a sale made while the previous
// sale's thank-you still shows gets its whole time, not what was left of
// the previous one's.
#include "BenchProgram.h"
#include "display/CustomerDisplaySession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A second sale 400 ms into the first one's thank-you of 1 s: the time its
// own thank-you shows, the shortest of a few rounds.
void BM_SecondThankYou(benchmark::State& state)
{
    double shortest = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            CustomerDisplaySession session;
            session.setThankYouDuration(std::chrono::milliseconds(1000));
            session.celebrate(QStringLiteral("F-1"), 10, QStringLiteral("Ana"));
            runFor(400);
            QElapsedTimer clock;
            clock.start();
            session.celebrate(QStringLiteral("F-2"), 20, QStringLiteral("Luis"));
            while (session.thankYou() && clock.elapsed() < 5000)
                runFor(5);
            shortest = std::min(shortest, double(clock.elapsed()));
        }
    }
    state.counters["shortest_ms"] = shortest;
    // A timer may fire up to 5% early.
    orbel::bench::atLeast("customer display: second sale's thank-you of 1 s", shortest, 950, "ms");
}
BENCHMARK(BM_SecondThankYou)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    orbel::bench::BenchProgram program(argc, argv);
    return program.run();
}
