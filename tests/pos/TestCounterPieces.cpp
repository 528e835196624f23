// The pieces the counter hands its sales to: the customer display, the
// invoice printer, and the scanner beep.
#include "CounterFixture.h"

#include "core/POSCartLine.h"
#include "display/CustomerDisplaySession.h"
#include "pos/POSFeedbackSound.h"
#include "printing/InvoiceSale.h"
#include "printing/PrintSettings.h"
#include "printing/PrintTypes.h"
#include "sales/InvoicePrinter.h"
#include "support/QtWait.h"

#include <QTest>
#include <QtEndian>

namespace postest {
namespace {

// Feeds known sales to the customer display and the invoice printer, checks the amounts, titles
// and copies that come out, and then reads the scanner beep byte by byte. The helper below builds
// a cart line from just a price, a quantity, a discount type and a discount, with a fresh id on
// each call, and the display tests publish such lines. The printer tests run on CounterFixture:
// its printed list collects the jobs and its server records the requests, so they wait for a job
// count before they read a title.
POSCartLine line(double price, double qty, const char* type, double discount)
{
    return POSCartLine(QUuid::createUuid(), 1, 1, QStringLiteral("Línea"), QString(), price, std::nullopt, qty,
                       std::nullopt, false, std::nullopt, std::nullopt, QString(), std::nullopt,
                       QString::fromLatin1(type), discount);
}

TEST(CustomerDisplay, LinesCarryTheirDiscountedAmount)
{
    CustomerDisplaySession display;
    // The first line is 60 less 10 %, so 54. A fixed discount comes off each unit and the line
    // stops at zero: 5 less 7 is below nothing, so the second gives 0, where 7 off the whole line
    // would leave 3. The type is matched by exact case: "Percentage" is taken as a fixed amount,
    // so the third is 10 less 2, 8, and not 9.8.
    const QList<POSCartLine> cart{line(20, 3, "percentage", 10), line(5, 2, "fixed", 7), line(10, 1, "Percentage", 2)};
    display.publish(QStringLiteral("Ana"), cart, 62);
    ASSERT_EQ(display.lines().size(), 3);
    EXPECT_EQ(display.lines().at(0).id, cart.at(0).id());
    EXPECT_DOUBLE_EQ(display.lines().at(0).total, 54);
    EXPECT_DOUBLE_EQ(display.lines().at(1).total, 0);
    EXPECT_DOUBLE_EQ(display.lines().at(2).total, 8);
    EXPECT_DOUBLE_EQ(display.total(), 62);
}

TEST(CustomerDisplay, ThankYouOutlivesTheEmptiedCartAndEndsOnTheNextSale)
{
    CustomerDisplaySession display;
    display.setThankYouDuration(std::chrono::milliseconds(50));
    display.publish(QStringLiteral("Ana"), {line(10, 1, "fixed", 0)}, 10);
    display.celebrate(QStringLiteral("FAC0001"), 10, QStringLiteral("Ana"));
    // The lines go as soon as the sale is celebrated, without waiting for the counter to publish
    // an empty cart.
    EXPECT_TRUE(display.lines().isEmpty());
    // The counter clears right after: nothing of the thank-you changes.
    display.publish(QString(), {}, 0);
    EXPECT_TRUE(display.thankYou());
    EXPECT_EQ(display.customer(), QStringLiteral("Ana"));
    EXPECT_DOUBLE_EQ(display.total(), 10);
    EXPECT_EQ(display.invoice(), QStringLiteral("FAC0001"));
    // The thank-you ends on a timer, so the test polls for it. Its end also clears the customer,
    // invoice and total that the empty publish above had left alone.
    ORBEL_TRY_VERIFY(!display.thankYou());
    EXPECT_TRUE(display.invoice().isEmpty());
    EXPECT_TRUE(display.customer().isEmpty());
    EXPECT_DOUBLE_EQ(display.total(), 0);

    // A new cart ends the thank-you at once; its timer then changes nothing.
    display.setThankYouDuration(std::chrono::milliseconds(30));
    display.celebrate(QStringLiteral("FAC0002"), 5, QStringLiteral("Luis"));
    display.publish(QStringLiteral("Rita"), {line(4, 1, "fixed", 0)}, 4);
    EXPECT_FALSE(display.thankYou());
    // Twice the 30 ms of the thank-you, so a timer left over from FAC0002 would have fired by now
    // and wiped Rita's sale.
    QTest::qWait(60);
    EXPECT_EQ(display.customer(), QStringLiteral("Rita"));
    EXPECT_DOUBLE_EQ(display.total(), 4);
}

using PrinterTest = CounterFixture;

TEST_F(PrinterTest, AfterSalePrintsOnlyWhatTheSettingsAsk)
{
    PrintSettings& settings = PrintSettings::shared();
    const QJsonObject raw{{"invoice_no", 1234}, {"final_total", 20}};
    struct Case {
        bool invoice;
        bool fiscal;
        bool sendFiscal;
        QList<int> roles;
    };
    // Turning fiscal on is not enough for a fiscal copy: the second row prints nothing, and only
    // with sendFiscal, in the third, does one come out.
    const Case cases[] = {
        {false, false, false, {}},
        {false, true, false, {}},
        {false, true, true, {int(PrintRole::fiscal)}},
        {true, false, false, {int(PrintRole::invoice)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.invoice << c.fiscal << c.sendFiscal);
        printed.clear();
        settings.setAutoPrintInvoiceAfterSale(c.invoice);
        settings.setFiscalEnabled(c.fiscal);
        settings.setSendFiscalAfterSale(c.sendFiscal);
        // The sale id is 0, so there is no server record to ask for; the check after the loop
        // holds the whole path to zero requests.
        InvoicePrinter::printAfterSaleIfNeeded(0, QStringLiteral("FAC1234"), QStringLiteral("Ana"), 20, raw);
        ORBEL_TRY_COMPARE(int(printed.size()), int(c.roles.size()));
        for (int i = 0; i < c.roles.size(); ++i) {
            EXPECT_EQ(printed.at(i).role, c.roles.at(i));
            // Both copies are the sale's own invoice; the invoice copy is
            // titled from the record (a number read as its text).
            EXPECT_TRUE(printed.at(i).html.contains(QStringLiteral("1234")));
            EXPECT_EQ(printed.at(i).title, c.roles.at(i) == int(PrintRole::fiscal) ? QStringLiteral("FAC1234")
                                                                                      : QStringLiteral("1234"));
        }
    }
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(PrinterTest, SmartPrintFallsBackToTheBuiltInInvoice)
{
    // With neither argument given there is no invoice number to use as a title, so the job carries
    // the general word "Factura".
    InvoicePrinter::printSmart(std::nullopt, std::nullopt);
    ORBEL_TRY_COMPARE(printed.size(), 1);
    EXPECT_EQ(printed.first().title, QStringLiteral("Factura"));

    // A sale with a server id asks the server for its receipt first, with
    // the session's token; a failed fetch still prints the built-in one.
    InvoiceSale sale;
    sale.id = 57;
    sale.invoiceNo = QStringLiteral("FAC0057");
    sale.raw = QJsonObject{{"invoice_no", "FAC0057"}};
    InvoicePrinter::printSmart(std::nullopt, sale);
    ORBEL_TRY_COMPARE(printed.size(), 2);
    EXPECT_EQ(printed.last().title, QStringLiteral("FAC0057"));
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().first().bearerToken(), token);
}

TEST(ScannerBeep, IsAShortFadingWaveFile)
{
    const QByteArray wav = POSFeedbackSound::makeScannerBeep();
    // A 44-byte header and 7232 bytes of sound make 7276. The RIFF size at offset 4 leaves out its
    // own first 8 bytes, hence 7268.
    ASSERT_EQ(wav.size(), 7276);
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), 7268u);
    EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 44100u);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), 7232u);
    const auto sample = [&wav](int i) { return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i); };
    EXPECT_EQ(sample(0), 0);
    // Sample 3615 is the last one: 7232 bytes at 2 bytes each are 3616 samples. Starting at 0 and
    // ending near it avoids an audible click at either end.
    EXPECT_LT(std::abs(sample(3615)), 400);
    int loudest = 0;
    for (int i = 0; i < 3616; ++i)
        loudest = std::max(loudest, std::abs(int(sample(i))));
    EXPECT_GT(loudest, 20000);
}

} // namespace
} // namespace postest
