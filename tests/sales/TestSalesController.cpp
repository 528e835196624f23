/*
 * Drives SalesController against a fake backend and a local database, checking how it loads lists,
 * merges unsent tickets, sums totals and opens a single sale. A test typically sets filters or a
 * document mode, runs a load or open to its end with awaitTask, then compares the requests the
 * server recorded with the rows or detail the controller published. The seeded shop supplies the
 * expected invoice numbers. Order matters inside a test: an online load leaves sales in the local
 * cache, and later narrower or offline loads are judged against that cache. The record parsing
 * rules are static and are tested without the fixture.
 */
#include "SalesFixture.h"

#include "printing/InvoicePrintTemplate.h"
#include "sales/SalesController.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalSale.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"

#include <QDate>
#include <QJsonArray>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using orbel::test::SalesShop;

namespace salestest {
namespace {

class SalesControllerTest : public SalesFixture
{
protected:
    // The base setup has to run first, because the next step uses the shop. Seeding relative to
    // today keeps the sales inside the same date ranges on whatever day the tests run.
    void SetUp() override
    {
        SalesFixture::SetUp();
        shop->seedShop(QDate::currentDate());
    }

    // Keeps the order of the rows, so comparing the result with a list checks sorting as well as
    // membership.
    QStringList invoices() const
    {
        QStringList out;
        for (const RemoteSale& row : vm.rows())
            out << row.invoiceNo;
        return out;
    }

    SalesController vm;
};

// Sales cached by an earlier, wider load do not slip into a narrower one:
// the server's answer for the filters shown is the list.
TEST_F(SalesControllerTest, CachedSalesRespectTheListsFilters)
{
    // The wide load comes first to put F-8105 in the cache. Without it, its absence from the
    // narrower list would prove nothing.
    vm.filters().rangeIndex = 4;
    awaitTask(vm.load(token));
    ASSERT_TRUE(invoices().contains("F-8105"));
    vm.filters().rangeIndex = 0;
    awaitTask(vm.load(token));
    EXPECT_FALSE(invoices().contains("F-8104")) << invoices().join(", ").toStdString();
    EXPECT_FALSE(invoices().contains("F-8105")) << invoices().join(", ").toStdString();
    // Back to the wide range, where the cached partial and due sales fit the dates again and only
    // the payment filter can keep them out.
    vm.filters().rangeIndex = 4;
    vm.filters().paymentStatus = "paid";
    awaitTask(vm.load(token));
    EXPECT_EQ(invoices(), (QStringList{"F-8108", "F-8106"}));
}

TEST_F(SalesControllerTest, EachModeAsksForItsDocumentsAndKeepsOnlyThem)
{
    // The items are the query parameters particular to a mode, and listed holds the invoices
    // expected in display order.
    struct Case {
        const char* mode;
        QMap<QString, QString> items;
        QStringList listed;
    };
    // The drafts request carries no is_quotation, yet COT-8102 must not appear among the drafts,
    // although quotations are asked for with the same draft status.
    const QList<Case> cases = {
        {"sales", {{"status", "final"}, {"is_suspend", "0"}}, {"F-8108", "F-8107", "F-8106", "F-8104", "F-8105"}},
        {"drafts", {{"status", "draft"}}, {"BOR-8101"}},
        {"quotations", {{"status", "draft"}, {"is_quotation", "1"}}, {"COT-8102"}},
        {"suspended", {{"is_suspend", "1"}}, {"SUS-8103"}},
    };
    vm.filters().rangeIndex = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The recorded requests would otherwise pile up over the loop, and the check for exactly
        // one request would fail from the second mode on.
        server.clearRequests();
        vm.setDocumentMode(QString::fromLatin1(c.mode));
        awaitTask(vm.load(token));
        const auto request = server.requests("GET", "sell");
        ASSERT_EQ(request.size(), 1);
        // The whole map is compared, so an unexpected extra parameter fails too. Range 4, for
        // instance, must send no start or end date.
        QMap<QString, QString> expected = c.items;
        expected.insert("per_page", "50");
        expected.insert("order_by_date", "desc");
        expected.insert("page", "1");
        EXPECT_EQ(request.first().query(), expected);
        EXPECT_EQ(invoices(), c.listed);
        EXPECT_FALSE(vm.isLoading());
    }
}

TEST_F(SalesControllerTest, FiltersAndTrimmedSearchReachTheQuery)
{
    // Range 5 takes its limits from dateFrom and dateTo. Their time of day must be dropped, so
    // 2026-01-02 08:00 is sent as 2026-01-02.
    vm.filters().rangeIndex = 5;
    vm.filters().dateFrom = QDateTime(QDate(2026, 1, 2), QTime(8, 0));
    vm.filters().dateTo = QDateTime(QDate(2026, 1, 31), QTime(8, 0));
    vm.filters().paymentStatus = "partial";
    vm.filters().locationId = 2;
    vm.filters().shippingStatus = "ordered";
    vm.filters().source = "api";
    vm.filters().documentStatus = "ignored";
    vm.setSearch("  ana \n");
    awaitTask(vm.load(token));
    const QMap<QString, QString> query = server.requests("GET", "sell").first().query();
    EXPECT_EQ(query.value("start_date"), "2026-01-02");
    EXPECT_EQ(query.value("end_date"), "2026-01-31");
    EXPECT_EQ(query.value("payment_status"), "partial");
    EXPECT_EQ(query.value("location_id"), "2");
    EXPECT_EQ(query.value("shipping_status"), "ordered");
    EXPECT_EQ(query.value("source"), "api");
    EXPECT_EQ(query.value("search"), "ana");
    EXPECT_FALSE(query.contains("document_status"));
    EXPECT_EQ(vm.filterIndex(), 2);
    EXPECT_EQ(vm.rangeIndex(), 5);
}

TEST_F(SalesControllerTest, WithoutTokenOrOfflineOnlyLocalRowsShow)
{
    const qint64 local = storeLocalSale("u-1", "FACAPP0001", "Ana Pérez", 12.5);
    // A missing token is a finished load, not a failed one: nothing is asked, but hasLoaded turns
    // true and the local ticket is listed.
    awaitTask(vm.load(std::nullopt));
    EXPECT_TRUE(vm.hasLoaded());
    EXPECT_EQ(server.requestCount("GET", "sell"), 0);
    ASSERT_EQ(vm.rows().size(), 1);
    // A local ticket is listed under its negated id, so ticket 5 would be row -5 and cannot be
    // mistaken for a server sale with a positive id.
    EXPECT_EQ(vm.rows().first().id, -local);
    EXPECT_EQ(vm.rows().first().paymentStatus, "queued");
    EXPECT_FALSE(vm.isLoading());

    // This time the token is there and the connection is not. The outcome is the same, and being
    // offline must not be reported as an error.
    setOnline(false);
    awaitTask(vm.load(token));
    EXPECT_EQ(server.requestCount("GET", "sell"), 0);
    EXPECT_EQ(vm.rows().size(), 1);
    EXPECT_FALSE(vm.error());
    EXPECT_FALSE(vm.isLoading());
    EXPECT_EQ(InvoicePrintTemplate::shared().lastStatus(), "Sin formato guardado (hace falta conectarse una vez)");
}

// A sale made offline and paid, still to be sent: the strip counts it paid,
// and one taken in part counts as owed, as its own record says.
TEST_F(SalesControllerTest, UnsentSalesAreSummedByWhatTheirRecordSaysWasPaid)
{
    LocalContact person;
    person.id = 100;
    person.name = QStringLiteral("Ana");
    // Builds the stored record with a single payment. The sale total is passed to insertSale
    // separately, so the amount paid can differ from it.
    const auto sale = [](const char* invoice, const char* method, double amount) {
        return QJsonObject{{"invoice_no", invoice},
                           {"payments", QJsonArray{QJsonObject{{"method", method}, {"amount", amount}}}}};
    };
    ASSERT_TRUE(AppDatabase::shared().insertSale("u-p", "FACAPP0010", 1, person, 17, sale("FACAPP0010", "cash", 17), {}));
    ASSERT_TRUE(AppDatabase::shared().insertSale("u-q", "FACAPP0011", 1, person, 20, sale("FACAPP0011", "card", 5), {}));
    setOnline(false);
    awaitTask(vm.load(token));
    ASSERT_EQ(vm.rows().size(), 2);
    for (const RemoteSale& row : vm.rows())
        EXPECT_EQ(row.paymentStatus, "queued");
    // Both rows read "queued", so the split has to come from the payments. The first ticket has 17
    // of 17 paid and counts as paid. The second has 5 of 20, so its whole 20 is due, not 15, and
    // its 5 is not added to the paid sum. The two parts still add up to 37.
    EXPECT_DOUBLE_EQ(vm.totalAmount(), 37);
    EXPECT_DOUBLE_EQ(vm.totalPaid(), 17);
    EXPECT_DOUBLE_EQ(vm.totalDue(), 20);
}

TEST_F(SalesControllerTest, UnsentTicketFollowsServerRowsAndDuplicatesGiveWay)
{
    vm.filters().rangeIndex = 4;
    const qint64 local = storeLocalSale("u-2", "FACAPP0002", "Luis", 9);
    // A ticket the server already has (acknowledged) is not listed twice.
    storeLocalSale("u-3", "FACAPP0003", "Elena", 95);
    // Writing the server id by hand puts the ticket in the state it has once acknowledged, tied to
    // the sale the server lists as F-8106.
    AppDatabase::shared().store()->run("UPDATE ob_ticket SET server_id=8106, status='synced' WHERE uuid='u-3'");
    awaitTask(vm.load(token));
    const QStringList listed = invoices();
    EXPECT_EQ(listed.count("F-8106"), 1);
    EXPECT_FALSE(listed.contains("FACAPP0003"));
    // Must stop the test here, since calling last on an empty list is not allowed.
    ASSERT_FALSE(vm.rows().isEmpty());
    EXPECT_EQ(vm.rows().last().id, -local);
    EXPECT_EQ(vm.rows().last().raw.value("status").toString(), "final");
    EXPECT_EQ(vm.rows().last().raw.value("last_error").toString(), "");

    // The unsent ticket has status final, so it has to leave the list when the mode changes to
    // drafts, even with no new load.
    vm.setDocumentMode("drafts");
    vm.refreshLocalRows();
    for (const RemoteSale& row : vm.rows())
        EXPECT_NE(row.id, -local);
}

// A cached server sale keeps what its record says: offline a paid sale is
// not due, and a draft or held sale stays out of the sales mode.
TEST_F(SalesControllerTest, CachedServerSalesKeepTheirStatesOffline)
{
    vm.filters().rangeIndex = 4;
    // Each mode is loaded while online so that the cache holds all four kinds of document. The
    // offline checks below need them there to show that the modes still separate them.
    for (const char* mode : {"sales", "drafts", "quotations", "suspended"}) {
        vm.setDocumentMode(mode);
        awaitTask(vm.load(token));
    }
    setOnline(false);
    vm.setDocumentMode("sales");
    awaitTask(vm.load(token));
    // A lookup of a missing invoice gives an empty string, so the state checks below also fail
    // when the sale is not listed at all.
    QHash<QString, QString> states;
    for (const RemoteSale& row : vm.rows())
        states.insert(row.invoiceNo, row.paymentStatus);
    EXPECT_EQ(states.value("F-8108"), "paid");
    EXPECT_EQ(states.value("F-8104"), "partial");
    EXPECT_EQ(states.value("F-8105"), "due");
    for (const char* other : {"BOR-8101", "COT-8102", "SUS-8103"})
        EXPECT_FALSE(states.contains(other)) << other;
    EXPECT_EQ(vm.totalPaid(), 60 + 95);

    vm.setDocumentMode("drafts");
    vm.refreshLocalRows();
    EXPECT_EQ(invoices(), QStringList{"BOR-8101"});
    vm.setDocumentMode("quotations");
    vm.refreshLocalRows();
    EXPECT_EQ(invoices(), QStringList{"COT-8102"});
}

TEST_F(SalesControllerTest, AnEmptyTodayWidensToTheMonthOnce)
{
    // With no sales at all, the request for the month comes back empty as well. Exactly two
    // requests then show that the widening does not repeat.
    shop->sales.clear();
    vm.filters().rangeIndex = 0;
    awaitTask(vm.load(token));
    const auto requests = server.requests("GET", "sell");
    ASSERT_EQ(requests.size(), 2);
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    EXPECT_EQ(requests.at(0).queryValue("start_date"), today);
    // Adding 1 minus the day of the month gives its first day: on the 17th that is 16 days back.
    EXPECT_EQ(requests.at(1).queryValue("start_date"), QDate::currentDate().addDays(1 - QDate::currentDate().day()).toString("yyyy-MM-dd"));
    // The wider range is written back to the filters, so the range shown agrees with the one that
    // was asked for.
    EXPECT_EQ(vm.filters().rangeIndex, 3);
    EXPECT_EQ(vm.rangeIndex(), 3);
    EXPECT_FALSE(vm.isLoading());
}

TEST_F(SalesControllerTest, AFailedLoadShowsItsErrorOnlyWithNothingToShow)
{
    server.on("GET", "sell", FakeBackend::Reply::json(QJsonObject{{"message", "Fallo del servidor"}}, 500));
    awaitTask(vm.load(token));
    ASSERT_TRUE(vm.error());
    EXPECT_FALSE(vm.error()->isEmpty());
    EXPECT_FALSE(vm.isLoading());

    // One local ticket is now enough to show. The server still answers 500, but the load must
    // clear the earlier error and list the ticket.
    storeLocalSale("u-4", "FACAPP0004", "Ana", 3);
    awaitTask(vm.load(token));
    EXPECT_FALSE(vm.error());
    EXPECT_EQ(vm.rows().size(), 1);
}

TEST_F(SalesControllerTest, ASupersededLoadPublishesNothing)
{
    vm.filters().rangeIndex = 4;
    int calls = 0;
    // Answers from the query as the real list would, but holds back the first reply by 400 ms so
    // that it arrives after the second load has finished.
    server.on("GET", "sell", [&](const FakeBackend::Request& request) {
        QHash<QString, QString> query;
        for (const auto& [k, v] : request.queryItems)
            query.insert(k, v);
        FakeBackend::Reply reply = FakeBackend::pagedReply(shop->filtered(query), request, 50);
        if (++calls == 1)
            reply.delayed(400);
        return reply;
    });
    // Left running on purpose: the mode has to change while this request is still pending.
    auto first = vm.load(token);
    vm.setDocumentMode("drafts");
    awaitTask(vm.load(token));
    EXPECT_EQ(invoices(), QStringList{"BOR-8101"});
    // Waiting for the older load gives its late sales reply the chance to overwrite the drafts. It
    // must be discarded, and the loading flag must still end up off.
    awaitTask(std::move(first));
    EXPECT_EQ(invoices(), QStringList{"BOR-8101"});
    EXPECT_FALSE(vm.isLoading());
}

TEST(SalesControllerRules, ExtractListReadsEveryReplyShape)
{
    const QJsonObject a{{"id", 1}}, b{{"id", 2}};
    // The cases cover a plain array, a paginated object with data inside data, a fallback to sells
    // when data is empty, and a reply with no list. In the first, the 7 is not an object and is
    // dropped, leaving 2 entries.
    struct Case {
        const char* name;
        QJsonObject reply;
        int size;
    } cases[] = {
        {"data list", QJsonObject{{"data", QJsonArray{a, b, 7}}}, 2},
        {"paginated", QJsonObject{{"data", QJsonObject{{"data", QJsonArray{a}}}}}, 1},
        {"sells", QJsonObject{{"data", QJsonArray{}}, {"sells", QJsonArray{b}}}, 1},
        {"none", QJsonObject{{"message", "x"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SalesController::extractList(c.reply).size(), c.size);
    }
}

TEST(SalesControllerRules, MapSaleReadsLooseRecords)
{
    // The id is the one field a sale cannot do without. It may be text, but it must be a number
    // throughout: "12" is read as 12, while "12a" or no id gives no sale.
    EXPECT_EQ(SalesController::mapSale(QJsonObject{{"id", "12"}})->id, 12);
    EXPECT_FALSE(SalesController::mapSale(QJsonObject{{"id", "12a"}}));
    EXPECT_FALSE(SalesController::mapSale(QJsonObject{{"invoice_no", "F-1"}}));
    const RemoteSale bare = *SalesController::mapSale(QJsonObject{{"id", 7}});
    EXPECT_EQ(bare.invoiceNo, "#7");
    EXPECT_EQ(bare.contactName, QString::fromUtf8("—"));
    // An empty contact_name counts as missing, so the name comes from the nested contact. The
    // total may arrive as text.
    const RemoteSale supplier = *SalesController::mapSale(
        QJsonObject{{"id", 8}, {"contact_name", ""}, {"contact", QJsonObject{{"supplier_business_name", "Distribuidora"}}},
                    {"final_total", "12.50"}, {"payment_status", "partial"}});
    EXPECT_EQ(supplier.contactName, "Distribuidora");
    EXPECT_DOUBLE_EQ(supplier.total, 12.5);

    const auto url = [](const QJsonObject& o) { return SalesController::invoiceURL(o); };
    // Plain http is kept for localhost and raised to https for the shop host. Without a ready URL
    // one is built from the token, and an empty token gives none.
    EXPECT_EQ(url({{"invoice_url", "http://localhost:8000/i/1"}})->toString(), "http://localhost:8000/i/1");
    EXPECT_EQ(url({{"invoice_url", "http://tienda.example/i/1"}})->toString(), "https://tienda.example/i/1");
    EXPECT_EQ(url({{"invoice_url", "https://tienda.example/i/2"}})->toString(), "https://tienda.example/i/2");
    EXPECT_TRUE(url({{"invoice_token", "abc"}})->toString().endsWith("/invoice/abc"));
    EXPECT_FALSE(url({{"invoice_token", ""}}));
}

TEST_F(SalesControllerTest, TotalsArePlainSumsByExactStatus)
{
    vm.filters().rangeIndex = 4;
    // The capital letter is the point: the 7 enters the total but neither of the other sums, so
    // 384 exceeds 155 paid plus 222 due by exactly 7.
    shop->sales.append(SalesShop::sale(8200, "F-8200", "Otro", 7, "Paid", QDate::currentDate()));
    awaitTask(vm.load(token));
    EXPECT_DOUBLE_EQ(vm.totalAmount(), 60 + 107 + 95 + 80 + 35 + 7);
    EXPECT_DOUBLE_EQ(vm.totalPaid(), 60 + 95);       // "Paid" is not "paid"
    EXPECT_DOUBLE_EQ(vm.totalDue(), 107 + 80 + 35);  // a partial sale counts whole
}

// Adds one sale whose lines cover the catalog cases an open has to handle: a product unknown
// locally with two variations, one already stored, and one not for sale.
class SaleOpenTest : public SalesControllerTest
{
protected:
    void SetUp() override
    {
        SalesControllerTest::SetUp();
        storeLocation(1, "Casa Matriz");
        // Already in the local catalog, so opening the sale must not ask the server for product 9.
        CatalogItem known;
        known.productId = 9;
        known.variationId = 90;
        known.name = "Funda";
        AppDatabase::shared().upsertCatalogItem(known, std::nullopt);
        QJsonObject sale = SalesShop::sale(8300, "F-8300", "Ana Pérez", 30, "paid", QDate::currentDate());
        // Leaves the nested location object as the place to find the location id, which the open
        // needs to fill in the business name.
        sale.remove("location_id");
        sale.insert("location", QJsonObject{{"id", 1}});
        // Product 5 appears once as a number and once as text, and both forms must be recognised.
        sale.insert("sell_lines", QJsonArray{QJsonObject{{"product_id", 5}, {"variation_id", 50}, {"quantity", 1}},
                                             QJsonObject{{"product_id", "5"}, {"variation_id", 51}, {"quantity", 1}},
                                             QJsonObject{{"product_id", 9}, {"variation_id", 90}, {"quantity", 1}},
                                             QJsonObject{{"product_id", 6}, {"variation_id", 60}, {"quantity", 1}}});
        shop->sales.prepend(sale);
        // Gaps are deliberate: product 5 has no name, variation 50 has no sub_sku of its own, and
        // the "x" among the variations is not an object and has to be skipped.
        shop->products = {
            QJsonObject{{"id", 5}, {"sku", "P5"}, {"enable_stock", 0},
                        {"product_variations", QJsonArray{QJsonObject{{"variations", QJsonArray{
                            QJsonObject{{"id", 50}, {"sell_price_inc_tax", "4.50"}},
                            QJsonObject{{"id", 51}, {"sub_sku", "P5-B"}, {"sell_price_inc_tax", 5}}, "x"}}}}}},
            QJsonObject{{"id", 6}, {"name", "Servicio"}, {"not_for_selling", 1},
                        {"product_variations", QJsonArray{QJsonObject{{"variations", QJsonArray{QJsonObject{{"id", 60}}}}}}}},
        };
        // A warranty without a name gets a default label, while one without an id has no key to be
        // stored under and is left out.
        shop->warranties.append(QJsonObject{{"id", 3}});
        shop->warranties.append(QJsonObject{{"name", "sin id"}});
        row = *SalesController::mapSale(sale);
        // Set after mapping, so the row's date differs from the one in the sale record. The cached
        // ticket must keep the row's date.
        row.date = "2026-12-01 10:30:00";
    }
    RemoteSale row;
};

TEST_F(SaleOpenTest, OnlineOpenFetchesEnrichesCachesAndPrefetches)
{
    awaitTask(vm.open(row, token));
    EXPECT_TRUE(vm.showDetail());
    EXPECT_EQ(server.requestCount("GET", "sell/8300"), 1);
    const auto products = server.requests("GET", "product");
    ASSERT_EQ(products.size(), 1);
    // There is one id per line missing from the catalog, repeats included: 5 for variations 50 and
    // 51, then 6. Product 9 is known and not asked for.
    EXPECT_EQ(products.first().queryValue("product_ids"), "5,5,6");
    EXPECT_EQ(products.first().queryValue("per_page"), "50");
    EXPECT_EQ(server.requestCount("GET", "contactapi/100"), 1);
    EXPECT_EQ(server.requestCount("GET", "warranty"), 1);
    EXPECT_EQ(server.requestCount("GET", "sell/8300/print-receipt"), 1);

    const auto item = AppDatabase::shared().catalogItem(50);
    ASSERT_TRUE(item);
    // These are the fallbacks: a generic name, and the product's sku where the variation has none.
    // Variation 51 keeps its own P5-B.
    EXPECT_EQ(item->name, "Producto");
    EXPECT_EQ(item->sku, "P5");
    EXPECT_DOUBLE_EQ(item->price, 4.5);
    EXPECT_DOUBLE_EQ(item->qty, 0);
    EXPECT_FALSE(item->enableStock);
    EXPECT_EQ(AppDatabase::shared().catalogItem(51)->sku, "P5-B");
    EXPECT_FALSE(AppDatabase::shared().catalogItem(60)) << "a product not for sale gets no counter row";

    const QJsonObject detail = *vm.detail();
    EXPECT_EQ(detail.value("contact").toObject().value("email").toString(), "ana@example.com");
    EXPECT_EQ(detail.value("business_name").toString(), "Casa Matriz");
    EXPECT_EQ(detail.value("location").toObject().value("city").toString(), "Panamá");
    const QJsonObject warranties = detail.value("__warranties").toObject();
    EXPECT_EQ(warranties.value("1").toString(), "Garantía 90 días");
    EXPECT_EQ(warranties.value("2").toString(), "Un año");
    EXPECT_EQ(warranties.value("3").toString(), "Garantía");
    EXPECT_EQ(warranties.size(), 3);

    const auto cached = AppDatabase::shared().cachedSalePayload(qint64(8300));
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->contains("__warranties"));
    EXPECT_EQ(text("SELECT created_at FROM ob_ticket WHERE server_id=8300"), "2026-12-01 10:30:00");
    EXPECT_EQ(text("SELECT contact_name FROM ob_ticket WHERE server_id=8300"), "Ana Pérez");

    // Offline later, the same sale opens complete from the cache, asking nothing.
    setOnline(false);
    server.clearRequests();
    // A fresh controller holds no detail from the first open, so what it shows has to come from
    // the database.
    SalesController later;
    awaitTask(later.open(row, token));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(later.detail()->contains("__warranties"));
}

TEST_F(SaleOpenTest, UnsentSaleOpensLocallyWithoutAsking)
{
    const qint64 local = storeLocalSale("u-9", "FACAPP0009", "Luis", 14);
    // Lists the ticket without a load, which keeps the server's request log empty for the check
    // below.
    vm.refreshLocalRows();
    ASSERT_FALSE(vm.rows().isEmpty());
    const RemoteSale unsent = vm.rows().first();
    ASSERT_EQ(unsent.id, -local);
    awaitTask(vm.open(unsent, token));
    // Nothing is asked although a token is given, since the server does not know this sale yet.
    // The detail carries the same negated id as the row.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(vm.detail()->value("invoice_no").toString(), "FACAPP0009");
    EXPECT_EQ(vm.detail()->value("id").toInteger(), -local);
}

TEST_F(SaleOpenTest, AFailedSaleRequestKeepsTheLocalViewAndStillEnriches)
{
    // Only the sale request fails. The detail falls back to what the row holds, and the warranties
    // are still added to it.
    server.on("GET", "sell/8300", FakeBackend::Reply::json(QJsonObject{{"message", "no"}}, 500));
    awaitTask(vm.open(row, token));
    EXPECT_EQ(vm.detail()->value("invoice_no").toString(), "F-8300");
    EXPECT_TRUE(vm.detail()->contains("__warranties"));
}

// An enrichment whose sale is no longer selected, or whose detail a saved
// edit replaced, publishes and caches nothing.
TEST_F(SaleOpenTest, AnOverlappedOpenLeavesTheNewerSaleAlone)
{
    server.on("GET", "sell/8300", [this](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"data", *shop->saleById(8300)}}).delayed(300);
    });
    // Still waiting on its delayed reply when the second sale is opened, so it finishes last and
    // could overwrite the newer selection.
    auto first = vm.open(row, token);
    const RemoteSale other = *SalesController::mapSale(*shop->saleById(8105));
    awaitTask(vm.open(other, token));
    awaitTask(std::move(first));
    EXPECT_EQ(vm.selected()->id, 8105);
    EXPECT_EQ(vm.detail()->value("id").toInteger(), 8105);
    EXPECT_FALSE(AppDatabase::shared().cachedSalePayload(qint64(8300)).has_value());

    // Here 8300 stays selected, so comparing selections is not enough to stop the pending open. It
    // has to notice that the detail was replaced meanwhile. The full comparison shows that
    // nothing, not even warranties, was merged into the saved edit.
    auto again = vm.open(row, token);
    const QJsonObject saved{{"id", 8300}, {"invoice_no", "F-8300"}, {"note", "guardado"}};
    vm.setDetail(saved);
    awaitTask(std::move(again));
    EXPECT_EQ(*vm.detail(), saved);
    EXPECT_FALSE(AppDatabase::shared().cachedSalePayload(qint64(8300)).has_value());
}

} // namespace
} // namespace salestest
