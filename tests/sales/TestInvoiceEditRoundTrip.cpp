// The payments editor against a server that rebuilds a sale from each PUT's
// body, as a real one does: what the body leaves out is lost (the order
// tax, the suspension, a payment's account and note), so an edit must send
// back every key it loaded, with only what the user changed written over.
#include "SalesFixture.h"

#include "backend/AuthSession.h"
#include "core/DisplayFormat.h"
#include "sales/InvoiceEditController.h"
#include "sales/InvoiceEditView.h"
#include "store/AppDatabase.h"
#include "sync/OutboxPusher.h"
#include "sync/SyncEngine.h"
#include "support/QStringPrint.h"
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
#include <QJsonDocument>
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

// Paid offline, the edit waits with the sale as the editor read it. A
// payment taken elsewhere meanwhile is not written over when the row goes:
// the row is refused, says what changed, and the server's sale stays whole.
// Untouched since, the sale takes the edit; so it does a second payment
// made offline over the kept copy of the first.
TEST_F(InvoiceEditRoundTripTest, AnEditQueuedOfflineIsNotSentOverASaleChangedSince)
{
    const auto payOffline = [this](const QJsonObject& opened, double amount) {
        setOnline(false);
        InvoiceEditController vm(roundTripSale(opened), opened, token);
        vm.load();
        vm.addPay(QStringLiteral("cash"));
        EditPay pay = vm.pays().last();
        pay.amount = amount;
        vm.updatePay(pay);
        QSignalSpy saved(&vm, &InvoiceEditController::saved);
        awaitTask(vm.save());
        EXPECT_EQ(saved.size(), 1);
        return text(QStringLiteral("SELECT uuid FROM ob_spool WHERE kind='sell_update' ORDER BY id DESC LIMIT 1"));
    };
    const auto statusOf = [this](const QString& uuid) {
        return text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid});
    };
    const auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); };
    OutboxPusher pusher(SyncEngine::shared());

    // Paid elsewhere after the edit was queued.
    QJsonObject sale = taxedSale(9404, false);
    sale.insert("updated_at", "2026-12-01 08:00:00");
    sales.records[9404] = sale;
    const QString refused = payOffline(sale, 57);
    ASSERT_EQ(statusOf(refused), QStringLiteral("queued"));
    QJsonObject changed = sales.records[9404];
    QJsonArray payments = changed.value("payment_lines").toArray();
    payments.append(QJsonObject{{"id", 905}, {"method", "card"}, {"amount", 30}, {"paid_on", "2026-12-03 09:00:00"}});
    changed.insert("payment_lines", payments);
    changed.insert("updated_at", "2026-12-03 09:00:00");
    sales.records[9404] = changed;
    setOnline(true);
    awaitTask(pusher.push(token));
    EXPECT_EQ(server.requestCount("PUT", "sell/9404"), 0);
    EXPECT_EQ(json(sales.records[9404]), json(changed));
    EXPECT_EQ(statusOf(refused), QStringLiteral("rejected"));
    QString reason;
    for (const AppDatabase::PendingSyncItem& item : AppDatabase::shared().pendingSyncItems()) {
        if (item.uuid == refused)
            reason = item.reason;
    }
    EXPECT_TRUE(reason.contains(QStringLiteral("se registró un pago de $30.00"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("F-9404"))) << reason.toStdString();
    awaitTask(pusher.push(token));
    EXPECT_EQ(server.requestCount("PUT", "sell/9404"), 0);

    // Untouched since: two payments made offline, the second over the
    // copy the first left, both reach the sale.
    sale = taxedSale(9405, false);
    sale.insert("updated_at", "2026-12-01 08:00:00");
    sales.records[9405] = sale;
    const QString first = payOffline(sale, 20);
    const std::optional<QJsonObject> kept = AppDatabase::shared().cachedSalePayload(qint64(9405));
    ASSERT_TRUE(kept);
    const QString second = payOffline(*kept, 37);
    setOnline(true);
    awaitTask(pusher.push(token));
    EXPECT_EQ(statusOf(first), QStringLiteral("acked"));
    EXPECT_EQ(statusOf(second), QStringLiteral("acked"));
    EXPECT_EQ(server.requestCount("PUT", "sell/9405"), 2);
    const QJsonObject after = sales.records[9405];
    EXPECT_EQ(after.value("payment_status").toString(), QStringLiteral("paid"));
    QList<double> amounts;
    for (const QJsonValue& payment : after.value("payment_lines").toArray())
        amounts.append(payment.toObject().value("amount").toDouble());
    EXPECT_EQ(amounts, (QList<double>{50, 20, 37}));
}

// Saved online, the editor reads the sale again just before its PUT: a
// payment taken at another till since the sheet opened is not written over.
// Nothing is sent, what was typed stays, and the sheet says what changed. A
// sale unchanged since, or one that cannot be read again now, is saved.
TEST_F(InvoiceEditRoundTripTest, ASaleChangedElsewhereWhileTheEditorIsOpenIsNotWrittenOver)
{
    const auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); };
    QJsonObject sale = taxedSale(9406, false);
    sale.insert("updated_at", "2026-12-01 08:00:00");
    sales.records[9406] = sale;
    AuthSession session;
    {
        InvoiceEditView sheet(roundTripSale(sale), sale, token, session);
        sheet.show();
        QApplication::setActiveWindow(&sheet);
        QLineEdit* field = sheet.findChild<QLineEdit*>("editPayAmount");
        ASSERT_TRUE(field);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, "80");

        QJsonObject changed = sales.records[9406];
        QJsonArray payments = changed.value("payment_lines").toArray();
        payments.append(QJsonObject{{"id", 905}, {"method", "card"}, {"amount", 30}, {"paid_on", "2026-12-03 09:00:00"}});
        changed.insert("payment_lines", payments);
        changed.insert("updated_at", "2026-12-03 09:00:00");
        sales.records[9406] = changed;

        QLabel* error = sheet.findChild<QLabel*>("editError");
        sheet.findChild<QPushButton*>("editSave")->click();
        ORBEL_TRY_VERIFY(error->text().contains(QStringLiteral("se registró un pago de $30.00")));
        ORBEL_TRY_VERIFY(sheet.findChild<QPushButton*>("editSave")->isEnabled());
        EXPECT_TRUE(error->text().contains(QStringLiteral("F-9406"))) << error->text().toStdString();
        EXPECT_TRUE(error->text().contains(QStringLiteral("No se guardó nada"))) << error->text().toStdString();
        EXPECT_EQ(server.requestCount("PUT", "sell/9406"), 0);
        EXPECT_EQ(json(sales.records[9406]), json(changed));
        EXPECT_EQ(field->text(), QStringLiteral("80"));
        EXPECT_EQ(text(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE kind='sell_update'")), QStringLiteral("0"));
    }

    // Opened again over the sale as it is now, the save goes, every payment
    // kept; when the sale cannot be read first, it waits in the outbox and
    // the push checks it before its PUT.
    for (const bool readFails : {false, true}) {
        SCOPED_TRACE(readFails ? "the read before the save fails" : "unchanged since");
        const int puts = server.requestCount("PUT", "sell/9406");
        bool failed = false;
        bool putSeen = false;
        if (readFails) {
            // Every read of the sale fails until the PUT has gone.
            server.setGuard([&failed, &putSeen](const FakeBackend::Request& request) -> std::optional<FakeBackend::Reply> {
                putSeen = putSeen || request.method == "PUT";
                if (putSeen || request.method != "GET" || request.apiPath != QLatin1String("sell/9406"))
                    return std::nullopt;
                failed = true;
                return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
            });
        }
        const QJsonObject opened = sales.records[9406];
        InvoiceEditController vm(roundTripSale(opened), opened, token);
        vm.load();
        vm.addPay(QStringLiteral("cash"));
        QSignalSpy saved(&vm, &InvoiceEditController::saved);
        awaitTask(vm.save());
        server.setGuard({});
        ASSERT_EQ(saved.size(), 1);
        EXPECT_EQ(failed, readFails);
        EXPECT_EQ(saved.first().at(1).toBool(), readFails);
        if (readFails) {
            EXPECT_EQ(server.requestCount("PUT", "sell/9406"), puts);
            EXPECT_TRUE(text(QStringLiteral("SELECT payload FROM ob_spool WHERE kind='sell_update' ORDER BY id DESC LIMIT 1"))
                            .contains(QStringLiteral("based_on")));
            OutboxPusher pusher(SyncEngine::shared());
            awaitTask(pusher.push(token));
        }
        EXPECT_EQ(server.requestCount("PUT", "sell/9406"), puts + 1);
    }
    QList<qint64> ids;
    for (const QJsonValue& payment : sales.records[9406].value("payment_lines").toArray())
        ids.append(payment.toObject().value("payment_id").toInteger());
    EXPECT_TRUE(ids.contains(901)) << json(sales.records[9406]);
    EXPECT_TRUE(ids.contains(905)) << json(sales.records[9406]);
}

// A payment saved online whose PUT the server stored before the connection
// dropped: the push reads the sale, finds the edit's own payment there and
// takes it as sent; it is neither refused ("vuelva a registrar") nor sent
// again.
TEST_F(InvoiceEditRoundTripTest, AnEditsOwnStoredButUnansweredPutIsRecognisedAsSent)
{
    QJsonObject sale = taxedSale(9407, false);
    sale.insert("updated_at", "2026-12-01 08:00:00");
    sales.records[9407] = sale;
    server.setGuard([this](const FakeBackend::Request& request) -> std::optional<FakeBackend::Reply> {
        if (request.method != "PUT" || request.apiPath != QLatin1String("sell/9407"))
            return std::nullopt;
        sales.write(9407, request.json());
        return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
    });
    InvoiceEditController vm(roundTripSale(sale), sale, token);
    vm.load();
    vm.addPay(QStringLiteral("cash"));
    EditPay pay = vm.pays().last();
    pay.amount = 20;
    vm.updatePay(pay);
    QSignalSpy saved(&vm, &InvoiceEditController::saved);
    awaitTask(vm.save());
    ASSERT_EQ(saved.size(), 1);
    server.setGuard({});
    ASSERT_EQ(server.requestCount("PUT", "sell/9407"), 1);
    const QString uuid = text(QStringLiteral("SELECT uuid FROM ob_spool WHERE kind='sell_update' ORDER BY id DESC LIMIT 1"));

    OutboxPusher pusher(SyncEngine::shared());
    awaitTask(pusher.push(token));
    awaitTask(pusher.push(token));
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid}), QStringLiteral("acked"));
    EXPECT_EQ(server.requestCount("PUT", "sell/9407"), 1);
    QList<double> amounts;
    for (const QJsonValue& payment : sales.records[9407].value("payment_lines").toArray())
        amounts.append(payment.toObject().value("amount").toDouble());
    EXPECT_EQ(amounts, (QList<double>{50, 20}));
}

} // namespace salestest
