// The counter on a shop of 100,000 catalogue rows: scanning a code only the
// store holds, adding to a 200-line cart, and committing a 200-line cash
// sale against a bare transaction that writes the same rows.
#include "BenchProgram.h"
#include "pos/CounterController.h"
#include "pos/POSFeedbackSound.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Times the counter's scan, add and sale paths on a generated catalogue held both in memory and in
// the store. ensureLoaded writes the catalogue to the store once, and counter() hands every
// benchmark the same controller, so each one empties or refills the cart itself before it relies
// on its content. Only the operation under test runs inside timeInto; preparing the cart, the
// query and the payment stays outside. For the sale, openBare and bareCommit repeat the writes on
// a separate SQLite file, which gives the ratio its baseline. Failed checks end the process
// instead of reporting a figure.
constexpr int kRows = 100000;
constexpr int kCartLines = 200;

// The fixed seed gives one build the same catalogue on every run, so results can be compared.
// Names have at most 12 x 8 x 999 = 95,904 forms for 100,000 rows, so some repeat; the variation
// id and the code are what tell rows apart.
QList<CatalogItem> makeCatalogue()
{
    QRandomGenerator random(20261213);
    static const QStringList kinds = {"Funda", "Mica", "Cargador", "Cable", "Pantalla", "Batería", "Audífonos",
                                      "Bocina", "Protector", "Adaptador", "Soporte", "Memoria"};
    static const QStringList brands = {"Samsung", "Apple", "Xiaomi", "Huawei", "Motorola", "Oppo", "Honor", "Nokia"};
    QList<CatalogItem> rows;
    rows.reserve(kRows);
    for (int i = 1; i <= kRows; ++i) {
        CatalogItem item;
        // Three variations share a product: rows 1 to 3 belong to product 1 and row 4 to product
        // 2.
        item.productId = (i + 2) / 3;
        item.variationId = i;
        item.name = QStringLiteral("%1 %2 %3").arg(kinds.at(random.bounded(kinds.size())),
                                                   brands.at(random.bounded(brands.size())))
                        .arg(random.bounded(1, 1000));
        // The multiplication and remainder come before the sum, so row 1 gives 10007919, padded to
        // ten digits: 7500010007919. 7919 is prime and does not divide 89999999, so no two of the
        // 100,000 rows get the same code. The largest product, 791,900,000, still fits an int; far
        // more rows would overflow it.
        item.sku = QStringLiteral("750%1").arg(10000000 + i * 7919 % 89999999, 10, 10, QChar('0'));
        item.price = random.bounded(100, 20000) / 100.0;
        // Plenty of stock, so that no add is refused.
        item.qty = random.bounded(1000, 100000);
        item.enableStock = true;
        item.categoryName = QStringLiteral("Accesorios");
        rows << item;
    }
    return rows;
}

// The list is built at the first call and lives until the program ends, so references into it stay
// valid. ensureLoaded makes that first call, which keeps the building out of the timings.
const QList<CatalogItem>& catalogue()
{
    static const QList<CatalogItem> rows = makeCatalogue();
    return rows;
}

void ensureLoaded()
{
    static bool loaded = false;
    if (loaded)
        return;
    AppDatabase& db = AppDatabase::shared();
    // Rows already in the table would otherwise stay beside the generated ones and change the size
    // being measured.
    db.store()->exec("DELETE FROM ob_sku");
    const qsizetype stored = db.upsertCatalogItems(catalogue(), QStringLiteral("2026-12-01 00:00:00"));
    db.refreshCatalogSearch();
    if (stored != kRows) {
        fprintf(stderr, "catalogue stored %lld rows of %d\n", static_cast<long long>(stored), kRows);
        std::exit(1);
    }
    // The branch has id 1, the same one counter() selects.
    db.store()->run(QStringLiteral("INSERT OR REPLACE INTO ob_desk(id,name,json) VALUES(1,'Tienda Central','{}')"), {});
    loaded = true;
}

// The controller is made once, with a branch that takes only cash, and is never deleted here. The
// customer is set again at each call, so a benchmark does not depend on what the one before it
// left selected.
CounterController& counter()
{
    static CounterController* pos = [] {
        auto* p = new CounterController();
        p->selectBranch(POSBranch{1, QStringLiteral("Tienda Central"),
                                  {POSPaymentMethod{QStringLiteral("cash"), QStringLiteral("Efectivo"), std::nullopt}}},
                        std::nullopt);
        return p;
    }();
    pos->setSelectedCustomer(POSCustomer{7, QStringLiteral("Ana"), QString(), QStringLiteral("customer"), false});
    return *pos;
}

// A code typed or scanned that only the local store holds (the counter's
// tiles do not list it): the exact look-up, the line added, the total.
void BM_ScanStoreCode(benchmark::State& state)
{
    ensureLoaded();
    CounterController& pos = counter();
    // A fixed seed, so every run scans the same sequence of rows.
    QRandomGenerator random(7);
    QList<double> samples;
    for (auto _ : state) {
        for (int i = 0; i < 2000; ++i) {
            const CatalogItem& item = catalogue().at(random.bounded(kRows));
            // Typing the code is left out of the sample; only the look-up and the add are timed.
            pos.setProductQuery(item.sku);
            bool added = false;
            orbel::bench::timeInto(samples, [&] { added = pos.scanProductQuery(true, true); });
            if (!added) {
                fprintf(stderr, "scan of %s added nothing\n", qPrintable(item.sku));
                std::exit(1);
            }
            // Emptying the counter after each scan keeps the cart from growing, so the last scan
            // meets the same conditions as the first.
            pos.clear();
        }
    }
    orbel::bench::reportLatency(state, "counter: scan a store code", samples, 2.0, 10.0);
}
BENCHMARK(BM_ScanStoreCode)->Iterations(1)->Unit(benchmark::kMillisecond);

// Puts one unit of each of 200 consecutive catalogue rows in an emptied cart. The rows are
// different variations, so each gets its own line. offset + 200 must not pass the end of the
// catalogue, as at() does not accept an index outside it. The customer is set after clear(), so
// the cart has one whatever clear() resets.
void fillCart(CounterController& pos, int offset)
{
    pos.clear();
    pos.setSelectedCustomer(POSCustomer{7, QStringLiteral("Ana"), QString(), QStringLiteral("customer"), false});
    for (int i = 0; i < kCartLines; ++i)
        pos.addToCart(catalogue().at(offset + i).asPOSItem(), 1, std::nullopt);
}

// One more unit of a line already in a 200-line cart, with the single
// payment line following the new total.
void BM_AddToLargeCart(benchmark::State& state)
{
    ensureLoaded();
    CounterController& pos = counter();
    fillCart(pos, 0);
    QList<double> samples;
    for (auto _ : state) {
        for (int i = 0; i < 5000; ++i) {
            const POSProductItem item = catalogue().at(i % kCartLines).asPOSItem();
            orbel::bench::timeInto(samples, [&] {
                pos.addToCart(item, 1, std::nullopt);
            });
        }
    }
    // Still 200 lines means that every add raised the quantity of an existing line instead of
    // making a new one.
    if (pos.cart().size() != kCartLines || pos.paymentLines().size() != 1) {
        fprintf(stderr, "cart has %lld lines\n", static_cast<long long>(pos.cart().size()));
        std::exit(1);
    }
    orbel::bench::reportLatency(state, "counter: add to a large cart", samples, 0.2, 0);
}
BENCHMARK(BM_AddToLargeCart)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same rows the counter writes for a sale, through bare prepared
// statements in one transaction on a database of their own, committed with
// the store's durability.
double bareCommit(sqlite3* db, int round, const QByteArray& payload)
{
    // Preparing and executing return SQLITE_OK and a finished step SQLITE_DONE, so one check
    // serves all the calls. Any other code ends the run, since a partly failed transaction would
    // make the baseline look too fast.
    const auto check = [db](int rc, const char* what) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
            fprintf(stderr, "bare commit: %s failed: %s\n", what, sqlite3_errmsg(db));
            std::exit(1);
        }
    };
    QElapsedTimer timer;
    timer.start();
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
    // The uuid columns are UNIQUE, so each round needs its own value; the caller raises round
    // before every call.
    const QByteArray uuid = QByteArray("BARE-") + QByteArray::number(round);
    sqlite3_stmt* ticket = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO ob_ticket(uuid,invoice_no,location_id,contact_id,contact_name,total,status,"
                                 "created_at,payload) VALUES(?,?,1,7,'Ana',100,'queued','2026-12-13',?)",
                             -1, &ticket, nullptr),
          "prepare");
    sqlite3_bind_text(ticket, 1, uuid.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ticket, 2, uuid.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ticket, 3, payload.constData(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(ticket), "ticket");
    sqlite3_finalize(ticket);
    // Both statements are prepared once and reused for the 200 lines. Each must be reset after its
    // step, because SQLite refuses new bindings on a statement that has not been reset.
    sqlite3_stmt* line = nullptr;
    sqlite3_stmt* stock = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO ob_ticket_line(sale_uuid,product_id,variation_id,name,qty,price,stock_taken) "
                                 "VALUES(?,?,?,?,1,?,1)",
                             -1, &line, nullptr),
          "prepare");
    check(sqlite3_prepare_v2(db, "UPDATE ob_sku SET qty = qty - 1 WHERE variation_id=?", -1, &stock, nullptr), "prepare");
    for (int i = 0; i < kCartLines; ++i) {
        const CatalogItem& item = catalogue().at(i);
        const QByteArray name = item.name.toUtf8();
        sqlite3_bind_text(line, 1, uuid.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(line, 2, item.productId);
        sqlite3_bind_int64(line, 3, item.variationId);
        sqlite3_bind_text(line, 4, name.constData(), -1, SQLITE_TRANSIENT);
        // The quantity is a literal 1 in the SQL, so the fifth placeholder is the price.
        sqlite3_bind_double(line, 5, item.price);
        check(sqlite3_step(line), "line");
        sqlite3_reset(line);
        sqlite3_bind_int64(stock, 1, item.variationId);
        check(sqlite3_step(stock), "stock");
        sqlite3_reset(stock);
    }
    sqlite3_finalize(line);
    sqlite3_finalize(stock);
    sqlite3_stmt* spool = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO ob_spool(uuid,kind,payload,status,attempts,created_at) "
                                 "VALUES(?,'sell',?,'queued',0,'2026-12-13')",
                             -1, &spool, nullptr),
          "prepare");
    sqlite3_bind_text(spool, 1, uuid.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(spool, 2, payload.constData(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(spool), "spool");
    sqlite3_finalize(spool);
    // The commit is inside the timed span, so the wait for the disk counts here as it does in the
    // counter's own sale.
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    return timer.nsecsElapsed() / 1e6;
}

// Returns an open connection that the caller must close. The file is made anew each time, filled
// with the whole catalogue, so that the stock updates search a table with as many rows as the
// store's.
sqlite3* openBare(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The journal files go with the database: a WAL left from an earlier run must not meet the new
    // file. Starting from nothing also lets the CREATE statements succeed and the BARE- uuids
    // start again at 1.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QString::fromLatin1(suffix));
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK
        || sqlite3_exec(db,
                        "PRAGMA journal_mode=WAL; PRAGMA cache_size=-32768;"
                        "CREATE TABLE ob_sku(variation_id INTEGER PRIMARY KEY, product_id INTEGER, name TEXT, qty REAL);"
                        "CREATE TABLE ob_ticket(id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT UNIQUE NOT NULL, "
                        "invoice_no TEXT, location_id INTEGER, contact_id INTEGER, contact_name TEXT, total REAL NOT "
                        "NULL, status TEXT NOT NULL, server_id INTEGER, created_at TEXT NOT NULL, payload TEXT);"
                        "CREATE TABLE ob_ticket_line(id INTEGER PRIMARY KEY AUTOINCREMENT, sale_uuid TEXT NOT NULL, "
                        "product_id INTEGER, variation_id INTEGER, name TEXT, qty REAL, price REAL, stock_taken REAL);"
                        "CREATE INDEX idx_line_sale ON ob_ticket_line(sale_uuid);"
                        "CREATE TABLE ob_spool(id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT UNIQUE NOT NULL, kind "
                        "TEXT NOT NULL, payload TEXT NOT NULL, status TEXT NOT NULL, attempts INTEGER NOT NULL, "
                        "last_error TEXT, created_at TEXT NOT NULL);",
                        nullptr, nullptr, nullptr)
               != SQLITE_OK) {
        fprintf(stderr, "bare database: %s\n", db ? sqlite3_errmsg(db) : "no connection");
        std::exit(1);
    }
    // The same durability as the store's own connection: both commits wait
    // for the disk alike, so the ratio measures the counter's own work.
    qint64 synchronous = 2;
    AppDatabase::shared().store()->query(QStringLiteral("PRAGMA synchronous"), {},
                                         [&synchronous](const SQLiteRow& r) { synchronous = r.int64(0); });
    // SQLite does not change this setting inside a transaction, so it has to come before the BEGIN
    // below.
    sqlite3_exec(db, QByteArray("PRAGMA synchronous=" + QByteArray::number(synchronous)).constData(), nullptr,
                 nullptr, nullptr);
    // One transaction around the 100,000 inserts; without it each insert would be a commit of its
    // own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // There is no column list, so the values follow the table's order: variation, product, name,
    // quantity.
    sqlite3_prepare_v2(db, "INSERT INTO ob_sku VALUES(?,?,?,1000000)", -1, &insert, nullptr);
    for (const CatalogItem& item : catalogue()) {
        const QByteArray name = item.name.toUtf8();
        sqlite3_bind_int64(insert, 1, item.variationId);
        sqlite3_bind_int64(insert, 2, item.productId);
        sqlite3_bind_text(insert, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

// Expects a query with one number in its first column; with no row the result is 0.
qint64 countRows(const char* sql)
{
    qint64 n = 0;
    AppDatabase::shared().store()->query(QString::fromLatin1(sql), {}, [&n](const SQLiteRow& r) { n = r.int64(0); });
    return n;
}

// A 200-line cash sale recorded at the counter while offline: the checks,
// the sale record and its JSON, the transaction with the ticket, its lines,
// the stock and the outbox row, and the counter cleared for the next sale.
void BM_CommitSale(benchmark::State& state)
{
    ensureLoaded();
    CounterController& pos = counter();
    sqlite3* bare = openBare(SQLiteStore::storeDirectory() + QStringLiteral("/bench-bare-sale.sqlite"));
    // The outbox may already hold rows, so the check at the end compares the difference and not
    // the total.
    const qint64 spoolBefore = countRows("SELECT COUNT(*) FROM ob_spool");
    QList<double> samples;
    QList<double> bareSamples;
    int round = 0;
    QByteArray payload;
    for (auto _ : state) {
        // Each round sells one unit of the same 200 variations. 60 rounds take 60 units of each,
        // so the smallest stock of 1000 lasts. Counter sale and bare commit alternate, so a change
        // in the disk's speed during the run touches both sets of samples.
        for (int i = 0; i < 60; ++i) {
            fillCart(pos, 0);
            // The payment comes after the cart is filled, when the total to pay is known.
            pos.payWith(QStringLiteral("cash"), std::nullopt);
            orbel::bench::timeInto(samples, [&] {
                pos.submit(std::nullopt, QStringLiteral("final"), std::nullopt);
            });
            // The JSON of the first sale is read back and used in all the bare commits, so the
            // baseline writes a payload of realistic size without the cost of building it.
            if (payload.isEmpty())
                AppDatabase::shared().store()->query(QStringLiteral("SELECT payload FROM ob_spool ORDER BY id DESC LIMIT 1"),
                                                     {}, [&payload](const SQLiteRow& r) { payload = r.text(0).toUtf8(); });
            bareSamples << bareCommit(bare, ++round, payload);
            // Events queued by the sale are handled here, between samples, instead of piling up or
            // falling into the next timing.
            QCoreApplication::processEvents();
        }
    }
    // Closing works because bareCommit and openBare have finalized all their statements; SQLite
    // keeps a connection open while one remains.
    sqlite3_close(bare);
    const qint64 written = countRows("SELECT COUNT(*) FROM ob_spool") - spoolBefore;
    // Each submit must have left exactly one outbox row, 60 in all, and the last one an empty
    // cart.
    if (written != samples.size() || !pos.cart().isEmpty()) {
        fprintf(stderr, "%lld sales stored of %lld\n", static_cast<long long>(written),
                static_cast<long long>(samples.size()));
        std::exit(1);
    }
    std::sort(bareSamples.begin(), bareSamples.end());
    // With 60 samples this takes index 30, the upper of the two middle values. The counter's
    // median below is taken the same way, so the ratio compares like with like.
    const double bareMedian = bareSamples.at(bareSamples.size() / 2);
    QList<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.at(sorted.size() / 2);
    state.counters["bare_median_ms"] = bareMedian;
    state.counters["vs_bare"] = median / bareMedian;
    orbel::bench::reportLatency(state, "counter: 200-line sale commit", samples, 25.0, 0);
    // This comes after reportLatency, so a ratio above 3 leaves target_met at 0 whatever was there
    // before. A sale of 24 ms against a bare 6 ms gives 4 and misses, even though its own time is
    // under 25.
    if (!orbel::bench::atMost("counter: 200-line sale commit vs the bare transaction", median / bareMedian, 3, "x"))
        state.counters["target_met"] = 0;
}
BENCHMARK(BM_CommitSale)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    orbel::bench::BenchProgram program(argc, argv);
    // Offline and without a session: the sale is queued and no sync runs.
    program.openShop();
    // A sink that does nothing takes the feedback sounds, so that playing them is no part of the
    // timings. It is set before the first benchmark runs.
    POSFeedbackSound::setSink([](const QString&) {});
    return program.run();
}
