// The repair section on a busy workshop: 5,000 stored job sheets of about
// 4 KB, 500 repair changes and 1,000 sales waiting in the outbox. Measured:
// the list rebuilt from the store with filters and counters, and the two
// reads the job sheet page makes on every redraw (the sync banner's state
// and whether an unsent sale is a local invoice of the job sheet).
#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "repair/RepairListController.h"
#include "repair/RepairListRules.h"
#include "repair/RepairVM.h"
#include "BenchProgram.h"
#include "store/AppDatabase.h"
#include "store/RepairSyncState.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// These counts lean on each other. The queued repairs step through the sheets by 7, so 7 times
// kRepairRows must stay within kSheets for each to hit a different sheet, and the invoiced job and
// kSheets - 1 must lie outside the ids 10 to 1000 that the other sales name, or the match counts
// checked below change.
constexpr int kSheets = 5000;
constexpr int kRepairRows = 500;
constexpr int kSales = 1000;
// Every tenth unsent sale invoices a job sheet; the one the page shows has one.
constexpr qint64 kInvoicedJob = 4321;

QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Every field follows from the id, so each run stores the same data. The service comes from id % 3
// and the invoice from id % 4: sheet 12 is "carry_in" with an invoice, sheet 9 is "carry_in"
// without one. Only multiples of 12 have both, 416 of the 5,000, and the list benchmark filters on
// that pair.
QJsonObject sheet(qint64 id, const QDateTime& created)
{
    const char* services[] = {"carry_in", "pick_up", "on_site"};
    QJsonArray activities;
    // Eight entries ten minutes apart, starting with a "status" and alternating with "comment".
    for (int a = 0; a < 8; ++a)
        activities.append(QJsonObject{{"type", a % 2 ? "comment" : "status"},
                                      {"description", QStringLiteral("Paso %1 de la hoja %2: revisión del equipo y aviso al cliente").arg(a).arg(id)},
                                      {"created_at", created.addSecs(600 * a).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                                      {"user", "tecnico"}});
    // The status id runs from 1 to 5, and only id % 5 == 3 is completed: sheet 8 gets status 4,
    // "Listo", while sheet 10 gets status 1, "En reparación".
    QJsonObject raw{{"id", id},
                    {"job_sheet_no", QStringLiteral("JS-%1").arg(id, 5, 10, QLatin1Char('0'))},
                    {"customer_name", QStringLiteral("Cliente %1").arg(id % 700)},
                    {"serial_no", QStringLiteral("35%1").arg(100000000 + id)},
                    {"status", QJsonObject{{"id", 1 + id % 5}, {"name", id % 5 == 3 ? "Listo" : "En reparación"},
                                           {"is_completed_status", id % 5 == 3 ? 1 : 0}}},
                    {"service_type", QString::fromLatin1(services[id % 3])},
                    {"estimated_cost", 20 + id % 200},
                    {"created_at", created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                    {"defects", "Pantalla rota, no carga, batería hinchada"},
                    {"activities", activities},
                    {"checklist", QJsonObject{{"Pantalla", "no"}, {"Cámara", "yes"}, {"Altavoz", "not_applicable"}}}};
    if (id % 4 == 0)
        raw.insert("invoices", QJsonArray{QJsonObject{{"id", 90000 + id}, {"invoice_no", QStringLiteral("F-%1").arg(id)}}});
    // Filled to about 4 KB, as a real sheet with its notes and history.
    const int room = 4096 - int(compact(raw).toUtf8().size());
    // The room is counted in UTF-8 bytes because the accented letters take two each. The 20 taken
    // off is what the field itself adds in compact JSON: a comma, the quoted key, a colon and two
    // quotes. A sheet with 3,000 bytes so far has room for 1,096 and gets 1,076 letters, ending at
    // 4,096; one already too large gets an empty field.
    raw.insert("custom_field_1", QString(std::max(0, room - 20), QLatin1Char('x')));
    return raw;
}

// Each benchmark calls this before its timed loop, so the first to run pays for the set-up outside
// its samples and the rest reuse the same rows. They must therefore only read the sheets and the
// outbox: a row changed by one would alter what the next one counts.
void ensureLoaded()
{
    static bool loaded = false;
    if (loaded)
        return;
    AppDatabase& db = AppDatabase::shared();
    const QDateTime start(QDate(2025, 1, 1), QTime(8, 0));
    // Each sheet is created an hour after the one before it, so a higher id is also a newer sheet.
    for (qint64 id = 1; id <= kSheets; ++id)
        db.cacheRepairJob(id, sheet(id, start.addSecs(3600 * id)));
    for (int n = 0; n < kRepairRows; ++n) {
        // The ids go 1, 8, 15 and so on up to 3494 for the last row, with no wrap and no repeat.
        // The banner benchmark uses the same formula to look up sheets known to have a change
        // waiting.
        const qint64 id = 1 + (n * 7) % kSheets;
        db.enqueueOutbox(QStringLiteral("rep-%1").arg(n), QStringLiteral("repair_update"),
                         compact(QJsonObject{{"id", id}, {"job", QJsonObject{{"id", id}, {"comment", "Cambio hecho sin conexión"}}}}));
    }
    for (int n = 0; n < kSales; ++n) {
        QJsonArray lines;
        for (int l = 0; l < 6; ++l)
            lines.append(QJsonObject{{"product_id", 100 + l}, {"variation_id", 200 + l}, {"quantity", 1 + l % 3}, {"unit_price", 9.5 + l},
                                     {"unit_price_inc_tax", 10.2 + l}, {"item_tax", 0.7}});
        QJsonObject sale{{"location_id", 1}, {"contact_id", 40 + n % 90}, {"status", "final"}, {"final_total", 120.5},
                         {"products", lines}, {"payment", QJsonArray{QJsonObject{{"amount", 120.5}, {"method", "cash"}}}}};
        // Sales 0, 10, 20 up to 990 name a job sheet, 100 in all. They take the ids 10 to 1000,
        // except sale 500, which names kInvoicedJob instead of 510, so exactly one sale matches
        // that job.
        if (n % 10 == 0)
            sale.insert("repair_job_sheet_id", n == 500 ? kInvoicedJob : 10 + n);
        db.enqueueOutbox(QStringLiteral("sale-%1").arg(n), QStringLiteral("sell"), compact(QJsonObject{{"sells", QJsonArray{sale}}}));
    }
    int stored = 0;
    db.store()->query(QStringLiteral("SELECT COUNT(*) FROM ob_taller"), {}, [&stored](const SQLiteRow& r) { stored = int(r.int64(0)); });
    int queued = 0;
    db.store()->query(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE status!='acked'"), {},
                      [&queued](const SQLiteRow& r) { queued = int(r.int64(0)); });
    // Timings over a partly filled store would look better than they are, so a wrong count ends
    // the program before the data is marked as loaded.
    if (stored != kSheets || queued != kRepairRows + kSales) {
        fprintf(stderr, "set-up stored %d sheets and %d outbox rows\n", stored, queued);
        std::exit(1);
    }
    loaded = true;
}

// The hub's list after a change: rows re-read from the store, the filters
// applied and every counter tile counted.
void BM_ApplyLocalWithFiltersAndCounters(benchmark::State& state)
{
    ensureLoaded();
    RepairVM vm;
    AuthSession session;
    AppNav nav;
    RepairListController controller(vm, session, nav);
    RepairFilters filters;
    filters.service = QStringLiteral("carry_in");
    filters.invoice = QStringLiteral("linked");
    controller.setFilters(filters);
    QList<double> samples;
    QElapsedTimer timer;
    int filtered = 0;
    int counted = 0;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) {
            // The clock covers the whole chain, including the reads of the filtered rows and of
            // the tiles, so work put off until a result is asked for is timed as well.
            timer.start();
            vm.applyLocal(true);
            controller.refreshSyncStates();
            filtered = int(controller.filteredRows().size());
            // Started again on each pass, so the check after the loop sees the last pass and not a
            // sum of sixty.
            counted = 0;
            for (const RepairListController::Tile tile : RepairListController::repairTiles())
                counted += controller.tileCount(tile);
            for (const RepairListController::Tile tile : RepairListController::syncTiles())
                counted += controller.tileCount(tile);
            samples << timer.nsecsElapsed() / 1e6;
        }
    }
    // With 5,000 sheets stored the list must be full to its limit; a short list, or filters and
    // tiles that match nothing, would mean that too little work was timed.
    if (vm.rows().size() != RepairVM::listLimit || filtered == 0 || counted == 0) {
        fprintf(stderr, "the list was not rebuilt (%lld rows, %d filtered, %d counted)\n", qlonglong(vm.rows().size()), filtered, counted);
        std::exit(1);
    }
    orbel::bench::reportLatency(state, "repair: list with filters and counters", samples, 15.0);
}
// The single iteration is deliberate: the inner loop collects the samples that the latency figures
// are made from.
BENCHMARK(BM_ApplyLocalWithFiltersAndCounters)->Iterations(1)->Unit(benchmark::kMillisecond);

// The job sheet page's sync banner: the job's state from the outbox map.
void BM_PageBannerRead(benchmark::State& state)
{
    ensureLoaded();
    QList<double> samples;
    bool found = false;
    for (auto _ : state) {
        for (int i = 0; i < 500; ++i) {
            orbel::bench::timeInto(samples, [&] {
                // The map is fetched anew for each sample, so its whole cost is in the figure and
                // not just the lookup.
                const QHash<qint64, RepairSyncState> states = AppDatabase::shared().repairSyncStates();
                found = states.contains(1 + (i * 7) % kSheets);
            });
        }
    }
    // The flag holds the last lookup only, sheet 3494, which has the last queued repair change.
    if (!found) {
        fprintf(stderr, "the banner read found no pending job sheet\n");
        std::exit(1);
    }
    orbel::bench::reportLatency(state, "repair: page banner read", samples, 2.0);
}
BENCHMARK(BM_PageBannerRead)->Iterations(1)->Unit(benchmark::kMillisecond);

// The invoice card's read, for a job sheet with an unsent sale and one without.
void BM_PageInvoiceCardRead(benchmark::State& state)
{
    ensureLoaded();
    QList<double> samples;
    int hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < 500; ++i) {
            // Odd passes ask for the invoiced job and even ones for sheet 4999, which no sale
            // names, so both answers are timed equally often.
            const qint64 job = i % 2 ? kInvoicedJob : kSheets - 1;
            orbel::bench::timeInto(samples, [&] {
                hits += AppDatabase::shared().repairHasQueuedInvoice(job) ? 1 : 0;
            });
        }
    }
    // Half of the 500 reads must match; more would mean that sheet 4999 was wrongly matched, fewer
    // that the waiting sale was missed.
    if (hits != 250) {
        fprintf(stderr, "the invoice read matched %d times, not 250\n", hits);
        std::exit(1);
    }
    orbel::bench::reportLatency(state, "repair: page invoice card read", samples, 2.0);
}
BENCHMARK(BM_PageInvoiceCardRead)->Iterations(1)->Unit(benchmark::kMillisecond);

// A bare baseline in the same run: every unsent sale read and parsed, the
// work the invoice read would do without its filter in SQL.
void BM_BareUnsentSalesParse(benchmark::State& state)
{
    ensureLoaded();
    int matched = 0;
    for (auto _ : state) {
        matched = 0;
        AppDatabase::shared().store()->query(QStringLiteral("SELECT payload FROM ob_spool WHERE kind='sell' AND status!='acked'"), {},
                                             [&matched](const SQLiteRow& row) {
                                                 const QJsonObject payload = QJsonDocument::fromJson(row.text(0).toUtf8()).object();
                                                 for (const QJsonValue& sale : payload.value(QStringLiteral("sells")).toArray()) {
                                                     // A sale without the key reads as 0, which is no
                                                     // job's id here, so nine sales in ten are parsed in
                                                     // full and then passed over.
                                                     if (sale.toObject().value(QStringLiteral("repair_job_sheet_id")).toInteger() == kInvoicedJob)
                                                         ++matched;
                                                 }
                                             });
        benchmark::DoNotOptimize(matched);
    }
    if (matched != 1) {
        fprintf(stderr, "baseline matched %d sales\n", matched);
        std::exit(1);
    }
}
// No iteration count is fixed here, as the library's own average is the result and no samples are
// collected.
BENCHMARK(BM_BareUnsentSalesParse)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    orbel::bench::BenchProgram program(argc, argv);
    program.openShop();
    return program.run();
}
