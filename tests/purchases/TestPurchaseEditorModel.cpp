/*
 * Drives PurchaseEditorModel as the purchase form would: fills it in, awaits save(), then checks
 * four places that must agree, namely the error or finished signal, the requests the fake server
 * got, the local stock in ob_sku and the queue in ob_spool. Later tests lose the reply to a first
 * save and press again, to see that a purchase or a quick supplier is not stored twice. Those
 * tests replace the APIClient clock with a local variable and move it by hand, so minutes pass
 * without waiting. The stock figures start from variation 11 at 2 units, and example() buys 5, so
 * 7 means received once and 2 means not received.
 */
#include "PurchasesFixture.h"

#include "backend/APIClient.h"
#include "backend/WriteOutcome.h"
#include "contacts/ContactWrite.h"
#include "core/JSONValue.h"
#include "purchases/PurchaseEditorModel.h"
#include "purchases/PurchaseLinesModel.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "sync/OutboxPusher.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>

#include <functional>
#include <QUuid>

#include <limits>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using orbel::test::PurchaseShop;

namespace purchasestest {

namespace {

// The price passed here becomes both the sell price and the starting unit cost of a line added
// from the item, which is why example() sends a purchase_price of 2 without setting a cost.
POSProductItem item(qint64 variation, qint64 product, double price, const QString& name = QStringLiteral("Cable"))
{
    return POSProductItem(variation, product, variation, name, QStringLiteral("SKU-%1").arg(variation), price, 3.0, true,
                          std::nullopt, std::nullopt, {});
}

} // namespace

// Adds to the base fixture the cached locations, one catalogue row and one supplier known to the
// server. Tests needing variation 12 in stock store it themselves.
class PurchaseEditorTest : public PurchasesFixture
{
protected:
    void SetUp() override
    {
        // Has to run first: the lines below write into the database it activates and empties.
        PurchasesFixture::SetUp();
        storeLocations();
        // Two units in stock at a price of 2. Tests compare against this quantity, so changing it
        // changes the expected 7 after a purchase of 5.
        storeSku(11, 10, QStringLiteral("Cable USB-C"), 2, 2);
        shop.suppliers = {PurchaseShop::supplier(41, QStringLiteral("Acme"), QStringLiteral("6000-0041"))};
    }

    // A new purchase of the first documented example: location 3 is not
    // cached, so it is set by hand; supplier 41; variation 11 x 5 at 2.
    std::unique_ptr<PurchaseEditorModel> example()
    {
        auto e = std::make_unique<PurchaseEditorModel>(std::nullopt);
        e->setToken(token);
        e->setBranchID(3);
        e->pickSupplier(POSCustomer{41, QStringLiteral("Acme"), {}, QStringLiteral("supplier"), false});
        e->add(item(11, 10, 2));
        // add() puts in a single unit, so the quantity is typed afterwards, as a user would do it.
        e->setLineQuantity(0, 5);
        return e;
    }
};

TEST_F(PurchaseEditorTest, TotalsFollowTheDocumentedRules)
{
    // No location or supplier is set until the end: the totals are worked out from the lines,
    // taxes and amounts alone.
    PurchaseEditorModel e(std::nullopt);
    e.setTaxes({LocalTaxRate{3, QStringLiteral("ITBMS"), 7}});
    EXPECT_EQ(e.linesNet(), 0);
    e.setDiscountType(QStringLiteral("fixed"));
    e.setDiscountAmount(5);
    e.setShippingCharges(10);
    EXPECT_EQ(e.invoiceDiscount(), 5);
    // The goods are worth 0 and the discount is 5, yet the total is 10 and not 5: goods less
    // discount stop at zero before the shipping is added.
    EXPECT_DOUBLE_EQ(e.purchaseTotal(), 10);
    // Negative shipping does not pull the total below zero.
    e.setShippingCharges(-3);
    EXPECT_DOUBLE_EQ(e.purchaseTotal(), 0);

    e.add(item(11, 10, 100));
    e.setLineQuantity(0, 2);
    e.setLineDiscount(0, 10);
    e.setLineTax(0, 3);
    // Per unit: 100 less 10% is 90, and 7% of 90 is 6.3. The line is then 2 x 96.3 = 192.6, so
    // linesNet already includes the line taxes.
    EXPECT_DOUBLE_EQ(e.lines()[0].taxAmount(e.taxes()), 6.3);
    EXPECT_DOUBLE_EQ(e.linesNet(), 192.6);
    e.setDiscountType(QStringLiteral("percentage"));
    e.setDiscountAmount(10);
    // The percentage is taken from the net of the lines, line tax included: 10% of 192.6.
    EXPECT_DOUBLE_EQ(e.invoiceDiscount(), 19.26);
    // An empty type switches the discount off although the amount is still 10, so the invoice tax
    // below is 7% of the full 192.6.
    e.setDiscountType(QString());
    e.setTaxId(3);
    EXPECT_DOUBLE_EQ(e.invoiceTax(), 192.6 * 0.07);
    // Line discounts are held between 0 and 100 percent: -5 counts as none and leaves the cost at
    // 100, while 150 counts as 100 and makes the line worth 0, not negative.
    e.setLineDiscount(0, -5);
    EXPECT_DOUBLE_EQ(e.lines()[0].netUnitCost(), 100);
    e.setLineDiscount(0, 150);
    EXPECT_DOUBLE_EQ(e.lines()[0].lineTotal(e.taxes()), 0);
    // Tax 99 is not among the taxes set above and counts as no tax, so the line is back to 2 x 100
    // = 200.
    e.setLineTax(0, 99);
    e.setLineDiscount(0, 0);
    EXPECT_DOUBLE_EQ(e.linesNet(), 200);

    EXPECT_FALSE(e.canSave());
    e.setBranchID(1);
    e.pickSupplier(POSCustomer{41, QStringLiteral("Acme"), {}, QStringLiteral("supplier"), false});
    // canSave looks at whether location, supplier and lines are there, not at the quantities. A
    // quantity of 0 is left for save() to refuse with a message, as ChecksComeInOrder shows.
    e.setLineQuantity(0, 0);
    EXPECT_TRUE(e.canSave());
}

TEST_F(PurchaseEditorTest, AddingGrowsTheFirstLineOfTheVariation)
{
    // Lines are matched by variation, not by product: 11 and 12 share product 10 and still get a
    // line each.
    PurchaseEditorModel e(std::nullopt);
    QSignalSpy inserted(&e, &PurchaseEditorModel::lineInserted);
    QSignalSpy changed(&e, &PurchaseEditorModel::lineChanged);
    e.add(item(11, 10, 2));
    // A cost typed by hand has to survive the second add of the same variation, whose item still
    // carries a price of 2.
    e.setLineUnitCost(0, 9);
    e.add(item(12, 10, 3));
    e.add(item(11, 10, 2));
    ASSERT_EQ(e.lines().size(), 2);
    EXPECT_EQ(e.lines()[0].quantity, 2);
    EXPECT_EQ(e.lines()[0].unitCost, 9);
    EXPECT_EQ(e.lines()[1].sellPrice, 3);
    // Three adds give two insertions; the third one reports a change of row 0 instead, which a
    // view needs in order to refresh the right row.
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(changed.last().at(0).toInt(), 0);
    EXPECT_TRUE(e.productQuery().isEmpty());
    // Removal goes by the line's own id, unlike the setters, which take a row number. After it,
    // variation 12 moves up to row 0.
    e.removeLine(e.lines()[0].id);
    ASSERT_EQ(e.lines().size(), 1);
    EXPECT_EQ(e.lines()[0].variationId, 12);
}

TEST_F(PurchaseEditorTest, ProductSearchReadsTheLocalCatalogue)
{
    storeSku(12, 10, QStringLiteral("Cargador 20W"), 1, 15);
    PurchaseEditorModel e(std::nullopt);
    // Lower case on purpose: it has to find "Cargador 20W" and leave out "Cable USB-C". The result
    // is read right after the call because the search goes to the local catalogue and not to the
    // server.
    e.setProductQuery(QStringLiteral("carg"));
    e.searchProducts();
    ASSERT_EQ(e.catalog().size(), 1);
    EXPECT_EQ(e.catalog().first().variationId(), 12);
    ORBEL_TRY_VERIFY(!e.catalog().isEmpty());
}

// Pins the creation body as a whole. The objects are compared for equality, so a key added to the
// record, even an empty one, fails here and has to be a deliberate change.
TEST_F(PurchaseEditorTest, TheDocumentedCreationSendsExactlyItsBodyAndRaisesStock)
{
    auto e = example();
    QSignalSpy done(e.get(), &PurchaseEditorModel::finished);
    QSignalSpy syncs(e.get(), &PurchaseEditorModel::syncRequested);
    awaitTask(e->save());
    // On failure this prints the form's own error, which tells more than a signal count of 0.
    ASSERT_EQ(done.count(), 1) << e->error().value_or(QString()).toStdString();
    const QJsonObject body = server.requests("POST", QStringLiteral("purchase")).last().json();
    // Nothing in example() sets status, exchange rate or source, so those three values are the
    // defaults of a new purchase. Discount, tax, term and payment keys are absent because none was
    // filled in.
    const QJsonObject expected{
        {"purchases", QJsonArray{QJsonObject{
                          {"location_id", 3},
                          {"contact_id", 41},
                          {"status", "received"},
                          {"transaction_date", PurchaseEditorModel::dateText(e->transactionDate())},
                          {"exchange_rate", 1},
                          {"source", "orbelpos-mac"},
                          {"products", QJsonArray{QJsonObject{{"product_id", 10},
                                                              {"variation_id", 11},
                                                              {"quantity", 5},
                                                              {"purchase_price", 2},
                                                              {"pp_without_discount", 2}}}}}}}};
    EXPECT_EQ(body, expected);
    // The local stock goes from 2 to 7 at once, without waiting for the sync that is requested
    // next.
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 7);
    ASSERT_EQ(syncs.count(), 1);
    EXPECT_EQ(syncs.first().at(0).toString(), QStringLiteral("purchase-save"));
    EXPECT_FALSE(e->busy());
    // A purchase the server took directly must leave no row in the queue, or the next push would
    // deal with it again.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
}

TEST_F(PurchaseEditorTest, RecordKeysFollowTheirRules)
{
    auto e = example();
    e->add(item(12, 10, 50));
    e->setLineDiscount(1, 10);
    e->setLineLot(1, QStringLiteral("  L-1 "));
    // Too small to count as a discount: the line goes out without discount_type, as if nothing had
    // been typed.
    e->setLineDiscount(0, 0.00005);
    // A rate of 0 goes out as 1, while text fields are trimmed and a field of blanks, such as the
    // reference below, is left out of the record.
    e->setExchangeRate(0);
    e->setRefNo(QStringLiteral("   "));
    e->setNotes(QStringLiteral(" nota "));
    e->setDiscountType(QStringLiteral("fixed"));
    e->setTaxId(3);
    e->addPayment();
    // A payment of 0 is kept in the form but not sent, so of the two rows just the one of 100
    // reaches the record.
    e->setPaymentAmount(0, 0);
    e->addPayment();
    e->setPaymentAmount(1, 100);
    // The term is sent when the text as typed is a whole number above zero. A leading space
    // refuses it although a plus sign does not, so the text is evidently not trimmed first. Number
    // and type go together: one without the other is never sent.
    struct Term {
        const char* typed;
        bool sent;
    } terms[] = {{"30", true}, {"0", false}, {"30.5", false}, {" 30", false}, {"+7", true}};
    for (const Term& t : terms) {
        SCOPED_TRACE(t.typed);
        e->setPayTermNumber(QString::fromUtf8(t.typed));
        EXPECT_EQ(e->purchaseRecord().contains("pay_term_number"), t.sent);
        EXPECT_EQ(e->purchaseRecord().contains("pay_term_type"), t.sent);
    }
    const QJsonObject r = e->purchaseRecord();
    const QJsonObject discounted = r.value("products").toArray().at(1).toObject();
    // 50 less 10%: the record carries the cost after the line's discount.
    EXPECT_DOUBLE_EQ(discounted.value("purchase_price").toDouble(), 45);
    EXPECT_EQ(discounted.value("discount_type").toString(), QStringLiteral("percentage"));
    EXPECT_EQ(discounted.value("lot_number").toString(), QStringLiteral("L-1"));
    EXPECT_FALSE(r.value("products").toArray().at(0).toObject().contains("discount_type"));
    EXPECT_EQ(r.value("exchange_rate").toInt(), 1);
    EXPECT_FALSE(r.contains("ref_no"));
    EXPECT_EQ(r.value("additional_notes").toString(), QStringLiteral("nota"));
    EXPECT_EQ(r.value("discount_amount").toDouble(), 0);
    EXPECT_EQ(r.value("tax_rate_id").toInt(), 3);
    EXPECT_EQ(r.value("payments").toArray().size(), 1);
}

TEST_F(PurchaseEditorTest, ChecksComeInOrder)
{
    PurchaseEditorModel e(std::nullopt);
    e.setToken(token);
    // The position in this list is the order in which save() has to check. Each pass mends what
    // the previous message complained about, so the next check in line is the one that answers.
    const char* messages[] = {"Seleccione una sucursal.", "Seleccione un proveedor.", "Agregue al menos un producto.",
                              "La cantidad debe ser mayor que cero."};
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        awaitTask(e.save());
        EXPECT_EQ(e.error(), QString::fromUtf8(messages[step]));
        // A refused check must also release the busy flag, otherwise the form could not be saved
        // after the correction.
        EXPECT_FALSE(e.busy());
        if (step == 0)
            e.setBranchID(1);
        if (step == 1)
            e.pickSupplier(POSCustomer{41, QStringLiteral("Acme"), {}, QStringLiteral("supplier"), false});
        if (step == 2) {
            e.add(item(11, 10, 2));
            // A line is present but its quantity is 0, which gets past the third check and stops
            // at the fourth.
            e.setLineQuantity(0, 0);
        }
    }
    EXPECT_EQ(server.requests("POST", QStringLiteral("purchase")).size(), 0);
}

TEST_F(PurchaseEditorTest, NonFiniteNumbersAreRefusedByTheFieldsAndTheSave)
{
    // "1e400" is well-formed but overflows a double, whose largest value is about 1.8e308.
    // Checking that the text parses is therefore not enough; the result has to be finite too.
    for (const char* typed : {"inf", "nan", "-inf", "1e400", "INF"}) {
        SCOPED_TRACE(typed);
        EXPECT_FALSE(PurchaseLineDelegate::readNumber(QString::fromLatin1(typed)).has_value());
    }
    EXPECT_EQ(PurchaseLineDelegate::readNumber(QStringLiteral("2.5")), 2.5);

    // A model that holds one anyway (set by code, not typed) is not saved,
    // online or offline: nothing is sent, queued or added to the stock.
    const double inf = std::numeric_limits<double>::infinity();
    // NaN answers false to every ordering comparison, so a check like "cost below zero" lets it
    // through. That is why it has a case of its own beside the infinities.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double quantity;
        double cost;
        bool online;
    };
    // Quantity and cost are tried on both paths, since an offline save writes to the queue and the
    // stock without a server that could refuse it.
    const Case cases[] = {
        {"quantity inf online", inf, 2, true},
        {"quantity inf offline", inf, 2, false},
        {"cost nan online", 5, nan, true},
        {"cost inf offline", 5, inf, false},
        {"cost -inf online", 5, -inf, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setOnline(c.online);
        auto e = example();
        e->setLineQuantity(0, c.quantity);
        e->setLineUnitCost(0, c.cost);
        awaitTask(e->save());
        EXPECT_EQ(e->error(), QStringLiteral("La cantidad y el costo deben ser números válidos."));
        EXPECT_FALSE(e->busy());
        EXPECT_EQ(server.requestCount("POST", QStringLiteral("purchase")), 0);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
        // The stock is not reset between cases: it stays 2 because no case may touch it, and one
        // that did would fail the cases after it as well.
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 2);
    }
}

// The same purchase in status "received" raises the stock to 7. "ordered" is sent to the server
// just the same, but the goods have not come in, so the local quantity stays 2.
TEST_F(PurchaseEditorTest, OrderedChangesNoStock)
{
    auto e = example();
    e->setStatus(QStringLiteral("ordered"));
    awaitTask(e->save());
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 2);
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("purchase")), 1);
}

TEST_F(PurchaseEditorTest, OfflineQueuesOneRowThatThePushSendsWithItsFiles)
{
    setOnline(false);
    auto e = example();
    // Filed under the editor's session id before saving. The purchase has no server id yet, so
    // this id is what ties the file to it.
    storeUpload(e->attachmentSessionID());
    QSignalSpy done(e.get(), &PurchaseEditorModel::finished);
    awaitTask(e->save());
    // Queued counts as finished: the form closes without an error although the server has heard
    // nothing.
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(e->error().has_value());
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("purchase")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE kind='purchase_create' AND status='queued'")), 1);
    const QString uuid = text(QStringLiteral("SELECT uuid FROM ob_spool"));
    // Text that is not a UUID parses to the null UUID, whose form differs from the original, so a
    // malformed value fails as well as one in lower case or in braces.
    EXPECT_EQ(uuid, QUuid::fromString(uuid).toString(QUuid::WithoutBraces).toUpper()); // the standard form
    const QJsonObject payload = QJsonDocument::fromJson(text(QStringLiteral("SELECT payload FROM ob_spool")).toUtf8()).object();
    // The payload has to carry the session id, because the push may run long after the editor is
    // gone and still has to bind the files to the new purchase.
    EXPECT_EQ(payload.value("attachment_session_id").toString(), e->attachmentSessionID());
    EXPECT_EQ(payload.value("purchase").toObject(), e->purchaseRecord());
    // The stock goes up when the purchase is queued, 2 + 5, and not when it is pushed.
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 7);

    setOnline(true);
    OutboxPusher pusher(SyncEngine::shared());
    awaitTask(pusher.push(token));
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("purchase")), 1);
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool")), QStringLiteral("acked"));
    // count() serves here to read a single integer: the id the server gave the purchase must have
    // been written onto the file's row.
    EXPECT_EQ(count(QStringLiteral("SELECT server_id FROM ob_adjunto")), shop.purchases.first().value("id").toInt());
}

TEST_F(PurchaseEditorTest, AFailedOutboxWriteLosesNothingSilently)
{
    setOnline(false);
    auto e = example();
    QSignalSpy done(e.get(), &PurchaseEditorModel::finished);
    // Makes the queue insert fail inside SQLite. A TEMP trigger belongs to the connection that
    // created it and is not written into the database file, and it is dropped again before the
    // checks below.
    run(QStringLiteral("CREATE TEMP TRIGGER refuse_spool BEFORE INSERT ON ob_spool BEGIN SELECT RAISE(ABORT,'lleno'); END"));
    awaitTask(e->save());
    run(QStringLiteral("DROP TRIGGER temp.refuse_spool"));
    EXPECT_EQ(e->error(), QStringLiteral("No se pudo guardar la compra en el equipo."));
    EXPECT_EQ(done.count(), 0);
    EXPECT_FALSE(e->busy());
    // The stock must not rise when the queue row could not be written; otherwise the till would
    // show goods from a purchase that exists nowhere.
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 2);
}

TEST_F(PurchaseEditorTest, ServerRefusalsAndFailuresKeepTheEditorOpen)
{
    // These are clear answers, unlike a lost reply or a 503: the server says it did not store the
    // purchase. The message may come under "msg" or "message", and success may be the number 0
    // instead of false.
    struct Case {
        const char* name;
        FakeBackend::Reply reply;
        const char* message;
    } cases[] = {
        {"success false with msg", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Proveedor inactivo"}}),
         "Proveedor inactivo"},
        {"success false with message", FakeBackend::Reply::json(QJsonObject{{"success", 0}, {"message", "No permitido"}}),
         "No permitido"},
        {"error status", FakeBackend::Reply::json(QJsonObject{{"message", "Datos inválidos"}}, 422), "Datos inválidos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the handler of the case before, so each case gets its own reply. The editor is
        // new as well and so has no earlier refusal behind it.
        server.on("POST", QStringLiteral("purchase"), c.reply);
        auto e = example();
        storeUpload(e->attachmentSessionID());
        QSignalSpy done(e.get(), &PurchaseEditorModel::finished);
        awaitTask(e->save());
        EXPECT_EQ(e->error(), QString::fromUtf8(c.message));
        EXPECT_EQ(done.count(), 0);
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 2);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_adjunto WHERE server_id IS NOT NULL")), 0);
        // A refusal is not queued for later: the server would refuse it again, and the user is
        // still in front of the form to correct it.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
        run(QStringLiteral("DELETE FROM ob_adjunto"));
    }
}

// The server stores the purchase, then the till hears no answer it can read
// (the reply lost, or a gateway's 503): the form stays, says it may have
// arrived, and "Guardar compra" again finds it instead of storing it twice.
TEST_F(PurchaseEditorTest, APurchaseThatMayHaveArrivedIsLookedForBeforeItIsSavedAgain)
{
    // "heard" is the answer the till gets to the first request, and "stored" says whether the
    // server kept the purchase all the same. From the till's side the first and third cases look
    // alike.
    struct Case {
        const char* name;
        FakeBackend::Reply heard;
        bool stored;
    } cases[] = {
        {"stored, reply lost", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection), true},
        {"stored, 503", FakeBackend::Reply::json(QJsonObject{{"message", "busy"}}, 503), true},
        {"not stored, reply lost", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection), false},
    };
    QDateTime now = QDateTime::currentDateTimeUtc();
    APIClient::shared().setClock([&now] { return now; });
    // The clock lambda refers to the local "now". Without this guard it would outlive the test and
    // later tests would read a dangling reference; being declared after "now", the guard runs
    // before that variable goes.
    const auto restoreClock = qScopeGuard([] { APIClient::shared().setClock({}); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with an empty server and 2 units in stock, because the case before
        // ended with one purchase and 7.
        shop.purchases.clear();
        server.clearRequests();
        run(QStringLiteral("UPDATE ob_sku SET qty=2 WHERE variation_id=11"));
        int posts = 0;
        server.on("POST", QStringLiteral("purchase"), [&](const FakeBackend::Request& request) {
            ++posts;
            // Leaves before anything is stored, so the look-up made by the second save has nothing
            // to find.
            if (posts == 1 && !c.stored)
                return c.heard;
            const QJsonObject p = shop.created(request.json().value("purchases").toArray().first().toObject());
            // Newest first, so first() is the purchase stored last.
            shop.purchases.prepend(p);
            return posts == 1 ? c.heard : FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonArray{p}}});
        });
        auto e = example();
        QSignalSpy done(e.get(), &PurchaseEditorModel::finished);
        awaitTask(e->save());
        EXPECT_EQ(done.count(), 0);
        ASSERT_TRUE(e->error());
        EXPECT_TRUE(e->error()->contains(QStringLiteral("puede haberla recibido"))) << e->error()->toStdString();
        // An invitation to just try again would be wrong here, since the purchase may already be
        // on the server.
        EXPECT_FALSE(e->error()->contains(QStringLiteral("Intente de nuevo")));
        EXPECT_FALSE(e->busy());
        // Not raised yet: until the purchase is confirmed the till does not count the goods.
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 2);

        // Once the server can no longer be storing it.
        now = now.addSecs(180);
        awaitTask(e->save());
        ASSERT_EQ(done.count(), 1) << e->error().value_or(QString()).toStdString();
        EXPECT_EQ(shop.purchases.size(), 1);
        // When the server had it, the second save finds it and does not post; when it had not, the
        // second save posts it. Both ways end with one purchase and the stock raised once, 2 + 5.
        EXPECT_EQ(posts, c.stored ? 1 : 2);
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 7);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
    }
}

// An unsure purchase is remembered by what it sent. The server stores the
// first and its reply is lost; then: another purchase of the same supplier
// and day is sent as new (its files bound to its own id); a correction typed
// into the unsure one is told next to what the server holds, never dropped;
// a purchase listed back without its lines is left to the user, not taken
// for other goods and sent again.
TEST_F(PurchaseEditorTest, AnUnsurePurchaseIsToldFromAnotherByWhatItSent)
{
    storeSku(12, 10, QStringLiteral("Funda"), 4, 1);
    QDateTime now = QDateTime::currentDateTimeUtc();
    APIClient::shared().setClock([&now] { return now; });
    const auto restoreClock = qScopeGuard([] { APIClient::shared().setClock({}); });
    int posts = 0;
    server.on("POST", QStringLiteral("purchase"), [&](const FakeBackend::Request& request) {
        ++posts;
        const QJsonObject p = shop.created(request.json().value("purchases").toArray().first().toObject());
        shop.purchases.prepend(p);
        // Within each scenario the first request is stored and its reply lost; later ones are
        // answered. firstTry sets posts back to 0 to start this over.
        return posts == 1 ? FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection)
                          : FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonArray{p}}});
    });
    const auto stock = [this](int variation) {
        return real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=?"), {variation});
    };
    // Brings each scenario to the same point: one purchase of 5 units stored by the server, not
    // confirmed to the till, and 180 seconds gone by. It returns the editor that sent it, still
    // open and holding its error.
    const auto firstTry = [&] {
        // The unsure purchase is remembered by APIClient, not by the editor, so a new editor alone
        // would not make a fresh start.
        APIClient::shared().forgetUnsureWrites();
        shop.purchases.clear();
        posts = 0;
        run(QStringLiteral("UPDATE ob_sku SET qty=2 WHERE variation_id=11"));
        run(QStringLiteral("UPDATE ob_sku SET qty=4 WHERE variation_id=12"));
        auto e = example();
        e->setRefNo(QStringLiteral("FAC-1"));
        awaitTask(e->save());
        EXPECT_EQ(posts, 1);
        now = now.addSecs(180);
        return e;
    };

    {
        SCOPED_TRACE("another purchase of the same supplier and day");
        // Closes the editor at once. What it sent stays remembered, and the save further down has
        // to be compared with it.
        firstTry().reset();
        auto other = std::make_unique<PurchaseEditorModel>(std::nullopt);
        other->setToken(token);
        other->setBranchID(3);
        other->pickSupplier(POSCustomer{41, QStringLiteral("Acme"), {}, QStringLiteral("supplier"), false});
        // Same supplier, location and day as the unsure purchase; the goods, the quantity and the
        // reference are what set it apart.
        other->add(item(12, 10, 1, QStringLiteral("Funda")));
        other->setLineQuantity(0, 3);
        other->setRefNo(QStringLiteral("FAC-2"));
        storeUpload(other->attachmentSessionID());
        QSignalSpy done(other.get(), &PurchaseEditorModel::finished);
        awaitTask(other->save());
        ASSERT_EQ(done.count(), 1) << other->error().value_or(QString()).toStdString();
        EXPECT_EQ(posts, 2);
        EXPECT_EQ(shop.purchases.size(), 2);
        // The purchase just stored is at the front of the list. The file must get its id and not
        // that of the unsure one, which also belongs to this supplier and day.
        EXPECT_EQ(count(QStringLiteral("SELECT server_id FROM ob_adjunto WHERE session_id=?"), {other->attachmentSessionID()}),
                  JSONValue::toInt(shop.purchases.first().value("id")).value_or(0));
        EXPECT_DOUBLE_EQ(stock(12), 7);
        // Saving the other purchase does not settle the first: the stock of variation 11 waits for
        // its own confirmation. Variation 12 goes from 4 to 7.
        EXPECT_DOUBLE_EQ(stock(11), 2);
    }
    {
        SCOPED_TRACE("a correction typed before pressing again");
        auto e = firstTry();
        QSignalSpy done(e.get(), &PurchaseEditorModel::finished);
        // The server holds 5 and the form now says 8. Posting would store a second purchase, and
        // taking the stored one would lose the correction, so save() has to do neither.
        e->setLineQuantity(0, 8);
        awaitTask(e->save());
        EXPECT_EQ(done.count(), 0);
        EXPECT_EQ(posts, 1);
        ASSERT_TRUE(e->error());
        EXPECT_TRUE(e->error()->contains(QStringLiteral("llegó al servidor"))) << e->error()->toStdString();
        // The message names the stored purchase by its reference, so that the user can look it up.
        EXPECT_TRUE(e->error()->contains(JSONValue::textOr(shop.purchases.first(), "ref_no")));
        EXPECT_DOUBLE_EQ(stock(11), 2);
        // Pressed again, it is still not stored a second time.
        awaitTask(e->save());
        EXPECT_EQ(posts, 1);
        EXPECT_EQ(done.count(), 0);
        // Put back as it went, it is the stored one: saved once, stock once.
        e->setLineQuantity(0, 5);
        awaitTask(e->save());
        EXPECT_EQ(done.count(), 1) << e->error().value_or(QString()).toStdString();
        EXPECT_EQ(posts, 1);
        EXPECT_DOUBLE_EQ(stock(11), 7);
    }
    {
        // Not only quantities: a cost, a discount or a payment typed after
        // the unsure save is never dropped with the editor closed as saved.
        struct Change {
            // "make" is the edit done after the unsure save, and "told" a word the message must
            // contain, so the user learns which part of the form differs.
            const char* name;
            std::function<void(PurchaseEditorModel&)> make;
            QString told;
        };
        const Change changes[] = {
            {"a cost", [](PurchaseEditorModel& e) { e.setLineUnitCost(0, 3); }, QStringLiteral("costos")},
            {"a line discount", [](PurchaseEditorModel& e) { e.setLineDiscount(0, 10); }, QStringLiteral("descuentos")},
            {"a payment", [](PurchaseEditorModel& e) { e.payTotal(); }, QStringLiteral("pagos")},
        };
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string("a correction of ") + change.name);
            auto e = firstTry();
            QSignalSpy done(e.get(), &PurchaseEditorModel::finished);
            change.make(*e);
            awaitTask(e->save());
            EXPECT_EQ(done.count(), 0);
            EXPECT_EQ(posts, 1);
            ASSERT_TRUE(e->error());
            EXPECT_TRUE(e->error()->contains(QStringLiteral("llegó al servidor"))) << e->error()->toStdString();
            EXPECT_TRUE(e->error()->contains(change.told)) << e->error()->toStdString();
            // Having shown the message once is no consent: the same press again still neither
            // sends nor closes.
            awaitTask(e->save());
            EXPECT_EQ(done.count(), 0);
            EXPECT_EQ(posts, 1);
        }
    }
    {
        // Every press while the first may still be storing is held, not
        // only the first one.
        SCOPED_TRACE("a correction pressed twice while the first may still be storing");
        auto e = firstTry();
        // firstTry has moved the clock 180 seconds on; going back 170 leaves 10 seconds since the
        // request, when the server may still be busy with it.
        now = now.addSecs(-170);
        // The server lists it only once it is done storing it.
        const QList<QJsonObject> storing = shop.purchases;
        // Hides the purchase from the server's list, so the look-up comes back empty. An empty
        // answer this early proves nothing and must not lead to a new request.
        shop.purchases.clear();
        QSignalSpy done(e.get(), &PurchaseEditorModel::finished);
        e->setLineQuantity(0, 8);
        for (int press = 0; press < 3; ++press) {
            awaitTask(e->save());
            EXPECT_EQ(posts, 1);
            EXPECT_EQ(done.count(), 0);
            ASSERT_TRUE(e->error());
            EXPECT_TRUE(e->error()->contains(QStringLiteral("guardándose"))) << e->error()->toStdString();
        }
        shop.purchases = storing;
        // Now 190 seconds after the request and with the purchase listed, the message changes from
        // still being stored to having arrived.
        now = now.addSecs(180);
        awaitTask(e->save());
        EXPECT_EQ(posts, 1);
        EXPECT_TRUE(e->error()->contains(QStringLiteral("llegó al servidor"))) << e->error()->toStdString();
        now = now.addSecs(10);
    }
    {
        SCOPED_TRACE("listed back without its lines");
        auto e = firstTry();
        // The supplier and day still match but the goods cannot be compared. Treating that as a
        // different purchase would post it twice, so the message sends the user to check the
        // products.
        shop.purchases.first().insert("purchase_lines", QJsonArray{});
        QSignalSpy done(e.get(), &PurchaseEditorModel::finished);
        awaitTask(e->save());
        EXPECT_EQ(posts, 1);
        EXPECT_EQ(done.count(), 0);
        ASSERT_TRUE(e->error());
        EXPECT_TRUE(e->error()->contains(QStringLiteral("productos"))) << e->error()->toStdString();
    }
}

// A purchase left unsure online and pressed again offline: the first press
// is held (the web cannot be checked), the next queues it, and the push
// looks for it before it posts: the stored one is taken, never a second.
TEST_F(PurchaseEditorTest, AnUnsurePurchasePressedAgainOfflineIsHeldAndNotPostedTwice)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    APIClient::shared().setClock([&now] { return now; });
    const auto restoreClock = qScopeGuard([] { APIClient::shared().setClock({}); });
    // Counts what reaches the server. It has to stay at 1 through both offline presses and the
    // push.
    int posts = 0;
    server.on("POST", QStringLiteral("purchase"), [&](const FakeBackend::Request& request) {
        ++posts;
        const QJsonObject p = shop.created(request.json().value("purchases").toArray().first().toObject());
        shop.purchases.prepend(p);
        return posts == 1 ? FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection)
                          : FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonArray{p}}});
    });
    auto e = example();
    QSignalSpy done(e.get(), &PurchaseEditorModel::finished);
    awaitTask(e->save());
    ASSERT_EQ(posts, 1);
    now = now.addSecs(180);

    setOnline(false);
    awaitTask(e->save());
    EXPECT_EQ(done.count(), 0);
    // Offline nothing can be looked up, so the first press gives a warning and queues nothing.
    EXPECT_EQ(e->error().value_or(QString()), WriteOutcome::heldOfflineText());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
    // Pressed again unchanged after the warning, it is queued and the editor finishes.
    awaitTask(e->save());
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE kind='purchase_create'")), 1);

    setOnline(true);
    OutboxPusher pusher(SyncEngine::shared());
    awaitTask(pusher.push(token));
    // The push found the stored purchase and marked the row acked without posting.
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(shop.purchases.size(), 1);
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool")), QStringLiteral("acked"));
    // Raised once, 2 + 5, although the purchase went through an unsure save, the queue and a push.
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 7);
}

// The same, pushed while the unsure try may still be storing (the server
// lists it only later): the row waits to be looked for again, never left to
// the user as unsure, whose "Enviar de nuevo" would post it a second time.
TEST_F(PurchaseEditorTest, AQueuedPurchaseWaitsWhileItsUnsureTryMayStillBeStoring)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    APIClient::shared().setClock([&now] { return now; });
    const auto restoreClock = qScopeGuard([] { APIClient::shared().setClock({}); });
    int posts = 0;
    // Holds what the server has taken in but does not list yet. The first request goes here and
    // not into shop.purchases, so a look-up finds nothing until the test moves it over.
    QList<QJsonObject> storing;
    server.on("POST", QStringLiteral("purchase"), [&](const FakeBackend::Request& request) {
        ++posts;
        const QJsonObject p = shop.created(request.json().value("purchases").toArray().first().toObject());
        if (posts == 1) {
            storing.append(p);
            return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        }
        shop.purchases.prepend(p);
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonArray{p}}});
    });
    auto e = example();
    QSignalSpy done(e.get(), &PurchaseEditorModel::finished);
    awaitTask(e->save());
    ASSERT_EQ(posts, 1);
    setOnline(false);
    // The first offline press is held with a warning and the second one queues the purchase, so
    // both are needed to get a row.
    awaitTask(e->save());
    awaitTask(e->save());
    ASSERT_EQ(done.count(), 1);

    // Just 30 seconds since the request: too early for an empty look-up to mean that the purchase
    // is absent.
    now = now.addSecs(30);
    setOnline(true);
    {
        OutboxPusher pusher(SyncEngine::shared());
        awaitTask(pusher.push(token));
    }
    EXPECT_EQ(posts, 1);
    EXPECT_NE(text(QStringLiteral("SELECT status FROM ob_spool")), QStringLiteral("unsure"));
    // The emptiness test has to come first, since first() may not be called on an empty list. What
    // matters is that the user is not offered a retry that would send the purchase again.
    EXPECT_TRUE(AppDatabase::shared().pendingSyncItems().isEmpty() || !AppDatabase::shared().pendingSyncItems().first().confirmRetry);

    // Stored meanwhile: the next sync finds it.
    shop.purchases = storing;
    // 210 seconds after the request, and the purchase is listed: this push matches it and closes
    // the row, still with one request in all.
    now = now.addSecs(180);
    {
        OutboxPusher pusher(SyncEngine::shared());
        awaitTask(pusher.push(token));
    }
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(shop.purchases.size(), 1);
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool")), QStringLiteral("acked"));
}

// The same purchase typed again after the program started anew, with a
// cost, a discount or a payment changed since the unsure save: the server's
// purchase is named with what the form changed, at every press, and nothing
// is sent nor closed as saved; put back as it went, it is the stored one.
TEST_F(PurchaseEditorTest, AfterARestartAPurchaseChangedSinceItsUnsureSaveIsToldNotTakenForIt)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    APIClient::shared().setClock([&now] { return now; });
    const auto restoreClock = qScopeGuard([] { APIClient::shared().setClock({}); });
    int posts = 0;
    server.on("POST", QStringLiteral("purchase"), [&](const FakeBackend::Request& request) {
        ++posts;
        const QJsonObject p = shop.created(request.json().value("purchases").toArray().first().toObject());
        shop.purchases.prepend(p);
        return posts == 1 ? FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection)
                          : FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonArray{p}}});
    });
    struct Change {
        const char* name;
        std::function<void(PurchaseEditorModel&)> make;
        QString told;
    };
    const Change changes[] = {
        {"a cost", [](PurchaseEditorModel& e) { e.setLineUnitCost(0, 3); }, QStringLiteral("costos")},
        {"a line discount", [](PurchaseEditorModel& e) { e.setLineDiscount(0, 10); }, QStringLiteral("descuentos")},
        {"a payment", [](PurchaseEditorModel& e) { e.payTotal(); }, QStringLiteral("pagos")},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Starts each change with nothing remembered and an empty server, so that its first
        // request is again the one whose reply is lost.
        APIClient::shared().forgetUnsureWrites();
        shop.purchases.clear();
        posts = 0;
        {
            // The block destroys the first editor before the restart is played, so nothing it held
            // can help the second one.
            auto first = example();
            first->setRefNo(QStringLiteral("FAC-9"));
            awaitTask(first->save());
            ASSERT_EQ(posts, 1);
        }
        now = now.addSecs(180);
        // Plays the restart: the unsure purchase is read back from where it was kept.
        APIClient::shared().readUnsureWrites();

        auto e = example();
        // The same reference as the first time, so the form differs from the stored purchase in
        // the one change applied next.
        e->setRefNo(QStringLiteral("FAC-9"));
        change.make(*e);
        QSignalSpy done(e.get(), &PurchaseEditorModel::finished);
        // Twice, because the first press must not use up the memory of the unsure purchase and let
        // the second one through as new.
        for (int press = 0; press < 2; ++press) {
            awaitTask(e->save());
            EXPECT_EQ(done.count(), 0);
            EXPECT_EQ(posts, 1);
            ASSERT_TRUE(e->error());
            EXPECT_TRUE(e->error()->contains(QStringLiteral("llegó al servidor"))) << e->error()->toStdString();
            EXPECT_TRUE(e->error()->contains(change.told)) << e->error()->toStdString();
        }
        // Typed as it went, it is the purchase the server holds.
        auto same = example();
        same->setRefNo(QStringLiteral("FAC-9"));
        QSignalSpy saved(same.get(), &PurchaseEditorModel::finished);
        awaitTask(same->save());
        EXPECT_EQ(saved.count(), 1) << same->error().value_or(QString()).toStdString();
        EXPECT_EQ(posts, 1);
        EXPECT_EQ(shop.purchases.size(), 1);
    }
}

// Covers the look-up itself failing. The till then cannot tell whether the purchase arrived, so it
// asks the user to check, and takes the press after that as the decision to send.
TEST_F(PurchaseEditorTest, WhenThePurchasesCannotBeReadTheSecondSaveAsksFirst)
{
    int posts = 0;
    server.on("POST", QStringLiteral("purchase"), [&posts](const FakeBackend::Request&) {
        ++posts;
        return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
    });
    // Reading the purchases fails with a 500, which is different from an empty list: it says
    // nothing about what is stored.
    server.on("GET", QStringLiteral("purchase"), FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 500));
    auto e = example();
    QSignalSpy done(e.get(), &PurchaseEditorModel::finished);
    awaitTask(e->save());
    awaitTask(e->save());
    // The second press ends at the failed look-up and sends nothing.
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(done.count(), 0);
    ASSERT_TRUE(e->error());
    EXPECT_TRUE(e->error()->contains(QStringLiteral("No se pudo comprobar"))) << e->error()->toStdString();
    // Told what to check, a third press sends it.
    awaitTask(e->save());
    EXPECT_EQ(posts, 2);
}

TEST_F(PurchaseEditorTest, CreationRepliesOfEachShapeLinkTheFiles)
{
    // The new id may sit in the first element of a "data" array, in a "data" object or at the top
    // level. None of these replies has a "success" key, so its absence must not be read as a
    // refusal.
    for (const QJsonObject& reply : {QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 77}}}}},
                                     QJsonObject{{"data", QJsonObject{{"id", 77}}}}, QJsonObject{{"id", 77}}}) {
        server.on("POST", QStringLiteral("purchase"), FakeBackend::Reply::json(reply));
        auto e = example();
        storeUpload(e->attachmentSessionID());
        awaitTask(e->save());
        // Rows of the earlier replies stay in the table, so the session id picks out the file of
        // this round.
        EXPECT_EQ(count(QStringLiteral("SELECT server_id FROM ob_adjunto WHERE session_id=?"), {e->attachmentSessionID()}), 77);
    }
}

TEST_F(PurchaseEditorTest, EditingSeedsOnceAndAppliesOnlyTheStockDifference)
{
    const QJsonObject supplier = PurchaseShop::supplier(41, QStringLiteral("Acme"), QStringLiteral("6000-0041"));
    QJsonObject former = PurchaseShop::purchase(
        55, supplier, QDate(2025, 3, 5),
        QJsonArray{PurchaseShop::line(501, 11, QStringLiteral("Cable"), 4, 2), PurchaseShop::line(502, 12, QStringLiteral("X"), 1, 3)});
    // The location comes as a nested object with a null location_id, so the editor has to take 2
    // from there.
    former.insert("location_id", QJsonValue());
    former.insert("location", QJsonObject{{"id", 2}});
    // A negative rate is raised to 0.0001 when the form is seeded, so it stays above zero.
    former.insert("exchange_rate", -2);
    former.insert("tax_rate_id", 4);
    former.insert("transaction_date", "2025-03-05 14:30:00");
    shop.purchases = {former};
    // Stock of 10 before the edit. The former purchase is taken as already counted in it, so the
    // edit may move the stock by the difference and no more.
    storeSku(12, 10, QStringLiteral("X"), 10, 3);

    PurchaseEditorModel e(former);
    e.setToken(token);
    e.bootstrap();
    e.seedEditingPurchaseIfNeeded();
    EXPECT_EQ(e.branchID(), 2);
    EXPECT_EQ(e.exchangeRate(), 0.0001);
    EXPECT_EQ(e.taxId(), 4);
    EXPECT_EQ(e.transactionDate(), QDateTime(QDate(2025, 3, 5), QTime(14, 30)));
    EXPECT_EQ(e.supplier()->id, 41);
    EXPECT_EQ(e.supplierQuery(), QStringLiteral("Acme"));
    ASSERT_EQ(e.lines().size(), 2);
    EXPECT_EQ(e.lines()[0].serverId, 501);
    e.setRefNo(QStringLiteral("cambiado"));
    // A second call must leave the form alone, or what the user has typed since would be
    // overwritten by the stored purchase.
    e.seedEditingPurchaseIfNeeded();
    EXPECT_EQ(e.refNo(), QStringLiteral("cambiado"));

    // 4 -> 6 of variation 11, variation 12 dropped: +2 and -1.
    e.setLineQuantity(0, 6);
    e.removeLine(e.lines()[1].id);
    storeUpload(e.attachmentSessionID());
    QSignalSpy done(&e, &PurchaseEditorModel::finished);
    awaitTask(e.save());
    ASSERT_EQ(done.count(), 1) << e.error().value_or(QString()).toStdString();
    // The line keeps its server id, which ties it to the stored line. An edit has "products" at
    // the top level of the body, unlike a creation, which wraps the purchase in a "purchases"
    // list.
    EXPECT_EQ(server.requests("PUT", QStringLiteral("purchase/55")).last().json().value("products").toArray().first()
                  .toObject().value("purchase_line_id").toInt(),
              501);
    // 2 + (6 - 4) = 4. Adding the full 6 would count the first 4 twice.
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 4);
    // 10 - 1 = 9: the dropped line takes its former unit back out of the stock.
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=12")), 9);
    EXPECT_EQ(count(QStringLiteral("SELECT server_id FROM ob_adjunto")), 55);
}

// Unlike a new purchase, an edit is never queued: offline it is refused with a message, and
// neither the server nor ob_spool gets anything.
TEST_F(PurchaseEditorTest, EditingNeedsAConnection)
{
    const QJsonObject former = PurchaseShop::purchase(
        55, PurchaseShop::supplier(41, QStringLiteral("Acme"), {}), QDate(2025, 3, 5),
        QJsonArray{PurchaseShop::line(501, 11, QStringLiteral("Cable"), 4, 2)});
    setOnline(false);
    PurchaseEditorModel e(former);
    e.setToken(token);
    e.bootstrap();
    e.seedEditingPurchaseIfNeeded();
    awaitTask(e.save());
    EXPECT_EQ(e.error(), QStringLiteral("Se necesita conexión para editar una compra existente."));
    EXPECT_EQ(server.requests("PUT", QStringLiteral("purchase/55")).size(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
}

TEST_F(PurchaseEditorTest, LocationsComeFromTheStoreThenTheServer)
{
    run(QStringLiteral("DELETE FROM ob_desk"));
    run(QStringLiteral("INSERT INTO ob_desk(id,name,json) VALUES(2,'Norte',NULL),(5,'Centro',NULL)"));
    // One location has no name, one has no id, and stored location 5 is missing: the three
    // oddities the checks below go through.
    shop.locations = {QJsonObject{{"id", 7}}, QJsonObject{{"name", "sin id"}}, QJsonObject{{"id", 2}, {"name", "Norte"}}};
    PurchaseEditorModel e(std::nullopt);
    e.setToken(token);
    e.bootstrap();
    // Read straight after bootstrap, before the server's list is taken in. Centro comes first
    // although Norte has the lower id, and the first location is the one chosen.
    EXPECT_EQ(e.branches().first().name, QStringLiteral("Centro"));
    EXPECT_EQ(e.branchID(), 5);
    // Waits until the server's list has replaced the stored one. The entry without an id is
    // dropped, which leaves 7 and 2, and the nameless one is called "Sucursal".
    ORBEL_TRY_COMPARE(e.branches().first().id, 7);
    EXPECT_EQ(e.branches().size(), 2);
    EXPECT_EQ(e.branches().first().name, QStringLiteral("Sucursal"));
    // Location 5 is no longer offered, so the choice moves to the first of the new list.
    EXPECT_EQ(e.branchID(), 7);
    // The server's list is also written back to the store, with the substitute name.
    EXPECT_EQ(text(QStringLiteral("SELECT name FROM ob_desk WHERE id=7")), QStringLiteral("Sucursal"));
}

// A new purchase starts at the location the staff works at (the one chosen
// at the counter), before and after the server's list arrives.
TEST_F(PurchaseEditorTest, ANewPurchaseStartsAtTheActiveLocation)
{
    run(QStringLiteral("DELETE FROM ob_desk"));
    run(QStringLiteral("INSERT INTO ob_desk(id,name,json) VALUES(2,'Norte',NULL),(5,'Centro',NULL)"));
    // Location 2 is first neither in the stored order nor in the server's list below, so choosing
    // it can only come from this setting.
    AppDatabase::shared().setMeta(QString::fromLatin1(AppDatabase::activeLocationKey), QStringLiteral("2"));
    shop.locations = {QJsonObject{{"id", 5}, {"name", "Centro"}}, QJsonObject{{"id", 2}, {"name", "Norte Servidor"}}};
    PurchaseEditorModel e(std::nullopt);
    e.setToken(token);
    e.bootstrap();
    EXPECT_EQ(e.branchID(), 2);
    // The name exists just in the server's list, so seeing it proves the list has arrived. Without
    // this wait the last check could pass on the stored list alone.
    ORBEL_TRY_VERIFY(std::any_of(e.branches().begin(), e.branches().end(),
                                 [](const POSBranch& b) { return b.name == QStringLiteral("Norte Servidor"); }));
    EXPECT_EQ(e.branchID(), 2);
}

TEST_F(PurchaseEditorTest, PaymentRowsFollowTheLocation)
{
    PurchaseEditorModel e(std::nullopt);
    e.bootstrap();
    e.setBranchID(1);
    e.add(item(11, 10, 50));
    e.setLineQuantity(0, 2);
    e.addPayment();
    ASSERT_EQ(e.pays().size(), 1);
    // A new row starts with what is still due, here 2 x 50 = 100, and with the location's cash
    // method and its account.
    EXPECT_EQ(e.pays()[0].amount, 100);
    EXPECT_EQ(e.pays()[0].method, QStringLiteral("cash"));
    EXPECT_EQ(e.pays()[0].accountId, 11);
    e.addPayment(); // nothing due: the total again
    EXPECT_EQ(e.pays()[1].amount, 100);
    e.setPaymentMethod(1, QStringLiteral("card"));
    // The account follows the method: card at this location belongs to account 12.
    EXPECT_EQ(e.pays()[1].accountId, 12);
    // The rows add up to 200 against a total of 100, yet the due amount is 0 and not -100.
    EXPECT_EQ(e.dueTotal(), 0);
    // Norte offers cash (no account) and cheque: the card row moves to cash.
    e.setBranchID(2);
    EXPECT_EQ(e.pays()[0].method, QStringLiteral("cash"));
    EXPECT_EQ(e.pays()[0].accountId, 11);
    EXPECT_EQ(e.pays()[1].method, QStringLiteral("cash"));
    EXPECT_FALSE(e.pays()[1].accountId.has_value());
    // Replaces both rows with a single one for the total, instead of adding a third.
    e.payTotal();
    ASSERT_EQ(e.pays().size(), 1);
    EXPECT_EQ(e.pays()[0].amount, 100);
}

TEST_F(PurchaseEditorTest, SupplierSearchListsSuppliersKeepingStoredBalances)
{
    // Has a balance of 250 and the default mark in the local store, with an older name. The search
    // should renew the name and leave those two alone.
    LocalContact stored{41, QStringLiteral("Acme viejo"), QStringLiteral("supplier"), {}, 0, 250, true};
    AppDatabase::shared().upsertContact(stored, std::nullopt);
    // Its name matches the search too, so leaving it out of the result depends on its type.
    AppDatabase::shared().upsertContact(LocalContact{42, QStringLiteral("Acme Cliente"), QStringLiteral("customer"), {}, 0, 0, false},
                                        std::nullopt);
    PurchaseEditorModel e(std::nullopt);
    e.setToken(token);
    e.setSupplierQuery(QStringLiteral("  Acme "));
    awaitTask(e.searchSuppliers());
    // The query goes to the server trimmed.
    EXPECT_EQ(server.requests("GET", QStringLiteral("contactapi")).last().queryValue("name"), QStringLiteral("Acme"));
    ASSERT_EQ(e.suppliers().size(), 1);
    EXPECT_EQ(e.suppliers().first().name, QStringLiteral("Acme"));
    const std::optional<LocalContact> after = AppDatabase::shared().contact(41);
    EXPECT_EQ(after->purchaseDue, 250);
    EXPECT_TRUE(after->isDefault);
}

// The server stores the quick supplier, then the till hears a 503 or no
// answer: "Guardar" again finds it by its name and mobile, as the server
// lists them (its own case and spaces, the country code before the mobile),
// and takes it instead of making a second supplier. One listed with the
// same name and another mobile, or the same mobile and another name, comes
// near: the user is told what to compare, and only the press after that
// makes it.
TEST_F(PurchaseEditorTest, AQuickSupplierThatMayHaveArrivedIsTakenNotMadeTwice)
{
    // The listed name and mobile are how the server gives the supplier back, which may differ from
    // what was typed. "near" marks a listing too close to ignore but not equal, which the user has
    // to judge.
    struct Case {
        const char* name;
        FakeBackend::Reply heard;
        QString listedName;
        QString listedMobile;
        bool near;
    } cases[] = {
        {"stored, 503", FakeBackend::Reply::json(QJsonObject{{"message", "busy"}}, 503), "Nueva SA", "6000-1111", false},
        {"stored, reply lost", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection), "Nueva SA",
         "6000-1111", false},
        {"listed with the country code", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection),
         "Nueva SA", "+507 60001111", false},
        {"listed with its own case and spaces", FakeBackend::Reply::json(QJsonObject{{"message", "busy"}}, 503),
         "NUEVA SA ", "(507) 6000 1111", false},
        {"listed with another mobile", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection), "Nueva SA",
         "6999-1111", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        APIClient::shared().forgetUnsureWrites();
        shop.suppliers = {PurchaseShop::supplier(41, QStringLiteral("Acme"), QStringLiteral("6000-0041"))};
        int posts = 0;
        server.on("POST", QStringLiteral("contactapi"), [&](const FakeBackend::Request& request) {
            ++posts;
            QJsonObject body = request.json();
            // The id tells which request made the supplier: 6101 the first and 6102 the second.
            body.insert("id", 6100 + posts);
            if (posts == 1) {
                body.insert("supplier_business_name", c.listedName);
                body.insert("mobile", c.listedMobile);
            }
            body.insert("name", body.value("supplier_business_name"));
            // Stored whatever the answer will be, so after a 503 or a lost reply the supplier is
            // there to be found.
            shop.suppliers.append(body);
            return posts == 1 ? c.heard : FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", body}});
        });
        PurchaseEditorModel e(std::nullopt);
        e.setToken(token);
        e.openSupplierEditor(false);
        ContactDraft draft = e.supplierDraft();
        draft.companyName = QStringLiteral("Nueva SA");
        draft.mobile = QStringLiteral("6000-1111");
        e.setSupplierDraft(draft);
        awaitTask(e.saveSupplier());
        EXPECT_TRUE(e.supplierAlert().value_or(QString()).contains(QStringLiteral("no confirmó")))
            << e.supplierAlert().value_or(QString()).toStdString();
        EXPECT_FALSE(e.supplier().has_value());
        awaitTask(e.saveSupplier());
        // The second press looks before it sends, so no further request has gone out in any of the
        // cases.
        EXPECT_EQ(posts, 1);
        if (c.near) {
            EXPECT_FALSE(e.supplier().has_value());
            EXPECT_TRUE(e.supplierAlert().value_or(QString()).contains(QStringLiteral("móvil 6999-1111")))
                << e.supplierAlert().value_or(QString()).toStdString();
            // Told of the near match, the user presses once more, and this time the supplier is
            // made: Acme, the near one and the new one are three.
            awaitTask(e.saveSupplier());
            EXPECT_EQ(posts, 2);
            ASSERT_TRUE(e.supplier().has_value()) << e.supplierAlert().value_or(QString()).toStdString();
            EXPECT_EQ(e.supplier()->id, 6102);
            EXPECT_EQ(shop.suppliers.size(), 3);
            continue;
        }
        ASSERT_TRUE(e.supplier().has_value()) << e.supplierAlert().value_or(QString()).toStdString();
        // The purchase gets the supplier made by the first request, and the list still holds just
        // that one and Acme.
        EXPECT_EQ(e.supplier()->id, 6101);
        EXPECT_EQ(shop.suppliers.size(), 2);
    }
}

// The server takes 40 s to store the quick supplier and the till gives up
// at 30: "Crear" pressed again at +34 s finds nothing yet, which proves
// nothing while the first request may still be under way, so it is held;
// once that cannot be so, the look-up finds it and takes it. A customer of
// the same mobile made meanwhile is another contact and goes at once.
TEST_F(PurchaseEditorTest, AQuickSupplierIsNotTakenForAbsentWhileTheServerMayStillBeStoringIt)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    APIClient::shared().setClock([&now] { return now; });
    const auto restoreClock = qScopeGuard([] { APIClient::shared().setClock({}); });
    APIClient::shared().forgetUnsureWrites();
    // Suppliers taken in but not listed yet; the test adds them to shop.suppliers when the server
    // is meant to be done.
    QList<QJsonObject> storing;
    int posts = 0;
    server.on("POST", QStringLiteral("contactapi"), [&](const FakeBackend::Request& request) {
        ++posts;
        QJsonObject body = request.json();
        body.insert("id", 6200 + posts);
        body.insert("name", body.value("supplier_business_name"));
        // Just the supplier's reply is lost. The customer sent later is answered normally, so its
        // outcome depends on whether the till lets it go out at all.
        if (body.value("type") == QStringLiteral("supplier")) {
            storing.append(body);
            return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        }
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", body}});
    });
    PurchaseEditorModel e(std::nullopt);
    e.setToken(token);
    e.openSupplierEditor(false);
    ContactDraft draft = e.supplierDraft();
    draft.companyName = QStringLiteral("Nueva SA");
    draft.mobile = QStringLiteral("6000-2222");
    e.setSupplierDraft(draft);
    awaitTask(e.saveSupplier());
    EXPECT_EQ(posts, 1);

    // A customer with that mobile is not the supplier.
    const WriteOutcome customer = awaitTask(saveContactOnServer(
        std::nullopt, QJsonObject{{"type", "customer"}, {"first_name", "Ana"}, {"mobile", "6000-2222"}},
        QStringLiteral("6000-2222"), token));
    EXPECT_TRUE(customer.accepted()) << customer.message().toStdString();
    EXPECT_EQ(posts, 2);

    now = now.addSecs(34);
    awaitTask(e.saveSupplier());
    // Still the supplier's and the customer's requests alone: the look-up found nothing at 34
    // seconds, and the supplier is held instead of being sent again.
    EXPECT_EQ(posts, 2);
    EXPECT_FALSE(e.supplier().has_value());

    // Stored at +40 s.
    shop.suppliers.append(storing);
    // 184 seconds after the first request in all, and the supplier is now listed.
    now = now.addSecs(150);
    awaitTask(e.saveSupplier());
    EXPECT_EQ(posts, 2);
    ASSERT_TRUE(e.supplier().has_value()) << e.supplierAlert().value_or(QString()).toStdString();
    // The id of the first request, so the supplier was found and not made anew.
    EXPECT_EQ(e.supplier()->id, 6201);
}

TEST_F(PurchaseEditorTest, QuickSupplierChecksThenCreates)
{
    // One editor goes through the checks in their order: company name, mobile, connection, then
    // the server's own refusal. The draft is kept throughout, so each step corrects one thing and
    // presses again.
    PurchaseEditorModel e(std::nullopt);
    e.setToken(token);
    e.openSupplierEditor(false);
    ContactDraft draft = e.supplierDraft();
    // A name of blanks counts as empty.
    draft.companyName = QStringLiteral("   ");
    e.setSupplierDraft(draft);
    awaitTask(e.saveSupplier());
    EXPECT_EQ(e.supplierAlert(), QStringLiteral("El sistema solo acepta proveedores empresa. Escriba la razón social."));
    draft.companyName = QStringLiteral("Nueva SA");
    e.setSupplierDraft(draft);
    awaitTask(e.saveSupplier());
    EXPECT_EQ(e.supplierAlert(), QStringLiteral("El móvil del proveedor es obligatorio."));
    draft.mobile = QStringLiteral(" 6000-1111 ");
    draft.payTerm = QStringLiteral("30");
    draft.payTermType = QStringLiteral("months");
    e.setSupplierDraft(draft);
    setOnline(false);
    awaitTask(e.saveSupplier());
    EXPECT_EQ(e.supplierAlert(), QStringLiteral("Se necesita conexión para crear el proveedor en el sistema."));
    // None of the three refusals so far has reached the server.
    EXPECT_EQ(server.requests("POST", QStringLiteral("contactapi")).size(), 0);
    setOnline(true);

    // A plain refusal, unlike a lost reply, leaves no doubt about what the server holds, so the
    // next press may send at once.
    shop.refusal = QStringLiteral("RUC duplicado");
    awaitTask(e.saveSupplier());
    EXPECT_EQ(e.supplierAlert(), QStringLiteral("RUC duplicado"));
    EXPECT_FALSE(e.supplier().has_value());
    shop.refusal.clear();

    awaitTask(e.saveSupplier());
    const QJsonObject sent = server.requests("POST", QStringLiteral("contactapi")).last().json();
    // The company name is also sent as first_name.
    EXPECT_EQ(sent.value("first_name").toString(), QStringLiteral("Nueva SA"));
    EXPECT_EQ(sent.value("pay_term_number").toString(), QStringLiteral("30"));
    ASSERT_TRUE(e.supplier().has_value());
    EXPECT_EQ(e.supplier()->name, QStringLiteral("Nueva SA"));
    // Typed with spaces around it and kept without them.
    EXPECT_EQ(e.supplier()->mobile, QStringLiteral("6000-1111"));
    // The terms typed for the supplier are carried over into the purchase being edited.
    EXPECT_EQ(e.payTermNumber(), QStringLiteral("30"));
    EXPECT_EQ(e.payTermType(), QStringLiteral("months"));
    EXPECT_FALSE(e.showSupplierEditor());
    // The new supplier is also written to the local store.
    EXPECT_EQ(AppDatabase::shared().contact(e.supplier()->id)->type, QStringLiteral("supplier"));
}

} // namespace purchasestest
