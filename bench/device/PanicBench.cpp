// The panic analyzer's hot paths: reading, decoding and classifying a large
// log with no needle; the 4000-character cut of a large log against a small
// one; filtering a long history per keystroke; a keystroke in the editor
// holding a large log. Each reports its target as a counter (1 = met) and
// checks that the work was done.
#include "device/PanicHistoryRow.h"
#include "device/PanicLogBox.h"
#include "device/PanicLogs.h"

#include "BenchProgram.h"
#include "BenchTargets.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir* g_dir = nullptr;

// Log-like lines with no classifier needle (no "panic", device or bug type).
QByteArray plainLog(qsizetype bytes)
{
    const QByteArray line = "2026-12-10 08:15:00.123 kernel[0]: wlan0 link quality 71/100, retry 3, rssi -61 dBm\n";
    QByteArray out;
    out.reserve(bytes + line.size());
    while (out.size() < bytes)
        out += line;
    out.truncate(bytes);
    return out;
}

QString logFile(qsizetype bytes)
{
    const QString path = g_dir->filePath(QStringLiteral("log-%1.ips").arg(bytes));
    if (!QFile::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(plainLog(bytes)) != bytes) {
            fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
    }
    return path;
}

double percentile(QList<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    const qsizetype i = std::min<qsizetype>(samples.size() - 1, qsizetype(p * (samples.size() - 1) + 0.5));
    return samples.at(i);
}

void BM_ReadDecodeClassify20MB(benchmark::State& state)
{
    const qsizetype size = 20 * 1024 * 1024;
    const QString path = logFile(size);
    bool classified = true;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const auto bytes = PanicLogs::readRegularFile(path);
        const auto text = bytes ? PanicLogs::decode(*bytes, true) : std::nullopt;
        if (!text || text->size() != size) {
            state.SkipWithError("the log was not read whole");
            return;
        }
        // The iPhone test runs the computer test too, in the same pass.
        classified = PanicLogs::isIOSPanicLog(*text);
        benchmark::DoNotOptimize(classified);
    }
    if (classified) {
        state.SkipWithError("a log without needles was classified");
        return;
    }
    state.SetBytesProcessed(state.iterations() * size);
    const double mbPerSecond = double(state.iterations()) * size / (1024.0 * 1024.0) / (timer.nsecsElapsed() / 1e9);
    state.counters["MB_per_s"] = mbPerSecond;
    state.counters["target_met"] = orbel::bench::atLeast("panic: read, decode, classify 20 MB", mbPerSecond, 100, "MB/s") ? 1 : 0;
}
BENCHMARK(BM_ReadDecodeClassify20MB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The folder scan's path for each log: read, check the decoding (strict
// UTF-8) and classify, with no text built for a log that is no panic.
void BM_ScanPathReadCheckClassify20MB(benchmark::State& state)
{
    const qsizetype size = 20 * 1024 * 1024;
    const QString path = logFile(size);
    bool classified = true;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const auto bytes = PanicLogs::readRegularFile(path);
        if (!bytes || bytes->size() != size || !PanicLogs::isStrictUtf8(*bytes)) {
            state.SkipWithError("the log was not read whole");
            return;
        }
        classified = PanicLogs::isIOSPanicLogUtf8(*bytes);
        benchmark::DoNotOptimize(classified);
    }
    if (classified) {
        state.SkipWithError("a log without needles was classified");
        return;
    }
    state.SetBytesProcessed(state.iterations() * size);
    const double mbPerSecond = double(state.iterations()) * size / (1024.0 * 1024.0) / (timer.nsecsElapsed() / 1e9);
    state.counters["MB_per_s"] = mbPerSecond;
    state.counters["target_met"] = orbel::bench::atLeast("panic: scan path, read, check, classify 20 MB", mbPerSecond, 100, "MB/s") ? 1 : 0;
}
BENCHMARK(BM_ScanPathReadCheckClassify20MB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The two steps apart, to see which one a slow run spends its time in.
void BM_DecodeOnly20MB(benchmark::State& state)
{
    const QByteArray bytes = plainLog(20 * 1024 * 1024);
    for (auto _ : state) {
        const auto text = PanicLogs::decode(bytes, true);
        benchmark::DoNotOptimize(text->constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeOnly20MB)->Unit(benchmark::kMillisecond);

void BM_ClassifyOnly20MB(benchmark::State& state)
{
    const QString text = QString::fromLatin1(plainLog(20 * 1024 * 1024));
    for (auto _ : state)
        benchmark::DoNotOptimize(PanicLogs::isIOSPanicLog(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ClassifyOnly20MB)->Unit(benchmark::kMillisecond);

// The bare read of the same file: the baseline the classification adds to.
void BM_BareRead20MB(benchmark::State& state)
{
    const qsizetype size = 20 * 1024 * 1024;
    const QString path = logFile(size);
    for (auto _ : state) {
        const auto bytes = PanicLogs::readRegularFile(path);
        if (!bytes || bytes->size() != size) {
            state.SkipWithError("the log was not read whole");
            return;
        }
        benchmark::DoNotOptimize(bytes->constData());
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_BareRead20MB)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The cut used by the job sheet note: its cost follows the 4000 characters,
// not the log (a 20 MB log within 2x of a 4 KB one).
void BM_GraphemeCut20MBAgainst4KB(benchmark::State& state)
{
    const QString small = QString::fromLatin1(plainLog(4 * 1024));
    const QString large = QString::fromLatin1(plainLog(20 * 1024 * 1024));
    QList<double> smallTimes;
    QList<double> largeTimes;
    QElapsedTimer timer;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            timer.start();
            const QString a = PanicLogs::graphemePrefix(small, 4000);
            smallTimes << timer.nsecsElapsed() / 1e3;
            timer.start();
            const QString b = PanicLogs::graphemePrefix(large, 4000);
            largeTimes << timer.nsecsElapsed() / 1e3;
            if (a.size() != 4000 || b.size() != 4000) {
                state.SkipWithError("the cut kept the wrong length");
                return;
            }
        }
    }
    const double ratio = percentile(largeTimes, 0.5) / std::max(1e-3, percentile(smallTimes, 0.5));
    state.counters["small_us"] = percentile(smallTimes, 0.5);
    state.counters["large_us"] = percentile(largeTimes, 0.5);
    state.counters["ratio"] = ratio;
    state.counters["target_met"] = orbel::bench::atMost("panic: grapheme cut of 20 MB vs 4 KB", ratio, 2, "x") ? 1 : 0;
}
BENCHMARK(BM_GraphemeCut20MBAgainst4KB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Filtering 10,000 history cards per keystroke of a search (median < 5 ms).
void BM_FilterHistoryPerKeystroke(benchmark::State& state)
{
    QList<QJsonObject> history;
    for (int i = 0; i < 10000; ++i) {
        history.append(QJsonObject{{"id", i + 1},
                                   {"created_at", "2026-12-10 08:15"},
                                   {"customer_name", QStringLiteral("Cliente %1 Pérez").arg(i)},
                                   {"device_model", QStringLiteral("iPhone%1,%2").arg(10 + i % 7).arg(i % 4)},
                                   {"chip_series", QStringLiteral("A%1").arg(11 + i % 8)},
                                   {"match_count", i % 5},
                                   {"original_filename", QStringLiteral("panic-full-2026-%1.ips").arg(i)},
                                   {"job_sheet_no", i % 3 ? QString() : QStringLiteral("JS-%1").arg(i)}});
    }
    const QList<PanicHistoryRow> rows = PanicHistoryRow::rows(history);
    const QStringList typed{"i", "ip", "iph", "ipho", "iphon", "iphone", "iphone1", "iphone12", "p", "pe", "pér",
                            "pére", "pérez", "js", "js-", "js-9", "a1", "a17", "zz"};
    QList<double> samples;
    qsizetype shown = 0;
    for (auto _ : state) {
        for (const QString& query : typed) {
            orbel::bench::timeInto(samples, [&] {
                shown = PanicHistoryRow::filter(rows, query).size();
            });
            benchmark::DoNotOptimize(shown);
        }
    }
    if (rows.size() != 10000 || PanicHistoryRow::filter(rows, QStringLiteral("IPHONE")).size() != 10000) {
        state.SkipWithError("the filter did not see every row");
        return;
    }
    const double median = percentile(samples, 0.5);
    state.counters["median_ms"] = median;
    state.counters["target_met"] = orbel::bench::atMost("panic: history filter per keystroke, median", median, 5, "ms") ? 1 : 0;
}
BENCHMARK(BM_FilterHistoryPerKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5);

// A keystroke in the editor holding a 5 MB log, with the screen's wiring
// (the controller told of the edit), 99th percentile under 16 ms.
void BM_EditorKeystroke5MB(benchmark::State& state)
{
    PanicLogBox box;
    box.resize(420, 120);
    box.show();
    box.showText(QString::fromLatin1(plainLog(5 * 1024 * 1024)));
    int edits = 0;
    QObject::connect(&box, &PanicLogBox::edited, &box, [&edits, &box] {
        // What the screen does per edit: hands over a reader, copies nothing.
        QPointer<PanicLogBox> guard(&box);
        std::function<QString()> reader = [guard] { return guard ? guard->toPlainText() : QString(); };
        benchmark::DoNotOptimize(reader);
        ++edits;
    });
    box.setFocus();
    box.moveCursor(QTextCursor::End);
    QApplication::processEvents();
    QList<double> samples;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            orbel::bench::timeInto(samples, [&] {
                QTest::keyClick(&box, Qt::Key_A);
                box.viewport()->repaint();
            });
        }
    }
    if (edits != samples.size()) {
        state.SkipWithError("not every keystroke reached the editor");
        return;
    }
    const double p99 = percentile(samples, 0.99);
    state.counters["p99_ms"] = p99;
    state.counters["target_met"] = orbel::bench::atMost("panic: editor keystroke on 5 MB, p99", p99, 16, "ms") ? 1 : 0;
}
BENCHMARK(BM_EditorKeystroke5MB)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    g_dir = &dir;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return orbel::bench::finish();
}
