// The paper of a sale made at the counter, against a server that works the
// sale's figures out itself: the tax document printed on authorisation and
// "Última" print the sale's own figures (lines after their discount, the
// invoice discount, the order tax, the total, what was paid), online and
// offline.
#include "CounterFixture.h"

#include "fiscal/FiscalIssuer.h"
#include "fiscal/FiscalPrintBridge.h"
#include "printing/PrintSettings.h"
#include "sales/InvoicePrinter.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/RebuildingRecords.h"
#include "sync/SyncEngine.h"
#include "ui/FiscalProfile.h"

#include <QJsonArray>
#include <QJsonDocument>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace postest {

namespace {

QString twoPlaces(double value)
{
    return QString::asprintf("%.2f", value);
}

// Every figure of the server's sale is on the paper, in its row.
void expectPaperOf(const QString& html, const QJsonObject& sale)
{
    SCOPED_TRACE(QJsonDocument(sale).toJson(QJsonDocument::Compact).toStdString());
    for (const QJsonValue& value : sale.value("sell_lines").toArray()) {
        const QJsonObject line = value.toObject();
        const double unit = line.value("unit_price_inc_tax").toDouble();
        EXPECT_TRUE(html.contains(twoPlaces(unit))) << "unit " << unit << "\n" << html.toStdString();
        EXPECT_TRUE(html.contains(twoPlaces(unit * line.value("quantity").toDouble()))) << "line " << unit;
    }
    const auto row = [&html](const char* label, const QString& figure) {
        EXPECT_TRUE(html.contains(QStringLiteral("<td>%1</td><td>%2</td>").arg(QLatin1String(label), figure)))
            << label << " " << figure.toStdString() << "\n" << html.toStdString();
    };
    row("Subtotal", twoPlaces(sale.value("total_before_tax").toDouble()));
    row("Descuento", QLatin1Char('-') + twoPlaces(sale.value("discount_amount").toDouble()));
    row("Impuesto", twoPlaces(sale.value("tax_amount").toDouble()));
    row("Pagado", twoPlaces(sale.value("total_paid").toDouble()));
    EXPECT_TRUE(html.contains(twoPlaces(sale.value("final_total").toDouble())));
    EXPECT_FALSE(html.contains(QStringLiteral("Pendiente"))) << html.toStdString();
}

} // namespace

class CounterPrintedFiguresTest : public CounterFixture
{
protected:
    void SetUp() override
    {
        CounterFixture::SetUp();
        AppDatabase::shared().store()->run(QStringLiteral("INSERT INTO ob_levy(id,name,amount) VALUES(3,'ITBMS',7)"), {});
        FiscalProfile::setEnableInlineTax(true);
        setFiscalEnabled(true);
        bootstrapOnline();
        // Served after the shop's own routes: this server makes the sale.
        sales.serve(server);
        server.on("GET", QStringLiteral("fiscal/queue"), FakeBackend::Reply::json(QJsonArray()));
        server.on("POST", QStringLiteral("sell/:id/fiscal-refresh"), FakeBackend::Reply::json(QJsonObject{}));
        server.on("GET", QStringLiteral("sell/:id/fiscal-status"),
                  FakeBackend::Reply::json(QJsonObject{{"status", "authorized"},
                                                       {"cufe", "CUFE-PRUEBA-1"},
                                                       {"document_number", "0000777"}}));
        PrintSettings& settings = PrintSettings::shared();
        settings.setAutoPrintInvoiceAfterSale(true);
        settings.setShowInvoicePrintPanel(false);
        settings.setSendFiscalAfterSale(false);
        FiscalIssuer* issuer = FiscalIssuer::shared();
        FiscalPrintBridge::install(issuer);
        issuer->setPollInterval(std::chrono::milliseconds(1));
    }

    void TearDown() override
    {
        FiscalIssuer::shared()->setInvoicePrintHook({});
        PrintSettings::shared().setAutoPrintInvoiceAfterSale(false);
        setFiscalEnabled(false);
        FiscalProfile::setEnableInlineTax(false);
        CounterFixture::TearDown();
    }

    // 2 cables at $5.50 less 10 %, a charger at $18 less $2, $5 off the
    // invoice and 7 % order tax, paid in full in cash.
    void ringUpDiscountedTaxedSale()
    {
        ASSERT_TRUE(pos->addToCart(tile(10), 2, std::nullopt));
        ASSERT_TRUE(pos->addToCart(tile(20), 1, std::nullopt));
        POSCartLine cables = pos->cart().at(0);
        cables.setDiscountType(QStringLiteral("percentage"));
        cables.setDiscountAmount(10);
        pos->updateLine(cables);
        POSCartLine charger = pos->cart().at(1);
        charger.setDiscountType(QStringLiteral("fixed"));
        charger.setDiscountAmount(2);
        pos->updateLine(charger);
        pos->setInvoiceDiscountType(QStringLiteral("fixed"));
        pos->setInvoiceDiscountAmount(5);
        ASSERT_EQ(pos->selectedTaxId(), 3);
        ASSERT_GT(pos->calculatedAmounts().taxAmount(), 0.5);
        pos->payWith(QStringLiteral("cash"), std::nullopt);
    }

    QString lastUuid() const { return text(QStringLiteral("SELECT uuid FROM ob_spool ORDER BY id DESC LIMIT 1")); }

    // The fiscal copy printed once the document is authorised.
    QString authorisedPaper()
    {
        EXPECT_TRUE(orbel::test::waitFor([this] { return !printed.isEmpty(); }, 15000)) << "nothing printed";
        return printed.isEmpty() ? QString() : printed.last().html;
    }

    // "Última", printed again.
    QString reprinted()
    {
        printed.clear();
        InvoicePrinter::printAgain(pos->lastSaleId(), pos->lastSaleInvoice(), pos->lastSaleContact(),
                                   pos->lastSaleTotal(), pos->lastSaleRaw(), {});
        EXPECT_TRUE(orbel::test::waitFor([this] { return !printed.isEmpty(); }, 15000)) << "nothing printed";
        return printed.isEmpty() ? QString() : printed.last().html;
    }

    orbel::test::RebuildingSales sales;
};

TEST_F(CounterPrintedFiguresTest, TheTaxDocumentAndTheReprintOfASaleMadeOnlineAreTheServersSale)
{
    ringUpDiscountedTaxedSale();
    const double shown = pos->calculatedAmounts().grandTotal();
    awaitTask(pos->submit(token, QStringLiteral("final"), std::nullopt));
    ASSERT_EQ(sales.records.size(), 1u);
    const QJsonObject sale = sales.records.begin()->second;
    ASSERT_NEAR(sale.value("final_total").toDouble(), shown, 0.005);

    expectPaperOf(authorisedPaper(), sale);
    expectPaperOf(reprinted(), sale);
}

TEST_F(CounterPrintedFiguresTest, TheTaxDocumentAndTheReprintOfASaleMadeOfflineCarryItsFigures)
{
    ringUpDiscountedTaxedSale();
    const double shown = pos->calculatedAmounts().grandTotal();
    setOnline(false);
    awaitTask(pos->submit(token, QStringLiteral("final"), std::nullopt));
    const QString uuid = lastUuid();
    ASSERT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid}), QStringLiteral("queued"));
    const QString offlineReprint = reprinted();

    // Sent later and taken: the server works the same figures out.
    setOnline(true);
    const PushReplies::Delivery delivery = awaitTask(SyncEngine::shared().sendOutboxRow(uuid, token));
    ASSERT_TRUE(delivery.taken && delivery.serverId);
    const QJsonObject sale = sales.records[*delivery.serverId];
    ASSERT_NEAR(sale.value("final_total").toDouble(), shown, 0.005);
    expectPaperOf(offlineReprint, sale);

    // As the push tells the issuer: the document is issued, then printed
    // from the record kept here.
    printed.clear();
    FiscalIssuer::shared()->saleSynced(uuid, delivery.serverId, delivery.invoice);
    expectPaperOf(authorisedPaper(), sale);
}

} // namespace postest
