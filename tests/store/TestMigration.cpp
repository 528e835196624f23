/*
 * Writes a database file in an older layout through the raw SQLite C API, lets AppDatabase open
 * it, and checks the tables, rows, indexes and query plans that result. The file has to be written
 * and its raw handle closed before a test first asks AppDatabase for its store, because that
 * opening is what brings the layout up to date. Later reads go through the store with column(), or
 * through AppDatabase methods where behaviour matters. Two tests then activate a scope that lands
 * on the same file and expect identical schema text.
 */
#include "store/AppDatabase.h"

#include "StoreTestSupport.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/SQLiteStore.h"
#include "store/ExpenseFigures_p.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace storetest;

namespace {

// A database as older versions wrote it: plain table names, fewer columns,
// and a sales table that exists under both names.
const char kLegacyFixture[] = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);
INSERT INTO meta VALUES('bootstrap_complete','1');
CREATE TABLE contacts(id INTEGER PRIMARY KEY, name TEXT NOT NULL, type TEXT, mobile TEXT, updated_at TEXT);
INSERT INTO contacts(id,name,type) VALUES(1,'Ana','customer'),(2,'Proveedor','supplier');
CREATE TABLE catalog_items(variation_id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL, name TEXT NOT NULL, sku TEXT,
  price REAL NOT NULL DEFAULT 0, qty REAL NOT NULL DEFAULT 0, enable_stock INTEGER NOT NULL DEFAULT 1,
  not_for_selling INTEGER NOT NULL DEFAULT 0, updated_at TEXT);
INSERT INTO catalog_items(variation_id,product_id,name,price) VALUES(10,1,'Cable',2.5);
CREATE TABLE outbox(id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT UNIQUE NOT NULL, kind TEXT NOT NULL,
  payload TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'queued', attempts INTEGER NOT NULL DEFAULT 0,
  last_error TEXT, created_at TEXT NOT NULL);
INSERT INTO outbox(uuid,kind,payload,status,attempts,created_at) VALUES('o1','sell','{}','sending',1,'2024-01-01T00:00:00Z');
CREATE TABLE sales(id INTEGER PRIMARY KEY, uuid TEXT);
CREATE TABLE ob_ticket(id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT UNIQUE NOT NULL, invoice_no TEXT, location_id INTEGER,
  contact_id INTEGER, contact_name TEXT, total REAL NOT NULL, status TEXT NOT NULL, server_id INTEGER,
  created_at TEXT NOT NULL, payload TEXT);
)SQL";

QStringList column(SQLiteStore& store, const QString& sql, int col = 0)
{
    QStringList out;
    store.query(sql, {}, [&](const SQLiteRow& r) { out.append(r.text(col)); });
    return out;
}

// Joins the stored CREATE statements into one text. Sorting by name makes two such texts
// comparable even if the objects were created in another order.
QString schemaText(SQLiteStore& store)
{
    return column(store, QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name")).join(QLatin1Char('\n'));
}

// Leaves the store file as an earlier version wrote it, for the program to
// open next.
::testing::AssertionResult writeEarlierFile(const char* sql)
{
    // sqlite3_open creates a missing file but not a missing folder.
    QDir().mkpath(dataDir());
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open(QFile::encodeName(pathOf(QStringLiteral("orbelpos.sqlite"))).constData(), &raw);
    char* error = nullptr;
    const int ran = opened == SQLITE_OK ? sqlite3_exec(raw, sql, nullptr, nullptr, &error) : opened;
    // The text is copied now because the exec error and the handle's own message are both gone
    // after the two calls that follow. The handle is null when SQLite could not allocate it.
    const std::string message = error ? error : (raw ? sqlite3_errmsg(raw) : "no handle");
    sqlite3_free(error);
    // SQLite normally hands out a handle even when opening fails, so it is closed in both cases;
    // closing null does nothing. Once closed, this connection holds no lock when AppDatabase opens
    // the file.
    sqlite3_close(raw);
    if (ran != SQLITE_OK)
        return ::testing::AssertionFailure() << "the earlier file was not written: " << message;
    return ::testing::AssertionSuccess();
}

} // namespace

// Starts from a file where sales and ob_ticket both exist while the other legacy tables have only
// their plain name, so it covers the rename, the name clash and columns the old tables lacked.
TEST(Migration, LegacyTablesMoveToTheirCurrentNames)
{
    ASSERT_TRUE(writeEarlierFile(kLegacyFixture));

    AppDatabase& db = AppDatabase::shared();
    auto store = db.store();
    ASSERT_EQ(store->filename(), QStringLiteral("orbelpos.sqlite"));

    const QStringList tables = column(*store, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
    for (const char* name : {"ob_kv", "ob_desk", "ob_levy", "ob_sku", "ob_party", "ob_ticket", "ob_ticket_line", "ob_spool",
                             "ob_gasto", "ob_gasto_rubro", "ob_gasto_staff", "ob_taller", "ob_adjunto", "ob_caja",
                             "ob_caja_mov", "ob_fe"})
        EXPECT_TRUE(tables.contains(QString::fromLatin1(name))) << name;
    for (const char* gone : {"meta", "contacts", "catalog_items", "outbox"})
        EXPECT_FALSE(tables.contains(QString::fromLatin1(gone))) << gone;
    // Both names existed: the legacy table keeps its name.
    EXPECT_TRUE(tables.contains(QStringLiteral("sales")));

    EXPECT_EQ(db.meta(QStringLiteral("bootstrap_complete")), QStringLiteral("1"));
    // contacts had none of the last three columns, so these are the values that existing rows
    // receive: 0.0 for the REAL due, 0 for the two flags. A NULL in any of them would turn the
    // whole concatenated text into NULL and fail the comparison.
    EXPECT_EQ(column(*store, QStringLiteral("SELECT name || ':' || sell_due || ':' || is_default || ':' || dues_missing "
                                            "FROM ob_party ORDER BY id")),
              (QStringList{"Ana:0.0:0:0", "Proveedor:0.0:0:0"}));
    const QStringList skuColumns = column(*store, QStringLiteral("PRAGMA table_info(ob_sku)"), 1);
    for (const char* added : {"image_url", "category_name", "sub_category_name", "brand_name", "unit_name", "purchase_price"})
        EXPECT_TRUE(skuColumns.contains(QString::fromLatin1(added))) << added;
    EXPECT_TRUE(column(*store, QStringLiteral("PRAGMA table_info(ob_ticket)"), 1).contains(QStringLiteral("last_error")));
    EXPECT_EQ(column(*store, QStringLiteral("SELECT price FROM ob_sku")), QStringList{QStringLiteral("2.5")});
    // Contacts stored before the searched text existed are found by it.
    using Sort = AppDatabase::ContactListSort;
    const auto found = [&db](const QString& search) {
        QStringList names;
        for (const LocalContact& c : db.contactsPage(search, {}, QString(), Sort::name, false, 50))
            names << c.name;
        return names;
    };
    // The three searches cover a different letter case, a piece from the middle of the name
    // (Pro-veedo-r) and a term of just two letters.
    EXPECT_EQ(found(QStringLiteral("AN")), QStringList{QStringLiteral("Ana")});
    EXPECT_EQ(found(QStringLiteral("veedo")), QStringList{QStringLiteral("Proveedor")});
    EXPECT_EQ(found(QStringLiteral("pr")), QStringList{QStringLiteral("Proveedor")});
    // idx_ob_party_name is asked for although it must not come back: the expected list has only
    // the other two names, so an index left under that name fails the comparison.
    const QStringList searchParts = column(*store, QStringLiteral(
        "SELECT name FROM sqlite_master WHERE name IN ('ob_party_fts','idx_ob_party_search','idx_ob_party_name') "
        "ORDER BY name"));
    EXPECT_EQ(searchParts, (QStringList{"idx_ob_party_search", "ob_party_fts"}));

    // A send interrupted by the end of an older version may have reached the
    // server (that version never said whether its request left): it is not
    // posted blindly again.
    EXPECT_EQ(column(*store, QStringLiteral("SELECT status || ':' || attempts FROM ob_spool")), QStringList{QStringLiteral("unsure:1")});
    EXPECT_EQ(column(*store, QStringLiteral("SELECT last_error FROM ob_spool")), QStringList{AppDatabase::unsureText()});
    EXPECT_FALSE(db.nextOutboxRow());

    // Running the migration again (an activation onto this same file) adds nothing.
    const QString before = schemaText(*store);
    db.activateScope(QUrl(QStringLiteral("https://shop.example")), QStringLiteral("ana"), std::nullopt);
    // The schema comparison means something only if the activation kept the same store, so a
    // switch to another one ends the test here.
    ASSERT_EQ(db.store(), store);
    EXPECT_EQ(schemaText(*store), before);
}

// Rows that break one statement of the schema (two legacy expenses with one
// server id, against its unique index) leave that statement out, not every
// step after it: the store still sells, sends its queue and keeps both rows.
TEST(Migration, LegacyRowsThatBreakTheSchemaLeaveAStoreThatSellsAndSends)
{
    // Besides the clashing expenses, the file has an item with a stock of 4 and the queued row o1,
    // known starting values for the sale and queue checks below.
    const char legacy[] = R"SQL(
CREATE TABLE expenses(uuid TEXT PRIMARY KEY, server_id INTEGER, ref_no TEXT, title TEXT, total REAL NOT NULL DEFAULT 0,
  payment_status TEXT NOT NULL DEFAULT 'due', transaction_date TEXT, sync_status TEXT NOT NULL DEFAULT 'synced',
  last_error TEXT, payload TEXT NOT NULL);
INSERT INTO expenses(uuid,server_id,payload) VALUES('e1',5,'{}'),('e2',5,'{}');
CREATE TABLE catalog_items(variation_id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL, name TEXT NOT NULL, sku TEXT,
  price REAL NOT NULL DEFAULT 0, qty REAL NOT NULL DEFAULT 0, enable_stock INTEGER NOT NULL DEFAULT 1,
  not_for_selling INTEGER NOT NULL DEFAULT 0, updated_at TEXT);
INSERT INTO catalog_items(variation_id,product_id,name,price,qty) VALUES(10,1,'Cable',2.5,4);
CREATE TABLE sale_lines(id INTEGER PRIMARY KEY AUTOINCREMENT, sale_uuid TEXT NOT NULL, product_id INTEGER,
  variation_id INTEGER, name TEXT, qty REAL, price REAL);
CREATE TABLE outbox(id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT UNIQUE NOT NULL, kind TEXT NOT NULL,
  payload TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'queued', attempts INTEGER NOT NULL DEFAULT 0,
  last_error TEXT, created_at TEXT NOT NULL);
INSERT INTO outbox(uuid,kind,payload,status,attempts,created_at) VALUES('o1','sell','{}','queued',0,'2024-01-01T00:00:00Z');
)SQL";
    ASSERT_TRUE(writeEarlierFile(legacy));

    AppDatabase& db = AppDatabase::shared();
    auto store = db.store();
    ASSERT_TRUE(store);
    EXPECT_EQ(column(*store, QStringLiteral("SELECT uuid FROM ob_gasto ORDER BY uuid")), (QStringList{"e1", "e2"}));
    // An empty result falls back to a blank OutboxRow, so a missing row fails the comparison
    // instead of dereferencing an empty optional.
    EXPECT_EQ(db.nextOutboxRow().value_or(OutboxRow{}).uuid, QStringLiteral("o1"));

    CatalogItem cable;
    cable.productId = 1;
    cable.variationId = 10;
    cable.name = QStringLiteral("Cable");
    cable.price = 2.5;
    cable.enableStock = true;
    ASSERT_TRUE(db.insertSale(QStringLiteral("s1"), QStringLiteral("APP0001"), 1, std::nullopt, 2.5,
                              QStringLiteral("{}"), {{cable, 1}}));
    // 4 in stock minus the 1 sold leaves 3; the column is REAL, so SQLite writes it as 3.0.
    EXPECT_EQ(column(*store, QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=10")), QStringList{"3.0"});
    // sale_lines in the fixture has no stock_taken column, so reading 1.0 here also shows that the
    // line table has gained it.
    EXPECT_EQ(column(*store, QStringLiteral("SELECT stock_taken FROM ob_ticket_line")), QStringList{"1.0"});
    EXPECT_EQ(column(*store, QStringLiteral("SELECT uuid FROM ob_spool ORDER BY id")), (QStringList{"o1", "s1"}));
    // The tables after the broken statement are there too.
    for (const char* table : {"ob_gasto_rubro", "ob_gasto_staff", "ob_taller", "ob_adjunto", "ob_caja", "ob_fe"})
        EXPECT_EQ(column(*store, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='%1'").arg(QLatin1String(table))),
                  QStringList{"1"})
            << table;
}

// The contacts of the version before the missing dues keep their dues, and
// their indexes are made again with the mark: the debt page still walks its
// own index.
TEST(Migration, ContactsKeepTheirDuesAndTheDebtIndexIsMadeAgain)
{
    // This layout already uses the current table name and the current name of the debt index, but
    // neither knows dues_missing. Creating the index only when its name is absent would therefore
    // keep the old definition.
    const char previous[] = R"SQL(
CREATE TABLE ob_party(id INTEGER PRIMARY KEY, name TEXT NOT NULL, type TEXT, mobile TEXT, updated_at TEXT,
  sell_due REAL NOT NULL DEFAULT 0, purchase_due REAL NOT NULL DEFAULT 0, is_default INTEGER NOT NULL DEFAULT 0,
  search_text TEXT);
INSERT INTO ob_party(id,name,type,sell_due) VALUES(1,'Ana','customer',25),(2,'Beto','customer',0);
CREATE INDEX idx_ob_party_debt_search
  ON ob_party((sell_due+purchase_due) DESC, name COLLATE NOCASE, type, search_text, mobile, is_default, sell_due,
              purchase_due)
  WHERE sell_due>0.009 OR purchase_due>0.009;
)SQL";
    ASSERT_TRUE(writeEarlierFile(previous));

    AppDatabase& db = AppDatabase::shared();
    auto store = db.store();
    ASSERT_TRUE(store);
    using Sort = AppDatabase::ContactListSort;
    const QList<LocalContact> debtors = db.contactsPage(QString(), {}, QString(), Sort::debt, true, 50);
    ASSERT_EQ(debtors.size(), 1);
    EXPECT_EQ(debtors.first(), (LocalContact{1, "Ana", "customer", "", 25, 0, false}));
    // The definition is checked and not just the name, because the old debt index had the same
    // name. For an absent index value(0) gives an empty text, which fails the check rather than
    // reading past the list.
    for (const char* index : {"idx_ob_party_search", "idx_ob_party_default", "idx_ob_party_debt_search"})
        EXPECT_TRUE(column(*store, QStringLiteral("SELECT sql FROM sqlite_master WHERE name='%1'").arg(QLatin1String(index)))
                        .value(0)
                        .contains(QStringLiteral("dues_missing")))
            << index;
    // SQLite takes a partial index only if the query's WHERE implies the index condition, and
    // follows its order only if the ORDER BY expressions match. The old condition had no
    // dues_missing<>0 part, so the old index could not answer this query.
    const QString plan = column(*store,
                                QStringLiteral("EXPLAIN QUERY PLAN SELECT id,dues_missing FROM ob_party WHERE 1 AND type IN "
                                               "('customer','both','supplier') AND (sell_due>0.009 OR purchase_due>0.009 "
                                               "OR dues_missing<>0) ORDER BY (sell_due+purchase_due) DESC, name COLLATE "
                                               "NOCASE LIMIT 80"),
                                3)
                             .join(QLatin1Char('\n'));
    EXPECT_TRUE(plan.contains(QStringLiteral("idx_ob_party_debt_search"))) << plan.toStdString();
    // A temporary B-tree in the plan would mean that the matches are collected and sorted first;
    // without it the rows come in index order and LIMIT 80 can stop early.
    EXPECT_FALSE(plan.contains(QStringLiteral("TEMP B-TREE"))) << plan.toStdString();
}

// The expenses of the version with the plain date index: the sums read the
// figures from the new indexes and come out as before, whatever the column
// holds (a figure, 0 for a total read from the record, one beyond money, a
// record that is no JSON), over the whole list, a period and a search.
TEST(Migration, ExpenseSumsComeFromTheFiguresIndexesAndStayTheSame)
{
    // Rows a, b and h have their figure in the total column. c and d hold 0 there, with 7.25 (as a
    // JSON string) and 4 in the record. e has no figure at all, f is not JSON, and g is the one
    // beyond money.
    const char previous[] = R"SQL(
CREATE TABLE ob_gasto(uuid TEXT PRIMARY KEY, server_id INTEGER, ref_no TEXT, title TEXT, total REAL NOT NULL DEFAULT 0,
  payment_status TEXT NOT NULL DEFAULT 'due', transaction_date TEXT, sync_status TEXT NOT NULL DEFAULT 'synced',
  last_error TEXT, payload TEXT NOT NULL);
CREATE INDEX idx_ob_gasto_date ON ob_gasto(transaction_date);
INSERT INTO ob_gasto(uuid,title,total,payment_status,transaction_date,payload) VALUES
  ('a','Luz',30,'paid','2025-03-01 09:00:00','{"final_total":30}'),
  ('b','Taxi',12.5,'due','2025-03-02 09:00:00','{"final_total":12.5}'),
  ('c','Agua',0,'paid','2025-03-03 09:00:00','{"final_total":"7.25"}'),
  ('d','Gas',0,'due','2025-03-04 09:00:00','{"final_total":4}'),
  ('e','Cafe',0,'paid','2025-03-05 09:00:00','{}'),
  ('f','Roto',0,'due','2025-03-06 09:00:00','no es json'),
  ('g','Enorme',1e20,'paid','2025-03-07 09:00:00','{"final_total":1e20}'),
  ('h','Nota',-5,'due','2025-04-01 09:00:00','{"final_total":-5}');
)SQL";
    ASSERT_TRUE(writeEarlierFile(previous));

    AppDatabase& db = AppDatabase::shared();
    auto store = db.store();
    ASSERT_TRUE(store);
    // The condition on sql leaves out the index SQLite makes by itself for the TEXT primary key,
    // which has no CREATE statement.
    const QStringList indexes
        = column(*store, QStringLiteral("SELECT name FROM sqlite_master WHERE tbl_name='ob_gasto' AND type='index' "
                                        "AND sql IS NOT NULL ORDER BY name"));
    EXPECT_EQ(indexes.join(QLatin1Char(' ')), QStringLiteral("idx_ob_gasto_figures idx_ob_gasto_server idx_ob_gasto_unread"));
    // The few records whose figure is read come from their own index.
    const QString plan = column(*store,
                                QStringLiteral("EXPLAIN QUERY PLAN SELECT payload FROM ob_gasto WHERE (%1)")
                                    .arg(QLatin1String(kExpenseTotalUnread)),
                                3)
                             .join(QLatin1Char('\n'));
    EXPECT_TRUE(plan.contains(QStringLiteral("idx_ob_gasto_unread"))) << plan.toStdString();

    // The expected numbers are count, total, paid, missing and missingPaid. For the whole list 30
    // + 12.5 + 7.25 + 4 - 5 = 48.75, of which 30 + 7.25 = 37.25 is paid; e and g, both paid, are
    // the two missing, while f adds 0 and is not counted there. Ending on 2025-03-04 still
    // includes d at 09:00 that day, giving 53.75. The search for o finds Roto and Enorme but not
    // Nota, which is dated in April.
    const struct
    {
        QString search, from, to;
        AppDatabase::ExpenseStats want;
    } cases[] = {
        {{}, {}, {}, {8, 48.75, 37.25, 2, 2}},
        {{}, {}, QStringLiteral("2025-03-04"), {4, 53.75, 37.25, 0, 0}},
        {{}, QStringLiteral("2025-03-05"), {}, {4, -5, 0, 2, 2}},
        {QStringLiteral("taxi"), {}, {}, {1, 12.5, 0, 0, 0}},
        {QStringLiteral("o"), {}, QStringLiteral("2025-03-31"), {2, 0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        const AppDatabase::ExpenseStats got = db.expenseStats(c.search, c.from, c.to);
        const std::string label = (c.search + QLatin1Char('|') + c.from + QLatin1Char('|') + c.to).toStdString();
        EXPECT_EQ(got.count, c.want.count) << label;
        EXPECT_DOUBLE_EQ(got.total, c.want.total) << label;
        EXPECT_DOUBLE_EQ(got.paid, c.want.paid) << label;
        EXPECT_EQ(got.missing, c.want.missing) << label;
        EXPECT_EQ(got.missingPaid, c.want.missingPaid) << label;
    }
}

TEST(Migration, CatalogueNameIndexBecomesTheSearchIndexAndKeepsTheRows)
{
    // The catalogue as the previous schema kept it: a plain index on the name.
    QDir().mkpath(dataDir());
    // Opened by hand instead of through writeEarlierFile() because the same connection reads the
    // rows back below, before AppDatabase touches the file.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(pathOf(QStringLiteral("orbelpos.sqlite"))).constData(), &raw), SQLITE_OK);
    // Builds 3000 rows by recursion. Row 10, used further down, works out like this: 10%3=1 gives
    // the name Funda 10, 10%10=0 the category Cables, 10/2 the product 5, its sku is C10, and
    // 10%13 is not 0, so it stays for sale.
    ASSERT_EQ(sqlite3_exec(raw, R"SQL(
CREATE TABLE ob_sku(variation_id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL, name TEXT NOT NULL, sku TEXT,
  price REAL NOT NULL DEFAULT 0, qty REAL NOT NULL DEFAULT 0, enable_stock INTEGER NOT NULL DEFAULT 1,
  not_for_selling INTEGER NOT NULL DEFAULT 0, updated_at TEXT, image_url TEXT, category_name TEXT,
  sub_category_name TEXT, brand_name TEXT, unit_name TEXT, purchase_price REAL NOT NULL DEFAULT 0);
CREATE INDEX idx_ob_sku_name ON ob_sku(name);
CREATE INDEX idx_ob_sku_code ON ob_sku(sku);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000)
INSERT INTO ob_sku(variation_id,product_id,name,sku,price,qty,category_name,brand_name)
  SELECT i, i/2, CASE i%3 WHEN 0 THEN 'Cable ' WHEN 1 THEN 'Funda ' ELSE 'Mica ' END || (i%50), 'C' || i, i*0.5, i%7,
         CASE WHEN i%10=0 THEN 'Cables' END, CASE WHEN i%4=0 THEN 'Acme' END FROM n;
UPDATE ob_sku SET not_for_selling=1 WHERE variation_id%13=0;
)SQL", nullptr, nullptr, nullptr), SQLITE_OK);
    // Every row, as one text, before and after.
    const QString digestSql = QStringLiteral(
        "SELECT group_concat(variation_id || '|' || product_id || '|' || name || '|' || sku || '|' || price || '|' || "
        "qty || '|' || not_for_selling || '|' || IFNULL(category_name,'-') || '|' || IFNULL(brand_name,'-'), ';') "
        "FROM (SELECT * FROM ob_sku ORDER BY variation_id)");
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, digestSql.toUtf8().constData(), -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // fromUtf8 copies the text, which belongs to the statement and is lost once that is finalized.
    const QString stored = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    // sqlite3_close refuses to close while a statement is open, so the statement goes first.
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
    // Runs the same SQL as the raw read, so the two texts compare directly. Its IFNULL calls
    // matter: a NULL category would make the whole row text NULL, and group_concat skips NULLs,
    // hiding that row from the comparison.
    const auto digest = [&](SQLiteStore& store) { return column(store, digestSql).value(0); };

    AppDatabase& db = AppDatabase::shared();
    auto store = db.store();
    const QStringList indexes = column(
        *store, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='ob_sku' ORDER BY name"));
    EXPECT_TRUE(indexes.contains(QStringLiteral("idx_ob_sku_name_cover")));
    EXPECT_FALSE(indexes.contains(QStringLiteral("idx_ob_sku_name")));
    EXPECT_TRUE(indexes.contains(QStringLiteral("idx_ob_sku_code")));

    // Every row as it was; the search finds them in the name order, each
    // word anywhere.
    EXPECT_EQ(stored.count(';'), 2999);
    EXPECT_EQ(digest(*store), stored);
    // Both words must match, each in any of the searched columns: Funda 10 qualifies through its
    // category Cables and the 1 in its name.
    const QList<CatalogItem> cables = db.searchCatalog(QStringLiteral("cable 1"), 640);
    // NOT INDEXED makes SQLite scan the table, so the expected list does not depend on the index
    // being tested.
    QStringList expected = column(*store, QStringLiteral(
        "SELECT name FROM ob_sku NOT INDEXED WHERE not_for_selling=0 AND (name LIKE '%cable%' OR sku LIKE '%cable%' "
        "OR IFNULL(category_name,'') LIKE '%cable%' OR IFNULL(brand_name,'') LIKE '%cable%') "
        "AND (name LIKE '%1%' OR sku LIKE '%1%' OR IFNULL(category_name,'') LIKE '%1%' OR IFNULL(brand_name,'') LIKE '%1%') "
        "ORDER BY name, variation_id LIMIT 640"));
    QStringList found;
    for (const CatalogItem& item : cables)
        found << item.name;
    // Two empty lists would make the next comparison pass without proving anything.
    EXPECT_FALSE(found.isEmpty());
    EXPECT_EQ(found, expected);

    // Opening it again changes nothing.
    const QString before = schemaText(*store);
    const QString rows = digest(*store);
    db.activateScope(QUrl(QStringLiteral("https://shop.example")), QStringLiteral("ana"), std::nullopt);
    ASSERT_EQ(db.store(), store);
    EXPECT_EQ(schemaText(*store), before);
    EXPECT_EQ(digest(*store), rows);

    // The older rows know no product code: each stands for its product with
    // its own. A download that knows the code stores it; a writer that does
    // not keeps it.
    std::optional<CatalogItem> row = db.catalogItem(10);
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(row->productSku.isEmpty());
    EXPECT_EQ(row->productCode(), QStringLiteral("C10"));
    row->productSku = QStringLiteral("P5");
    db.upsertCatalogItem(*row, std::nullopt);
    EXPECT_EQ(db.catalogItem(10)->productCode(), QStringLiteral("P5"));
    // Writes the row again with a new price and no product code. The empty code must leave P5 in
    // place while the price still goes in, which the last check confirms by reading 9.
    row->productSku.clear();
    row->price = 9;
    db.upsertCatalogItem(*row, std::nullopt);
    EXPECT_EQ(db.catalogItem(10)->productCode(), QStringLiteral("P5"));
    EXPECT_DOUBLE_EQ(db.catalogItem(10)->price, 9);
}
