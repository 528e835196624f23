// "Imprimir" of the job sheet page: the server's print format made ready, the
// local document whenever it cannot be had, the exam block's inputs, and one
// real print through CUPS.
#include "JobCardsFixture.h"

#include "device/ExamPrintTemplate.h"
#include "printing/HTMLPrintJob.h"
#include "printing/PrintSettings.h"
#include "repair/RepairJobPrinter.h"
#include "support/AwaitTask.h"
#include "support/PrivateCups.h"
#include "support/QtWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

namespace repairtest {

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace {

// The server's print format with all its inspection tables and markers.
const QString serverHtml = QStringLiteral(
    "<html><body><h1>Hoja JS-0007</h1><table class=\"info\"><tr><td>Cliente</td></tr></table>"
    "<div class=\"insp\">inspección</div><table class=\"insp-h\"><tr><td>h</td></tr></table>"
    "<table class=\"insp-tbl\"><tr><td>t</td></tr></table><table><tr><td>Powers on</td></tr></table>"
    "<table><tr><td>Disk / SSD</td></tr></table><h3>LISTA DE VERIFICACIÓN</h3><table><tr><td>c</td></tr></table>"
    "<div><b>Comentario del técnico</b><br>Técnico: === EXAMEN USB OrbelPos ===\nEquipo: iPhone 13\nSalud batería: 88%\nCiclos: 412\nCiclos 2<br>fin</div>"
    "<h4>REPAIR::LANG.COMMENTS</h4><p>x</p><h4>términos y condiciones</h4><p>y</p></body></html>");

// The exam text that serverHtml carries in its technician comment, here as a field of the record.
// It ends with a line break that the document does not have before its br tag, and the replacement
// must work all the same. "Ciclos 2" is a fourth line that the summary leaves out.
const QString examComment = QStringLiteral("=== EXAMEN USB OrbelPos ===\nEquipo: iPhone 13\nSalud batería: 88%\nCiclos: 412\nCiclos 2\n");

// Adds a record with a USB exam to the shared fixture, which supplies the fake server, the session
// and its token, the plain job record and the switch for the connection.
class JobPrinterTest : public JobCardsFixture
{
protected:
    // Differs from the plain job 7 in the comment field alone, so a difference between the two
    // printed documents comes from the exam.
    QJsonObject withExam() const
    {
        QJsonObject raw = job(7);
        raw.insert("comment_by_ss", examComment);
        return raw;
    }
};

TEST_F(JobPrinterTest, TheServersFormatLosesItsInspectionAndGainsTheExamBlock)
{
    // The same route answers both fetches of this test; what changes between them is the job given
    // to setJob.
    server.on("GET", "repair/job-sheets/7/print", FakeBackend::Reply::json(QJsonObject{{"html", serverHtml}}));
    RepairJobPrinter printer(*session);

    // Without a USB exam: the tables go, no block comes, the key is renamed.
    printer.setJob(jobOf(job(7)));
    QString html = awaitTask(printer.chooseDocument());
    // The search for "insp" covers the div and both tables with inspection classes at once.
    // "orbel-exam" is the class of the exam block, which a record without an exam must not bring
    // in.
    for (const char* gone : {"insp", "Powers on", "Disk / SSD", "LISTA DE VERIFICACIÓN", "REPAIR::LANG.COMMENTS", "orbel-exam"})
        EXPECT_FALSE(html.contains(QString::fromUtf8(gone))) << gone;
    EXPECT_TRUE(html.contains(QStringLiteral("<h4>Comentarios</h4>")));
    // The customer's table has no inspection marker and has to survive the removal.
    EXPECT_TRUE(html.contains(QStringLiteral("<table class=\"info\">")));

    // With one: the block before the terms (lower case there), the exam text
    // of the comment shortened to three lines.
    printer.setJob(jobOf(withExam()));
    html = awaitTask(printer.chooseDocument());
    // serverHtml holds the markers in the order technician comment, comments key, terms. The terms
    // come last and still win, so the block must lie after "Comentarios" and before the terms.
    const qsizetype block = html.indexOf(QStringLiteral("<div class=\"orbel-exam\">"));
    ASSERT_GE(block, 0);
    EXPECT_LT(block, html.indexOf(QStringLiteral("términos y condiciones")));
    EXPECT_GT(block, html.indexOf(QStringLiteral("Comentarios")));
    // The text around the exam stays: the "Técnico:" prefix before the summary and the line break
    // with "fin" after it.
    EXPECT_TRUE(html.contains(QStringLiteral("Técnico: Equipo: iPhone 13 · Salud batería: 88% · Ciclos: 412<br>fin")));
    EXPECT_FALSE(html.contains(QStringLiteral("EXAMEN USB OrbelPos")));
    EXPECT_EQ(server.lastRequest()->bearerToken(), std::optional<QString>(token));
}

TEST_F(JobPrinterTest, TheLocalDocumentWheneverTheServersCannotBeHad)
{
    struct Case
    {
        const char* label;
        bool online;
        bool token;
        // No value means that no route is registered, as these cases must decide for the local
        // document without asking the server.
        std::optional<FakeBackend::Reply> reply;
        bool asked;
        // A reply that arrives without usable html falls back quietly; a 500 or a dropped
        // connection falls back too, but also reports an error.
        bool error;
    };
    const Case cases[] = {
        {"offline", false, true, std::nullopt, false, false},
        {"signed out", true, false, std::nullopt, false, false},
        {"reply without html", true, true, FakeBackend::Reply::json(QJsonObject{{"success", true}}), true, false},
        {"empty html", true, true, FakeBackend::Reply::json(QJsonObject{{"html", ""}}), true, false},
        {"server error", true, true, FakeBackend::Reply::json(QJsonObject{{"message", "Formato no disponible."}}, 500), true, true},
        {"connection dropped", true, true, FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection), true, true},
    };
    // The empty serial number brings out the dash, and the customer's name brings out the escaping
    // of the local document.
    QJsonObject raw = job(7);
    raw.insert("serial_no", "");
    raw.insert("customer_name", "Ana <b>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Requests and routes of the previous case have to go first: otherwise the count below
        // would include them, and an old route could answer.
        server.clearRequests();
        server.clearRoutes();
        if (c.reply)
            server.on("GET", "repair/job-sheets/7/print", *c.reply);
        // The session is made before the printer, because the printer is built on the session it
        // finds at that moment.
        makeSession(c.token);
        setOnline(c.online);
        RepairJobPrinter printer(*session);
        printer.setJob(jobOf(raw));
        // Attached after setJob, so it counts the errors of chooseDocument alone.
        QSignalSpy errors(&printer, &RepairJobPrinter::errorChanged);
        const QString html = awaitTask(printer.chooseDocument());
        setOnline(true);
        // Equality with fallbackHTML shows that no part of the server's reply got mixed in; the
        // lines below then check the content itself.
        EXPECT_EQ(html, printer.fallbackHTML());
        EXPECT_TRUE(html.contains(QStringLiteral("<h1>Hoja de trabajo JS-0007</h1>")));
        EXPECT_TRUE(html.contains(QStringLiteral("<p><b>IMEI / Serie</b><br>—</p>")));
        EXPECT_TRUE(html.contains(QStringLiteral("<p><b>Diagnóstico</b><br>—</p>")));
        EXPECT_TRUE(html.contains(QStringLiteral("Ana &lt;b&gt;")));
        // What counts is whether the server was asked, not how often, so repeated attempts after a
        // dropped connection would still pass.
        EXPECT_EQ(server.requestCount("GET", "repair/job-sheets/7/print") > 0, c.asked);
        EXPECT_EQ(errors.size(), c.error ? 1 : 0);
        if (c.error) {
            EXPECT_FALSE(errors.first().first().toString().isEmpty());
        }
    }
}

TEST_F(JobPrinterTest, OfflineAJobSheetWithAUSBExamPrintsTheWholeReport)
{
    setOnline(false);
    RepairJobPrinter printer(*session);
    // The exam alters the fallback: offline, the full inspection report takes the place of the
    // short local job sheet.
    printer.setJob(jobOf(withExam()));
    const QString html = awaitTask(printer.chooseDocument());
    setOnline(true);
    EXPECT_TRUE(html.contains(QStringLiteral("INFORME DE INSPECCIÓN")));
    EXPECT_FALSE(html.contains(QStringLiteral("<h1>Hoja de trabajo")));
}

TEST_F(JobPrinterTest, ExamContextFallsBackForBusinessTechnicianAndMobile)
{
    RepairJobPrinter printer(*session);
    QJsonObject raw = withExam();
    raw.insert("customer", QJsonObject{{"name", "Ana"}, {"mobile", "6000-1111"}});
    printer.setJob(jobOf(raw));
    // The context comes from the job and the session alone; no route is registered in this test.
    ExamPrintTemplate::Context context = printer.examPrintContext(false);
    EXPECT_EQ(context.business, QStringLiteral("OrbelPos"));
    EXPECT_EQ(context.technician, QStringLiteral("Técnico")); // no profile loaded, no user name
    EXPECT_EQ(context.customerMobile, QStringLiteral("6000-1111"));
    EXPECT_EQ(context.jobNo, QStringLiteral("JS-0007"));
    EXPECT_FALSE(context.standalone);
    EXPECT_TRUE(context.exam.has_value());

    // The printer holds a job mapped earlier, so a change to this record has no effect on it until
    // setJob is called again. The technician named in the record then takes precedence over the
    // generic "Técnico".
    raw.insert("technician_name", "Rafael");
    printer.setJob(jobOf(raw));
    EXPECT_EQ(printer.examPrintContext(true).technician, QStringLiteral("Rafael"));
    EXPECT_EQ(printer.usbCommentSummary(), QStringLiteral("Equipo: iPhone 13 · Salud batería: 88% · Ciclos: 412"));
}

TEST_F(JobPrinterTest, PrintsTheServersFormatOnTheInvoicePrinter)
{
    PrivateCups cups;
    // A machine where CUPS cannot run skips the test and gives the reason, since that says nothing
    // about the printer code.
    if (!cups.start())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    PrintSettings& settings = PrintSettings::shared();
    // With the panel shown, the print would wait for someone to confirm it.
    settings.setShowInvoicePrintPanel(false);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    settings.setInvoicePaper(PrintPaperKind::a4);
    QJsonObject raw = job(7);
    // The job sheet number becomes the print title and the beginning of the PDF's file name, which
    // is how the test finds its own output. The lock on that title must be held before files with
    // the same name are deleted.
    raw.insert("job_sheet_no", "JS-TALLER-PRINT");
    const QString title = QStringLiteral("JS-TALLER-PRINT");
    PdfTitleLock lock(title);
    ASSERT_TRUE(lock.held());
    const QDir dir(PrivateCups::pdfOutputFolder());
    // A PDF left by an earlier run would satisfy the wait below before the new one exists.
    for (const QString& old : dir.entryList({title + QStringLiteral("*.pdf")}, QDir::Files))
        QFile::remove(dir.filePath(old));
    server.on("GET", "repair/job-sheets/7/print", FakeBackend::Reply::json(QJsonObject{{"html", serverHtml}}));

    RepairJobPrinter printer(*session);
    printer.setJob(jobOf(raw));
    // Both spies have to be attached before printJob, or the first change to printing would be
    // missed.
    QSignalSpy printing(&printer, &RepairJobPrinter::printingChanged);
    QSignalSpy finished(&HTMLPrintJob::events(), &HTMLPrintJob::jobFinished);
    printer.printJob();
    // The flag is already set when printJob returns, before the event loop runs again; the page
    // can rely on it at once.
    EXPECT_TRUE(printer.printing());
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!printer.printing(), 90000);
    // An assertion, because first() on an empty spy is not allowed.
    ASSERT_FALSE(finished.isEmpty());
    EXPECT_EQ(finished.first().at(0).toString(), title);
    // The signal carries the title, the result and an error text; the last is shown when the print
    // failed.
    EXPECT_TRUE(finished.first().at(1).toBool()) << finished.first().at(2).toString().toStdString();
    // Exactly two changes: printing goes on and off once.
    EXPECT_EQ(printing.size(), 2);

    QString pdf;
    // The file may appear after the job has reported its end, and may still be growing. The path
    // is looked up anew on each pass, and a size above 1000 bytes keeps an empty or barely begun
    // file from being read.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList found = dir.entryList({title + QStringLiteral("*.pdf")}, QDir::Files);
            pdf = found.isEmpty() ? QString() : dir.filePath(found.first());
            return !pdf.isEmpty() && QFileInfo(pdf).size() > 1000;
        },
        60000));
    QProcess text;
    // The dash sends the extracted text to standard output.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    text.waitForFinished(30000);
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    // This check also guards the next one: if pdftotext were absent or gave nothing, the text
    // would be empty and the search for "Powers on" would pass without meaning anything.
    EXPECT_TRUE(printed.contains(QStringLiteral("Comentarios"))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("Powers on"))) << printed.toStdString();
    QFile::remove(pdf);
}

} // namespace

} // namespace repairtest
