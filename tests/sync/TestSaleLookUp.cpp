// The look-up of a sale sent without an answer: found on the server before it
// is posted again, never another till's sale, and its taxed total.
#include "SyncFixture.h"

#include "support/AwaitTask.h"
#include "support/QtWait.h"

#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>
#include <memory>
#include <utility>

using orbel::test::FakeBackend;
using namespace std::chrono_literals;

namespace {

using LookUpFixture = BootstrappedSyncFixture;

// A server that numbers each posted sale itself, keeps it as `listed` shapes
// it (from the sale and its id), loses the reply to the first one, and
// lists what it keeps.
void serveSalesLosingTheFirstReply(FakeBackend& server, QList<QJsonObject>& stored,
                                   std::function<void(QJsonObject&, qint64)> listed)
{
    auto dropNext = std::make_shared<bool>(true);
    server.on("POST", "sell", [&stored, listed, dropNext](const FakeBackend::Request& r) {
        QJsonObject sale = r.json().value("sells").toArray().first().toObject();
        listed(sale, stored.size());
        stored.append(sale);
        if (std::exchange(*dropNext, false))
            return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        return FakeBackend::Reply::json(sale);
    });
    server.on("GET", "sell", [&stored](const FakeBackend::Request& r) { return FakeBackend::pagedReply(stored, r, 100); });
}

// A sale whose reply was lost after the server stored it is looked for on
// the server before it is posted again: by its time, customer, location,
// total and lines, and by its number where the server echoes it (as this
// one does), so another till's sale with the same number is not taken for it.
TEST_F(LookUpFixture, SaleWithoutAnAnswerIsLookedUpBeforeItIsPostedAgain)
{
    QList<QJsonObject> stored;
    bool dropNext = false;
    bool answer503 = false;
    // The server's ids go on from case to case, as a server's do.
    qint64 idBase = 700;
    m_server.on("POST", "sell", [&](const FakeBackend::Request& r) {
        QJsonObject sale = r.json().value("sells").toArray().first().toObject();
        sale.insert("id", idBase + stored.size());
        sale.insert("final_total", 11.0);
        stored.append(sale);
        if (dropNext) {
            dropNext = false;
            // The sale is stored; the gateway answers "busy" for it, or the reply is lost.
            return answer503 ? FakeBackend::Reply::json(QJsonObject{{"message", "busy"}}, 503)
                             : FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        }
        return FakeBackend::Reply::json(sale);
    });
    m_server.on("GET", "sell", [&](const FakeBackend::Request& r) { return FakeBackend::pagedReply(stored, r, 100); });
    const auto storeSale = [&](const QString& uuid, const QJsonObject& sale) {
        ASSERT_TRUE(db().insertSale(uuid, sale.value("invoice_no").toString(), 1, std::nullopt, 11,
                                    QString::fromUtf8(QJsonDocument(QJsonObject{{"sells", QJsonArray{sale}}}).toJson()),
                                    {}));
    };
    const auto lookUpTwice = [&] {
        m_clock->advance(3min);
        sync(QStringLiteral("after-sale"));
        m_clock->advance(10min);
        sync(QStringLiteral("after-sale"));
    };
    const QJsonObject mine{{"invoice_no", "FAPP0501"}, {"transaction_date", "2025-03-10 09:31:05"},
                           {"location_id", 1}, {"contact_id", 5}, {"products", QJsonArray{}}};

    struct Case {
        const char* name;
        bool storedBeforeTheDrop;
        QJsonObject otherTill; // a sale of another till already on the server
        int posts;
        bool answered503 = false;
    };
    QJsonObject sameNumberOtherTime = mine;
    sameNumberOtherTime.insert("transaction_date", "2025-03-10 09:31:06");
    QJsonObject sameNumberOtherCustomer = mine;
    sameNumberOtherCustomer.insert("contact_id", 6);
    const Case cases[] = {
        {"stored, then the reply dropped", true, {}, 0},
        {"stored, then answered 503", true, {}, 0, true},
        // A sale a second apart, alike in all else, may be this one as the
        // server wrote it: the user compares, nothing is posted by itself.
        {"another till's number, another second", false, sameNumberOtherTime, 0},
        {"another till's number, another customer", false, sameNumberOtherCustomer, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stored.clear();
        idBase = 700 + 100 * (&c - cases);
        if (!c.otherTill.isEmpty()) {
            QJsonObject other = c.otherTill;
            other.insert("id", 650);
            other.insert("final_total", 11.0);
            stored.append(other);
        }
        const QString uuid = QStringLiteral("lost-%1").arg(&c - cases);
        storeSale(uuid, mine);
        // The first send: stored (or not), then the connection drops.
        dropNext = true;
        answer503 = c.answered503;
        if (!c.storedBeforeTheDrop) {
            m_server.on("POST", "sell", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
        }
        m_clock->clearPauses();
        sync(QStringLiteral("after-sale"));
        ASSERT_EQ(text("SELECT status FROM ob_spool WHERE uuid=?", {uuid}), "unsure") << stored.size() << " posts " << m_server.requestCount("POST", "sell");
        if (!c.storedBeforeTheDrop) {
            m_server.on("POST", "sell", [&](const FakeBackend::Request& r) {
                QJsonObject sale = r.json().value("sells").toArray().first().toObject();
                sale.insert("id", idBase + stored.size());
                stored.append(sale);
                return FakeBackend::Reply::json(sale);
            });
        }
        m_server.clearRequests();
        // Looked for a while after the send, and again later before it is posted again.
        lookUpTwice();
        EXPECT_EQ(m_server.requestCount("POST", "sell"), c.posts);
        EXPECT_GE(m_server.requestCount("GET", "sell"), 1);
        if (&c == &cases[2]) {
            EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid=?", {uuid}), "unsure");
            const QString reason = text("SELECT last_error FROM ob_spool WHERE uuid=?", {uuid});
            EXPECT_TRUE(AppDatabase::isSaleUndecidedText(reason)) << reason.toStdString();
            EXPECT_TRUE(reason.contains(QStringLiteral("09:31:06"))) << reason.toStdString();
            continue;
        }
        EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid=?", {uuid}), "acked");
        int mineOnServer = 0;
        for (const QJsonObject& s : stored) {
            mineOnServer += s.value("transaction_date") == mine.value("transaction_date")
                            && s.value("contact_id") == mine.value("contact_id");
        }
        EXPECT_EQ(mineOnServer, 1);
        EXPECT_EQ(integer("SELECT server_id FROM ob_ticket WHERE uuid=?", {uuid}), idBase + (c.storedBeforeTheDrop ? 0 : 1));
    }

    // When the server cannot be asked, the row waits: nothing is posted.
    storeSale(QStringLiteral("lost-ask"), mine);
    stored.clear();
    m_server.on("POST", "sell", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    sync(QStringLiteral("after-sale"));
    m_server.on("GET", "sell", [&](const FakeBackend::Request& r) {
        // The look-up (the day's sales of the location) fails; the year's sales still download.
        if (r.queryValue(QStringLiteral("location_id"))) {
            return FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 500);
        }
        return FakeBackend::pagedReply({}, r, 100);
    });
    m_server.clearRequests();
    lookUpTwice();
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 0);
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='lost-ask'"), "unsure");
}

// Two tills on one server sell the same item to the walk-in customer in the
// same second while offline. Their numbers differ (each till marks its own),
// and neither's look-up takes the other's sale, nor a server sale already
// matched to another sale of its own: a sale lost on its way is posted again.
TEST_F(LookUpFixture, TwoTillsSalesAreNeverTakenForEachOther)
{
    QList<QJsonObject> stored;
    bool renumber = false;
    bool dropNext = false;
    qint64 nextId = 900002; // 900001 is till B's
    m_server.on("POST", "sell", [&](const FakeBackend::Request& r) {
        if (dropNext) {
            dropNext = false; // lost before the server read it
            return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        }
        QJsonObject sale = r.json().value("sells").toArray().first().toObject();
        const qint64 id = nextId++;
        sale.insert("id", id);
        if (renumber)
            sale.insert("invoice_no", QStringLiteral("S%1").arg(id));
        sale.insert("final_total", 11.0);
        stored.append(sale);
        return FakeBackend::Reply::json(sale);
    });
    m_server.on("GET", "sell", [&](const FakeBackend::Request& r) { return FakeBackend::pagedReply(stored, r, 100); });
    const auto saleOf = [](const QString& number) {
        return QJsonObject{{"invoice_no", number}, {"transaction_date", "2025-03-10 09:31:05"}, {"location_id", 1},
                           {"contact_id", 1}, {"products", QJsonArray{QJsonObject{{"variation_id", 101}, {"quantity", 1}}}}};
    };
    const auto insert = [this](const QString& uuid, const QJsonObject& sale) {
        return db().insertSale(uuid, sale.value("invoice_no").toString(), 1, std::nullopt, 11,
                               QString::fromUtf8(QJsonDocument(QJsonObject{{"sells", QJsonArray{sale}}}).toJson()), {});
    };
    const auto lookUpTwice = [&] {
        sync(QStringLiteral("after-sale"));
        m_clock->advance(3min);
        sync(QStringLiteral("after-sale"));
        m_clock->advance(10min);
        sync(QStringLiteral("after-sale"));
        settle();
    };

    // Till B, another store of the same server, makes its sale; the server
    // keeps the number the till gave.
    orbel::test::endSyncWork(*m_engine);
    ASSERT_TRUE(db().activateScope(m_server.baseUrl(), QStringLiteral("caja-b"), 2));
    const QString numberB = db().nextLocalInvoiceNo(1);
    ASSERT_TRUE(db().activateScope(m_server.baseUrl(), QStringLiteral("cajero"), 1));
    QJsonObject saleB = saleOf(numberB);
    saleB.insert("id", 900001);
    saleB.insert("final_total", 11.0);
    stored.append(saleB);

    // Till A's sale, alike in all but its number, is lost on its way.
    const QString numberA = db().nextLocalInvoiceNo(1);
    EXPECT_NE(numberA, numberB);
    ASSERT_TRUE(insert("till-a", saleOf(numberA)));
    dropNext = true;
    lookUpTwice();
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='till-a'"), "acked");
    EXPECT_EQ(integer("SELECT server_id FROM ob_ticket WHERE uuid='till-a'"), 900002);
    EXPECT_EQ(stored.size(), 2);

    // A server that renumbers and keeps no till's number: the record already
    // matched to till A's first sale is not taken for its second.
    renumber = true;
    stored = {stored.last()};
    stored.first().insert("invoice_no", "S900002");
    ASSERT_TRUE(insert("till-a-2", saleOf(db().nextLocalInvoiceNo(1))));
    dropNext = true;
    lookUpTwice();
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='till-a-2'"), "acked");
    EXPECT_NE(integer("SELECT server_id FROM ob_ticket WHERE uuid='till-a-2'"), 900002);
    EXPECT_EQ(stored.size(), 2);
}

// A taxed sale: the server lists the total it computed with the tax on top
// of the lines' prices, and keeps a number of its own. The look-up matches
// the till's taxed total to it and takes that record; an untaxed total of
// the same lines is another sale.
// A server lists its sales its own way: totals and quantities with a
// decimal comma, or 20 a page whatever was asked and no paging at all. The
// look-up reads the figures as the loose readers do and the list on to an
// empty page: the stored sale is found, never posted a second time.
TEST_F(LookUpFixture, ASaleIsFoundInAListWrittenTheServersOwnWay)
{
    enum class Shape { decimalComma, twentyAPageWithoutMeta };
    for (const Shape shape : {Shape::decimalComma, Shape::twentyAPageWithoutMeta}) {
        SCOPED_TRACE(shape == Shape::decimalComma ? "decimal comma" : "20 a page, no meta");
        m_server.clearRequests();
        QList<QJsonObject> stored;
        // Other customers' sales of that day, listed first.
        for (int n = 0; n < 25; ++n) {
            stored.append(QJsonObject{{"id", 600 + n}, {"invoice_no", QStringLiteral("S%1").arg(600 + n)},
                                      {"transaction_date", "2025-03-10 08:00:00"}, {"location_id", 1},
                                      {"contact_id", 40 + n}, {"final_total", "3,00"},
                                      {"sell_lines", QJsonArray{QJsonObject{{"variation_id", 7}, {"quantity", "1,00"}}}}});
        }
        const bool comma = shape == Shape::decimalComma;
        // The server's ids go on from one shape to the next, as a server's do.
        const qint64 base = comma ? 900 : 1900;
        serveSalesLosingTheFirstReply(m_server, stored, [comma, base](QJsonObject& sale, qint64 count) {
            sale.insert("id", base + count);
            sale.insert("invoice_no", QStringLiteral("S%1").arg(base + count));
            sale.insert("final_total", comma ? QJsonValue("1.011,00") : QJsonValue(1011));
            QJsonArray lines;
            for (const QJsonValue& line : sale.take("products").toArray())
                lines.append(QJsonObject{{"variation_id", line.toObject().value("variation_id")},
                                         {"quantity", comma ? QJsonValue("2,00") : QJsonValue(2)}});
            sale.insert("sell_lines", lines);
        });
        if (shape == Shape::twentyAPageWithoutMeta) {
            m_server.on("GET", "sell", [&stored](const FakeBackend::Request& r) {
                const int page = r.queryValue("page").value_or("1").toInt();
                QJsonArray data;
                for (int i = (page - 1) * 20; i < std::min<int>(stored.size(), page * 20); ++i)
                    data.append(stored.at(i));
                return FakeBackend::Reply::json(QJsonObject{{"data", data}});
            });
        }
        const QJsonObject mine{{"invoice_no", "FAPP0951"}, {"transaction_date", "2025-03-10 10:20:00"},
                               {"location_id", 1}, {"contact_id", 5},
                               {"products", QJsonArray{QJsonObject{{"variation_id", 101}, {"quantity", 2}}}}};
        const QString uuid = shape == Shape::decimalComma ? QStringLiteral("comma") : QStringLiteral("no-meta");
        ASSERT_TRUE(db().insertSale(uuid, mine.value("invoice_no").toString(), 1, std::nullopt, 1011,
                                    QString::fromUtf8(QJsonDocument(QJsonObject{{"sells", QJsonArray{mine}}}).toJson()),
                                    {}));
        sync(QStringLiteral("after-sale"));
        ASSERT_EQ(text("SELECT status FROM ob_spool WHERE uuid=?", {uuid}), "unsure");
        m_clock->advance(3min);
        sync(QStringLiteral("after-sale"));
        m_clock->advance(10min);
        sync(QStringLiteral("after-sale"));
        EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid=?", {uuid}), "acked")
            << text("SELECT last_error FROM ob_spool WHERE uuid=?", {uuid}).toStdString();
        EXPECT_EQ(integer("SELECT server_id FROM ob_ticket WHERE uuid=?", {uuid}), base + 25);
        EXPECT_EQ(m_server.requestCount("POST", "sell"), 1);
    }
}

TEST_F(LookUpFixture, ATaxedSaleIsFoundByTheTotalTheServerKeepsWithItsTax)
{
    constexpr double rate = 7.0; // tax 3 of the business
    QList<QJsonObject> stored;
    serveSalesLosingTheFirstReply(m_server, stored, [rate](QJsonObject& sale, qint64 count) {
        double subtotal = 0;
        QJsonArray lines;
        for (const QJsonValue& value : sale.value("products").toArray()) {
            const QJsonObject line = value.toObject();
            subtotal += line.value("quantity").toDouble() * line.value("unit_price").toDouble();
            lines.append(QJsonObject{{"variation_id", line.value("variation_id")}, {"quantity", line.value("quantity")}});
        }
        const double tax = sale.value("tax_rate_id").toInt() == 3 ? std::round(subtotal * rate) / 100.0 : 0.0;
        sale.insert("id", 800 + count);
        sale.insert("invoice_no", QStringLiteral("S%1").arg(800 + count));
        sale.insert("tax_amount", QString::number(tax, 'f', 4));
        sale.insert("final_total", QString::number(subtotal + tax, 'f', 4));
        sale.insert("sell_lines", lines);
        sale.remove("products");
    });
    const auto saleAt = [](const char* when, bool taxed) {
        QJsonObject sale{{"invoice_no", "FAPP0901"}, {"transaction_date", when}, {"location_id", 1}, {"contact_id", 1},
                         {"products", QJsonArray{QJsonObject{{"variation_id", 101}, {"quantity", 2}, {"unit_price", 5.5}}}}};
        if (taxed)
            sale.insert("tax_rate_id", 3);
        return sale;
    };
    const auto insert = [this](const QString& uuid, const QJsonObject& sale, double total) {
        return db().insertSale(uuid, sale.value("invoice_no").toString(), 1, std::nullopt, total,
                               QString::fromUtf8(QJsonDocument(QJsonObject{{"sells", QJsonArray{sale}}}).toJson()), {});
    };

    // An untaxed sale of the same lines, an earlier second, already there.
    QJsonObject untaxed = saleAt("2025-03-10 09:40:00", false);
    untaxed.insert("id", 799);
    untaxed.insert("final_total", "11.0000");
    untaxed.insert("sell_lines", QJsonArray{QJsonObject{{"variation_id", 101}, {"quantity", 2}}});
    stored.append(untaxed);

    ASSERT_TRUE(insert("taxed", saleAt("2025-03-10 09:40:00", true), 11.77));
    sync(QStringLiteral("after-sale"));
    ASSERT_EQ(text("SELECT status FROM ob_spool WHERE uuid='taxed'"), "unsure");
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.last().value("final_total").toString(), "11.7700");
    m_clock->advance(3min);
    sync(QStringLiteral("after-sale"));
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='taxed'"), "acked");
    EXPECT_EQ(integer("SELECT server_id FROM ob_ticket WHERE uuid='taxed'"), 801);
    EXPECT_EQ(text("SELECT invoice_no FROM ob_ticket WHERE uuid='taxed'"), "S801");
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 1);
    EXPECT_EQ(stored.size(), 2);
}

// A server that lists the customer as an object ("contact": {id, name}) in
// place of "contact_id", and numbers its sales itself: the look-up reads the
// customer there, takes the till's sale, and never another customer's sale
// of the same second.
TEST_F(LookUpFixture, TheCustomerIsReadWhereTheListPutsIt)
{
    QList<QJsonObject> stored;
    serveSalesLosingTheFirstReply(m_server, stored, [](QJsonObject& sale, qint64 count) {
        sale.insert("id", 950 + count);
        sale.insert("invoice_no", QStringLiteral("S%1").arg(950 + count));
        sale.insert("final_total", 11.0);
        sale.insert("contact", QJsonObject{{"id", sale.take("contact_id")}, {"name", "Ana Pérez"}});
    });
    const QJsonObject mine{{"invoice_no", "FAPP0701"}, {"transaction_date", "2025-03-10 10:15:00"}, {"location_id", 1},
                           {"contact_id", 5}, {"products", QJsonArray{}}};
    // Another customer's sale of the same second and total, already there.
    QJsonObject other = mine;
    other.remove("contact_id");
    other.insert("contact", QJsonObject{{"id", 6}, {"name", "Luis Gómez"}});
    other.insert("id", 940);
    other.insert("invoice_no", "S940");
    other.insert("final_total", 11.0);
    stored.append(other);
    ASSERT_TRUE(db().insertSale("contact-object", mine.value("invoice_no").toString(), 1, std::nullopt, 11,
                                QString::fromUtf8(QJsonDocument(QJsonObject{{"sells", QJsonArray{mine}}}).toJson()), {}));
    sync(QStringLiteral("after-sale"));
    ASSERT_EQ(text("SELECT status FROM ob_spool WHERE uuid='contact-object'"), "unsure");
    m_clock->advance(3min);
    sync(QStringLiteral("after-sale"));
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='contact-object'"), "acked")
        << text("SELECT last_error FROM ob_spool WHERE uuid='contact-object'").toStdString();
    EXPECT_EQ(integer("SELECT server_id FROM ob_ticket WHERE uuid='contact-object'"), 951);
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 1);
}

} // namespace
