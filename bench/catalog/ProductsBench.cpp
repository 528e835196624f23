// The products screen on a catalogue of 100,000 products: the list reload
// that runs on every keystroke, and the mirror of a search page of 80
// products with 3 variations each.
#include "backend/AuthSession.h"
#include "catalog/ProductCatalogMirror.h"
#include "catalog/ProductsController.h"
#include "BenchProgram.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Two benchmarks share one generated catalogue in the process-wide AppDatabase: one drives a
// ProductsController through typed searches, the other feeds generated server pages to
// ProductCatalogMirror. Each collects its own samples around a single call, checks afterwards that
// the work left a visible result, and only then reports. A failed check ends the process with
// status 1, so no figures come from an empty run.
constexpr int kProducts = 100000;

// Both benchmarks call this before their timed loops, so either can run first or alone. The static
// flag makes the second call return at once, and the fill stays out of the samples.
void ensureLoaded()
{
    static bool loaded = false;
    if (loaded)
        return;
    // A fixed seed repeats the same sequence of draws on each run, which keeps figures comparable.
    QRandomGenerator random(20261213);
    static const QStringList kinds = {"Funda", "Mica", "Cargador", "Cable", "Pantalla", "Batería", "Audífonos",
                                      "Bocina", "Protector", "Adaptador", "Soporte", "Memoria"};
    static const QStringList brands = {"Samsung", "Apple", "Xiaomi", "Huawei", "Motorola", "Oppo", "Honor", "Nokia"};
    QList<CatalogItem> rows;
    rows.reserve(kProducts);
    for (int i = 1; i <= kProducts; ++i) {
        CatalogItem item;
        item.productId = i;
        item.variationId = i;
        // The upper bound is exclusive, so the number runs from 1 to 999, as in "Funda Samsung
        // 417".
        item.name = QStringLiteral("%1 %2 %3").arg(kinds.at(random.bounded(kinds.size())),
                                                   brands.at(random.bounded(brands.size())))
                        .arg(random.bounded(1, 1000));
        item.sku = QStringLiteral("SKU%1").arg(i);
        // Drawn in cents and divided: 100 to 19999 becomes 1.00 to 199.99.
        item.price = random.bounded(100, 20000) / 100.0;
        item.qty = random.bounded(0, 50);
        item.categoryName = QStringLiteral("Accesorios");
        rows << item;
    }
    AppDatabase& db = AppDatabase::shared();
    // Starts from an empty table, so rows already there cannot add to the catalogue being
    // searched.
    db.store()->exec("DELETE FROM ob_sku");
    if (db.upsertCatalogItems(rows, QStringLiteral("2026-12-01 00:00:00")) != kProducts) {
        fprintf(stderr, "catalogue not stored\n");
        std::exit(1);
    }
    // Done once after the bulk write and before any sample is taken.
    db.refreshCatalogSearch();
    loaded = true;
}

// Typing search texts letter by letter: each keystroke reloads the list.
void BM_ReloadPerKeystroke(benchmark::State& state)
{
    ensureLoaded();
    AuthSession session;
    ProductsController screen(session, false);
    // "zzz" occurs in no generated name or SKU, so it covers the empty result. "batería" must stay
    // last, because the check after the loop looks at the list it leaves.
    static const QStringList words = {"funda", "samsung", "cargador apple", "sku12", "mica 5", "zzz", "batería"};
    QList<double> samples;
    for (auto _ : state) {
        for (int round = 0; round < 10; ++round) {
            for (const QString& word : words) {
                // Starts at 0 to include the cleared field: "funda" gives six texts, from "" to
                // "funda". The seven words make 54 reloads a round, 540 in all.
                for (int n = 0; n <= word.size(); ++n) {
                    const QString text = word.left(n);
                    orbel::bench::timeInto(samples, [&] {
                        // setQuery reloads; offline, no search is sent.
                        screen.setQuery(text);
                    });
                }
            }
        }
    }
    // "batería" names a kind of product: a list left empty means the
    // keystrokes never reached the catalogue and the figures measure nothing.
    if (screen.items().isEmpty()) {
        fprintf(stderr, "the last search found no product\n");
        std::exit(1);
    }
    orbel::bench::reportLatency(state, "products: reload per keystroke", samples, 8.0, 16.0);
}
// One iteration is enough because the body repeats the typing itself; the library's own time
// covers the whole loop, not one keystroke.
BENCHMARK(BM_ReloadPerKeystroke)->Iterations(1)->Unit(benchmark::kMillisecond);

QList<QJsonObject> searchPage(int round)
{
    QList<QJsonObject> page;
    for (int p = 0; p < 80; ++p) {
        // Ids start above the catalogue's 100,000, and the step of 100 exceeds the 80 products, so
        // pages never overlap. Round 3, product 5 is 200305, and its variations are 2003050 to
        // 2003052.
        const qint64 id = 200000 + round * 100 + p;
        QJsonArray variations;
        for (int v = 0; v < 3; ++v) {
            // The two locations give their quantity once as a number and once as a string, so the
            // mirror has to read both forms.
            variations.append(QJsonObject{
                {"id", id * 10 + v},
                {"name", QStringList{"Negro", "Blanco", "Azul"}.at(v)},
                {"sub_sku", QStringLiteral("S%1-%2").arg(id).arg(v)},
                {"sell_price_inc_tax", 12.5},
                {"default_purchase_price", 6},
                {"variation_location_details", QJsonArray{QJsonObject{{"location_id", 1}, {"qty_available", 3}},
                                                          QJsonObject{{"location_id", 2}, {"qty_available", "1.5"}}}}});
        }
        page << QJsonObject{{"id", id},
                            {"name", QStringLiteral("Funda buscada %1").arg(id)},
                            {"enable_stock", 1},
                            {"updated_at", "2026-12-01 10:00:00"},
                            {"category", QJsonObject{{"name", "Fundas"}}},
                            {"brand", QJsonObject{{"name", "Orbel"}}},
                            {"unit", QJsonObject{{"short_name", "Ud"}}},
                            {"product_variations", QJsonArray{QJsonObject{{"name", "Color"}, {"variations", variations}}}}};
    }
    return page;
}

void BM_MirrorSearchPage(benchmark::State& state)
{
    ensureLoaded();
    QList<double> samples;
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i, ++round) {
            // Ten distinct pages are cycled: the first ten calls bring unseen ids, the other forty
            // repeat them. The page is built outside the timed call.
            const QList<QJsonObject> page = searchPage(round % 10);
            orbel::bench::timeInto(samples, [&] {
                ProductCatalogMirror::ingestRemoteProducts(AppDatabase::shared(), page);
            });
        }
    }
    // 2000002 is the third variation of the first page's first product, an id far above the
    // generated catalogue's, so only the mirror can have written it.
    if (!AppDatabase::shared().catalogItem(200000 * 10 + 2)) {
        fprintf(stderr, "mirror wrote nothing\n");
        std::exit(1);
    }
    orbel::bench::reportLatency(state, "products: mirror search page", samples, 20.0, 0);
}
BENCHMARK(BM_MirrorSearchPage)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The shop is opened before the run because the benchmarks use the shared database straight
    // away.
    orbel::bench::BenchProgram program(argc, argv);
    program.openShop();
    return program.run();
}
