#include "TypedStoreFixtures.h"

#include "core/POSProductItem.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

#include <gtest/gtest.h>

using namespace typedtest;

namespace {

QStringList names(const QList<CatalogItem>& items)
{
    QStringList out;
    for (const CatalogItem& item : items)
        out << item.name;
    return out;
}

// The statement the search must answer like, run without any index help:
// text of several words matches a row holding each word, in any order.
QString plainMatch(const QString& text, QVariantList& binds)
{
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        words = QStringList{text};
    QString sql = " WHERE not_for_selling=0";
    for (const QString& word : std::as_const(words)) {
        const QString pattern = "%" + word + "%";
        sql += " AND (name LIKE ? OR sku LIKE ? OR IFNULL(category_name,'') LIKE ? OR IFNULL(brand_name,'') LIKE ?)";
        binds << pattern << pattern << pattern << pattern;
    }
    return sql;
}

QStringList plainSearch(const QString& text, int limit)
{
    QVariantList binds;
    const QString match = plainMatch(text, binds);
    QStringList out;
    db().store()->query("SELECT name FROM ob_sku NOT INDEXED" + match + " ORDER BY name LIMIT ?", binds << limit,
                        [&](const SQLiteRow& row) { out << row.text(0); });
    return out;
}

} // namespace

TEST(CatalogStore, UpsertReplacesAllButNotForSelling)
{
    CatalogItem full = item(1, 10, "Funda · Roja");
    full.brandName = "Acme";
    full.categoryName = "Fundas";
    full.imageURL = "http://x/1.png";
    full.purchasePrice = 2.5;
    db().upsertCatalogItem(full, QString("2025-01-01"));
    EXPECT_EQ(db().catalogItem(10), full);
    EXPECT_EQ(text("SELECT updated_at FROM ob_sku WHERE variation_id=10"), "2025-01-01");

    run("UPDATE ob_sku SET not_for_selling=1 WHERE variation_id=10");
    CatalogItem changed = item(1, 10, "Funda · Roja", 3);
    db().upsertCatalogItem(changed, std::nullopt);
    EXPECT_EQ(db().catalogItem(10), changed);
    EXPECT_FALSE(db().catalogItem(10)->brandName.has_value());
    EXPECT_TRUE(db().searchCatalog("Funda", 10).isEmpty());
    EXPECT_TRUE(db().searchCatalog("", 10).isEmpty());

    run("UPDATE ob_sku SET enable_stock=2 WHERE variation_id=10");
    EXPECT_FALSE(db().catalogItem(10)->enableStock);
    EXPECT_FALSE(db().catalogItem(99).has_value());
    EXPECT_FALSE(db().catalogItemByProduct(99).has_value());
    EXPECT_EQ(db().catalogItemByProduct(1)->variationId, 10);
}

TEST(CatalogStore, SearchKeepsTheLikeResults)
{
    QList<CatalogItem> items;
    const QStringList words = {"Funda", "Cable", "Cargador", "Pantalla 50%", "Cámara", "ÁGUILA", "águila", "a_b",
                               "Ab", "Ñandú", "ñandú", "Mouse \"Pro\"", "x", "Tóner", "TÓNER", "tÓner"};
    qint64 id = 0;
    for (const QString& word : words) {
        for (int i = 0; i < 3; ++i) {
            ++id;
            CatalogItem row = item(id, id, QStringLiteral("%1 modelo %2").arg(word).arg(i));
            row.sku = QStringLiteral("SK-%1").arg(id, 4, 10, QChar('0'));
            row.brandName = i == 1 ? std::optional<QString>("Samsung") : std::nullopt;
            row.categoryName = i == 2 ? std::optional<QString>("Accesorios") : std::nullopt;
            items << row;
        }
    }
    ASSERT_EQ(db().upsertCatalogItems(items, std::nullopt), items.size());

    const QStringList queries = {"",      " ",     "a",      "FUN",   "funda modelo 1", "50%", "5_%",  "%",
                                 "_",     "sams",  "ACCES",  "SK-00", "sk-0012",        "ámara", "Ámara", "águi",
                                 "ÁGUI",  "ñan",   "Ñan",    "\"Pro", "a_b",            "a%b",  "zzz",  "o m",
                                 "lo 2",  "modelo", "mo",    "Ca",     "50",    "zz",           "o ",  "\"P",  "ñ",
                                 "fu%",   "_u",    "2",      "Ñ",     "tó",           "TÓ",   "Tó",   "ó",
                                 "Ó",     "dú",    "DÚ",     "ÁG",    "óN",
                                 "modelo funda", "1 modelo funda", "sams 1 modelo", "SK-0012 modelo", "cable zzz"};
    for (const QString& query : queries) {
        SCOPED_TRACE(query.toStdString());
        for (int limit : {5, 100}) {
            const QStringList expected = query.isEmpty() ? plainSearch("", limit) : plainSearch(query, limit);
            EXPECT_EQ(names(db().searchCatalog(query, limit)), expected);
        }
    }

    // Later writes of any kind keep the index in step with the table.
    run("UPDATE ob_sku SET name='Zapato rojo' WHERE variation_id=1");
    run("DELETE FROM ob_sku WHERE variation_id=2");
    db().upsertCatalogItem(item(1, 3, "Bota roja"), std::nullopt);
    EXPECT_EQ(names(db().searchCatalog("roj", 10)), QStringList({"Bota roja", "Zapato rojo"}));
    EXPECT_EQ(names(db().searchCatalog("funda", 10)).size(), 0);
}

TEST(CatalogStore, SearchOnALargeCatalogueKeepsTheLikeResults)
{
    // Enough rows for every way of answering: common pieces met early in the
    // name order, matches that all sort late, rare pieces, and a code prefix
    // that every row shares.
    QList<CatalogItem> items;
    for (int i = 1; i <= 9000; ++i) {
        const QString word = i % 3 == 0 ? QStringLiteral("Zeta") : i % 3 == 1 ? QStringLiteral("Alfa") : QStringLiteral("Mesa");
        CatalogItem row = item(i, i, QStringLiteral("%1 %2").arg(word).arg(i));
        row.sku = QStringLiteral("750%1").arg(i * 7919 % 1000003, 7, 10, QChar('0'));
        row.brandName = i % 500 == 0 ? std::optional<QString>("Tóner") : std::nullopt;
        items << row;
    }
    ASSERT_EQ(db().upsertCatalogItems(items, std::nullopt), items.size());
    ASSERT_TRUE(db().refreshCatalogSearch());
    run("UPDATE ob_sku SET not_for_selling=1 WHERE variation_id % 7 = 0");

    for (const QString& query : QStringList{"zeta", "ze", "z", "alfa", "a", "mesa 8", "750", "7500", "75000", "tó", "tÓ", "óne",
                                 "eta 9", "_eta 1", "q", "%"}) {
        SCOPED_TRACE(query.toStdString());
        for (int limit : {10, 80, 640})
            EXPECT_EQ(names(db().searchCatalog(query, limit)), plainSearch(query, limit));
    }
    // The searches above left trigram counts remembered; a rare word turned
    // common (logged, then folded) must not lead the next searches astray.
    run("UPDATE ob_sku SET name = 'Tóner ' || name WHERE variation_id % 2 = 0");
    for (const char* stage : {"logged", "folded"}) {
        SCOPED_TRACE(stage);
        for (const QString& query : QStringList{"tóner", "óne", "tóner z", "zeta", "tóner alfa 1"})
            EXPECT_EQ(names(db().searchCatalog(query, 80)), plainSearch(query, 80)) << query.toStdString();
        ASSERT_TRUE(db().refreshCatalogSearch());
    }
}

TEST(CatalogStore, SeveralWordsFindRowsFarDownTheirLongestWord)
{
    // More rows hold the longest word than a search reads for one word; the
    // rows that also hold the other word come last in the name order.
    QList<CatalogItem> items;
    for (int i = 1; i <= 24000; ++i)
        items << item(i, i, QStringLiteral("Cargador %1%2").arg(i > 23990 ? "zq " : "").arg(i, 5, 10, QChar('0')));
    ASSERT_EQ(db().upsertCatalogItems(items, std::nullopt), items.size());
    ASSERT_TRUE(db().refreshCatalogSearch());
    for (const QString& query : QStringList{"cargador zq", "zq cargador", "ZQ 2399", "car zq"})
        EXPECT_EQ(names(db().searchCatalog(query, 80)), plainSearch(query, 80)) << query.toStdString();
    EXPECT_EQ(db().searchCatalog("cargador zq", 80).size(), 10);
    EXPECT_EQ(db().catalogProductCount("cargador zq"), 10);
}

TEST(CatalogStore, BulkUpsertSkipsOnlyBadRows)
{
    QList<CatalogItem> items;
    for (int i = 1; i <= 1000; ++i)
        items << item(i, i, QStringLiteral("Producto %1").arg(i));
    run("CREATE TRIGGER refuse BEFORE INSERT ON ob_sku WHEN new.variation_id=500 BEGIN SELECT RAISE(ABORT,'no'); END");
    EXPECT_EQ(db().upsertCatalogItems(items, QString("t")), 999);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 999);
    EXPECT_EQ(db().searchCatalog("Producto 999", 5).size(), 1);
}

TEST(CatalogStore, ProductViewFoldsVariations)
{
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    db().upsertCatalogItem(item(1, 12, "Camisa · Roja", 3), std::nullopt);
    db().upsertCatalogItem(item(1, 11, "Camisa · Azul", 2), std::nullopt);
    db().upsertCatalogItem(item(2, 20, "zeta"), std::nullopt);
    db().upsertCatalogItem(item(3, 30, "ámbar"), std::nullopt);
    db().upsertCatalogItem(item(4, 40, "Bolso"), std::nullopt);

    const QList<CatalogItem> all = db().groupedCatalog("", 80);
    EXPECT_EQ(names(all), QStringList({"ámbar", "Bolso", "Camisa", "zeta"}));
    EXPECT_EQ(all.at(2).variationId, 11);
    EXPECT_EQ(all.at(2).qty, 5);

    const QList<CatalogItem> red = db().groupedCatalog("roja", 80);
    ASSERT_EQ(red.size(), 1);
    EXPECT_EQ(red.first().name, "Camisa");
    EXPECT_EQ(red.first().variationId, 12);
    EXPECT_EQ(red.first().qty, 3);

    EXPECT_EQ(db().groupedCatalog("", 2).size(), 2);
}

// A row of the plain statements below: variation_id, product_id, name, sku,
// price, qty, enable_stock, image_url, category_name, sub_category_name,
// brand_name, unit_name, purchase_price.
CatalogItem plainItem(const SQLiteRow& row)
{
    CatalogItem item;
    item.variationId = row.int64(0);
    item.productId = row.int64(1);
    item.name = row.text(2);
    item.sku = row.text(3);
    item.price = row.real(4);
    item.qty = row.real(5);
    item.enableStock = row.isOne(6);
    item.imageURL = row.optText(7);
    item.categoryName = row.optText(8);
    item.subCategoryName = row.optText(9);
    item.brandName = row.optText(10);
    item.unitName = row.optText(11);
    item.purchasePrice = row.real(12);
    return item;
}

// The product view as the plain statement gives it (by default the counter
// grid's first page): the first 8 x `limit` (at least 400) matching rows in
// name order (ties by id), one entry per product (its lowest variation, the
// name before " · ", the quantities of its fetched rows summed), in the
// Spanish order, the first `limit`.
QList<CatalogItem> plainGrid(const QString& text, int limit = 80)
{
    QVariantList binds;
    const QString match = plainMatch(text, binds);
    QList<CatalogItem> rows;
    db().store()->query(
        "SELECT variation_id,product_id,name,sku,price,qty,enable_stock,image_url,category_name,sub_category_name,"
        "brand_name,unit_name,purchase_price FROM ob_sku NOT INDEXED" + match + " ORDER BY name, variation_id LIMIT ?",
        binds << std::max(8 * limit, 400), [&](const SQLiteRow& row) { rows << plainItem(row); });
    QList<CatalogItem> entries;
    QHash<qint64, qsizetype> entryOf;
    for (const CatalogItem& row : std::as_const(rows)) {
        if (!entryOf.contains(row.productId)) {
            entryOf.insert(row.productId, entries.size());
            entries << row;
            entries.last().qty = 0;
        }
        CatalogItem& entry = entries[entryOf.value(row.productId)];
        entry.qty += row.qty;
        if (row.variationId < entry.variationId) {
            const double qty = entry.qty;
            entry = row;
            entry.qty = qty;
        }
    }
    for (CatalogItem& entry : entries)
        entry.name = entry.name.section(" · ", 0, 0);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const CatalogItem& a, const CatalogItem& b) { return collator.compare(a.name, b.name) < 0; });
    return entries.mid(0, limit);
}

TEST(CatalogStore, GridFirstPageIsThePlainStatementsOnALargeCatalogue)
{
    // Names that the byte order and the Spanish order sort apart (accents,
    // case, ñ), names shared by several products and by all the variations
    // of one, variations whose ids do not follow their names, rows not for
    // sale; enough of them that every way of searching answers some query.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    const QStringList bases = {"Árbol", "arbol", "Arbol", "Ángulo", "ñandú", "Ñame", "nube", "zeta", "Zeta",
                               "Éter", "eter", "Cable", "cable", "Tóner", "TÓNER", "Óleo", "oleo", "Mesa"};
    const QStringList colours = {"Roja", "azul", "Ámbar", "Negra"};
    QList<CatalogItem> items;
    qint64 variation = 100000;
    for (qint64 product = 1; items.size() < 24000; ++product) {
        const QString base = QStringLiteral("%1 %2").arg(bases.at(product % bases.size())).arg(product % 41);
        const int variations = int(product % 4) + 1;
        for (int v = 0; v < variations; ++v) {
            // Later colours get lower ids: the lowest variation is not the first name.
            CatalogItem row = item(product, variation - 7 * v,
                                   variations == 1 ? base : base + " · " + colours.at(v), double((product + v) % 9));
            row.brandName = product % 23 == 0 ? std::optional<QString>("Óptica") : std::nullopt;
            row.categoryName = product % 3 == 0 ? std::optional<QString>("Cables y fundas") : std::nullopt;
            items << row;
        }
        variation += 10;
    }
    ASSERT_EQ(db().upsertCatalogItems(items, std::nullopt), items.size());
    ASSERT_TRUE(db().refreshCatalogSearch());
    run("UPDATE ob_sku SET not_for_selling=1 WHERE variation_id % 11 = 0");

    for (const QString& query : QStringList{"", "a", "ár", "Ár", "ó", "tó", "TÓ", "óner", "ñ", "ame", "cable", "CABLE 1", "fundas",
                                 "zeta 4", "4 zeta", "roja 1 cable", "eter", "Óptica", "azul", "· roj", "SKU10", "SKU1000", "7", "_e", "qq"}) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(db().groupedCatalog(query, 80), plainGrid(query));
        // The product list's 500, whose wide fetch is tested in memory.
        EXPECT_EQ(db().groupedCatalog(query, 500), plainGrid(query, 500));
    }
}

TEST(CatalogStore, ProductViewFollowsEveryWriteOfTheCatalogue)
{
    // The view keeps the searched columns in memory between searches: each
    // kind of write, through the store or straight in SQL, shows at once.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    QList<CatalogItem> items;
    for (qint64 product = 1; product <= 300; ++product)
        items << item(product, product * 10, QStringLiteral("Funda %1").arg(product), double(product % 7))
              << item(product, product * 10 + 1, QStringLiteral("Funda %1 · Roja").arg(product), 1);
    ASSERT_EQ(db().upsertCatalogItems(items, std::nullopt), items.size());
    const QStringList queries = {"", "funda 1", "roja", "cable", "Óptica", "ZETA"};
    const auto sameAsPlain = [&queries](const char* step) {
        for (const QString& query : queries) {
            SCOPED_TRACE(std::string(step) + ": " + query.toStdString());
            EXPECT_EQ(db().groupedCatalog(query, 80), plainGrid(query));
            // The product list's 500: a fetch wide enough to be made in memory.
            EXPECT_EQ(db().groupedCatalog(query, 500), plainGrid(query, 500));
        }
    };
    sameAsPlain("loaded");
    const struct
    {
        const char* step;
        QString sql;
    } writes[] = {
        {"renamed", "UPDATE ob_sku SET name='Cable 3' WHERE variation_id=30"},
        {"code", "UPDATE ob_sku SET sku='zeta-9' WHERE variation_id=90"},
        {"brand", "UPDATE ob_sku SET brand_name='Óptica' WHERE variation_id=101"},
        {"category", "UPDATE ob_sku SET category_name='Cables' WHERE variation_id=111"},
        {"not for sale", "UPDATE ob_sku SET not_for_selling=1 WHERE variation_id IN (10, 11, 120)"},
        {"back for sale", "UPDATE ob_sku SET not_for_selling=0 WHERE variation_id=120"},
        {"other product", "UPDATE ob_sku SET product_id=2 WHERE variation_id=31"},
        {"quantity", "UPDATE ob_sku SET qty=qty+5 WHERE product_id IN (1, 2, 3)"},
        {"deleted", "DELETE FROM ob_sku WHERE product_id IN (4, 5)"},
        {"inserted", "INSERT INTO ob_sku(variation_id,product_id,name,sku) VALUES(5,9000,'Aaa cable','Z1')"},
    };
    for (const auto& write : writes) {
        run(write.sql);
        sameAsPlain(write.step);
    }
    db().upsertCatalogItem(item(9001, 6, "Zeta cable"), std::nullopt);
    sameAsPlain("upserted");
}

// A caller's own savepoint renames a product and searches the product list
// (the name order in memory brought up to date inside it, or first read
// there), then rolls back: the list finds the name the table holds again.
TEST(CatalogStore, ARenameRolledBackLeavesTheProductViewWithTheOldName)
{
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    for (const bool readBefore : {true, false}) {
        SCOPED_TRACE(readBefore ? "order read before the savepoint" : "order first read inside it");
        run("DELETE FROM ob_sku");
        QList<CatalogItem> items;
        for (qint64 product = 1; product <= 300; ++product)
            items << item(product, product * 10, QStringLiteral("Funda %1").arg(product), 1);
        ASSERT_EQ(db().upsertCatalogItems(items, std::nullopt), items.size());
        if (readBefore) {
            ASSERT_EQ(db().groupedCatalog("funda", 500), plainGrid("funda", 500));
        }
        run("SAVEPOINT renombre");
        run("UPDATE ob_sku SET name='Cable 7' WHERE variation_id=70");
        EXPECT_EQ(names(db().groupedCatalog("cable", 500)), QStringList{"Cable 7"});
        run("ROLLBACK TO renombre");
        run("RELEASE renombre");
        EXPECT_EQ(names(db().groupedCatalog("cable", 500)), QStringList());
        EXPECT_EQ(names(db().groupedCatalog("funda 7", 500)), names(plainGrid("funda 7", 500)));
        EXPECT_TRUE(names(db().groupedCatalog("funda 7", 500)).contains("Funda 7"));
    }
}

// The counter's search as the plain statement gives it: whole rows, in name
// order (ties by id).
QList<CatalogItem> plainRows(const QString& text, int limit)
{
    QVariantList binds;
    const QString match = plainMatch(text, binds);
    QList<CatalogItem> rows;
    db().store()->query(
        "SELECT variation_id,product_id,name,sku,CASE WHEN price_missing=1 THEN NULL ELSE price END,qty,enable_stock,"
        "image_url,category_name,sub_category_name,brand_name,unit_name,purchase_price,product_sku FROM ob_sku NOT INDEXED"
            + match + " ORDER BY name, variation_id LIMIT ?",
        binds << limit, [&](const SQLiteRow& row) {
            CatalogItem item = plainItem(row);
            item.productSku = row.optText(13).value_or(QString());
            rows << item;
        });
    return rows;
}

TEST(CatalogStore, CounterSearchOfCommonPiecesFollowsEveryWrite)
{
    // Pieces thousands of rows hold (early in the name order, late in it,
    // in a brand, with an accent) are searched among rows kept in memory,
    // which a write of a few rows updates in place and a write of many
    // replaces: after each, the counter's list and grid are the plain
    // statement's, whole rows and all.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    const QStringList kinds = {"Funda", "Mica", "Zapato"};
    const QStringList brands = {"Acme", "Micron", "Tóner", "Cargo"};
    QList<CatalogItem> items;
    for (int i = 1; i <= 9000; ++i) {
        CatalogItem row = item(i / 3 + 1, i, QStringLiteral("%1 %2 %3").arg(kinds.at(i % 3), brands.at(i % 4)).arg(i % 700),
                               double(i % 9), true, 1 + i % 50);
        row.brandName = brands.at((i / 4) % 4);
        row.categoryName = i % 5 == 0 ? std::optional<QString>("Micas y fundas") : std::nullopt;
        items << row;
    }
    ASSERT_EQ(db().upsertCatalogItems(items, std::nullopt), items.size());
    ASSERT_TRUE(db().refreshCatalogSearch());
    run("UPDATE ob_sku SET not_for_selling=1 WHERE variation_id % 7 = 0");

    // Rarer pieces too, whose rows the search index hands over to be tested
    // in memory, with other words found in other columns.
    const QStringList queries = {"m", "mi", "mic", "MIC", "za", "zap", "zapato cargo", "fu", "tó", "óne", "car", "aaa", "mica 1",
                                 "699 zapato", "micas 12", "cargo 12 tó", "zz"};
    const auto sameAsPlain = [&queries](const char* step) {
        for (const QString& query : queries) {
            SCOPED_TRACE(std::string(step) + ": " + query.toStdString());
            EXPECT_EQ(db().searchCatalog(query, 80), plainRows(query, 80));
            EXPECT_EQ(db().groupedCatalog(query, 80), plainGrid(query));
        }
    };
    sameAsPlain("loaded");
    const auto download = [](qint64 variation, const QString& name) {
        db().upsertCatalogItem(item(variation / 3 + 1, variation, name, 4, true, 7), std::nullopt);
        db().refreshCatalogSearch();
    };
    const struct
    {
        const char* step;
        std::function<void()> write;
    } writes[] = {
        {"downloaded rename", [&] { download(4, "Aaa mica nueva"); }},
        {"downloaded rename again", [&] { download(4, "Zapato zz"); }},
        {"renamed", [] { run("UPDATE ob_sku SET name='Aaa zapato' WHERE variation_id=8"); }},
        {"same name, lower id", [] { run("INSERT INTO ob_sku(variation_id,product_id,name,sku) VALUES(0,9001,'Aaa zapato','M0')"); }},
        {"code", [] { run("UPDATE ob_sku SET sku='MIC-9' WHERE variation_id=9"); }},
        {"brand", [] { run("UPDATE ob_sku SET brand_name='Zapatería' WHERE variation_id=10"); }},
        {"not for sale", [] { run("UPDATE ob_sku SET not_for_selling=1 WHERE variation_id IN (0, 1, 2, 3, 5, 6)"); }},
        {"back for sale", [] { run("UPDATE ob_sku SET not_for_selling=0 WHERE variation_id IN (0, 2, 7)"); }},
        {"other product", [] { run("UPDATE ob_sku SET product_id=1 WHERE variation_id BETWEEN 11 AND 20"); }},
        {"price and quantity", [] {
             db().setCatalogPrice(11, 99);
             run("UPDATE ob_sku SET qty=qty+5 WHERE variation_id < 40");
         }},
        {"deleted", [] { run("DELETE FROM ob_sku WHERE variation_id IN (8, 12, 13)"); }},
        {"many renamed", [] { run("UPDATE ob_sku SET name='Aaa ' || name WHERE variation_id % 3 = 1"); }},
        {"one after many", [&] { download(13, "Aaa mica de vuelta"); }},
        {"one deleted after many", [] { run("DELETE FROM ob_sku WHERE variation_id=13"); }},
    };
    for (const auto& write : writes) {
        write.write();
        sameAsPlain(write.step);
    }
}

TEST(CatalogStore, TileAndSalesCheck)
{
    CatalogItem row = item(5, 50, "Servicio", 0, false, 12);
    row.categoryName = "Taller";
    const POSProductItem tile = row.asPOSItem();
    EXPECT_EQ(tile.id(), 50);
    EXPECT_EQ(tile.stock(), 0.0);
    EXPECT_FALSE(tile.tracksStock());
    EXPECT_FALSE(tile.isOutOfStock());
    EXPECT_EQ(tile.categoryName(), "Taller");

    EXPECT_FALSE(db().productHasSales(5));
    run("INSERT INTO ob_ticket_line(sale_uuid,product_id,variation_id,name,qty,price) VALUES('s',5,50,'S',1,1)");
    EXPECT_TRUE(db().productHasSales(5));
}

TEST(CatalogStore, OldTableWithoutAddedColumnsStillSearches)
{
    // A catalogue table from before the added columns: the full statements
    // fail and the short form answers.
    run("DROP TABLE ob_sku");
    run("CREATE TABLE ob_sku(variation_id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL, name TEXT NOT NULL, "
        "sku TEXT, price REAL NOT NULL DEFAULT 0, qty REAL NOT NULL DEFAULT 0, enable_stock INTEGER NOT NULL DEFAULT 1, "
        "not_for_selling INTEGER NOT NULL DEFAULT 0, updated_at TEXT, image_url TEXT)");
    run("INSERT INTO ob_sku(variation_id,product_id,name,sku) VALUES(1,1,'Cable largo','C1')");
    const QList<CatalogItem> found = db().searchCatalog("largo", 10);
    ASSERT_EQ(found.size(), 1);
    EXPECT_FALSE(found.first().categoryName.has_value());
    EXPECT_EQ(found.first().purchasePrice, 0);
}

TEST(CatalogStore, SearchExactWhileIndexCatchesUp)
{
    // Rows changed since the last index refresh: few are folded by the search,
    // more are checked directly, many make the search scan; all answer alike.
    const auto load = [](int from, int count, const QString& word) {
        QList<CatalogItem> items;
        for (int i = from; i < from + count; ++i)
            items << item(i, i, QStringLiteral("%1 %2").arg(word).arg(i));
        db().upsertCatalogItems(items, std::nullopt);
    };
    const QStringList queries = {"funda 1", "cable", "a 7", "zz", "ca", "7", "fu", "NDA"};
    const auto check = [&](const char* stage) {
        SCOPED_TRACE(stage);
        for (const QString& query : queries)
            EXPECT_EQ(names(db().searchCatalog(query, 50)), plainSearch(query, 50)) << query.toStdString();
    };
    load(1, 300, "Funda");
    check("small log");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku_search_changes"), 0);
    load(1000, 1200, "Cable");
    run("UPDATE ob_sku SET name='Cable nuevo 5' WHERE variation_id=5");
    check("logged rows as candidates");
    load(5000, 6000, "Funda a");
    check("long log");
    EXPECT_TRUE(db().refreshCatalogSearch());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku_search_changes"), 0);
    check("refreshed");
    run("DELETE FROM ob_sku WHERE variation_id < 100");
    check("after deletes");
}

TEST(CatalogStore, BulkLoadIntoEmptyCatalogueIsFoundBeforeAndAfterRebuild)
{
    // Pages into an empty catalogue skip the row log and leave the index for
    // a rebuild; every search meanwhile and afterwards answers like the plain
    // statement, and later edits are logged again.
    const QStringList queries = {"funda 1", "cable", "a 7", "zz", "ca", "7", "fu", "NDA"};
    const auto check = [&](const char* stage) {
        SCOPED_TRACE(stage);
        for (const QString& query : queries)
            EXPECT_EQ(names(db().searchCatalog(query, 50)), plainSearch(query, 50)) << query.toStdString();
    };
    for (int page = 0; page < 30; ++page) {
        QList<AppDatabase::DatedCatalogItem> rows;
        for (int i = page * 100 + 1; i <= page * 100 + 100; ++i)
            rows.append({item(i, i, QStringLiteral("%1 %2").arg(i % 2 ? "Funda" : "Cable").arg(i)), QString("t")});
        ASSERT_EQ(db().upsertDatedCatalogItems(rows), 100);
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 3000);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku_search_changes"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND name LIKE 'ob_sku_search_%'"), 3);
    check("before the rebuild");

    ASSERT_TRUE(db().refreshCatalogSearch());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku_search"), 3000);
    check("rebuilt");

    db().upsertCatalogItem(item(7, 7, "Zz nueva"), std::nullopt);
    QList<CatalogItem> more;
    for (int i = 5001; i <= 5600; ++i)
        more << item(i, i, QStringLiteral("Cable zz %1").arg(i));
    ASSERT_EQ(db().upsertCatalogItems(more, std::nullopt), 600);
    EXPECT_GT(integer("SELECT COUNT(*) FROM ob_sku_search_changes"), 600);
    check("edits after the rebuild");
    ASSERT_TRUE(db().refreshCatalogSearch());
    check("folded");
}
