// Catalogue search as typed at the counter, and bulk upsert against a bare
// prepared-statement insert, on a shop of 100,000 catalogue rows.
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/SQLiteStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "BenchProgram.h"
#include "BenchTargets.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kRows = 100000;

const QStringList kKinds = {
    "Funda", "Mica", "Cargador", "Cable", "Pantalla", "Batería", "Audífonos", "Bocina", "Protector", "Adaptador",
    "Soporte", "Memoria", "Disco", "Teclado", "Mouse", "Monitor", "Cámara", "Tapa", "Flex", "Conector",
    "Lente", "Reloj", "Correa", "Control", "Router", "Switch", "Impresora", "Tinta", "Tóner", "Papel",
    "Camisa", "Pantalón", "Zapato", "Gorra", "Mochila", "Cartera", "Lámpara", "Foco", "Extensión", "Regleta",
    "Power bank", "Hub", "Lector", "Micrófono", "Trípode", "Estuche", "Vidrio", "Botón", "Antena", "Sensor"};
const QStringList kBrands = {"Samsung", "Apple", "Xiaomi", "Huawei", "Motorola", "Oppo", "Honor", "Nokia",
                             "Sony", "LG", "Logitech", "Kingston", "SanDisk", "TP-Link", "HP", "Epson",
                             "Canon", "Anker", "Baseus", "Ugreen", "JBL", "Nike", "Adidas", "Genérico"};
const QStringList kModels = {"A54", "A14", "S23", "Note 12", "Redmi 12C", "iPhone 12", "iPhone 13 Pro",
                             "Moto G32", "P30 Lite", "Y9", "USB-C", "Lightning", "Micro USB", "65W", "20W",
                             "128GB", "64GB", "1TB", "XL", "M", "Pro", "Max", "Mini", "Plus"};
const QStringList kColors = {"Roja", "Azul", "Negra", "Blanca", "Verde", "Gris", "Rosa", "Dorada"};
const QStringList kCategories = {"Accesorios", "Repuestos", "Cómputo", "Audio", "Redes", "Oficina", "Ropa",
                                 "Hogar", "Energía", "Fotografía"};

QList<CatalogItem> makeCatalogue()
{
    QRandomGenerator random(20250301);
    QList<CatalogItem> rows;
    rows.reserve(kRows);
    qint64 product = 0;
    while (rows.size() < kRows) {
        ++product;
        const QString base = QStringLiteral("%1 %2 %3 %4")
                                 .arg(kKinds.at(random.bounded(kKinds.size())), kBrands.at(random.bounded(kBrands.size())),
                                      kModels.at(random.bounded(kModels.size())))
                                 .arg(random.bounded(1, 1000));
        const int variations = random.bounded(1, 5);
        for (int v = 0; v < variations && rows.size() < kRows; ++v) {
            CatalogItem item;
            item.productId = product;
            item.variationId = rows.size() + 1;
            item.name = variations == 1 ? base : base + QStringLiteral(" · ") + kColors.at(v);
            item.sku = QStringLiteral("750%1").arg(10000000 + item.variationId * 7919 % 89999999, 10, 10, QChar('0'));
            item.price = random.bounded(100, 20000) / 100.0;
            item.qty = random.bounded(0, 50);
            item.enableStock = random.bounded(10) != 0;
            item.categoryName = kCategories.at(random.bounded(kCategories.size()));
            item.brandName = kBrands.at(random.bounded(kBrands.size()));
            item.unitName = QStringLiteral("Unidad");
            item.purchasePrice = item.price / 2;
            rows << item;
        }
    }
    return rows;
}

const QList<CatalogItem>& catalogue()
{
    static const QList<CatalogItem> rows = makeCatalogue();
    return rows;
}

// What the cashier types, one keystroke at a time.
const QStringList kTyped = {"funda samsung a54", "cargador 20w", "mica iphone 13", "pantalla moto g32",
                            "cable usb-c", "audífonos jbl", "7500079190", "batería redmi", "tóner hp",
                            "memoria kingston 64gb", "zapato nike", "hub ugreen"};

// A catalogue change as a download brings between two customers: one row
// renamed and folded into the search index, so no search starts with what
// the previous typing of the same text left remembered.
void changeCatalogue()
{
    static int change = 0;
    CatalogItem item = catalogue().at(change % kRows);
    item.name += QStringLiteral(" (%1)").arg(++change);
    AppDatabase::shared().upsertCatalogItem(item, QStringLiteral("2025-03-02 00:00:00"));
    AppDatabase::shared().refreshCatalogSearch();
}

// Timings of every keystroke of every typed text, in milliseconds; the
// catalogue changes before each text is typed (not timed).
QList<double> timeTyping(const std::function<void(const QString&)>& search, int rounds)
{
    QList<double> samples;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& text : kTyped) {
            changeCatalogue();
            for (qsizetype n = 1; n <= text.size(); ++n) {
                const QString prefix = text.left(n);
                orbel::bench::timeInto(samples, [&] {
                    search(prefix);
                });
                // ORBEL_BENCH_SLOW_MS=n lists the keystrokes slower than n ms.
                static const double slow = qEnvironmentVariableIntValue("ORBEL_BENCH_SLOW_MS");
                if (slow > 0 && samples.last() > slow && round == 0)
                    fprintf(stderr, "slow: %-24s %.1f ms\n", qPrintable(prefix), samples.last());
            }
        }
    }
    std::sort(samples.begin(), samples.end());
    return samples;
}

// The counters of sorted `samples`; with a figure, its median and 99th
// percentile are rows against their targets (a target of 0 is not checked).
void reportTimes(benchmark::State& state, const QList<double>& samples, const std::string& figure = {},
                 double medianTarget = 0, double p99Target = 0)
{
    const double median = samples.at(samples.size() / 2);
    const double p99 = samples.at(std::min<qsizetype>(samples.size() - 1, samples.size() * 99 / 100));
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = samples.last();
    state.counters["searches"] = double(samples.size());
    bool met = true;
    if (!figure.empty() && medianTarget > 0)
        met = orbel::bench::atMost(figure + ", median", median, medianTarget, "ms") && met;
    if (!figure.empty() && p99Target > 0)
        met = orbel::bench::atMost(figure + ", p99", p99, p99Target, "ms") && met;
    if (!figure.empty())
        state.counters["target_met"] = met ? 1 : 0;
}

bool g_loaded = false;
void ensureLoaded()
{
    if (!g_loaded) {
        AppDatabase::shared().store()->exec("DELETE FROM ob_sku");
        AppDatabase::shared().upsertCatalogItems(catalogue(), QStringLiteral("2025-03-01 00:00:00"));
        AppDatabase::shared().refreshCatalogSearch();
        g_loaded = true;
    }
}

// A bare prepared statement reused for every row, in one transaction, into
// the catalogue table of a fresh database, as the schema creates it. Same
// journal mode and page cache as the application's store, so the comparison
// is of the write path alone. Every step is checked: a bare insert that
// failed (no folder, a full disk) would look impossibly fast.
double bareInsert(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    sqlite3* db = nullptr;
    const auto check = [&db](int rc, const char* what) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE) {
            fprintf(stderr, "bare insert: %s failed: %s\n", what, db ? sqlite3_errmsg(db) : "no connection");
            std::exit(1);
        }
    };
    check(sqlite3_open(path.toUtf8().constData(), &db), "open");
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA cache_size=-32768;", nullptr, nullptr, nullptr), "pragma");
    check(sqlite3_exec(db,
                       "CREATE TABLE ob_sku(variation_id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL, name TEXT "
                       "NOT NULL, sku TEXT, price REAL NOT NULL DEFAULT 0, qty REAL NOT NULL DEFAULT 0, enable_stock "
                       "INTEGER NOT NULL DEFAULT 1, not_for_selling INTEGER NOT NULL DEFAULT 0, updated_at TEXT, "
                       "image_url TEXT, category_name TEXT, sub_category_name TEXT, brand_name TEXT, unit_name TEXT, "
                       "purchase_price REAL NOT NULL DEFAULT 0);"
                       "CREATE INDEX idx_ob_sku_name ON ob_sku(name); CREATE INDEX idx_ob_sku_code ON ob_sku(sku);",
                       nullptr, nullptr, nullptr),
          "schema");
    const QList<CatalogItem>& rows = catalogue();
    QElapsedTimer timer;
    timer.start();
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO ob_sku(variation_id,product_id,name,sku,price,qty,enable_stock,"
                             "not_for_selling,updated_at,image_url,category_name,sub_category_name,brand_name,unit_"
                             "name,purchase_price) VALUES(?,?,?,?,?,?,?,0,?,?,?,?,?,?,?)",
                             -1, &stmt, nullptr),
          "prepare");
    const QByteArray stamp = "2025-03-01 00:00:00";
    for (const CatalogItem& item : rows) {
        const QByteArray name = item.name.toUtf8();
        const QByteArray sku = item.sku.toUtf8();
        const QByteArray category = item.categoryName->toUtf8();
        const QByteArray brand = item.brandName->toUtf8();
        const QByteArray unit = item.unitName->toUtf8();
        sqlite3_bind_int64(stmt, 1, item.variationId);
        sqlite3_bind_int64(stmt, 2, item.productId);
        sqlite3_bind_text(stmt, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, sku.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(stmt, 5, item.price);
        sqlite3_bind_double(stmt, 6, item.qty);
        sqlite3_bind_int(stmt, 7, item.enableStock ? 1 : 0);
        sqlite3_bind_text(stmt, 8, stamp.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_null(stmt, 9);
        sqlite3_bind_text(stmt, 10, category.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_null(stmt, 11);
        sqlite3_bind_text(stmt, 12, brand.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 13, unit.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(stmt, 14, item.purchasePrice);
        check(sqlite3_step(stmt), "insert");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM ob_sku", -1, &count, nullptr);
    sqlite3_step(count);
    const qint64 stored = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
    if (stored != kRows) {
        fprintf(stderr, "bare insert stored %lld rows of %d\n", static_cast<long long>(stored), kRows);
        std::exit(1);
    }
    return kRows / seconds;
}

void BM_BulkUpsert(benchmark::State& state)
{
    const QString dir = SQLiteStore::storeDirectory();
    double bare = 0;
    double upsert = 0;
    double update = 0;
    double index = 0;
    for (auto _ : state) {
        bare = bareInsert(dir + "/bare.sqlite");

        AppDatabase& db = AppDatabase::shared();
        db.store()->exec("DELETE FROM ob_sku");
        QElapsedTimer timer;
        timer.start();
        const qsizetype stored = db.upsertCatalogItems(catalogue(), QStringLiteral("2025-03-01 00:00:00"));
        upsert = stored / (timer.nsecsElapsed() / 1e9);
        // A second download of the same catalogue: every row conflicts and updates.
        timer.start();
        db.upsertCatalogItems(catalogue(), QStringLiteral("2025-03-02 00:00:00"));
        update = kRows / (timer.nsecsElapsed() / 1e9);
        // Folding the changed rows into the search index, as the download does
        // once it has stored the catalogue.
        timer.start();
        db.refreshCatalogSearch();
        index = kRows / (timer.nsecsElapsed() / 1e9);
        g_loaded = stored == kRows;
    }
    state.counters["bare_rows_per_s"] = bare;
    state.counters["upsert_rows_per_s"] = upsert;
    state.counters["reupsert_rows_per_s"] = update;
    state.counters["upsert_vs_bare"] = upsert / bare;
    state.counters["index_refresh_rows_per_s"] = index;
}
BENCHMARK(BM_BulkUpsert)->Iterations(1)->Unit(benchmark::kMillisecond);

// searchCatalog as the counter's scan field calls it.
void BM_CounterSearch(benchmark::State& state)
{
    ensureLoaded();
    AppDatabase& db = AppDatabase::shared();
    QList<double> samples;
    for (auto _ : state)
        samples = timeTyping([&db](const QString& text) { benchmark::DoNotOptimize(db.searchCatalog(text, 80)); }, 5);
    reportTimes(state, samples, "catalogue: counter search per keystroke, 100,000 SKUs", 2.0, 5.0);
}
BENCHMARK(BM_CounterSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

// groupedCatalog as the counter's tile grid calls it (80 products, 640 rows fetched).
void BM_CounterGrid(benchmark::State& state)
{
    ensureLoaded();
    AppDatabase& db = AppDatabase::shared();
    QList<double> samples;
    for (auto _ : state)
        samples = timeTyping([&db](const QString& text) { benchmark::DoNotOptimize(db.groupedCatalog(text, 80)); }, 3);
    reportTimes(state, samples, "catalogue: counter grid per keystroke, 100,000 SKUs", 0, 12.0);
}
BENCHMARK(BM_CounterGrid)->Iterations(1)->Unit(benchmark::kMillisecond);

// The search the grid is built from (640 rows for 80 tiles), alone: the
// difference to the grid is its grouping and sorting.
void BM_CounterGridFetch(benchmark::State& state)
{
    ensureLoaded();
    AppDatabase& db = AppDatabase::shared();
    QList<double> samples;
    for (auto _ : state)
        samples = timeTyping([&db](const QString& text) { benchmark::DoNotOptimize(db.searchCatalog(text, 640)); }, 3);
    reportTimes(state, samples);
}
BENCHMARK(BM_CounterGridFetch)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // A private home: the benchmark never touches the user's database or keyring.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("ORBELPOS_SECRET_STORE", "file");
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("OrbelPos");
    QCoreApplication::setApplicationName("OrbelPos");
    // The program sorts in its interface language (Spanish unless chosen
    // otherwise), not in the C locale a bare shell may have;
    // ORBEL_BENCH_LOCALE=C measures the C locale's sorting instead.
    const QString locale = qEnvironmentVariable("ORBEL_BENCH_LOCALE", QStringLiteral("es"));
    QLocale::setDefault(QLocale(locale));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return orbel::bench::finish();
}
