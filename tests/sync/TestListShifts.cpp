// Lists whose pages shift while a download reads them: a shop with a web
// store and other tills deletes, adds and hides records all day.

#include "SyncFixture.h"

#include "support/AwaitTask.h"

#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>

#include <functional>

using orbel::test::FakeBackend;
using namespace std::chrono_literals;

namespace {

struct ShiftRecords : SyncFixture {
    using SyncFixture::contact;
    using SyncFixture::product;
};

// Products 1..count, variation 1000 + id.
QList<QJsonObject> products(int count)
{
    QList<QJsonObject> out;
    for (int i = 1; i <= count; ++i) {
        out << ShiftRecords::product(i, QStringLiteral("P%1").arg(i), 1000 + i, 3);
    }
    return out;
}

QList<QJsonObject> contacts(int count)
{
    QList<QJsonObject> out;
    for (int i = 1; i <= count; ++i) {
        QJsonObject c = ShiftRecords::contact(i, QStringLiteral("C%1").arg(i));
        c.insert("updated_at", "2025-03-01 10:00:00");
        out << c;
    }
    return out;
}

struct Shift {
    const char* name;
    // Done on the server right after it served page 1.
    std::function<void(FakeBackend::ShiftingList&)> change;
    // Ids that must be stored after the download, and ids that must not.
    QList<qint64> kept;
    QList<qint64> gone;
    qint64 count;
};

} // namespace

// A full product download while the server's pages shift keeps every
// product still sold; only what the server stopped selling, or never
// listed, goes.
TEST_F(SyncFixture, ProductDownloadKeepsWhatIsStillSoldWhenPagesShift)
{
    const QList<Shift> cases{
        {"three of page 1 deleted",
         [](FakeBackend::ShiftingList& list) {
             for (qint64 id : {1, 2, 3}) {
                 list.remove(id);
             }
         },
         {101, 102, 103, 150},
         {7000},
         150},
        {"one inserted before page 1",
         [](FakeBackend::ShiftingList& list) { list.insert(0, ShiftRecords::product(500, "Nuevo", 1500, 1)); },
         {100, 101, 150, 500},
         {7000},
         151},
        {"one of page 1 hidden from sale, another deleted",
         [](FakeBackend::ShiftingList& list) {
             list.hideFromSale(5);
             list.remove(6);
         },
         {6, 101, 150},
         {5, 7000},
         149},
        {"one of page 1 deleted and one added at the end: the total holds",
         [](FakeBackend::ShiftingList& list) {
             list.remove(2);
             list.insert(list.records.size(), ShiftRecords::product(600, "Nuevo", 1600, 1));
         },
         {101, 150, 600},
         {7000},
         151},
        {"one of page 2 hidden from sale",
         [](FakeBackend::ShiftingList& list) { list.hideFromSale(120); },
         {101, 150},
         {120, 7000},
         149},
    };
    for (const Shift& shift : cases) {
        SCOPED_TRACE(shift.name);
        m_server.clearRoutes();
        serveAccount();
        auto list = m_server.onShiftingList("product", products(150), 100);
        run("DELETE FROM ob_sku");
        run("DELETE FROM ob_kv WHERE key LIKE 'products_%'");
        sync(QStringLiteral("bootstrap"));
        settle();
        ASSERT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 150);
        // A product the server no longer lists at all.
        run("INSERT INTO ob_sku(variation_id,product_id,name,sku,price,qty) VALUES(7,7000,'Retirado','R',1,1)");

        list->afterPage(1, shift.change);
        sync(QStringLiteral("manual"));
        settle();
        for (const qint64 id : shift.kept) {
            EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku WHERE product_id=?", {id}), 1) << "product " << id;
        }
        for (const qint64 id : shift.gone) {
            EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku WHERE product_id=?", {id}), 0)
                << "product " << id;
        }
        EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), shift.count);
    }
}

// A list that holds still is read once, also when its last page is full
// (the server then reports one page more, which comes back empty).
TEST_F(SyncFixture, ListOfWholePagesIsReadOnce)
{
    serveAccount();
    m_server.onShiftingList("product", products(200), 100);
    sync(QStringLiteral("bootstrap"));
    settle();
    EXPECT_EQ(m_server.requestCount("GET", "product"), 3);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 200);
}

// A list that never holds still removes nothing: every reading shifted.
TEST_F(SyncFixture, ProductListThatNeverHoldsStillRemovesNothing)
{
    serveAccount();
    auto list = m_server.onShiftingList("product", products(150), 100);
    sync(QStringLiteral("bootstrap"));
    settle();
    run("INSERT INTO ob_sku(variation_id,product_id,name,sku,price,qty) VALUES(7,7000,'Retirado','R',1,1)");
    std::function<void(FakeBackend::ShiftingList&)> churn;
    qint64 next = 1;
    // After either page, whichever the server answers first.
    churn = [&churn, &next](FakeBackend::ShiftingList& l) {
        l.remove(next++);
        l.afterPage(1, churn);
        l.afterPage(2, churn);
    };
    list->afterPage(1, churn);
    list->afterPage(2, churn);
    sync(QStringLiteral("manual"));
    settle();
    m_server.clearRoutes();
    EXPECT_EQ(m_server.requestCount("GET", "product"), 2 + 3 * 2);
    // Nothing the readings missed was swept: the one never listed stays too.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 151);
    EXPECT_EQ(db().meta("products_full_ok"), QStringLiteral("1"));
}

// The same shifts in the contacts: a contact skipped by a shifted page is
// read by the next reading, not left out for good behind the cursor.
TEST_F(SyncFixture, ContactDownloadReadsAgainWhenPagesShift)
{
    const QList<Shift> cases{
        {"three of page 1 deleted",
         [](FakeBackend::ShiftingList& list) {
             for (qint64 id : {1, 2, 3}) {
                 list.remove(id);
             }
         },
         {101, 102, 103, 150},
         {},
         150},
        {"one inserted before page 1",
         [](FakeBackend::ShiftingList& list) { list.insert(0, ShiftRecords::contact(500, "Nueva")); },
         {100, 101, 150, 500},
         {},
         151},
    };
    for (const Shift& shift : cases) {
        SCOPED_TRACE(shift.name);
        m_server.clearRoutes();
        m_server.clearRequests();
        serveAccount();
        run("DELETE FROM ob_party");
        run("DELETE FROM ob_kv WHERE key LIKE 'contacts_%'");
        auto list = m_server.onShiftingList("contactapi", contacts(150), 100);
        list->filterUpdatedAfter = true;
        list->afterPage(1, shift.change);
        sync(QStringLiteral("bootstrap"));
        settle();
        sync(QStringLiteral("manual"));
        settle();
        for (const qint64 id : shift.kept) {
            EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party WHERE id=?", {id}), 1) << "contact " << id;
        }
        EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party"), shift.count);
        EXPECT_EQ(db().meta("contacts_full_ok"), QStringLiteral("1"));
        // The next sync asked only for changes.
        const auto asked = m_server.requests("GET", "contactapi");
        ASSERT_FALSE(asked.isEmpty());
        EXPECT_TRUE(asked.last().queryValue("updated_after"));
    }
}

// The contacts cursor is the server's time: a till whose clock runs ahead
// of the server's still gets a contact changed after its last download.
TEST_F(SyncFixture, ContactsCursorFollowsTheServerClockNotThisComputers)
{
    serveAccount();
    m_server.setClockSkew(-10 * 60);
    auto list = m_server.onShiftingList("contactapi", contacts(20), 100);
    list->filterUpdatedAfter = true;
    sync(QStringLiteral("bootstrap"));
    settle();
    // Two minutes before the server's 09:20.
    EXPECT_EQ(db().meta("contacts_updated_after"), QStringLiteral("2025-03-10 09:18:00"));

    // Five minutes later (09:25 on the server, 09:35 here) a contact changes.
    m_clock->advance(5min);
    list->edit(5, QJsonObject{{"name", "Cinco nuevo"}});
    m_server.clearRequests();
    sync(QStringLiteral("manual"));
    settle();
    const auto asked = m_server.requests("GET", "contactapi");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().queryValue("updated_after"), QStringLiteral("2025-03-10 09:18:00"));
    EXPECT_EQ(text("SELECT name FROM ob_party WHERE id=5"), QStringLiteral("Cinco nuevo"));
    EXPECT_EQ(db().meta("contacts_updated_after"), QStringLiteral("2025-03-10 09:23:00"));
}

// A server that claims a thousand million pages and repeats its records on
// every page: the list ends at the first page that brings no record not
// already read. The download ends, keeps what it read, removes nothing on
// the word of such a list, and the splash shows where the list ended.
TEST_F(SyncFixture, ListClaimingEndlessPagesEndsAtThePageThatBringsNothingNew)
{
    serveAccount();
    run("INSERT INTO ob_sku(variation_id,product_id,name,sku,price,qty) VALUES(7,7000,'Guardado','R',1,1)");
    const QList<QJsonObject> first = products(3);
    m_server.on("GET", "product", [first](const FakeBackend::Request& request) {
        const int asked = request.queryValue("page").value_or("1").toInt();
        QJsonArray data;
        for (const QJsonObject& record : first) {
            data.append(record);
        }
        return FakeBackend::Reply::json(QJsonObject{
            {"data", data},
            {"meta", QJsonObject{{"current_page", asked}, {"per_page", 100}, {"last_page", 1000000000},
                                 {"total", 100000000000.0}}}});
    });
    QStringList details;
    QObject::connect(m_engine.get(), &SyncEngine::progressDetailChanged, m_engine.get(),
                     [&details, this] { details << m_engine->progressDetail(); });
    sync(QStringLiteral("bootstrap"));
    settle();
    EXPECT_LT(m_server.requestCount("GET", "product"), 30);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku WHERE product_id IN (1,2,3)"), 3);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku WHERE product_id=7000"), 1);
    EXPECT_TRUE(details.contains(QStringLiteral("Página 2 de 2 · 6 registros"))) << details.join(" | ").toStdString();
}

// A server that claims a thousand million pages and brings one new record on
// each, among repeats: the reading ends where the server's own count of
// records is read, not at the first page without news.
TEST_F(SyncFixture, ListBringingOneNewRecordAPageEndsAtTheServersCount)
{
    serveAccount();
    const QList<QJsonObject> repeated = products(10);
    m_server.on("GET", "product", [repeated](const FakeBackend::Request& request) {
        const int asked = request.queryValue("page").value_or("1").toInt();
        QJsonArray data;
        // Past 400 pages the server gives up, so that a reading without an
        // end still ends here.
        if (asked <= 400) {
            for (const QJsonObject& record : repeated) {
                data.append(record);
            }
            data.append(ShiftRecords::product(100 + asked, QStringLiteral("N%1").arg(asked), 5000 + asked, 1));
        }
        return FakeBackend::Reply::json(QJsonObject{
            {"data", data},
            {"meta", QJsonObject{{"current_page", asked}, {"per_page", 100}, {"last_page", 1000000000}, {"total", 40}}}});
    });
    QStringList details;
    QObject::connect(m_engine.get(), &SyncEngine::progressDetailChanged, m_engine.get(),
                     [&details, this] { details << m_engine->progressDetail(); });
    sync(QStringLiteral("bootstrap"));
    settle();
    // Page 30 brings the fortieth record; a few pages are asked ahead.
    EXPECT_LT(m_server.requestCount("GET", "product"), 40);
    EXPECT_EQ(integer("SELECT COUNT(DISTINCT product_id) FROM ob_sku"), 40);
    EXPECT_TRUE(details.contains(QStringLiteral("Página 30 de 30 · 330 registros"))) << details.join(" | ").toStdString();
}

// A product list answered with an empty body during a sync said nothing of
// the catalogue: every product stays, and the counter still sells offline.
TEST_F(SyncFixture, ProductListAnsweredWithAnEmptyBodyRemovesNothing)
{
    serveAccount();
    m_server.onShiftingList("product", products(150), 100);
    sync(QStringLiteral("bootstrap"));
    settle();
    ASSERT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 150);
    m_server.on("GET", "product", FakeBackend::Reply::raw(QByteArray(), 200, "application/json"));
    sync(QStringLiteral("manual"));
    settle();
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 150);
}
