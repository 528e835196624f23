// The expenses section on 20,000 stored expenses whose location, category,
// sub-category and staff names all come from the reference tables (300
// categories, 100 staff): the list re-read that follows every page, filter
// and search, and storing one downloaded page of 80.
#include "expenses/ExpensesController.h"
#include "BenchProgram.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Measures what the expenses list costs against a filled local store. ensureLoaded seeds the
// reference tables and the expenses once per process, and each benchmark calls it before its loop,
// so they can run alone or together on the same rows. Two of them time single operations in an
// inner loop and hand the samples to reportLatency; the bare read leaves its timing to the
// library. After the loop each one checks that rows were really read or stored and ends the
// process if not, so an empty run cannot pass as a fast one.
constexpr int kExpenses = 20000;
constexpr int kCategories = 300;
constexpr int kStaff = 100;
constexpr int kLocations = 4;

// A server expense that carries ids only, so every name is looked up.
QJsonObject expense(qint64 id, const QDateTime& when)
{
    // Id 301 gives ref EP00301, total 61, status due, location 2, category 2, sub-category 8,
    // creator 2 and expense_for 4. Each remainder plus 1 stays between 1 and the size of its
    // table, so every reference has a row among those ensureLoaded stores.
    return QJsonObject{{"id", id},
                       {"ref_no", QStringLiteral("EP%1").arg(id, 5, 10, QLatin1Char('0'))},
                       {"expense_title", QStringLiteral("Gasto %1").arg(id)},
                       {"transaction_date", when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                       {"final_total", 10 + id % 250},
                       {"payment_status", id % 3 == 0 ? "paid" : (id % 3 == 1 ? "due" : "partial")},
                       {"location_id", 1 + id % kLocations},
                       {"expense_category_id", 1 + id % kCategories},
                       {"expense_sub_category_id", 1 + (id * 7) % kCategories},
                       {"created_by", 1 + id % kStaff},
                       {"expense_for", 1 + (id * 3) % kStaff},
                       {"payment_lines", QJsonArray{QJsonObject{{"amount", 5}, {"method", "cash"}}}}};
}

// The static flag makes later calls return at once. It is set only at the end, after both checks
// have passed, and a failed check ends the process.
void ensureLoaded()
{
    static bool loaded = false;
    if (loaded)
        return;
    AppDatabase& db = AppDatabase::shared();
    for (int n = 1; n <= kLocations; ++n)
        db.store()->run(QStringLiteral("INSERT OR REPLACE INTO ob_desk(id,name) VALUES(?,?)"),
                        {n, QStringLiteral("Sucursal %1").arg(n)});
    QList<AppDatabase::ExpenseCategory> categories;
    // Categories 1 to 50 get no third value; the others name one of those 50, so 51 points at 2
    // and 100 at 1.
    for (int n = 1; n <= kCategories; ++n)
        categories.append({n, QStringLiteral("Rubro %1").arg(n), n > 50 ? std::optional<qint64>(1 + n % 50) : std::nullopt});
    QList<std::pair<qint64, QString>> staff;
    for (int n = 1; n <= kStaff; ++n)
        staff.append({n, QStringLiteral("Empleado %1").arg(n)});
    if (!db.replaceExpenseStructure(categories, staff)) {
        fprintf(stderr, "reference tables not stored\n");
        std::exit(1);
    }
    const QDateTime start(QDate(2025, 1, 1), QTime(8, 0));
    QList<std::pair<qint64, QJsonObject>> page;
    for (int id = 1; id <= kExpenses; ++id) {
        page.append({id, expense(id, start.addSecs(600LL * id))});
        // Only a full page is stored: 20,000 rows make 20 pages of 1000. A kExpenses that is no
        // multiple of 1000 would leave its rest in page, and the count check below would then end
        // the run.
        if (page.size() == 1000) {
            db.cacheRemoteExpenses(page);
            page.clear();
        }
    }
    if (db.expenseStats({}, {}, {}).count != kExpenses) {
        fprintf(stderr, "expenses not stored\n");
        std::exit(1);
    }
    loaded = true;
}

void BM_ApplyLocalRows(benchmark::State& state)
{
    ensureLoaded();
    ExpensesController controller;
    QList<double> samples;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            orbel::bench::timeInto(samples, [&] {
                controller.applyLocalRows();
            });
        }
    }
    // The work was done: a full first page, every name looked up.
    if (controller.rows().size() != ExpensesController::pageStep || controller.totalCount() != kExpenses
        || controller.rows().first().category.isEmpty() || controller.rows().first().location.isEmpty()) {
        fprintf(stderr, "the list was not read\n");
        std::exit(1);
    }
    orbel::bench::reportLatency(state, "expenses: apply local rows", samples, 10.0);
}
BENCHMARK(BM_ApplyLocalRows)->Iterations(1)->Unit(benchmark::kMillisecond);

// A bare baseline in the same run: reading the 80 newest rows' JSON alone.
void BM_BareNewestRowsRead(benchmark::State& state)
{
    ensureLoaded();
    int rows = 0;
    for (auto _ : state) {
        rows = int(AppDatabase::shared().cachedExpenses({}, {}, {}, ExpensesController::pageStep).size());
        benchmark::DoNotOptimize(rows);
    }
    if (rows != ExpensesController::pageStep) {
        fprintf(stderr, "baseline read %d rows\n", rows);
        std::exit(1);
    }
}
BENCHMARK(BM_BareNewestRowsRead)->Unit(benchmark::kMillisecond);

// One downloaded page of 80 stored over rows that exist (the usual refresh).
void BM_StoreDownloadedPage(benchmark::State& state)
{
    ensureLoaded();
    const QDateTime start(QDate(2025, 1, 1), QTime(8, 0));
    QList<double> samples;
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i, ++round) {
            QList<std::pair<qint64, QJsonObject>> page;
            for (int n = 0; n < ExpensesController::pageStep; ++n) {
                // Pages walk the ids in order and wrap at 20,000. With a pageStep of 80, round 0
                // rewrites ids 1 to 80 and round 49 ids 3921 to 4000.
                const qint64 id = 1 + (round * ExpensesController::pageStep + n) % kExpenses;
                QJsonObject item = expense(id, start.addSecs(600LL * id));
                // The date is computed as in ensureLoaded, so the note is what changes the row,
                // and it tells which round wrote it.
                item.insert(QStringLiteral("additional_notes"), QStringLiteral("vuelta %1").arg(round));
                page.append({id, item});
            }
            orbel::bench::timeInto(samples, [&] {
                AppDatabase::shared().cacheRemoteExpenses(page);
            });
        }
    }
    // Round 49 is the last one of the single iteration, so a full page of payloads with its note
    // shows that the final write arrived. The number follows the inner loop's 50 and Iterations(1)
    // and must change with them. A query that yields no row leaves 0 and fails the check.
    int stored = 0;
    AppDatabase::shared().store()->query(QStringLiteral("SELECT COUNT(*) FROM ob_gasto WHERE payload LIKE ?"),
                                         {QStringLiteral("%vuelta 49%")},
                                         [&stored](const SQLiteRow& r) { stored = int(r.int64(0)); });
    if (stored != ExpensesController::pageStep) {
        fprintf(stderr, "the last page stored %d rows\n", stored);
        std::exit(1);
    }
    orbel::bench::reportLatency(state, "expenses: store a downloaded page", samples, 15.0);
}
BENCHMARK(BM_StoreDownloadedPage)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    orbel::bench::BenchProgram program(argc, argv);
    // The shop is opened before any benchmark runs, because ensureLoaded uses the store without
    // checking that there is one.
    program.openShop();
    return program.run();
}
