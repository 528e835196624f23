/*
 * Prepares the surroundings a benchmark program runs in and turns its samples into checked
 * figures. Constructing a BenchProgram points the environment at a temporary home before the
 * application exists; openShop then selects a store scope, and run executes the registered
 * benchmarks. Figures passed to reportLatency meanwhile go into the process-wide target table,
 * which run prints last and turns into the exit code.
 */
#include "BenchProgram.h"
#include "BenchTargets.h"

#include "session/StoreAccountScope.h"
#include "ui/AppAppearance.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace orbel::bench {

// Sorts its own copy, so the caller's order survives. The index is size * percent / 100, capped at
// the last sample: 200 samples at 99 give index 198, and 100 percent gives the maximum.
double percentile(QList<double> samples, int percent)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples.at(std::min<qsizetype>(samples.size() - 1, samples.size() * percent / 100));
}

void reportLatency(benchmark::State& state, const std::string& figure, const QList<double>& samples,
                   double medianTarget, double p99Target)
{
    const double median = percentile(samples, 50);
    const double p99 = percentile(samples, 99);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["samples"] = double(samples.size());
    const bool medianMet = medianTarget <= 0 || atMost(figure + ", median", median, medianTarget, "ms");
    // Evaluated apart from the median, so a missed median does not keep the p99 row out of the
    // table.
    const bool p99Met = p99Target <= 0 || atMost(figure + ", p99", p99, p99Target, "ms");
    state.counters["target_met"] = medianMet && p99Met ? 1 : 0;
}

BenchProgram::BenchProgram(int& argc, char** argv)
    : m_argc(argc)
    , m_argv(argv)
    , m_home(std::make_unique<QTemporaryDir>())
{
    const QByteArray home = m_home->path().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_CACHE_HOME", home + "/cache");
    qputenv("ORBELPOS_SECRET_STORE", "file");
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    m_app = std::make_unique<QApplication>(m_argc, m_argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OrbelPos"));
    QCoreApplication::setApplicationName(QStringLiteral("OrbelPos"));
    // The style, palette and language the program sets at its start: the
    // interface's locale decides how names are collated and money written,
    // so without it a bench would measure the bare C locale's ways, which
    // the program never uses.
    AppAppearance::installOnApplication();
    StoreAccountScope::installShared();
}

// Defined here because the header only forward-declares the types its unique_ptr members delete.
// The application is destroyed before the temporary home, in reverse order of declaration.
BenchProgram::~BenchProgram() = default;

void BenchProgram::openShop(const QUrl& server)
{
    const QUrl url = server.isEmpty() ? QUrl(QStringLiteral("https://bench.example")) : server;
    AppDatabase::shared().activateScope(url, QStringLiteral("bench"), 1);
    SyncEngine::shared().setTokenProvider([] { return QString(); });
}

int BenchProgram::run()
{
    benchmark::Initialize(&m_argc, m_argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return finish();
}

} // namespace orbel::bench
