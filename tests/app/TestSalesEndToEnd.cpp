// The sales section in the real window against the development shop: a
// quotation is opened from "Cotizaciones", a payment is recorded and saved
// (sent, read back, the list reloaded); then, with the network gone, the next
// payment is kept in the outbox and the following sync sends it once.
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
#include "platform/SecretStore.h"
#include "printing/PrintSettings.h"
#include "sales/InvoiceEditView.h"
#include "ui/AppAppearance.h"
#include "ui/RawValue.h"
#include "sales/SalesListModel.h"
#include "sales/SalesListView.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/PrivateCups.h"
#include "support/QtWait.h"
#include "support/devserver/DevShop.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QAction>
#include <QDialog>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace {

// Polling for "queued" after a second payment works because the highest id wins: an older
// acknowledged row of the same kind no longer counts once the new one is stored. The string stays
// empty when no row matches, so a caller can poll this before anything was written.
QString spoolStatus(const QString& kind)
{
    QString status;
    AppDatabase::shared().store()->query(QStringLiteral("SELECT status FROM ob_spool WHERE kind=? ORDER BY id DESC LIMIT 1"),
                                         {kind}, [&status](const SQLiteRow& r) { status = r.text(0); });
    return status;
}

// Rows of `kind` still waiting for the server (a sent row stays, acknowledged).
int waitingCount(const QString& kind)
{
    // Any status other than 'acked' counts, so a row that is being sent or has failed is still
    // waiting. Zero therefore means that no row of this kind is left to deliver, not that none was
    // ever written.
    int n = 0;
    AppDatabase::shared().store()->query(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE kind=? AND status!='acked'"), {kind},
                                         [&n](const SQLiteRow& r) { n = int(r.int64(0)); });
    return n;
}

// Searches the server's whole record of list requests, not just the newest, so it stays true once
// a single request has carried is_quotation=1.
bool quotationAsked(const FakeBackend& server)
{
    for (const FakeBackend::Request& request : server.requests("GET", QStringLiteral("sell"))) {
        if (request.queryValue(QStringLiteral("is_quotation")) == QStringLiteral("1"))
            return true;
    }
    return false;
}

// A label that does not exist yet gives an empty string instead of a null dereference, which lets
// the waiting macros poll this while the pane is still being built.
QString labelText(QWidget* root, const char* name)
{
    auto* label = root->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

// Returns an invalid index when no row carries the number, which is what the caller polls on while
// the list loads. The index holds only until the model changes, so it has to be used at once.
QModelIndex rowOf(QListView* list, const QString& invoice)
{
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(SalesListModel::InvoiceRole).toString() == invoice)
            return index;
    }
    return {};
}

// Opens the payments editor from the invoice pane, adds a cash payment of
// `amount` and presses Guardar; returns the sheet that was shown.
void recordCashPayment(QWidget* window, const QString& amount)
{
    QToolButton* pay = nullptr;
    // The button is looked up again on each poll, so one created late is still found, and it must
    // also be enabled, because a click on a disabled button does nothing.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((pay = window->findChild<QToolButton*>(QStringLiteral("invoicePay"))) && pay->isEnabled(),
                                  20000);
    QTest::mouseClick(pay, Qt::LeftButton);
    InvoiceEditView* sheet = nullptr;
    ORBEL_TRY_VERIFY((sheet = window->findChild<InvoiceEditView*>()) && sheet->isVisible());
    auto* menu = sheet->findChild<QMenu*>(QStringLiteral("editAddPayMenu"));
    ASSERT_NE(menu, nullptr);
    QAction* cash = nullptr;
    // The entry is recognised by its data, not its caption, so the choice does not depend on the
    // language shown. It is then triggered directly, without opening the menu.
    for (QAction* action : menu->actions()) {
        if (action->data().toString() == QLatin1String("cash"))
            cash = action;
    }
    ASSERT_NE(cash, nullptr);
    cash->trigger();
    QLineEdit* field = nullptr;
    ORBEL_TRY_VERIFY((field = sheet->findChild<QLineEdit*>(QStringLiteral("editPayAmount"))) != nullptr);
    // A sale that already has a payment can show more than one amount field. The last one is taken
    // for the line just added: on the second call 70 must go there and leave the earlier 50 alone,
    // which the test later confirms in the request sent.
    field = sheet->findChildren<QLineEdit*>(QStringLiteral("editPayAmount")).last();
    field->setFocus();
    // Selecting everything makes the typed digits replace whatever amount the field was filled
    // with. Tab then moves the focus away, which is when a QLineEdit reports that editing is
    // finished, so the amount is settled before the save button is pressed.
    field->selectAll();
    QTest::keyClicks(field, amount);
    QTest::keyClick(field, Qt::Key_Tab);
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("editSave")), Qt::LeftButton);
    // The search comes first so that the old pointer is not touched once no editor is left in the
    // window. A sheet that is hidden but not yet deleted also counts as closed.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(window->findChild<InvoiceEditView*>() == nullptr || !sheet->isVisible(), 30000);
}

} // namespace

using SalesEndToEndTest = apptest::ProgramTest;

// The two payments split the 120 owed into 50 and 70. The requests and the outbox are followed
// together: after the online save there is 1 PUT and 0 rows waiting, after the offline one still 1
// PUT but 1 row waiting, and after the sync 2 PUTs and 0 rows waiting.
TEST_F(SalesEndToEndTest, AQuotationPaymentIsSavedOnlineThenQueuedOfflineAndSentOnce)
{
    // Declared before the program so that it is destroyed after it: the server outlives every
    // request the program can still make.
    apptest::DevShopSignIn dev;
    FakeBackend& server = dev.server;

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
    // The product count can reach its goal while the run is still busy with other work, so the end
    // of the run is awaited separately.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning(), 60000);
    app.nav().setSection(AppSection::sales);
    SalesListView* view = nullptr;
    ORBEL_TRY_VERIFY((view = app.window().findChild<SalesListView*>()) != nullptr);

    // Cotizaciones: the shop's one quotation is listed.
    auto* quotes = view->findChild<QToolButton*>(QStringLiteral("salesMode_quotations"));
    ASSERT_NE(quotes, nullptr);
    // Opening the section may already have asked for a list, so the test looks for growth over
    // this number, not for a fixed count.
    const int listsBefore = server.requestCount("GET", QStringLiteral("sell"));
    QTest::mouseClick(quotes, Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("GET", QStringLiteral("sell")) > listsBefore, 20000);
    // The growing count only proves that some list was requested; this proves that one was asked
    // for with the quotation filter.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(quotationAsked(server), 20000);
    EXPECT_EQ(labelText(view, "salesTitle"), QStringLiteral("Cotizaciones"));
    auto* list = view->findChild<QListView*>(QStringLiteral("salesList"));
    ASSERT_NE(list, nullptr);
    QModelIndex quote;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((quote = rowOf(list, QStringLiteral("COT-8102"))).isValid(), 20000);

    // Open it: the invoice pane shows its number.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(quote).center());
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(labelText(view, "invoiceNumber"),
                                   QStringLiteral("COT-8102"), 20000);

    // A payment of 50 on the 120 owed: PUT, then the sale read back, then the list reloads.
    const int listsBeforeSave = server.requestCount("GET", QStringLiteral("sell"));
    // Opening the quotation may have read the sale already. Only a read beyond this count shows
    // that it was fetched again after the save.
    const int readsBeforeSave = server.requestCount("GET", QStringLiteral("sell/8102"));
    recordCashPayment(&app.window(), QStringLiteral("50"));
    // An ASSERT inside the helper leaves only the helper. Without this check the test would go on
    // and wait for a request that was never going to be sent.
    if (::testing::Test::HasFatalFailure())
        return;
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(server.requestCount("PUT", QStringLiteral("sell/8102")), 1, 20000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("GET", QStringLiteral("sell/8102")) > readsBeforeSave, 20000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("GET", QStringLiteral("sell")) > listsBeforeSave, 20000);
    const QJsonObject firstPut = server.requests("PUT", QStringLiteral("sell/8102")).first().json();
    const QJsonArray firstPays = firstPut.value(QStringLiteral("payments")).toArray();
    // One entry means the quotation had no payment before this one, which makes the size of 2
    // expected after the second payment meaningful.
    ASSERT_EQ(firstPays.size(), 1);
    EXPECT_EQ(firstPays.first().toObject().value(QStringLiteral("method")).toString(), QStringLiteral("cash"));
    EXPECT_DOUBLE_EQ(firstPays.first().toObject().value(QStringLiteral("amount")).toDouble(), 50);
    EXPECT_EQ(firstPut.value(QStringLiteral("invoice_no")).toString(), QStringLiteral("COT-8102"));
    // Holds whether the save went straight to the server or passed through an outbox row that has
    // since been acknowledged.
    EXPECT_EQ(waitingCount(QStringLiteral("sell_update")), 0);
    // The server keeps it: the quotation is now partly paid.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(labelText(view, "invoicePayPill"),
                                   QStringLiteral("Parcial"), 20000);

    // No network: the next payment is kept for the sync.
    SyncEngine::shared().monitor()->deliver(false);
    ORBEL_TRY_VERIFY(!SyncEngine::shared().isOnline());
    recordCashPayment(&app.window(), QStringLiteral("70"));
    if (::testing::Test::HasFatalFailure())
        return;
    // Until the new row is written the newest status is empty or that of an earlier save, so
    // waiting for "queued" also waits for the row to appear.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(spoolStatus(QStringLiteral("sell_update")), QStringLiteral("queued"), 20000);
    EXPECT_EQ(waitingCount(QStringLiteral("sell_update")), 1);
    EXPECT_EQ(server.requestCount("PUT", QStringLiteral("sell/8102")), 1) << "nothing sent while offline";

    // Back online: the next sync sends it once and acknowledges the row.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning(), 60000);
    // The order matters: a run begun offline has ended, the engine is told that it is online, and
    // only then is a sync requested. Asking for it explicitly keeps the test from relying on the
    // reconnection to start one.
    SyncEngine::shared().monitor()->deliver(true);
    SyncEngine::shared().requestSync(QStringLiteral("manual"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(spoolStatus(QStringLiteral("sell_update")), QStringLiteral("acked"), 60000);
    // The row can be acknowledged before the run is over. Counting only after the run ends lets a
    // repeated send show up: one online PUT plus one from the outbox makes 2, and a duplicate
    // would make 3.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning(), 60000);
    ASSERT_EQ(server.requestCount("PUT", QStringLiteral("sell/8102")), 2);
    const QJsonArray secondPays =
        server.requests("PUT", QStringLiteral("sell/8102")).last().json().value(QStringLiteral("payments")).toArray();
    // The update carries the sale's whole payment list, not just the addition: the earlier 50 at
    // index 0 and the new 70 at index 1.
    ASSERT_EQ(secondPays.size(), 2);
    EXPECT_DOUBLE_EQ(secondPays.at(1).toObject().value(QStringLiteral("amount")).toDouble(), 70);
    EXPECT_EQ(waitingCount(QStringLiteral("sell_update")), 0);
}

// A section opened right after a live scheme switch (there and back) is
// drawn in the window's scheme, the sales page behind its filter sheet too.
TEST_F(SalesEndToEndTest, ASectionOpenedRightAfterASchemeSwitchTakesTheScheme)
{
    apptest::DevShopSignIn dev;
    // Each pass builds its own program with the mode already set. In the dark pass the scheme goes
    // dark, light, dark, and the light pass mirrors it.
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        const bool dark = mode == AppThemeMode::dark;
        AppAppearance::shared().setMode(mode);
        OrbelPosApp app;
        ASSERT_TRUE(apptest::showShell(app, QSize(1100, 700)));
        app.nav().setSection(AppSection::pos);
        AppAppearance::shared().setMode(dark ? AppThemeMode::light : AppThemeMode::dark);
        // Lets the event loop run so that the first switch really takes hold. No such pause
        // follows the switch back, so the sales section is created right behind it, which is the
        // moment under test.
        QTest::qWait(50);
        AppAppearance::shared().setMode(mode);
        app.nav().setSection(AppSection::sales);
        QAbstractButton* filters = nullptr;
        ORBEL_TRY_VERIFY((filters = app.window().findChild<QAbstractButton*>(QStringLiteral("salesFilterButton")))
                         && filters->isVisible());
        filters->click();
        QDialog* sheet = nullptr;
        ORBEL_TRY_VERIFY((sheet = app.window().findChild<QDialog*>(QStringLiteral("salesFilterSheet"))) && sheet->isVisible());
        auto* top = app.window().findChild<QWidget*>(QStringLiteral("salesTopBlock"));
        ASSERT_NE(top, nullptr);
        const QImage picture = app.window().grab().toImage();
        // Samples one point 4 pixels inside the top block, translated to window coordinates. A
        // lightness of 0.1 counts as dark and 0.9 as light, and the result has to agree with the
        // mode of this pass.
        EXPECT_EQ(QColor(picture.pixel(top->mapTo(&app.window(), QPoint(4, 4)))).lightnessF() < 0.5, dark);
        sheet->reject();
    }
    // The appearance object is shared by the whole process, so the scheme is put back for whatever
    // runs next.
    AppAppearance::shared().setMode(AppThemeMode::light);
}

// The print format's status under the invoice reads in the language chosen
// later, as the settings switch it: not in the one of the first download.
TEST_F(SalesEndToEndTest, ThePrintStatusFollowsALanguageSwitch)
{
    apptest::DevShopSignIn dev;
    const QString receipt = QStringLiteral("<div class=\"ticket\">%1</div>").arg(QString(500, u'x'));
    dev.server.on("GET", QStringLiteral("sell/:id/print-receipt"), FakeBackend::Reply::json(QJsonObject{{"html", receipt}}));
    AppAppearance::shared().setLanguage(AppLang::es);
    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1100, 700)));
    // A hidden label reads as empty, so only text that a person could see is compared or sampled.
    const auto status = [&app] {
        auto* label = app.window().findChild<QLabel*>(QStringLiteral("invoiceEmptyStatus"));
        return label && label->isVisible() ? label->text() : QString();
    };
    app.nav().setSection(AppSection::sales);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Formato de impresión del sistema"), 20000);

    // The next download takes a while: what shows meanwhile is Arabic too.
    dev.server.on("GET", QStringLiteral("sell/:id/print-receipt"),
                  FakeBackend::Reply::json(QJsonObject{{"html", receipt}}).delayed(1000));
    QStringList shown;
    QTimer sampler;
    // Collects each different text seen, at 5 ms intervals. With the reply held for 1000 ms there
    // is time for many samples, so a passing text in the old language would be caught even though
    // the final one is right.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!status().isEmpty() && !shown.contains(status()))
            shown << status();
    });
    sampler.start(5);
    AppAppearance::shared().setLanguage(AppLang::ar);
    const auto receipts = [&dev] {
        int n = 0;
        for (const FakeBackend::Request& request : dev.server.requests())
            n += request.apiPath.endsWith(QLatin1String("/print-receipt")) ? 1 : 0;
        return n;
    };
    // Taken with no wait since the language switch, so a download that follows the switch raises
    // the count above it.
    const int before = receipts();
    // Both halves are needed: the label may already be in Arabic while the new download is still
    // pending, and the sampling must last until that download has been requested.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(receipts() > before && status() == QStringLiteral("تنسيق الطباعة الخاص بالنظام"),
                                  20000);
    sampler.stop();
    // The joined list equals this text only if nothing else was ever shown; a stray second text
    // would appear in the failure message after " | ".
    EXPECT_EQ(shown.join(QStringLiteral(" | ")).toStdString(), "تنسيق الطباعة الخاص بالنظام");
    AppAppearance::shared().setLanguage(AppLang::es);
}

// An invoice printed from the sales list that the spooler refuses says why
// on the invoice pane, as the counter does.
TEST_F(SalesEndToEndTest, AnInvoiceTheSpoolerRefusesSaysWhyOnTheInvoicePane)
{
    // Declared before the program so that the private spooler is still there while the program
    // shuts down. Where it cannot be started the test is skipped, not failed.
    PrivateCups cups;
    if (!cups.startRefusing())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    PrintSettings& settings = PrintSettings::shared();
    // The test only clicks the print button and waits for the banner, so nothing here could answer
    // a print panel.
    settings.setShowInvoicePrintPanel(false);
    settings.setInvoiceCopies(1);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));

    apptest::DevShopSignIn dev;
    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1100, 700)));
    app.nav().setSection(AppSection::sales);
    SalesListView* view = nullptr;
    ORBEL_TRY_VERIFY((view = app.window().findChild<SalesListView*>()) != nullptr);
    auto* list = view->findChild<QListView*>(QStringLiteral("salesList"));
    // An empty list has no valid first index and no rectangle to click, so at least one row is
    // awaited.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() > 0, 30000);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    const QString invoice = list->model()->index(0, 0).data(SalesListModel::InvoiceRole).toString();
    // Waits until the pane shows the clicked row's own number, so that the print button acts on
    // that invoice and the banner can be checked against it.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(labelText(view, "invoiceNumber"), invoice, 20000);
    QToolButton* print = nullptr;
    ORBEL_TRY_VERIFY((print = view->findChild<QToolButton*>(QStringLiteral("invoicePrint"))) != nullptr && print->isEnabled());
    QTest::mouseClick(print, Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(labelText(view, "invoiceBanner").contains(QStringLiteral("no aceptó el trabajo")), 60000)
        << labelText(view, "invoiceBanner").toStdString();
    EXPECT_TRUE(labelText(view, "invoiceBanner").contains(invoice)) << labelText(view, "invoiceBanner").toStdString();
    apptest::endProgramWork();
}
