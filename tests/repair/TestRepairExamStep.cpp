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
#include "support/FakePhoneFixture.h"
#include "support/FakeUsbmuxd.h"
#include "support/PanicShop.h"
#include "support/QtWait.h"
#include "support/RepairCatalogShop.h"
#include "support/ScreenChecks.h"
#include "support/SignedInAccount.h"
#include "support/ScreenLooks.h"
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

// Plugs a fake iPhone with a single panic log into the fixture, lets the wizard examine it, and
// checks the exam page against both literal texts and the controller's state. SetUp prepares
// account, catalogue, phone and session in that order, openedOnExam builds the window and waits
// for its opening exam, and awaitPull fetches the panic findings. One test follows edits from the
// page into the controller, the other renders the window once per look and measures pixels,
// positions and texts. The fake server and the plugged phone are shared by every window a test
// opens.
int count(const QImage& image, const QRect& area, const QColor& expected, int tolerance = 12)
{
    return orbel::test::colourCount(image, area, expected, tolerance);
}

// Translates the widget's rectangle into root's coordinates, because the screenshot is taken of
// the whole window and a widget's own geometry is relative to its parent.
QRect rectIn(QWidget* widget, QWidget* root)
{
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

} // namespace

class RepairExamStepTest : public orbel::test::FakePhoneFixture {
protected:
    // Order matters here: account, rights, server replies and phone are all in place before the
    // session is built. A failed ASSERT ends SetUp early, and GoogleTest then skips the test body
    // but still runs TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(orbel::test::signInAccount(server, QStringLiteral("tok-pagina")));
        orbel::test::grantAllRights();
        resetPhones();
        jobSheets = PanicShop::seedJobSheets();
        panic = std::make_unique<PanicShop>(server, jobSheets);
        // The catalogue already holds the phone's exact brand, device and model (ids 1, 1 and 12),
        // so the exam can settle on an existing model and openedOnExam can wait for a model id
        // other than 0.
        catalog = std::make_unique<RepairCatalogShop>(
            server, QList<QJsonObject>{QJsonObject{{"id", 1}, {"name", "Apple"}}},
            QList<QJsonObject>{QJsonObject{{"id", 1}, {"name", "Teléfono"}}},
            QList<QJsonObject>{QJsonObject{{"id", 12}, {"name", "iPhone 15 Pro"}, {"brand_id", 1}}});
        // The lists are built inside the handler, so a request gets the catalogue as it stands at
        // that moment rather than a copy taken during SetUp.
        server.on("GET", "repair/job-sheets/metadata", [this](const FakeBackend::Request&) {
            return FakeBackend::Reply::json(QJsonObject{
                {"data", QJsonObject{{"locations", QJsonArray{QJsonObject{{"id", 1}, {"name", "Tienda Central"}}}},
                                     {"statuses", QJsonArray{QJsonObject{{"id", 2}, {"name", "Recibido"}}}},
                                     {"brands", catalog->brandArray()},
                                     {"devices", catalog->deviceArray()},
                                     {"models", catalog->modelArray()}}}});
        });
        FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro();
        // The stock files are dropped so that the panic log inserted next is the one file on the
        // phone. Its two causes, "tristar" and "AGX", are where the two findings expected by the
        // tests come from.
        phone.files.clear();
        phone.files.insert(QStringLiteral("/panic-full-2026-12-01-101010.ips"),
                           PanicShop::samplePanic({"tristar", "AGX"}).toUtf8());
        plugIn(phone);
        session = std::make_unique<AuthSession>();
    }
    // The session goes before the phones are released. Every pointer is reset or destroyed after
    // the test's own window, which is a local of the test body.
    void TearDown() override
    {
        orbel::test::restoreAppearance();
        session.reset();
        releasePhones();
    }

    // The wizard shown with the phone attached, once its opening exam ended,
    // on its exam step.
    std::unique_ptr<RepairEditorView> openedOnExam()
    {
        // The caller owns the returned window. The checks in this helper are EXPECT and not ASSERT
        // because GoogleTest's fatal assertions need a function returning void, so after a timeout
        // the helper carries on and still returns the window.
        auto view = std::make_unique<RepairEditorView>(*session, [] {});
        // Tall enough for the three cards, the panic findings included.
        view->resize(1200, 2150);
        view->show();
        RepairEditorController* c = view->controller();
        // Three conditions together: an exam result exists, no exam is running, and the catalogue
        // model has been matched. Moving to the exam step earlier would show a page whose fields
        // are still being filled.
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
        // The page must already be in the window, so call this after openedOnExam. The wait ends
        // at exactly two findings, the number of causes written into the log by SetUp.
        auto* page = view->findChild<RepairExamStep*>(QStringLiteral("repairExamStep"));
        QTest::mouseClick(page->findChild<RepairPayButton*>(QStringLiteral("panicButton")), Qt::LeftButton);
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(page->findChildren<QWidget*>(QStringLiteral("panicFinding")).size(), 2, 30000);
    }

    // Declared first and so destroyed last: the panic shop and the catalogue are built on this
    // server and must not outlive it.
    FakeBackend server;
    QList<QJsonObject> jobSheets;
    std::unique_ptr<PanicShop> panic;
    std::unique_ptr<RepairCatalogShop> catalog;
    std::unique_ptr<AuthSession> session;
};

TEST_F(RepairExamStepTest, ShowsTheExamAndHandsEditsBack)
{
    std::unique_ptr<RepairEditorView> view = openedOnExam();
    RepairEditorController* c = view->controller();
    auto* page = view->findChild<RepairExamStep*>(QStringLiteral("repairExamStep"));
    // Looks the label up again at each call, so it reads the text of the moment and can be used
    // inside the waiting macros. The named label has to exist.
    const auto label = [page](const char* name) { return page->findChild<QLabel*>(QLatin1String(name))->text(); };

    EXPECT_EQ(label("usbDeviceLine"), QStringLiteral("iPhone de Ana"));
    // Compared with the controller's own label instead of a literal, so the check is that page and
    // controller agree.
    EXPECT_EQ(label("usbHintLine"), c->usb().modelLabel());
    EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("examSerialField"))->text(), QStringLiteral("356789012345678"));
    EXPECT_EQ(page->findChild<OrbelRepairSelect*>(QStringLiteral("examBrandSelect"))->selectedName(), QStringLiteral("Apple"));
    EXPECT_EQ(page->findChild<OrbelRepairSelect*>(QStringLiteral("examDeviceSelect"))->selectedName(), QStringLiteral("Teléfono"));
    EXPECT_EQ(page->findChild<OrbelRepairSelect*>(QStringLiteral("examModelSelect"))->selectedName(), QStringLiteral("iPhone 15 Pro"));
    EXPECT_EQ(label("examTitleLine"), QStringLiteral("iPhone de Ana · iPhone 15 Pro · IMEI 356789012345678"));
    // The catalogue had the model, so no request to create one may have been sent.
    EXPECT_EQ(server.requestCount("POST", "device-model"), 0);
    // Readings: health and cycles first, at most twelve value rows after them.
    const QList<QWidget*> readings = page->findChildren<QWidget*>(QStringLiteral("examReading"));
    // Fatal on purpose: the next checks call first() on this list, which needs at least one
    // element.
    ASSERT_GE(readings.size(), 3);
    // Laid out once the event loop has run.
    ORBEL_TRY_VERIFY(orbel::test::visibleTexts(readings.first()).contains(QStringLiteral("Salud / edad batería")));
    EXPECT_TRUE(orbel::test::visibleTexts(readings.first()).contains(QStringLiteral("92%")));
    // The upper bound is 17 rows: the twelve value rows allowed plus five others.
    EXPECT_LE(readings.size(), 5 + 12);

    // "AUTO" on what the phone judged, a chip press stores the outcome and
    // the verdict follows it.
    QWidget* charge = page->findChild<QWidget*>(QStringLiteral("examCheck_charge"));
    EXPECT_TRUE(charge->findChild<QLabel*>(QStringLiteral("autoBadge"))->isVisible());
    // The counterpart of the charge check: the badge exists on this tile too but stays hidden,
    // since the phone gave no judgement on the speaker.
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("examCheck_speaker"))->findChild<QLabel*>(QStringLiteral("autoBadge"))->isVisible());
    QWidget* display = page->findChild<QWidget*>(QStringLiteral("examCheck_display"));
    // Pressing "no" is stored as "damaged", a different word from the button's name. It is read
    // back without waiting, so the controller has to take the press synchronously.
    QTest::mouseClick(display->findChild<QAbstractButton*>(QStringLiteral("choice_no")), Qt::LeftButton);
    EXPECT_EQ(c->examHardware().value("display"), "damaged");
    // Copies the outcomes into the hash type that build() takes. The expected verdict is then
    // computed from the same exam plus the new mark, so a banner that was not refreshed after the
    // press would differ.
    QHash<QString, QString> marks;
    for (auto it = c->examHardware().cbegin(); it != c->examHardware().cend(); ++it)
        marks.insert(it.key(), it.value());
    EXPECT_EQ(page->findChild<OrbelUSBVerdictBanner*>(QStringLiteral("examVerdict"))->verdict(), OrbelUSBVerdict::build(c->exam(), marks));

    // Typing over the serial reaches the wizard.
    auto* serial = page->findChild<QLineEdit*>(QStringLiteral("examSerialField"));
    // The field still holds the number read from the phone. Without clearing it, the typed keys
    // would be added to those fifteen digits.
    serial->clear();
    QTest::keyClicks(serial, QStringLiteral("F2LXK0ABCDEF"));
    EXPECT_EQ(c->serial(), QStringLiteral("F2LXK0ABCDEF"));

    // The panic pull from its button: findings listed under the status.
    auto* pull = page->findChild<RepairPayButton*>(QStringLiteral("panicButton"));
    // A disabled button ignores the click, so stopping here avoids a thirty-second wait with a
    // misleading failure.
    ASSERT_TRUE(pull->isEnabled());
    QTest::mouseClick(pull, Qt::LeftButton);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(label("panicStatusLine"), QStringLiteral("Panic: 2 hallazgo(s). Se imprimen con la hoja."), 30000);
    ORBEL_TRY_COMPARE(page->findChildren<QWidget*>(QStringLiteral("panicFinding")).size(), 2);
    ORBEL_TRY_VERIFY(orbel::test::visibleTexts(page->findChildren<QWidget*>(QStringLiteral("panicFinding")).first())
                         .contains(QStringLiteral("1. Tristar charge IC")));

    // "Volver a leer" runs the exam again; the button says so meanwhile.
    auto* reread = page->findChild<RepairPayButton*>(QStringLiteral("rereadButton"));
    QTest::mouseClick(reread, Qt::LeftButton);
    // These three checks come straight after the click with no wait between, because the busy
    // texts last just until the exam ends.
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
    // Done once, ahead of the loop, so that each look is put on an application already prepared
    // for it.
    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        SCOPED_TRACE(look.name());
        // The look is worn before the window is created, so its widgets are built in that language
        // and colour scheme. Each pass opens a new window and repeats both the exam and the panic
        // pull.
        orbel::test::wear(look);
        std::unique_ptr<RepairEditorView> view = openedOnExam();
        auto* page = view->findChild<RepairExamStep*>(QStringLiteral("repairExamStep"));
        awaitPull(view.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Lets pending layout and paint events run, so the picture shows the findings that have
        // just arrived in their final places.
        QCoreApplication::processEvents();
        // The picture covers the whole window, which is why the areas below are expressed in the
        // window's coordinates.
        const QImage shot = orbel::test::renderWithPopups(view.get());
        EXPECT_FALSE(orbel::test::saveScreenshot(shot, QStringLiteral(ORBEL_SCREENSHOT_DIR),
                                                 QStringLiteral("repair-exam-%1-%2").arg(look.modeName, look.langName))
                         .isEmpty());

        // The green dot of a connected phone.
        QWidget* dot = page->findChild<QWidget*>(QStringLiteral("usbDot"));
        // Asks for more than 20 matching pixels inside the dot's square, not a full match, since a
        // round dot leaves the corners uncovered and has softened edges.
        EXPECT_GT(count(shot, rectIn(dot, view.get()), RepairExamStep::usbDotColor(true, dark)), 20);
        // The function tiles on the scheme's tile colour.
        const QRect tile = rectIn(page->findChild<QWidget*>(QStringLiteral("examCheck_speaker")), view.get());
        // A tighter tolerance of 6 replaces the default 12. More than a third of the tile must
        // match, leaving room for text and buttons: a tile of 300 by 60 has 18000 pixels and needs
        // over 6000.
        EXPECT_GT(count(shot, tile, RepairExamStep::tileColor(dark), 6), tile.width() * tile.height() / 3);
        // The verdict banner and two panic findings are drawn.
        EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("examVerdict"))->isVisible());
        EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("panicFinding")).size(), 2);
        // Arabic mirrors the status row: the re-read button is left of the dot.
        QWidget* reread = page->findChild<QWidget*>(QStringLiteral("rereadButton"));
        // Compares two booleans, so both directions are tested: the button must be left of the dot
        // in Arabic and must not be in Spanish. Both positions are mapped to the window because
        // the widgets may have different parents.
        EXPECT_EQ(reread->mapTo(view.get(), QPoint(0, 0)).x() < dot->mapTo(view.get(), QPoint(0, 0)).x(),
                  look.lang == AppLang::ar);
        // The page's offset in the window is passed along so that its texts are looked up at the
        // right place in the picture.
        const QList<orbel::test::ScreenFinding> faint = orbel::test::contrastFindings(page, shot, page->mapTo(view.get(), QPoint(0, 0)));
        EXPECT_TRUE(faint.isEmpty()) << orbel::test::describe(faint);
        const QList<orbel::test::ScreenFinding> clipped = orbel::test::clippedTexts(page);
        EXPECT_TRUE(clipped.isEmpty()) << orbel::test::describe(clipped);
    }
}
