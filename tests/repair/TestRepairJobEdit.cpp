// The edit sheet's state and save: seeding from the record, the steps and the
// save gate, and the update on both roads against FakeBackend and the real
// store (local copy, outbox row and the phone photos of the session).
#include "RepairFixture.h"

#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "photos/MobilePhotoBridge.h"
#include "repair/RepairEditText.h"
#include "repair/RepairJobEditController.h"
#include "repair/RepairJobEditSheet.h"
#include "repair/RepairSecretField.h"
#include "repair/RepairListRules.h"
#include "store/AppDatabase.h"
#include "store/RepairSyncState.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/RebuildingRecords.h"
#include "sync/OutboxPusher.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QUuid>

#include <cmath>
#include <limits>

namespace repairtest {

namespace {

using orbel::test::FakeBackend;
using orbel::test::awaitTask;

// Three technicians are stored, but the last has no id, and there is no "brands" list at all. The
// tests on options and pickers rely on both gaps, and on status 4 being the one marked as
// completed.
const QJsonObject metadata{
    {"statuses", QJsonArray{QJsonObject{{"id", 3}, {"name", "En reparación"}, {"color", "#f59e0b"}, {"is_completed_status", 0}},
                            QJsonObject{{"id", 4}, {"name", "Listo"}, {"color", "#22c55e"}, {"is_completed_status", 1}}}},
    {"technicians", QJsonArray{QJsonObject{{"id", 7}, {"first_name", "Rafael"}, {"last_name", "Núñez"}},
                               QJsonObject{{"id", 8}, {"first_name", "Ana"}}, QJsonObject{{"name", "Sin id"}}}}};

// Each test builds its sheets over the real store and the fake server. The two callbacks handed to
// a sheet leave their traces in savedRecords and cancels, so a test can tell a reported save from
// a refused one.
class RepairJobEdit : public RepairFixture
{
protected:
    void SetUp() override
    {
        RepairFixture::SetUp();
        // The options are read from this stored text, not passed to the controller, so it has to
        // be in place before a test saves a status change or opens a picker.
        AppDatabase::shared().setMeta(QStringLiteral("repair_metadata"),
                                      QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact)));
        signIn(true);
    }

    // A session with or without the bearer token.
    void signIn(bool withToken)
    {
        // The keychain entry is set or removed before the session is built, so the new AuthSession
        // starts from the state the test asked for. Assigning the pointer destroys the former
        // session, which is why tests call this before they build a sheet from *session.
        if (withToken)
            KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
        else
            KeychainHelper::remove(QStringLiteral("orbelpos_access_token"));
        session = std::make_unique<AuthSession>();
    }

    // Job 41 in "En reparación", with a server-written delivery date.
    static QJsonObject record()
    {
        // The "status" object and status_id agree on 3, so a later difference between them comes
        // from the sheet. brand_id 1 matches no stored option, and recent_events stands for data
        // the sheet has no field for but must not lose.
        QJsonObject raw = job(41);
        raw.insert("status", QJsonObject{{"id", 3}, {"name", "En reparación"}, {"color", "#f59e0b"}, {"is_completed_status", 0}});
        raw.insert("status_id", 3);
        raw.insert("delivery_date", "2025-03-04 16:30:00");
        raw.insert("estimated_cost", 45.5);
        raw.insert("brand_id", 1);
        raw.insert("recent_events", QJsonArray{QJsonObject{{"description", "Hoja creada"}}});
        return raw;
    }

    std::unique_ptr<RepairJobEditController> edit(const QJsonObject& raw)
    {
        // The record is cached first, as it would be on a device that lists the job, so a test can
        // check afterwards whether the stored copy changed. The mapped job is dereferenced at
        // once, so raw must be a record that RepairJob::map accepts. The callbacks capture the
        // fixture and must not outlive it.
        AppDatabase::shared().cacheRepairJob(raw.value("id").toInteger(), raw);
        return std::make_unique<RepairJobEditController>(
            *RepairJob::map(raw), *session, [this](const QJsonObject& saved) { savedRecords.append(saved); },
            [this] { ++cancels; });
    }

    void addPhoto(const QString& sessionID, const QString& path)
    {
        // The row starts as failed, with an old error and no server_id. Binding it to a job
        // therefore shows in three columns: server_id is filled, status becomes 'queued' and
        // last_error becomes NULL.
        run("INSERT INTO ob_adjunto(session_id,local_path,status,last_error,created_at) VALUES(?,?,'failed','viejo',?)",
            {sessionID, path, QStringLiteral("2025-03-01T08:00:00Z")});
    }

    QJsonObject outboxPayload() const
    {
        // Reads a single value, so the caller has to make sure that just one repair_update row
        // exists; the offline test empties the table and asserts the count first.
        return QJsonDocument::fromJson(text("SELECT payload FROM ob_spool WHERE kind='repair_update'").toUtf8()).object();
    }

    // Held by pointer so that signIn can replace it in the middle of a test.
    std::unique_ptr<AuthSession> session;
    // Grows over all the sheets of one test, so tests that save in a loop look at the last entry
    // or expect the list to stay empty.
    QList<QJsonObject> savedRecords;
    int cancels = 0;
};

// An id is taken from its own key first, and from the nested object only when that key is absent
// or cannot be read as a number. Nothing is cached here and the callbacks are empty, because
// seeding depends on the mapped record alone.
TEST_F(RepairJobEdit, SeedsEachFieldFromItsKeyOrFallback)
{
    struct Case
    {
        const char* name;
        QJsonObject raw;
        qint64 statusID, brandID, technicianID;
        double cost;
    };
    // The expected numbers stand in the order status, brand, technician, cost. A key holding 0
    // counts as present, so the object's 9 is not used, while "12a" is unreadable and gives way to
    // the object's 2. The cost text must be a number from end to end: "45.50" gives 45.5, but a
    // leading blank or trailing letters give 0.
    const Case cases[] = {
        {"key before object", {{"status_id", 5}, {"status", QJsonObject{{"id", 9}}}}, 5, 0, 0, 0},
        {"object when no key", {{"status", QJsonObject{{"id", 9}}}, {"technician", QJsonObject{{"id", "4"}}}}, 9, 0, 4, 0},
        {"text status gives none", {{"status", "Recibido"}}, 0, 0, 0, 0},
        {"zero key is taken", {{"status_id", 0}, {"status", QJsonObject{{"id", 9}}}}, 0, 0, 0, 0},
        {"numeric text id", {{"brand_id", "12"}, {"brand", QJsonObject{{"id", 2}}}}, 0, 12, 0, 0},
        {"bad text id falls back", {{"brand_id", "12a"}, {"brand", QJsonObject{{"id", 2}}}}, 0, 2, 0, 0},
        {"cost as text", {{"estimated_cost", "45.50"}, {"service_staff", 7}}, 0, 0, 7, 45.5},
        {"cost with a leading blank", {{"estimated_cost", " 45.50"}}, 0, 0, 0, 0},
        {"cost with letters", {{"estimated_cost", "45abc"}}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject raw = c.raw;
        // The id is added here so that each case lists only the keys it is about.
        raw.insert("id", 41);
        RepairJobEditController edit(*RepairJob::map(raw), *session, {}, {});
        EXPECT_EQ(edit.statusID(), c.statusID);
        EXPECT_EQ(edit.brandID(), c.brandID);
        EXPECT_EQ(edit.technicianID(), c.technicianID);
        EXPECT_DOUBLE_EQ(edit.cost(), c.cost);
    }

    // The serial is a JSON number on purpose and must come out as the text "356789". The device
    // has its own key while the model has only an object, so one record covers both ways of
    // finding an id.
    QJsonObject texts{{"id", 41}, {"serial_no", 356789}, {"defects", "Pantalla"}, {"product_condition", "Rayada"},
                      {"product_configuration", "Cargador"}, {"security_pwd", "1234"}, {"security_pattern", "L"},
                      {"comment_by_ss", "Revisar"}, {"device_id", 2}, {"device_model", QJsonObject{{"id", 12}}}};
    RepairJobEditController edit(*RepairJob::map(texts), *session, {}, {});
    EXPECT_EQ(edit.serial(), "356789");
    // Comparing the six texts as one list also catches two fields that were swapped.
    EXPECT_EQ(QStringList({edit.defects(), edit.condition(), edit.configuration(), edit.password(), edit.pattern(), edit.comment()}),
              QStringList({"Pantalla", "Rayada", "Cargador", "1234", "L", "Revisar"}));
    EXPECT_EQ(edit.deviceID(), 2);
    EXPECT_EQ(edit.modelID(), 12);
    // A job without a customer name shows the empty mark.
    RepairJob nameless = *RepairJob::map(texts);
    // The name is cleared on the mapped job, not in the JSON, so this checks what the controller
    // shows for an empty name, whatever the mapping does with a missing one.
    nameless.customer.clear();
    EXPECT_EQ(RepairJobEditController(nameless, *session, {}, {}).customerText(), "—");
    EXPECT_TRUE(edit.photoSessionID().startsWith("repair-edit-41-"));
    RepairJobEditController again(*RepairJob::map(texts), *session, {}, {});
    // Two sheets opened on the same job must not share a photo session, because saving binds the
    // photos by that id and would otherwise take those of the other sheet.
    EXPECT_NE(again.photoSessionID(), edit.photoSessionID());
    // The tail is a UUID without braces: 32 hex digits and 4 hyphens make 36 characters.
    EXPECT_EQ(edit.photoSessionID().size(), QStringLiteral("repair-edit-41-").size() + 36);
    // Raising the whole id to upper case and then restoring the prefix gives the same text back
    // only if the tail holds no lower-case letter.
    EXPECT_EQ(edit.photoSessionID(), edit.photoSessionID().toUpper().replace("REPAIR-EDIT-", "repair-edit-"));
}

// The date the record holds is read in every form the server or this program
// writes and sent back unchanged; a date that cannot be read is left alone.
TEST_F(RepairJobEdit, DeliveryDateIsReadInEachFormAndKept)
{
    // One instant that three of the cases write differently: 05:30 at an offset of -05:00 is 10:30
    // UTC, and a fraction of six zeros adds nothing.
    const QDateTime utc1030(QDate(2025, 3, 1), QTime(10, 30), Qt::UTC);
    struct Case
    {
        QJsonValue value;
        std::optional<QDateTime> expected;
    };
    // A text without a zone is expected as local time, and a date alone as local midnight. A
    // day-first date, month 13 with day 40, an empty text, a number and a null all give no date
    // rather than a guessed one.
    const Case cases[] = {
        {"2025-03-04 16:30:00", QDateTime(QDate(2025, 3, 4), QTime(16, 30))},
        {"2025-03-04", QDateTime(QDate(2025, 3, 4), QTime(0, 0))},
        {"2025-03-01T10:30:00Z", utc1030},
        {"2025-03-01T05:30:00-05:00", utc1030},
        {"2025-03-01T10:30:00.000000Z", utc1030},
        {"2025-03-01T10:30:00.250Z", utc1030.addMSecs(250)},
        {"04/03/2025", std::nullopt},
        {"2025-13-40 10:00:00", std::nullopt},
        {"", std::nullopt},
        {QJsonValue(20250304), std::nullopt},
        {QJsonValue(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toVariant().toString().toStdString());
        const std::optional<QDateTime> read = RepairJobEditController::readDeliveryDate(c.value);
        // This has to be an ASSERT: when only one side holds a date, the comparison below would
        // dereference an empty optional.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            // Instants are compared, not QDateTime objects, so the zone a reading is held in does
            // not matter.
            EXPECT_EQ(read->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch());
        }
    }

    QJsonObject raw = record();
    auto kept = edit(raw);
    EXPECT_EQ(kept->updateBody().value("delivery_date").toString(), "2025-03-04 16:30:00");

    raw.insert("delivery_date", "el martes");
    auto unreadable = edit(raw);
    // Not read, not changed: the server's own text goes back as it came.
    EXPECT_EQ(unreadable->updateBody().value("delivery_date").toString(), "el martes");
    // Once a date is picked, it replaces the unreadable text and goes out in the plain "yyyy-MM-dd
    // HH:mm:ss" form.
    unreadable->setDelivery(QDateTime(QDate(2025, 3, 7), QTime(9, 15)));
    EXPECT_EQ(unreadable->updateBody().value("delivery_date").toString(), "2025-03-07 09:15:00");

    // A sheet that had no delivery date must not gain the key merely by being edited.
    raw.remove("delivery_date");
    EXPECT_FALSE(edit(raw)->updateBody().contains("delivery_date"));
}

TEST_F(RepairJobEdit, StepsMoveFreelyAndSaveNeedsStatusAndSerial)
{
    // Steps count from 0 inside and from 1 in the subtitle, so step 3 reads "Paso 4 de 4". Going
    // back from the first step or on from the last leaves the step where it is.
    auto sheet = edit(record());
    EXPECT_EQ(sheet->subtitle(), "JS-0041 · Paso 1 de 4");
    sheet->back();
    EXPECT_EQ(sheet->step(), 0);
    EXPECT_FALSE(sheet->canGoBack());
    sheet->setStep(3);
    EXPECT_EQ(sheet->subtitle(), "JS-0041 · Paso 4 de 4");
    EXPECT_FALSE(sheet->showsNext());
    sheet->next();
    EXPECT_EQ(sheet->step(), 3);
    sheet->back();
    EXPECT_EQ(sheet->step(), 2);

    // The gate needs a status id other than 0 and a serial that is not blank. Blanks and tabs
    // alone close it, while " 35 " opens it; the blanks around a serial are ignored for the gate
    // but not removed from the value.
    EXPECT_TRUE(sheet->canSave());
    sheet->setSerial(" \t ");
    EXPECT_FALSE(sheet->canSave());
    sheet->setSerial(" 35 ");
    EXPECT_TRUE(sheet->canSave());
    sheet->setStatusID(0);
    EXPECT_FALSE(sheet->canSave());
}

TEST_F(RepairJobEdit, OptionsReadTheStoredMetadata)
{
    const QList<RepairOption> techs = RepairJobEditController::options("technicians");
    // Of the three stored technicians the one without an id is left out, since choosing it could
    // not be saved. A missing last name leaves "Ana" with no blank behind it.
    ASSERT_EQ(techs.size(), 2);
    EXPECT_EQ(techs[0].name, "Rafael Núñez");
    EXPECT_EQ(techs[1].name, "Ana");
    // A list that is not in the metadata and metadata that is not JSON both give an empty list, so
    // a picker still opens with no stored options.
    EXPECT_TRUE(RepairJobEditController::options("brands").isEmpty());
    AppDatabase::shared().setMeta("repair_metadata", "{no es json");
    EXPECT_TRUE(RepairJobEditController::options("statuses").isEmpty());
}

TEST_F(RepairJobEdit, OnlineSaveSendsOnePutAndBindsTheSessionPhotos)
{
    // The reply wraps the sent body in "data", so the record passed to the saved callback comes
    // from what this sheet sent; savedRecords is checked for the new status further down.
    server.on("PUT", "job-sheet/41", [](const FakeBackend::Request& request) {
        QJsonObject data = request.json();
        data.insert("id", 41);
        data.insert("job_sheet_no", "JS-0041");
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", data}});
    });
    auto sheet = edit(record());
    // One photo belongs to this sheet and one to another session on the same job. Only the first
    // may be bound, which shows that the session id decides and not the job number in it.
    addPhoto(sheet->photoSessionID(), "/tmp/a.jpg");
    addPhoto("repair-edit-41-OTRA", "/tmp/b.jpg");
    sheet->setStatusID(4);
    sheet->setBrandID(0);
    sheet->setTechnicianID(7);
    sheet->setSerial(" 35 ");
    awaitTask(sheet->save());

    ASSERT_EQ(server.requestCount("PUT", "job-sheet/41"), 1);
    const QJsonObject body = server.requests("PUT", "job-sheet/41").first().json();
    // The stored sheet with the changes over it; the status shown follows
    // the new one, a brand taken away goes as none.
    QJsonObject expected = record();
    // These are the edits as the server must get them: the serial keeps its blanks, brand 0 turns
    // into null, and the technician goes under service_staff. The rest of the expected body is the
    // record as it was opened.
    expected.insert("status_id", 4);
    expected.insert("serial_no", " 35 ");
    expected.insert("brand_id", QJsonValue());
    expected.insert("service_staff", 7);
    expected.insert("update_note", "Actualizado desde OrbelPos");
    EXPECT_EQ(body.value("status").toObject().value("id").toInt(), 4);
    // The status object and its name are left out of the comparison because they follow status_id;
    // the object's id was checked just above. QJsonObject keeps its keys sorted, so comparing the
    // printed text does not depend on the order of insertion and gives a readable difference.
    QJsonObject sent = body;
    sent.remove("status");
    sent.remove("status_name");
    expected.remove("status");
    EXPECT_EQ(QJsonDocument(sent).toJson().toStdString(), QJsonDocument(expected).toJson().toStdString());
    EXPECT_EQ(server.requests("PUT", "job-sheet/41").first().bearerToken(), token);
    // A save that reached the server leaves nothing in the outbox, or the same update would be
    // sent a second time.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_spool"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_adjunto WHERE server_id=41 AND status='queued' AND last_error IS NULL"), 1);
    // The photo of the other session stays unbound.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_adjunto WHERE server_id IS NULL"), 1);
    ASSERT_EQ(savedRecords.size(), 1);
    EXPECT_EQ(savedRecords[0].value("status_id").toInt(), 4);
    EXPECT_FALSE(sheet->busy());
    EXPECT_FALSE(sheet->error());

    // A reply without a "data" object is the record itself.
    server.on("PUT", "job-sheet/41", FakeBackend::Reply::json(QJsonObject{{"id", 41}, {"ok", true}}));
    awaitTask(sheet->save());
    ASSERT_EQ(savedRecords.size(), 2);
    EXPECT_EQ(savedRecords[1], (QJsonObject{{"id", 41}, {"ok", true}}));
}

// Against a server that rebuilds the sheet from the body (a key left out is
// lost), changing one field keeps every other one the server holds in the
// form it gave it: the customer, the location, the intake checks, the
// custom fields, the cost written as text, a date with its zone.
TEST_F(RepairJobEdit, AnEditChangesTheFieldEditedAndNothingElse)
{
    orbel::test::RebuildingRecords sheets(QStringLiteral("job-sheet"));
    sheets.serve(server, false);
    // The record is filled with keys the sheet does not edit and with values in forms it would not
    // write itself. A cost sent back as 45.5 instead of "45.50", or a date rewritten without its
    // -05:00, would show up in the comparison at the end.
    QJsonObject stored = record();
    stored.insert("contact_id", 100);
    stored.insert("location_id", 1);
    stored.insert("service_type", "carry_in");
    stored.insert("checklist", QJsonObject{{"Pantalla", "yes"}, {"Cámara frontal", "no"}});
    stored.insert("custom_field_1", "Funda incluida");
    stored.insert("pick_up_on_site_addr", "Calle 50");
    stored.insert("device_id", 2);
    stored.insert("device_model_id", 5);
    stored.insert("service_staff", 8);
    stored.insert("estimated_cost", "45.50");
    stored.insert("delivery_date", "2025-03-04T16:30:00-05:00");
    stored.insert("defects", "No carga");
    stored.insert("product_condition", "Rayado");
    stored.insert("product_configuration", "128 GB");
    stored.insert("security_pwd", "1234");
    stored.insert("security_pattern", "L");
    stored.insert("comment_by_ss", "Revisar pin");
    sheets.records[41] = stored;

    auto sheet = edit(stored);
    sheet->setSerial(QStringLiteral("350000000099"));
    awaitTask(sheet->save());
    ASSERT_FALSE(sheet->error()) << sheet->error()->toStdString();

    // Two differences are allowed: the serial that was edited and the note each update carries.
    QJsonObject expected = stored;
    expected.insert("serial_no", "350000000099");
    expected.insert("update_note", "Actualizado desde OrbelPos");
    EXPECT_EQ(QJsonDocument(sheets.records[41]).toJson().toStdString(), QJsonDocument(expected).toJson().toStdString());
}

// Another desk saves the sheet while this one has it open: the edit is
// written over the sheet as the server holds it when it is saved, so the
// other desk's defects and cost stay and only the field changed here moves.
// Saved online, or offline and pushed later: the sheet is read again just
// before the PUT and only the fields edited here change on the server; what
// another desk saved meanwhile stays.
TEST_F(RepairJobEdit, AnEditKeepsWhatAnotherDeskSavedMeanwhile)
{
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "saved offline, pushed later" : "saved online");
        // The outbox is emptied so that the count of rows not yet acknowledged concerns this pass
        // alone.
        run("DELETE FROM ob_spool");
        orbel::test::RebuildingRecords sheets(QStringLiteral("job-sheet"));
        sheets.serve(server, false);
        // The other desk saves `other` after this sheet opened, before this
        // sheet's PUT leaves.
        const auto saveOver = [&](RepairJobEditController& sheet, const QJsonObject& other) {
            // The moment at which the other desk's sheet reaches the server differs. Online it is
            // there before save() runs, so the save has to read it. Queued, it arrives after the
            // row was written, so the push has to read it and cannot rely on the sheet as it was
            // when saved.
            setOnline(!queued);
            if (!queued)
                sheets.records[41] = other;
            awaitTask(sheet.save());
            ASSERT_FALSE(sheet.error()) << sheet.error()->toStdString();
            if (queued) {
                sheets.records[41] = other;
                setOnline(true);
                OutboxPusher pusher(SyncEngine::shared());
                awaitTask(pusher.push(token));
                // A row in a state other than 'acked' would mean that the push did not finish, and
                // the checks on the server's record would then prove nothing.
                EXPECT_EQ(count("SELECT COUNT(*) FROM ob_spool WHERE status!='acked'"), 0);
            }
        };
        QJsonObject opened = record();
        opened.insert("defects", "No carga");
        opened.insert("estimated_cost", "45.50");
        sheets.records[41] = opened;
        auto sheet = edit(opened);
        // The other desk changes defects and cost, this one the serial. As the two sets do not
        // overlap, all three changes must be on the server in the end.
        QJsonObject otherDesk = opened;
        otherDesk.insert("defects", "No carga y pantalla rota");
        otherDesk.insert("estimated_cost", "120.00");
        sheet->setSerial(QStringLiteral("350000000099"));
        saveOver(*sheet, otherDesk);
        EXPECT_EQ(sheets.records[41].value("defects").toString(), QStringLiteral("No carga y pantalla rota"));
        EXPECT_EQ(sheets.records[41].value("estimated_cost").toString(), QStringLiteral("120.00"));
        EXPECT_EQ(sheets.records[41].value("serial_no").toString(), QStringLiteral("350000000099"));

        // A field changed on both desks takes this one's value.
        sheet = edit(sheets.records[41]);
        // Now both desks change defects. This desk's text wins because it was edited here, while
        // the cost of "120.00" from the first round stays because it was not.
        QJsonObject again = sheets.records[41];
        again.insert("defects", "Solo pantalla");
        sheet->setDefects(QStringLiteral("Pantalla y batería"));
        saveOver(*sheet, again);
        EXPECT_EQ(sheets.records[41].value("defects").toString(), QStringLiteral("Pantalla y batería"));
        EXPECT_EQ(sheets.records[41].value("estimated_cost").toString(), QStringLiteral("120.00"));
    }
}

TEST_F(RepairJobEdit, OnlineFailureKeepsTheSheetAndQueuesNothing)
{
    struct Case
    {
        const char* name;
        FakeBackend::Reply reply;
        QString error;
    };
    // A refusal comes in two shapes: an error status with "message", and a 200 whose body says
    // success false with "msg". Both must end as a failed save that shows the server's own words.
    const Case cases[] = {
        {"server error", FakeBackend::Reply::json(QJsonObject{{"message", "Estado no válido"}}, 422), "Estado no válido"},
        {"refused with 200", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Hoja cerrada"}}), "Hoja cerrada"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("PUT", "job-sheet/41", c.reply);
        auto sheet = edit(record());
        addPhoto(sheet->photoSessionID(), QStringLiteral("/tmp/%1.jpg").arg(c.name));
        sheet->setComment("Cambiar pantalla");
        awaitTask(sheet->save());
        EXPECT_EQ(sheet->error(), c.error);
        EXPECT_FALSE(sheet->busy());
        EXPECT_EQ(sheet->comment(), "Cambiar pantalla");
        EXPECT_TRUE(savedRecords.isEmpty());
        // A server that answered with a refusal is not treated like a missing connection: the
        // update is not queued, since sending it again later would meet the same refusal. The
        // photos stay unbound and the typed comment stays in the sheet, ready for another try.
        EXPECT_EQ(count("SELECT COUNT(*) FROM ob_spool"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ob_adjunto WHERE server_id IS NOT NULL"), 0);
    }
}

// Offline, or online without a token: the local copy follows the new status
// (its name, and the "status" object the list reads first) and one row waits.
TEST_F(RepairJobEdit, OfflineSaveKeepsALocalCopyAndQueuesTheUpdate)
{
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online ? "online without token" : "offline");
        run("DELETE FROM ob_spool");
        setOnline(online);
        // The first pass has a token but no connection, the second a connection but no token. Both
        // must take the local road without a PUT.
        signIn(!online);
        auto sheet = edit(record());
        addPhoto(sheet->photoSessionID(), QStringLiteral("/tmp/off-%1.jpg").arg(online));
        sheet->setStatusID(4);
        sheet->setCost(60);
        awaitTask(sheet->save());

        EXPECT_EQ(server.requestCount("PUT", "job-sheet/41"), 0);
        ASSERT_EQ(count("SELECT COUNT(*) FROM ob_spool WHERE kind='repair_update' AND status='queued'"), 1);
        const QString uuid = text("SELECT uuid FROM ob_spool");
        // The id goes through QUuid and back. A text that is not a UUID, carries braces or has
        // lower-case letters would come back different.
        EXPECT_EQ(uuid, QUuid::fromString(uuid).toString(QUuid::WithoutBraces).toUpper()); // the standard form
        const QJsonObject payload = outboxPayload();
        EXPECT_EQ(payload.value("id").toInteger(), 41);
        // The queued job is the same body an online save starts from, so both roads carry the same
        // edits.
        EXPECT_EQ(payload.value("job").toObject(), sheet->updateBody());
        EXPECT_EQ(payload.value("job").toObject().value("update_note").toString(), "Actualizado desde OrbelPos");

        const QJsonObject stored = *AppDatabase::shared().cachedRepairJob(41);
        EXPECT_EQ(stored.value("status_name").toString(), "Listo");
        // The status object is taken whole from the stored metadata, colour and completed mark
        // included. The mark matters: with is_completed_status at 1, the list rules below place
        // the job in the "completed" stage before the server has heard of the change.
        EXPECT_EQ(stored.value("status").toObject(),
                  (QJsonObject{{"id", 4}, {"name", "Listo"}, {"color", "#22c55e"}, {"is_completed_status", 1}}));
        EXPECT_EQ(stored.value("estimated_cost").toDouble(), 60);
        // The delivery date and the events were not edited, so the local copy must still hold
        // them.
        EXPECT_EQ(stored.value("delivery_date").toString(), "2025-03-04 16:30:00");
        EXPECT_FALSE(stored.value("recent_events").toArray().isEmpty());
        EXPECT_EQ(text("SELECT status_name FROM ob_taller WHERE id=41"), "Listo");
        // Photos from the first pass are not removed, so the count is 1 after the offline pass and
        // 2 after the second one.
        EXPECT_EQ(count("SELECT COUNT(*) FROM ob_adjunto WHERE server_id=41 AND status='queued'"), online ? 2 : 1);
        ASSERT_FALSE(savedRecords.isEmpty());
        EXPECT_EQ(savedRecords.last(), stored);
        EXPECT_EQ(RepairListRules::stage(*RepairJob::map(stored)), "completed");
        EXPECT_EQ(AppDatabase::shared().repairSyncStates().value(41).phase, RepairSyncState::Phase::pending);
    }

    // A sheet made here and not sent yet: its copy holds what the list shows
    // besides the wizard's keys (the pending number, names, a local date);
    // the update sends the sheet's keys only, the server's number stays.
    setOnline(false);
    QJsonObject local{{"id", -1700000123456LL}, {"job_sheet_no", "OFF-123456"},   {"contact_id", 101},
                      {"location_id", 1},        {"serial_no", "35"},             {"status_id", 3},
                      {"checklist", QJsonObject{{"Pantalla", "yes"}}},            {"customer", QJsonObject{{"name", "Ana"}}},
                      {"status", QJsonObject{{"name", "En reparación"}}},         {"created_at", "2025-03-01 08:00:00"}};
    auto sheet = edit(local);
    sheet->setStatusID(4);
    const QJsonObject body = sheet->updateBody();
    // The status travels as status_id alone here, unlike the body for a sheet that came from the
    // server, which carries the "status" object as well.
    for (const char* key : {"id", "job_sheet_no", "customer", "status", "created_at"})
        EXPECT_FALSE(body.contains(key)) << key;
    EXPECT_EQ(body.value("checklist").toObject().value("Pantalla").toString(), "yes");
    EXPECT_EQ(body.value("contact_id").toInt(), 101);
    EXPECT_EQ(body.value("status_id").toInt(), 4);
}

TEST_F(RepairJobEdit, UnknownStatusKeepsTheFormerName)
{
    setOnline(false);
    auto sheet = edit(record());
    // Status 99 is not in the stored metadata, so there is no name or object to copy. The chosen
    // id is saved all the same, while the name and the object stay those of status 3.
    sheet->setStatusID(99);
    awaitTask(sheet->save());
    const QJsonObject stored = *AppDatabase::shared().cachedRepairJob(41);
    EXPECT_EQ(stored.value("status_name").toString(), "En reparación");
    EXPECT_EQ(stored.value("status").toObject().value("id").toInt(), 3);
    EXPECT_EQ(stored.value("status_id").toInt(), 99);
}

// Nothing is reported as kept unless the copy, the photos and the row are all stored.
TEST_F(RepairJobEdit, StoreFailureKeepsTheSheetOpenAndStoresNothing)
{
    setOnline(false);
    auto sheet = edit(record());
    addPhoto(sheet->photoSessionID(), "/tmp/fallo.jpg");
    // The trigger makes just the outbox insert fail. RAISE(ABORT) undoes only the statement that
    // hit it, so a copy or a photo binding written before it has to be rolled back by the store's
    // own transaction. A temporary trigger is visible only to the connection that created it, so
    // run() and the save must share one.
    run("CREATE TEMP TRIGGER refuse_outbox BEFORE INSERT ON ob_spool BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
    sheet->setStatusID(4);
    awaitTask(sheet->save());
    // Dropped before the checks, so that the empty envelope at the end is refused by the store
    // method itself and not by this trigger.
    run("DROP TRIGGER refuse_outbox");

    EXPECT_EQ(sheet->error(), "No se pudo guardar la hoja en el equipo.");
    EXPECT_FALSE(sheet->busy());
    EXPECT_TRUE(savedRecords.isEmpty());
    // The record has no status_name key and a kept save would add one, so its absence shows that
    // the old copy is still in place.
    EXPECT_FALSE(AppDatabase::shared().cachedRepairJob(41)->contains("status_name"));
    EXPECT_EQ(text("SELECT status_name FROM ob_taller WHERE id=41"), "En reparación");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_adjunto WHERE server_id IS NOT NULL"), 0);

    // An envelope that says nothing is never queued.
    EXPECT_FALSE(AppDatabase::shared().cacheRepairJobWithOutbox(41, record(), "u-1", "repair_update", "{}"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_spool"), 0);
}

TEST_F(RepairJobEdit, NonFiniteCostIsRefused)
{
    auto sheet = edit(record());
    // JSON has no form for NaN or infinity, and Qt writes both as null, so such a cost would reach
    // the server as a missing value. The save stops before either road is taken: no PUT, no row
    // and no report.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        sheet->setCost(bad);
        awaitTask(sheet->save());
        EXPECT_EQ(sheet->error(), "El costo estimado no es un número válido.");
        EXPECT_FALSE(sheet->busy());
    }
    EXPECT_EQ(server.requestCount("PUT", "job-sheet/41"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ob_spool"), 0);
    EXPECT_TRUE(savedRecords.isEmpty());
}

// The sheet in a window: the steps, the pickers over the stored metadata, the
// masked secrets, the save gate and a failed save's message on both pages
// that show it; the photo server runs for the sheet's session while shown.
TEST_F(RepairJobEdit, SheetDrivesItsStepsAndShowsAFailedSave)
{
    server.on("PUT", "job-sheet/41", FakeBackend::Reply::json(QJsonObject{{"message", "Estado no válido"}}, 422));
    QJsonObject raw = record();
    raw.insert("security_pwd", "4321");
    raw.insert("service_staff", 8);
    // The sheet is built directly here and not through edit(), so the record has to be cached by
    // hand.
    AppDatabase::shared().cacheRepairJob(41, raw);
    // Declared before the sheet, so it is destroyed after it and the sheet's pointer to it stays
    // valid.
    MobilePhotoBridge bridge;
    // A fixed loopback address keeps the test independent of the network interfaces of the
    // machine.
    bridge.setAddressProvider([] { return QStringLiteral("127.0.0.1"); });
    RepairJobEditSheet sheet(*RepairJob::map(raw), *session, [this](const QJsonObject& saved) { savedRecords.append(saved); },
                             [this] { ++cancels; });
    sheet.setPhotoBridge(&bridge);
    sheet.resize(1100, 760);
    sheet.show();
    RepairJobEditController& state = *sheet.controller();
    EXPECT_EQ(bridge.activeSession(), state.photoSessionID());
    ORBEL_TRY_VERIFY(bridge.isListening());

    // Widgets are found by object name, and a name that is not found gives a null pointer.
    // Renaming an object in the sheet therefore means changing it here too.
    const auto label = [&](const char* name) { return sheet.findChild<QLabel*>(QLatin1String(name)); };
    const auto button = [&](const char* name) { return sheet.findChild<QAbstractButton*>(QLatin1String(name)); };
    EXPECT_EQ(label("editSheetSubtitle")->text(), "JS-0041 · Paso 1 de 4");
    EXPECT_EQ(label("editCustomerValue")->text(), "Cliente 41");
    EXPECT_FALSE(button("editBackButton")->isEnabled());
    QTest::mouseClick(button("editBackButton"), Qt::LeftButton);
    EXPECT_EQ(state.step(), 0);

    QTest::mouseClick(button("editNextButton"), Qt::LeftButton);
    auto* serial = sheet.findChild<QLineEdit*>("editSerialField");
    ASSERT_TRUE(serial->isVisible());
    // Selecting the text first makes the two blanks replace the serial. The next keys are added
    // after them, which is why the state ends up with "  IMEI-9", blanks included.
    serial->selectAll();
    QTest::keyClicks(serial, "  ");
    EXPECT_FALSE(button("editSaveButton")->isEnabled());
    QTest::keyClicks(serial, "IMEI-9");
    EXPECT_EQ(state.serial(), "  IMEI-9");
    EXPECT_TRUE(button("editSaveButton")->isEnabled());
    // No brands stored: only "Sin marca" is offered, and the seeded brand,
    // which matches no option, shows no row and keeps its id.
    auto* brand = sheet.findChild<QComboBox*>("editBrandPicker");
    EXPECT_EQ(brand->count(), 1);
    EXPECT_EQ(brand->itemText(0), "Sin marca");
    EXPECT_EQ(brand->currentIndex(), -1);
    EXPECT_EQ(state.brandID(), 1);

    QTest::mouseClick(button("editStepTab2"), Qt::LeftButton);
    auto* password = sheet.findChild<RepairSecretField*>("editPasswordField");
    ASSERT_TRUE(password->isVisible());
    EXPECT_EQ(password->text(), "4321");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // Each trigger of the action flips the echo mode, so the second one hides the password again.
    password->revealAction()->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    password->revealAction()->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    auto* defects = sheet.findChild<RepairEditText*>("editDefects");
    EXPECT_TRUE(defects->text().isEmpty());
    EXPECT_TRUE(defects->editor()->placeholderText().isEmpty());
    QTest::keyClicks(defects->editor(), "No enciende");
    EXPECT_EQ(state.defects(), "No enciende");

    QTest::mouseClick(button("editStepTab3"), Qt::LeftButton);
    EXPECT_EQ(label("editSheetSubtitle")->text(), "JS-0041 · Paso 4 de 4");
    EXPECT_FALSE(button("editNextButton")->isVisible());
    EXPECT_TRUE(sheet.findChild<QWidget*>("editPhotoPanel") != nullptr);
    auto* status = sheet.findChild<QComboBox*>("editStatusPicker");
    EXPECT_EQ(status->currentText(), "En reparación");
    EXPECT_EQ(sheet.findChild<QComboBox*>("editTechnicianPicker")->currentText(), "Ana");
    EXPECT_EQ(sheet.findChild<QLineEdit*>("editCostField")->text(), QStringLiteral("45.50"));
    // The signal is emitted by hand because activated stands for a choice made by the user. Row 0
    // is the empty choice and gives id 0, which closes the save gate; rows 1 and 2 are the stored
    // statuses 3 and 4, so row 2 gives 4.
    Q_EMIT status->activated(0);
    EXPECT_EQ(state.statusID(), 0);
    EXPECT_FALSE(button("editSaveButton")->isEnabled());
    Q_EMIT status->activated(2);
    EXPECT_EQ(state.statusID(), 4);

    auto* cost = sheet.findChild<QLineEdit*>("editCostField");
    // Letters, a negative amount, and "1.500", which can be read as 1.5 or as fifteen hundred, are
    // refused instead of interpreted. The save button can still be clicked, and the click brings
    // up the message and sends nothing.
    for (const char* refused : {"doce", "1.500", "-5"}) {
        SCOPED_TRACE(refused);
        cost->clear();
        QTest::keyClicks(cost, refused);
        QTest::mouseClick(button("editSaveButton"), Qt::LeftButton);
        EXPECT_EQ(label("editErrorDelivery")->text(), "El costo estimado no es un número válido.");
    }
    EXPECT_EQ(server.requestCount("PUT", "job-sheet/41"), 0);
    cost->clear();
    QTest::keyClicks(cost, "12");
    EXPECT_EQ(state.cost(), 12);

    QTest::mouseClick(button("editSaveButton"), Qt::LeftButton);
    // The save runs asynchronously, so the label is polled until the server's text appears in it.
    ORBEL_TRY_COMPARE(label("editErrorDelivery")->text(), QStringLiteral("Estado no válido"));
    EXPECT_TRUE(label("editErrorDelivery")->isVisible());
    EXPECT_EQ(server.requestCount("PUT", "job-sheet/41"), 1);
    // The text typed on the third step is in the body although the window has since moved to the
    // last one.
    EXPECT_EQ(server.requests("PUT", "job-sheet/41").first().json().value("defects").toString(), "No enciende");
    QTest::mouseClick(button("editStepTab0"), Qt::LeftButton);
    EXPECT_TRUE(label("editErrorIdentity")->isVisible());
    EXPECT_EQ(label("editErrorIdentity")->text(), "Estado no válido");
    EXPECT_TRUE(savedRecords.isEmpty());

    QTest::mouseClick(button("editCloseButton"), Qt::LeftButton);
    // Closing reaches the owner through the cancel callback, and a failed save before it does not
    // count as one.
    EXPECT_EQ(cancels, 1);
    sheet.hide();
    EXPECT_FALSE(bridge.isListening());
}

} // namespace

} // namespace repairtest
