// The job sheet wizard's phone work against the fake phone (a fake usbmuxd
// spoken to by the real device library) and FakeBackend: the exam at opening
// and on replug, what it writes into the wizard's fields and marks, runs
// that queue instead of overlapping, the panic pull with its analysis, and
// the blocks the save writes.
#include "backend/AuthSession.h"
#include "backend/WriteOutcome.h"
#include "device/DeviceAccess.h"
#include "device/HardwareExamCatalog.h"
#include "device/MobileDeviceProbe_p.h"
#include "device/PanicUSBMonitor.h"
#include "repair/RepairEditorController.h"
#include "repair/RepairEditorView.h"
#include "repair/RepairWizardExam.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/FakePhoneFixture.h"
#include "support/FakeUsbmuxd.h"
#include "support/PanicShop.h"
#include "support/QtWait.h"
#include "support/RepairCatalogShop.h"
#include "support/SignedInAccount.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using orbel::test::FakeUsbmuxd;
using orbel::test::PanicShop;
using orbel::test::RepairCatalogShop;

namespace {

const QString kToken = QStringLiteral("tok-examen");

// The fake iPhone 15 Pro with a battery of `health` percent (none: no gas
// gauge at all), its IMEI or none, charging or not.
FakeUsbmuxd::Phone phone(std::optional<int> health, bool withImei = true, bool charging = true,
                         const QString& udid = QStringLiteral("00008130-001A2B3C4D5E6F70"))
{
    FakeUsbmuxd::Phone p = FakeUsbmuxd::iphone15Pro(udid);
    if (health) {
        p.diagnostics.insert(QStringLiteral("GasGauge"),
                             QVariantMap{{QStringLiteral("Status"), QStringLiteral("Success")},
                                         {QStringLiteral("Diagnostics"),
                                          QVariantMap{{QStringLiteral("GasGauge"),
                                                       QVariantMap{{QStringLiteral("CycleCount"), qint64(431)},
                                                                   {QStringLiteral("DesignCapacity"), qint64(1000)},
                                                                   {QStringLiteral("FullChargeCapacity"), qint64(*health * 10)}}}}}});
    } else {
        p.diagnostics.remove(QStringLiteral("GasGauge"));
    }
    if (!withImei)
        p.domains[QString()].remove(QStringLiteral("InternationalMobileEquipmentIdentity"));
    p.domains[QStringLiteral("com.apple.mobile.battery")][QStringLiteral("BatteryIsCharging")] = charging;
    return p;
}

} // namespace

class RepairWizardExamTest : public orbel::test::FakePhoneFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(orbel::test::signInAccount(server, kToken));
        orbel::test::grantAllRights();
        resetPhones();
        jobSheets = PanicShop::seedJobSheets();
        panic = std::make_unique<PanicShop>(server, jobSheets);
        catalog = std::make_unique<RepairCatalogShop>(
            server, QList<QJsonObject>{QJsonObject{{"id", 1}, {"name", "Apple"}}, QJsonObject{{"id", 2}, {"name", "Samsung"}}},
            QList<QJsonObject>{QJsonObject{{"id", 1}, {"name", "Teléfono"}}, QJsonObject{{"id", 2}, {"name", "Tableta"}}},
            QList<QJsonObject>{QJsonObject{{"id", 12}, {"name", "iPhone 13"}, {"brand_id", 1}}});
        makeController();
    }
    void TearDown() override
    {
        editor.reset();
        session.reset();
        SyncEngine::shared().monitor()->deliver(true);
        releasePhones();
    }

    // A wizard with the catalogue's lists, its exam parts installed.
    void makeController()
    {
        editor.reset();
        session = std::make_unique<AuthSession>();
        editor = std::make_unique<RepairEditorController>(*session);
        editor->setBrands(RepairEditorController::opts(catalog->brandArray()));
        editor->setDevices(RepairEditorController::opts(catalog->deviceArray()));
        editor->setModels(RepairEditorController::opts(catalog->modelArray()));
        wizard = RepairEditorView::installExamParts(*editor);
    }
    // The phone alone on USB; a probe already listening hears it arrive.
    void attach(const FakeUsbmuxd::Phone& p)
    {
        s_usbmux->reset();
        s_usbmux->attach(p);
        MobileDeviceProbe::subscribeIfNeeded();
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(MobileDeviceProbe::liveDevice() == p.udid, 30000);
    }
    void detach()
    {
        s_usbmux->reset();
        DeviceAccess::resetProbeState();
    }
    int catalogPosts() const
    {
        return server.requestCount("POST", "brand") + server.requestCount("POST", "taxonomy")
            + server.requestCount("POST", "device-model");
    }

    FakeBackend server;
    QList<QJsonObject> jobSheets;
    std::unique_ptr<PanicShop> panic;
    std::unique_ptr<RepairCatalogShop> catalog;
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<RepairEditorController> editor;
    RepairWizardExam* wizard = nullptr;
};

TEST_F(RepairWizardExamTest, ExamFillsImeiMarksAndCatalogue)
{
    attach(phone(79));
    editor->setSerial(QStringLiteral("TYPED-123"));
    editor->setExamMark(QStringLiteral("display"), QStringLiteral("damaged"));
    awaitTask(editor->runWizardExam());

    ASSERT_TRUE(editor->exam());
    EXPECT_FALSE(editor->examBusy());
    EXPECT_TRUE(editor->showExam());
    // The IMEI replaces what was typed.
    EXPECT_EQ(editor->serial(), QStringLiteral("356789012345678"));
    EXPECT_EQ(editor->examHardware().value("battery"), "damaged");
    EXPECT_EQ(editor->examHardware().value("charge"), "good");
    // Marks were not empty, so nothing was seeded; the technician's mark stays.
    EXPECT_EQ(editor->examHardware().value("display"), "damaged");
    EXPECT_FALSE(editor->examHardware().contains("speaker"));
    EXPECT_EQ(editor->brand(), 1);
    EXPECT_EQ(editor->device(), 1); // "Teléfono" is an iPhone's synonym
    ASSERT_EQ(server.requestCount("POST", "device-model"), 1);
    EXPECT_EQ(server.requests("POST", "device-model").first().json(),
              (QJsonObject{{"name", "iPhone 15 Pro"}, {"brand_id", 1}, {"device_id", 1}}));
    EXPECT_EQ(editor->model(), catalog->models.last().value("id").toInteger());
    EXPECT_EQ(catalogPosts(), 1);
}

TEST_F(RepairWizardExamTest, BatteryHealthChargingAndSerialRules)
{
    const struct {
        const char* what;
        std::optional<int> health;
        bool imei;
        bool charging;
        const char* typed;
        const char* battery; // expected mark
        const char* charge;
        const char* serial;
    } cases[] = {
        {"79 is damaged", 79, true, true, "", "damaged", "good", "356789012345678"},
        {"80 is good", 80, true, true, "", "good", "good", "356789012345678"},
        {"no health, not charging: marks stay", std::nullopt, false, false, "", "not_applicable", "not_applicable",
         "F2LXK0ABCDEF"},
        {"no IMEI keeps a typed serial", 90, false, false, "TYPED-9", "good", "not_applicable", "TYPED-9"},
        {"no IMEI fills a blank serial", 90, false, true, " \t ", "good", "good", "F2LXK0ABCDEF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        detach();
        attach(phone(c.health, c.imei, c.charging));
        makeController();
        editor->setSerial(QString::fromUtf8(c.typed));
        awaitTask(editor->runWizardExam());
        ASSERT_TRUE(editor->exam());
        // A first exam starts from fifteen "not_applicable" marks.
        for (const auto& test : HardwareExamCatalog::tests())
            EXPECT_TRUE(editor->examHardware().contains(test.key)) << test.key.toStdString();
        EXPECT_EQ(editor->examHardware().value("battery"), c.battery);
        EXPECT_EQ(editor->examHardware().value("charge"), c.charge);
        EXPECT_EQ(editor->serial(), c.serial);
    }
}

TEST_F(RepairWizardExamTest, ExamOnReplugAndNothingAfterUnplug)
{
    editor->usb().start();
    editor->setSerial(QStringLiteral("TYPED-1"));
    // Plugging a phone in starts an exam by itself.
    attach(phone(88));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(editor->exam().has_value() && !editor->examBusy(), 60000);
    EXPECT_EQ(editor->lastUSBSignature(), QStringLiteral("00008130-001A2B3C4D5E6F70"));
    EXPECT_EQ(editor->serial(), QStringLiteral("356789012345678"));
    const qint64 model = editor->model();
    EXPECT_GT(model, 0);
    editor->setExamMark(QStringLiteral("mic"), QStringLiteral("damaged"));

    // Unplugged: the empty signature is remembered, no exam starts.
    s_usbmux->detach(QStringLiteral("00008130-001A2B3C4D5E6F70"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!editor->usb().connected(), 30000);
    EXPECT_EQ(editor->lastUSBSignature(), QString());
    EXPECT_TRUE(editor->exam().has_value());
    EXPECT_TRUE(editor->showExam()); // the held exam keeps the exam page

    // A read without a phone drops the exam and keeps everything else.
    awaitTask(editor->runWizardExam());
    EXPECT_FALSE(editor->exam());
    EXPECT_FALSE(editor->showExam());
    EXPECT_EQ(editor->serial(), QStringLiteral("356789012345678"));
    EXPECT_EQ(editor->examHardware().value("mic"), "damaged");
    EXPECT_EQ(editor->examHardware().value("battery"), "good");
    EXPECT_EQ(editor->model(), model);

    // Another phone: a second exam by itself.
    attach(phone(70, false, false, QStringLiteral("00008130-00FFEEDDCCBBAA99")));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(editor->exam().has_value() && !editor->examBusy(), 60000);
    EXPECT_EQ(editor->lastUSBSignature(), QStringLiteral("00008130-00FFEEDDCCBBAA99"));
    EXPECT_EQ(editor->examHardware().value("battery"), "damaged");
    EXPECT_EQ(editor->serial(), QStringLiteral("356789012345678"));
    editor->usb().stop();
}

TEST_F(RepairWizardExamTest, RunsAreSerialisedWithoutDuplicateCreations)
{
    editor->setBrands({});
    editor->setDevices({});
    editor->setModels({});
    attach(phone(85));
    // The opening's exam and a replug's exam at once.
    auto first = editor->runWizardExam();
    auto second = editor->runWizardExam();
    EXPECT_TRUE(editor->examBusy());
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!editor->examBusy(), 60000);
    // Apple and the model are created once; the device type comes from the
    // server's catalogue ("Teléfono"), merged in before matching.
    EXPECT_EQ(server.requestCount("POST", "brand"), 1);
    EXPECT_EQ(server.requestCount("POST", "taxonomy"), 0);
    EXPECT_EQ(server.requestCount("POST", "device-model"), 1);
    EXPECT_GT(editor->brand(), 0);
    EXPECT_GT(editor->device(), 0);
    EXPECT_GT(editor->model(), 0);
    // The queued exam ran too: the phone was read twice.
    EXPECT_GE(s_usbmux->count(QStringLiteral("diag:GasGauge")), 2);

    // Matching again finds what the first run made.
    server.clearRequests();
    awaitTask(editor->matchOrCreateCatalog(*editor->exam()));
    EXPECT_EQ(catalogPosts(), 0);
}

TEST_F(RepairWizardExamTest, PanicPullAnalysesTheFirstIPhonePanic)
{
    FakeUsbmuxd::Phone p = phone(88);
    p.files.clear();
    // Listed first, but a report of a computer.
    p.files.insert(QStringLiteral("/a-host.ips"), QByteArray("{\"bug_type\":\"210\"} MacBookPro18,3 panicString ") + QByteArray(80, 'm'));
    p.files.insert(QStringLiteral("/panic-full-2026-12-01-101010.ips"), PanicShop::samplePanic({"ANS2", "tristar", "PMU", "AGX"}).toUtf8());
    attach(p);
    editor->setContact(3);
    awaitTask(wizard->pullWizardPanic());

    ASSERT_EQ(server.requestCount("POST", "panic-analyzer/analyze"), 1);
    const QJsonObject body = server.requests("POST", "panic-analyzer/analyze").first().json();
    EXPECT_EQ(body.keys(), (QStringList{"contact_id", "log_content", "original_filename"}));
    EXPECT_EQ(body.value("original_filename"), "panic-full-2026-12-01-101010.ips");
    EXPECT_EQ(body.value("contact_id"), 3);
    EXPECT_TRUE(body.value("log_content").toString().contains("tristar"));
    // The analyzer answers under "result"; four findings, three retained.
    ASSERT_EQ(editor->panicMatches().size(), 3);
    EXPECT_EQ(editor->panicMatches().first().value("pattern_value"), "ANS2 NAND timeout");
    EXPECT_EQ(editor->panicStatus(), QStringLiteral("Panic: 3 hallazgo(s). Se imprimen con la hoja."));
    EXPECT_FALSE(editor->panicBusy());

    // Without a customer only the log and its name are sent.
    editor->setContact(0);
    awaitTask(wizard->pullWizardPanic());
    EXPECT_EQ(server.requests("POST", "panic-analyzer/analyze").last().json().keys(),
              (QStringList{"log_content", "original_filename"}));
}

TEST_F(RepairWizardExamTest, PanicRepliesRefusalsAndFailures)
{
    FakeUsbmuxd::Phone p = phone(88);
    p.files.clear();
    p.files.insert(QStringLiteral("/panic-full-1.ips"), PanicShop::samplePanic({"ANS2"}).toUtf8());
    attach(p);
    const QJsonObject finding{{"pattern_value", 42}, {"diagnosis", "D"}};
    const QJsonArray four{finding, finding, finding, finding};
    const struct {
        const char* what;
        FakeBackend::Reply reply;
        const char* status;
        int kept;
    } cases[] = {
        {"top-level matches", FakeBackend::Reply::json(QJsonObject{{"matches", QJsonArray{finding}}}), "Panic: 1 hallazgo(s). Se imprimen con la hoja.", 1},
        {"data matches after empty matches",
         FakeBackend::Reply::json(QJsonObject{{"matches", QJsonArray{}}, {"data", QJsonObject{{"matches", four}}}}),
         "Panic: 3 hallazgo(s). Se imprimen con la hoja.", 3},
        {"results", FakeBackend::Reply::json(QJsonObject{{"results", QJsonArray{finding}}}), "Panic: 1 hallazgo(s). Se imprimen con la hoja.", 1},
        {"analysis results", FakeBackend::Reply::json(QJsonObject{{"analysis", QJsonObject{{"results", QJsonArray{finding, finding}}}}}),
         "Panic: 2 hallazgo(s). Se imprimen con la hoja.", 2},
        {"nothing found", FakeBackend::Reply::json(QJsonObject{{"success", true}}), "Panic analizado: sin hallazgos.", 0},
        // A refusal is not "no findings".
        {"refusal with msg", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Cuota agotada."}, {"matches", four}}),
         "Cuota agotada.", 0},
        {"refusal without msg", FakeBackend::Reply::json(QJsonObject{{"success", "false"}}), "No se pudo analizar.", 0},
        {"server error", FakeBackend::Reply::json(QJsonObject{{"message", "Fallo interno"}}, 500), nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Findings of an earlier pull never survive a later one.
        server.on("POST", "panic-analyzer/analyze", FakeBackend::Reply::json(QJsonObject{{"matches", four}}));
        awaitTask(wizard->pullWizardPanic());
        ASSERT_EQ(editor->panicMatches().size(), 3);
        server.on("POST", "panic-analyzer/analyze", c.reply);
        awaitTask(wizard->pullWizardPanic());
        EXPECT_EQ(editor->panicMatches().size(), c.kept);
        if (c.status)
            EXPECT_EQ(editor->panicStatus(), QString::fromUtf8(c.status));
        else
            EXPECT_FALSE(editor->panicStatus().isEmpty() || editor->panicStatus().startsWith("Panic"));
        EXPECT_FALSE(editor->panicBusy());
    }

    // The server keeps each analysis: the last one may have arrived, so the
    // same panic pulled again is held once instead of stored a second time.
    const int sent = server.requestCount("POST", "panic-analyzer/analyze");
    awaitTask(wizard->pullWizardPanic());
    EXPECT_EQ(server.requestCount("POST", "panic-analyzer/analyze"), sent);
    EXPECT_EQ(editor->panicStatus(), WriteOutcome::heldText());

    // Read but not sent: no right, then offline.
    orbel::test::signInAccount(server, kToken);
    makeController();
    awaitTask(wizard->pullWizardPanic());
    EXPECT_EQ(editor->panicStatus(), QStringLiteral("Se leyó panic-full-1.ips, pero no tiene permiso para analizar panic."));
    orbel::test::grantAllRights();
    makeController();
    SyncEngine::shared().monitor()->deliver(false);
    awaitTask(wizard->pullWizardPanic());
    EXPECT_EQ(editor->panicStatus(), QStringLiteral("Panic leído. Conéctese para analizar."));
    EXPECT_EQ(server.requestCount("POST", "panic-analyzer/analyze"), sent);
}

TEST_F(RepairWizardExamTest, PanicPullWithNothingUsable)
{
    attach([] {
        FakeUsbmuxd::Phone p = phone(88);
        p.files.clear();
        return p;
    }());
    awaitTask(wizard->pullWizardPanic());
    EXPECT_EQ(editor->panicStatus(), QStringLiteral("No hay panic en el dispositivo."));

    FakeUsbmuxd::Phone p = phone(88);
    p.files.clear();
    p.files.insert(QStringLiteral("/panic-host.ips"), QByteArray("\"bug_type\" : \"309\" iPhone panicString ") + QByteArray(80, 'x'));
    detach();
    attach(p);
    awaitTask(wizard->pullWizardPanic());
    EXPECT_EQ(editor->panicStatus(), QStringLiteral("Los archivos no parecen panic de iPhone."));
    EXPECT_TRUE(editor->panicMatches().isEmpty());
    EXPECT_EQ(server.requestCount("POST", "panic-analyzer/analyze"), 0);
}

// The texts the save writes, from a real exam of the fake phone and a real
// analysis: checklist, comment and condition, byte for byte.
TEST_F(RepairWizardExamTest, SaveBlocksFromAnExamAndAPanicPull)
{
    FakeUsbmuxd::Phone p = phone(79);
    p.files.clear();
    p.files.insert(QStringLiteral("/panic-full-2.ips"), PanicShop::samplePanic({"tristar", "watchdog"}).toUtf8());
    attach(p);
    awaitTask(editor->runWizardExam());
    awaitTask(wizard->pullWizardPanic());
    editor->setExamMark(QStringLiteral("display"), QStringLiteral("damaged"));
    ASSERT_TRUE(editor->exam());

    editor->setComment(QStringLiteral("Cliente dice que se reinicia"));
    editor->setCondition(QStringLiteral("Rayones"));
    editor->setChecklistState(QStringLiteral("Tapa"), QStringLiteral("no"));
    EXPECT_EQ(editor->commentForSave(),
              QStringLiteral("Cliente dice que se reinicia\n\n"
                             "=== EXAMEN USB ===\n"
                             "Equipo: iPhone de Ana · iPhone 15 Pro\n"
                             "IMEI: 356789012345678\n"
                             "Salud batería: 79%\n"
                             "Ciclos: 431\n\n"
                             "=== PANIC (3) ===\n"
                             "1. Tristar charge IC — Fallo del controlador de carga.\n"
                             "2. watchdog timeout — Un proceso no respondió al watchdog."));
    EXPECT_EQ(editor->conditionForSave(), QStringLiteral("Rayones · Examen USB: fallas en Pantalla, Batería (salud)"));
    // With the exam page the fifteen parts are the whole checklist.
    const QJsonObject checklist = editor->checklistForSave();
    EXPECT_EQ(checklist.size(), 15);
    EXPECT_EQ(checklist.value("Pantalla"), "no");
    EXPECT_EQ(checklist.value("Carga"), "yes");
    EXPECT_EQ(checklist.value("Batería (salud)"), "no");
    EXPECT_EQ(checklist.value("Altavoz"), "not_applicable");
    EXPECT_FALSE(checklist.contains("Tapa"));
}
