// Recording a sale at the counter: the checks, every road after the local
// write, and the rows the store keeps.
#include "CounterFixture.h"

#include "core/DeviceSnapshot.h"
#include "display/CustomerDisplaySession.h"
#include "fiscal/FiscalIssuer.h"
#include "pos/POSFeedbackSound.h"
#include "printing/PrintSettings.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "sync/OutboxPusher.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"
#include "ui/FiscalProfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <sqlite3.h>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace postest {
namespace {

// Runs sales through the counter's submit() against a fake server and a real SQLite store, then
// compares what each side holds afterwards. A test fills the cart, picks the network state or the
// server's reply, submits, and reads the result from the rows, the counter's texts and the
// requests received. One uuid ties the records of a sale together: the spool row that is sent, the
// ticket, its lines and any fiscal job. Stock, sounds and requested syncs are checked too, because
// each road after the local write treats them differently.
class SaleTest : public CounterFixture
{
protected:
    // A counter filled from the shop with one cable (variation 10) in the cart.
    void cartWithCable(double quantity = 2)
    {
        bootstrapOnline();
        // A failed ASSERT here returns from this helper only, not from the test that called it, so
        // the test would go on with an empty cart.
        ASSERT_TRUE(pos->addToCart(tile(10), quantity, std::nullopt));
    }
    // Waits until the whole submit has finished, so the checks that follow see its final state. A
    // test that has to act while the sale is under way calls pos->submit itself and keeps the
    // task.
    void submit(const QString& kind, std::optional<QString> phone = std::nullopt,
                std::optional<QString> withToken = CounterFixture::token)
    {
        awaitTask(pos->submit(withToken, kind, phone));
    }
    // Without a uuid this reads the newest spool row by id. Text that does not parse as JSON gives
    // an empty object, so a wrong row shows up as failed value checks.
    QJsonObject outboxPayload(const QString& uuid = QString()) const
    {
        const QString sql = uuid.isEmpty() ? QStringLiteral("SELECT payload FROM ob_spool ORDER BY id DESC LIMIT 1")
                                           : QStringLiteral("SELECT payload FROM ob_spool WHERE uuid=?");
        return QJsonDocument::fromJson(text(sql, uuid.isEmpty() ? QVariantList() : QVariantList{uuid}).toUtf8()).object();
    }
    // The newest row by id, so it has to be read after the submit under test and before another
    // sale is recorded.
    QString lastUuid() const { return text(QStringLiteral("SELECT uuid FROM ob_spool ORDER BY id DESC LIMIT 1")); }
};

// Each case meets the conditions the earlier ones failed on and stops at the next check. The first
// lacks location, customer and items all at once, yet must report the location, which is what
// proves the order.
TEST_F(SaleTest, ChecksRefuseInOrderAndStoreNothing)
{
    struct Case {
        const char* name;
        std::function<void(CounterController&)> prepare;
        std::optional<QString> phone;
        bool online;
        const char* message;
    };
    const POSBranch branch{1, QStringLiteral("Tienda Central"), {}};
    const POSCustomer customer{101, QStringLiteral("Ana Pérez"), QString(), QStringLiteral("customer"), false};
    const Case cases[] = {
        {"no location, empty cart", [](CounterController&) {}, std::nullopt, true, "Selecciona una sucursal primero."},
        {"no customer", [&](CounterController& p) { p.selectBranch(branch, std::nullopt); }, std::nullopt, true,
         "Selecciona un cliente antes de registrar la venta."},
        {"empty cart",
         [&](CounterController& p) {
             p.selectBranch(branch, std::nullopt);
             p.setSelectedCustomer(customer);
         },
         std::nullopt, true, "El carrito está vacío."},
        {"yappy offline",
         [&](CounterController& p) {
             p.selectBranch(branch, std::nullopt);
             p.setSelectedCustomer(customer);
             // This test never loads the shop, so the item is written straight into the store. It
             // has to be there before the next line looks up variation 10 and uses the result.
             storeItem(1, 10, QStringLiteral("Cable"), 5, 9);
             p.addToCart(AppDatabase::shared().catalogItem(10)->asPOSItem(), 1, std::nullopt);
         },
         QStringLiteral("6000-0000"), false, "Yappy requiere conexión a internet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new counter for each case keeps the branch, customer and cart of one from satisfying a
        // check in the next. The store is not renewed, so a row left by an earlier case would also
        // fail the later counts.
        pos = std::make_unique<CounterController>();
        c.prepare(*pos);
        setOnline(c.online);
        awaitTask(pos->submit(token, QStringLiteral("final"), c.phone));
        EXPECT_EQ(pos->errorText(), QString::fromUtf8(c.message));
        EXPECT_FALSE(pos->isSubmitting());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_ticket")), 0);
    }
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), 0);
}

// The plain road: one POST, then the reply's id and number are written to the ticket, the stock
// taken locally stays taken, and the counter is made ready for the next customer.
TEST_F(SaleTest, OnlineCashSaleIsSentAcknowledgedAndCleared)
{
    cartWithCable(2);
    pos->setSaleNote(QStringLiteral("  entregar mañana "));
    // Two cables at 5.50 make 11, so 20 in cash leaves 9 in change, the figure the request must
    // carry.
    pos->payWith(QStringLiteral("cash"), 20);
    // Read once the cart is filled, so the difference checked later is what submitting took and
    // nothing else.
    const double stockBefore = stockOf(10);
    submit(QStringLiteral("final"));

    ASSERT_EQ(server.requestCount("POST", QStringLiteral("sell")), 1);
    const FakeBackend::Request request = server.requests("POST", QStringLiteral("sell")).first();
    EXPECT_EQ(request.bearerToken(), token);
    // The request wraps the sale in a "sells" array, even when there is only one.
    const QJsonObject sale = request.json().value("sells").toArray().first().toObject();
    EXPECT_EQ(sale.value("status").toString(), QStringLiteral("final"));
    EXPECT_EQ(sale.value("source").toString(), QStringLiteral("orbelpos-mac"));
    EXPECT_EQ(sale.value("location_id").toInt(), 1);
    EXPECT_EQ(sale.value("contact_id").toInt(), 1);
    EXPECT_DOUBLE_EQ(sale.value("change_return").toDouble(), 9);
    EXPECT_EQ(sale.value("change_return_payments").toArray().size(), 1);
    // The note travels exactly as typed, spaces included, unlike the repair defects, which are
    // trimmed before they are sent.
    EXPECT_EQ(sale.value("sale_note").toString(), QStringLiteral("  entregar mañana "));
    EXPECT_FALSE(sale.contains("staff_note"));

    const QString uuid = lastUuid();
    // The two tables use different words for the same success: the spool row is "acked" when the
    // ticket is "synced".
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid}), QStringLiteral("acked"));
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_ticket WHERE uuid=?"), {uuid}), QStringLiteral("synced"));
    // count() returns the integer the query selects, so it serves to read a single numeric column
    // as well as a COUNT.
    EXPECT_EQ(count(QStringLiteral("SELECT server_id FROM ob_ticket WHERE uuid=?"), {uuid}), 9001);
    EXPECT_EQ(text(QStringLiteral("SELECT invoice_no FROM ob_ticket WHERE uuid=?"), {uuid}), QStringLiteral("FAC9001"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_ticket_line WHERE sale_uuid=?"), {uuid}), 1);
    EXPECT_DOUBLE_EQ(stockOf(10), stockBefore - 2);

    EXPECT_EQ(pos->infoText(), QStringLiteral("Factura FAC9001 guardada correctamente."));
    EXPECT_EQ(sounds.filter(QStringLiteral("Glass")).size(), 1);
    EXPECT_EQ(pos->lastSaleId(), 9001);
    EXPECT_EQ(pos->lastSaleInvoice(), QStringLiteral("FAC9001"));
    EXPECT_DOUBLE_EQ(pos->lastSaleTotal(), 11);
    EXPECT_TRUE(pos->cart().isEmpty());
    EXPECT_FALSE(pos->isSubmitting());
    // Stops the test here if no customer is set, because the next line dereferences the optional.
    ASSERT_TRUE(pos->selectedCustomer());
    EXPECT_EQ(pos->selectedCustomer()->id, orbel::test::CounterShop::walkInId);

    // The thank-you screen keeps the sale's customer and total although the
    // counter publishes its emptied cart right after.
    pos->publishCustomerDisplay();
    const CustomerDisplaySession& display = CustomerDisplaySession::shared();
    EXPECT_TRUE(display.thankYou());
    EXPECT_EQ(display.invoice(), QStringLiteral("FAC9001"));
    EXPECT_DOUBLE_EQ(display.total(), 11);
    EXPECT_EQ(display.customer(), QStringLiteral("Cliente genérico (walk-in)"));
}

// A draft takes the same online road and empties the cart with the same message, but it does not
// chime and does not become the last sale.
TEST_F(SaleTest, DraftStoredOnlinePlaysNothingAndClears)
{
    cartWithCable(1);
    submit(QStringLiteral("draft"));
    EXPECT_EQ(pos->infoText(), QStringLiteral("Factura FAC9001 guardada correctamente."));
    EXPECT_TRUE(sounds.filter(QStringLiteral("Glass")).isEmpty());
    EXPECT_EQ(pos->lastSaleInvoice(), QString());
    EXPECT_TRUE(pos->cart().isEmpty());
    EXPECT_EQ(shop->sales.first().value("status").toString(), QStringLiteral("draft"));
}

// Money is recorded only when it is taken: the line that follows the total
// is no payment for a draft, a quotation or a held sale; what the cashier
// entered in the split sheet is, and so is what a payment key pays.
TEST_F(SaleTest, OnlyMoneyTakenIsRecordedWhateverTheKind)
{
    // How the payment lines came about: left as the counter made them, paid in full by a payment
    // key, or split by hand. The trace prints the value as a number, so 2 means the split sheet.
    enum class Paid { nothing, key, splitSheet };
    struct Case {
        const char* kind;
        Paid paid;
        QList<double> payments;
    };
    // Two cases at $11 each, untracked: $22 a sale.
    const Case cases[] = {
        {"final", Paid::nothing, {22}},    {"final", Paid::key, {22}},    {"final", Paid::splitSheet, {5, 17}},
        {"draft", Paid::nothing, {}},      {"draft", Paid::splitSheet, {5, 17}},
        {"quotation", Paid::nothing, {}},  {"quotation", Paid::splitSheet, {5, 17}},
        {"suspend", Paid::nothing, {}},    {"suspend", Paid::splitSheet, {5, 17}},
    };
    bootstrapOnline();
    // Stored with no stock and not tracked, so nine sales of two can go through one after another
    // without running out.
    storeItem(9, 90, QStringLiteral("Funda"), 11, 0, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " paid " + std::to_string(int(c.paid)));
        // Emptied for each case so that the size check and first() below speak of this sale alone.
        shop->sales.clear();
        ASSERT_TRUE(pos->addToCart(tile(90), 2, std::nullopt));
        if (c.paid == Paid::key) {
            // With no amount given, the key pays all that is due: 22 for the two cases.
            pos->payWith(QStringLiteral("card"), std::nullopt);
        } else if (c.paid == Paid::splitSheet) {
            // The sheet: $5 on the line it opened with, the rest by card.
            pos->setLineAmount(pos->paymentLines().first().id(), 5);
            // The new line takes what the first one leaves open: 22 - 5 = 17, hence {5, 17} in the
            // table.
            pos->addPaymentLine(QStringLiteral("card"));
        }
        submit(QString::fromLatin1(c.kind));
        ASSERT_EQ(shop->sales.size(), 1);
        const QJsonObject sale = shop->sales.first();
        QList<double> sent;
        for (const QJsonValue& payment : sale.value("payments").toArray())
            sent.append(payment.toObject().value("amount").toDouble());
        // Compares the lists whole, so the order of the lines counts as well as their amounts. An
        // empty list means that no payment was sent at all, not one of zero.
        EXPECT_EQ(sent, c.payments);
        // The till's own record of it says the same.
        const QJsonObject kept = QJsonDocument::fromJson(
            text(QStringLiteral("SELECT payload FROM ob_spool ORDER BY id DESC LIMIT 1")).toUtf8()).object();
        EXPECT_EQ(kept.value("sells").toArray().first().toObject().value("payments").toArray().size(), c.payments.size());
        EXPECT_TRUE(pos->cart().isEmpty());
    }
}

// The till still believes it has enough, so the sale passes the local checks and is written before
// the server turns it down. The refusal then has to undo the local effects.
TEST_F(SaleTest, StockRefusalRejectsTheRowGivesStockBackAndKeepsTheCart)
{
    cartWithCable(3);
    // Someone else sold the cables meanwhile.
    shop->stock[10].qty[1] = 1;
    // Read before the submit, which takes three and must put three back. Equality at the end
    // therefore covers both steps.
    const double stockBefore = stockOf(10);
    submit(QStringLiteral("final"));

    const QString uuid = lastUuid();
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid}), QStringLiteral("rejected"));
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_ticket WHERE uuid=?"), {uuid}), QStringLiteral("rejected"));
    EXPECT_DOUBLE_EQ(stockOf(10), stockBefore);
    EXPECT_EQ(pos->errorText(), QStringLiteral("«Cable USB-C» fuera de inventario"));
    // The size is asserted first because first() on an empty list is not allowed.
    ASSERT_EQ(pos->cart().size(), 1);
    EXPECT_DOUBLE_EQ(pos->cart().first().quantity(), 3);
    EXPECT_TRUE(sounds.filter(QStringLiteral("Glass")).isEmpty());
    EXPECT_FALSE(pos->isSubmitting());
}

// A dropped connection leaves open whether the sale exists on the server. The counter therefore
// acts as if it was made: it clears the cart, asks for a sync and keeps a fiscal job to be
// finished later.
TEST_F(SaleTest, LostReplyLeavesTheRowForTheSyncAndTheFiscalDocumentWaitsOffline)
{
    // The tax setting, the rate and the fiscal switch are all in place before the cart is filled.
    // The rate stored here, id 3, is the one the counter must have selected by the time of the
    // sale.
    FiscalProfile::setEnableInlineTax(true);
    AppDatabase::shared().store()->run(QStringLiteral("INSERT INTO ob_levy(id,name,amount) VALUES(3,'ITBMS',7)"), {});
    setFiscalEnabled(true);
    cartWithCable(2);
    ASSERT_TRUE(pos->showsPOSTax());
    ASSERT_EQ(pos->selectedTaxId(), 3);
    server.on("POST", QStringLiteral("sell"), FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    submit(QStringLiteral("final"));

    // The connection dropped after the request left: the server may hold it,
    // so the sync looks it up before it posts it again.
    const QString uuid = lastUuid();
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid}), QStringLiteral("unsure"));
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_ticket WHERE uuid=?"), {uuid}), QStringLiteral("queued"));
    // Not "try again": it may be there already, and it is checked by itself.
    EXPECT_TRUE(pos->infoText().contains(QStringLiteral("puede haberla recibido"))) << pos->infoText().toStdString();
    EXPECT_TRUE(pos->infoText().contains(QStringLiteral("No la cobre de nuevo")));
    EXPECT_TRUE(pos->cart().isEmpty());
    // The counter asks for a sync right after the sale, so the open question is not left until
    // somebody thinks of it.
    EXPECT_EQ(syncs, QStringList{QStringLiteral("after-sale")});
    EXPECT_TRUE(sounds.filter(QStringLiteral("Glass")).isEmpty());
    const std::optional<FiscalQueueRow> fiscal = FiscalIssuer::shared()->fiscalJob(uuid);
    ASSERT_TRUE(fiscal.has_value());
    // The job is found by the sale's uuid and has server id 0, since no reply ever came to supply
    // one.
    EXPECT_EQ(fiscal->serverId, 0);
    EXPECT_NE(FiscalIssuer::shared()->active()->uuid, QStringLiteral("live"));
}

// The opposite of a lost reply: here the server has clearly said no, so no fiscal document may
// follow. The waiting display has to close and no job may remain for this uuid.
TEST_F(SaleTest, RefusedTaxedSaleClosesTheSendingPlaceholder)
{
    FiscalProfile::setEnableInlineTax(true);
    AppDatabase::shared().store()->run(QStringLiteral("INSERT INTO ob_levy(id,name,amount) VALUES(3,'ITBMS',7)"), {});
    setFiscalEnabled(true);
    cartWithCable(2);
    // Set after the cart is filled, so the till accepts the two cables and only the server refuses
    // them.
    shop->stock[10].qty[1] = 0;
    submit(QStringLiteral("final"));
    EXPECT_FALSE(FiscalIssuer::shared()->showWait());
    EXPECT_FALSE(FiscalIssuer::shared()->active().has_value());
    EXPECT_FALSE(FiscalIssuer::shared()->fiscalJob(lastUuid()).has_value());
}

// Without a network the sale counts as made: it waits in the spool under the till's own invoice
// number and is remembered for reprint like one that was sent.
TEST_F(SaleTest, OfflineCashSaleIsQueuedRememberedAndChimesAfterClearing)
{
    cartWithCable(1);
    pos->payWith(QStringLiteral("cash"), std::nullopt);
    setOnline(false);
    // Asked for before the submit, because the sale is expected to use this very number.
    // Afterwards the answer could be the one that follows.
    const QString invoice = AppDatabase::shared().nextLocalInvoiceNo(1);
    QStringList order;
    // The signal and the sound write to the same list, which makes their order testable. Only a
    // change that leaves the cart empty is noted, so the expected list also demands that this
    // happens just once.
    QObject::connect(pos.get(), &CounterController::cartChanged, [&] {
        if (pos->cart().isEmpty())
            order << QStringLiteral("cleared");
    });
    POSFeedbackSound::setSink([&order](const QString& name) { order << name; });
    submit(QStringLiteral("final"));

    EXPECT_EQ(pos->infoText(), QStringLiteral("Sin red. Factura ") + invoice + QStringLiteral(" en cola."));
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), 0);
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool")), QStringLiteral("queued"));
    EXPECT_EQ(text(QStringLiteral("SELECT kind FROM ob_spool")), QStringLiteral("sell"));
    EXPECT_EQ(SyncEngine::shared().pendingOutbox(), 1);
    // Zero stands for no server id yet; the local invoice number identifies the sale until it is
    // sent.
    EXPECT_EQ(pos->lastSaleId(), 0);
    EXPECT_EQ(pos->lastSaleInvoice(), invoice);
    EXPECT_EQ(pos->lastSaleRaw().value("invoice_no").toString(), invoice);
    EXPECT_EQ(order, (QStringList{QStringLiteral("cleared"), QStringLiteral("Glass")}));
    EXPECT_EQ(syncs, QStringList{QStringLiteral("after-sale")});
}

TEST_F(SaleTest, ShortStockSoldOfflineUnderOversellingReachesTheServer)
{
    // The business sells beyond its stock; the rule arrived on an earlier
    // start, and this one finds no network.
    shop->allowOverselling = true;
    // The rule is fetched by this first counter while there is a network. The second one below
    // starts offline, so it can know the rule only from what was kept on the till.
    bootstrapOnline();
    setOnline(false);
    pos = std::make_unique<CounterController>();
    // The new counter does not inherit what was set on the old one, so it is given the test's
    // clock again.
    pos->setClock(clock);
    seedLocal();
    EXPECT_TRUE(pos->allowOverselling());
    // Two screens in stock here; the customer takes five.
    ASSERT_TRUE(pos->addToCart(tile(40), 5, std::nullopt)) << pos->errorText().toStdString();
    pos->payWith(QStringLiteral("cash"), std::nullopt);
    submit(QStringLiteral("final"));
    const QString uuid = lastUuid();
    ASSERT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid}), QStringLiteral("queued"));

    // Back online, the push sends it: the server decides, not the local count.
    setOnline(true);
    // Pushes the spool directly instead of waiting for a scheduled sync, so the result can be
    // checked as soon as the task ends.
    OutboxPusher pusher(SyncEngine::shared());
    awaitTask(pusher.push(token));
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), 1);
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid}), QStringLiteral("acked"));
}

// Editing a stored sale must change that sale and never create a second one. Online it is a PUT to
// its id; offline it waits as a "sell_update" row that carries the same id.
TEST_F(SaleTest, EditedSaleIsPutOnlineAndQueuedAsAnUpdateOffline)
{
    bootstrapOnline();
    const QJsonObject stored{{"invoice_no", "FAC0812"},
                             {"contact_id", 101},
                             {"contact_name", "Ana Pérez"},
                             {"location_id", 1},
                             {"sell_lines", QJsonArray{QJsonObject{{"product_id", 1}, {"variation_id", 10},
                                                                   {"unit_price_inc_tax", 5.5}, {"quantity", 4}}}}};
    // The server holds it as it was opened: the read before the PUT finds it so.
    server.on("GET", QStringLiteral("sell/812"), [stored](const FakeBackend::Request&) {
        // Answers with the sale as it was loaded plus its id, so the counter sees that nobody has
        // changed it since and goes on to the PUT.
        QJsonObject held = stored;
        held.insert("id", 812);
        return FakeBackend::Reply::json(QJsonObject{{"data", held}});
    });
    // The sale is loaded once in each language to check the message. The second load, in Spanish,
    // is the one that is submitted.
    AppAppearance::shared().setLanguage(AppLang::en);
    pos->loadInvoiceForEdit(stored, 812);
    EXPECT_EQ(pos->infoText(), QStringLiteral("Editing invoice FAC0812"));
    AppAppearance::shared().setLanguage(AppLang::es);
    pos->loadInvoiceForEdit(stored, 812);
    EXPECT_EQ(pos->infoText(), QStringLiteral("Editando factura FAC0812"));
    submit(QStringLiteral("final"));
    ASSERT_EQ(server.requestCount("PUT", QStringLiteral("sell/812")), 1);
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), 0);
    const QJsonObject put = server.requests("PUT", QStringLiteral("sell/812")).first().json();
    const QJsonObject sent = put.value("sells").toArray().first().toObject();
    // The sale keeps the server's number: the till's own is for new sales.
    EXPECT_EQ(sent.value("invoice_no").toString(), QStringLiteral("FAC0812"));
    EXPECT_EQ(text(QStringLiteral("SELECT kind FROM ob_spool ORDER BY id DESC LIMIT 1")), QStringLiteral("sell_update"));
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool ORDER BY id DESC LIMIT 1")), QStringLiteral("acked"));

    // The same edit made offline waits as an update of sale 812.
    pos->loadInvoiceForEdit(stored, 812);
    // The network goes only after the sale has been loaded again, since the submit above ended the
    // earlier edit.
    setOnline(false);
    const double stockBefore = stockOf(10);
    submit(QStringLiteral("final"));
    const QString uuid = lastUuid();
    EXPECT_EQ(text(QStringLiteral("SELECT kind FROM ob_spool WHERE uuid=?"), {uuid}), QStringLiteral("sell_update"));
    // An update row has one more layer than the request: the sale's id stands at the top and the
    // request body, with its "sells" array, sits under "sell".
    const QJsonObject payload = outboxPayload(uuid);
    EXPECT_EQ(payload.value("id").toInt(), 812);
    EXPECT_EQ(payload.value("sell").toObject().value("sells").toArray().size(), 1);
    // Lines loaded from a stored sale took no stock, so a refusal gives none back.
    EXPECT_DOUBLE_EQ(stockOf(10), stockBefore);
    AppDatabase::shared().markOutboxRejected(0, uuid, QStringLiteral("x"));
    AppDatabase::shared().restoreStockForSale(uuid);
    // The loaded line holds four cables. Were the refusal to give back by the lines alone, the
    // stock would now be four too high.
    EXPECT_DOUBLE_EQ(stockOf(10), stockBefore);
}

// Giving stock back has to be repeatable, as a refusal may be handled more than once. From n the
// sale leaves n - 2, the first call restores n, and the second must not make it n + 2.
TEST_F(SaleTest, RefusedSaleGivesBackOnlyWhatItTookAndOnlyOnce)
{
    cartWithCable(2);
    const double before = stockOf(10);
    setOnline(false);
    submit(QStringLiteral("final"));
    const QString uuid = lastUuid();
    EXPECT_DOUBLE_EQ(stockOf(10), before - 2);
    AppDatabase::shared().restoreStockForSale(uuid);
    AppDatabase::shared().restoreStockForSale(uuid);
    EXPECT_DOUBLE_EQ(stockOf(10), before);
}

TEST_F(SaleTest, TwoQuickPressesRecordOneSale)
{
    cartWithCable(1);
    // The late reply, 200 ms, keeps the first sale open long enough for the second press to fall
    // inside it.
    server.on("POST", QStringLiteral("sell"), [](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"id", 77}, {"invoice_no", "FAC0077"}}).delayed(200);
    });
    // The task is kept and not awaited. The submitting flag must already be up when the call
    // returns, because it is what turns the second press away.
    auto first = pos->submit(token, QStringLiteral("final"), std::nullopt);
    EXPECT_TRUE(pos->isSubmitting());
    awaitTask(pos->submit(token, QStringLiteral("final"), std::nullopt));
    awaitTask(std::move(first));
    // One request and one spool row: the second press must stop before the local write, not merely
    // before the send.
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 1);
    EXPECT_EQ(pos->lastSaleId(), 77);
}

TEST_F(SaleTest, RepairSaleCarriesTheIntakeAndRefreshesTheJobSheet)
{
    bootstrapOnline();
    // The module flag may arrive after the bootstrap has returned, so the test waits for it before
    // starting a repair invoice.
    ORBEL_TRY_VERIFY(pos->repairModuleOn());
    pos->beginInvoiceForRepair(shop->jobSheets.first());
    EXPECT_EQ(pos->infoText(), QStringLiteral("Nueva factura para JS-0071"));
    pos->setRepairDefects(QStringLiteral("  Pantalla rota "));
    pos->setRepairCustomValue(7, QStringLiteral(" Negro "));
    pos->setRepairCustomValue(8, QStringLiteral("   "));
    // The due date has its own switch, turned on here along with the date. It is sent as plain
    // date and time with no zone, so 15:30 stays 15:30.
    pos->setUseRepairDue(true);
    pos->setRepairDue(QDateTime(QDate(2026, 12, 20), QTime(15, 30)));
    ASSERT_TRUE(pos->addToCart(tile(40), 1, std::nullopt));
    submit(QStringLiteral("final"));

    const QJsonObject sale = shop->sales.last();
    EXPECT_EQ(sale.value("sub_type").toString(), QStringLiteral("repair"));
    EXPECT_TRUE(sale.value("has_module_data").toBool());
    EXPECT_EQ(sale.value("repair_job_sheet_id").toInt(), 71);
    EXPECT_EQ(sale.value("repair_status_id").toInt(), 2);
    EXPECT_EQ(sale.value("repair_serial_no").toString(), QStringLiteral("356789012345678"));
    EXPECT_EQ(sale.value("repair_defects").toString(), QStringLiteral("Pantalla rota"));
    EXPECT_EQ(sale.value("repair_due_date").toString(), QStringLiteral("2026-12-20 15:30:00"));
    EXPECT_EQ(sale.value("repair_custom_field_7").toString(), QStringLiteral("Negro"));
    const QJsonObject checklist = sale.value("repair_checklist").toObject();
    EXPECT_EQ(checklist.value("Pantalla").toString(), QStringLiteral("no"));
    EXPECT_EQ(checklist.value("Batería").toString(), QStringLiteral("not_applicable"));
    // After the sale the job sheet is read once more from the server and kept in the store, so the
    // till shows the sheet as the sale left it.
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("repair/job-sheets/71")), 1);
    EXPECT_TRUE(AppDatabase::shared().cachedRepairJob(71).has_value());
}

// The printed title must be the number from the server's reply, not the one the till gives a sale
// that is still waiting.
TEST_F(SaleTest, AutomaticPrintUsesTheSaleReplyAndItsServerId)
{
    PrintSettings::shared().setAutoPrintInvoiceAfterSale(true);
    setOnline(true);
    cartWithCable(1);
    submit(QStringLiteral("final"));
    // Printing may still be running when submit returns, so this waits for the page instead of
    // checking at once.
    ORBEL_TRY_COMPARE(printed.size(), 1);
    EXPECT_EQ(printed.first().title, QStringLiteral("FAC9001"));
    EXPECT_TRUE(printed.first().html.contains(QStringLiteral("FAC9001")));
    // The print settings are one shared object, so the switch is put back for the tests that run
    // after this one.
    PrintSettings::shared().setAutoPrintInvoiceAfterSale(false);
}

// A refusal is no sale, whether the server says it in a 2xx reply or in a
// 4xx that names no stock: no success message, no chime, nothing kept for
// reprint, the cart kept, and the row rejected with the server's words where
// the sync pane shows it.
TEST_F(SaleTest, RefusedSaleIsNoSaleAndShowsInTheSyncPane)
{
    const struct {
        const char* name;
        FakeBackend::Reply reply;
        const char* words;
    } cases[] = {
        {"success false", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Caja cerrada"}}), "Caja cerrada"},
        {"error object", FakeBackend::Reply::json(QJsonObject{{"error", QJsonObject{{"message", "Sin permiso de venta"}}}}),
         "Sin permiso de venta"},
        {"422 naming no stock",
         FakeBackend::Reply::json(QJsonObject{{"message", "El campo contacto es obligatorio"}}, 422),
         "El campo contacto es obligatorio"},
    };
    // The cart is filled and paid only once. Each refusal has to leave it intact, or the next
    // round would have nothing to sell.
    cartWithCable(2);
    pos->payWith(QStringLiteral("cash"), 20);
    const double stockBefore = stockOf(10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", QStringLiteral("sell"), c.reply);
        // Cleared in each round so that a chime is blamed on the reply that caused it.
        sounds.clear();
        submit(QStringLiteral("final"));
        const QString uuid = lastUuid();
        EXPECT_EQ(pos->errorText(), QString::fromUtf8(c.words));
        EXPECT_FALSE(pos->infoText().contains(QStringLiteral("guardada")));
        EXPECT_TRUE(sounds.filter(QStringLiteral("Glass")).isEmpty());
        EXPECT_EQ(pos->lastSaleInvoice(), QString());
        ASSERT_EQ(pos->cart().size(), 1);
        EXPECT_DOUBLE_EQ(pos->cart().first().quantity(), 2);
        EXPECT_FALSE(pos->isSubmitting());
        EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid}), QStringLiteral("rejected"));
        EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_ticket WHERE uuid=?"), {uuid}), QStringLiteral("rejected"));
        // The two cables are taken and given back in every round, so an error in either step would
        // add up over the three cases.
        EXPECT_DOUBLE_EQ(stockOf(10), stockBefore);
        const auto items = AppDatabase::shared().pendingSyncItems();
        const auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.uuid == uuid; });
        // Guards the dereference below: a row that is not in the pane's list would leave the
        // iterator at the end.
        ASSERT_NE(item, items.end());
        EXPECT_EQ(item->statusLabel, QStringLiteral("Rechazado"));
        EXPECT_TRUE(item->reason.contains(QString::fromUtf8(c.words)));
    }
    // Three cases, three requests: a refused sale is not posted again unless the cashier submits
    // it.
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), 3);
}

// A store that cannot take the sale (a real trigger refuses the write):
// nothing was recorded, so nothing is sent, the cart stays, no drawer, no chime.
TEST_F(SaleTest, FailedLocalWriteKeepsTheCartAndRecordsNothing)
{
    cartWithCable(2);
    pos->payWith(QStringLiteral("cash"), 20);
    // Only the insert into the spool fails, yet the ticket count below must be zero as well. The
    // spool row and the ticket are therefore stored together or not at all.
    AppDatabase::shared().store()->exec(QStringLiteral(
        "CREATE TRIGGER full_disk BEFORE INSERT ON ob_spool BEGIN SELECT RAISE(ABORT,'database or disk is full'); END;"));
    submit(QStringLiteral("final"));
    EXPECT_TRUE(pos->errorText().startsWith(QStringLiteral("No se pudo guardar la venta en este equipo")));
    EXPECT_FALSE(pos->infoText().contains(QStringLiteral("en cola")));
    EXPECT_TRUE(sounds.filter(QStringLiteral("Glass")).isEmpty());
    EXPECT_EQ(pos->lastSaleInvoice(), QString());
    ASSERT_EQ(pos->cart().size(), 1);
    EXPECT_FALSE(pos->isSubmitting());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_ticket")), 0);
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), 0);
}

// A store that another program holds, or that takes no writes, is not a
// full disk: the counter says what is true, and still records nothing.
TEST_F(SaleTest, AStoreThatCannotTakeTheSaleIsNamedForWhatItIs)
{
    const auto store = AppDatabase::shared().store();
    // The path of the store's own file, so that a second SQLite connection can lock the same
    // database the counter writes to.
    const QByteArray file = QFile::encodeName(store->directory() + QLatin1Char('/') + store->filename());
    struct Case {
        const char* what;
        std::function<void()> hold;
        std::function<void()> release;
        const char* words;
    };
    sqlite3* other = nullptr;
    // "busy" holds the write lock from another connection, while "read-only" sets query_only on
    // the store's own one. Either way reading still works and writing fails, but with different
    // SQLite errors, which is what the two messages tell apart.
    const Case cases[] = {
        {"busy",
         [&] {
             ASSERT_EQ(sqlite3_open(file.constData(), &other), SQLITE_OK);
             // IMMEDIATE takes the write lock at once. A plain BEGIN would take none until its
             // first write and would leave the counter free to store the sale.
             ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
         },
         [&] {
             sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
             sqlite3_close(other);
         },
         "No se pudo guardar la venta en este equipo: otro programa está usando los datos de OrbelPos. No se registró "
         "ni se cobró. Espere un momento y vuelva a intentarlo."},
        {"read-only", [&] { store->exec(QStringLiteral("PRAGMA query_only=ON")); },
         [&] { store->exec(QStringLiteral("PRAGMA query_only=OFF")); },
         "No se pudo guardar la venta en este equipo: los datos de OrbelPos no admiten cambios (sin permiso de "
         "escritura). No se registró ni se cobró. Revise los permisos de la carpeta de datos y vuelva a intentarlo."},
    };
    // Filled before any hold, because loading the shop has to write to the store too.
    cartWithCable(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pos->payWith(QStringLiteral("cash"), 20);
        // An ASSERT inside the lambda ends only the lambda. This wrapper stops the test as well,
        // so no sale is tried on a store that was never held.
        ASSERT_NO_FATAL_FAILURE(c.hold());
        submit(QStringLiteral("final"));
        // Let go before the checks, so a failed one cannot leave the store locked.
        c.release();
        EXPECT_EQ(pos->errorText(), QString::fromUtf8(c.words));
        EXPECT_TRUE(sounds.filter(QStringLiteral("Glass")).isEmpty());
        ASSERT_EQ(pos->cart().size(), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_ticket")), 0);
    }
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), 0);
}

// What is scanned while a sale is on its way belongs to the next customer:
// the sale, its ticket and its total are what was in the cart at Cobrar.
TEST_F(SaleTest, ItemsScannedDuringTheSendStayForTheNextSale)
{
    cartWithCable(1);
    server.on("POST", QStringLiteral("sell"), [](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"id", 501}, {"invoice_no", "FAC0501"}}).delayed(300);
    });
    auto sending = pos->submit(token, QStringLiteral("final"), std::nullopt);
    // Waits until the request has reached the server. Only then is it certain that the items added
    // next come after the sale's contents were fixed.
    ORBEL_TRY_COMPARE(server.requestCount("POST", QStringLiteral("sell")), 1);
    ASSERT_TRUE(pos->addToCart(tile(20), 1, std::nullopt));
    // The hard case: the same cable that is being sold. The sale may remove only the one it sold
    // and has to leave this one in the cart.
    ASSERT_TRUE(pos->addToCart(tile(10), 1, std::nullopt));
    awaitTask(std::move(sending));

    const QJsonArray sold = server.requests("POST", QStringLiteral("sell")).first().json().value("sells").toArray()
                                .first().toObject().value("products").toArray();
    EXPECT_EQ(sold.size(), 1);
    EXPECT_EQ(pos->infoText(), QStringLiteral("Factura FAC0501 guardada correctamente."));
    // One cable at 5.50. The charger and the second cable, though in the cart when the reply came,
    // do not count towards this sale.
    EXPECT_DOUBLE_EQ(pos->lastSaleTotal(), 5.5);
    ASSERT_EQ(pos->cart().size(), 2);
    double cables = 0;
    double chargers = 0;
    // Adds up quantities by variation, so the check does not depend on the order of the lines. Two
    // cables would mean the sold one was left in the cart, none that the new one was cleared with
    // it.
    for (const POSCartLine& line : pos->cart())
        (line.variationId() == 10 ? cables : chargers) += line.quantity();
    EXPECT_DOUBLE_EQ(cables, 1);
    EXPECT_DOUBLE_EQ(chargers, 1);
}

} // namespace
} // namespace postest
