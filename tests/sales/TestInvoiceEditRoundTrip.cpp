// The payments editor against a server that rebuilds a sale from each PUT's
// body, as a real one does: what the body leaves out is lost (the order
// tax, the suspension, a payment's account and note), so an edit must send
// back every key it loaded, with only what the user changed written over.
#include "SalesFixture.h"

#include "backend/AuthSession.h"
#include "core/DisplayFormat.h"
#include "sales/InvoiceEditController.h"
#include "sales/InvoiceEditView.h"
#include "support/QtWait.h"
#include "support/AwaitTask.h"
#include "support/RebuildingRecords.h"

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QJsonArray>
#include <QSignalSpy>

#include <map>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace salestest {

using orbel::test::RebuildingSales;

namespace {

InvoiceSale roundTripSale(const QJsonObject& record)
{
    InvoiceSale sale;
    sale.id = record.value("id").toInteger();
    sale.invoiceNo = record.value("invoice_no").toString();
    sale.contactName = QStringLiteral("Ana Pérez");
    sale.total = record.value("final_total").toDouble();
    sale.date = record.value("transaction_date").toString();
    sale.raw = record;
    return sale;
}

// $100 plus 7 % tax, $50 paid into account 4 with a note.
QJsonObject taxedSale(qint64 id, bool held)
{
    QJsonObject sale{{"id", id},
                     {"invoice_no", QStringLiteral("F-%1").arg(id)},
                     {"location_id", 1},
                     {"contact_id", 100},
                     {"status", "final"},
                     {"is_suspend", held ? 1 : 0},
                     {"transaction_date", QDate::currentDate().toString("yyyy-MM-dd") + " 10:00:00"},
                     {"tax_id", 3},
                     {"tax_rate_id", 3},
                     {"tax_amount", 7},
                     {"final_total", 107},
                     {"payment_status", "partial"},
                     {"shipping_details", "Entregar en taller"},
                     {"sell_lines", QJsonArray{QJsonObject{{"id", 71},
                                                           {"product_id", 5},
                                                           {"variation_id", 50},
                                                           {"quantity", 1},
                                                           {"unit_price", 100},
                                                           {"item_tax", 0}}}},
                     {"payment_lines", QJsonArray{QJsonObject{{"id", 901},
                                                              {"method", "bank_transfer"},
                                                              {"amount", 50},
                                                              {"account_id", 4},
                                                              {"note", "Abono del martes"},
                                                              {"paid_on", "2026-03-03 09:00:00"}}}}};
    return sale;
}

} // namespace

class InvoiceEditRoundTripTest : public SalesFixture
{
protected:
    void SetUp() override
    {
        SalesFixture::SetUp();
        sales.serve(server, false);
    }

    RebuildingSales sales;
};

TEST_F(InvoiceEditRoundTripTest, PayingTheRestChangesThePaymentsAndNothingElse)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held sale" : "taxed sale");
        const qint64 id = held ? 9402 : 9401;
        sales.records[id] = taxedSale(id, held);
        const QJsonObject loaded = sales.records[id];
        InvoiceEditController vm(roundTripSale(loaded), loaded, token);
        vm.load();
        ASSERT_FALSE(vm.missingFigure());
        vm.addPay(QStringLiteral("cash"));
        QSignalSpy saved(&vm, &InvoiceEditController::saved);
        awaitTask(vm.save());
        ASSERT_EQ(saved.size(), 1);

        const QJsonObject after = sales.records[id];
        EXPECT_DOUBLE_EQ(after.value("final_total").toDouble(), 107);
        EXPECT_EQ(after.value("tax_id").toInt(), 3);
        EXPECT_EQ(after.value("is_suspend").toInt(), held ? 1 : 0);
        EXPECT_EQ(after.value("status").toString(), QStringLiteral("final"));
        EXPECT_EQ(after.value("shipping_details").toString(), QStringLiteral("Entregar en taller"));
        EXPECT_EQ(after.value("payment_status").toString(), QStringLiteral("paid"));
        const QJsonArray payments = after.value("payment_lines").toArray();
        ASSERT_EQ(payments.size(), 2);
        const QJsonObject first = payments.at(0).toObject();
        EXPECT_EQ(first.value("account_id").toInt(), 4);
        EXPECT_EQ(first.value("note").toString(), QStringLiteral("Abono del martes"));
        EXPECT_EQ(first.value("method").toString(), QStringLiteral("bank_transfer"));
        EXPECT_DOUBLE_EQ(first.value("amount").toDouble(), 50);
        EXPECT_DOUBLE_EQ(payments.at(1).toObject().value("amount").toDouble(), 57);
        const QJsonObject line = after.value("sell_lines").toArray().at(0).toObject();
        EXPECT_EQ(line.value("id").toInt(), 71);
        EXPECT_DOUBLE_EQ(line.value("item_tax").toDouble(), 0);
    }
    EXPECT_EQ(sales.stockTaken, 0);
}

// A payment typed as a text the amount reader refuses ("1.500" reads two
// ways) is not kept as the last amount read: the save says why and sends
// nothing until it is mended.
TEST_F(InvoiceEditRoundTripTest, ARefusedAmountBlocksTheSaveAndSaysWhy)
{
    sales.records[9403] = taxedSale(9403, false);
    const QJsonObject loaded = sales.records[9403];
    AuthSession session;
    InvoiceEditView sheet(roundTripSale(loaded), loaded, token, session);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    QLineEdit* field = sheet.findChild<QLineEdit*>("editPayAmount");
    ASSERT_TRUE(field);
    for (const char* typed : {"1.500", "12,50,0"}) {
        SCOPED_TRACE(typed);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(typed));
        QString why;
        ASSERT_FALSE(DisplayFormat::parseAmount(QString::fromLatin1(typed), &why));
        sheet.findChild<QPushButton*>("editSave")->click();
        ORBEL_TRY_COMPARE(sheet.findChild<QLabel*>("editError")->text(), why);
        EXPECT_EQ(server.requestCount("PUT", "sell/9403"), 0);
        EXPECT_EQ(field->text(), QString::fromLatin1(typed));
    }
    field->selectAll();
    QTest::keyClicks(field, "1.50");
    sheet.findChild<QPushButton*>("editSave")->click();
    ORBEL_TRY_COMPARE(server.requestCount("PUT", "sell/9403"), 1);
    const QJsonArray payments = sales.records[9403].value("payment_lines").toArray();
    ASSERT_EQ(payments.size(), 1);
    EXPECT_DOUBLE_EQ(payments.first().toObject().value("amount").toDouble(), 1.5);
}

} // namespace salestest
