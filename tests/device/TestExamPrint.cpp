// The development shop's repair sale printed as an invoice through the real
// print pipeline: the inspection block reaches the PDF.
#include "device/ExamPrintTemplate.h"

#include "printing/HTMLPrintJob.h"
#include "printing/InvoicePrintTemplate.h"
#include "printing/PrintSettings.h"
#include "support/PrivateCups.h"
#include "support/devserver/DevShop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Runs a command-line program and blocks until it ends, for at most 30 seconds. Only standard
// output comes back: a program that cannot start gives an empty string, and the exit code is not
// passed on, so callers have to judge by the text itself.
QString tool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST(ExamPrint, RepairSaleInvoiceCarriesTheInspectionBlock)
{
    PrivateCups cups;
    if (!cups.start()) {
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    }
    const QJsonObject sale = orbel::dev::DevShop::repairSale(QDate(2024, 5, 3));

    InvoicePrintTemplate& tpl = InvoicePrintTemplate::shared();
    // Both catalogue lookups answer that nothing was found, so the invoice is built without
    // catalogue data. The services belong to the shared template, and the test does not put them
    // back.
    tpl.services().catalogByVariation = [](qint64) { return std::nullopt; };
    tpl.services().catalogByProduct = [](qint64) { return std::nullopt; };
    tpl.services().serverBaseURL = [] { return QUrl(QStringLiteral("https://tienda.example.com/")); };
    ExamPrintTemplate::installInvoiceHook();
    const QString html = tpl.html(std::nullopt, sale);
    // Checked before printing, so that a block missing from the HTML is not mistaken for a
    // printing failure.
    ASSERT_TRUE(html.contains(QStringLiteral("<div class=\"orbel-exam\">")));

    PrintSettings& settings = PrintSettings::shared();
    settings.setShowInvoicePrintPanel(false);
    // The job below is given a role but no printer name, so these shared settings have to be in
    // place before it runs.
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    settings.setInvoicePaper(PrintPaperKind::a4);

    // Twelve random hex digits keep the file search below from matching a PDF left by an earlier
    // run.
    const QString title = QStringLiteral("orbelexam-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    bool done = false;
    HTMLPrintJob::run(html, title, QUrl(QStringLiteral("https://tienda.example.com/")), PrintRole::invoice,
                      [&done] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 60000));

    QString pdf;
    // The callback does not prove that the PDF is complete, hence a second wait. Each pass looks
    // the file up again and accepts it only once pdfinfo can read a page count from it, which a
    // half-written file would not give.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QDir dir(PrivateCups::pdfOutputFolder());
            const QStringList found = dir.entryList({title + QStringLiteral("*.pdf")}, QDir::Files);
            pdf = found.isEmpty() ? QString() : dir.filePath(found.first());
            return !pdf.isEmpty() && tool(QStringLiteral("pdfinfo"), {pdf}).contains(QLatin1String("Pages:"));
        },
        60000));
    // (The verdict bar's gradient prints as a picture, so its words are not in
    // the text layer; the verdict table below it is.)
    const QString text = tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    for (const QString& expected : {QStringLiteral("INFORME DE INSPECCIÓN USB"), QStringLiteral("IDENTIFICACIÓN DEL EQUIPO"),
                                    QStringLiteral("LECTURA ORBEL (SOLO USB)"), QStringLiteral("IMEI · Serie · UDID"),
                                    QStringLiteral("212 ciclos · salud 92%"), QStringLiteral("356789012345678"),
                                    QStringLiteral("Titanio natural"), QStringLiteral("F-4999")}) {
        // EXPECT rather than ASSERT, so one run reports every missing text along with the whole
        // extracted text.
        EXPECT_TRUE(text.contains(expected, Qt::CaseInsensitive)) << expected.toStdString() << "\n" << text.toStdString();
    }
    // After a failure the PDF stays in the output folder, where it can be opened.
    if (!HasFailure()) {
        QFile::remove(pdf);
    }
}
