// The new job sheet wizard in the real window against the development shop:
// "Nueva", a customer picked from the search, a typed serial, "Guardar
// hoja". Offline the "OFF-" sheet is listed at once as pending; back online
// the sync posts it once and the server's sheet takes its place. With the
// fake iPhone on USB the wizard examines it, matches it against the shop's
// catalogue and has its panic analysed by the shop.
#include "AppTestSupport.h"

#include "ui/AppNav.h"
#include "app/MainShellController.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootView.h"
#include "backend/AppSection.h"
#include "backend/AuthService.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "device/DeviceAccess.h"
#include "device/MobileDeviceProbe_p.h"
#include "device/PanicUSBMonitor.h"
#include "pos/CounterController.h"
#include "printing/PrintSettings.h"
#include "repair/RepairEditorController.h"
#include "repair/RepairEditorView.h"
#include "repair/RepairListController.h"
#include "repair/RepairListModel.h"
#include "repair/RepairListView.h"
#include "repair/RepairPayButton.h"
#include "repair/RepairPopover.h"
#include "repair/RepairTagField.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/FakeUsbmuxd.h"
#include "support/PanicShop.h"
#include "support/PrivateCups.h"
#include "support/QtWait.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using orbel::test::FakeBackend;
using orbel::test::FakeUsbmuxd;
using orbel::test::awaitTask;

using RepairWizardEndToEndTest = apptest::ProgramTest;

namespace {

// No phone on USB for the length of a test (the machine's usbmuxd runs with
// none): the wizard's second step is then the device page.
struct NoPhoneOnUsb {
    NoPhoneOnUsb()
    {
        FakeUsbmuxd::machine().reset();
        DeviceAccess::resetProbeState();
    }
    ~NoPhoneOnUsb() { DeviceAccess::resetProbeState(); }
    Q_DISABLE_COPY_MOVE(NoPhoneOnUsb)
};

// The location the header shows: the one the counter sells for.
qint64 activeLocation(OrbelPosApp& app)
{
    auto* shell = qobject_cast<MainShellView*>(app.window().rootView()->content());
    if (!shell || !shell->controller()->selectedBranch())
        return 0;
    return shell->controller()->selectedBranch()->id;
}

QRect inWindow(const QWidget* w)
{
    return QRect(w->mapTo(w->window(), QPoint()), w->size());
}

// A popover of the wizard opens below its field, within the scrolling page:
// the header, the step tabs and the footer's buttons stay uncovered.
void expectBelowWithinThePage(RepairEditorView* wizard, const QWidget* field, const RepairPopover* popover)
{
    const QRect shown = inWindow(popover);
    EXPECT_GE(shown.top(), inWindow(field).bottom()) << "opens above its field";
    for (const char* name : {"editorHeader", "editorTabs", "editorFooter"}) {
        auto* part = wizard->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(part, nullptr);
        EXPECT_FALSE(shown.intersects(inWindow(part))) << name << " covered";
    }
    EXPECT_TRUE(popover->window()->rect().contains(shown));
}

} // namespace

TEST_F(RepairWizardEndToEndTest, ANewSheetWaitsAsPendingUntilTheSyncPostsIt)
{
    const NoPhoneOnUsb noPhone;
    apptest::DevShopSignIn dev;

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    app.nav().setSection(AppSection::repair);
    ORBEL_TRY_VERIFY(app.window().findChild<RepairListView*>() != nullptr);
    auto* screen = app.window().findChild<RepairListView*>();
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(screen->findChild<QLabel*>(QStringLiteral("repairSubtitle"))->text(),
                                   QStringLiteral("81 de 81 hojas"), 30000);
    // Let the launch sync end, then go offline so that the sheet waits in the outbox.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().lastSyncAt().has_value(), 60000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning(), 60000);
    SyncEngine::shared().monitor()->deliver(false);

    QTest::mouseClick(screen->findChild<QAbstractButton*>(QStringLiteral("newButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(screen->findChild<RepairEditorView*>() != nullptr);
    auto* wizard = screen->findChild<RepairEditorView*>();
    RepairEditorController& c = *wizard->controller();
    // The metadata (cached by the hub) preselects the active branch and the first status.
    ORBEL_TRY_VERIFY(c.location() == activeLocation(app) && c.status() > 0);
    EXPECT_EQ(c.titles().at(1), QStringLiteral("Equipo e inspección"));

    // The customer, picked from the search.
    auto* field = wizard->findChild<QLineEdit*>(QStringLiteral("customerField"));
    ORBEL_TRY_VERIFY(field->isVisible());
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Luis"));
    auto* results = app.window().findChild<QListView*>(QStringLiteral("customerResults"));
    ORBEL_TRY_VERIFY(results->isVisible() && results->model()->rowCount() > 0);
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualRect(results->model()->index(0, 0)).center());
    ORBEL_TRY_VERIFY(c.customerController().selectedCustomer() && c.contact() == c.customerController().selectedCustomer()->id);
    const QString customer = c.customerController().selectedCustomer()->name;
    EXPECT_TRUE(customer.startsWith(QStringLiteral("Luis"))) << customer.toStdString();

    auto* next = wizard->findChild<QAbstractButton*>(QStringLiteral("editorNextButton"));
    QTest::mouseClick(next, Qt::LeftButton);
    ORBEL_TRY_COMPARE(c.step(), 1);
    auto* serial = wizard->findChild<QLineEdit*>(QStringLiteral("serialField"));
    ORBEL_TRY_VERIFY(serial->isVisible());
    QTest::keyClicks(serial, QStringLiteral("SN-E2E-0001"));
    EXPECT_EQ(c.serial(), QStringLiteral("SN-E2E-0001"));
    QTest::mouseClick(next, Qt::LeftButton);
    ORBEL_TRY_COMPARE(c.step(), 2);
    QTest::mouseClick(next, Qt::LeftButton);
    ORBEL_TRY_COMPARE(c.step(), 3);
    const qint64 contactId = c.contact();
    QPointer<RepairEditorView> closing = wizard;
    auto* save = wizard->findChild<QAbstractButton*>(QStringLiteral("editorSaveButton"));
    ORBEL_TRY_VERIFY(save->isVisible());
    QTest::mouseClick(save, Qt::LeftButton);
    ORBEL_TRY_VERIFY(closing.isNull());

    // Listed at once as an "OFF-" sheet waiting for the sync.
    auto* list = screen->findChild<QListView*>(QStringLiteral("repairList"));
    auto* model = qobject_cast<RepairListModel*>(list->model());
    ASSERT_TRUE(model);
    const auto offCard = [model]() -> std::optional<RepairListModel::Card> {
        for (const RepairListModel::Card& card : model->cards()) {
            if (card.number.startsWith(QStringLiteral("OFF-")))
                return card;
        }
        return std::nullopt;
    };
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(offCard().has_value(), 30000);
    EXPECT_LT(offCard()->id, 0);
    EXPECT_EQ(offCard()->phase, RepairSyncState::Phase::pending);
    EXPECT_EQ(offCard()->customer, customer);
    EXPECT_EQ(offCard()->serial, QStringLiteral("SN-E2E-0001"));
    EXPECT_EQ(dev.server.requestCount("POST", QStringLiteral("repair/job-sheets")), 0);

    // Back online the sync posts it once and the server's sheet takes its place.
    SyncEngine::shared().monitor()->deliver(true);
    SyncEngine::shared().requestSync(QStringLiteral("manual"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(dev.server.requestCount("POST", QStringLiteral("repair/job-sheets")), 1, 60000);
    const QJsonObject body = dev.server.requests("POST", QStringLiteral("repair/job-sheets")).first().json();
    EXPECT_EQ(body.value("serial_no").toString(), QStringLiteral("SN-E2E-0001"));
    EXPECT_EQ(body.value("contact_id").toInteger(), contactId);
    const auto postedShown = [model, &offCard] {
        bool posted = false;
        for (const RepairListModel::Card& card : model->cards())
            posted = posted || (card.serial == QStringLiteral("SN-E2E-0001") && card.id > 0);
        return posted && !offCard().has_value();
    };
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning(), 60000);
    screen->controller()->reload();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(postedShown(), 60000);
    EXPECT_EQ(dev.server.requestCount("POST", QStringLiteral("repair/job-sheets")), 1);
}

// The label a saved sheet prints, refused by the spooler, says why on the
// list the wizard closes back to, naming the sheet.
TEST_F(RepairWizardEndToEndTest, ALabelTheSpoolerRefusesSaysWhyOnTheListTheWizardClosesTo)
{
    const NoPhoneOnUsb noPhone;
    PrivateCups cups;
    if (!cups.startRefusing())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    PrintSettings& settings = PrintSettings::shared();
    settings.setAutoPrintRepairLabelAfterClose(true);
    settings.setRepairLabelPrinter(QStringLiteral("TestPDF"));
    const auto restore = qScopeGuard([&settings] { settings.setAutoPrintRepairLabelAfterClose(false); });
    apptest::DevShopSignIn dev;

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1100, 700)));
    app.nav().setSection(AppSection::repair);
    RepairListView* screen = nullptr;
    ORBEL_TRY_VERIFY((screen = app.window().findChild<RepairListView*>()) != nullptr);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(screen->findChild<QLabel*>(QStringLiteral("repairSubtitle"))->text(),
                                   QStringLiteral("81 de 81 hojas"), 30000);
    QTest::mouseClick(screen->findChild<QAbstractButton*>(QStringLiteral("newButton")), Qt::LeftButton);
    RepairEditorView* wizard = nullptr;
    ORBEL_TRY_VERIFY((wizard = screen->findChild<RepairEditorView*>()) != nullptr);
    RepairEditorController& c = *wizard->controller();
    ORBEL_TRY_VERIFY(c.location() > 0 && c.status() > 0);
    auto* field = wizard->findChild<QLineEdit*>(QStringLiteral("customerField"));
    ORBEL_TRY_VERIFY(field->isVisible());
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Luis"));
    auto* results = app.window().findChild<QListView*>(QStringLiteral("customerResults"));
    ORBEL_TRY_VERIFY(results->isVisible() && results->model()->rowCount() > 0);
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualRect(results->model()->index(0, 0)).center());
    ORBEL_TRY_VERIFY(c.contact() > 0);
    auto* next = wizard->findChild<QAbstractButton*>(QStringLiteral("editorNextButton"));
    for (int step = 1; step <= 3; ++step) {
        QTest::mouseClick(next, Qt::LeftButton);
        ORBEL_TRY_COMPARE(c.step(), step);
        if (step == 1) {
            auto* serial = wizard->findChild<QLineEdit*>(QStringLiteral("serialField"));
            ORBEL_TRY_VERIFY(serial->isVisible());
            QTest::keyClicks(serial, QStringLiteral("SN-LABEL-0001"));
        }
    }
    QPointer<RepairEditorView> closing = wizard;
    QTest::mouseClick(wizard->findChild<QAbstractButton*>(QStringLiteral("editorSaveButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(closing.isNull());

    auto* notice = screen->findChild<QLabel*>(QStringLiteral("repairPrintNotice"));
    ASSERT_NE(notice, nullptr);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(notice->isVisible() && notice->text().contains(QStringLiteral("no se imprimió")), 90000)
        << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains(QStringLiteral("OFF-")) || notice->text().contains(QStringLiteral("JS")))
        << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains(QStringLiteral("no aceptó el trabajo"))) << notice->text().toStdString();
    apptest::endProgramWork();
}

TEST_F(RepairWizardEndToEndTest, ASheetStartsOfflineWhenTheRepairSectionWasNeverOpenedOnline)
{
    const NoPhoneOnUsb noPhone;
    apptest::DevShopSignIn dev;

    // The launch sync runs at the counter; the repair section stays closed
    // until the network is gone.
    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().lastSyncAt().has_value(), 60000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning(), 60000);
    SyncEngine::shared().monitor()->deliver(false);
    // The server is out of reach from here on.
    dev.server.on("GET", QStringLiteral("repair/job-sheets/metadata"),
                  FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));

    app.nav().setSection(AppSection::repair);
    ORBEL_TRY_VERIFY(app.window().findChild<RepairListView*>() != nullptr);
    auto* screen = app.window().findChild<RepairListView*>();
    QTest::mouseClick(screen->findChild<QAbstractButton*>(QStringLiteral("newButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(screen->findChild<RepairEditorView*>() != nullptr);
    RepairEditorController& c = *screen->findChild<RepairEditorView*>()->controller();
    // "Sucursal" and "Estado" offer the shop's lists, kept by the sync.
    ORBEL_TRY_VERIFY(!c.locations().isEmpty() && !c.statuses().isEmpty());
    EXPECT_EQ(c.location(), activeLocation(app));
    EXPECT_EQ(c.status(), c.statuses().first().id);
}

// The wizard opened from the hub of the development shop, with no phone on
// USB, in a window of `size`.
RepairEditorView* openDevShopWizard(OrbelPosApp& app, QSize size)
{
    if (!apptest::showShell(app, size))
        return nullptr;
    app.nav().setSection(AppSection::repair);
    RepairListView* hub = nullptr;
    if (!QTest::qWaitFor([&] { return (hub = app.window().findChild<RepairListView*>()) != nullptr; }, 10000))
        return nullptr;
    QTest::mouseClick(hub->findChild<QAbstractButton*>(QStringLiteral("newButton")), Qt::LeftButton);
    RepairEditorView* wizard = nullptr;
    if (!QTest::qWaitFor([&] { return (wizard = hub->findChild<RepairEditorView*>()) != nullptr && wizard->isVisible(); },
                         10000))
        return nullptr;
    return wizard;
}

// "@" in the reported problems lists the faults the shop's job sheet
// settings suggest.
TEST_F(RepairWizardEndToEndTest, TheShopsFaultListOpensOnAt)
{
    const NoPhoneOnUsb noPhone;
    apptest::DevShopSignIn dev;

    OrbelPosApp app;
    RepairEditorView* wizard = openDevShopWizard(app, QSize(1100, 700));
    ASSERT_NE(wizard, nullptr);
    RepairEditorController& c = *wizard->controller();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!c.statuses().isEmpty(), 30000);
    c.setStep(2);
    auto* faults = wizard->findChild<RepairTagField*>(QStringLiteral("defectsField"));
    ASSERT_NE(faults, nullptr);
    faults->editor()->setFocus();
    QTest::keyClicks(faults->editor(), QStringLiteral("@"));
    ORBEL_TRY_VERIFY(faults->popover()->isVisible());
    auto* list = faults->popover()->findChild<QListView*>(QStringLiteral("tagList"));
    ASSERT_NE(list, nullptr);
    ORBEL_TRY_VERIFY(list->isVisible());
    QStringList shown;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        shown << list->model()->index(row, 0).data().toString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Pantalla rota")) && shown.contains(QStringLiteral("Se apaga solo")))
        << shown.join(u',').toStdString();
    EXPECT_FALSE(faults->popover()->findChild<QLabel*>(QStringLiteral("tagNoResults"))->isVisible());
    expectBelowWithinThePage(wizard, faults, faults->popover());
    // The list ends with its last row, or scrolls when the page is short.
    QTest::qWait(50);
    const QRect last = list->visualRect(list->model()->index(list->model()->rowCount() - 1, 0));
    EXPECT_TRUE(list->verticalScrollBar()->maximum() > 0 || list->viewport()->height() - last.bottom() <= 2)
        << "an empty row under the list: " << list->viewport()->height() - last.bottom();
}

// A new sheet starts at the location the counter sells for, the one the
// header shows, whichever way the counter came to it.
TEST_F(RepairWizardEndToEndTest, ANewSheetStartsAtTheActiveLocation)
{
    const NoPhoneOnUsb noPhone;
    apptest::DevShopSignIn dev;

    OrbelPosApp app;
    RepairEditorView* wizard = openDevShopWizard(app, QSize(1100, 700));
    ASSERT_NE(wizard, nullptr);
    RepairEditorController& c = *wizard->controller();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(c.location() > 0 && activeLocation(app) > 0, 30000);
    EXPECT_EQ(c.location(), activeLocation(app));
}

// At 1100x700 the customer results open under the customer field and leave
// the header, the step tabs and the footer uncovered.
TEST_F(RepairWizardEndToEndTest, CustomerResultsOpenBelowTheFieldInASmallWindow)
{
    const NoPhoneOnUsb noPhone;
    apptest::DevShopSignIn dev;

    OrbelPosApp app;
    RepairEditorView* wizard = openDevShopWizard(app, QSize(1100, 700));
    ASSERT_NE(wizard, nullptr);
    QWidget& window = app.window();
    ASSERT_EQ(window.size(), QSize(1100, 700));
    auto* field = wizard->findChild<QLineEdit*>(QStringLiteral("customerField"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Lu"));
    auto* results = window.findChild<QListView*>(QStringLiteral("customerResults"));
    ORBEL_TRY_VERIFY(results && results->isVisible() && results->model()->rowCount() > 0);
    auto* popover = window.findChild<RepairPopover*>(QStringLiteral("customerPopover"));
    ASSERT_TRUE(popover && popover->isVisible());
    expectBelowWithinThePage(wizard, field, popover);
    // Its rows are as wide as the list: nothing scrolls sideways.
    QTest::qWait(50); // the list lays its rows out after it is shown
    EXPECT_GT(results->height(), 0);
    EXPECT_FALSE(results->horizontalScrollBar()->isVisible());
    EXPECT_LE(results->visualRect(results->model()->index(0, 0)).width(), results->viewport()->width());
}

TEST_F(RepairWizardEndToEndTest, AnIPhoneOnUsbIsExaminedMatchedAndItsPanicAnalysed)
{
    FakeUsbmuxd& usb = FakeUsbmuxd::machine();
    FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro();
    phone.files.clear();
    phone.files.insert(QStringLiteral("/panic-full-2026-12-10-081500.000.ips"),
                       orbel::test::PanicShop::samplePanic({QStringLiteral("ANS2"), QStringLiteral("PMU")}).toUtf8());
    usb.reset({phone});
    QTemporaryDir noTools;
    DeviceAccess::resetProbeState();
    DeviceAccess::settings().toolFolders = {noTools.path()};
    MobileDeviceProbe::subscribeIfNeeded();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(MobileDeviceProbe::liveDevice() == phone.udid, 30000);

    apptest::DevShopSignIn dev;

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    app.nav().setSection(AppSection::repair);
    ORBEL_TRY_VERIFY(app.window().findChild<RepairListView*>() != nullptr);
    auto* screen = app.window().findChild<RepairListView*>();
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(screen->findChild<QLabel*>(QStringLiteral("repairSubtitle"))->text(),
                                   QStringLiteral("81 de 81 hojas"), 30000);

    QTest::mouseClick(screen->findChild<QAbstractButton*>(QStringLiteral("newButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(screen->findChild<RepairEditorView*>() != nullptr);
    auto* wizard = screen->findChild<RepairEditorView*>();
    RepairEditorController& c = *wizard->controller();
    // Examined at opening: the IMEI, Apple and "Teléfono" from the shop's
    // lists, the iPhone 15 Pro created once in its catalogue.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(c.exam().has_value() && !c.examBusy() && c.model() > 0, 60000);
    EXPECT_EQ(c.titles().at(1), QStringLiteral("Examen USB"));
    EXPECT_EQ(c.serial(), QStringLiteral("356789012345678"));
    EXPECT_EQ(c.brand(), 1);
    EXPECT_EQ(c.device(), 1);
    ORBEL_TRY_COMPARE(dev.server.requestCount("POST", QStringLiteral("device-model")), 1);
    EXPECT_EQ(dev.server.requests("POST", QStringLiteral("device-model")).first().json(),
              (QJsonObject{{"name", "iPhone 15 Pro"}, {"brand_id", 1}, {"device_id", 1}}));
    EXPECT_EQ(dev.server.requestCount("POST", QStringLiteral("brand")), 0);
    EXPECT_EQ(dev.server.requestCount("POST", QStringLiteral("taxonomy")), 0);

    // The exam page: "Leer panic" has the phone's panic analysed by the shop.
    QTest::mouseClick(wizard->findChild<QAbstractButton*>(QStringLiteral("editorNextButton")), Qt::LeftButton);
    ORBEL_TRY_COMPARE(c.step(), 1);
    auto* pull = wizard->findChild<RepairPayButton*>(QStringLiteral("panicButton"));
    ORBEL_TRY_VERIFY(pull && pull->isVisible() && pull->isEnabled());
    QTest::mouseClick(pull, Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!c.panicBusy() && !c.panicMatches().isEmpty(), 60000);
    EXPECT_EQ(dev.server.requestCount("POST", QStringLiteral("panic-analyzer/analyze")), 1);
    EXPECT_TRUE(c.panicStatus().startsWith(QStringLiteral("Panic: "))) << c.panicStatus().toStdString();
    EXPECT_TRUE(c.commentForSave().contains(QStringLiteral("=== PANIC (3) ===")));

    QPointer<RepairEditorView> closing = wizard;
    QTest::mouseClick(wizard->findChild<QAbstractButton*>(QStringLiteral("editorCloseButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(closing.isNull());
    DeviceAccess::resetProbeState();
    DeviceAccess::settings() = DeviceAccess{};
    usb.reset();
}
