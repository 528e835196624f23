#include "TypedStoreFixtures.h"

#include "core/POSProductItem.h"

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

// The statement the search must answer like, run without any index help.
QStringList plainSearch(const QString& text, int limit)
{
    const QString pattern = "%" + text + "%";
    QStringList out;
    db().store()->query("SELECT name FROM ob_sku NOT INDEXED WHERE not_for_selling=0 AND (name LIKE ? OR sku LIKE ? "
                        "OR IFNULL(category_name,'') LIKE ? OR IFNULL(brand_name,'') LIKE ?) ORDER BY name LIMIT ?",
                        {pattern, pattern, pattern, pattern, limit},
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
            CatalogItem row = item(++id, id, QStringLiteral("%1 modelo %2").arg(word).arg(i));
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
                                 "Ó",     "dú",    "DÚ",     "ÁG",    "óN"};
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

    for (const QString& query : {"zeta", "ze", "z", "alfa", "a", "mesa 8", "750", "7500", "75000", "tó", "tÓ", "óne",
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
        for (const QString& query : {"tóner", "óne", "tóner z", "zeta", "tóner alfa 1"})
            EXPECT_EQ(names(db().searchCatalog(query, 80)), plainSearch(query, 80)) << query.toStdString();
        ASSERT_TRUE(db().refreshCatalogSearch());
    }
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
