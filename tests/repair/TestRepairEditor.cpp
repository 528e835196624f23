// The new job sheet wizard's state: step rules and messages, the metadata
// and its options, the checklist, the customer, the composed texts and the
// save into the real store (with its failures), without widgets.
#include "RepairFixture.h"

#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "pos/CounterController.h"
#include "printing/PrintSettings.h"
#include "repair/RepairEditorController.h"
#include "repair/RepairJob.h"
#include "repair/RepairJobEditController.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/RebuildingRecords.h"
#include "sync/OutboxPusher.h"
#include "sync/SyncEngine.h"
#include "sync/SyncClock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUuid>

#include <cmath>
#include <limits>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace repairtest {

namespace {

// The tests rely on details here: location 1 and status 2 come first and are preselected, only
// model 12 has a checklist of its own, and "Pantalla" is in both that checklist and the default
// one, so duplicates can be seen.
QJsonObject metadataDoc()
{
    return QJsonObject{
        {"locations", QJsonArray{QJsonObject{{"id", 1}, {"name", "Tienda Central"}}, QJsonObject{{"id", 2}, {"name", "Norte"}}}},
        {"statuses", QJsonArray{QJsonObject{{"id", 2}, {"name", "Recibido"}}, QJsonObject{{"id", 3}, {"name", "Listo"}}}},
        {"brands", QJsonArray{QJsonObject{{"id", 1}, {"name", "Apple"}}, QJsonObject{{"id", 2}, {"name", "Samsung"}}}},
        {"devices", QJsonArray{QJsonObject{{"id", 1}, {"name", "Teléfono"}}}},
        {"models", QJsonArray{QJsonObject{{"id", 12}, {"name", "iPhone 13"}, {"brand_id", 1}, {"repair_checklist", "Face ID, Cámara|Pantalla"}},
                              QJsonObject{{"id", 31}, {"name", "Galaxy S21"}, {"brand_id", 2}}}},
        {"technicians", QJsonArray{QJsonObject{{"id", 7}, {"first_name", "Rafael"}, {"last_name", "Núñez"}}}},
        {"settings", QJsonObject{{"default_repair_checklist", QJsonArray{"Pantalla", "Tapa trasera"}}}}};
}

// Adds a wizard to the repair fixture and catches its two ways out: closing is counted in done,
// and labels are recorded instead of printed.
class EditorTest : public RepairFixture
{
protected:
    // The base set-up runs first and the base tear-down last, so the session and the editor live
    // entirely within the fixture's surroundings.
    void SetUp() override
    {
        RepairFixture::SetUp();
        // The print settings are shared by the process. They are set before each test and again
        // after it, so a test that turns labels on does not affect the next.
        PrintSettings::shared().setAutoPrintRepairLabelAfterClose(false);
        session = std::make_unique<AuthSession>();
        editor = std::make_unique<RepairEditorController>(*session);
        editor->setOnDone([this] { ++done; });
        // Stands in for the printer and keeps the six texts in the order they are passed. The
        // completion callback is left uncalled.
        editor->setLabelPrinter([this](const QString& jobNo, const QString& customer, const QString& serial,
                                       const QString& device, const QString& brand, const QString& date,
                                       const PrintDone&) {
            labels << QStringList{jobNo, customer, serial, device, brand, date};
        });
    }
    void TearDown() override
    {
        // The editor was built on the session, so it is released before it.
        editor.reset();
        session.reset();
        PrintSettings::shared().setAutoPrintRepairLabelAfterClose(false);
        RepairFixture::TearDown();
    }

    // Location 1, customer 101, a serial and status 2: ready to save.
    void fillRequired()
    {
        // Applying the metadata also selects location 1 and status 2, which is why neither is set
        // here.
        editor->apply(metadataDoc());
        // Selecting a contact hands over the name together with the id, so the customer does not
        // have to be in the local store.
        editor->selectContact(POSCustomer{101, QStringLiteral("Ana Pérez"), QStringLiteral("6100-1000"),
                                          QStringLiteral("customer"), false});
        editor->setSerial(QStringLiteral("356789012345678"));
    }

    std::unique_ptr<AuthSession> session;
    std::unique_ptr<RepairEditorController> editor;
    int done = 0;
    QList<QStringList> labels;
};

// Covers two ways to change step: advance checks the fields of the open step, setStep does not.
TEST_F(EditorTest, NextChecksEachStepAndTabsJumpWithoutChecks)
{
    // On the first step only the branch and the customer hold the user back, as the third case
    // shows, but the message lists every gap of the whole sheet. The blank test covers spaces and
    // tabs and not a line break: " \t " is refused, "\n" passes.
    struct Case
    {
        const char* label;
        qint64 location, contact, status;
        const char* serial;
        int step;
        const char* error; // nullptr: moves on
        int stepAfter;
    } cases[] = {
        {"nothing chosen", 0, 0, 0, "", 0, "Falta: Sucursal, Cliente, IMEI / número de serie, Estado.", 0},
        {"branch and status preselected", 1, 0, 2, "", 0, "Falta: Cliente, IMEI / número de serie.", 0},
        {"first step complete", 1, 5, 0, "", 0, nullptr, 1},
        {"serial of blanks", 1, 5, 2, " \t ", 1, "Conecte el iPhone o escriba el IMEI / número de serie.", 1},
        {"serial of a line break", 1, 5, 2, "\n", 1, nullptr, 2},
        {"diagnosis needs nothing", 0, 0, 0, "", 2, nullptr, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new controller for each case, since choices and visited steps would otherwise carry
        // over.
        RepairEditorController e(*session);
        // An older message is put in first, so the cases that move on also prove that advance
        // clears it.
        e.setError(QStringLiteral("anterior"));
        e.setLocation(c.location);
        e.setContact(c.contact);
        e.setStatus(c.status);
        e.setSerial(QString::fromUtf8(c.serial));
        e.setStep(c.step);
        e.advance();
        // Compared as optionals, because no message and an empty message are different results.
        EXPECT_EQ(e.error(), c.error ? std::optional<QString>(QString::fromUtf8(c.error))
                                     : std::optional<QString>(std::nullopt));
        EXPECT_EQ(e.step(), c.stepAfter);
    }

    RepairEditorController e(*session);
    // At the first step back has nowhere to go and the step stays 0. Below, advance likewise stays
    // at 3, the last step.
    e.back();
    EXPECT_EQ(e.step(), 0);
    e.setStep(3); // a tab: no checks
    EXPECT_EQ(e.step(), 3);
    e.advance();
    EXPECT_EQ(e.step(), 3);
    e.setStep(2);
    // Steps count from 0 inside and from 1 in the text, so step 2 reads "Paso 3 de 4".
    EXPECT_EQ(e.subtitle(), QStringLiteral("Paso 3 de 4 · Diagnóstico y seguridad"));
    EXPECT_EQ(e.titles().value(1), QStringLiteral("Equipo e inspección"));
    // A step is done once the user has been on it and moved on with its
    // fields valid: not the open one, not one never opened.
    EXPECT_FALSE(e.stepReady(0));
    EXPECT_FALSE(e.stepReady(2)); // open
    EXPECT_FALSE(e.stepReady(3)); // left without a status
    // Filling the gaps now is enough for steps 0 and 3, which were visited earlier. Readiness is
    // worked out from the current fields and not stored when a step is left.
    e.setLocation(1);
    e.setContact(9);
    e.setStatus(2);
    e.setSerial(QStringLiteral("X1"));
    EXPECT_TRUE(e.stepReady(0));
    EXPECT_FALSE(e.stepReady(1)); // never opened
    EXPECT_FALSE(e.stepReady(2));
    EXPECT_TRUE(e.stepReady(3));
    // Opening step 1 leaves step 2, which turns ready. Going back to step 2 then does the same for
    // step 1, whose serial is already filled in.
    e.setStep(1);
    EXPECT_TRUE(e.stepReady(2));
    e.setStep(2);
    EXPECT_TRUE(e.stepReady(1));

    // An exam held makes the second step the exam page, kept after unplugging.
    e.setExam(RepairEditorController::Exam{});
    EXPECT_EQ(e.titles().value(1), QStringLiteral("Examen USB"));
    EXPECT_EQ(e.step(), 2);
    EXPECT_TRUE(e.stepReady(1));
    // Holding an exam does not replace the serial: once that is blank, the step is no longer
    // ready.
    e.setSerial(QStringLiteral("  "));
    EXPECT_FALSE(e.stepReady(1));
}

TEST_F(EditorTest, SaveWithGapsNamesThemAndMovesToTheFirst)
{
    // Each gap belongs to a step: branch and customer to 0, the serial to 1, the status to 3. The
    // wizard goes to the lowest step with a gap, so a missing serial and status lead to 1.
    struct Case
    {
        const char* label;
        qint64 location, contact, status;
        const char* serial;
        const char* error;
        int step;
    } cases[] = {
        {"nothing", 0, 0, 0, "", "No se puede guardar. Complete: Sucursal, Cliente, IMEI / número de serie, Estado.", 0},
        {"serial of blanks", 1, 5, 0, " \t", "No se puede guardar. Complete: IMEI / número de serie, Estado.", 1},
        {"only the status", 1, 5, 0, "A1", "No se puede guardar. Complete: Estado.", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RepairEditorController e(*session);
        int closed = 0;
        e.setOnDone([&closed] { ++closed; });
        e.setLocation(c.location);
        e.setContact(c.contact);
        e.setStatus(c.status);
        e.setSerial(QString::fromUtf8(c.serial));
        // The starting step differs from the expected one in every case, so the move is visible.
        // std::string makes this a comparison of text and not of pointers.
        e.setStep(c.label == std::string("nothing") ? 3 : 2);
        EXPECT_FALSE(e.save());
        EXPECT_EQ(e.error().value_or(QString()), QString::fromUtf8(c.error));
        EXPECT_EQ(e.step(), c.step);
        // A refused save must not report the wizard as finished.
        EXPECT_EQ(closed, 0);
    }
    // Counted after all the cases: none of them left a sheet in ob_taller or an entry in ob_spool.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_taller")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
}

TEST_F(EditorTest, SaveAtAFixedClockStoresTheSheetAndQueuesItsCreation)
{
    // Both passes must store the same data. Being online only adds the request for a sync.
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online ? "online" : "offline");
        // The clock is the same in both passes, and so is the id derived from it. The rows of the
        // first pass have to go before the second.
        run(QStringLiteral("DELETE FROM ob_taller"));
        run(QStringLiteral("DELETE FROM ob_spool"));
        setOnline(online);
        PrintSettings::shared().setAutoPrintRepairLabelAfterClose(true);
        labels.clear();
        done = 0;
        // A new editor starts the pass without earlier choices. The callbacks belong to the
        // editor, so they are set again.
        editor = std::make_unique<RepairEditorController>(*session);
        editor->setOnDone([this] { ++done; });
        editor->setLabelPrinter([this](const QString& jobNo, const QString& customer, const QString& serial,
                                       const QString& device, const QString& brand, const QString& date,
                                       const PrintDone&) {
            labels << QStringList{jobNo, customer, serial, device, brand, date};
        });
        auto clock = std::make_shared<ManualSyncClock>();
        // The sheet's temporary id is this time in milliseconds, negated, and the number shown is
        // its remainder by 1000000: 1700000123456 gives OFF-123456.
        clock->setNow(QDateTime::fromMSecsSinceEpoch(1700000123456LL));
        editor->setClock(clock);
        fillRequired();
        editor->setBrand(1);
        editor->setDevice(1);
        editor->setTech(7);
        editor->setService(QStringLiteral("pick_up"));
        editor->setAddress(QStringLiteral("Calle 50"));
        editor->setPassword(QStringLiteral("1234"));
        editor->setPattern(QStringLiteral("1-2-5-8"));
        editor->setDelivery(QDateTime(QDate(2026, 12, 18), QTime(16, 30)));
        editor->setCost(45.5);
        editor->setDefects(QStringLiteral("No carga"));
        editor->setComment(QStringLiteral("Revisar puerto"));
        // The index counts from 0 while the stored fields count from 1, so this value ends up in
        // "custom_field_1".
        editor->setCustom(0, QStringLiteral("uno"));
        editor->setChecklistState(QStringLiteral("Tapa trasera"), QStringLiteral("no"));
        // The spy has to exist before save, as it records only signals sent after it was
        // connected.
        QSignalSpy syncs(editor.get(), &RepairEditorController::syncRequested);
        // Leaves only the requests made from the save onwards for the check further down.
        server.clearRequests();

        ASSERT_TRUE(editor->save());
        EXPECT_EQ(done, 1);
        EXPECT_FALSE(editor->busy());
        EXPECT_FALSE(editor->error().has_value());

        const qint64 id = -1700000123456LL;
        EXPECT_EQ(text(QStringLiteral("SELECT job_no FROM ob_taller WHERE id=?"), {id}), QStringLiteral("OFF-123456"));
        EXPECT_EQ(text(QStringLiteral("SELECT customer FROM ob_taller WHERE id=?"), {id}), QStringLiteral("Ana Pérez"));
        EXPECT_EQ(text(QStringLiteral("SELECT status_name FROM ob_taller WHERE id=?"), {id}), QStringLiteral("Recibido"));
        const QJsonObject local =
            QJsonDocument::fromJson(text(QStringLiteral("SELECT payload FROM ob_taller WHERE id=?"), {id}).toUtf8()).object();
        // The local copy holds the chosen brand and device type as objects with a name, so a list
        // can show them without the metadata. No model was chosen, so its name reads as empty.
        EXPECT_EQ(local.value("brand").toObject().value("name").toString(), QStringLiteral("Apple"));
        EXPECT_EQ(local.value("device").toObject().value("name").toString(), QStringLiteral("Teléfono"));
        EXPECT_EQ(local.value("device_model").toObject().value("name").toString(), QString());
        // Dated, so the list shows it among the newest sheets.
        EXPECT_EQ(local.value("created_at").toString(), clock->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

        ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE kind='repair_create' AND status='queued'")), 1);
        const QString uuid = text(QStringLiteral("SELECT uuid FROM ob_spool"));
        // Parsing the id and writing it again must give the same text: upper case, with hyphens
        // and without braces.
        EXPECT_EQ(uuid, QUuid::fromString(uuid).toString(QUuid::WithoutBraces).toUpper()); // the standard form
        const QJsonObject payload =
            QJsonDocument::fromJson(text(QStringLiteral("SELECT payload FROM ob_spool")).toUtf8()).object();
        // QJsonObject returns its keys in sorted order, so the list can be compared directly.
        EXPECT_EQ(payload.keys(), (QStringList{"job", "photo_session_id", "temp_id"}));
        // The temporary id travels with the queued entry and ties it to the local row.
        EXPECT_EQ(payload.value("temp_id").toInteger(), id);
        EXPECT_EQ(payload.value("photo_session_id").toString(), editor->photoSessionID());
        // 36 characters is a UUID with its hyphens and no braces.
        EXPECT_EQ(editor->photoSessionID().size(), 36);
        EXPECT_EQ(editor->photoSessionID(), editor->photoSessionID().toUpper());
        const QJsonObject job = payload.value("job").toObject();
        QStringList keys = job.keys();
        keys.sort();
        // The exact set of keys is fixed, so a field added to or dropped from the record shows up
        // here.
        EXPECT_EQ(keys, (QStringList{"brand_id", "checklist", "comment_by_ss", "contact_id", "custom_field_1",
                                     "custom_field_2", "custom_field_3", "custom_field_4", "custom_field_5",
                                     "defects", "delivery_date", "device_id", "estimated_cost", "location_id",
                                     "pick_up_on_site_addr", "product_condition", "product_configuration",
                                     "repair_checklist", "security_pattern", "security_pwd", "serial_no",
                                     "service_staff", "service_type", "status_id"}));
        EXPECT_EQ(job.value("contact_id").toInteger(), 101);
        EXPECT_EQ(job.value("location_id").toInteger(), 1);
        EXPECT_EQ(job.value("status_id").toInteger(), 2);
        EXPECT_EQ(job.value("service_staff").toInteger(), 7);
        EXPECT_EQ(job.value("service_type").toString(), QStringLiteral("pick_up"));
        EXPECT_EQ(job.value("pick_up_on_site_addr").toString(), QStringLiteral("Calle 50"));
        EXPECT_EQ(job.value("delivery_date").toString(), QStringLiteral("2026-12-18 16:30:00"));
        EXPECT_EQ(job.value("estimated_cost").toDouble(), 45.5);
        EXPECT_EQ(job.value("comment_by_ss").toString(), QStringLiteral("Revisar puerto"));
        EXPECT_EQ(job.value("custom_field_1").toString(), QStringLiteral("uno"));
        // The same answers are sent under two keys, and the two must not drift apart.
        EXPECT_EQ(job.value("checklist"), job.value("repair_checklist"));
        EXPECT_EQ(job.value("checklist").toObject().value("Tapa trasera").toString(), QStringLiteral("no"));
        // The default checklist has two items. "Pantalla" falls together with the exam part of
        // that name, so only "Tapa trasera" adds to the 15.
        EXPECT_EQ(job.value("checklist").toObject().size(), 15 + 1); // "Pantalla" is an exam part too
        // The local copy is the record plus the display keys.
        for (const QString& key : job.keys())
            EXPECT_EQ(local.value(key), job.value(key)) << key.toStdString();

        // The save itself never calls the server; the sync is asked only online.
        for (const FakeBackend::Request& r : server.requests())
            EXPECT_FALSE(r.apiPath.startsWith(QStringLiteral("repair")) || r.apiPath.startsWith(QStringLiteral("job-sheet")))
                << r.apiPath.toStdString();
        // The spy holds one entry for each signal, and the first argument of the signal gives the
        // reason for the sync.
        EXPECT_EQ(syncs.size(), online ? 1 : 0);
        if (online) {
            EXPECT_EQ(syncs.first().first().toString(), QStringLiteral("repair-create"));
        }
        ASSERT_EQ(labels.size(), 1);
        // The label takes names instead of ids, and its date is the delivery date, not the day the
        // sheet was made.
        EXPECT_EQ(labels.first(), (QStringList{"OFF-123456", "Ana Pérez", "356789012345678", "Teléfono", "Apple",
                                               "2026-12-18 16:30:00"}));

        // A second sheet in the same millisecond gets its own row.
        editor->setOnDone({});
        // The clock has not moved, so the id is already taken. The next lower one is used, and the
        // number follows it: -1700000123457 gives OFF-123457.
        ASSERT_TRUE(editor->save());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_taller")), 2);
        EXPECT_EQ(text(QStringLiteral("SELECT job_no FROM ob_taller WHERE id=?"), {id - 1}), QStringLiteral("OFF-123457"));
    }

    // No label without the setting; a remainder below 100000 has fewer digits.
    PrintSettings::shared().setAutoPrintRepairLabelAfterClose(false);
    labels.clear();
    auto clock = std::make_shared<ManualSyncClock>();
    // The remainder here is 012345. It is written as a number without leading zeros, hence
    // OFF-12345.
    clock->setNow(QDateTime::fromMSecsSinceEpoch(1700000012345LL));
    editor->setClock(clock);
    // The editor of the last pass still has all its fields, so only the clock and the label
    // setting differ.
    ASSERT_TRUE(editor->save());
    EXPECT_EQ(text(QStringLiteral("SELECT job_no FROM ob_taller WHERE id=?"), {-1700000012345LL}), QStringLiteral("OFF-12345"));
    EXPECT_TRUE(labels.isEmpty());
}

// A sheet made in the wizard, sent, then edited, against a server that
// rebuilds a sheet from each body (a key left out is lost): the edit changes
// the field edited and nothing the wizard wrote (checks, custom fields,
// customer, place, pick-up address).
TEST_F(EditorTest, AWizardSheetEditedAfterItWasSentKeepsEverythingElse)
{
    // Acts as the server's memory: what a request body leaves out is absent from the stored record
    // afterwards.
    orbel::test::RebuildingRecords sheets(QStringLiteral("job-sheet"));
    sheets.nextId = 41;
    sheets.serve(server, false);
    // Creation has its own route. Each body is stored under the next id and the stored record is
    // returned with status 201, so the first sheet becomes 41.
    server.on("POST", "repair/job-sheets", [&sheets](const FakeBackend::Request& request) {
        const qint64 id = sheets.nextId++;
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", sheets.write(id, request.json())}}, 201);
    });
    // The token is stored before the session is made, since this test has to send its requests
    // signed in.
    KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    session = std::make_unique<AuthSession>();
    editor = std::make_unique<RepairEditorController>(*session);
    fillRequired();
    editor->setBrand(1);
    editor->setDevice(1);
    editor->setTech(7);
    editor->setService(QStringLiteral("pick_up"));
    editor->setAddress(QStringLiteral("Calle 50"));
    editor->setPassword(QStringLiteral("1234"));
    editor->setCost(45.5);
    editor->setDefects(QStringLiteral("No carga"));
    editor->setCustom(0, QStringLiteral("Funda incluida"));
    editor->setChecklistState(QStringLiteral("Tapa trasera"), QStringLiteral("no"));
    ASSERT_TRUE(editor->save());
    // Saving only queued the sheet. The pusher is what sends it and brings back the server's id.
    OutboxPusher pusher(SyncEngine::shared());
    awaitTask(pusher.push(token));
    // The reading below uses operator[], which would silently add an empty record if 41 were
    // missing. The unsigned literal matches the type of count.
    ASSERT_EQ(sheets.records.count(41), 1u);
    // A copy taken before the edit, because the edit overwrites this record.
    const QJsonObject created = sheets.records[41];
    // After the push the sheet is found under the server's id and no longer needs its temporary
    // one.
    const std::optional<QJsonObject> cached = AppDatabase::shared().cachedRepairJob(41);
    ASSERT_TRUE(cached);

    // The edit starts from the cached row alone, so anything that row lacked would be lost in the
    // record the server rebuilds.
    RepairJobEditController sheet(*RepairJob::map(*cached), *session, {}, {});
    sheet.setSerial(QStringLiteral("350000000099"));
    awaitTask(sheet.save());
    ASSERT_FALSE(sheet.error()) << sheet.error()->toStdString();

    // The expected record is the created one with two keys changed: the new serial and the note
    // that every such edit adds.
    QJsonObject expected = created;
    expected.insert("serial_no", "350000000099");
    expected.insert("update_note", "Actualizado desde OrbelPos");
    const QJsonObject after = sheets.records[41];
    // Compared as text so that a failure prints both documents. Sorted keys make the text
    // comparable.
    EXPECT_EQ(QJsonDocument(after).toJson().toStdString(), QJsonDocument(expected).toJson().toStdString());
}

// The sheet and its queue entry are stored together or not at all: when the second insert fails,
// the table of sheets must be empty as well.
TEST_F(EditorTest, SaveThatCannotBeStoredKeepsTheWizardOpenAndQueuesNothing)
{
    // JSON has no form for NaN or infinity, so such a cost is refused with a message of its own,
    // before the store is touched.
    struct Case
    {
        const char* label;
        bool storeFails;
        double cost;
        const char* error;
    } cases[] = {
        {"outbox write refused", true, 10, "No se pudo guardar la hoja en el equipo."},
        {"cost not a number", false, std::numeric_limits<double>::quiet_NaN(), "El costo estimado no es un número válido."},
        {"infinite cost", false, std::numeric_limits<double>::infinity(), "El costo estimado no es un número válido."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The editor is the same in all cases, so the counter is cleared and the required fields
        // are filled in again.
        done = 0;
        fillRequired();
        editor->setCost(c.cost);
        // The trigger makes SQLite abort each insert into the queue, which imitates a write that
        // fails halfway through the save.
        if (c.storeFails)
            run(QStringLiteral("CREATE TEMP TRIGGER refuse_spool BEFORE INSERT ON ob_spool BEGIN SELECT RAISE(ABORT,'disk full'); END"));
        EXPECT_FALSE(editor->save());
        // Removed straight after the save, so the next case fails for its own reason and the last
        // save can succeed.
        if (c.storeFails)
            run(QStringLiteral("DROP TRIGGER refuse_spool"));
        EXPECT_EQ(editor->error().value_or(QString()), QString::fromUtf8(c.error));
        EXPECT_EQ(done, 0);
        // A failed save must release the busy state, or the user could not try again.
        EXPECT_FALSE(editor->busy());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_taller")), 0);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
    }
    // Once the store takes it, the same wizard saves.
    editor->setCost(10);
    EXPECT_TRUE(editor->save());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 1);
}

TEST_F(EditorTest, CustomerNameComesFromTheChoiceThenTheStore)
{
    // Contact 202 is in the store, 555 and 999 are not. This separates the three sources of the
    // name.
    LocalContact stored{202, QStringLiteral("Luis Gómez"), QStringLiteral("customer"), QStringLiteral("6200")};
    AppDatabase::shared().upsertContact(stored, std::nullopt);

    // Found by the server search, not stored here.
    editor->selectContact(POSCustomer{555, QStringLiteral("Marta Ruiz"), {}, QStringLiteral("customer"), false});
    EXPECT_EQ(editor->customerName(), QStringLiteral("Marta Ruiz"));
    // Chosen by id only (the picker's binding): the stored contact's name.
    editor->customerController().setSelectedCustomer(std::nullopt);
    editor->setContact(202);
    EXPECT_EQ(editor->customerName(), QStringLiteral("Luis Gómez"));
    editor->setContact(999);
    // With neither a choice nor a stored contact, the name falls back to a plain "Cliente".
    EXPECT_EQ(editor->customerName(), QStringLiteral("Cliente"));
}

TEST_F(EditorTest, ComposedCommentConditionAndChecklist)
{
    // Only some of the exam's fields are filled. The expected block has lines for these and none
    // for the others.
    RepairEditorController::Exam exam;
    exam.deviceName = QStringLiteral("Ana");
    exam.model = QStringLiteral("iPhone 14 Pro");
    exam.imei = QStringLiteral("351234567890123");
    exam.healthPercent = 79;
    exam.cycles = 812;
    const QString block = QStringLiteral("=== EXAMEN USB ===\nEquipo: Ana · iPhone 14 Pro\nIMEI: 351234567890123\n"
                                         "Salud batería: 79%\nCiclos: 812");
    // The rows differ in their keys: the title comes from "pattern_value" or else "pattern", the
    // text from "diagnosis" or else "description". The third has neither and becomes "Hallazgo".
    // Only the first three rows are written, and the number in the heading counts those three, not
    // the five given.
    const QList<QJsonObject> five{
        QJsonObject{{"pattern_value", "AppleARMPMU"}, {"diagnosis", "Placa"}},
        QJsonObject{{"pattern", "i2c"}, {"description", "Cámara"}},
        QJsonObject{{"diagnosis", ""}},
        QJsonObject{{"pattern_value", 4}},
        QJsonObject{{"pattern_value", "quinto"}}};
    const QString panic = QStringLiteral("=== PANIC (3) ===\n1. AppleARMPMU \u2014 Placa\n2. i2c \u2014 Cámara\n3. Hallazgo");

    // The parts come in a fixed order, typed comment, exam, panic, with an empty line between
    // them. A comment of blanks counts as none, so the text then starts with the exam block and no
    // empty lines.
    struct Case
    {
        const char* label;
        const char* comment;
        bool withExam;
        bool withPanic;
        QString expected;
    } cases[] = {
        {"typed only", "", false, false, QString()},
        {"exam, blank comment", " \t", true, false, block},
        {"comment and exam", "Cliente apurado", true, false, QStringLiteral("Cliente apurado\n\n") + block},
        {"comment, exam and panic", "Nota", true, true, QStringLiteral("Nota\n\n") + block + QStringLiteral("\n\n") + panic},
        {"panic alone", "", false, true, panic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RepairEditorController e(*session);
        e.setComment(QString::fromUtf8(c.comment));
        if (c.withExam)
            e.setExam(exam);
        if (c.withPanic)
            e.setPanicMatches(five);
        EXPECT_EQ(e.commentForSave(), c.expected);
    }

    // Condition: the damaged exam parts in catalogue order.
    RepairEditorController e(*session);
    // Without a typed condition and without damage the text is empty, so no heading appears on its
    // own.
    EXPECT_EQ(e.conditionForSave(), QString());
    // The charge is marked before the display, yet the text names "Pantalla" first: the order is
    // the catalogue's and not that of the marks.
    e.setExamMark(QStringLiteral("charge"), QStringLiteral("damaged"));
    e.setExamMark(QStringLiteral("display"), QStringLiteral("damaged"));
    EXPECT_EQ(e.conditionForSave(), QStringLiteral("Examen USB: fallas en Pantalla, Carga"));
    e.setCondition(QStringLiteral("Rayado"));
    // The typed condition comes first and is kept as it stands. The exam's summary is added after
    // a dot.
    EXPECT_EQ(e.conditionForSave(), QStringLiteral("Rayado · Examen USB: fallas en Pantalla, Carga"));

    // Checklist: without an exam, inspection items plus the 15 parts (a part
    // replaces an item of its name); with one, the 15 parts alone.
    e.setChecklistState(QStringLiteral("Pantalla"), QStringLiteral("yes"));
    e.setChecklistState(QStringLiteral("Tapa"), QStringLiteral("no"));
    e.setExamMark(QStringLiteral("wifi"), QStringLiteral("good"));
    QJsonObject list = e.checklistForSave();
    // No metadata was applied to this editor, so the only item besides the 15 parts is "Tapa".
    EXPECT_EQ(list.size(), 16);
    EXPECT_EQ(list.value("Pantalla").toString(), QStringLiteral("no"));
    EXPECT_EQ(list.value("Tapa").toString(), QStringLiteral("no"));
    // The part's name has a non-breaking hyphen, U+2011. A key with an ordinary hyphen would not
    // find it. The mark "good" is saved as "yes".
    EXPECT_EQ(list.value(QStringLiteral("Wi\u2011Fi")).toString(), QStringLiteral("yes"));
    // A part nobody marked is still written, as "not_applicable".
    EXPECT_EQ(list.value("Altavoz").toString(), QStringLiteral("not_applicable"));
    // Once an exam is held the typed items are left out, so "Tapa" disappears although it was
    // answered.
    e.setExam(exam);
    list = e.checklistForSave();
    EXPECT_EQ(list.size(), 15);
    EXPECT_FALSE(list.contains("Tapa"));
}

TEST_F(EditorTest, ApplyFillsTheListsAndKeepsWhatWasChosen)
{
    editor->apply(metadataDoc());
    // Nothing was chosen before, so the first branch and the first status of the lists are taken.
    EXPECT_EQ(editor->location(), 1);
    EXPECT_EQ(editor->status(), 2);
    // A technician's row has no "name", so it is put together from the first and last name.
    EXPECT_EQ(editor->techs().value(0).name, QStringLiteral("Rafael Núñez"));
    EXPECT_EQ(editor->defaultChecklist(), (QStringList{"Pantalla", "Tapa trasera"}));
    // An item nobody has answered starts as "not_applicable", not as a pass or a failure.
    EXPECT_EQ(editor->checklist().value("Tapa trasera"), QStringLiteral("not_applicable"));

    // Choices made meanwhile survive a refresh, a local-only brand included.
    QList<RepairOption> brands = editor->brands();
    // An entry the server does not know. It has to survive the refresh below, which brings a brand
    // list without it.
    brands.append(RepairOption{-12, QStringLiteral("Xiaomi"), QJsonObject{{"id", -12}, {"local_only", true}}});
    editor->setBrands(brands);
    editor->setBrand(-12);
    editor->setModel(12);
    editor->setLocation(2);
    // Status 99 is in neither document. A choice already made is kept even when no list contains
    // it.
    editor->setStatus(99);
    QJsonObject fresh = metadataDoc();
    // The new list no longer has iPhone 13, the model chosen above, and so shows that the chosen
    // row is carried over.
    fresh.insert("models", QJsonArray{QJsonObject{{"id", 31}, {"name", "Galaxy S21"}}});
    fresh.remove("settings");
    // A settings key that holds text and not an object is passed over without harm to the other
    // settings.
    fresh.insert("jobsheet_settings", "texto");
    fresh.insert("job_sheet_settings", QJsonObject{{"problems", "Pantalla rota|No carga"}});
    // "no CARGA" repeats "No carga" in other letters. The tags are merged without regard to case,
    // and the first spelling stays. These settings have no default checklist, so that list ends up
    // empty.
    fresh.insert("settings", QJsonObject{{"defects", QJsonArray{"no CARGA", "Se apaga"}}});
    editor->apply(fresh);
    // Two brands from the server plus the chosen local one, which is added at the end.
    EXPECT_EQ(editor->brands().size(), 3);
    EXPECT_EQ(editor->brands().last().id, -12);
    EXPECT_EQ(editor->models().size(), 2);
    EXPECT_EQ(editor->models().last().name, QStringLiteral("iPhone 13"));
    EXPECT_EQ(editor->location(), 2);
    EXPECT_EQ(editor->status(), 99);
    EXPECT_EQ(editor->defectTags(), (QStringList{"Pantalla rota", "No carga", "Se apaga"}));
    EXPECT_TRUE(editor->defaultChecklist().isEmpty());
    // A brand still listed is not added twice.
    editor->setBrand(1);
    editor->apply(fresh);
    EXPECT_EQ(editor->brands().size(), 2);

    // The option row rule.
    struct Row
    {
        QJsonObject row;
        std::optional<std::pair<qint64, QString>> option;
    } rows[] = {
        {QJsonObject{{"id", "42"}, {"first_name", "Eva"}}, std::pair<qint64, QString>{42, "Eva"}},
        {QJsonObject{{"id", 5}, {"first_name", "Eva"}, {"last_name", ""}}, std::pair<qint64, QString>{5, "Eva "}},
        {QJsonObject{{"id", 6}}, std::pair<qint64, QString>{6, ""}},
        {QJsonObject{{"id", 7}, {"name", 12}}, std::pair<qint64, QString>{7, "12"}},
        {QJsonObject{{"name", "sin id"}}, std::nullopt},
        {QJsonObject{{"id", "4.5"}, {"name", "decimal"}}, std::nullopt},
    };
    for (const Row& r : rows) {
        const std::optional<RepairOption> got = RepairEditorController::optionFromRow(r.row);
        // Fatal, so that a missing option is not dereferenced. The row is printed to show which
        // case failed.
        ASSERT_EQ(got.has_value(), r.option.has_value()) << QJsonDocument(r.row).toJson().toStdString();
        if (got) {
            EXPECT_EQ(got->id, r.option->first);
            EXPECT_EQ(got->name, r.option->second);
            // The original row is kept as it came, including a text id that was read as a number.
            EXPECT_EQ(got->raw, r.row);
        }
    }
}

TEST_F(EditorTest, ChecklistItemsComeFromEveryFormTheServerWrites)
{
    // Plain text is split at commas, bars and line breaks and then trimmed, while texts in an
    // array keep their spaces. In a list, an entry counts if it is text or an object with a
    // "value", so 3 inside an object is kept and a bare 5 is dropped. A number alone is taken as
    // one item.
    struct Case
    {
        const char* label;
        QJsonValue value;
        QStringList items;
    } cases[] = {
        {"separators and blanks", QStringLiteral(" A, B|C\nD "), {"A", "B", "C", "D"}},
        {"JSON text", QStringLiteral("[\"A\",{\"value\":\"B\"},{\"value\":3},5,null]"), {"A", "B", "3"}},
        {"array of texts, untrimmed", QJsonArray{" A", "B"}, {" A", "B"}},
        {"number", 5, {"5"}},
        {"flag", true, {"1"}},
        {"object", QJsonObject{{"value", "A"}}, {}},
        {"empty text", QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RepairEditorController::parseChecklist(c.value), c.items);
    }

    editor->apply(metadataDoc());
    EXPECT_EQ(editor->checklistNames(), (QStringList{"Pantalla", "Tapa trasera"}));
    // Answered before the model is chosen, to see whether the answer survives the change.
    editor->setChecklistState(QStringLiteral("Pantalla"), QStringLiteral("no"));
    editor->setModel(12);
    // The model's items follow the default ones. "Pantalla" is in both lists and appears once, in
    // its first place.
    EXPECT_EQ(editor->checklistNames(), (QStringList{"Pantalla", "Tapa trasera", "Face ID", "Cámara"}));
    EXPECT_EQ(editor->checklist().value("Pantalla"), QStringLiteral("no"));
    EXPECT_EQ(editor->checklist().value("Cámara"), QStringLiteral("not_applicable"));
    editor->setModel(31);
    EXPECT_EQ(editor->checklistNames(), (QStringList{"Pantalla", "Tapa trasera"}));
    // Changing the model removes the item from the names, but its state is kept in the map. The
    // two can therefore differ, and the names tell which items apply.
    EXPECT_TRUE(editor->checklist().contains("Face ID"));
    // Models offered: the chosen brand's and those without a brand.
    editor->setBrand(2);
    // iPhone 13 belongs to brand 1 and is left out under brand 2.
    ASSERT_EQ(editor->modelsForBrand().size(), 1);
    EXPECT_EQ(editor->modelsForBrand().first().id, 31);
}

TEST_F(EditorTest, LocalOptionIdsAreNegativeAndStable)
{
    // FNV-1a 32-bit, masked to 31 bits before the sign: no overflow for
    // hashes with the top bit set ("Apple" hashes to 3061292127).
    EXPECT_EQ(RepairEditorController::localOptionId(QStringLiteral("Apple")), -913808479);
    EXPECT_EQ(RepairEditorController::localOptionId(QStringLiteral("iPhone")), -187262496);
    EXPECT_EQ(RepairEditorController::localOptionId(QString()), -18652613);
    // The same name gives the same id on each call, accents included, which is what lets a local
    // entry be recognised again.
    EXPECT_EQ(RepairEditorController::localOptionId(QStringLiteral("Teléfono")),
              RepairEditorController::localOptionId(QStringLiteral("Teléfono")));
}

TEST_F(EditorTest, MetadataAppliesTheStoredCopyThenTheServersAndKeepsIt)
{
    // Never stored and offline: nothing chosen, no message.
    setOnline(false);
    // A missing copy while offline is an ordinary state and not an error, so the wizard opens with
    // empty lists.
    awaitTask(editor->metadata());
    EXPECT_TRUE(editor->locations().isEmpty());
    EXPECT_EQ(editor->status(), 0);
    EXPECT_FALSE(editor->error().has_value());

    // Offline with a stored copy.
    AppDatabase::shared().setMeta(QStringLiteral("repair_metadata"),
                                  QString::fromUtf8(QJsonDocument(metadataDoc()).toJson(QJsonDocument::Compact)));
    // The same editor reads again and now finds the copy. As it had no branch yet, it takes the
    // first one.
    awaitTask(editor->metadata());
    EXPECT_EQ(editor->locations().size(), 2);
    EXPECT_EQ(editor->location(), 1);
    // Covers both calls so far: offline, the metadata route is not tried at all.
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("repair/job-sheets/metadata")), 0);
    // A new sheet starts at the branch the staff works at.
    AppDatabase::shared().setMeta(QString::fromLatin1(AppDatabase::activeLocationKey), QStringLiteral("2"));
    {
        // A second editor is needed because the first already has branch 1, and a choice once made
        // is not replaced.
        RepairEditorController atNorte(*session);
        awaitTask(atNorte.metadata());
        EXPECT_EQ(atNorte.location(), 2);
    }
    // Back to branch 1, since the editors created below read this key as well.
    AppDatabase::shared().setMeta(QString::fromLatin1(AppDatabase::activeLocationKey), QStringLiteral("1"));

    // Online with a token: the server's object is applied and kept exactly.
    setOnline(true);
    KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    // Made after the token was stored, so that this session is a signed-in one.
    AuthSession signedIn;
    RepairEditorController online(signedIn);
    // Contains none of the branches in the copy, which makes it clear which of the two documents
    // filled the list.
    const QJsonObject fresh{{"locations", QJsonArray{QJsonObject{{"id", 8}, {"name", "Oeste"}}}}};
    server.on("GET", QStringLiteral("repair/job-sheets/metadata"), FakeBackend::Reply::json(QJsonObject{{"data", fresh}}));
    // One call applies two documents: the stored copy first, so that the wizard has something to
    // show, then the server's reply.
    awaitTask(online.metadata());
    ASSERT_EQ(online.locations().size(), 1);
    EXPECT_EQ(online.locations().first().id, 8);
    // Branch 1 is no longer in the list. It was set while the copy was applied, and the second
    // document does not overrule it.
    EXPECT_EQ(online.location(), 1); // chosen from the copy, kept
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("repair/job-sheets/metadata")), 1);
    // What is stored is the object inside "data", without its envelope, and it replaces the
    // earlier copy.
    EXPECT_EQ(AppDatabase::shared().meta(QStringLiteral("repair_metadata")),
              QString::fromUtf8(QJsonDocument(fresh).toJson(QJsonDocument::Compact)));

    // A server error keeps the copy's lists and shows the error.
    server.on("GET", QStringLiteral("repair/job-sheets/metadata"),
              FakeBackend::Reply::json(QJsonObject{{"message", "Mantenimiento"}}, 500));
    RepairEditorController failing(signedIn);
    awaitTask(failing.metadata());
    // The copy is now the server's last document. The active branch 1 is not in it, so its only
    // branch, 8, is chosen.
    EXPECT_EQ(failing.location(), 8);
    // The message in the server's reply is shown as it stands.
    EXPECT_EQ(failing.error().value_or(QString()), QStringLiteral("Mantenimiento"));
    // The token is stored outside the test's own objects and would leave later tests signed in.
    KeychainHelper::remove(QStringLiteral("orbelpos_access_token"));
}

TEST_F(EditorTest, ContactEditingRefusesTheWalkInAndReportsAFailedSave)
{
    // Stores contact 1 as the walk-in customer, the one contact in this test that exists and still
    // must not be edited.
    AppDatabase::shared().upsertContact(
        LocalContact{1, QStringLiteral("Cliente genérico (walk-in)"), QStringLiteral("walk_in"), {}, 0, 0, true},
        std::nullopt);
    // No contact, the walk-in, and an id the store does not know: all three are refused with the
    // same message.
    for (const qint64 id : {qint64(0), qint64(1), qint64(777)}) {
        SCOPED_TRACE(id);
        // Clears the message of the round before, which would otherwise satisfy the check even if
        // nothing was reported.
        editor->setError(std::nullopt);
        editor->setContact(id);
        editor->editContact();
        EXPECT_EQ(editor->error().value_or(QString()),
                  QStringLiteral("El cliente predeterminado del sistema no se puede editar."));
        EXPECT_FALSE(editor->showContactEditor());
    }

    // A new customer that cannot reach the server stays in the open editor with the reason.
    setOnline(false);
    editor->setContact(0);
    editor->newContact();
    ASSERT_TRUE(editor->showContactEditor());
    // A draft without an id means a new contact. One with an id would be an edit.
    EXPECT_FALSE(editor->contactDraft().id.has_value());
    // This is a copy, so the changes take effect only when the draft is handed back to the editor.
    ContactDraft draft = editor->contactDraft();
    draft.firstName = QStringLiteral("Nuevo");
    draft.mobile = QStringLiteral("6000-0000");
    editor->setContactDraft(draft);
    editor->saveContact();
    // Saving a contact goes on after the call returns. The results below can be read once the busy
    // state has ended.
    ORBEL_TRY_VERIFY(!editor->contactBusy());
    // The editor stays open with the typed data, so the user can try again when there is a
    // connection.
    EXPECT_TRUE(editor->showContactEditor());
    EXPECT_EQ(editor->error().value_or(QString()),
              QStringLiteral("Se necesita conexión para crear o editar un cliente en el sistema."));
    // The failed save did not select a contact, so the sheet still has no customer.
    EXPECT_EQ(editor->contact(), 0);
}

} // namespace

} // namespace repairtest
