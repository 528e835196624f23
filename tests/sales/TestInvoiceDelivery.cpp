/*
 * Follows an invoice out of the program by its three routes: the send sheet that notifies the
 * customer, the PDF export, and the print jobs after a sale or a fiscal authorisation. Most tests
 * take a seeded sale from the fake shop, set the connection and the shared print settings, start
 * one route and wait for its asynchronous end before reading the result. Print jobs are normally
 * recorded by the fixture; the CUPS tests remove that recorder so that jobs reach a real queue.
 * Hooks and settings outlive a test, so those that change them put them back.
 */
#include "SalesFixture.h"

#include "printing/HtmlPdfEngine.h"
#include "printing/InvoicePrintTemplate.h"
#include "printing/PrintSettings.h"
#include "printing/PrintTypes.h"
#include "fiscal/FiscalIssuer.h"
#include "fiscal/FiscalPrintBridge.h"
#include "sales/InvoicePDFExporter.h"
#include "sales/InvoicePrinter.h"
#include "sales/InvoiceSendView.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "support/AwaitTask.h"
#include "support/PrivateCups.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QImage>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using orbel::test::SalesShop;

namespace salestest {
namespace {

// Runs a command line program to its end and returns what it wrote to standard output. A program
// that cannot be started gives an empty text, so the callers' contains() checks fail with a
// message.
QString tool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Builds the sale summary that the sheet and the printer take from a server record. A missing key
// becomes 0 or an empty text, and the full record travels along in `raw`.
InvoiceSale saleOf(const QJsonObject& record)
{
    InvoiceSale sale;
    sale.id = record.value("id").toInteger();
    sale.invoiceNo = record.value("invoice_no").toString();
    sale.contactName = record.value("contact_name").toString();
    sale.total = record.value("final_total").toDouble();
    sale.raw = record;
    return sale;
}

class InvoiceDeliveryTest : public SalesFixture
{
protected:
    void SetUp() override
    {
        // Has to run first, because it creates the shop that is seeded next.
        SalesFixture::SetUp();
        shop->seedShop(QDate::currentDate());
        // Invoice files left by an earlier test are removed, so that each test begins without a
        // kept copy.
        QDir(InvoicePrintTemplate::printFormatFolder() + "/invoices").removeRecursively();
    }
    QString labelText(QWidget* root, const char* name)
    {
        auto* l = root->findChild<QLabel*>(name);
        // The marker tells a label that does not exist from one that is there but empty.
        return l ? l->text() : QString("<missing>");
    }
};

// Sends the same sale with different channels and server replies, and checks the request, the
// sheet's state and the way the outcome is drawn. Each case has a sheet of its own, so no result
// carries over to the next.
TEST_F(InvoiceDeliveryTest, NotifySendsTheChosenChannelsAndReadsEveryReply)
{
    // The program's palettes, as the real window has them: the scheme is
    // switched below with the sheet open.
    AppAppearance::installOnApplication();
    // A copy of the seeded record, given an e-mail address here. Sale 8105 has none, and without
    // one the sheet refuses to turn the mail channel on.
    QJsonObject sale = *shop->saleById(8105);
    sale.insert("contact", QJsonObject{{"email", "jorge@example.com"}});
    struct Case {
        const char* name;
        bool meta, mail;
        QJsonObject reply;
        QJsonArray channels;
        bool ok;
        QString text;
        QString preview;
    };
    // The replies cover the ways an outcome is told. An empty reply counts as a success with the
    // standard text, and a "msg" replaces that text. A "success" that holds the word "no" is a
    // refusal just like false, and a refusal without a reason gets a standard sentence.
    const QList<Case> cases = {
        {"whatsapp", true, false, {}, {"whatsapp"}, true, "Enviado correctamente", ""},
        {"email only", false, true, {{"msg", "Correo enviado"}, {"preview", QJsonObject{{"body", "Hola Jorge"}}}}, {"email"}, true,
         "Correo enviado", "Hola Jorge"},
        {"both", true, true, {{"success", "no"}, {"msg", "Sin plantilla"}}, {"whatsapp", "email"}, false, "Sin plantilla", ""},
        {"refused without reason", true, false, {{"success", false}}, {"whatsapp"}, false,
         "El servidor no pudo enviar la factura.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the requests of the previous case, so that exactly one post can be demanded
        // below.
        server.clearRequests();
        shop->notifyReply = c.reply;
        InvoiceSendView sheet(saleOf(sale), sale, token);
        sheet.setSendMeta(c.meta);
        sheet.setSendEmail(c.mail);
        // Returns once the send has finished, so the request and the result can be read straight
        // away.
        awaitTask(sheet.send());
        const auto posts = server.requests("POST", "sell/8105/notify");
        ASSERT_EQ(posts.size(), 1);
        const QJsonObject body = posts.first().json();
        EXPECT_EQ(body.value("template_for").toString(), "new_sale");
        // Arrays are compared in order: with both channels chosen, whatsapp has to come before
        // email.
        EXPECT_EQ(body.value("channels").toArray(), c.channels);
        EXPECT_EQ(body.value("email").toBool(), c.mail);
        EXPECT_EQ(body.value("send_whatsapp").toBool(), c.meta);
        EXPECT_EQ(sheet.resultOK(), c.ok);
        EXPECT_EQ(sheet.resultText(), c.text);
        EXPECT_EQ(sheet.preview(), c.preview);
        EXPECT_EQ(labelText(&sheet, "sendResult"), c.text);
        // Drawn in the colour of its outcome: green for a send, red for a refusal.
        sheet.resize(560, 640);
        sheet.show();
        QCoreApplication::processEvents();
        // Only the label is grabbed, so coloured buttons elsewhere on the sheet cannot tip the
        // count.
        const QImage drawn = sheet.findChild<QLabel*>("sendResult")->grab().toImage();
        int greenish = 0;
        int reddish = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor px = drawn.pixelColor(x, y);
                // The margin of 40 keeps neutral pixels out of both counts. A grey of 120, 120,
                // 120 counts for neither, while red 30 with green 140 counts as greenish.
                greenish += px.green() > px.red() + 40 ? 1 : 0;
                reddish += px.red() > px.green() + 40 ? 1 : 0;
            }
        }
        EXPECT_GT(c.ok ? greenish : reddish, c.ok ? reddish : greenish) << greenish << " green, " << reddish << " red";
        // And read on the tinted box, in either scheme.
        for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
            // The mode changes while the sheet is open, so a box that kept the colours of the
            // former scheme would show up as poor contrast.
            AppAppearance::shared().setMode(mode);
            sheet.update();
            QCoreApplication::processEvents();
            auto* box = sheet.findChild<QWidget*>("sendResultBox");
            const QImage whole = sheet.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            // The box is measured inside the picture of the whole sheet, so its position there has
            // to be passed along.
            const QList<orbel::test::ScreenFinding> faint = orbel::test::contrastFindings(box, whole, box->mapTo(&sheet, QPoint()));
            EXPECT_TRUE(faint.isEmpty()) << orbel::test::describe(faint);
        }
        // The colour count of the next case is taken in the light scheme again.
        AppAppearance::shared().setMode(AppThemeMode::light);
        sheet.hide();
    }
}

// Goes through the conditions for sending one at a time: an e-mail address for the mail channel,
// at least one channel, a connection, and a sale that the server knows.
TEST_F(InvoiceDeliveryTest, SendNeedsAChannelAConnectionAndAServerSale)
{
    const QJsonObject sale = *shop->saleById(8105);
    InvoiceSendView sheet(saleOf(sale), sale, token);
    auto* sendNow = sheet.findChild<QPushButton*>("sendNow");
    EXPECT_EQ(labelText(&sheet, "sendEmailCardSubtitle"), "El cliente no tiene correo");
    EXPECT_FALSE(sheet.findChild<QPushButton*>("sendEmailCard")->isEnabled());
    // The customer has no address, so the request to turn mail on is ignored. The button stays
    // enabled because WhatsApp is already chosen on a new sheet, and turning that off leaves no
    // channel at all.
    sheet.setSendEmail(true);
    EXPECT_FALSE(sheet.sendEmail());
    EXPECT_TRUE(sendNow->isEnabled());
    sheet.setSendMeta(false);
    EXPECT_FALSE(sendNow->isEnabled());
    sheet.setSendMeta(true);
    setOnline(false);
    EXPECT_FALSE(sendNow->isEnabled());
    // The sheet is never shown in this test, so isVisible() would be false in any case. isHidden()
    // tells whether the note itself was hidden.
    EXPECT_FALSE(sheet.findChild<QLabel*>("sendOffline")->isHidden());
    // Online again, so that the missing request below is due to the sale and not to the
    // connection.
    setOnline(true);

    InvoiceSale local = saleOf(sale);
    // A negative id stands for a sale that the server does not have yet. send() then ends without
    // a request and without a result text.
    local.id = -4;
    InvoiceSendView unsent(local, std::nullopt, token);
    awaitTask(unsent.send());
    EXPECT_EQ(server.requestCount("POST", "sell/-4/notify"), 0);
    EXPECT_TRUE(unsent.resultText().isEmpty());
}

// Exports the same sale twice and examines the file with the Poppler tools: its permissions, page
// count, page width and the words on it.
TEST_F(InvoiceDeliveryTest, ExportedPdfIsOnePrivatePage794PointsWideWithTheInvoice)
{
    setOnline(false); // the built-in invoice, drawn from the record
    const QJsonObject sale = *shop->saleById(8107);
    std::optional<InvoicePDFExporter::Result> first, second;
    // Both exports are started before either is awaited, so they can overlap and must still get
    // different paths. The callbacks write to local variables, which is one more reason to wait
    // for both here.
    InvoicePDFExporter::make(sale, saleOf(sale), [&](const InvoicePDFExporter::Result& r) { first = r; });
    InvoicePDFExporter::make(sale, saleOf(sale), [&](const InvoicePDFExporter::Result& r) { second = r; });
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(first && second, 60000);
    // The path is dereferenced below, so a failed export has to stop the test here, with its error
    // as the message.
    ASSERT_TRUE(first->path) << first->error.toStdString();
    ASSERT_TRUE(second->path);
    EXPECT_NE(*first->path, *second->path);
    const QFileInfo file(*first->path);
    // Gathers all the permission bits of group and others. A file with mode 0600 has none of them
    // and passes, one with 0640 fails. The folder is held to the same rule below.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_TRUE(file.permissions() & QFileDevice::ReadOwner);
    EXPECT_FALSE(file.permissions() & others);
    EXPECT_FALSE(QFileInfo(file.absolutePath()).permissions() & others);
    EXPECT_TRUE(file.fileName().startsWith("OrbelPos-"));
    const QString info = tool("pdfinfo", {*first->path});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
    // Allows for rounding in the width: 793.92 and 794 both pass, 793.8 does not. The height is
    // left open.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+(793\\.9\\d|794(\\.0+)?) x"))) << info.toStdString();
    // The dash makes pdftotext write to standard output, where tool() picks the text up.
    const QString words = tool("pdftotext", {*first->path, "-"});
    EXPECT_TRUE(words.contains("F-8107")) << words.toStdString();
    EXPECT_TRUE(words.contains("Cargador 20W")) << words.toStdString();
}

// Without the HTML engine beside the program the export says why and writes nothing.
TEST_F(InvoiceDeliveryTest, ExportWithoutTheHtmlEngineSaysWhyAndWritesNothing)
{
    setOnline(false);
    QTemporaryDir nowhere;
    // The search is limited to an empty folder, so the engine is not found even on a computer that
    // has it.
    HtmlPdfEngine::searchOnlyForTesting({nowhere.path()});
    const QJsonObject sale = *shop->saleById(8107);
    std::optional<InvoicePDFExporter::Result> result;
    InvoicePDFExporter::make(sale, saleOf(sale), [&](const InvoicePDFExporter::Result& r) { result = r; });
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
    // An empty list brings the normal search back. This is done before the checks, so a failed one
    // does not leave later tests without the engine.
    HtmlPdfEngine::searchOnlyForTesting({});
    EXPECT_FALSE(result->path);
    EXPECT_EQ(result->error, "No se pudo preparar la factura. Falta el componente de impresión de OrbelPos "
                             "(liborbelpos-htmlpdf.so). Vuelva a instalar el programa.");
}

// savePdfAs returns an empty text on success and otherwise the sentence to show. The three calls
// cover a replaced file, a target folder that does not exist and a source that does not exist.
TEST_F(InvoiceDeliveryTest, SavingAPdfReplacesTheOldFileOrLeavesItWhole)
{
    const QString folder = orbel::test::homePath() + "/Documentos";
    QDir().mkpath(folder);
    const QString source = folder + "/nuevo.pdf";
    const QString target = folder + "/F-1.pdf";
    // The two files differ in content, so reading the target back shows which one it holds. Each
    // QFile closes at the end of its pass, which writes the data out before the copy starts.
    for (const auto& [path, data] : {std::pair{source, QByteArray("%PDF-nuevo")}, std::pair{target, QByteArray("%PDF-viejo")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    EXPECT_TRUE(InvoiceSendView::savePdfAs(source, target).isEmpty());
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The target existed already, so this shows that the new content took its place.
    EXPECT_EQ(saved.readAll(), "%PDF-nuevo");
    const QString refused = InvoiceSendView::savePdfAs(source, folder + "/no/existe/F-1.pdf");
    EXPECT_TRUE(refused.startsWith("No se pudo guardar el PDF")) << refused.toStdString();
    // The target is writable here, so the message has to speak of reading and not of saving.
    EXPECT_TRUE(InvoiceSendView::savePdfAs(folder + "/falta.pdf", target).startsWith("No se pudo leer"));
}

// A PDF that cannot be made or saved says why on the send sheet, in the
// chosen language: the missing print component, and a folder that refuses
// the copy.
TEST_F(InvoiceDeliveryTest, PdfFailuresShowOnTheSheetInTheChosenLanguage)
{
    setOnline(false);
    const QJsonObject sale = *shop->saleById(8105);
    // The folders in this path are never created, so saving there fails.
    const QString refusedTarget = orbel::test::homePath() + "/no/existe/F-8105.pdf";
    // Answers in place of the save dialog, which would wait for a user. The lambda refers to
    // refusedTarget, and the guard below is declared after it and so clears the hook while the
    // text still exists.
    InvoiceSendView::setSaveNameProvider([&](const QString&) { return refusedTarget; });
    // A guard and not closing lines, because a failed wait or check can leave the test early and
    // the engine search, the name hook and the language are shared by the whole process.
    const auto restore = qScopeGuard([] {
        HtmlPdfEngine::searchOnlyForTesting({});
        InvoiceSendView::setSaveNameProvider({});
        orbel::test::restoreAppearance();
    });
    QTemporaryDir nowhere;
    for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
        SCOPED_TRACE(int(lang));
        AppAppearance::shared().setLanguage(lang);
        InvoiceSendView sheet(saleOf(sale), sale, token);
        sheet.show();
        // The spy counts across both exports of this sheet, so the first wait is for one signal
        // and the second for two.
        QSignalSpy done(&sheet, &InvoiceSendView::exportFinished);

        HtmlPdfEngine::searchOnlyForTesting({nowhere.path()});
        sheet.exportPDF(false);
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(done.size() == 1, 60000);
        const QString missing = labelText(&sheet, "sendResult");
        EXPECT_TRUE(missing.contains("liborbelpos-htmlpdf.so")) << missing.toStdString();

        // With the engine found again, the second export gets as far as saving and fails there
        // instead.
        HtmlPdfEngine::searchOnlyForTesting({});
        sheet.exportPDF(false);
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(done.size() == 2, 60000);
        const QString refused = labelText(&sheet, "sendResult");
        // The path must appear in the message whatever the language, since it tells the user which
        // place refused the file.
        EXPECT_TRUE(refused.contains(refusedTarget)) << refused.toStdString();
        EXPECT_FALSE(QFileInfo::exists(refusedTarget));

        const QStringList spanish = {"No se pudo preparar la factura. Falta el componente de impresión de OrbelPos "
                                     "(liborbelpos-htmlpdf.so). Vuelva a instalar el programa.",
                                     "No se pudo guardar el PDF en " + refusedTarget + ". El archivo anterior no se tocó."};
        // The exact Spanish sentences serve as the reference, and the last argument says whether
        // this pass is the Spanish one.
        const QStringList amiss = orbel::test::spanishTextsAmiss({missing, refused}, spanish, lang == AppLang::es);
        EXPECT_TRUE(amiss.isEmpty()) << amiss.join(u'|').toStdString();
        // No Spanish half-sentence left in a translated one either.
        if (lang != AppLang::es) {
            // Pieces of the Spanish sentences. They would show up if only a part of the message
            // had been translated.
            const QRegularExpression leftover("No se pudo|Falta el|Vuelva a|no se tocó");
            EXPECT_FALSE(missing.contains(leftover)) << missing.toStdString();
            EXPECT_FALSE(refused.contains(leftover)) << refused.toStdString();
        }
    }
}

// When sharing does not work, the same export goes on to ask for a file name and saves there, and
// still reports its end only once.
TEST_F(InvoiceDeliveryTest, ShareFallsBackToTheSaveDialog)
{
    setOnline(false);
    const QJsonObject sale = *shop->saleById(8105);
    InvoiceSendView sheet(saleOf(sale), sale, token);
    QString shared, suggested;
    const QString target = orbel::test::homePath() + "/F-8105-copia.pdf";
    // Returning false says that nothing was shared, which is what sets off the fallback. The path
    // is recorded to show that sharing was tried first, with a finished PDF.
    InvoiceSendView::setShareLauncher([&](const QString& path) {
        shared = path;
        return false;
    });
    InvoiceSendView::setSaveNameProvider([&](const QString& name) {
        suggested = name;
        return target;
    });
    QSignalSpy done(&sheet, &InvoiceSendView::exportFinished);
    sheet.exportPDF(true);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(done.size() == 1, 60000);
    // Both hooks refer to local variables of this test and have to be cleared before those go out
    // of scope.
    InvoiceSendView::setShareLauncher({});
    InvoiceSendView::setSaveNameProvider({});
    EXPECT_TRUE(shared.endsWith(".pdf"));
    // The suggestion comes from the invoice number, not from the name of the exported file, which
    // begins with "OrbelPos-".
    EXPECT_EQ(suggested, "F-8105.pdf");
    EXPECT_TRUE(QFileInfo::exists(target));
}

// Runs the same sale through four combinations of settings and compares the roles of the recorded
// jobs, in order. A fiscal copy needs both the fiscal printer enabled and sending after a sale:
// the first two cases each lack one of these and get no fiscal job.
TEST_F(InvoiceDeliveryTest, AfterSalePrintsFollowTheSettings)
{
    struct Case {
        const char* name;
        bool invoice, fiscal, fiscalAfterSale;
        QList<int> roles;
    } cases[] = {
        {"nothing", false, true, false, {}},
        {"invoice only", true, false, true, {int(PrintRole::invoice)}},
        {"fiscal only", false, true, true, {int(PrintRole::fiscal)}},
        {"both", true, true, true, {int(PrintRole::fiscal), int(PrintRole::invoice)}},
    };
    setOnline(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list belongs to the fixture and would otherwise still hold the jobs of the previous
        // case.
        printed.clear();
        PrintSettings& settings = PrintSettings::shared();
        settings.setAutoPrintInvoiceAfterSale(c.invoice);
        settings.setFiscalEnabled(c.fiscal);
        settings.setSendFiscalAfterSale(c.fiscalAfterSale);
        // The invoice number is given in two forms on purpose: "F-8105" as the argument and the
        // number 8105 in the record. The titles checked below tell which one each copy uses.
        InvoicePrinter::printAfterSaleIfNeeded(8105, "F-8105", "Jorge", 35, QJsonObject{{"invoice_no", 8105}});
        ORBEL_TRY_COMPARE(printed.size(), c.roles.size());
        QList<int> roles;
        for (const PrintJob& job : std::as_const(printed))
            roles << job.role;
        EXPECT_EQ(roles, c.roles);
        // The fiscal job takes its title from the argument. The invoice job takes it from the
        // record, where the number has to be turned into text.
        for (const PrintJob& job : std::as_const(printed))
            EXPECT_EQ(job.title, job.role == int(PrintRole::fiscal) ? "F-8105" : "8105");
    }
}

// An authorised fiscal document prints the sale's own invoice: the copy on
// the fiscal printer carries its lines, totals and the authority's codes;
// the invoice copy is the server's receipt when one can be had.
TEST_F(InvoiceDeliveryTest, AnAuthorisedDocumentPrintsTheSaleItselfAndTheServerReceipt)
{
    const QJsonObject sale = *shop->saleById(8107);
    // The authorisation reply below has no product lines. The sale is stored locally first, so
    // that the fiscal copy can get them from there.
    AppDatabase::shared().cacheRemoteSale(8107, "F-8107", "Pedro Rodríguez", 107, "2026-12-01 10:30:00", sale);
    PrintSettings& settings = PrintSettings::shared();
    settings.setAutoPrintInvoiceAfterSale(true);
    settings.setFiscalEnabled(true);
    settings.setSendFiscalAfterSale(true);
    const QJsonObject raw{{"invoice_no", "F-8107"}, {"cufe", "FE0123456789ABCDEF"}, {"document_number", "0000000042"}};
    FiscalPrintBridge::printAuthorized(8107, "F-8107", "Pedro Rodríguez", 107, raw);
    ORBEL_TRY_COMPARE(printed.size(), 2);
    // The two jobs may be recorded in either order, so they are told apart by their role.
    const PrintJob fiscal = printed.at(0).role == int(PrintRole::fiscal) ? printed.at(0) : printed.at(1);
    const PrintJob invoice = printed.at(0).role == int(PrintRole::fiscal) ? printed.at(1) : printed.at(0);
    EXPECT_TRUE(fiscal.html.contains("Cargador 20W"));
    EXPECT_TRUE(fiscal.html.contains("FE0123456789ABCDEF"));
    EXPECT_TRUE(fiscal.html.contains("0000000042"));
    EXPECT_TRUE(fiscal.html.contains("107.00"));
    EXPECT_TRUE(invoice.html.contains("Recibo del sistema")) << "the server's receipt, fetched with the stored token";
    // The call to print passes no token, so the request must have used the one stored at sign-in.
    EXPECT_EQ(server.requests("GET", "sell/8107/print-receipt").first().bearerToken(), token);
    // The settings object is shared, so what was switched on here is switched off again for the
    // tests that follow.
    settings.setAutoPrintInvoiceAfterSale(false);
    settings.setFiscalEnabled(false);
    settings.setSendFiscalAfterSale(false);
}


// Offline, a sale edited here and not yet sent prints as edited, never as
// the server's receipt kept from before the edit.
TEST_F(InvoiceDeliveryTest, OfflineAnEditWaitingToBeSentPrintsTheEditNotTheOldReceipt)
{
    const QJsonObject sale = *shop->saleById(8107);
    // The receipt is fetched while still online, which leaves a kept copy with the old total.
    orbel::test::awaitTask(InvoicePrintTemplate::shared().prefetchPrintReceipt(8107, token));
    // Without a kept receipt the checks below would pass for the wrong reason, so its presence is
    // required first.
    ASSERT_TRUE(InvoicePrintTemplate::shared().cachedSystemInvoice(8107));
    QJsonObject edited = sale;
    edited.insert("final_total", 169.38);
    // The new total goes both into the stored column and into the record, as after an edit on this
    // computer.
    AppDatabase::shared().cacheRemoteSale(8107, "F-8107", "Pedro Rodríguez", 169.38, "2026-12-01 10:30:00", edited);
    // The waiting outbox entry marks the edit as not yet sent.
    ASSERT_TRUE(AppDatabase::shared().enqueueOutbox(AppDatabase::newOutboxUuid(), "sell_update",
                                                    R"({"id":8107,"sell":{"sells":[{"final_total":169.38}]}})"));
    // Only now offline, since the receipt above had to come from the server.
    setOnline(false);
    InvoicePrinter::printSmart(edited, saleOf(edited));
    ORBEL_TRY_COMPARE(printed.size(), 1);
    // This phrase stands in the server's receipt, so finding it would mean that the old copy was
    // printed. The new total below shows that the edited record was used instead.
    EXPECT_FALSE(printed.first().html.contains("Recibo del sistema"));
    EXPECT_TRUE(printed.first().html.contains("169.38")) << printed.first().html.toStdString();
}

// An authorised document whose automatic print the queue refuses says why
// on the fiscal sheet, which comes up wherever the user is.
TEST_F(InvoiceDeliveryTest, AnAuthorisedDocumentTheQueueRefusesSaysWhyOnTheFiscalSheet)
{
    PrivateCups cups;
    // Not every computer can start a print server of its own. The test is then skipped with the
    // reason instead of failing.
    if (!cups.startRefusing())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    // Removes the fixture's recorder. With it in place the job would count as done and never reach
    // the queue that is to refuse it.
    InvoicePrinter::setJobRunner({});
    FiscalIssuer* issuer = FiscalIssuer::shared();
    // A notice still open from an earlier test would satisfy the wait below at once.
    issuer->dismissWait();
    const QJsonObject sale = *shop->saleById(8107);
    AppDatabase::shared().cacheRemoteSale(8107, "F-8107", "Pedro Rodríguez", 107, "2026-12-01 10:30:00", sale);
    PrintSettings& settings = PrintSettings::shared();
    // The print panel would wait for a user.
    settings.setShowInvoicePrintPanel(false);
    settings.setFiscalPrinter(QStringLiteral("TestPDF"));
    settings.setFiscalEnabled(true);
    settings.setSendFiscalAfterSale(true);
    // Runs on every way out of the test, so neither the fiscal settings nor the open notice reach
    // the next one.
    const auto restore = qScopeGuard([&settings, issuer] {
        settings.setFiscalEnabled(false);
        settings.setSendFiscalAfterSale(false);
        issuer->dismissWait();
    });
    const QJsonObject raw{{"invoice_no", "F-8107"}, {"cufe", "FE0123456789ABCDEF"}, {"document_number", "0000000042"}};
    FiscalPrintBridge::printAuthorized(8107, "F-8107", "Pedro Rodríguez", 107, raw);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(issuer->showWait(), 60000);
    // The sentence must name the invoice and the printer, give the reason and say what to do about
    // it.
    EXPECT_EQ(issuer->message(), QStringLiteral("La factura F-8107 autorizada no se imprimió. La impresora «TestPDF» no aceptó "
                                                "el trabajo: ahora no admite trabajos. Actívela en la configuración de "
                                                "impresoras del sistema."));
}

// The PDFs cups-pdf wrote for a job title whose text holds `mark`, taken out
// of the shared folder so that no other test reads them.
QStringList takePrinted(const QString& title, const QString& mark)
{
    // The file names start with the job title, so the title narrows the search and the text inside
    // decides. The caller polls this function, and each call returns only the files it has newly
    // taken.
    const QDir dir(PrivateCups::pdfOutputFolder());
    QStringList taken;
    for (const QString& name : dir.entryList({title + QStringLiteral("*.pdf")}, QDir::Files)) {
        const QString text = tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), dir.filePath(name), QStringLiteral("-")});
        // A file without the mark stays where it is. It may belong to another job or not be
        // complete yet, and a later call will look at it again.
        if (!text.contains(mark))
            continue;
        const QString kept = dir.filePath(name) + QStringLiteral(".taken");
        // A copy an earlier run left (stopped before it cleared it) would
        // keep this one from being taken.
        QFile::remove(kept);
        // The added ending puts the file outside the "*.pdf" pattern, so the next call does not
        // find it again. QFile::rename does not overwrite, and a file that could not be renamed is
        // not reported as taken.
        if (QFile::rename(dir.filePath(name), kept))
            taken << kept;
    }
    return taken;
}

// On authorisation both copies reach the printer: the fiscal copy is the
// sale's own invoice (lines, totals, CUFE and the QR picture), the invoice
// copy the server's receipt; each is read back from the PDF it became.
TEST_F(InvoiceDeliveryTest, AnAuthorisedDocumentPrintsBothCopiesThroughCups)
{
    // The PDF folder is the user's, shared by every test program running at
    // once: no other may print or take this title meanwhile.
    const PdfTitleLock title(QStringLiteral("F-8107"));
    PrivateCups cups;
    if (!cups.start())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    // The recorder has to go, because this test reads what the printer really produced.
    InvoicePrinter::setJobRunner({});
    const QJsonObject sale = *shop->saleById(8107);
    AppDatabase::shared().cacheRemoteSale(8107, "F-8107", "Pedro Rodríguez", 107, "2026-12-01 10:30:00", sale);
    PrintSettings& settings = PrintSettings::shared();
    settings.setAutoPrintInvoiceAfterSale(true);
    settings.setShowInvoicePrintPanel(false);
    // One copy of the invoice and one fiscal copy make the two files awaited below.
    settings.setInvoiceCopies(1);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    settings.setFiscalPrinter(QStringLiteral("TestPDF"));
    settings.setInvoicePaper(PrintPaperKind::a4);
    settings.setFiscalEnabled(true);
    settings.setSendFiscalAfterSale(true);
    const QString cufe = QStringLiteral("FE01200000000000000812-7-5678-0000000000008107");
    const QJsonObject raw{{"invoice_no", "F-8107"}, {"cufe", cufe}, {"document_number", "0000008107"}};
    FiscalPrintBridge::printAuthorized(8107, "F-8107", "Pedro Rodríguez", 107, raw);

    // Both copies carry the authority's number; the receipt is the server's page.
    QStringList copies;
    // The condition is evaluated again at every poll, and each time it appends the newly taken
    // files to `copies`. One file in the first poll and one in a later poll therefore add up to
    // two and end the wait.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((copies << takePrinted(QStringLiteral("F-8107"), QStringLiteral("0000008107"))).size() >= 2,
                                  120000);
    QStringList fiscal;
    QStringList receipt;
    // The files come in no fixed order, so each is sorted by its content: the server's phrase
    // marks the receipt, and anything else counts as the fiscal copy.
    for (const QString& path : std::as_const(copies)) {
        const QString text = tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        (text.contains(QStringLiteral("Recibo del sistema")) ? receipt : fiscal) << path;
    }
    // Switched off before the assertions, because a failed one returns at once and would leave the
    // settings on.
    settings.setAutoPrintInvoiceAfterSale(false);
    settings.setFiscalEnabled(false);
    settings.setSendFiscalAfterSale(false);
    // Two files are not enough by themselves. Two receipts, for instance, would leave the fiscal
    // list empty and fail here, before first() is called on it.
    ASSERT_EQ(fiscal.size(), 1);
    ASSERT_EQ(receipt.size(), 1);
    const QString text = tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fiscal.first(), QStringLiteral("-")});
    for (const QString& expected : {QStringLiteral("F-8107"), QStringLiteral("Cargador 20W"), QStringLiteral("107.00"),
                                    QStringLiteral("Pedro Rodríguez")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    QString compact = text;
    // The long code may be broken over several lines on the page. With all white space removed it
    // can be found in one piece.
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(compact.contains(cufe)) << text.toStdString();
    // The QR code is the one picture of the fiscal copy.
    const QStringList images = tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), fiscal.first()})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // pdfimages prints two heading lines and then one line for each picture, so a single picture
    // gives three.
    EXPECT_GE(images.size(), 3) << "a header, a rule and at least one picture";
    const QString receiptText = tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), receipt.first(), QStringLiteral("-")});
    EXPECT_TRUE(receiptText.contains(QStringLiteral("Factura F-8107"))) << receiptText.toStdString();
    // The folder is shared and outlives the test, so the taken files are deleted from it.
    QFile::remove(fiscal.first());
    QFile::remove(receipt.first());
}


// The counter hands over the server's sale reply, which may hold the lines as
// the "products" that were sent and no total: the ticket still lists them,
// named from the catalogue, with the cart's total.
TEST_F(InvoiceDeliveryTest, ASaleReplyWithOnlyTheSentProductsPrintsThemAndTheTotal)
{
    // The product and variation ids match those in the reply below, which carries no name. The
    // name on the printout can only come from this catalogue row.
    CatalogItem item;
    item.productId = 6;
    item.variationId = 60;
    item.name = "Adaptador HDMI";
    item.sku = "AD-60";
    item.price = 12.5;
    item.qty = 5;
    item.categoryName = "Cables";
    ASSERT_EQ(AppDatabase::shared().upsertCatalogItems({item}, "2026-12-01 00:00:00"), 1);
    PrintSettings& settings = PrintSettings::shared();
    settings.setAutoPrintInvoiceAfterSale(true);
    settings.setFiscalEnabled(false);
    // The line gives 2 at 12.5, which makes the 25 passed as the cart's total. The reply itself
    // has no "final_total", and its lines are under "products".
    const QJsonObject reply{
        {"id", 9001}, {"invoice_no", "FAC9001"}, {"contact_id", 1}, {"location_id", 1},
        {"products", QJsonArray{QJsonObject{{"product_id", 6}, {"variation_id", 60}, {"quantity", 2}, {"unit_price", 12.5}}}},
        {"payments", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 25}}}}};
    // Offline, so the printout has to be built from the reply and the local catalogue, not from a
    // receipt of the server.
    setOnline(false);
    InvoicePrinter::printAfterSaleIfNeeded(9001, "FAC9001", "Cliente genérico", 25, reply);
    settings.setAutoPrintInvoiceAfterSale(false);
    ORBEL_TRY_COMPARE(printed.size(), 1);
    EXPECT_TRUE(printed.first().html.contains("Adaptador HDMI"));
    EXPECT_TRUE(printed.first().html.contains("25.00"));
    // The sent lines must be recognised as products, so the text for an invoice without any must
    // not appear.
    EXPECT_FALSE(printed.first().html.contains("Sin productos"));
    EXPECT_EQ(printed.first().title, "FAC9001");
}

} // namespace
} // namespace salestest
