// Label printing and the stock history: 1,000 labels rendered to their PDF
// and handed to lp (target under 3 ms a label), and a stock history reply
// of 20,000 movements read and laid out as the history sheet's rows, grouped
// by day, with the first screenful of rows drawn (target under 50 ms).
#include "catalog/Code39.h"
#include "catalog/ProductLabelPrinter.h"
#include "catalog/StockHistory.h"
#include "catalog/StockMoveModel.h"
#include "printing/NoPrinterOffer.h"
#include "printing/PrintTypes.h"
#include "support/PrivateCups.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QPdfDocument>
#include <QTemporaryDir>

#include "BenchTargets.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

QList<ProductLabelPaperView::Job> labels(int count)
{
    QList<ProductLabelPaperView::Job> jobs;
    jobs.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString sku = QStringLiteral("SKU-%1").arg(100000 + i);
        jobs.append({QStringLiteral("Funda silicona iPhone 15 Pro Max %1").arg(i), sku,
                     QString::asprintf("$%.2f", 9.75 + i % 50), Code39::payload(sku, i + 1)});
    }
    return jobs;
}

// The bare baseline: the same PDF with only white pages.
void BM_BlankPdfBaseline(benchmark::State& state)
{
    QTemporaryDir dir;
    ProductLabelPaperView::Job blank;
    blank.showName = blank.showSKU = blank.showPrice = blank.showBarcode = false;
    const QList<ProductLabelPaperView::Job> jobs(1000, blank);
    for (auto _ : state) {
        if (!ProductLabelPrinter::writePdf(jobs, paperSize(PrintPaperKind::label50x30), dir.filePath("blank.pdf"))) {
            fprintf(stderr, "baseline wrote no PDF\n");
            std::exit(1);
        }
    }
}
BENCHMARK(BM_BlankPdfBaseline)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ThousandLabelsToLp(benchmark::State& state)
{
    const QList<ProductLabelPaperView::Job> jobs = labels(1000);
    QTemporaryDir dir;
    // A printer of the program's own, so that lp takes the job here as at a
    // shop: without one the labels would wait on the "Sin impresora" question.
    PrivateCups cups;
    if (!cups.start()) {
        fprintf(stderr, "no print spooler to hand the labels to: %s\n", qPrintable(cups.skipReason()));
        std::exit(1);
    }
    double worstPerLabel = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bool handed = false;
        QEventLoop loop;
        // lp answers (accepting or refusing the job) once it has the file.
        bool accepted = false;
        // The raw queue: its bytes land in a file, with no PDF printer's work after.
        ProductLabelPrinter::run(jobs, PrintPaperKind::label50x30, QStringLiteral("Drawer"), [&](const PrintOutcome& outcome) {
            accepted = outcome.printed;
            handed = true;
            loop.quit();
        });
        if (!handed)
            loop.exec();
        if (!accepted) {
            fprintf(stderr, "lp did not take the labels\n");
            std::exit(1);
        }
        worstPerLabel = std::max(worstPerLabel, timer.nsecsElapsed() / 1e6 / jobs.size());
    }
    // The render checked apart: every label became a page.
    const QString path = dir.filePath("check.pdf");
    ProductLabelPrinter::writePdf(jobs, paperSize(PrintPaperKind::label50x30), path);
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None || pdf.pageCount() != 1000) {
        fprintf(stderr, "the labels did not become 1000 pages\n");
        std::exit(1);
    }
    state.counters["ms_per_label"] = worstPerLabel;
    state.counters["target_met"] = orbel::bench::atMost("labels: 1,000 labels to lp, a label", worstPerLabel, 3, "ms") ? 1 : 0;
}
BENCHMARK(BM_ThousandLabelsToLp)->Iterations(3)->Unit(benchmark::kMillisecond);

QJsonObject historyReply(int moves)
{
    QJsonArray list;
    const QDate today(2026, 12, 14);
    for (int i = 0; i < moves; ++i) {
        const QDate day = today.addDays(-(i / 40));
        list.append(QJsonObject{{"type_label", i % 3 ? "Venta" : "Compra"},
                                {"quantity_change", i % 3 ? -1 : 5},
                                {"stock", 100 + i % 17},
                                {"date", day.toString(Qt::ISODate) + QStringLiteral(" 10:%1:00").arg(i % 60, 2, 10, QChar(u'0'))},
                                {"ref_no", QStringLiteral("F-%1").arg(i)},
                                {"contact_name", "Cliente general"},
                                {"variation_name", "Negro"}});
    }
    return QJsonObject{{"data", QJsonObject{{"stock_details", QJsonObject{{"total_sold", 1000}}}, {"stock_history", list}}}};
}

void BM_HistoryOfTwentyThousandMoves(benchmark::State& state)
{
    const QJsonObject reply = historyReply(20000);
    const QColor accent(0, 122, 255);
    double worst = 0;
    qsizetype days = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const StockHistory::Reply read = StockHistory::read(reply, QStringLiteral("Negro"));
        StockMoveModel model;
        model.setMoves(read.moves, accent);
        // What the sheet draws when it opens: its first screenful of rows.
        for (int row = 0; row < 40; ++row) {
            const QModelIndex index = model.index(row);
            shown += index.data().toString().size() + index.data(StockMoveModel::TimeRole).toString().size()
                + index.data(StockMoveModel::QtyTextRole).toString().size()
                + index.data(StockMoveModel::StyleSymbolRole).toString().size()
                + index.data(StockMoveModel::MoveRole).value<StockMove>().ref.size();
        }
        worst = std::max(worst, timer.nsecsElapsed() / 1e6);
        days = model.rowCount() - read.moves.size();
    }
    if (days != 500 || shown == 0) {
        fprintf(stderr, "grouped into %lld days, not 500\n", static_cast<long long>(days));
        std::exit(1);
    }
    state.counters["worst_ms"] = worst;
    state.counters["target_met"] = orbel::bench::atMost("labels: history of 20,000 moves, worst", worst, 50, "ms") ? 1 : 0;
}
BENCHMARK(BM_HistoryOfTwentyThousandMoves)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    // The private print folder lives under the runtime folder.
    const QString run = home.path() + QStringLiteral("/run");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", run.toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Before anything reads the spooler's address.
    PrivateCups::reserveAddress();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("OrbelPos");
    QCoreApplication::setApplicationName("OrbelPos");
    // A print that finds no printer fails at once instead of asking where to
    // save a PDF, which nobody answers here.
    NoPrinterOffer::setChooser([](const QString&) { return QString(); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrivateCups::stopScheduler();
    return orbel::bench::finish();
}
