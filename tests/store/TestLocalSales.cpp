/*
 * Drives AppDatabase's local sales through the fixture helpers and reads the raw tables with SQL,
 * so that what is stored is checked as well as what the calls return. A sale enters through
 * insertSale, which writes the ticket, its lines, the stock change and the outbox entry as one
 * unit. The outbox entry is later acknowledged, refused, retried or discarded, and server copies
 * of the same sale are matched by server id. Further tests cover offline invoice numbers, the
 * completing of records for display, and the per-customer counts, which are kept in memory and
 * compared with a count made from the rows.
 */
#include "TypedStoreFixtures.h"

#include "store/LocalContact.h"
#include "store/LocalSale.h"
#include "store/SQLiteStore.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace typedtest;

namespace {

// The envelope {"sells": [record]} the counter queues, with the given kind
// keys and payments.
QString envelope(const QJsonObject& extra, const QJsonArray& payments = {})
{
    QJsonObject sale{{"type", "sell"}, {"location_id", 1}, {"status", "final"}, {"invoice_no", "X"}};
    // The given keys replace the defaults, so {"status":"draft"} turns the final sale into a
    // draft.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        sale.insert(it.key(), it.value());
    if (!payments.isEmpty())
        sale.insert("payments", payments);
    return json(QJsonObject{{"sells", QJsonArray{sale}}});
}

QJsonArray cash(double amount)
{
    return QJsonArray{QJsonObject{{"amount", amount}, {"method", "cash"}}};
}

void addTicket(const QString& invoiceNo, qint64 locationId)
{
    // Every row gets the same created_at, so tests that depend on the newest ticket rest on the
    // order of the inserts.
    run("INSERT INTO ob_ticket(uuid,invoice_no,location_id,total,status,created_at) VALUES(?,?,?,0,'synced','x')",
        {QUuid::createUuid().toString(QUuid::WithoutBraces), invoiceNo, locationId});
}

} // namespace

TEST(LocalSales, NextInvoiceNumbers)
{
    struct Case {
        const char* label;
        QStringList numbers; // oldest first, all at location 1
        QStringList elsewhere; // at location 2
        QString locationName;
        QString expected;
    };
    // The prefix comes from the newest number that parses, the count from the highest number with
    // that prefix. XYZ0100, FAC0012, FAC0007 therefore gives FAC and 12 + 1 = 13, neither 8 nor
    // 101. Zero padding keeps the width read: 000123456 becomes 000123457. When nothing parses at
    // the location, other locations are tried, then the first three letters of the location name,
    // then no prefix at all.
    const QList<Case> cases = {
        {"name prefix", {}, {}, "Sucursal Centro", "SUCAPP0001"},
        {"letters of any script", {}, {}, "Ñandú 2", "ÑANAPP0001"},
        {"name without letters", {}, {}, "123 - 4", "APP0001"},
        {"unknown location", {}, {}, QString(), "APP0001"},
        {"newest prefix decides", {"XYZ0100", "FAC0012", "FAC0007"}, {}, "Centro", "FACAPP0013"},
        {"separator not in prefix", {"FACAPP0013"}, {}, "Centro", "FACAPP0014"},
        {"plain APP", {"APP0001"}, {}, "Centro", "APP0002"},
        {"APP after APP", {"APPAPP0003"}, {}, "Centro", "APP0004"},
        {"slash removed", {"FAC/0009"}, {}, "Centro", "FACAPP0010"},
        {"lower-case prefix", {"fac0009"}, {}, "Centro", "FACAPP0010"},
        {"wider numbers", {"FAC000123456"}, {}, "Centro", "FACAPP000123457"},
        {"nothing parses", {"FAC-0009", "0009", "FAC 0009", "FAC00A9", "OFF-12", "off12"}, {}, "Norte", "NORAPP0001"},
        {"other locations decide", {}, {"ZZZ0041", "OFF-0099"}, "Centro", "ZZZAPP0042"},
        // This till's own offline numbers read back; another till's mark is not a prefix.
        {"own mark", {"FACAPP" + db().tillMark() + "0013"}, {}, "Centro", "FACAPP0014"},
        {"another till's mark", {"FAC0012", "FACAPPXQJ0020"}, {}, "Centro", "FACAPP0021"},
    };
    // Every offline number carries this till's mark after the separator.
    const auto marked = [](const QString& expected) {
        QString out = expected;
        // For SUCAPP0001 the last APP starts at 3, so the mark goes in at 6, just before the
        // digits. Searching from the end matters when the prefix itself contains APP.
        return out.insert(out.lastIndexOf(QLatin1String("APP")) + 3, db().tillMark());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        run("DELETE FROM ob_ticket");
        run("DELETE FROM ob_desk");
        if (!c.locationName.isNull())
            addLocation(1, c.locationName);
        for (const QString& number : c.numbers)
            addTicket(number, 1);
        for (const QString& number : c.elsewhere)
            addTicket(number, 2);
        // Asking for the next number does not use it up, so the cases do not affect each other
        // once the tickets are gone.
        EXPECT_EQ(db().nextLocalInvoiceNo(1), marked(c.expected));
    }
}

TEST(LocalSales, OfflineNumbersCountUpForAnyScript)
{
    // The number each sale gets must be read back as the base of the next.
    const struct {
        const char* name;
        const char* prefix;
    } locations[] = {{"Ñandú", "ÑAN"}, {"Óptica", "ÓPT"}, {"فرع", "فرع"}, {"Centro", "CEN"}};
    for (const auto& location : locations) {
        SCOPED_TRACE(location.name);
        run("DELETE FROM ob_ticket");
        run("DELETE FROM ob_desk");
        addLocation(1, QString::fromUtf8(location.name));
        QStringList given;
        // nextLocalInvoiceNo works from the stored tickets, so each number has to be filed as a
        // ticket before the next one is asked for.
        for (int i = 0; i < 3; ++i) {
            given << db().nextLocalInvoiceNo(1);
            addTicket(given.last(), 1);
        }
        const QString app = QString::fromUtf8(location.prefix) + QStringLiteral("APP") + db().tillMark();
        EXPECT_EQ(given, (QStringList{app + "0001", app + "0002", app + "0003"}));
    }
}

// A sale the server acknowledged takes the server's number, which may read
// lower than the numbers this till gave while an older sale still waits.
TEST(LocalSales, ANumberIsNeverGivenTwiceOnATill)
{
    run("DELETE FROM ob_ticket");
    run("DELETE FROM ob_desk");
    addLocation(1, QStringLiteral("Sucursal"));
    QStringList given;
    for (int i = 0; i < 3; ++i) {
        given << db().takeLocalInvoiceNo(1);
        addTicket(given.last(), 1);
    }
    // The two newest were acknowledged with the server's own numbers.
    run("UPDATE ob_ticket SET invoice_no='SUC0001' WHERE invoice_no=?", {given.at(1)});
    // The tickets now read SUCAPP, mark, 0001, then SUC0001 and SUC0002. Counting from them alone
    // would give 2 + 1 = 3, which the third sale already had, so takeLocalInvoiceNo has to
    // remember the last number it gave.
    run("UPDATE ob_ticket SET invoice_no='SUC0002' WHERE invoice_no=?", {given.at(2)});
    for (int i = 0; i < 3; ++i) {
        const QString next = db().takeLocalInvoiceNo(1);
        EXPECT_FALSE(given.contains(next)) << next.toStdString();
        given << next;
        addTicket(next, 1);
    }
    // One a sale still holds is never given either.
    run("DELETE FROM ob_kv WHERE key LIKE 'local_invoice_last:%'");
    // With the remembered number deleted, the tickets are the only source left, and they still
    // hold the numbers given in the second loop.
    const QString after = db().takeLocalInvoiceNo(1);
    EXPECT_FALSE(given.contains(after)) << after.toStdString();
}

TEST(LocalSales, InsertStoresSaleLinesStockAndOutboxTogether)
{
    db().upsertCatalogItem(item(1, 11, "Funda", 10, true), std::nullopt);
    db().upsertCatalogItem(item(2, 21, "Servicio", 10, false), std::nullopt);
    const LocalContact ana{7, "Ana", "customer", "6000", 0, 0, false};
    const QString payload = envelope({}, cash(30));

    ASSERT_TRUE(db().insertSale("sale-1", "APP0001", 1, ana, 30, payload,
                                {{item(1, 11, "Funda", 10, true), 2}, {item(2, 21, "Servicio", 10, false), 1}}));

    EXPECT_EQ(text("SELECT status FROM ob_ticket WHERE uuid='sale-1'"), "queued");
    EXPECT_EQ(integer("SELECT contact_id FROM ob_ticket WHERE uuid='sale-1'"), 7);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket_line WHERE sale_uuid='sale-1'"), 2);
    // Two of ten were sold, which leaves 8; the service also sold one and still shows 10.
    EXPECT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=11"), 8);
    EXPECT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=21"), 10);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_spool WHERE uuid='sale-1' AND kind='sell' AND status='queued' "
                      "AND attempts=0"),
              1);
    EXPECT_EQ(text("SELECT payload FROM ob_spool WHERE uuid='sale-1'"), payload);
    EXPECT_EQ(db().pendingOutboxCount(), 1);

    // A refused sale gives back only what it took: the service keeps no stock.
    db().restoreStockForSale("sale-1");
    EXPECT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=11"), 10);
    EXPECT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=21"), 10);
}

// Lines stored before the store recorded what each took: a refusal gives
// their stock back once, however often the sale is refused.
TEST(LocalSales, OlderLinesGiveTheirStockBackOnce)
{
    db().upsertCatalogItem(item(1, 11, "Funda", 10, true), std::nullopt);
    ASSERT_TRUE(db().insertSale("sale-1", "APP0001", 1, std::nullopt, 20, envelope({}), {{item(1, 11, "Funda", 10, true), 2}}));
    // NULL stands for a line whose taken stock was not recorded, so the restore has to work from
    // the line's own quantity.
    run("UPDATE ob_ticket_line SET stock_taken=NULL");
    ASSERT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=11"), 8);

    db().restoreStockForSale("sale-1");
    // A second restore that added the 2 again would leave 12.
    db().restoreStockForSale("sale-1");
    EXPECT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=11"), 10);
}

TEST(LocalSales, FailingStatementLeavesNothingBehind)
{
    db().upsertCatalogItem(item(1, 11, "Funda", 10, true), std::nullopt);
    ASSERT_TRUE(db().insertSale("before", "APP0001", 1, std::nullopt, 5, envelope({}), {{item(1, 11, "Funda"), 1}}));

    // Each step in turn fails for real; the sale must then be in none of the tables.
    const QStringList failingTables = {"ob_ticket", "ob_ticket_line", "ob_spool"};
    for (const QString& table : failingTables) {
        SCOPED_TRACE(table.toStdString());
        // The trigger is bound to sale-2, so the earlier sale is not involved; %2 is the uuid
        // column, which the line table calls sale_uuid. RAISE(ABORT) undoes the failing statement
        // but leaves the transaction open, so rows written by earlier steps vanish only if
        // insertSale rolls back itself.
        run(QStringLiteral("CREATE TRIGGER fail_%1 BEFORE INSERT ON %1 WHEN new.%2='sale-2' "
                           "BEGIN SELECT RAISE(ABORT, 'disk says no'); END")
                .arg(table, table == "ob_ticket_line" ? "sale_uuid" : "uuid"));
        EXPECT_FALSE(db().insertSale("sale-2", "APP0002", 1, std::nullopt, 10, envelope({}),
                                     {{item(1, 11, "Funda"), 3}}));
        run(QStringLiteral("DROP TRIGGER fail_%1").arg(table));

        EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket WHERE uuid='sale-2'"), 0);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket_line WHERE sale_uuid='sale-2'"), 0);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_spool WHERE uuid='sale-2'"), 0);
        // The first sale took one of ten. A stock of 6 here would mean that the failed sale kept
        // its three.
        EXPECT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=11"), 9);
    }
    // The earlier sale is untouched and the store still works.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket"), 1);
    EXPECT_TRUE(db().insertSale("sale-3", "APP0002", 1, std::nullopt, 10, envelope({}), {{item(1, 11, "Funda"), 3}}));
    EXPECT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=11"), 6);
}

TEST(LocalSales, DisplayRecordFollowsKindAndPayments)
{
    struct Case {
        const char* label;
        QJsonObject kind;
        QJsonArray payments;
        QString status;
        QString paymentStatus;
    };
    // The total is 30 in each case, so cash of 30 or 50 counts as paid, 10 as partial and none as
    // due. Quotations are drafts and parked sales are final; what sets them apart is a separate
    // key, checked after the loop.
    const QList<Case> cases = {
        {"final paid", {{"status", "final"}}, cash(30), "final", "paid"},
        {"final overpaid", {{"status", "final"}}, cash(50), "final", "paid"},
        {"final partly paid", {{"status", "final"}}, cash(10), "final", "partial"},
        {"draft", {{"status", "draft"}}, {}, "draft", "due"},
        {"quotation", {{"status", "draft"}, {"is_quotation", true}}, {}, "draft", "due"},
        {"parked", {{"status", "final"}, {"is_suspend", 1}}, {}, "final", "due"},
    };
    addLocation(1, "Centro", R"({"id":1})");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Uuids run from s1 in list order; the checks after the loop rely on the quotation being
        // s5 and the parked sale s6, so a new case belongs at the end.
        const QString uuid = QStringLiteral("s%1").arg(++n);
        ASSERT_TRUE(db().insertSale(uuid, "APP", 1, std::nullopt, 30, envelope(c.kind, c.payments), {}));
        const QJsonObject record = object(text("SELECT payload FROM ob_ticket WHERE uuid=?", {uuid}).toUtf8());
        EXPECT_EQ(record.value("status").toString(), c.status);
        EXPECT_EQ(record.value("payment_status").toString(), c.paymentStatus);
        EXPECT_EQ(record.value("payment_lines").toArray(), c.payments);
        // isNull is false for a missing key, so this requires contact_id to be present with an
        // explicit null.
        EXPECT_TRUE(record.value("contact_id").isNull());
        EXPECT_EQ(record.value("contact_name").toString(), "Cliente");
        EXPECT_FALSE(record.contains("contact"));
        EXPECT_EQ(record.value("location").toObject(), QJsonObject({{"id", 1}}));
        // The stored location record has only an id. The business name is taken from that record,
        // not from the location's own name Centro, and so stays empty.
        EXPECT_EQ(record.value("business_name").toString(), "");
    }
    const QJsonObject quotation = object(text("SELECT payload FROM ob_ticket WHERE uuid='s5'").toUtf8());
    EXPECT_EQ(quotation.value("sub_status").toString(), "quotation");
    const QJsonObject parked = object(text("SELECT payload FROM ob_ticket WHERE uuid='s6'").toUtf8());
    EXPECT_EQ(parked.value("is_suspend").toInt(), 1);
}

TEST(LocalSales, CounterRecordIsStoredAsTheTextFormStoresIt)
{
    // Names and codes that JSON must escape, in any script; amounts that are
    // whole, fractional, tiny and huge.
    QJsonObject sale = object(envelope({}, cash(30)).toUtf8()).value("sells").toArray().first().toObject();
    sale.insert("sale_note", "línea \"uno\"\n\tdos \\ tres");
    // Quotes, backslashes and control characters have to be escaped, while the Arabic text and the
    // emoji, which lies outside the basic plane, have to come through unchanged.
    CatalogItem odd = item(3, 31, QString::fromUtf8("Funda \"pro\" \\ 5\" \x01\x1f\n\t\r\b\f · عربي 📱"), 5, true);
    odd.sku = "A\"B\\C";
    // The sum is 0.30000000000000004, so it survives only if it is written with full double
    // precision.
    odd.price = 0.1 + 0.2;
    // The id is 2^53 + 1, the first whole number a double cannot hold; passing through one would
    // turn it into 9007199254740992.
    CatalogItem big = item(4, 9007199254740993LL, "Pantalla", 5, false);
    big.price = 1e21;
    CatalogItem gift = item(5, 51, "Regalo", 5, false);
    gift.price = -0.0;
    const QList<AppDatabase::SaleLine> lines = {{item(1, 11, "Funda", 10, true), 2},
                                                {odd, 1.5},
                                                {big, 1e-7},
                                                {gift, 0}};
    addLocation(1, "Centro", R"({"id":1,"name":"Centro"})");
    const LocalContact ana{7, "Ana \"la\" Ñ", "customer", "6000", 0, 0, false};

    ASSERT_TRUE(db().insertSale("as-text", "APP0001", 1, ana, 30, json(QJsonObject{{"sells", QJsonArray{sale}}}), lines));
    ASSERT_TRUE(db().insertSale("as-object", "APP0001", 1, ana, 30, sale, lines));
    // The trailing 77 is the server id of the sale being edited; it turns the outbox entry into a
    // sell_update.
    ASSERT_TRUE(db().insertSale("update", "APP0002", 1, ana, 30, sale, lines, 77));

    // The sale's uuid and the time of its insert can differ between two otherwise equal sales, so
    // both are dropped before comparing.
    const auto stored = [](const char* sql, const QString& uuid) {
        QJsonObject record = object(text(sql, {uuid}).toUtf8());
        record.remove("uuid");
        record.remove("transaction_date");
        return record;
    };
    // Strict JSON, as SQLite's own JSON functions read the records.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket WHERE json_valid(payload)"), 3);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_spool WHERE json_valid(payload)"), 3);
    const char* ticket = "SELECT payload FROM ob_ticket WHERE uuid=?";
    const QJsonObject record = stored(ticket, "as-object");
    EXPECT_EQ(record, stored(ticket, "as-text"));
    const QJsonArray sold = record.value("sell_lines").toArray();
    ASSERT_EQ(sold.size(), 4);
    // Whole objects are compared, so an added or missing key fails too. The one catalogue name
    // fills both name keys, and the one price both price keys.
    EXPECT_EQ(sold.at(1).toObject(), QJsonObject({{"product_id", 3}, {"variation_id", 31}, {"product_name", odd.name},
                                                  {"name", odd.name}, {"sku", odd.sku}, {"quantity", 1.5},
                                                  {"unit_price", 0.1 + 0.2}, {"unit_price_inc_tax", 0.1 + 0.2}}));
    EXPECT_EQ(sold.at(2).toObject().value("variation_id").toInteger(), 9007199254740993LL);
    EXPECT_EQ(sold.at(2).toObject().value("unit_price").toDouble(), 1e21);
    EXPECT_EQ(sold.at(2).toObject().value("quantity").toDouble(), 1e-7);
    EXPECT_EQ(sold.at(3).toObject().value("unit_price"), QJsonValue(0));
    EXPECT_EQ(sold.at(3).toObject().value("quantity"), QJsonValue(0));
    EXPECT_EQ(record.value("contact_name").toString(), ana.name);

    const char* outbox = "SELECT payload FROM ob_spool WHERE uuid=?";
    // Compared as text, so the two overloads must also agree on key order and number format, not
    // just on content.
    EXPECT_EQ(text(outbox, {"as-object"}), text(outbox, {"as-text"}));
    EXPECT_EQ(object(text(outbox, {"as-object"}).toUtf8()), QJsonObject({{"sells", QJsonArray{sale}}}));
    EXPECT_EQ(object(text(outbox, {"update"}).toUtf8()),
              QJsonObject({{"id", 77}, {"sell", QJsonObject{{"sells", QJsonArray{sale}}}}}));
    EXPECT_EQ(text("SELECT kind FROM ob_spool WHERE uuid='update'"), "sell_update");
}

TEST(LocalSales, ServerCopyOfLocalSaleIsFiledOnce)
{
    ASSERT_TRUE(db().insertSale("local-1", "APP0001", 1, std::nullopt, 20, envelope({}, cash(20)), {}));
    // The ack gives the local row its server id, which is how the copies cached below find it.
    db().markOutboxAcked("local-1", 900, QStringLiteral("F-900"));

    const QJsonObject server = object(R"({"id":900,"location_id":1,"contact_id":3,
        "sell_lines":[{"product_id":5,"variation_id":9,"product_name":"Cable","quantity":2,"unit_price_inc_tax":0,"unit_price":12.5}]})");
    db().cacheRemoteSale(900, "F-900", "Ana", 25, "2025-03-01 10:00:00", server);
    db().cacheRemoteSale(900, "F-900", "Ana", 25, "2025-03-01 10:00:00", server);

    const QList<LocalSale> sales = db().sales(50);
    ASSERT_EQ(sales.size(), 1);
    EXPECT_EQ(sales.first().uuid, "local-1");
    EXPECT_EQ(sales.first().serverId, 900);
    EXPECT_EQ(sales.first().status, "synced");
    EXPECT_EQ(sales.first().total, 25);
    // unit_price_inc_tax is 0 in the server line, so the price falls back to unit_price, 12.5.
    EXPECT_EQ(real("SELECT price FROM ob_ticket_line WHERE sale_uuid='local-1'"), 12.5);
    EXPECT_EQ(db().contactInvoiceCounts().value(3), 1);

    // A copy filed twice by an earlier version is folded into the local row.
    run("INSERT INTO ob_ticket(uuid,invoice_no,total,status,server_id,created_at) "
        "VALUES('srv-900','F-900',25,'synced',900,'x')");
    // Two rows share server id 900 at this point: local-1 and srv-900, the uuid form that a copy
    // without a local row gets.
    db().cacheRemoteSale(900, "F-900", "Ana", 25, "2025-03-01 10:00:00", server);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket WHERE server_id=900"), 1);
}

// The per-customer counts ("Más facturas" in Contactos) are kept in memory
// once read: sales a sync brings, or one now another customer's, count at
// once, not after the program starts again.
TEST(LocalSales, ServerSalesCachedCountForTheirCustomerAtOnce)
{
    const auto sale = [](qint64 id, qint64 contact) {
        return AppDatabase::ServerSaleCopy{id, QStringLiteral("F-%1").arg(id), QStringLiteral("Ana"), 10,
                                           QStringLiteral("2025-03-01 10:00:00"),
                                           QJsonObject{{"id", id}, {"location_id", 1}, {"contact_id", contact}}};
    };
    // Reading the counts before the first write is what puts them in memory; without it the later
    // reads could count from the rows and the test would prove nothing.
    EXPECT_EQ(db().contactInvoiceCounts().value(3), 0);
    db().cacheRemoteSales({sale(901, 3), sale(902, 3)});
    EXPECT_EQ(db().contactInvoiceCounts().value(3), 2);
    db().cacheRemoteSale(902, "F-902", "Luis", 10, "2025-03-01 10:00:00", sale(902, 4).raw);
    EXPECT_EQ(db().contactInvoiceCounts().value(3), 1);
    EXPECT_EQ(db().contactInvoiceCounts().value(4), 1);
}

TEST(LocalSales, ServerSalesCachedUnderServerId)
{
    const QJsonObject first = object(R"({"sell_lines":[{"product_id":1,"variation_id":2,"name":"A","quantity":1}]})");
    // The second line has a text product_id, which is stored as NULL rather than as a made-up id,
    // and the line is still kept.
    const QJsonObject second = object(R"({"sell_lines":[{"product_id":3,"variation_id":4,"name":"B","quantity":2},
                                                       {"product_id":"x","name":"C","quantity":"1.5"}]})");
    db().cacheRemoteSale(77, "F-77", "Luis", 10, "d1", first);
    db().cacheRemoteSale(77, "F-77b", "Luis", 12, "d2", second);

    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket"), 1);
    EXPECT_EQ(text("SELECT invoice_no FROM ob_ticket WHERE uuid='srv-77'"), "F-77b");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket_line WHERE sale_uuid='srv-77'"), 2);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket_line WHERE sale_uuid='srv-77' AND product_id IS NULL"), 1);

    run("INSERT INTO ob_ticket(uuid,invoice_no,total,status,server_id,created_at) VALUES('z','N',1,'queued',0,'x')");
    const QList<LocalSale> sales = db().sales(10);
    ASSERT_EQ(sales.size(), 2);
    EXPECT_EQ(sales.first().uuid, "z");
    EXPECT_FALSE(sales.first().serverId.has_value());
    EXPECT_FALSE(sales.first().lastError.has_value());
}

// A list reload brings mostly sales that did not change: they are not
// written again, while a changed one is, and a batch of sales naming the
// same product all get its name from the catalogue.
TEST(LocalSales, ReloadedServerSalesAreWrittenOnlyWhenChanged)
{
    db().upsertCatalogItem(item(5, 9, "Cable USB"), std::nullopt);
    const QJsonObject sale = object(R"({"sell_lines":[{"product_id":5,"variation_id":9,"quantity":1}]})");
    const QList<AppDatabase::ServerSaleCopy> page{{81, "F-81", "Ana", 10, "d1", sale}, {82, "F-82", "Luis", 20, "d2", sale}};
    db().cacheRemoteSales(page);
    // Writing a sale again replaces its lines and gives them new ids, so an unchanged id list
    // shows that nothing was written.
    const QString linesBefore = text("SELECT group_concat(id) FROM ob_ticket_line ORDER BY id");
    EXPECT_EQ(text("SELECT group_concat(name) FROM ob_ticket_line"), "Cable USB,Cable USB");

    db().cacheRemoteSales(page);
    EXPECT_EQ(text("SELECT group_concat(id) FROM ob_ticket_line ORDER BY id"), linesBefore);

    QList<AppDatabase::ServerSaleCopy> changed = page;
    changed[1].total = 25;
    db().cacheRemoteSales(changed);
    EXPECT_EQ(real("SELECT total FROM ob_ticket WHERE server_id=82"), 25);
    EXPECT_EQ(real("SELECT total FROM ob_ticket WHERE server_id=81"), 10);
    EXPECT_NE(text("SELECT group_concat(id) FROM ob_ticket_line ORDER BY id"), linesBefore);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket_line"), 2);

    // A row that is no longer a plain server copy is written over as before.
    run("UPDATE ob_ticket SET status='queued' WHERE server_id=81");
    // The copy for 81 equals the one cached before, so comparing contents alone would skip it; its
    // changed status is what forces the write.
    db().cacheRemoteSales(changed);
    EXPECT_EQ(text("SELECT status FROM ob_ticket WHERE server_id=81"), "synced");
}

TEST(LocalSales, SalesOfContactFallBackToName)
{
    run("INSERT INTO ob_ticket(uuid,contact_id,contact_name,total,status,created_at,payload) "
        "VALUES('a',0,'Mariana',1,'synced','x','{\"n\":1}'), ('b',0,'Pedro',1,'synced','x','not json')");
    // Neither row has a customer id, so the name decides: "Ana" is found inside "Mariana",
    // ignoring case, and not in "Pedro".
    EXPECT_EQ(db().salesForContact(5, "Ana", 10).size(), 1);
    // An empty name must match nothing, although every name contains it.
    EXPECT_TRUE(db().salesForContact(5, "", 10).isEmpty());
}

TEST(InvoicePayloads, CompletesRecordsFromLocalData)
{
    db().upsertCatalogItem(item(5, 9, "Cable USB"), std::nullopt);
    db().upsertContact({3, "Ana", "customer", "6000", 0, 0, false}, std::nullopt);
    addLocation(1, "Centro", R"({"id":1,"name":"Centro","landmark":"Calle 5"})");
    addLocation(2, "Norte", R"({"id":2,"name":"Norte"})");

    // The queued form names things differently: products, qty and payments become sell_lines,
    // quantity and payment_lines in the record, and unit_price also fills unit_price_inc_tax.
    const QJsonObject env = object(R"({"sells":[{"location_id":1,"contact_id":3,
        "products":[{"product_id":5,"variation_id":9,"qty":2,"unit_price":3}],"payments":[{"amount":6}]}]})");
    // Invoice number, contact name and total come from the arguments, since the sale has none of
    // them, while the contact's phone, the product name and the sku come from the store by id.
    const QJsonObject record = db().hydrateInvoicePayload(env, QString("F1"), QString("X"), 25.0);
    const QJsonObject line = record.value("sell_lines").toArray().first().toObject();
    EXPECT_EQ(line.value("quantity").toInt(), 2);
    EXPECT_EQ(line.value("unit_price_inc_tax").toInt(), 3);
    EXPECT_EQ(line.value("product_name").toString(), "Cable USB");
    EXPECT_EQ(line.value("sku").toString(), "SKU9");
    EXPECT_EQ(record.value("payment_lines").toArray().size(), 1);
    EXPECT_EQ(record.value("invoice_no").toString(), "F1");
    EXPECT_EQ(record.value("final_total").toDouble(), 25);
    EXPECT_EQ(record.value("contact").toObject().value("mobile").toString(), "6000");
    EXPECT_EQ(record.value("contact_name").toString(), "X");
    EXPECT_EQ(record.value("business_name").toString(), "Centro");
    EXPECT_FALSE(record.contains("sells"));

    // Kept as given: a number as invoice, a total, a null contact, a short location record.
    const QJsonObject kept = db().hydrateInvoicePayload(
        object(R"({"invoice_no":1042,"final_total":30,"contact":null,"contact_id":3,"location_id":2,
                   "location":{"id":2,"name":"old"},"sell_lines":[{"product_name":"","name":"N","product":{"name":"P"}}]})"),
        QString("F1"), std::nullopt, 25.0);
    // Filling in must not overwrite: the arguments offer F1 and 25, contact_id 3 could supply Ana,
    // and location 2 is stored as Norte, yet the values already in the record stay.
    EXPECT_EQ(kept.value("invoice_no").toInt(), 1042);
    EXPECT_EQ(kept.value("final_total").toInt(), 30);
    EXPECT_TRUE(kept.value("contact").isNull());
    EXPECT_EQ(kept.value("location").toObject().value("name").toString(), "old");
    // An empty product_name counts as missing; the nested product's name P is then preferred to
    // the line's own N.
    EXPECT_EQ(kept.value("sell_lines").toArray().first().toObject().value("product_name").toString(), "P");

    EXPECT_FALSE(db().cachedSalePayload(QString("missing")).has_value());
    ASSERT_TRUE(db().insertSale("u1", "APP0001", 1, std::nullopt, 6, json(env), {{item(5, 9, "Cable USB"), 2}}));
    EXPECT_EQ(db().cachedSalePayload(QString("u1"))->value("sell_lines").toArray().size(), 1);
}

namespace {

// The counts as a customer sees them, read from the rows themselves: each
// server sale once, for the customer of its newest row the server did not
// refuse; each sale the server never numbered once. As "customer:count".
std::string countsFromRows()
{
    QStringList out;
    // The subquery picks one row per server id. status='rejected' sorts as 0 or 1, so rows not
    // refused come first and the highest id wins among them: a synced row 1 and a refused row 5
    // give row 1. If all are refused, the highest id wins. Sales with no positive server id bypass
    // the subquery and count singly.
    db().store()->query(QStringLiteral(
        "SELECT contact_id, COUNT(*) FROM ob_ticket t WHERE contact_id>0 AND (COALESCE(server_id,0)<=0 OR "
        "id=(SELECT k.id FROM ob_ticket k WHERE k.server_id=t.server_id ORDER BY k.status='rejected', k.id DESC LIMIT 1)) "
        "GROUP BY contact_id ORDER BY contact_id"),
        {}, [&](const SQLiteRow& row) { out << QStringLiteral("%1:%2").arg(row.int64(0)).arg(row.int64(1)); });
    return out.join(QLatin1Char(' ')).toStdString();
}

// Writes the in-memory counts in the same form as countsFromRows, so the two can be compared as
// text. QHash has no fixed order, hence the sort. A customer whose count fell to zero must be gone
// from the hash, since the SQL grouping gives no row for it.
std::string keptCounts()
{
    const QHash<qint64, qint64> counts = db().contactInvoiceCounts();
    QList<qint64> customers = counts.keys();
    std::sort(customers.begin(), customers.end());
    QStringList out;
    for (const qint64 customer : customers)
        out << QStringLiteral("%1:%2").arg(customer).arg(counts.value(customer));
    return out.join(QLatin1Char(' ')).toStdString();
}

} // namespace

// Once read, the per-customer counts are kept and moved only for the sales
// a write touches: every write that moves a sale between customers, adds or
// takes one leaves them as the rows say.
TEST(LocalSales, KeptCountsFollowEveryWriteThatMovesASale)
{
    const auto copy = [](qint64 id, qint64 contact) {
        return AppDatabase::ServerSaleCopy{id, QStringLiteral("F-%1").arg(id), QStringLiteral("Ana"), 10,
                                           QStringLiteral("2025-03-01 10:00:00"),
                                           QJsonObject{{"id", id}, {"location_id", 1}, {"contact_id", contact}}};
    };
    const auto customer = [](qint64 id) { return LocalContact{id, QStringLiteral("C%1").arg(id), "customer", "", 0, 0, false}; };
    const auto sell = [&](const QString& uuid, qint64 contact, std::optional<qint64> edits = std::nullopt) {
        return db().insertSale(uuid, "APP", 1, customer(contact), 10, envelope({}, cash(10)), {}, edits);
    };
    // This first read starts the kept counts; every later step has to adjust them.
    EXPECT_EQ(keptCounts(), "");

    // Steps build on each other, so their order matters. The page gives 3:2 4:1, the new sale 3:3
    // 4:1, and its ack changes nothing. The edit moves sale 900 to customer 4, giving 3:2 4:2; a
    // refusal moves it back, a retry forth and a discard back again. The acked edit of 901 then
    // gives 3:2 4:1 5:1, and the move of 902 gives 3:3 5:1.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"a page of the sales list", [&] { db().cacheRemoteSales({copy(900, 3), copy(901, 3), copy(902, 4)}); }},
        {"a sale made here", [&] { ASSERT_TRUE(sell("new-1", 3)); }},
        {"its ack", [&] { db().markOutboxAcked("new-1", 950, QStringLiteral("F-950")); }},
        {"an edit to another customer", [&] { ASSERT_TRUE(sell("edit-1", 4, 900)); }},
        {"the edit refused", [&] { db().markOutboxRejected(0, "edit-1", QStringLiteral("no")); }},
        {"the edit retried", [&] { db().retryOutbox("edit-1"); }},
        {"the edit discarded", [&] { db().discardOutbox("edit-1"); }},
        {"an edit acked", [&] { ASSERT_TRUE(sell("edit-2", 5, 901)); db().markOutboxAcked("edit-2", 901, std::nullopt); }},
        {"a sale now another's on the server", [&] { db().cacheRemoteSales({copy(902, 3)}); }},
        {"a sale listed before its ack came", [&] {
             // The server copy counts first, then the local sale as a second one, 5:3; the ack
             // shows that both are sale 960, and the count returns to 5:2.
             db().cacheRemoteSales({copy(960, 5)});
             ASSERT_TRUE(sell("new-2", 5));
             db().markOutboxAcked("new-2", 960, QStringLiteral("F-960"));
         }},
        {"a change queued with its server copy", [&] {
             // Sale 950 is new-1 from the second step; it now leaves customer 3 for customer 6.
             ASSERT_TRUE(db().cacheRemoteSaleWithOutbox(copy(950, 6), "edit-3", "sell_update", R"({"id":950})"));
         }},
    };
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        // An ASSERT inside a step returns from that lambda alone; this wrapper also stops the
        // test, since later steps need the earlier ones.
        ASSERT_NO_FATAL_FAILURE(step());
        EXPECT_EQ(keptCounts(), countsFromRows());
    }
    EXPECT_EQ(keptCounts(), "3:2 5:2 6:1");
}

// Counted whole (the first time they are asked for), sales edited here are
// taken once, for the customer of the row that is the sale: an edit waiting
// to be sent, not one the server refused; a sale whose every row was
// refused, for its newest.
TEST(LocalSales, AFullCountTakesEachSaleOnceForTheCustomerItHasNow)
{
    const auto copy = [](qint64 id, qint64 contact) {
        return AppDatabase::ServerSaleCopy{id, QStringLiteral("F-%1").arg(id), QStringLiteral("Ana"), 10,
                                           QStringLiteral("2025-03-01 10:00:00"),
                                           QJsonObject{{"id", id}, {"location_id", 1}, {"contact_id", contact}}};
    };
    const auto customer = [](qint64 id) { return LocalContact{id, QStringLiteral("C%1").arg(id), "customer", "", 0, 0, false}; };
    db().cacheRemoteSales({copy(900, 3), copy(901, 3), copy(902, 4), copy(903, 6)});
    // Sale 900 has an edit waiting, so it counts for customer 4; the edit of 901 is refused, so
    // that sale stays with customer 3.
    ASSERT_TRUE(db().insertSale("edit-900", "APP", 1, customer(4), 10, envelope({}), {}, 900));
    ASSERT_TRUE(db().insertSale("edit-901", "APP", 1, customer(5), 10, envelope({}), {}, 901));
    db().markOutboxRejected(0, "edit-901", QStringLiteral("no"));
    ASSERT_TRUE(db().insertSale("edit-903a", "APP", 1, customer(7), 10, envelope({}), {}, 903));
    ASSERT_TRUE(db().insertSale("edit-903b", "APP", 1, customer(8), 10, envelope({}), {}, 903));
    // Refuses every row of 903, the server copy included, so its newest row, edit-903b, decides
    // and customer 8 has the sale.
    run("UPDATE ob_ticket SET status='rejected' WHERE server_id=903");
    ASSERT_TRUE(db().insertSale("here", "APP", 1, customer(6), 10, envelope({}), {}));

    // The counts are first asked for here, after all the writes, so this tests the full count and
    // not the step by step adjustment.
    EXPECT_EQ(keptCounts(), countsFromRows());
    EXPECT_EQ(keptCounts(), "3:1 4:2 6:1 8:1");
}
