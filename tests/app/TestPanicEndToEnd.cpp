// The panic analyzer in the real window against the development shop: the
// repair section's panic pane analyses a log file, shows the report, links it
// to a job sheet, and that job sheet opens in the hub.
#include "AppTestSupport.h"

#include "ui/AppNav.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootView.h"
#include "backend/AppSection.h"
#include "backend/AuthService.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "device/PanicAnalyzerController.h"
#include "device/PanicAnalyzerView.h"
#include "device/PanicHistoryDelegate.h"
#include "device/PanicHistoryModel.h"
#include "device/PanicUSBMonitor.h"
#include "platform/SecretStore.h"
#include "printing/PrintSettings.h"
#include "repair/RepairListView.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/PanicShop.h"
#include "support/PrivateCups.h"
#include "support/QtWait.h"
#include "support/devserver/DevShop.h"
#include "ui/OrbelSelect.h"

#include <QAbstractButton>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::PanicShop;
using orbel::test::awaitTask;

using PanicEndToEndTest = apptest::ProgramTest;

namespace {

// The repair section's panic chip, and the analyzer it opens once its
// patterns are read.
void openPanicAnalyzer(OrbelPosApp& app, PanicAnalyzerView*& view)
{
    app.nav().setSection(AppSection::repair);
    RepairListView* hub = nullptr;
    // The lookup and the assignment both sit inside the condition, so each retry searches again
    // and `hub` holds the widget that ended the wait.
    ORBEL_TRY_VERIFY((hub = app.window().findChild<RepairListView*>()) != nullptr);
    QTest::mouseClick(hub->findChild<QAbstractButton*>(QStringLiteral("panicChip")), Qt::LeftButton);
    ORBEL_TRY_VERIFY((view = app.window().findChild<PanicAnalyzerView*>()) != nullptr);
    // The view can exist before its patterns are read, and an analysis started then would have
    // none to match. The wait is therefore on the pattern count, with 30 seconds for it.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(view->controller().patternCount() > 0, 30000);
}

} // namespace

TEST_F(PanicEndToEndTest, ALogIsAnalysedLinkedToAJobSheetAndThatSheetOpens)
{
    // Declared before the app, so it is destroyed after it: the window never outlives the server
    // it talks to.
    apptest::DevShopSignIn dev;
    FakeBackend& server = dev.server;

    QTemporaryDir files;
    const QString log = files.filePath(QStringLiteral("panic-full-e2e.ips"));
    {
        // The braces end the file's life here, which closes it and flushes its bytes before the
        // analyzer reads the log by its path.
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PanicShop::samplePanic({"tristar"}).toUtf8());
    }
    // The chooser has to be in place before "fileButton" is clicked. The lambda keeps its own copy
    // of the path and answers at once, so no dialog waits for a person.
    PanicAnalyzerView::setFileChooser([log](QWidget*) { return log; });

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    PanicAnalyzerView* view = nullptr;
    // A fatal check inside the helper only leaves the helper. Without this wrapper the test would
    // run on with `view` still null.
    ASSERT_NO_FATAL_FAILURE(openPanicAnalyzer(app, view));

    // A file, the analysis, the report.
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("fileButton")), Qt::LeftButton);
    // The label names the file alone, without the temporary folder in front of it.
    ORBEL_TRY_COMPARE(view->findChild<QLabel*>(QStringLiteral("fileLabel"))->text(), QStringLiteral("panic-full-e2e.ips"));
    view->findChild<OrbelSelect*>(QStringLiteral("customerSelect"))->choose(qint64(101));
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("analyzeButton")), Qt::LeftButton);
    // Both halves are needed: a report number other than 0 says that an analysis came back, and
    // not being busy says that the controller has finished with it.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(view->controller().analysisId() != 0 && !view->controller().busy(), 30000);
    const qint64 analysis = view->controller().analysisId();
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("panic-analyzer/analyze")), 1);
    // The title carries the server's own number, so an analysis with id 7 must read "INFORME #7".
    ORBEL_TRY_VERIFY(view->findChild<QLabel*>(QStringLiteral("heroNumber"))->text()
                     == QStringLiteral("INFORME #%1").arg(analysis));
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("diagnosisCategory")) == nullptr);

    // History: the new report comes first; link it to one of the customer's sheets.
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("historyTab")), Qt::LeftButton);
    auto* list = view->findChild<QListView*>(QStringLiteral("historyList"));
    ORBEL_TRY_VERIFY(list->model()->rowCount() > 0);
    // row() belongs to the concrete model, not to the Qt base class, hence the cast. It is
    // unchecked and relies on this list being fed by a PanicHistoryModel.
    const auto* model = static_cast<PanicHistoryModel*>(list->model());
    const QModelIndex first = list->model()->index(0, 0);
    // The card's buttons are painted by the delegate and are not widgets, so findChild cannot
    // reach them. Their places are worked out again from the card's rectangle, the row, the font
    // and the layout direction.
    const auto buttons = PanicHistoryDelegate::buttons(PanicHistoryDelegate::cardRect(list->visualRect(first)),
                                                       model->row(0), list->font(), list->layoutDirection());
    ASSERT_EQ(buttons.first().kind, PanicHistoryDelegate::Button::link);
    // visualRect() gives viewport coordinates, so the click must go to the viewport and not to the
    // list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, buttons.first().rect.center());
    QFrame* popover = nullptr;
    ORBEL_TRY_VERIFY((popover = view->findChild<QFrame*>(QStringLiteral("linkPopover"))) && popover->isVisible());
    auto* jobs = popover->findChild<OrbelSelect*>(QStringLiteral("linkJobSelect"));
    // The customer's newest sheet, after the "Seleccione hoja" prompt.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(jobs->choices().size() > 1, 30000);
    // The choice's value is the sheet's id and its title the number people read. The banner is
    // compared with the id, the history row with the title.
    const qint64 sheet = jobs->choices().at(1).value.toLongLong();
    const QString sheetNo = jobs->choices().at(1).title;
    jobs->choose(sheet);
    EXPECT_TRUE(popover->findChild<QPushButton*>(QStringLiteral("saveLinkButton"))->isEnabled());
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("saveLinkButton")), Qt::LeftButton);
    ORBEL_TRY_COMPARE(view->findChild<QLabel*>(QStringLiteral("panicBanner"))->text(),
                      QStringLiteral("Informe vinculado a la hoja #%1").arg(sheet));
    // The banner and the row are waited for separately, as the row's label may follow the message
    // a moment later.
    ORBEL_TRY_COMPARE(model->row(0).jobLabel, sheetNo);

    // Its job sheet button opens that sheet in the hub's job sheets.
    const auto linked = PanicHistoryDelegate::buttons(PanicHistoryDelegate::cardRect(list->visualRect(first)),
                                                      model->row(0), list->font(), list->layoutDirection());
    ASSERT_EQ(linked.first().kind, PanicHistoryDelegate::Button::job);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, linked.first().rect.center());
    ORBEL_TRY_VERIFY(app.nav().repairHub() == RepairHubPane::jobs);
    EXPECT_EQ(app.nav().section(), AppSection::repair);
    // At least one read is asked for, not exactly one, so a detail that loads its sheet again does
    // not break the test.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("GET", QStringLiteral("repair/job-sheets/%1").arg(sheet)) >= 1, 30000);
    ORBEL_TRY_VERIFY(app.window().findChild<QWidget*>(QStringLiteral("repairJobDetail")) != nullptr);
}

// The exam report of a phone on the cable that the spooler refuses says why
// on the analyzer's banner, as the counter does for its tickets.
TEST_F(PanicEndToEndTest, AnExamReportTheSpoolerRefusesSaysWhyOnTheBanner)
{
    PrivateCups cups;
    // A machine where the private spooler cannot run skips the test with the reason, as nothing
    // about the banner could be learned there.
    if (!cups.startRefusing())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    PrintSettings& settings = PrintSettings::shared();
    // PrintSettings is one shared object, so what is set here before the window exists is what any
    // later caller of shared() gets.
    settings.setShowInvoicePrintPanel(false);
    settings.setInvoiceCopies(1);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    settings.setInvoicePaper(PrintPaperKind::a4);
    apptest::DevShopSignIn dev;

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1100, 700)));
    PanicAnalyzerView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPanicAnalyzer(app, view));
    // A phone on the cable brings the exam card with its "Imprimir".
    view->controller().setUsbAllowedForTest(false);
    // The monitor is stopped before a phone is handed to it, so that what is really plugged into
    // this machine cannot replace the made-up one.
    view->controller().usb()->stop();
    view->controller().usb()->apply({true, QStringLiteral("Ana"), QStringLiteral("ABCD1234"), QString()});
    QPushButton* print = nullptr;
    ORBEL_TRY_VERIFY((print = view->findChild<QPushButton*>(QStringLiteral("printExamButton"))) != nullptr);
    ORBEL_TRY_VERIFY(print->isVisible());
    QTest::mouseClick(print, Qt::LeftButton);
    auto* banner = view->findChild<QLabel*>(QStringLiteral("panicBanner"));
    // The banner must be on show as well as hold the words. If the 90 seconds run out, its last
    // text is printed to tell a different message from none.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(banner->isVisible() && banner->text().contains(QStringLiteral("no se imprimió")), 90000)
        << banner->text().toStdString();
    // The first check was that nothing was printed; this one is that the banner also gives the
    // reason.
    EXPECT_TRUE(banner->text().contains(QStringLiteral("no aceptó el trabajo"))) << banner->text().toStdString();
    EXPECT_FALSE(view->controller().bannerOK());
    // Called while the app, the shop and the spooler are all still alive. They are then destroyed
    // in reverse order, the spooler last.
    apptest::endProgramWork();
}
