#pragma once

#include "BenchTargets.h"

#include <QElapsedTimer>
#include <QList>
#include <QUrl>

#include <memory>
#include <string>

class QApplication;
class QTemporaryDir;

namespace benchmark {
class State;
}

namespace orbel::bench {

// The value below which `percent` of the samples lie.
double percentile(QList<double> samples, int percent);

// The benchmarks' timing step: runs `work` once and appends how long it took,
// in milliseconds, to `samples`; returns that time.
template <typename Work>
double timeInto(QList<double>& samples, Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    const double ms = timer.nsecsElapsed() / 1e6;
    samples << ms;
    return ms;
}

// Puts the median and the 99th percentile of `samples` (milliseconds) in the
// benchmark's counters and records them against their targets as rows
// "<figure>, median" and "<figure>, p99" (BenchTargets.h). A target of 0 is
// not checked.
void reportLatency(benchmark::State& state, const std::string& figure, const QList<double>& samples,
                   double medianTarget, double p99Target = 0);

// A benchmark program's world: a home of its own (the benchmarks never touch
// the user's database or keyring) and the offscreen application.
class BenchProgram {
public:
    BenchProgram(int& argc, char** argv);
    ~BenchProgram();
    BenchProgram(const BenchProgram&) = delete;
    BenchProgram& operator=(const BenchProgram&) = delete;

    // Opens the local store of `server`'s shop with no session, so no sync
    // runs behind the measures.
    void openShop(const QUrl& server = QUrl());

    // Runs the benchmarks named on the command line, prints the table of
    // targets; returns the exit code (1 when a target was missed).
    int run();

private:
    int& m_argc;
    char** m_argv;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QApplication> m_app;
};

} // namespace orbel::bench
