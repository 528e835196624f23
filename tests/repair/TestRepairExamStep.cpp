// The wizard's exam page in the real wizard window, driven offscreen with
// the fake phone and FakeBackend: what it shows after the exam, the checks
// and the panic pull from its buttons, and screenshots in light and dark,
// Spanish and Arabic, checked for what they must show.
#include "backend/AuthSession.h"
#include "device/DeviceAccess.h"
#include "device/MobileDeviceProbe_p.h"
#include "device/OrbelUSBVerdict.h"
#include "device/OrbelUSBVerdictBanner.h"
#include "device/PanicUSBMonitor.h"
#include "repair/OrbelRepairSelect.h"
#include "repair/RepairEditorController.h"
#include "repair/RepairEditorView.h"
#include "repair/RepairExamStep.h"
#include "repair/RepairPayButton.h"
#include "support/FakeBackend.h"
#include "support/FakeUsbmuxd.h"
#include "support/PanicShop.h"
#include "support/QtWait.h"
#include "support/RepairCatalogShop.h"
#include "support/ScreenChecks.h"
#include "support/SignedInAccount.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/AppThemeMode.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using orbel::test::FakeBackend;
using orbel::test::FakeUsbmuxd;
using orbel::test::PanicShop;
using orbel::test::RepairCatalogShop;

namespace {

int count(const QImage& image, const QRect& area, const QColor& expected, int tolerance = 12)
{
    int hits = 0;
    for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
        for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - expected.red()) < tolerance && std::abs(c.green() - expected.green()) < tolerance
                && std::abs(c.blue() - expected.blue()) < tolerance)
                ++hits;
        }
    }
    return hits;
}

QRect rectIn(QWidget* widget, QWidget* root)
{
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

} // namespace

class RepairExamStepTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_usbmux = new FakeUsbmuxd;
        qputenv("USBMUXD_SOCKET_ADDRESS", s_usbmux->address().toLocal8Bit());
    }
    static void TearDownTestSuite()
    {
        DeviceAccess::resetProbeState();
        delete s_usbmux;
        s_usbmux = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(orbel::test::signInAccount(server, QStringLiteral("tok-pagina")));
        orbel::test::grantAllRights();
        DeviceAccess::resetProbeState();
        DeviceAccess::settings() = DeviceAccess{};
        DeviceAccess::settings().toolFolders = {m_tools.path()};
        DeviceAccess::settings().usbmuxdTimeoutMs = 1000;
        jobSheets = PanicShop::seedJobSheets();
        panic = std::make_unique<PanicShop>(server, jobSheets);
        catalog = std::make_unique<RepairCatalogShop>(
            server, QList<QJsonObject>{QJsonObject{{"id", 1}, {"name", "Apple"}}},
            QList<QJsonObject>{QJsonObject{{"id", 1}, {"name", "Teléfono"}}},
            QList<QJsonObject>{QJsonObject{{"id", 12}, {"name", "iPhone 15 Pro"}, {"brand_id", 1}}});
        server.on("GET", "repair/job-sheets/metadata", [this](const FakeBackend::Request&) {
            return FakeBackend::Reply::json(QJsonObject{
                {"data", QJsonObject{{"locations", QJsonArray{QJsonObject{{"id", 1}, {"name", "Tienda Central"}}}},
                                     {"statuses", QJsonArray{QJsonObject{{"id", 2}, {"name", "Recibido"}}}},
                                     {"brands", catalog->brandArray()},
                                     {"devices", catalog->deviceArray()},
                                     {"models", catalog->modelArray()}}}});
        });
        FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro();
        phone.files.clear();
        phone.files.insert(QStringLiteral("/panic-full-2026-12-01-101010.ips"),
                           PanicShop::samplePanic({"tristar", "AGX"}).toUtf8());
        s_usbmux->reset({phone});
        MobileDeviceProbe::subscribeIfNeeded();
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(MobileDeviceProbe::liveDevice() == phone.udid, 30000);
        session = std::make_unique<AuthSession>();
    }
    void TearDown() override
    {
        AppAppearance::shared().setMode(AppThemeMode::light);
        AppAppearance::shared().setLanguage(AppLang::es);
        session.reset();
        DeviceAccess::resetProbeState();
        DeviceAccess::settings() = DeviceAccess{};
    }

    // The wizard shown with the phone attached, once its opening exam ended,
    // on its exam step.
    std::unique_ptr<RepairEditorView> openedOnExam()
    {
        auto view = std::make_unique<RepairEditorView>(*session, [] {});
        // Tall enough for the three cards, the panic findings included.
        view->resize(1200, 2150);
        view->show();
        RepairEditorController* c = view->controller();
        EXPECT_TRUE(QTest::qWaitFor([c] { return c->exam().has_value() && !c->examBusy() && c->model() != 0; }, 60000));
        c->setStep(1);
        EXPECT_TRUE(QTest::qWaitFor([&view] {
            auto* page = view->findChild<RepairExamStep*>(QStringLiteral("repairExamStep"));
            return page && page->isVisible();
        }));
        return view;
    }

    // Pulls the phone's panic from the page's button and waits for the findings.
    static void awaitPull(RepairEditorView* view)
    {
        auto* page = view->findChild<RepairExamStep*>(QStringLiteral("repairExamStep"));
        QTest::mouseClick(page->findChild<RepairPayButton*>(QStringLiteral("panicButton")), Qt::LeftButton);
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(page->findChildren<QWidget*>(QStringLiteral("panicFinding")).size(), 2, 30000);
    }

    static FakeUsbmuxd* s_usbmux;
    FakeBackend server;
    QList<QJsonObject> jobSheets;
    std::unique_ptr<PanicShop> panic;
    std::unique_ptr<RepairCatalogShop> catalog;
    std::unique_ptr<AuthSession> session;
    QTemporaryDir m_tools;
};
FakeUsbmuxd* RepairExamStepTest::s_usbmux = nullptr;

TEST_F(RepairExamStepTest, ShowsTheExamAndHandsEditsBack)
{
    std::unique_ptr<RepairEditorView> view = openedOnExam();
    RepairEditorController* c = view->controller();
    auto* page = view->findChild<RepairExamStep*>(QStringLiteral("repairExamStep"));
    const auto label = [page](const char* name) { return page->findChild<QLabel*>(QLatin1String(name))->text(); };

    EXPECT_EQ(label("usbDeviceLine"), QStringLiteral("iPhone de Ana"));
    EXPECT_EQ(label("usbHintLine"), c->usb().modelLabel());
    EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("examSerialField"))->text(), QStringLiteral("356789012345678"));
    EXPECT_EQ(page->findChild<OrbelRepairSelect*>(QStringLiteral("examBrandSelect"))->selectedName(), QStringLiteral("Apple"));
    EXPECT_EQ(page->findChild<OrbelRepairSelect*>(QStringLiteral("examDeviceSelect"))->selectedName(), QStringLiteral("Teléfono"));
    EXPECT_EQ(page->findChild<OrbelRepairSelect*>(QStringLiteral("examModelSelect"))->selectedName(), QStringLiteral("iPhone 15 Pro"));
    EXPECT_EQ(label("examTitleLine"), QStringLiteral("iPhone de Ana · iPhone 15 Pro · IMEI 356789012345678"));
    EXPECT_EQ(server.requestCount("POST", "device-model"), 0);
    // Readings: health and cycles first, at most twelve value rows after them.
    const QList<QWidget*> readings = page->findChildren<QWidget*>(QStringLiteral("examReading"));
    ASSERT_GE(readings.size(), 3);
    // Laid out once the event loop has run.
    ORBEL_TRY_VERIFY(orbel::test::visibleTexts(readings.first()).contains(QStringLiteral("Salud / edad batería")));
    EXPECT_TRUE(orbel::test::visibleTexts(readings.first()).contains(QStringLiteral("92%")));
    EXPECT_LE(readings.size(), 5 + 12);

    // "AUTO" on what the phone judged, a chip press stores the outcome and
    // the verdict follows it.
    QWidget* charge = page->findChild<QWidget*>(QStringLiteral("examCheck_charge"));
    EXPECT_TRUE(charge->findChild<QLabel*>(QStringLiteral("autoBadge"))->isVisible());
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("examCheck_speaker"))->findChild<QLabel*>(QStringLiteral("autoBadge"))->isVisible());
    QWidget* display = page->findChild<QWidget*>(QStringLiteral("examCheck_display"));
    QTest::mouseClick(display->findChild<QAbstractButton*>(QStringLiteral("choice_no")), Qt::LeftButton);
    EXPECT_EQ(c->examHardware().value("display"), "damaged");
    QHash<QString, QString> marks;
    for (auto it = c->examHardware().cbegin(); it != c->examHardware().cend(); ++it)
        marks.insert(it.key(), it.value());
    EXPECT_EQ(page->findChild<OrbelUSBVerdictBanner*>(QStringLiteral("examVerdict"))->verdict(), OrbelUSBVerdict::build(c->exam(), marks));

    // Typing over the serial reaches the wizard.
    auto* serial = page->findChild<QLineEdit*>(QStringLiteral("examSerialField"));
    serial->clear();
    QTest::keyClicks(serial, QStringLiteral("F2LXK0ABCDEF"));
    EXPECT_EQ(c->serial(), QStringLiteral("F2LXK0ABCDEF"));

    // The panic pull from its button: findings listed under the status.
    auto* pull = page->findChild<RepairPayButton*>(QStringLiteral("panicButton"));
    ASSERT_TRUE(pull->isEnabled());
    QTest::mouseClick(pull, Qt::LeftButton);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(label("panicStatusLine"), QStringLiteral("Panic: 2 hallazgo(s). Se imprimen con la hoja."), 30000);
    ORBEL_TRY_COMPARE(page->findChildren<QWidget*>(QStringLiteral("panicFinding")).size(), 2);
    ORBEL_TRY_VERIFY(orbel::test::visibleTexts(page->findChildren<QWidget*>(QStringLiteral("panicFinding")).first())
                         .contains(QStringLiteral("1. Tristar charge IC")));

    // "Volver a leer" runs the exam again; the button says so meanwhile.
    auto* reread = page->findChild<RepairPayButton*>(QStringLiteral("rereadButton"));
    QTest::mouseClick(reread, Qt::LeftButton);
    EXPECT_EQ(reread->text(), QStringLiteral("Leyendo…"));
    EXPECT_FALSE(reread->isEnabled());
    EXPECT_EQ(label("usbHintLine"), QStringLiteral("Leyendo IMEI, marca y modelo…"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!c->examBusy(), 60000);
    EXPECT_EQ(reread->text(), QStringLiteral("Volver a leer"));
    // The technician's mark survives a new reading.
    EXPECT_EQ(c->examHardware().value("display"), "damaged");
}

TEST_F(RepairExamStepTest, ScreenshotsLightDarkSpanishArabic)
{
    AppAppearance::installOnApplication();
    const std::pair<AppThemeMode, const char*> modes[] = {{AppThemeMode::light, "light"}, {AppThemeMode::dark, "dark"}};
    const std::pair<AppLang, const char*> langs[] = {{AppLang::es, "es"}, {AppLang::ar, "ar"}};
    for (const auto& [mode, modeName] : modes) {
        for (const auto& [lang, langName] : langs) {
            const bool dark = mode == AppThemeMode::dark;
            SCOPED_TRACE(std::string(modeName) + "-" + langName);
            AppAppearance::shared().setMode(mode);
            AppAppearance::shared().setLanguage(lang);
            QCoreApplication::processEvents();
            std::unique_ptr<RepairEditorView> view = openedOnExam();
            auto* page = view->findChild<RepairExamStep*>(QStringLiteral("repairExamStep"));
            awaitPull(view.get());
            (void)QTest::qWaitForWindowExposed(view.get());
            QCoreApplication::processEvents();
            const QImage shot = orbel::test::renderWithPopups(view.get());
            EXPECT_FALSE(orbel::test::saveScreenshot(shot, QStringLiteral(ORBEL_SCREENSHOT_DIR),
                                                     QStringLiteral("repair-exam-%1-%2").arg(modeName, langName))
                             .isEmpty());

            // The green dot of a connected phone.
            QWidget* dot = page->findChild<QWidget*>(QStringLiteral("usbDot"));
            EXPECT_GT(count(shot, rectIn(dot, view.get()), RepairExamStep::usbDotColor(true, dark)), 20);
            // The function tiles on the scheme's tile colour.
            const QRect tile = rectIn(page->findChild<QWidget*>(QStringLiteral("examCheck_speaker")), view.get());
            EXPECT_GT(count(shot, tile, RepairExamStep::tileColor(dark), 6), tile.width() * tile.height() / 3);
            // The verdict banner and two panic findings are drawn.
            EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("examVerdict"))->isVisible());
            EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("panicFinding")).size(), 2);
            // Arabic mirrors the status row: the re-read button is left of the dot.
            QWidget* reread = page->findChild<QWidget*>(QStringLiteral("rereadButton"));
            EXPECT_EQ(reread->mapTo(view.get(), QPoint(0, 0)).x() < dot->mapTo(view.get(), QPoint(0, 0)).x(),
                      lang == AppLang::ar);
            const QList<orbel::test::ScreenFinding> faint = orbel::test::contrastFindings(page, shot, page->mapTo(view.get(), QPoint(0, 0)));
            EXPECT_TRUE(faint.isEmpty()) << orbel::test::describe(faint);
            const QList<orbel::test::ScreenFinding> clipped = orbel::test::clippedTexts(page);
            EXPECT_TRUE(clipped.isEmpty()) << orbel::test::describe(clipped);
        }
    }
}
