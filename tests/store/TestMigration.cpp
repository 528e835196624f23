#include "store/AppDatabase.h"

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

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

QString schemaText(SQLiteStore& store)
{
    return column(store, QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name")).join(QLatin1Char('\n'));
}

} // namespace

TEST(Migration, LegacyTablesMoveToTheirCurrentNames)
{
    QDir().mkpath(dataDir());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(pathOf(QStringLiteral("orbelpos.sqlite"))).constData(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, kLegacyFixture, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);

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
    EXPECT_EQ(column(*store, QStringLiteral("SELECT name || ':' || sell_due || ':' || is_default FROM ob_party ORDER BY id")),
              (QStringList{"Ana:0.0:0", "Proveedor:0.0:0"}));
    const QStringList skuColumns = column(*store, QStringLiteral("PRAGMA table_info(ob_sku)"), 1);
    for (const char* added : {"image_url", "category_name", "sub_category_name", "brand_name", "unit_name", "purchase_price"})
        EXPECT_TRUE(skuColumns.contains(QString::fromLatin1(added))) << added;
    EXPECT_TRUE(column(*store, QStringLiteral("PRAGMA table_info(ob_ticket)"), 1).contains(QStringLiteral("last_error")));
    EXPECT_EQ(column(*store, QStringLiteral("SELECT price FROM ob_sku")), QStringList{QStringLiteral("2.5")});

    // A send interrupted by the end of the program goes back to the queue.
    EXPECT_EQ(column(*store, QStringLiteral("SELECT status || ':' || attempts FROM ob_spool")), QStringList{QStringLiteral("queued:1")});
    EXPECT_EQ(db.nextOutboxRow().value_or(OutboxRow{}).uuid, QStringLiteral("o1"));

    // Running the migration again (an activation onto this same file) adds nothing.
    const QString before = schemaText(*store);
    db.activateScope(QUrl(QStringLiteral("https://shop.example")), QStringLiteral("ana"), std::nullopt);
    ASSERT_EQ(db.store(), store);
    EXPECT_EQ(schemaText(*store), before);
}
