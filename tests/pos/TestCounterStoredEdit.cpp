// A stored sale edited at the counter, against a server that rebuilds the
// sale from the PUT's body (a key left out is lost): the edit keeps the
// sale's order tax, shipping, date, notes and the payments already made, and
// only what the user changed, and what is paid now, goes over them.
#include "ScreenFixture.h"

#include "contacts/ContactEditorSheet.h"
#include "pos/CartLineEditor.h"
#include "pos/MultiplePaySheet.h"
#include "pos/ParkedSalesSheet.h"
#include "core/DisplayFormat.h"
#include "fiscal/FiscalPrintBridge.h"
#include "fiscal/FiscalIssuer.h"
#include "store/FiscalQueueRow.h"
#include "printing/PrintSettings.h"
#include "reports/ReportParsing.h"
#include "reports/ReportSnapshots.h"
#include "sales/SalesController.h"
#include "store/AppDatabase.h"
#include "store/LocalSale.h"
#include "support/AwaitTask.h"
#include "sync/SyncEngine.h"
#include "ui/L10n.h"
#include "store/SQLiteStore.h"
#include "ui/POSChrome.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "sync/OutboxPusher.h"
#include "sync/SyncEngine.h"
#include "support/RebuildingRecords.h"
#include "backend/NetworkAccess.h"
#include "ui/AppNav.h"

#include <QAbstractButton>
#include <QScopeGuard>

#include <ctime>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

namespace postest {

namespace {

// $100 plus 7 % order tax and $10 of shipping; $50 already paid by
// transfer into account 4, with its note and its day.
QJsonObject taxedSale()
{
    return QJsonObject{{"id", 9501},
                       {"invoice_no", "FAC9501"},
                       {"location_id", 1},
                       {"contact_id", 101},
                       {"contact_name", "Ana Pérez"},
                       {"status", "final"},
                       {"payment_status", "partial"},
                       {"transaction_date", "2026-12-01 10:00:00"},
                       {"tax_id", 3},
                       {"tax_amount", 7},
                       {"shipping_charges", 10},
                       {"shipping_details", "Entregar en taller"},
                       {"final_total", 117},
                       {"sell_lines", QJsonArray{QJsonObject{{"id", 71}, {"product_id", 2}, {"variation_id", 20},
                                                             {"product_name", "Cargador 20W"},
                                                             {"unit_price", 100}, {"quantity", 1}}}},
                       {"payment_lines", QJsonArray{QJsonObject{{"id", 901},
                                                                {"method", "bank_transfer"},
                                                                {"amount", 50},
                                                                {"account_id", 4},
                                                                {"note", "Abono del martes"},
                                                                {"paid_on", "2026-12-02 09:00:00"}}}}};
}

// 1 × $50 plus 7 % tax; $20 by card into account 2 with its note; a sale
// note and a staff note of its own.
QJsonObject notedSale()
{
    return QJsonObject{{"id", 9502},
                       {"invoice_no", "FAC9502"},
                       {"location_id", 1},
                       {"contact_id", 101},
                       {"contact_name", "Ana Pérez"},
                       {"status", "final"},
                       {"payment_status", "partial"},
                       {"transaction_date", "2026-11-20 16:30:00"},
                       {"tax_id", 3},
                       {"tax_amount", 3.5},
                       {"final_total", 53.5},
                       {"sale_note", "nota venta"},
                       {"staff_note", "nota staff"},
                       {"sell_lines", QJsonArray{QJsonObject{{"id", 72}, {"product_id", 5}, {"variation_id", 50},
                                                             {"product_name", "Batería iPhone 13"},
                                                             {"unit_price", 50}, {"quantity", 1}}}},
                       {"payment_lines", QJsonArray{QJsonObject{{"id", 902},
                                                                {"method", "card"},
                                                                {"amount", 20},
                                                                {"account_id", 2},
                                                                {"note", "Visa 9"},
                                                                {"paid_on", "2026-11-20 16:31:00"}}}}};
}

// 1 × $50 plus 7 % tax, paid with $60 in cash and $6.50 given back.
QJsonObject changedSale()
{
    QJsonObject sale = notedSale();
    sale.insert("id", 9503);
    sale.insert("invoice_no", "FAC9503");
    sale.insert("payment_status", "paid");
    sale.insert("payment_lines",
                QJsonArray{QJsonObject{{"id", 903}, {"method", "cash"}, {"amount", 60}, {"paid_on", "2026-11-21 12:00:00"}},
                           QJsonObject{{"id", 904}, {"method", "cash"}, {"amount", 6.5}, {"is_return", 1},
                                       {"paid_on", "2026-11-21 12:00:00"}}});
    return sale;
}

// A sale the server made from two lines: a charger with its own tax (7 %)
// and the sub unit, lot, note and modifier of its line, and two cables
// without tax; paid in full in cash.
QJsonObject linedSaleBody()
{
    const QJsonObject charger{{"product_id", 2},       {"variation_id", 20},       {"product_name", "Cargador 20W"},
                              {"quantity", 1},         {"unit_price", 50},         {"tax_id", 3},
                              {"sub_unit_id", 7},      {"lot_no_line_id", 31},     {"sell_line_note", "Caja abierta"},
                              {"modifiers", QJsonArray{QJsonObject{{"id", 5}, {"name", "Grabado"}}}}};
    const QJsonObject cables{{"product_id", 1}, {"variation_id", 10}, {"product_name", "Cable USB-C"},
                             {"quantity", 2},   {"unit_price", 10}};
    return QJsonObject{{"invoice_no", "FAC9504"},
                       {"location_id", 1},
                       {"contact_id", 101},
                       {"contact_name", "Ana Pérez"},
                       {"status", "final"},
                       {"payment_status", "paid"},
                       {"transaction_date", "2026-12-03 11:00:00"},
                       {"products", QJsonArray{charger, cables}},
                       {"payments", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 73.5},
                                                           {"paid_on", "2026-12-03 11:00:00"}}}}};
}

class CounterStoredEditTest : public ScreenFixture
{
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        AppDatabase::shared().store()->run(QStringLiteral("INSERT INTO ob_levy(id,name,amount) VALUES(3,'ITBMS',7)"), {});
        // Served after the shop's own sale routes: this server's PUT wins.
        sales.serve(server, false);
        bootstrapOnline();
    }

    // "Editar" in the sales list: the counter opens with the sale.
    void editAtCounter(const QJsonObject& sale)
    {
        const qint64 id = sale.value("id").toInteger();
        sales.records[id] = sale;
        nav->editSaleInPOS(id, sale);
        openScreen();
        ORBEL_TRY_COMPARE(pos->editingSaleId(), std::optional<qint64>(id));
    }

    void addOneMore()
    {
        auto* plus = child<QAbstractButton>(QStringLiteral("qtyPlus"));
        ASSERT_TRUE(plus);
        const double was = pos->cart().first().quantity();
        QTest::mouseClick(plus, Qt::LeftButton);
        ORBEL_TRY_COMPARE(pos->cart().first().quantity(), was + 1);
    }

    // "Varios pagos", a line of `method` for what is due, and "Registrar".
    void payTheRestInParts(const QString& method, double cashNow)
    {
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("multiButton")), Qt::LeftButton);
        ORBEL_TRY_VERIFY(view->multiplePaySheet() != nullptr);
        MultiplePaySheet* sheet = view->multiplePaySheet();
        // What the sheet says is due is what a payment key would pay.
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("statThird"))->text().toStdString(),
                  POSChrome::money(cashNow).toStdString());
        QAbstractButton* chip = nullptr;
        for (QAbstractButton* b : sheet->findChildren<QAbstractButton*>(QStringLiteral("methodChip"))) {
            if (b->accessibleName() == method)
                chip = b;
        }
        ASSERT_TRUE(chip);
        chip->click();
        // What the drawer and the change count: the cash taken now.
        EXPECT_NEAR(pos->cashTaken(), cashNow, 0.001);
        auto* confirm = sheet->findChild<QAbstractButton*>(QStringLiteral("splitConfirm"));
        ORBEL_TRY_VERIFY(confirm->isEnabled());
        confirm->click();
    }

    // The line editor of the cart line `index`, opened as from its row.
    CartLineEditor* openLine(qsizetype index)
    {
        pos->setEditingLineID(pos->cart().at(index).id());
        const bool open = orbel::test::waitFor([this] { return view->lineEditor() && view->lineEditor()->isVisible(); }, 5000);
        return open ? view->lineEditor() : nullptr;
    }

    orbel::test::RebuildingSales sales;
};

// A value as JSON text, so that a failure reads.
std::string jsonText(const QJsonValue& value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

// The stored payment comes back as the server holds it.
void expectKeptPayment(const QJsonObject& sale, const QJsonObject& before)
{
    const QJsonObject was = before.value("payment_lines").toArray().first().toObject();
    const QJsonArray payments = sale.value("payment_lines").toArray();
    ASSERT_GE(payments.size(), 1);
    const QJsonObject kept = payments.first().toObject();
    for (const char* key : {"method", "account_id", "note", "paid_on"})
        EXPECT_EQ(jsonText(kept.value(key)), jsonText(was.value(key))) << key;
    EXPECT_DOUBLE_EQ(kept.value("amount").toDouble(), was.value("amount").toDouble());
    EXPECT_EQ(kept.value("payment_id").toInteger(), was.value("id").toInteger());
}

TEST_F(CounterStoredEditTest, AnEditKeepsTheSaleAndAddsOnlyWhatIsPaidNow)
{
    struct Case {
        const char* name;
        QJsonObject (*sale)();
        bool oneMore;
        bool inParts;
        double total; // what the sale comes to
        double paidNow;
    };
    const Case cases[] = {
        {"taxed, unchanged, Efectivo", taxedSale, false, false, 117, 67},
        {"taxed, one more, Varios pagos", taxedSale, true, true, 224, 174},
        {"noted, one more, Efectivo", notedSale, true, false, 107, 87},
        {"noted, unchanged, Varios pagos", notedSale, false, true, 53.5, 33.5},
        {"change given before, one more, Efectivo", changedSale, true, false, 107, 53.5},
        {"change given before, one more, Varios pagos", changedSale, true, true, 107, 53.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject before = c.sale();
        const qint64 id = before.value("id").toInteger();
        const qint64 taxChosen = pos->selectedTaxId();
        editAtCounter(before);
        // The counter shows what the sale comes to, its tax and shipping in.
        if (c.oneMore)
            addOneMore();
        EXPECT_EQ(child<QLabel>(QStringLiteral("grandTotal"))->text().toStdString(), POSChrome::money(c.total).toStdString());
        const int puts = server.requestCount("PUT", QStringLiteral("sell/%1").arg(id));
        if (c.inParts)
            payTheRestInParts(QStringLiteral("Efectivo"), c.paidNow);
        else
            QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
        ORBEL_TRY_COMPARE(server.requestCount("PUT", QStringLiteral("sell/%1").arg(id)), puts + 1);
        ORBEL_TRY_VERIFY(!pos->isSubmitting());

        const QJsonObject after = sales.records[id];
        EXPECT_EQ(after.value("tax_id").toInt(), 3);
        EXPECT_DOUBLE_EQ(after.value("final_total").toDouble(), c.total);
        EXPECT_DOUBLE_EQ(after.value("shipping_charges").toDouble(), before.value("shipping_charges").toDouble());
        EXPECT_EQ(jsonText(after.value("shipping_details")), jsonText(before.value("shipping_details")));
        EXPECT_EQ(jsonText(after.value("transaction_date")), jsonText(before.value("transaction_date")));
        EXPECT_EQ(jsonText(after.value("invoice_no")), jsonText(before.value("invoice_no")));
        EXPECT_EQ(jsonText(after.value("sale_note")), jsonText(before.value("sale_note")));
        EXPECT_EQ(jsonText(after.value("staff_note")), jsonText(before.value("staff_note")));
        EXPECT_EQ(after.value("status").toString(), QStringLiteral("final"));
        EXPECT_EQ(after.value("payment_status").toString(), QStringLiteral("paid"));
        expectKeptPayment(after, before);
        // One payment added after the stored one; change given before
        // stays as it was given.
        const QJsonArray was = before.value("payment_lines").toArray();
        const QJsonArray payments = after.value("payment_lines").toArray();
        ASSERT_EQ(payments.size(), was.size() + 1) << QJsonDocument(payments).toJson().toStdString();
        const QJsonObject added = payments.at(1).toObject();
        EXPECT_EQ(added.value("method").toString(), QStringLiteral("cash"));
        EXPECT_NEAR(added.value("amount").toDouble(), c.paidNow, 0.001);
        EXPECT_FALSE(added.contains("payment_id"));
        for (qsizetype i = 1; i < was.size(); ++i) {
            const QJsonObject given = payments.at(i + 1).toObject();
            EXPECT_EQ(given.value("is_return").toInt(), 1);
            EXPECT_EQ(given.value("payment_id").toInteger(), was.at(i).toObject().value("id").toInteger());
            EXPECT_DOUBLE_EQ(given.value("amount").toDouble(), was.at(i).toObject().value("amount").toDouble());
        }
        // The edit ended: the counter is back to a new sale, with its own tax.
        EXPECT_FALSE(pos->editingSaleId().has_value());
        EXPECT_TRUE(pos->cart().isEmpty());
        EXPECT_EQ(pos->selectedTaxId(), taxChosen);
    }
}

// Each line of the sale goes back as the server holds it, named by its id,
// with only what was changed at the counter written over it: its own tax and
// every key the counter does not show stay; a line removed is deleted and a
// line added is new. The server's figures are those the counter showed.
TEST_F(CounterStoredEditTest, AnEditKeepsEachStoredLineAndOnlyWritesWhatChanged)
{
    enum class Change { none, moreAndSwapped, repriced };
    struct Case {
        const char* name;
        Change change;
        double total;
    };
    const Case cases[] = {
        {"unchanged", Change::none, 73.5},
        {"one more charger, the cables removed and one added anew", Change::moreAndSwapped, 112.5},
        {"the charger repriced with a note", Change::repriced, 84.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sales.records.erase(9504);
        const QJsonObject before = sales.write(9504, linedSaleBody());
        const QJsonArray stored = before.value("sell_lines").toArray();
        ASSERT_EQ(stored.size(), 2);
        ASSERT_DOUBLE_EQ(before.value("final_total").toDouble(), 73.5);
        editAtCounter(before);
        // The charger is shown at its price with its tax.
        EXPECT_DOUBLE_EQ(pos->cart().first().unitPrice(), 53.5);
        switch (c.change) {
        case Change::none:
            break;
        case Change::moreAndSwapped: {
            addOneMore();
            CartLineEditor* editor = openLine(1);
            ASSERT_TRUE(editor);
            editor->findChild<QAbstractButton*>(QStringLiteral("lineEditorRemove"))->click();
            ORBEL_TRY_COMPARE(pos->cart().size(), 1);
            ASSERT_NO_FATAL_FAILURE(clickTile(QStringLiteral("Cable USB-C")));
            ORBEL_TRY_COMPARE(pos->cart().size(), 2);
            break;
        }
        case Change::repriced: {
            CartLineEditor* editor = openLine(0);
            ASSERT_TRUE(editor);
            auto* price = editor->findChild<QLineEdit*>(QStringLiteral("lineEditorPrice"));
            ASSERT_TRUE(price);
            price->setFocus();
            price->selectAll();
            QTest::keyClicks(price, QStringLiteral("64.20"));
            auto* note = editor->findChild<QPlainTextEdit*>(QStringLiteral("lineEditorNote"));
            ASSERT_TRUE(note);
            note->setPlainText(QStringLiteral("Sin caja"));
            editor->findChild<QAbstractButton*>(QStringLiteral("lineEditorApply"))->click();
            ORBEL_TRY_VERIFY(view->lineEditor() == nullptr);
            ORBEL_TRY_COMPARE(pos->cart().first().unitPrice(), 64.2);
            break;
        }
        }
        const QString shown = child<QLabel>(QStringLiteral("grandTotal"))->text();
        EXPECT_EQ(shown.toStdString(), POSChrome::money(c.total).toStdString());
        const int puts = server.requestCount("PUT", QStringLiteral("sell/9504"));
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
        ORBEL_TRY_COMPARE(server.requestCount("PUT", QStringLiteral("sell/9504")), puts + 1);
        ORBEL_TRY_VERIFY(!pos->isSubmitting());

        // The server's own figures are those the counter showed and sent.
        const QJsonObject after = sales.records[9504];
        EXPECT_EQ(POSChrome::money(after.value("final_total").toDouble()).toStdString(), shown.toStdString());
        QJsonObject sent = server.requests("PUT", QStringLiteral("sell/9504")).last().json();
        if (sent.contains("sells"))
            sent = sent.value("sells").toArray().first().toObject();
        EXPECT_NEAR(sent.value("final_total").toDouble(), after.value("final_total").toDouble(), 0.001);
        EXPECT_NEAR(sent.value("tax_amount").toDouble(), after.value("tax_amount").toDouble(), 0.001);
        const QJsonArray lines = after.value("sell_lines").toArray();
        ASSERT_EQ(lines.size(), 2) << QJsonDocument(lines).toJson().toStdString();
        const QJsonObject charger = lines.at(0).toObject();
        const QJsonObject wasCharger = stored.at(0).toObject();
        switch (c.change) {
        case Change::none:
            // Nothing changed: the lines are the lines the server held.
            EXPECT_EQ(jsonText(after.value("sell_lines")), jsonText(before.value("sell_lines")));
            break;
        case Change::moreAndSwapped: {
            QJsonObject expected = wasCharger;
            expected.insert("quantity", 2);
            EXPECT_EQ(jsonText(charger), jsonText(expected));
            const QJsonObject added = lines.at(1).toObject();
            EXPECT_NE(added.value("id").toInteger(), stored.at(1).toObject().value("id").toInteger());
            EXPECT_EQ(added.value("variation_id").toInt(), 10);
            EXPECT_DOUBLE_EQ(added.value("quantity").toDouble(), 1);
            EXPECT_DOUBLE_EQ(added.value("unit_price").toDouble(), 5.5);
            break;
        }
        case Change::repriced: {
            EXPECT_EQ(charger.value("id").toInteger(), wasCharger.value("id").toInteger());
            EXPECT_NEAR(charger.value("unit_price").toDouble(), 60, 0.001);
            EXPECT_NEAR(charger.value("item_tax").toDouble(), 4.2, 0.001);
            EXPECT_EQ(charger.value("sell_line_note").toString(), QStringLiteral("Sin caja"));
            for (const char* key : {"tax_id", "sub_unit_id", "lot_no_line_id", "modifiers"})
                EXPECT_EQ(jsonText(charger.value(key)), jsonText(wasCharger.value(key))) << key;
            EXPECT_EQ(jsonText(lines.at(1)), jsonText(stored.at(1)));
            break;
        }
        }
    }
}

// A stored sale the server made from a body: one line of `quantity` x
// `price` of the charger, with `line` written over it, and `sale` over the
// sale; paid by `payments` less `change`.
QJsonObject storedBody(double price, double quantity, const QJsonObject& line, const QJsonObject& sale,
                       const QJsonArray& payments, const QJsonArray& change = {})
{
    QJsonObject product{{"product_id", 2}, {"variation_id", 20}, {"product_name", "Cargador 20W"},
                        {"quantity", quantity}, {"unit_price", price}};
    for (auto it = line.begin(); it != line.end(); ++it)
        product.insert(it.key(), it.value());
    QJsonObject body{{"invoice_no", "FAC9600"},       {"location_id", 1},
                     {"contact_id", 101},            {"contact_name", "Ana Pérez"},
                     {"status", "final"},            {"transaction_date", "2026-12-05 10:00:00"},
                     {"products", QJsonArray{product}}, {"payments", payments}};
    if (!change.isEmpty())
        body.insert("change_return_payments", change);
    for (auto it = sale.begin(); it != sale.end(); ++it)
        body.insert(it.key(), it.value());
    return body;
}

QJsonObject paidBy(const char* method, double amount, bool isReturn = false)
{
    QJsonObject payment{{"method", method}, {"amount", amount}, {"paid_on", "2026-12-05 10:00:00"}};
    if (isReturn)
        payment.insert("is_return", 1);
    return payment;
}

// Each stored sale edited at the counter with no change, with one more unit
// and with a price typed on its line: the counter shows and charges what the
// server then works out from the body, the server's sale is the one it held
// but for that change, and nothing is left due after the payment key.
TEST_F(CounterStoredEditTest, AnEditedSaleIsChargedWhatTheServerWorksOut)
{
    struct Row {
        const char* name;
        QJsonObject body;
        double total;      // unchanged
        double oneMore;    // with one more unit
        QString typed;     // the price typed, as the counter shows prices
        double netTyped;   // that price as the server keeps it
        double repriced;   // the total at that price
    };
    const Row rows[] = {
        {"fixed line discount", storedBody(100, 1, {{"discount_type", "fixed"}, {"discount_amount", 10}}, {}, {}),
         90, 180, "120", 120, 110},
        {"percentage line discount",
         storedBody(100, 1, {{"discount_type", "percentage"}, {"discount_amount", 10}}, {}, {paidBy("cash", 20)}), 90, 180,
         "120", 120, 108},
        {"line tax on a discounted line",
         storedBody(100, 1, {{"discount_type", "fixed"}, {"discount_amount", 10}, {"tax_id", 3}}, {}, {}), 96.3, 192.6,
         "128.40", 120, 117.7},
        {"order tax", storedBody(100, 1, {}, {{"tax_rate_id", 3}}, {}), 107, 214, "120", 120, 128.4},
        {"invoice discount", storedBody(50, 2, {}, {{"discount_type", "fixed"}, {"discount_amount", 10}}, {}), 90, 140,
         "60", 60, 110},
        {"shipping, packing charge and rounding",
         storedBody(100, 1, {}, {{"shipping_charges", 10}, {"packing_charge", 5}, {"round_off_amount", 0.3}}, {}), 115.3,
         215.3, "120", 120, 135.3},
        {"sub unit", storedBody(24, 1, {{"sub_unit_id", 7}, {"base_unit_multiplier", 12}}, {}, {}), 24, 48, "30", 30, 30},
        {"change given before", storedBody(50, 1, {}, {}, {paidBy("cash", 60)}, {paidBy("cash", 10, true)}), 50, 100, "70",
         70, 70},
        {"several payments", storedBody(100, 1, {}, {}, {paidBy("card", 30), paidBy("cash", 20)}), 100, 200, "120", 120, 120},
    };
    enum class Edit { none, oneMore, typedPrice };
    for (const Row& row : rows) {
        for (const Edit edit : {Edit::none, Edit::oneMore, Edit::typedPrice}) {
            SCOPED_TRACE(std::string(row.name) + (edit == Edit::none ? ", unchanged" : edit == Edit::oneMore ? ", one more" : ", price typed"));
            sales.records.erase(9600);
            const QJsonObject before = sales.write(9600, row.body);
            ASSERT_NEAR(before.value("final_total").toDouble(), row.total, 0.001);
            editAtCounter(before);
            double expected = row.total;
            if (edit == Edit::oneMore) {
                addOneMore();
                expected = row.oneMore;
            } else if (edit == Edit::typedPrice) {
                CartLineEditor* editor = openLine(0);
                ASSERT_TRUE(editor);
                auto* price = editor->findChild<QLineEdit*>(QStringLiteral("lineEditorPrice"));
                ASSERT_TRUE(price);
                price->setFocus();
                price->selectAll();
                QTest::keyClicks(price, row.typed);
                editor->findChild<QAbstractButton*>(QStringLiteral("lineEditorApply"))->click();
                ORBEL_TRY_VERIFY(view->lineEditor() == nullptr);
                expected = row.repriced;
            }
            const QString shown = child<QLabel>(QStringLiteral("grandTotal"))->text();
            EXPECT_EQ(shown.toStdString(), POSChrome::money(expected).toStdString());
            const int puts = server.requestCount("PUT", QStringLiteral("sell/9600"));
            QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
            ORBEL_TRY_COMPARE(server.requestCount("PUT", QStringLiteral("sell/9600")), puts + 1);
            ORBEL_TRY_VERIFY(!pos->isSubmitting());

            const QJsonObject after = sales.records[9600];
            EXPECT_NEAR(after.value("final_total").toDouble(), expected, 0.001);
            EXPECT_EQ(POSChrome::money(after.value("final_total").toDouble()).toStdString(), shown.toStdString());
            EXPECT_EQ(after.value("payment_status").toString().toStdString(), "paid");
            EXPECT_NEAR(after.value("payment_due").toDouble(), 0, 0.001);
            // The copy kept here, which the sales list reads, is the server's.
            const std::optional<QJsonObject> kept = AppDatabase::shared().cachedSalePayload(9600);
            ASSERT_TRUE(kept.has_value());
            EXPECT_NEAR(kept->value("final_total").toDouble(), expected, 0.001);
            // The sale's own figures stay.
            for (const char* key : {"discount_amount", "shipping_charges", "packing_charge", "round_off_amount"})
                EXPECT_DOUBLE_EQ(after.value(key).toDouble(), before.value(key).toDouble()) << key;
            EXPECT_EQ(after.value("discount_type").toString("fixed"), before.value("discount_type").toString("fixed"));
            for (const char* key : {"tax_id", "transaction_date", "invoice_no"})
                EXPECT_EQ(jsonText(after.value(key)), jsonText(before.value(key))) << key;
            const QJsonArray lines = after.value("sell_lines").toArray();
            ASSERT_EQ(lines.size(), 1) << QJsonDocument(lines).toJson().toStdString();
            QJsonObject expectedLine = before.value("sell_lines").toArray().first().toObject();
            if (edit == Edit::oneMore) {
                expectedLine.insert("quantity", expectedLine.value("quantity").toDouble() + 1);
            } else if (edit == Edit::typedPrice) {
                const QJsonObject line = lines.first().toObject();
                EXPECT_NEAR(line.value("unit_price").toDouble(), row.netTyped, 0.001);
                // The rest of the line as the server had it.
                for (const char* key : {"unit_price", "unit_price_inc_tax", "item_tax"})
                    expectedLine.insert(key, line.value(key));
            }
            EXPECT_EQ(jsonText(lines.first()), jsonText(expectedLine));
            // What was paid before stays, and only what was due is added.
            const qsizetype was = before.value("payment_lines").toArray().size();
            const bool due = before.value("payment_due").toDouble() > 0.001 || expected > row.total + 0.001;
            EXPECT_EQ(after.value("payment_lines").toArray().size(), was + (due ? 1 : 0))
                << QJsonDocument(after.value("payment_lines").toArray()).toJson().toStdString();
        }
    }
}

// A sale of another location edited here is recorded at its own location;
// the till then sells at its own again, with its own tax choice and fields.
TEST_F(CounterStoredEditTest, AfterEditingAnotherLocationsSaleTheTillSellsAtItsOwn)
{
    ASSERT_TRUE(pos->selectedBranch());
    const qint64 till = pos->selectedBranch()->id;
    ASSERT_EQ(till, 1);
    const qint64 taxChosen = pos->selectedTaxId();
    QJsonObject other = taxedSale();
    other.insert("location_id", 2);
    editAtCounter(other);
    ASSERT_EQ(pos->selectedBranch()->id, 2);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_COMPARE(server.requestCount("PUT", QStringLiteral("sell/9501")), 1);
    ORBEL_TRY_VERIFY(!pos->isSubmitting());
    EXPECT_EQ(sales.records[9501].value("location_id").toInt(), 2);

    ASSERT_TRUE(pos->selectedBranch());
    EXPECT_EQ(pos->selectedBranch()->id, till);
    EXPECT_EQ(pos->selectedTaxId(), taxChosen);
    EXPECT_FALSE(pos->editingSaleId().has_value());
    const int posts = server.requestCount("POST", QStringLiteral("sell"));
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 1);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_COMPARE(server.requestCount("POST", QStringLiteral("sell")), posts + 1);
    const QJsonObject sent = server.requests("POST", QStringLiteral("sell")).last().json();
    EXPECT_EQ(sent.value("sells").toArray().first().toObject().value("location_id").toInt(), till);
}

// A sale changed on the server while it is open at the counter (a payment
// taken at another till, a line changed) is not written over: the cashier is
// told what changed, the counter shows the sale as it is now, and the next
// payment key records it with every payment it holds.
TEST_F(CounterStoredEditTest, ASaleChangedElsewhereWhileOpenIsNotWrittenOver)
{
    struct Case {
        const char* name;
        bool payment; // else a line
        const char* said;
        double total;
        double paidNow;
    };
    const Case cases[] = {
        {"a payment taken elsewhere", true, "se registró un pago de $30.00", 117, 37},
        {"a line changed elsewhere", false, "cambiaron sus productos", 224, 174},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sales.records.erase(9501);
        editAtCounter(taxedSale());
        QJsonObject changed = sales.records[9501];
        if (c.payment) {
            QJsonArray payments = changed.value("payment_lines").toArray();
            payments.append(QJsonObject{{"id", 905}, {"method", "card"}, {"amount", 30}, {"paid_on", "2026-12-03 09:00:00"}});
            changed.insert("payment_lines", payments);
        } else {
            QJsonObject line = changed.value("sell_lines").toArray().first().toObject();
            line.insert("quantity", 2);
            changed.insert("sell_lines", QJsonArray{line});
            changed.insert("tax_amount", 14);
            changed.insert("final_total", 224);
        }
        changed.insert("updated_at", "2026-12-03 09:00:00");
        sales.records[9501] = changed;

        const int puts = server.requestCount("PUT", QStringLiteral("sell/9501"));
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
        ORBEL_TRY_VERIFY(pos->errorText().contains(QString::fromUtf8(c.said)));
        ORBEL_TRY_VERIFY(!pos->isSubmitting());
        EXPECT_EQ(server.requestCount("PUT", QStringLiteral("sell/9501")), puts);
        EXPECT_TRUE(pos->errorText().contains(QStringLiteral("FAC9501"))) << pos->errorText().toStdString();
        EXPECT_EQ(pos->editingSaleId(), std::optional<qint64>(9501));
        EXPECT_EQ(child<QLabel>(QStringLiteral("grandTotal"))->text().toStdString(), POSChrome::money(c.total).toStdString());

        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
        ORBEL_TRY_COMPARE(server.requestCount("PUT", QStringLiteral("sell/9501")), puts + 1);
        ORBEL_TRY_VERIFY(!pos->isSubmitting());
        const QJsonObject after = sales.records[9501];
        EXPECT_NEAR(after.value("final_total").toDouble(), c.total, 0.001);
        EXPECT_EQ(after.value("payment_status").toString().toStdString(), "paid");
        const QJsonArray payments = after.value("payment_lines").toArray();
        QList<qint64> ids;
        for (const QJsonValue& payment : payments)
            ids.append(payment.toObject().value("payment_id").toInteger());
        EXPECT_TRUE(ids.contains(901));
        if (c.payment) {
            EXPECT_TRUE(ids.contains(905)) << QJsonDocument(payments).toJson().toStdString();
        }
        EXPECT_NEAR(payments.last().toObject().value("amount").toDouble(), c.paidNow, 0.001);
    }
}

// Online, a sale that cannot be read again before the edit's PUT (the
// server busy, failing or silent) is never written unchecked: the edit is
// queued with the sale it was made over, the cashier is told, and the push
// finds the card payment another till took meanwhile and keeps it.
TEST_F(CounterStoredEditTest, AnEditWhoseSaleCannotBeReadIsQueuedNotSentOverIt)
{
    enum class Read { busy, failing, silent };
    const Read reads[] = {Read::busy, Read::failing, Read::silent};
    std::optional<Read> failing;
    server.on("GET", QStringLiteral("sell/9501"), [this, &failing](const orbel::test::FakeBackend::Request&) {
        using Reply = orbel::test::FakeBackend::Reply;
        if (failing == Read::busy)
            return Reply::json(QJsonObject{{"message", "Too Many Attempts."}}, 429);
        if (failing == Read::failing)
            return Reply::json(QJsonObject{{"message", "Service Unavailable"}}, 503);
        if (failing == Read::silent)
            return Reply::withFault(orbel::test::FakeBackend::Fault::hang);
        return Reply::json(QJsonObject{{"data", sales.records[9501]}});
    });
    NetworkAccess::setIdleTimeoutOverride(400);
    const auto restore = qScopeGuard([] { NetworkAccess::setIdleTimeoutOverride(std::nullopt); });
    for (const Read read : reads) {
        SCOPED_TRACE(int(read));
        failing.reset();
        sales.records.erase(9501);
        editAtCounter(taxedSale());
        // Another till takes $5 by card meanwhile.
        QJsonObject changed = sales.records[9501];
        QJsonArray payments = changed.value("payment_lines").toArray();
        payments.append(QJsonObject{{"id", 905}, {"method", "card"}, {"amount", 5}, {"paid_on", "2026-12-03 09:00:00"}});
        changed.insert("payment_lines", payments);
        sales.records[9501] = changed;
        failing = read;

        const int puts = server.requestCount("PUT", QStringLiteral("sell/9501"));
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
        ORBEL_TRY_VERIFY(pos->cart().isEmpty() && !pos->isSubmitting());
        EXPECT_TRUE(pos->infoText().contains(QStringLiteral("No se pudo comprobar la factura FAC9501")))
            << pos->infoText().toStdString();
        QTest::qWait(150);
        EXPECT_EQ(server.requestCount("PUT", QStringLiteral("sell/9501")), puts);
        const QString uuid = text(QStringLiteral("SELECT uuid FROM ob_spool WHERE kind='sell_update' ORDER BY id DESC LIMIT 1"));
        EXPECT_TRUE(text(QStringLiteral("SELECT payload FROM ob_spool WHERE uuid=?"), {uuid}).contains(QStringLiteral("based_on")));

        failing.reset();
        OutboxPusher pusher(SyncEngine::shared());
        orbel::test::awaitTask(pusher.push(token));
        EXPECT_EQ(server.requestCount("PUT", QStringLiteral("sell/9501")), puts);
        EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid}), QStringLiteral("rejected"));
        EXPECT_EQ(jsonText(sales.records[9501]), jsonText(changed));
    }
}

// Offline, a paid sale known only from the downloaded list (its total paid,
// no payment lines) is edited at the counter: what it says is paid is not
// asked for again, and back online the push sends the edit with every
// payment the sale holds, none refused and none lost.
TEST_F(CounterStoredEditTest, AListsCopyEditedOfflineIsNeitherChargedAgainNorRefused)
{
    struct Case {
        const char* name;
        bool addOne;
        QList<double> sentNow; // what the edit's body pays now
        QList<double> held;    // the server's payments after the push
    };
    const Case cases[] = {
        {"nothing changed", false, {}, {53.5}},
        {"one more unit", true, {53.5}, {53.5, 53.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject full = notedSale();
        full.insert("payment_status", "paid");
        full.insert("payment_lines", QJsonArray{QJsonObject{{"id", 902}, {"method", "card"}, {"amount", 53.5},
                                                            {"paid_on", "2026-11-20 16:31:00"}}});
        QJsonObject listed = full;
        listed.remove("payment_lines");
        listed.insert("total_paid", 53.5);
        sales.records.erase(9502);
        setOnline(false);
        editAtCounter(listed);
        sales.records[9502] = full;
        if (c.addOne)
            addOneMore();
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
        ORBEL_TRY_VERIFY(pos->cart().isEmpty() && !pos->isSubmitting());
        const QString uuid = text(QStringLiteral("SELECT uuid FROM ob_spool WHERE kind='sell_update' ORDER BY id DESC LIMIT 1"));
        const QJsonObject queued =
            QJsonDocument::fromJson(text(QStringLiteral("SELECT payload FROM ob_spool WHERE uuid=?"), {uuid}).toUtf8()).object();
        QList<double> sentNow;
        for (const QJsonValue& payment :
             queued.value("sell").toObject().value("sells").toArray().first().toObject().value("payments").toArray())
            sentNow.append(payment.toObject().value("amount").toDouble());
        EXPECT_EQ(sentNow, c.sentNow);

        setOnline(true);
        OutboxPusher pusher(SyncEngine::shared());
        orbel::test::awaitTask(pusher.push(token));
        EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid}), QStringLiteral("acked"));
        const QJsonObject after = sales.records[9502];
        QList<double> held;
        QList<qint64> ids;
        for (const QJsonValue& payment : after.value("payment_lines").toArray()) {
            held.append(payment.toObject().value("amount").toDouble());
            ids.append(payment.toObject().value("id").toInteger());
        }
        EXPECT_EQ(held, c.held) << jsonText(after.value("payment_lines"));
        EXPECT_EQ(ids.first(), 902);
        EXPECT_EQ(after.value("payment_status").toString(), QStringLiteral("paid"));
    }
}

// An edit made offline goes later, over the sale as it was read at
// "Editar": the push reads the sale again first. Changed on the server since
// (a payment taken at another till, a line), nothing is sent and the edit
// waits in the sync pane saying what changed; a read that fails sends
// nothing and leaves the edit for the next push; an unchanged sale goes once.
TEST_F(CounterStoredEditTest, AnEditQueuedOfflineIsNotSentOverASaleChangedSince)
{
    enum class Elsewhere { nothing, payment, line, unreadable };
    struct Case {
        const char* name;
        Elsewhere elsewhere;
        const char* said;
    };
    const Case cases[] = {
        {"unchanged", Elsewhere::nothing, nullptr},
        {"a payment taken elsewhere", Elsewhere::payment, "se registró un pago de $30.00"},
        {"a line changed elsewhere", Elsewhere::line, "cambiaron sus productos"},
        {"the sale cannot be read", Elsewhere::unreadable, nullptr},
    };
    bool readFails = false;
    server.on("GET", QStringLiteral("sell/9501"), [this, &readFails](const orbel::test::FakeBackend::Request&) {
        if (readFails)
            return orbel::test::FakeBackend::Reply::json(QJsonObject{{"message", "Service Unavailable"}}, 500);
        return orbel::test::FakeBackend::Reply::json(QJsonObject{{"data", sales.records[9501]}});
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readFails = false;
        sales.records.erase(9501);
        editAtCounter(taxedSale());
        setOnline(false);
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
        ORBEL_TRY_VERIFY(pos->cart().isEmpty() && !pos->isSubmitting());
        const QString uuid = text(QStringLiteral("SELECT uuid FROM ob_spool WHERE kind='sell_update' ORDER BY id DESC LIMIT 1"));
        ASSERT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid}), QStringLiteral("queued"));

        QJsonObject changed = sales.records[9501];
        if (c.elsewhere == Elsewhere::payment) {
            QJsonArray payments = changed.value("payment_lines").toArray();
            payments.append(QJsonObject{{"id", 905}, {"method", "card"}, {"amount", 30}, {"paid_on", "2026-12-03 09:00:00"}});
            changed.insert("payment_lines", payments);
            changed.insert("updated_at", "2026-12-03 09:00:00");
        } else if (c.elsewhere == Elsewhere::line) {
            QJsonObject line = changed.value("sell_lines").toArray().first().toObject();
            line.insert("quantity", 2);
            changed.insert("sell_lines", QJsonArray{line});
            changed.insert("tax_amount", 14);
            changed.insert("final_total", 224);
            changed.insert("updated_at", "2026-12-03 09:00:00");
        }
        sales.records[9501] = changed;
        readFails = c.elsewhere == Elsewhere::unreadable;

        const int puts = server.requestCount("PUT", QStringLiteral("sell/9501"));
        setOnline(true);
        OutboxPusher pusher(SyncEngine::shared());
        orbel::test::awaitTask(pusher.push(token));
        const QString status = text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid});
        if (c.elsewhere == Elsewhere::nothing) {
            EXPECT_EQ(server.requestCount("PUT", QStringLiteral("sell/9501")), puts + 1);
            EXPECT_EQ(status, QStringLiteral("acked"));
            EXPECT_EQ(sales.records[9501].value("payment_status").toString().toStdString(), "paid");
            continue;
        }
        EXPECT_EQ(server.requestCount("PUT", QStringLiteral("sell/9501")), puts);
        EXPECT_EQ(jsonText(sales.records[9501]), jsonText(changed));
        if (c.elsewhere == Elsewhere::unreadable) {
            EXPECT_TRUE(status == QStringLiteral("queued") || status == QStringLiteral("failed")) << status.toStdString();
            // The next push, with the sale readable, sends it.
            readFails = false;
            orbel::test::awaitTask(pusher.push(token));
            EXPECT_EQ(server.requestCount("PUT", QStringLiteral("sell/9501")), puts + 1);
            EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid}), QStringLiteral("acked"));
            continue;
        }
        EXPECT_EQ(status, QStringLiteral("rejected"));
        QString reason;
        for (const AppDatabase::PendingSyncItem& item : AppDatabase::shared().pendingSyncItems()) {
            if (item.uuid == uuid)
                reason = item.reason;
        }
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.said))) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QStringLiteral("FAC9501"))) << reason.toStdString();
        // Run again, the push leaves it to the user.
        orbel::test::awaitTask(pusher.push(token));
        EXPECT_EQ(server.requestCount("PUT", QStringLiteral("sell/9501")), puts);
    }
}

// A cashier who may neither change prices nor give discounts edits a sale
// made at a price of its own, with a line discount and an invoice discount:
// those were the sale's, not the cashier's, and stay; only one more unit is
// added, at the same price.
TEST_F(CounterStoredEditTest, ACashierWithoutPriceRightsKeepsTheSalesOwnPricesAndDiscounts)
{
    useRights({QStringLiteral("pos.view"), QStringLiteral("sell.create"), QStringLiteral("sell.update")});
    QJsonObject before = notedSale();
    QJsonObject line = before.value("sell_lines").toArray().first().toObject();
    line.insert("unit_price", 44);
    line.insert("line_discount_type", "fixed");
    line.insert("line_discount_amount", 4);
    before.insert("sell_lines", QJsonArray{line});
    before.insert("discount_type", "fixed");
    before.insert("discount_amount", 2);
    editAtCounter(before);
    addOneMore();
    const int puts = server.requestCount("PUT", QStringLiteral("sell/9502"));
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_COMPARE(server.requestCount("PUT", QStringLiteral("sell/9502")), puts + 1);
    ORBEL_TRY_VERIFY(!pos->isSubmitting());

    const QJsonObject after = sales.records[9502];
    const QJsonArray lines = after.value("sell_lines").toArray();
    ASSERT_EQ(lines.size(), 1) << QJsonDocument(lines).toJson().toStdString();
    const QJsonObject kept = lines.first().toObject();
    EXPECT_DOUBLE_EQ(kept.value("quantity").toDouble(), 2);
    EXPECT_DOUBLE_EQ(kept.value("unit_price").toDouble(), 44);
    EXPECT_DOUBLE_EQ(kept.value("line_discount_amount").toDouble(), 4);
    EXPECT_DOUBLE_EQ(after.value("discount_amount").toDouble(), 2);
}

// A held sale with an order tax and a payment on account, completed from
// "Suspendidas", keeps them; it is no longer held.
TEST_F(CounterStoredEditTest, AHeldSaleCompletedKeepsItsTaxAndItsPayment)
{
    QJsonObject held = notedSale();
    held.insert("id", 8803);
    held.insert("invoice_no", "FAC8803");
    held.insert("is_suspend", 1);
    shop->heldSales = {held};
    sales.records[8803] = held;
    openScreen();
    ASSERT_NO_FATAL_FAILURE(openHeldSales());
    QListWidget* list = view->parkedSheet()->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    ORBEL_TRY_COMPARE(pos->editingSaleId(), std::optional<qint64>(8803));
    EXPECT_EQ(child<QLabel>(QStringLiteral("grandTotal"))->text().toStdString(), POSChrome::money(53.5).toStdString());

    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_COMPARE(server.requestCount("PUT", QStringLiteral("sell/8803")), 1);
    ORBEL_TRY_VERIFY(!pos->isSubmitting());
    const QJsonObject after = sales.records[8803];
    EXPECT_EQ(after.value("is_suspend").toInt(), 0);
    EXPECT_EQ(after.value("tax_id").toInt(), 3);
    EXPECT_DOUBLE_EQ(after.value("final_total").toDouble(), 53.5);
    EXPECT_EQ(jsonText(after.value("staff_note")), jsonText(held.value("staff_note")));
    expectKeptPayment(after, held);
    const QJsonArray payments = after.value("payment_lines").toArray();
    ASSERT_EQ(payments.size(), 2);
    EXPECT_NEAR(payments.at(1).toObject().value("amount").toDouble(), 33.5, 0.001);
}

// A sale held at the counter takes no money; resumed and paid by card, the
// server holds that card payment and nothing else.
TEST_F(CounterStoredEditTest, AHeldSaleResumedAndPaidByCardHoldsOnlyThatCardPayment)
{
    // This server numbers new sales too, and lists what it holds.
    sales.nextId = 8950;
    sales.serve(server, true);
    openScreen();
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_COMPARE(pos->cart().size(), qsizetype(1));
    const double total = pos->calculatedAmounts().grandTotal();
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("holdButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(sales.records.count(8950) == 1);
    ORBEL_TRY_VERIFY(!pos->isSubmitting());
    const QJsonObject held = sales.records[8950];
    EXPECT_EQ(held.value("is_suspend").toInt(), 1);
    EXPECT_EQ(jsonText(held.value("payment_lines")), "[[]]");
    EXPECT_EQ(held.value("payment_status").toString(), QStringLiteral("due"));

    ASSERT_NO_FATAL_FAILURE(openHeldSales());
    QListWidget* list = view->parkedSheet()->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    ORBEL_TRY_COMPARE(pos->editingSaleId(), std::optional<qint64>(8950));
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cardButton")), Qt::LeftButton);
    ORBEL_TRY_COMPARE(server.requestCount("PUT", QStringLiteral("sell/8950")), 1);
    ORBEL_TRY_VERIFY(!pos->isSubmitting());
    const QJsonObject after = sales.records[8950];
    EXPECT_EQ(after.value("is_suspend").toInt(), 0);
    const QJsonArray payments = after.value("payment_lines").toArray();
    ASSERT_EQ(payments.size(), 1) << jsonText(payments);
    EXPECT_EQ(payments.first().toObject().value("method").toString(), QStringLiteral("card"));
    EXPECT_NEAR(payments.first().toObject().value("amount").toDouble(), total, 0.001);
    EXPECT_EQ(after.value("payment_status").toString(), QStringLiteral("paid"));
}

// Changing only the e-mail of the sale's customer at the counter changes
// only that on the server, which rebuilds the contact from the body.
TEST_F(CounterStoredEditTest, TheCustomerEditChangesOnlyWhatWasEdited)
{
    orbel::test::RebuildingRecords contacts(QStringLiteral("contactapi"));
    contacts.serve(server, false);
    const QJsonObject record{{"id", 101},
                             {"type", "customer"},
                             {"name", "Ana Pérez"},
                             {"prefix", "Sra."},
                             {"first_name", "Ana"},
                             {"last_name", "Pérez"},
                             {"mobile", "6100-1000"},
                             {"email", "ana@example.com"},
                             {"tax_number", "8-123-456"},
                             {"city", "Panamá"},
                             {"customer_group_id", 2},
                             {"custom_field3", "Cliente desde 2019"}};
    contacts.records[101] = record;
    editAtCounter(taxedSale());
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("editCustomer")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(view->contactSheet() != nullptr && view->showContact());
    ContactEditorSheet* sheet = view->contactSheet();
    QLineEdit* email = nullptr;
    ORBEL_TRY_VERIFY((email = sheet->field(QStringLiteral("Email"))) != nullptr
                     && email->text() == QStringLiteral("ana@example.com"));
    email->selectAll();
    QTest::keyClicks(email, QStringLiteral("ana.perez@example.com"));
    sheet->findChild<QAbstractButton*>(QStringLiteral("contactSave"))->click();
    ORBEL_TRY_VERIFY(!view->showContact());

    QJsonObject expected = record;
    expected.insert("email", "ana.perez@example.com");
    EXPECT_EQ(QJsonDocument(contacts.records[101]).toJson().toStdString(), QJsonDocument(expected).toJson().toStdString());
}


// Two offline edits of one sale in a row, the second made over the till's
// record of the first: back online both go, neither refused, and the sale
// keeps its shipping details.
TEST_F(CounterStoredEditTest, TwoOfflineEditsInARowBothReachTheSale)
{
    editAtCounter(taxedSale());
    setOnline(false);
    addOneMore();
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(!pos->isSubmitting() && !pos->editingSaleId().has_value());
    const std::optional<QJsonObject> kept = AppDatabase::shared().cachedSalePayload(qint64(9501));
    ASSERT_TRUE(kept);
    nav->editSaleInPOS(9501, AppDatabase::shared().hydrateInvoicePayload(*kept, std::nullopt, std::nullopt, std::nullopt));
    ORBEL_TRY_COMPARE(pos->editingSaleId(), std::optional<qint64>(9501));
    ASSERT_EQ(pos->cart().size(), 1);
    EXPECT_DOUBLE_EQ(pos->cart().first().quantity(), 2);
    pos->setQty(pos->cart().first().id(), 3);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(!pos->isSubmitting() && !pos->editingSaleId().has_value());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE kind='sell_update'")), 2);

    setOnline(true);
    OutboxPusher pusher(SyncEngine::shared());
    orbel::test::awaitTask(pusher.push(token));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE kind='sell_update' AND status='acked'")), 2);
    EXPECT_EQ(server.requestCount("PUT", QStringLiteral("sell/9501")), 2);
    const QJsonObject after = sales.records[9501];
    EXPECT_DOUBLE_EQ(after.value("sell_lines").toArray().first().toObject().value("quantity").toDouble(), 3);
    EXPECT_EQ(after.value("shipping_details").toString(), QStringLiteral("Entregar en taller"));
    EXPECT_EQ(after.value("payment_status").toString(), QStringLiteral("paid"));
    // Each edit took only what it added ($174, then $107): the second one
    // counts the first one's cash as paid and sends it back with the sale.
    QList<double> paid;
    for (const QJsonValue& payment : after.value("payment_lines").toArray())
        paid << payment.toObject().value("amount").toDouble();
    std::sort(paid.begin(), paid.end());
    EXPECT_EQ(paid, (QList<double>{50, 107, 174}));
    // The first edit's cash goes back under the id the server gave it, not
    // as a new payment in place of the one it holds.
    const QJsonObject second = server.requests("PUT", QStringLiteral("sell/9501")).last().json();
    const QJsonArray secondPayments = second.value("sells").toArray().first().toObject().value("payments").toArray();
    qint64 firstCashId = 0;
    for (const QJsonValue& payment : secondPayments) {
        if (payment.toObject().value("amount").toDouble() == 174)
            firstCashId = payment.toObject().value("payment_id").toInteger();
    }
    EXPECT_NE(firstCashId, 0);
}

// The till's record of a sale is the sale as it was sent: an offline edit of
// a 1 December sale stays on 1 December with its shipping details, and a
// sale made offline with the shop west of UTC carries the shop's own day and
// time, in the server's form, in its record and the offline report.
TEST_F(CounterStoredEditTest, ASaleKeepsItsOwnDayAndKeysInTheTillsRecord)
{
    // The offline sales report of one day: how many sales it counts.
    const auto reported = [](const QDate& day) {
        const ReportTable table = ReportSnapshots::localFallback(QStringLiteral("sales_rep"), day.startOfDay(), day.startOfDay());
        for (int n = 0; n <= 5; ++n) {
            if (n == 0 ? table.rows.isEmpty() : !table.rows.isEmpty() && table.rows.first().value(2) == L10n::count(QStringLiteral("rpt.salesCount"), n))
                return n;
        }
        return -1;
    };
    editAtCounter(taxedSale());
    setOnline(false);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(!pos->isSubmitting() && !pos->editingSaleId().has_value());
    const QJsonObject edited = AppDatabase::shared().cachedSalePayload(qint64(9501)).value_or(QJsonObject());
    EXPECT_EQ(edited.value("transaction_date").toString(), QStringLiteral("2026-12-01 10:00:00"));
    EXPECT_EQ(edited.value("shipping_details").toString(), QStringLiteral("Entregar en taller"));
    EXPECT_EQ(reported(QDate(2026, 12, 1)), 1);
    if (QDate::currentDate() != QDate(2026, 12, 1)) {
        EXPECT_EQ(reported(QDate::currentDate()), 0);
    }

    const QByteArray zone = qgetenv("TZ");
    const auto restore = qScopeGuard([zone] {
        qputenv("TZ", zone);
        ::tzset();
    });
    int made = 0;
    for (const char* west : {"Etc/GMT+8", "Etc/GMT+5"}) {
        SCOPED_TRACE(west);
        qputenv("TZ", west);
        ::tzset();
        clickTile(QStringLiteral("Cable USB-C"));
        ORBEL_TRY_COMPARE(pos->cart().size(), qsizetype(1));
        const QDateTime before = QDateTime::currentDateTime();
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
        ORBEL_TRY_VERIFY(pos->cart().isEmpty() && !pos->isSubmitting());
        ++made;
        const QJsonObject record = QJsonDocument::fromJson(
            text(QStringLiteral("SELECT payload FROM ob_ticket WHERE server_id IS NULL ORDER BY id DESC LIMIT 1")).toUtf8()).object();
        const QString date = record.value("transaction_date").toString();
        const QDateTime read = QDateTime::fromString(date, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        ASSERT_TRUE(read.isValid()) << date.toStdString();
        EXPECT_LE(std::abs(read.secsTo(before)), 5) << date.toStdString();
        EXPECT_EQ(reported(before.date()), made);
    }
}

// A sale edited here while offline is one sale, as edited: the detail and
// the sales report read offline show it once, before and after it is sent,
// and so does its tax document once authorised.
TEST_F(CounterStoredEditTest, AnEditedSaleIsReadOnceAsEdited)
{
    const QString today = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QJsonObject before = taxedSale();
    before.insert("transaction_date", today);
    // The sales list downloaded the sale as the server held it.
    AppDatabase::shared().cacheRemoteSale(9501, QStringLiteral("FAC9501"), QStringLiteral("Ana Pérez"), 117, today,
                                          before);
    editAtCounter(before);
    addOneMore();
    setOnline(false);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(!pos->isSubmitting() && !pos->editingSaleId().has_value());
    const QString uuid = text(QStringLiteral("SELECT uuid FROM ob_spool WHERE kind='sell_update' ORDER BY id DESC LIMIT 1"));
    ASSERT_FALSE(uuid.isEmpty());

    const auto expectOnceAsEdited = [](const char* when) {
        SCOPED_TRACE(when);
        const QJsonObject detail = AppDatabase::shared().cachedSalePayload(qint64(9501)).value_or(QJsonObject());
        EXPECT_DOUBLE_EQ(detail.value("final_total").toDouble(), 224);
        const QJsonArray lines = detail.value("sell_lines").toArray();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_DOUBLE_EQ(lines.first().toObject().value("quantity").toDouble(), 2);
        int listed = 0;
        for (const RemoteSale& row : SalesController::mergedRows({}, AppDatabase::shared().sales(200), QString(), false))
            listed += row.id == 9501 ? 1 : 0;
        EXPECT_EQ(listed, 1);
        const QDate day = QDate::currentDate();
        const ReportTable report = ReportSnapshots::localFallback(QStringLiteral("sales_rep"), day.startOfDay(),
                                                                  day.startOfDay());
        ASSERT_EQ(report.rows.size(), 1);
        EXPECT_EQ(report.rows.first().value(1), DisplayFormat::money(224));
        EXPECT_EQ(report.rows.first().value(2), L10n::count(QStringLiteral("rpt.salesCount"), 1));
    };
    expectOnceAsEdited("offline, not yet sent");

    setOnline(true);
    const PushReplies::Delivery sent = orbel::test::awaitTask(SyncEngine::shared().sendOutboxRow(uuid, token));
    ASSERT_TRUE(sent.taken);
    ASSERT_DOUBLE_EQ(sales.records[9501].value("final_total").toDouble(), 224);
    setOnline(false);
    expectOnceAsEdited("offline, sent");

    // Its tax document, authorised, prints the sale as edited.
    PrintSettings::shared().setAutoPrintInvoiceAfterSale(true);
    PrintSettings::shared().setShowInvoicePrintPanel(false);
    printed.clear();
    FiscalPrintBridge::printAuthorized(9501, QStringLiteral("FAC9501"), QStringLiteral("Ana Pérez"), 224,
                                       QJsonObject{{"cufe", "CUFE-9501"}, {"document_number", "0009501"}});
    ORBEL_TRY_VERIFY(!printed.isEmpty());
    PrintSettings::shared().setAutoPrintInvoiceAfterSale(false);
    const QString paper = printed.last().html;
    EXPECT_TRUE(paper.contains(QStringLiteral("<td>Total</td><td>224.00</td>"))) << paper.toStdString();
    EXPECT_TRUE(paper.contains(QStringLiteral("<td>Pagado</td><td>224.00</td>"))) << paper.toStdString();
    EXPECT_FALSE(paper.contains(QStringLiteral("Pendiente"))) << paper.toStdString();
    setOnline(true);
}

// A sale whose tax document is authorised, edited online and offline: the
// authorised row stays as issued, no new issue or refresh is asked for the
// sale, and no local row with no server id is opened for the edit.
TEST_F(CounterStoredEditTest, AnEditKeepsTheSalesAuthorisedDocumentAsIssued)
{
    setFiscalEnabled(true);
    const auto restore = qScopeGuard([] {
        setFiscalEnabled(false);
        FiscalIssuer::shared()->dismissWait();
        setOnline(true);
    });
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        AppDatabase::shared().store()->run(QStringLiteral("DELETE FROM ob_fe"), {});
        FiscalQueueRow issued;
        issued.uuid = QStringLiteral("srv-9501");
        issued.serverId = 9501;
        issued.invoiceNo = QStringLiteral("FAC9501");
        issued.contactName = QStringLiteral("Ana Pérez");
        issued.total = 117;
        issued.status = QStringLiteral("authorized");
        issued.statusLabel = QStringLiteral("Autorizado");
        issued.cufe = QStringLiteral("CUFE-9501-AUTH");
        issued.documentNumber = QStringLiteral("0000700");
        AppDatabase::shared().upsertFiscalJob(issued);
        const int refreshes = server.requestCount("POST", QStringLiteral("sell/9501/fiscal-refresh"));
        const int reads = server.requestCount("GET", QStringLiteral("sell/9501/fiscal-status"));

        editAtCounter(taxedSale());
        EXPECT_TRUE(pos->infoMessage().value_or(QString()).contains(
            QStringLiteral("Esta venta tiene un documento fiscal autorizado; se mantiene como se emitió.")));
        setOnline(online);
        addOneMore();
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
        ORBEL_TRY_VERIFY(!pos->isSubmitting() && !pos->editingSaleId().has_value());
        // A queue run the edit might start has its turn.
        QTest::qWait(300);

        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_fe")), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_fe WHERE uuid='srv-9501' AND status='authorized' "
                                       "AND cufe='CUFE-9501-AUTH' AND document_number='0000700' AND total=117")),
                  1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_fe WHERE server_id=0")), 0);
        EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell/9501/fiscal-refresh")), refreshes);
        EXPECT_EQ(server.requestCount("GET", QStringLiteral("sell/9501/fiscal-status")), reads);
    }
}

// The authorised document's number and CUFE print only with the figures it
// was issued for: an edit that leaves the total prints them, one that changes
// it prints the new figures without them.
TEST_F(CounterStoredEditTest, AnAuthorisedDocumentPrintsOnlyWithItsOwnFigures)
{
    PrintSettings::shared().setAutoPrintInvoiceAfterSale(true);
    PrintSettings::shared().setShowInvoicePrintPanel(false);
    const auto restore = qScopeGuard([] { PrintSettings::shared().setAutoPrintInvoiceAfterSale(false); });
    for (const bool oneMore : {false, true}) {
        SCOPED_TRACE(oneMore ? "one more" : "unchanged");
        AppDatabase::shared().store()->run(QStringLiteral("DELETE FROM ob_fe"), {});
        FiscalQueueRow issued;
        issued.uuid = QStringLiteral("srv-9501");
        issued.serverId = 9501;
        issued.invoiceNo = QStringLiteral("FAC9501");
        issued.total = 117;
        issued.status = QStringLiteral("authorized");
        issued.cufe = QStringLiteral("CUFE-9501-AUTH");
        issued.documentNumber = QStringLiteral("0000700");
        AppDatabase::shared().upsertFiscalJob(issued);
        QJsonObject sale = taxedSale();
        sale.insert("cufe", "CUFE-9501-AUTH");
        sale.insert("document_number", "0000700");
        editAtCounter(sale);
        if (oneMore)
            addOneMore();
        printed.clear();
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
        ORBEL_TRY_VERIFY(!pos->isSubmitting() && !pos->editingSaleId().has_value());
        ORBEL_TRY_VERIFY(!printed.isEmpty());
        for (const PrintJob& job : std::as_const(printed)) {
            EXPECT_EQ(job.html.contains(QStringLiteral("CUFE-9501-AUTH")), !oneMore) << job.html.toStdString();
            EXPECT_EQ(job.html.contains(QStringLiteral("0000700")), !oneMore) << job.html.toStdString();
        }
    }
}

} // namespace

} // namespace postest
