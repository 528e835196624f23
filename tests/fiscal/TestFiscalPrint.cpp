/*
 * Follows an authorised fiscal document to paper by two routes. One test stores a queue row, lets
 * the issuer poll an authorised status and reads the finished PDF back from a private CUPS
 * printer; the other calls the print bridge directly and catches the jobs before they are printed.
 * Both put the sale into the local database first, because the printed lines come from that
 * record, and both set the shared print settings before anything can print.
 */
#include "FiscalTestSupport.h"

#include "support/PrivateCups.h"
#include "fiscal/FiscalIssuer.h"
#include "fiscal/FiscalPrintBridge.h"
#include "printing/PrintSettings.h"
#include "printing/PrintTypes.h"
#include "sales/InvoicePrinter.h"
#include "store/AppDatabase.h"
#include "support/QtWait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

using orbel::test::FakeBackend;

namespace fiscaltest {
namespace {

using FiscalPrintTest = FiscalFixture;

// The final dash sends the text to standard output, and -layout keeps columns in place. If
// pdftotext cannot start, the result is empty, which printedText takes as not ready yet.
QString pdfText(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The PDF cups-pdf wrote for a job title, once pdftotext can read it whole.
QString printedText(const QString& title)
{
    const QDir dir(PrivateCups::pdfOutputFolder());
    const QStringList found = dir.entryList({title + QStringLiteral("*.pdf")}, QDir::Files);
    if (found.isEmpty())
        return {};
    const QString text = pdfText(dir.filePath(found.first()));
    // A PDF still being written may exist without readable text. It stays in place so that the
    // next call can try again; it is removed only after a full read, so a later call for the same
    // title does not find it.
    if (!text.contains(QLatin1String("CUFE")))
        return {};
    QFile::remove(dir.filePath(found.first()));
    return text;
}

} // namespace

// An authorised document prints the sale as it was made: its lines, totals
// and payments from the stored record, and the authority's number and CUFE.
TEST_F(FiscalPrintTest, AuthorizedDocumentPrintsTheSalesRecordWithItsCufe)
{
    PrivateCups cups;
    if (!cups.start())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    PrintSettings& settings = PrintSettings::shared();
    settings.setAutoPrintInvoiceAfterSale(true);
    settings.setShowInvoicePrintPanel(false);
    settings.setInvoiceCopies(1);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    settings.setInvoicePaper(PrintPaperKind::a4);
    settings.setSendFiscalAfterSale(false);
    // Installed before polling starts, so the bridge is in place when the authorised status comes
    // in.
    FiscalPrintBridge::install(issuer);

    // Upper case: a lower-case "ff" or "fi" is set as a ligature, which the
    // printed PDF's text layer does not map back to its letters.
    const QString invoice = QStringLiteral("FE") + QUuid::createUuid().toString(QUuid::Id128).left(10).toUpper();
    // The figures agree with each other: 2 × 28.75 = 57.50 and 50 + 7.50 = 57.50. Id 321 ties this
    // record to the queue row and to the served status.
    AppDatabase::shared().cacheRemoteSale(
        321, invoice, QStringLiteral("Ana Pérez"), 57.5, QStringLiteral("2024-05-02 10:15:00"),
        QJsonObject{{"id", 321},
                    {"invoice_no", invoice},
                    {"transaction_date", "2024-05-02 10:15:00"},
                    {"final_total", 57.5},
                    {"total_before_tax", 50},
                    {"tax_amount", 7.5},
                    {"sell_lines", QJsonArray{QJsonObject{{"product_name", "Funda Rugged"}, {"sub_sku", "FUN-77"},
                                                          {"quantity", 2}, {"unit_price_inc_tax", 28.75}}}},
                    {"payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 57.5}}}}});

    const QString cufe = QStringLiteral("FE01200000000000000123-4-5678-0000000000000321");
    server.on("GET", QStringLiteral("fiscal/queue"), FakeBackend::Reply::json(QJsonArray()));
    serveStatuses(321, {status({{"status", "authorized"}, {"status_label", "Autorizada"}, {"cufe", cufe},
                                {"document_number", "0000321"}})});
    FiscalQueueRow row = FiscalFixture::row(QStringLiteral("u-321"), 321, QStringLiteral("queued"));
    row.invoiceNo = invoice;
    row.contactName = QStringLiteral("Ana Pérez");
    row.total = 57.5;
    // The row carries the print wish itself, since it is stored directly and not through
    // enqueueSale.
    row.wantsPrint = true;
    store(row);
    issuer->setActive(stored(QStringLiteral("u-321")));
    issuer->setShowWait(true);
    issuer->startPolling();

    QString text;
    // The invoice number is new in each run, so an older PDF cannot satisfy this wait.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!(text = printedText(invoice)).isEmpty(), 90000);
    // The product and 28.75 are only in the cached sale, and 0000321 only in the served status, so
    // finding them shows that both sources reached the page.
    for (const QString& expected : {invoice, QStringLiteral("Funda Rugged"), QStringLiteral("57.50"),
                                    QStringLiteral("28.75"), QStringLiteral("0000321"), QStringLiteral("Ana Pérez")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // The CUFE may wrap: compare it without the layout's spaces and breaks.
    QString compact = text;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(compact.contains(cufe)) << text.toStdString();
}

// Both copies of an authorised document come from the invoice printer, each
// with the stored sale and the authority's codes.
TEST_F(FiscalPrintTest, AuthorizedDocumentPrintsBothCopiesThroughTheInvoicePrinter)
{
    setOnline(false);
    struct Job {
        QString html;
        QString title;
        PrintRole role;
    };
    QList<Job> jobs;
    // Takes the place of real printing. Calling done at once reports the job as finished; it is
    // checked first because it may be empty.
    InvoicePrinter::setJobRunner([&jobs](const QString& html, const QString& title, PrintRole role,
                                         InvoicePrinter::Done done) {
        jobs.append({html, title, role});
        if (done)
            done();
    });
    PrintSettings& settings = PrintSettings::shared();
    settings.setAutoPrintInvoiceAfterSale(true);
    settings.setFiscalEnabled(true);
    settings.setSendFiscalAfterSale(true);
    // The angle brackets in the product name, and in the CUFE below, check that text is escaped
    // before it goes into the HTML.
    AppDatabase::shared().cacheRemoteSale(
        322, QStringLiteral("F-322"), QStringLiteral("Ana Pérez"), 20, QStringLiteral("2024-05-02 10:15:00"),
        QJsonObject{{"id", 322},
                    {"invoice_no", "F-322"},
                    {"final_total", 20},
                    {"sell_lines", QJsonArray{QJsonObject{{"product_name", "Mica <Cristal>"}, {"quantity", 1},
                                                          {"unit_price_inc_tax", 20}}}}});

    FiscalPrintBridge::printAuthorized(322, QStringLiteral("F-322"), QStringLiteral("Ana Pérez"), 20,
                                       QJsonObject{{"invoice_no", "F-322"},
                                                   {"cufe", "FE-CUFE-<322>"},
                                                   {"document_number", "0000322"}});
    ORBEL_TRY_COMPARE(jobs.size(), 2);
    // The runner captures the local jobs list by reference, so it must not outlive this test.
    InvoicePrinter::setJobRunner({});
    QList<PrintRole> roles;
    for (const Job& job : std::as_const(jobs)) {
        roles << job.role;
        EXPECT_EQ(job.title, QStringLiteral("F-322"));
        for (const char* expected : {"Mica &lt;Cristal&gt;", "0000322", "FE-CUFE-&lt;322&gt;", "Documento fiscal autorizado"})
            EXPECT_TRUE(job.html.contains(QString::fromUtf8(expected))) << expected;
    }
    // The order counts as well: the fiscal copy goes first, then the invoice copy.
    EXPECT_EQ(roles, (QList<PrintRole>{PrintRole::fiscal, PrintRole::invoice}));
}

} // namespace fiscaltest
