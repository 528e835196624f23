/*
 * Exercises printing from HTML to paper: a test hands HTMLPrintJob::run a document and a role, the
 * shared PrintSettings decide on printer, paper, copies and panel, and the result is read back
 * from the PDF that cups-pdf wrote or from what a capturing queue recorded. The fixture starts a
 * private CUPS and skips its test when that fails. Jobs finish later through the event loop, so
 * settings, handlers and the signal spy have to be in place before the job starts, and the test
 * then waits. Settings, handlers and language outlive a single test, which is why scope guards put
 * several of them back.
 */
#include "support/PrivateCups.h"

#include "printing/CashDrawer.h"
#include "printing/HTMLPrintJob.h"
#include "printing/PrintSpooler.h"
#include "printing/HtmlPdfEngine.h"
#include "printing/InvoicePrintTemplate.h"
#include "printing/NoPrinterOffer.h"
#include "printing/PrintSettings.h"
#include "backend/POSConnection.h"
#include "support/FakeBackend.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for each test, so each one gets its own PrivateCups. The
// helpers are static because they work on files and programs alone and need no fixture state.
class PrintPipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running, so a machine without a
        // usable CUPS reports skipped tests with the reason, not failures.
        if (!m_cups.start()) {
            GTEST_SKIP() << "CUPS could not be started here: " << m_cups.skipReason().toStdString();
        }
    }

    // The PDF that cups-pdf wrote for a job title, once it is complete.
    static QString findPdf(const QString& title)
    {
        const QDir dir(PrivateCups::pdfOutputFolder());
        // The title is used as a wildcard prefix, so whatever cups-pdf adds between the title and
        // the extension does not matter. This needs titles without wildcard characters, which
        // uniqueTitle provides.
        const QStringList found = dir.entryList({title + QStringLiteral("*.pdf")}, QDir::Files);
        if (found.isEmpty()) {
            return {};
        }
        // cups-pdf may still be writing it.
        const QString path = dir.filePath(found.first());
        // A half-written file makes pdfinfo print no page size. The path is then withheld, and a
        // caller polling through waitUntil simply tries again.
        return tool(QStringLiteral("pdfinfo"), {path}).contains(QLatin1String("Page size:")) ? path : QString();
    }

    // Runs a command-line program and returns its standard output, blocking for up to 30 seconds.
    // A program that is missing or fails yields whatever it printed, often an empty string, so
    // callers look for expected text and do not check an exit code.
    static QString tool(const QString& program, const QStringList& args)
    {
        QProcess process;
        process.start(program, args);
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Gives the size in points, 72 to the inch, as pdfinfo prints it. Without a match the result
    // is a default QSizeF, whose sides are -1, so a comparison with a real paper size fails and
    // cannot pass by accident.
    static QSizeF pageSize(const QString& pdf)
    {
        const QString info = tool(QStringLiteral("pdfinfo"), {pdf});
        const QRegularExpression re(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"));
        const auto match = re.match(info);
        return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble()) : QSizeF();
    }

    static double pageWidthPoints(const QString& pdf) { return pageSize(pdf).width(); }

    // The Id128 form is 32 hex digits without braces or dashes, of which 12 are kept. A fresh
    // title per job keeps findPdf from picking up a PDF left by another test or an earlier run.
    static QString uniqueTitle()
    {
        return QStringLiteral("orbeltest-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    }

    // Looks for leftover files in the print folder below the user's runtime directory. A folder
    // that does not exist lists nothing and so counts as empty too.
    static bool privateFolderEmpty()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
            + QStringLiteral("/orbelpos-print");
        return QDir(folder).entryList(QDir::Files).isEmpty();
    }

    PrivateCups m_cups;
};

// Follows one invoice through to the PDF and checks both its paper and its text. The picture
// address uses the reserved .invalid domain, which never resolves, so the test also shows that a
// picture that cannot be loaded does not stop the print.
TEST_F(PrintPipeline, InvoicePrintsOnTheRolePaperWithItsText)
{
    PrintSettings& settings = PrintSettings::shared();
    settings.setShowInvoicePrintPanel(false);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    settings.setInvoicePaper(PrintPaperKind::receipt80);

    const QString title = uniqueTitle();
    bool done = false;
    // The spy must exist before the job starts, or the signal could be missed. In its arguments,
    // index 1 tells whether the print succeeded and index 2 holds the message, which the checks
    // print on failure.
    QSignalSpy finished(&HTMLPrintJob::events(), &HTMLPrintJob::jobFinished);
    HTMLPrintJob::run(QStringLiteral("<html><body><h1>Factura FAC-0042</h1><p>Cliente Ana Pérez</p>"
                                     "<img src='https://example.invalid/x.png'></body></html>"),
                      title, QUrl(QStringLiteral("https://example.invalid/")), PrintRole::invoice,
                      [&done] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 60000));
    // Read as soon as done has been called, so the signal must have gone out by then, and once for
    // the whole job.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(1).toBool()) << finished.at(0).at(2).toString().toStdString();
    // By the time the job reports its end, the private folder must hold no leftover file of it.
    EXPECT_TRUE(privateFolderEmpty());

    // The end of the job does not mean that the PDF exists: cups-pdf writes it in its own time,
    // hence a second wait with its own limit.
    QString pdf;
    ASSERT_TRUE(waitUntil(
        [&] {
            pdf = findPdf(title);
            return !pdf.isEmpty() && tool(QStringLiteral("pdfinfo"), {pdf}).contains(QLatin1String("Pages:"));
        },
        60000))
        << "no PDF from cups-pdf in " << PrivateCups::pdfOutputFolder().toStdString();
    // 80 mm is 80 / 25.4 * 72 = 226.77 points. The margin of 1.5 points, about half a millimetre,
    // allows for rounding on the way through the printer. The height is not checked here.
    EXPECT_NEAR(pageWidthPoints(pdf), 226.77, 1.5);
    const QString text = tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QLatin1String("FAC-0042"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ana Pérez"))) << text.toStdString();
    EXPECT_TRUE(tool(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))))
        << tool(QStringLiteral("pdfinfo"), {pdf}).toStdString();
    // The PDF is kept after a failure so that it can be opened and looked at.
    if (!HasFailure()) {
        QFile::remove(pdf);
    }
}

// The business logo on the paired server reaches the printed invoice: the
// PDF that cups-pdf wrote holds a picture of the logo's shape (3:1; the QR
// code beside it is square).
TEST_F(PrintPipeline, InvoiceLogoFromTheServerIsInThePrintedPdf)
{
    orbel::test::FakeBackend server;
    // Saved as the paired server before the job runs, so the address in the invoice and the saved
    // connection name the same host.
    POSConnection::save(server.baseUrl(), QStringLiteral("caja1"));
    // 150 by 50 gives the 3:1 shape that the picture list is searched for at the end.
    QImage logo(150, 50, QImage::Format_RGB32);
    logo.fill(QColor(200, 30, 40));
    QByteArray logoPng;
    QBuffer buffer(&logoPng);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    server.on("GET", "/uploads/business_logos/tienda.png",
              orbel::test::FakeBackend::Reply::raw(logoPng, 200, "image/png"));

    InvoicePrintTemplate tpl;
    const QUrl base = server.baseUrl();
    // The template asks this callback for the server address. The data below carries the logo as a
    // bare path, as the business would have it stored.
    tpl.services().serverBaseURL = [base] { return base; };
    const QString html = tpl.html(std::nullopt, QJsonObject{{"invoice_no", "FAC-LOGO"},
                                                            {"business_name", "Tienda Centro"},
                                                            {"logo", "/uploads/business_logos/tienda.png"},
                                                            {"final_total", 25}});
    // Checked before printing, so a logo that the template left out shows up here and not as a
    // missing picture in the PDF.
    ASSERT_TRUE(html.contains(QLatin1String("/uploads/business_logos/tienda.png")));

    PrintSettings& settings = PrintSettings::shared();
    settings.setShowInvoicePrintPanel(false);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    settings.setInvoicePaper(PrintPaperKind::a4);
    const QString title = uniqueTitle();
    QSignalSpy finished(&HTMLPrintJob::events(), &HTMLPrintJob::jobFinished);
    HTMLPrintJob::run(html, title, {}, PrintRole::invoice);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(finished.at(0).at(1).toBool()) << finished.at(0).at(2).toString().toStdString();
    // The logo is the one thing the print may ask the server for, and it is asked for once. A
    // second request, for a repeated fetch or another resource, would fail here.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, QStringLiteral("/uploads/business_logos/tienda.png"));
    QString pdf;
    ASSERT_TRUE(waitUntil([&] { pdf = findPdf(title); return !pdf.isEmpty(); }, 60000));
    EXPECT_TRUE(tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).contains(QLatin1String("FAC-LOGO")));

    // "page num type width height ..." rows after two header lines.
    const QStringList rows = tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                 .mid(2);
    bool logoFound = false;
    for (const QString& row : rows) {
        const QStringList cols = row.simplified().split(QLatin1Char(' '));
        // Columns 2, 3 and 4 are type, width and height. Rows of another type, such as masks, are
        // passed over, and the size check protects the lookups from a short row.
        if (cols.size() > 4 && cols.at(2) == QLatin1String("image")) {
            const double w = cols.at(3).toDouble();
            const double h = cols.at(4).toDouble();
            // The ratio is compared, not the size, so scaling does no harm: 150 / 50 is 3.0 and
            // matches, while a square picture gives 1.0 and misses by 2. The test on h comes first
            // to keep a zero out of the division.
            logoFound = logoFound || (h > 0 && std::abs(w / h - 3.0) < 0.2);
        }
    }
    EXPECT_TRUE(logoFound) << rows.join(QLatin1Char('\n')).toStdString();
    if (!HasFailure()) {
        QFile::remove(pdf);
    }
}

// Starts the second job without waiting for the first. Each callback adds its own title to the
// list, so the list shows the order in which the jobs ended.
TEST_F(PrintPipeline, JobsStartedTogetherAllPrintInOrder)
{
    PrintSettings& settings = PrintSettings::shared();
    settings.setLabelPrinter(QStringLiteral("TestPDF"));
    settings.setRepairLabelPaper(PrintPaperKind::label80x50);
    const QString first = uniqueTitle();
    const QString second = uniqueTitle();
    QStringList order;
    HTMLPrintJob::run(QStringLiteral("<p>Primera</p>"), first, {}, PrintRole::repairLabel, [&] { order << first; });
    HTMLPrintJob::run(QStringLiteral("<p>Segunda</p>"), second, {}, PrintRole::repairLabel, [&] { order << second; });
    ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }, 90000));
    EXPECT_EQ(order, (QStringList{first, second}));
    QString a;
    QString b;
    // Both paths are looked up again on each round, and the wait ends only when both PDFs are
    // complete.
    ASSERT_TRUE(waitUntil([&] { a = findPdf(first); b = findPdf(second); return !a.isEmpty() && !b.isEmpty(); }, 60000));
    // The PDF printer turns landscape sheets upright; either way it is 80 x 50 mm.
    const QSizeF label = pageSize(b);
    // Taking the longer and the shorter side makes the check independent of rotation: 80 mm is
    // 226.77 points and 50 mm is 141.73.
    EXPECT_NEAR(std::max(label.width(), label.height()), 226.77, 1.5);
    EXPECT_NEAR(std::min(label.width(), label.height()), 141.73, 1.5);
    QFile::remove(a);
    QFile::remove(b);
}

// The role is set to a printer name that no queue has. The document still has to come out as a
// PDF, which shows that the job went to the default queue set in the first step.
TEST_F(PrintPipeline, UnknownPrinterFallsBackToTheDefaultQueue)
{
    QProcess::execute(QStringLiteral("/usr/sbin/lpadmin"), {QStringLiteral("-d"), QStringLiteral("TestPDF")});
    PrintSettings::shared().setFiscalPrinter(QStringLiteral("Impresora que ya no existe"));
    const QString title = uniqueTitle();
    bool done = false;
    HTMLPrintJob::run(QStringLiteral("<p>Copia fiscal</p>"), title, {}, PrintRole::fiscal, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 60000));
    QString pdf;
    ASSERT_TRUE(waitUntil([&] { pdf = findPdf(title); return !pdf.isEmpty(); }, 60000));
    QFile::remove(pdf);
}

// Returning false from the panel handler stands for the user pressing cancel. With three copies
// the handler has to be asked three times, so one cancelled panel does not end the questions for
// the copies that follow, and the job as a whole still reports a single failed result.
TEST_F(PrintPipeline, CancelledPanelPrintsNothingAndEveryCopyAsks)
{
    PrintSettings& settings = PrintSettings::shared();
    settings.setShowInvoicePrintPanel(true);
    settings.setInvoiceCopies(3);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    int asked = 0;
    HTMLPrintJob::setPanelHandler([&asked](HTMLPrintJob::PanelChoice&, const QString&) {
        ++asked;
        return false;
    });
    // Also when an assertion ends the test early: the handler counts into
    // this test's frame.
    const auto forget = qScopeGuard([] { HTMLPrintJob::setPanelHandler({}); });
    QSignalSpy finished(&HTMLPrintJob::events(), &HTMLPrintJob::jobFinished);
    HTMLPrintJob::run(QStringLiteral("<p>x</p>"), uniqueTitle(), {}, PrintRole::invoice);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(finished.at(0).at(1).toBool());
}

// Two copies, the second one's panel cancelled: one sheet is no complete
// print, and the caller's `done` hears why.
TEST_F(PrintPipeline, OneCopyOfTwoCancelledIsNotPrinted)
{
    PrintSettings& settings = PrintSettings::shared();
    settings.setShowInvoicePrintPanel(true);
    settings.setInvoiceCopies(2);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    int asked = 0;
    // True for the first call and false after that: the first copy is accepted and the second is
    // cancelled.
    HTMLPrintJob::setPanelHandler([&asked](HTMLPrintJob::PanelChoice&, const QString&) { return ++asked == 1; });
    const auto restore = qScopeGuard([] {
        HTMLPrintJob::setPanelHandler({});
        PrintSettings::shared().setShowInvoicePrintPanel(false);
    });
    const QString title = uniqueTitle();
    // An optional tells a callback that never came from one that reported a failure; a plain
    // PrintOutcome could not show the difference.
    std::optional<PrintOutcome> outcome;
    QSignalSpy finished(&HTMLPrintJob::events(), &HTMLPrintJob::jobFinished);
    HTMLPrintJob::run(QStringLiteral("<p>x</p>"), title, {}, PrintRole::invoice,
                      [&outcome](const PrintOutcome& o) { outcome = o; });
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(finished.at(0).at(1).toBool());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->printed);
    EXPECT_EQ(outcome->message, QStringLiteral("Impresión cancelada."));
}

// Why a print ended without paper reads in the chosen language: a cancelled
// panel, the print component missing, and no printer anywhere.
TEST_F(PrintPipeline, WhyAPrintFailedReadsInTheChosenLanguage)
{
    PrintSettings& settings = PrintSettings::shared();
    settings.setShowInvoicePrintPanel(true);
    settings.setInvoiceCopies(1);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    HTMLPrintJob::setPanelHandler([](HTMLPrintJob::PanelChoice&, const QString&) { return false; });
    // An empty folder. Made the engine's only search path further down, it leaves the print
    // component impossible to find.
    QTemporaryDir nowhere;
    const auto restore = qScopeGuard([] {
        HTMLPrintJob::setPanelHandler({});
        HtmlPdfEngine::searchOnlyForTesting({});
        PrintSettings::shared().setShowInvoicePrintPanel(false);
        orbel::test::restoreAppearance();
    });
    // Pieces of the Spanish messages. If one of them turns up while English or Arabic is chosen,
    // that text was not translated.
    const QRegularExpression spanish(QStringLiteral("Impresión cancelada|No se pudo|Falta el|Vuelva a|Este equipo"));
    QSignalSpy finished(&HTMLPrintJob::events(), &HTMLPrintJob::jobFinished);
    for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
        SCOPED_TRACE(int(lang));
        AppAppearance::shared().setLanguage(lang);
        // Leaves the spy empty for each language, so that index 0 is the cancelled print and index
        // 1 the one without the component.
        finished.clear();
        HTMLPrintJob::run(QStringLiteral("<p>x</p>"), uniqueTitle(), {}, PrintRole::invoice);
        ASSERT_TRUE(finished.wait(60000));
        // The panel handler would still cancel this second print. That its message names the
        // component and not the cancellation shows that the missing component is what ends it.
        HtmlPdfEngine::searchOnlyForTesting({nowhere.path()});
        HTMLPrintJob::run(QStringLiteral("<p>x</p>"), uniqueTitle(), {}, PrintRole::invoice);
        ASSERT_TRUE(finished.wait(60000));
        // Lifted before the next round, whose first print has to get as far as the panel again.
        HtmlPdfEngine::searchOnlyForTesting({});
        const QString cancelled = finished.at(0).at(2).toString();
        const QString missing = finished.at(1).at(2).toString();
        EXPECT_FALSE(finished.at(1).at(1).toBool());
        // The file name stays the same in each language, so it can be checked outside the Spanish
        // branch.
        EXPECT_TRUE(missing.contains(QStringLiteral("liborbelpos-htmlpdf.so"))) << missing.toStdString();
        // Asked for while the language of this round is set; the text for the other reasons comes
        // from the jobs themselves.
        const QString nowherePrinter = NoPrinterOffer::whereToSetAPrinter();
        if (lang == AppLang::es) {
            EXPECT_EQ(cancelled, QStringLiteral("Impresión cancelada."));
            EXPECT_EQ(missing, QStringLiteral("No se pudo preparar el documento para imprimir. Falta el componente de "
                                              "impresión de OrbelPos (liborbelpos-htmlpdf.so). Vuelva a instalar el programa."));
        } else {
            for (const QString& text : {cancelled, missing, nowherePrinter}) {
                EXPECT_FALSE(text.isEmpty());
                EXPECT_FALSE(text.contains(spanish)) << text.toStdString();
            }
        }
    }
}

// A queue that refuses the job: the reason reads in the chosen language and
// names the printer, set apart from the Arabic around it, never lp's own
// English line with its path.
TEST_F(PrintPipeline, AQueueThatRefusesSaysWhyInTheChosenLanguage)
{
    ASSERT_TRUE(m_cups.refuseJobs());
    PrintSettings& settings = PrintSettings::shared();
    settings.setShowInvoicePrintPanel(false);
    settings.setInvoiceCopies(1);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    const auto restore = qScopeGuard([] { orbel::test::restoreAppearance(); });
    // Words from lp's own output. Should one of them appear, the raw line was passed on to the
    // user in place of a translated reason.
    const QRegularExpression lpLine(QStringLiteral("lp|accepting|Destination|/usr"));
    QSignalSpy finished(&HTMLPrintJob::events(), &HTMLPrintJob::jobFinished);
    const struct {
        AppLang lang;
        QString says;
    } cases[] = {{AppLang::es, QStringLiteral("La impresora «TestPDF» no aceptó el trabajo: ahora no admite trabajos.")},
                 {AppLang::en, QStringLiteral("The printer “TestPDF” did not accept the job: it is not taking jobs now.")},
                 {AppLang::ar, QStringLiteral("لم تقبل الطابعة «\u2068TestPDF\u2069» المهمة")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.lang));
        AppAppearance::shared().setLanguage(c.lang);
        finished.clear();
        HTMLPrintJob::run(QStringLiteral("<p>x</p>"), uniqueTitle(), {}, PrintRole::invoice);
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_FALSE(finished.at(0).at(1).toBool());
        const QString message = finished.at(0).at(2).toString();
        EXPECT_TRUE(message.startsWith(c.says)) << message.toStdString();
        EXPECT_FALSE(message.contains(lpLine)) << message.toStdString();
    }
}

// What lp says in the C locale, told as the reason in the user's words.
TEST(PrintSpoolerReason, LpLinesBecomeReasonsThatNameThePrinter)
{
    // Needs no CUPS: refusalReason builds its text from its arguments and the current language, so
    // the cases run on machines where the fixture tests are skipped.
    const auto restore = qScopeGuard([] { orbel::test::restoreAppearance(); });
    AppAppearance::shared().setLanguage(AppLang::es);
    const struct {
        QString printer;
        QString lpSaid;
        // False stands for lp itself not having started. There is no output to read then, and the
        // reason speaks of the missing print system and leaves out the printer name, although one
        // is given.
        bool started;
        QString reason;
    } cases[] = {
        {QStringLiteral("Caja"), QStringLiteral("lp: Destination \"Caja\" is not accepting jobs."), true,
         QStringLiteral("La impresora «Caja» no aceptó el trabajo: ahora no admite trabajos. Actívela en la configuración de "
                        "impresoras del sistema.")},
        {QStringLiteral("Caja"), QStringLiteral("lp: The printer or class does not exist."), true,
         QStringLiteral("La impresora «Caja» no aceptó el trabajo: no existe en este equipo. Elija otra en Ajustes de "
                        "impresión (menú de la cuenta).")},
        {QString(), QStringLiteral("lp: Error - No default destination."), true,
         QStringLiteral("La impresora no aceptó el trabajo: este equipo no tiene una impresora predeterminada. Elija una en "
                        "Ajustes de impresión (menú de la cuenta).")},
        {QStringLiteral("Caja"), QStringLiteral("lp: Unable to connect to server: Connection refused"), true,
         QStringLiteral("La impresora «Caja» no aceptó el trabajo: el servicio de impresión del sistema no responde.")},
        {QStringLiteral("Caja"), QStringLiteral("lp: something else"), true, QStringLiteral("La impresora «Caja» no aceptó el trabajo.")},
        {QStringLiteral("Caja"), QString(), false,
         QStringLiteral("La impresora no aceptó el trabajo: falta el programa de impresión del sistema (CUPS).")},
    };
    // Two cases guard the edges. An empty printer name gives "La impresora" without an empty pair
    // of quotes, and a line that matches no known reason gives the bare refusal, so lp's English
    // never reaches the user.
    for (const auto& c : cases)
        EXPECT_EQ(PrintSpooler::refusalReason(c.printer, c.lpSaid, c.started), c.reason) << c.lpSaid.toStdString();
}

// With no printer at all the panel would list nothing and a straight print
// (a ticket, a job sheet, a repair label) would be refused by the spooler:
// the document is offered once as a PDF, whatever its copies, and a refusal
// says where a printer is set up.
TEST_F(PrintPipeline, WithoutAnyPrinterEveryPrintBecomesAPdfOffer)
{
    // Removes both queues of the private CUPS, so that no printer is left in it. An assertion
    // checks each removal, because a remaining queue would turn the offers below into ordinary
    // prints.
    for (const char* queue : {"TestPDF", "Drawer"})
        ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/sbin/lpadmin"), {QStringLiteral("-x"), QString::fromLatin1(queue)}), 0);
    PrintSettings& settings = PrintSettings::shared();
    // Two copies are set on purpose: the list of offers must still hold a single entry for each
    // document.
    settings.setInvoiceCopies(2);
    settings.setInvoicePrinter(QString());
    // Has to stay at 0 even for the case with the panel switched on, since a panel would have no
    // printer to show.
    int panels = 0;
    HTMLPrintJob::setPanelHandler([&panels](HTMLPrintJob::PanelChoice&, const QString&) {
        ++panels;
        return true;
    });
    QTemporaryDir dir;
    QString target;
    QStringList offered;
    // Stands in for the save dialog: it notes the suggested file name and returns whatever target
    // holds at that moment. An empty string means that the user declined.
    NoPrinterOffer::setChooser([&](const QString& suggested) {
        offered << suggested;
        return target;
    });
    // Also when an assertion ends the test early: both write into this
    // test's frame.
    const auto forget = qScopeGuard([] {
        NoPrinterOffer::setChooser({});
        HTMLPrintJob::setPanelHandler({});
    });
    QSignalSpy finished(&HTMLPrintJob::events(), &HTMLPrintJob::jobFinished);
    const struct {
        bool panel;
        PrintRole role;
        const char* title;
    } cases[] = {
        {true, PrintRole::invoice, "Factura F-0042"},
        {false, PrintRole::invoice, "Ticket T-0007"},
        {false, PrintRole::fiscal, "Fiscal 0008"},
        {false, PrintRole::repairLabel, "Hoja R-0031"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        settings.setShowInvoicePrintPanel(c.panel);
        offered.clear();
        // Set before the job starts, because the chooser reads it by reference while the job runs.
        target = dir.filePath(QString::fromLatin1(c.title) + QStringLiteral(".pdf"));
        finished.clear();
        HTMLPrintJob::run(QStringLiteral("<p>%1</p>").arg(QString::fromLatin1(c.title)), QString::fromLatin1(c.title), {}, c.role);
        ASSERT_TRUE(finished.wait(60000));
        // A document saved as a PDF counts as a successful print.
        EXPECT_TRUE(finished.at(0).at(1).toBool()) << finished.at(0).at(2).toString().toStdString();
        EXPECT_EQ(offered, QStringList{QString::fromLatin1(c.title) + QStringLiteral(".pdf")});
        // Takes the part of the title after the first space, so "Factura F-0042" is looked for as
        // "F-0042". This proves that the saved file holds this document and not that of an earlier
        // round.
        EXPECT_TRUE(tool(QStringLiteral("pdftotext"), {target, QStringLiteral("-")}).contains(QString::fromLatin1(c.title).section(QLatin1Char(' '), 1)));
    }
    EXPECT_EQ(panels, 0);

    target.clear(); // declined
    finished.clear();
    HTMLPrintJob::run(QStringLiteral("<p>x</p>"), uniqueTitle(), {}, PrintRole::invoice);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(finished.at(0).at(1).toBool());
    EXPECT_EQ(finished.at(0).at(2).toString(), NoPrinterOffer::whereToSetAPrinter());
    // The settings object is shared by the tests, so panel and copies go back to values that let
    // later jobs run without asking.
    settings.setShowInvoicePrintPanel(false);
    settings.setInvoiceCopies(1);
}

// What the user picks in the print panel (copies, pages, paper) reaches the
// spooler: the raw queue's backend records what the scheduler handed it.
TEST_F(PrintPipeline, PanelCopiesPagesAndPaperReachTheSpooler)
{
    PrintSettings& settings = PrintSettings::shared();
    settings.setShowInvoicePrintPanel(true);
    settings.setInvoiceCopies(1);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    settings.setInvoicePaper(PrintPaperKind::receipt80);
    QString offered;
    // The panel choice is passed by reference: it arrives filled in from the settings and is used
    // as the handler leaves it. The printer found there is noted first, then replaced by the queue
    // that records its jobs.
    HTMLPrintJob::setPanelHandler([&offered](HTMLPrintJob::PanelChoice& choice, const QString&) {
        offered = choice.printerName;
        choice.printerName = QStringLiteral("Drawer");
        choice.copies = 3;
        choice.fromPage = 1;
        choice.toPage = 2;
        choice.paperMillimetres = QSizeF(148, 210);
        return true;
    });
    // Also when an assertion ends the test early: the handler writes into
    // this test's frame.
    const auto forget = qScopeGuard([] { HTMLPrintJob::setPanelHandler({}); });
    QSignalSpy finished(&HTMLPrintJob::events(), &HTMLPrintJob::jobFinished);
    HTMLPrintJob::run(QStringLiteral("<p>Factura con copias</p>"), uniqueTitle(), {}, PrintRole::invoice);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(finished.at(0).at(1).toBool()) << finished.at(0).at(2).toString().toStdString();
    EXPECT_EQ(offered, "TestPDF");

    QString args;
    ASSERT_TRUE(waitUntil([&] { args = m_cups.captureArguments(); return !args.isEmpty(); }, 30000));
    // Three copies reach the scheduler as a number and not as three jobs. The paper picked in the
    // panel, 148 by 210 mm, replaces the 80 mm receipt from the settings and becomes
    // media=Custom.148x210mm.
    EXPECT_TRUE(args.startsWith(QLatin1String("copies=3\n"))) << args.toStdString();
    EXPECT_TRUE(args.contains(QLatin1String("page-ranges=1-2"))) << args.toStdString();
    EXPECT_TRUE(args.contains(QLatin1String("media=Custom.148x210mm"))) << args.toStdString();
    EXPECT_TRUE(args.contains(QLatin1String("fit-to-page"))) << args.toStdString();
    // The arguments can be there before the document has been written, so the file gets a wait of
    // its own.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(m_cups.capturePath()).size() > 0; }, 30000));
    QFile captured(m_cups.capturePath());
    ASSERT_TRUE(captured.open(QIODevice::ReadOnly));
    EXPECT_TRUE(captured.read(5).startsWith("%PDF")); // the rendered document itself
}

// Sends a drawer kick through a real queue and compares the bytes at the far end, since a filter
// that altered even one of them would spoil the command.
TEST_F(PrintPipeline, DrawerKickReachesTheRawQueueByteForByte)
{
    PrintSettings& settings = PrintSettings::shared();
    settings.setDrawerEnabled(true);
    settings.setDrawerPrinter(QString());
    settings.setInvoicePrinter(QStringLiteral("Drawer")); // fallback when no drawer printer is set
    settings.setDrawerPin(1);
    QString sentTo;
    CashDrawer::setSentHandler([&sentTo](const QString& printer, bool accepted) {
        // A refusal is stored as text too, so the wait below ends at once and the comparison shows
        // "refused" where it would otherwise run into its time limit.
        sentTo = accepted ? printer : QStringLiteral("refused");
    });
    // The handler writes into this test's frame: a later kick (the print
    // settings page's test pulse) must not reach it once the test is gone.
    const auto forget = qScopeGuard([] {
        CashDrawer::setSentHandler({});
        PrintSettings::shared().setDrawerEnabled(false);
    });

    // The two amounts sit on either side of the limit: 0.009 is less than one cent and 0.01 is
    // exactly one.
    CashDrawer::pulseIfCashSale(0.009);
    CashDrawer::pulseIfCashSale(0.01);
    ASSERT_TRUE(waitUntil([&] { return !sentTo.isEmpty(); }, 30000));
    EXPECT_EQ(sentTo, "Drawer");
    // One kick is five bytes long, so the exact size shows that it has been written in full before
    // it is read.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(m_cups.capturePath()).size() == 5; }, 30000));
    QFile captured(m_cups.capturePath());
    ASSERT_TRUE(captured.open(QIODevice::ReadOnly));
    // The third byte is the pin, 01 here because the settings ask for pin 1.
    EXPECT_EQ(captured.readAll(), QByteArray::fromHex("1b700119fa"));
    EXPECT_TRUE(privateFolderEmpty());
}

// Checks the bytes for a pin and then the settings under which no kick may go out. Each step below
// leaves one reason in force, so a kick that slips through points to the condition that was
// missed.
TEST(CashDrawer, KickBytesAndWhenNothingIsSent)
{
    EXPECT_EQ(CashDrawer::kickBytes(0), QByteArray::fromHex("1b700019fa"));
    EXPECT_EQ(CashDrawer::kickBytes(1), QByteArray::fromHex("1b700119fa"));
    // A pin that does not exist gives the same bytes as pin 0.
    EXPECT_EQ(CashDrawer::kickBytes(7), QByteArray::fromHex("1b700019fa"));

    PrintSettings& settings = PrintSettings::shared();
    int sent = 0;
    CashDrawer::setSentHandler([&sent](const QString&, bool) { ++sent; });
    // The handler counts into this test's frame: a later kick (the print
    // settings page's test pulse, whose lp ends in the next test) must not
    // reach it once the test is gone.
    const auto forget = qScopeGuard([] { CashDrawer::setSentHandler({}); });
    settings.setDrawerEnabled(true);
    settings.setDrawerPrinter(QString());
    settings.setInvoicePrinter(QString());
    CashDrawer::pulse(); // both names empty: nothing is written or started
    settings.setDrawerEnabled(false);
    settings.setDrawerPrinter(QStringLiteral("Drawer"));
    CashDrawer::pulse(); // disabled
    // Enabled again and with a printer named, so the open-on-cash setting is all that holds back a
    // sale of 50.
    settings.setDrawerEnabled(true);
    settings.setDrawerOpenOnCash(false);
    CashDrawer::pulseIfCashSale(50); // not set to open on cash
    // Delivers what is already queued before counting, so a handler call waiting in the event loop
    // is not overlooked.
    QCoreApplication::processEvents();
    EXPECT_EQ(sent, 0);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
        + QStringLiteral("/orbelpos-print");
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

// The sheet that offers a PDF when this computer has no printer, its title,
// texts and buttons, reads in the chosen language; declining saves nothing.
TEST(NoPrinterOfferSheet, ReadsInTheChosenLanguage)
{
    const auto restore = qScopeGuard([] { orbel::test::restoreAppearance(); });
    // The title, the message, the advice and the two buttons, five texts in all, matching the
    // number that the timer collects from the box.
    const QStringList spanish = {QStringLiteral("Sin impresora"), QStringLiteral("Guardar como PDF"), QStringLiteral("Cancelar"),
                                 QStringLiteral("Puede guardar el documento como PDF para imprimirlo en otro equipo o enviarlo."),
                                 QStringLiteral("Este equipo no tiene ninguna impresora. Añádala en la configuración de impresoras "
                                                "del sistema y elíjala en Ajustes de impresión (menú de la cuenta).")};
    for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
        SCOPED_TRACE(int(lang));
        AppAppearance::shared().setLanguage(lang);
        QWidget window;
        window.resize(900, 600);
        window.show();
        QStringList shown;
        QTimer poll;
        // choosePdfTarget does not return until its box is closed, so the answer has to come from
        // a timer that fires in the box's own event loop. The object name makes sure that no other
        // modal window is clicked.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* ask = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!ask || ask->objectName() != QStringLiteral("noPrinterOffer"))
                return;
            // Stopped before the click, so a further tick cannot read the box twice and spoil the
            // count of five.
            poll.stop();
            shown << ask->windowTitle() << ask->text() << ask->informativeText();
            QAbstractButton* cancel = nullptr;
            for (QAbstractButton* button : ask->buttons()) {
                shown << button->text();
                // The cancel button is found by its role, because its text changes with the
                // language.
                if (ask->buttonRole(button) == QMessageBox::RejectRole)
                    cancel = button;
            }
            ASSERT_NE(cancel, nullptr);
            cancel->click();
        });
        poll.start(20);
        EXPECT_TRUE(NoPrinterOffer::choosePdfTarget(&window, QStringLiteral("F-1.pdf")).isEmpty());
        ASSERT_EQ(shown.size(), 5);
        // One comparison covers both directions: in Spanish each text has to be present, and in
        // English and Arabic each has to be absent.
        for (const QString& text : spanish)
            EXPECT_EQ(shown.contains(text), lang == AppLang::es) << text.toStdString();
    }
}

} // namespace
