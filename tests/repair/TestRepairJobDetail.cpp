// The job sheet page's logic against FakeBackend and the real store: status
// changes and comments on both roads with the "repair_update" envelope, the
// status options, the sync banner and the queued-invoice test of the store.
#include "RepairFixture.h"

#include "ui/AppNav.h"
#include "backend/APIClient.h"
#include "backend/AppSection.h"
#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/WriteOutcome.h"
#include "core/JSONValue.h"
#include "repair/RepairJobDetailController.h"
#include "repair/RepairJobReaders.h"
#include "repair/RepairListRules.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/SignedInAccount.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "sync/OutboxPusher.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <string>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace repairtest {

namespace {

// Runs RepairJobDetailController from the press of a button to the stored result. Online, a save
// is a PUT followed by a reread of the sheet; offline, it becomes a repair_update row in ob_spool
// and the page's own copy is stamped with the new event. The tests read the outcome from three
// places: the outbox table, the requests FakeBackend recorded, and edits, which collects each
// jobEdited signal, so an empty edits means nothing was shown as done. The store, APIClient and
// SyncEngine are shared objects, so tests that run several rounds clear what the round before
// left.
QJsonObject parse(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Only status 5 carries is_completed_status, so a move to it also changes the stage of a sheet.
// Status 2 has no colour.
const QJsonArray shopStatuses{QJsonObject{{"id", 1}, {"name", "Recibido"}, {"color", "#1E88E5"}},
                              QJsonObject{{"id", 2}, {"name", QString::fromUtf8("En reparación")}},
                              QJsonObject{{"id", 5}, {"name", "Terminado"}, {"color", "#28A745"}, {"is_completed_status", 1}}};

} // namespace

// Joins the page to the view model of the base fixture and offers helpers to show a sheet and to
// read the outbox. The page is built on *session and nav, so both are declared before it and
// outlive it.
class RepairJobDetailTest : public RepairFixture
{
protected:
    void SetUp() override
    {
        RepairFixture::SetUp();
        // The token is stored first, so it is already in the keychain when AuthSession is
        // constructed.
        KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
        session = std::make_unique<AuthSession>();
        page = std::make_unique<RepairJobDetailController>(*session, nav);
        // The hub's binding: an edited job is stored, selected and handed back.
        QObject::connect(page.get(), &RepairJobDetailController::jobEdited, vm.get(), [this](const QJsonObject& raw) {
            edits.append(raw);
            vm->replaceSelected(raw);
            // selected() is used without a check, so replaceSelected has to leave a selection
            // behind. Handing the result back is what makes page->job() show the edited sheet.
            page->setJob(*vm->selected());
        });
    }
    void TearDown() override
    {
        // The page goes first because it was built on *session; both go before the base fixture is
        // torn down.
        page.reset();
        session.reset();
        RepairFixture::TearDown();
    }

    // Starts at status 1, so a move to 2 or 5 is a real change, and a stored copy that must stay
    // untouched can be recognised by its 1.
    static QJsonObject sheet(qint64 id = 7)
    {
        QJsonObject raw = job(id);
        raw.insert("status_id", 1);
        return raw;
    }
    // Stores the sheet before showing it, so that tests can compare the cached copy before and
    // after a save. The raw sheet must be one RepairJob::map accepts, as its result is used
    // without a check. Loops call this again to put both copies back to their start.
    void show(const QJsonObject& raw)
    {
        AppDatabase::shared().cacheRepairJob(JSONValue::toInt(raw.value("id")).value_or(0), raw);
        page->setJob(*RepairJob::map(raw));
    }
    // This is where the page finds status names and colours while offline. Without it a status id
    // has no name to stamp.
    void storeMetadata()
    {
        AppDatabase::shared().setMeta(QStringLiteral("repair_metadata"),
                                      QString::fromUtf8(QJsonDocument(QJsonObject{{"statuses", shopStatuses}}).toJson(QJsonDocument::Compact)));
    }
    // Returns rows of all states, acknowledged ones too, in the order of their ids. The payload is
    // parsed, so tests compare objects and the order of keys in the text does not matter; a
    // payload that is not a JSON object comes out empty.
    QList<QJsonObject> outbox() const
    {
        QList<QJsonObject> rows;
        AppDatabase::shared().store()->query(QStringLiteral("SELECT kind,payload,uuid FROM ob_spool ORDER BY id"), {},
                                             [&](const SQLiteRow& r) {
                                                 rows.append(QJsonObject{{"kind", r.text(0)},
                                                                         {"payload", parse(r.text(1))},
                                                                         {"uuid", r.text(2)}});
                                             });
        return rows;
    }

    AppNav nav;
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<RepairJobDetailController> page;
    QList<QJsonObject> edits;
};

TEST_F(RepairJobDetailTest, AnOfflineCommentIsStampedAndQueued)
{
    setOnline(false);
    show(sheet());
    // nullopt means that the status does not change. The queued "job" then holds only the trimmed
    // note, with no status_id key at all.
    EXPECT_TRUE(awaitTask(page->saveUpdate(std::nullopt, QStringLiteral("  Falta el cargador \n"))));

    const QList<QJsonObject> rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("kind").toString(), QStringLiteral("repair_update"));
    EXPECT_EQ(rows.first().value("payload").toObject(),
              (QJsonObject{{"id", 7}, {"job", QJsonObject{{"update_note", "Falta el cargador"}}}}));
    const QString uuid = rows.first().value("uuid").toString();
    // 32 hex digits and 4 hyphens make 36, so the uuid is queued without braces, and in upper
    // case.
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());

    ASSERT_EQ(edits.size(), 1);
    const QJsonObject& edited = edits.first();
    EXPECT_EQ(edited.value("last_event").toString(), QStringLiteral("Comentario nuevo"));
    const QJsonObject first = edited.value("recent_events").toArray().first().toObject();
    EXPECT_EQ(first.value("description").toString(), QStringLiteral("comment"));
    EXPECT_EQ(first.value("update_note").toString(), QStringLiteral("Falta el cargador"));
    EXPECT_EQ(first.value("employee_name").toString(), QStringLiteral("OrbelPos"));
    EXPECT_FALSE(first.contains("updated_status"));
    // The event was made on this device, so it carries a negative id that cannot be mistaken for
    // one given by the server.
    EXPECT_LT(first.value("id").toInteger(), 0);
    // Sheet and event share one time stamp, so the sheet never looks newer or older than its last
    // event.
    EXPECT_EQ(edited.value("updated_at").toString(), edited.value("last_event_at").toString());
    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_FALSE(page->busy());
    // The stored copy and the badge follow.
    EXPECT_EQ(AppDatabase::shared().cachedRepairJob(7)->value("last_event").toString(), QStringLiteral("Comentario nuevo"));
    EXPECT_EQ(page->syncState().phase, RepairSyncState::Phase::pending);
}

TEST_F(RepairJobDetailTest, AnOfflineStatusChangeMovesTheStatusObjectAndTheStage)
{
    setOnline(false);
    storeMetadata();
    QJsonObject raw = sheet();
    // The sheet names its status twice, as status_id and as this object. If a save moved only the
    // id, the object would still say "Recibido" and not completed, and the sheet would contradict
    // itself.
    raw.insert("status", QJsonObject{{"id", 1}, {"name", "Recibido"}, {"color", "#1E88E5"}, {"is_completed_status", 0}});
    show(raw);
    // Pins the stage before the change, so that "completed" below can only come from the save.
    ASSERT_EQ(RepairListRules::stage(page->job()), QStringLiteral("waiting"));
    EXPECT_TRUE(awaitTask(page->saveUpdate(5, QString())));

    ASSERT_EQ(edits.size(), 1);
    const QJsonObject status = edits.first().value("status").toObject();
    EXPECT_EQ(status.value("id").toInteger(), 5);
    EXPECT_EQ(status.value("name").toString(), QStringLiteral("Terminado"));
    EXPECT_EQ(status.value("is_completed_status").toInteger(), 1);
    EXPECT_EQ(status.value("color").toString(), QStringLiteral("#28A745"));
    EXPECT_EQ(edits.first().value("status_name").toString(), QStringLiteral("Terminado"));
    EXPECT_EQ(edits.first().value("last_event").toString(), QString::fromUtf8("Cambio de estado · Terminado"));
    EXPECT_EQ(edits.first().value("recent_events").toArray().first().toObject().value("updated_status").toString(),
              QStringLiteral("Terminado"));
    // With a status the empty note is still sent, as "", whereas a plain comment leaves status_id
    // out.
    EXPECT_EQ(outbox().first().value("payload").toObject().value("job").toObject(),
              (QJsonObject{{"update_note", ""}, {"status_id", 5}}));
    // What the list shows comes from the stored copy.
    EXPECT_EQ(text(QStringLiteral("SELECT status_name FROM ob_taller WHERE id=7")), QStringLiteral("Terminado"));
    // The selection was replaced by the jobEdited handler in SetUp, so this checks the sheet the
    // view model now holds, not the page's copy.
    EXPECT_EQ(RepairListRules::stage(*vm->selected()), QStringLiteral("completed"));
    EXPECT_EQ(page->job().status, QStringLiteral("Terminado"));
}

TEST_F(RepairJobDetailTest, AnOfflineChangeToAnUnknownStatusKeepsTheShownStatus)
{
    setOnline(false);
    storeMetadata();
    QJsonObject raw = sheet();
    raw.insert("status_name", "Recibido");
    show(raw);
    EXPECT_TRUE(awaitTask(page->saveUpdate(99, QStringLiteral("x"))));
    ASSERT_EQ(edits.size(), 1);
    // 99 is not among the cached statuses 1, 2 and 5, so there is no name to show for it. The id
    // is taken over, while the name and the status object stay at "Recibido" and 1.
    EXPECT_EQ(edits.first().value("status_id").toInteger(), 99);
    EXPECT_EQ(edits.first().value("status_name").toString(), QStringLiteral("Recibido"));
    EXPECT_EQ(edits.first().value("status").toObject().value("id").toInteger(), 1);
    // Without a name the headline falls back to the comment text. The event itself is still
    // described as a status change, and updated_status is left out, not filled with a wrong or
    // empty name.
    EXPECT_EQ(edits.first().value("last_event").toString(), QStringLiteral("Comentario nuevo"));
    const QJsonObject first = edits.first().value("recent_events").toArray().first().toObject();
    EXPECT_EQ(first.value("description").toString(), QStringLiteral("status_changed"));
    EXPECT_FALSE(first.contains("updated_status"));
}

TEST_F(RepairJobDetailTest, AnOutboxThatCannotBeWrittenChangesNothing)
{
    setOnline(false);
    show(sheet());
    // The trigger makes each insert into ob_spool fail. A TEMP trigger exists only on the
    // connection that created it, so this works because the store writes through the same one.
    run(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON ob_spool BEGIN SELECT RAISE(ABORT,'disco lleno'); END"));
    page->openComment();
    page->setNote(QStringLiteral("No enciende"));
    page->publishComment();
    ORBEL_TRY_VERIFY(!page->busy());
    run(QStringLiteral("DROP TRIGGER refuse"));

    EXPECT_EQ(page->error(), QStringLiteral("No se pudo guardar la hoja en el equipo."));
    // The comment sheet stays open beside the error, so the user can press again without losing
    // the note.
    EXPECT_TRUE(page->showComment());
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_TRUE(outbox().isEmpty());
    // Row and stamp go together: when the row cannot be written, the cached sheet must not show
    // the comment either, or it would claim a change that nothing will ever send.
    EXPECT_FALSE(AppDatabase::shared().cachedRepairJob(7)->contains("last_event"));
    EXPECT_EQ(page->syncState().phase, RepairSyncState::Phase::synced);
}

TEST_F(RepairJobDetailTest, AnOnlineStatusChangeIsSentAndTheServerCopyStamped)
{
    storeMetadata();
    show(sheet());
    server.on("PUT", QStringLiteral("job-sheet/7"), FakeBackend::Reply::json(QJsonObject{{"success", true}}));
    QJsonObject reply = sheet();
    reply.insert("status", QJsonObject{{"id", 2}, {"name", QString::fromUtf8("En reparación")}});
    server.on("GET", QStringLiteral("job-sheet/7"), FakeBackend::Reply::json(QJsonObject{{"data", reply}}));

    EXPECT_TRUE(awaitTask(page->saveUpdate(2, QString())));
    const auto put = server.requests("PUT", QStringLiteral("job-sheet/7"));
    ASSERT_EQ(put.size(), 1);
    // The same object that the offline road wraps as "job" is the whole body here.
    EXPECT_EQ(put.first().json(), (QJsonObject{{"update_note", ""}, {"status_id", 2}}));
    // The first reread answered, so the second route is not asked.
    // WhenBothRereadsFailThePagesOwnCopyIsStamped covers the case where it is.
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("repair/job-sheets/7")), 0);
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits.first().value("status_name").toString(), QString::fromUtf8("En reparación"));
    EXPECT_EQ(edits.first().value("last_event").toString(), QString::fromUtf8("Cambio de estado · En reparación"));
    // The merge and the stamp make two events; the reader keeps one.
    EXPECT_EQ(edits.first().value("recent_events").toArray().size(), 2);
    // A change the server took must not be queued as well, or the next push would store it a
    // second time.
    EXPECT_EQ(outbox().size(), 0);
    EXPECT_EQ(page->syncState().phase, RepairSyncState::Phase::synced);
}

TEST_F(RepairJobDetailTest, ARefusedOnlineSaveKeepsTheSheetOpenAndQueuesNothing)
{
    storeMetadata();
    show(sheet());
    server.on("PUT", QStringLiteral("job-sheet/7"),
              FakeBackend::Reply::json(QJsonObject{{"message", QString::fromUtf8("Estado inválido")}}, 422));
    page->openStatus();
    // openStatus presets the sheet's current status.
    EXPECT_EQ(page->statusID(), 1);
    page->setStatusID(2);
    page->saveStatus();
    // saveStatus does not wait for the answer, and busy() could still be false before the task has
    // begun. Waiting for the PUT first makes the wait for busy() below mean that the save has
    // ended.
    ORBEL_TRY_VERIFY(server.requestCount("PUT", QStringLiteral("job-sheet/7")) == 1);
    ORBEL_TRY_VERIFY(!page->busy());
    EXPECT_EQ(page->error(), QString::fromUtf8("Estado inválido"));
    EXPECT_TRUE(page->showStatus());
    // Saving stays possible after a refusal, so the user can pick another status and try again at
    // once.
    EXPECT_TRUE(page->canSaveStatus());
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_FALSE(AppDatabase::shared().cachedRepairJob(7)->contains("last_event"));
}

TEST_F(RepairJobDetailTest, AStatusChangeOrCommentTheServerDidNotTakeIsNeverShownAsDone)
{
    storeMetadata();
    const QString mayHaveArrived = WriteOutcome::mayHaveArrivedText();
    struct Case
    {
        const char* label;
        FakeBackend::Reply reply;
        QString shown;
    };
    // The first two replies are clear refusals and show the server's own words. After the other
    // three nobody can tell whether the change was stored, so the page says it may have arrived.
    const Case cases[] = {
        {"refused inside a 200", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Hoja cerrada"}}),
         QStringLiteral("Hoja cerrada")},
        {"refused as a 422", FakeBackend::Reply::json(QJsonObject{{"message", "Estado inválido"}}, 422),
         QStringLiteral("Estado inválido")},
        {"a 503 after the request left", FakeBackend::Reply::json(QJsonObject{{"message", "busy"}}, 503), mayHaveArrived},
        {"the reply lost", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection), mayHaveArrived},
        // Stored, then the kept-alive connection closes: never sent again by
        // the network layer (a second activity on the sheet).
        {"the connection closed after storing", FakeBackend::Reply::withFault(FakeBackend::Fault::closeConnection),
         mayHaveArrived},
    };
    for (const bool comment : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (comment ? " (comment)" : " (status)"));
            // A round that ends unsure is remembered. The next one sends the same change to the
            // same sheet and would be held, with no PUT to count.
            APIClient::shared().forgetUnsureWrites();
            show(sheet());
            edits.clear();
            // The counts below are per round, so the requests of the round before must go.
            server.clearRequests();
            server.on("PUT", QStringLiteral("job-sheet/7"), c.reply);
            if (comment) {
                page->openComment();
                page->setNote(QStringLiteral("Listo"));
                page->publishComment();
            } else {
                page->openStatus();
                page->setStatusID(5);
                page->saveStatus();
            }
            // This only waits for the first PUT. The exact count is checked after busy() drops, so
            // a silent second send would show up as 2.
            ORBEL_TRY_VERIFY(server.requestCount("PUT", QStringLiteral("job-sheet/7")) >= 1);
            ORBEL_TRY_VERIFY(!page->busy());
            EXPECT_EQ(server.requestCount("PUT", QStringLiteral("job-sheet/7")), 1);
            EXPECT_EQ(page->error(), c.shown);
            EXPECT_TRUE(comment ? page->showComment() : page->showStatus());
            EXPECT_TRUE(edits.isEmpty());
            EXPECT_TRUE(outbox().isEmpty());
            EXPECT_FALSE(AppDatabase::shared().cachedRepairJob(7)->contains("last_event"));
            // The cached sheet still has the status it was shown with, also after a lost reply.
            EXPECT_EQ(AppDatabase::shared().cachedRepairJob(7)->value("status_id").toInt(), 1);
        }
    }
}

// Each stored comment or status change is one more activity on the sheet:
// after "may have arrived", pressing the same one again is held once (the
// user looks at the sheet first), the press after that sends it; another
// comment is a new one and goes at once.
TEST_F(RepairJobDetailTest, TheSameCommentPressedAgainAfterALostReplyIsHeldOnce)
{
    storeMetadata();
    int stored = 0;
    // Counts each PUT that reaches the server and answers 503, so none of the presses ends as a
    // success and each one sent stays unsure.
    server.on("PUT", QStringLiteral("job-sheet/7"), [&](const FakeBackend::Request&) {
        ++stored;
        return FakeBackend::Reply::json(QJsonObject{{"message", "busy"}}, 503);
    });
    server.on("GET", QStringLiteral("job-sheet/7"), FakeBackend::Reply::json(QJsonObject{{"data", sheet()}}));
    for (const bool comment : {false, true}) {
        SCOPED_TRACE(comment ? "comment" : "status");
        APIClient::shared().forgetUnsureWrites();
        stored = 0;
        show(sheet());
        // Opens the sheet anew for each press and returns only when the page is idle, so stored
        // can be read straight after.
        const auto press = [&](const QString& note) {
            if (comment) {
                page->openComment();
                page->setNote(note);
                page->publishComment();
            } else {
                page->openStatus();
                page->setStatusID(5);
                page->setNote(note);
                page->saveStatus();
            }
            ORBEL_TRY_VERIFY(!page->busy());
        };
        press(QStringLiteral("Listo"));
        EXPECT_EQ(stored, 1);
        EXPECT_EQ(page->error(), WriteOutcome::mayHaveArrivedText());
        // The count stays at 1 because this press is answered by the page and not by the server.
        // The hold is then used up, and the third press raises it to 2.
        press(QStringLiteral("Listo"));
        EXPECT_EQ(stored, 1);
        EXPECT_EQ(page->error(), WriteOutcome::heldText());
        press(QStringLiteral("Listo"));
        EXPECT_EQ(stored, 2);
        // The third press ended unsure as well, yet this one goes at once. In the status round the
        // status is 5 both times, so the note is part of what makes two changes the same.
        press(QStringLiteral("Falta el cargador"));
        EXPECT_EQ(stored, 3);
        EXPECT_TRUE(edits.isEmpty());
    }
}

// One memory of notes that may have arrived, whichever road they took. A
// note left unsure online and pressed again offline is held (queued, the
// push would store it twice); the press after that queues it, and the push
// leaves it to the user in the sync pane, where "Enviar de nuevo" sends it.
// A note the push left unsure holds the same note pressed online.
TEST_F(RepairJobDetailTest, AnUnsureNoteIsHeldOnEitherRoad)
{
    storeMetadata();
    int stored = 0;
    // Switches the server between dropping the connection and accepting. stored counts the PUT in
    // both cases.
    bool answer = false;
    server.on("PUT", QStringLiteral("job-sheet/7"), [&](const FakeBackend::Request&) {
        ++stored;
        return answer ? FakeBackend::Reply::json(QJsonObject{{"success", true}})
                      : FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
    });
    const auto press = [&](const QString& note) {
        page->openComment();
        page->setNote(note);
        page->publishComment();
        ORBEL_TRY_VERIFY(!page->busy());
    };
    const auto push = [&] {
        setOnline(true);
        // A new pusher for each push carries nothing over from the last one, so what it knows of
        // unsure notes has to come from the shared objects or the store.
        OutboxPusher pusher(SyncEngine::shared());
        awaitTask(pusher.push(token));
    };

    // Unsure online, pressed again offline.
    APIClient::shared().forgetUnsureWrites();
    show(sheet());
    press(QStringLiteral("Listo"));
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(page->error(), WriteOutcome::mayHaveArrivedText());
    // From here the note takes the other road: a press would write a row and not send a PUT, yet
    // the memory of the lost reply has to stop it all the same.
    setOnline(false);
    press(QStringLiteral("Listo"));
    EXPECT_EQ(page->error(), WriteOutcome::heldOfflineText());
    EXPECT_TRUE(page->showComment());
    EXPECT_TRUE(outbox().isEmpty());
    // The second offline press is taken as the user's decision: the sheet closes and one row is
    // queued.
    press(QStringLiteral("Listo"));
    EXPECT_FALSE(page->showComment());
    ASSERT_EQ(outbox().size(), 1);
    // The server would accept from now on. A count that stays at 1 after the push therefore shows
    // that the pusher left the row alone, not that a send failed.
    answer = true;
    push();
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool")), QStringLiteral("unsure"));
    // Does what the user's button does in the sync pane. It releases this one row, and the push
    // after it brings the count to 2.
    AppDatabase::shared().retryOutbox(text(QStringLiteral("SELECT uuid FROM ob_spool")));
    push();
    EXPECT_EQ(stored, 2);

    // Unsure in the push, pressed again online.
    run(QStringLiteral("DELETE FROM ob_spool"));
    // Only the counter and the outbox are reset, not the memory of unsure writes. The second half
    // therefore uses another note, which the first half cannot hold.
    stored = 0;
    answer = false;
    setOnline(false);
    press(QStringLiteral("Falta el cargador"));
    push();
    EXPECT_EQ(stored, 1);
    // The reply was lost during the push, so the row becomes unsure and is not sent again on its
    // own.
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool")), QStringLiteral("unsure"));
    answer = true;
    // The server would accept this press, so the count staying at 1 can only mean that the page
    // held it because of the row the push left unsure.
    press(QStringLiteral("Falta el cargador"));
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(page->error(), WriteOutcome::heldText());
    AppDatabase::shared().retryOutbox(text(QStringLiteral("SELECT uuid FROM ob_spool")));
    push();
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool")), QStringLiteral("acked"));
}

// Held offline, a note is not taken as looked at on the web: the user was
// told only to press again to queue it. Back online before that press, the
// note is held once as any unsure one, never sent at once.
TEST_F(RepairJobDetailTest, ANoteHeldOfflineIsHeldAgainOnceOnlineBeforeItGoes)
{
    storeMetadata();
    int stored = 0;
    // Each reply is lost, so each PUT that gets through leaves the note unsure again.
    server.on("PUT", QStringLiteral("job-sheet/7"), [&](const FakeBackend::Request&) {
        ++stored;
        return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
    });
    const auto press = [&] {
        page->openComment();
        page->setNote(QStringLiteral("Listo"));
        page->publishComment();
        ORBEL_TRY_VERIFY(!page->busy());
    };
    show(sheet());
    press();
    EXPECT_EQ(page->error(), WriteOutcome::mayHaveArrivedText());
    setOnline(false);
    press();
    EXPECT_EQ(page->error(), WriteOutcome::heldOfflineText());
    setOnline(true);
    // If the hold while offline had counted as the one hold, this press would be sent and stored
    // would already be 2.
    press();
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(page->error(), WriteOutcome::heldText());
    EXPECT_TRUE(outbox().isEmpty());
    // The note has now been held once while online, so this press goes out. Over the five presses
    // that makes two PUTs, the first and the last.
    press();
    EXPECT_EQ(stored, 2);
}

TEST_F(RepairJobDetailTest, WhenBothRereadsFailThePagesOwnCopyIsStamped)
{
    storeMetadata();
    QJsonObject raw = sheet();
    // Marks the copy the page holds. Both rereads fail below, so this name can reach the edited
    // sheet only from there.
    raw.insert("customer_name", "Propia");
    show(raw);
    // A reply without a "success" key counts as accepted; only an explicit false is a refusal.
    server.on("PUT", QStringLiteral("job-sheet/7"), FakeBackend::Reply::json(QJsonObject{}));
    server.on("GET", QStringLiteral("job-sheet/7"), FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 500));
    server.on("GET", QStringLiteral("repair/job-sheets/7"), FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 404));
    page->openComment();
    page->setNote(QStringLiteral("Listo para retirar"));
    page->publishComment();
    // Waits for the signal and not for the PUT, because the edit is handed back only after both
    // rereads have failed.
    ORBEL_TRY_COMPARE(edits.size(), 1);
    // A failed reread does not undo the save: the server took the comment, so the sheet closes
    // without asking the user to send it again.
    EXPECT_FALSE(page->showComment());
    EXPECT_EQ(edits.first().value("customer_name").toString(), QStringLiteral("Propia"));
    EXPECT_EQ(edits.first().value("last_event").toString(), QStringLiteral("Comentario nuevo"));
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("repair/job-sheets/7")), 1);
}

TEST_F(RepairJobDetailTest, TheHistoryKeepsTheTenNewestWithTheNewEventFirst)
{
    setOnline(false);
    QJsonObject raw = sheet();
    QJsonArray events;
    // The minutes are padded to two digits, from 10:00 to 10:11, so the times also sort correctly
    // as text. Twelve old events and the new one make 13, of which the page keeps ten: the new one
    // and nine others.
    for (int n = 0; n < 12; ++n)
        events.append(QJsonObject{{"created_at", QStringLiteral("2024-01-01 10:%1:00").arg(n, 2, 10, QLatin1Char('0'))}});
    raw.insert("recent_events", events);
    show(raw);
    EXPECT_TRUE(awaitTask(page->saveUpdate(std::nullopt, QStringLiteral("hola"))));
    const QJsonArray recent = edits.first().value("recent_events").toArray();
    EXPECT_EQ(recent.size(), 10);
    EXPECT_EQ(recent.first().toObject().value("update_note").toString(), QStringLiteral("hola"));
    // Both keys carry the same cut list, so a reader that looks at either sees the same history.
    EXPECT_EQ(edits.first().value("activities").toArray(), recent);
}

TEST_F(RepairJobDetailTest, StatusOptionsComeFromTheCacheThenTheServer)
{
    // Offline without a cache: nothing known, nothing preset.
    setOnline(false);
    QJsonObject raw = sheet();
    // Without a status_id the page has nothing of the sheet's own to preset.
    raw.remove("status_id");
    show(raw);
    awaitTask(page->loadStatuses());
    EXPECT_TRUE(page->statusOptions().isEmpty());
    EXPECT_EQ(page->statusID(), 0);

    // Metadata without statuses: the status list route fills them.
    setOnline(true);
    server.on("GET", QStringLiteral("repair/job-sheets/metadata"), FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{}}}));
    server.on("GET", QStringLiteral("repair-status"),
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", "3"}, {"name", "Listo"}},
                                                                       QJsonObject{{"name", "sin id"}},
                                                                       QJsonObject{{"id", 4}, {"name", 12}}}}}));
    awaitTask(page->loadStatuses());
    // Of the three entries two are left: the id "3" is accepted as text, the entry without an id
    // is dropped, and the name 12 is turned into text.
    ASSERT_EQ(page->statusOptions().size(), 2);
    EXPECT_EQ(page->statusOptions().at(1).name, QStringLiteral("12"));
    // As the sheet names no status, the first option is preset.
    EXPECT_EQ(page->statusID(), 3);
    // A list from the second route is used for the page but not stored as metadata.
    EXPECT_FALSE(AppDatabase::shared().meta(QStringLiteral("repair_metadata")).has_value());

    // A cache and a server with statuses: the server's are stored.
    storeMetadata();
    server.on("GET", QStringLiteral("repair/job-sheets/metadata"),
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"statuses", QJsonArray{shopStatuses.at(0)}}}}}));
    awaitTask(page->loadStatuses());
    // The cache held three statuses and the server sends one. A size of 1 shows that the server's
    // list replaces the cached one and is not merged into it.
    ASSERT_EQ(page->statusOptions().size(), 1);
    EXPECT_EQ(RepairJobReaders::parseStatusList(parse(*AppDatabase::shared().meta(QStringLiteral("repair_metadata")))).size(), 1);
}

TEST_F(RepairJobDetailTest, TheBannerFollowsTheOutboxAndTheConnection)
{
    struct Case
    {
        const char* name;
        qint64 id;
        const char* rowStatus; // nullptr: no outbox row
        int attempts;
        const char* error;
        bool online;
        RepairSyncState::Phase phase;
        QString reason;
        QString attemptsLine;
    };
    using P = RepairSyncState::Phase;
    // Sheets with a negative id are pending without an outbox row, while 0 and 7 without a row
    // count as synced. An error text is trimmed, and offline it gets a prefix: " HTTP 500 "
    // becomes "HTTP 500", or "Sin conexión. HTTP 500" without a connection.
    const Case cases[] = {
        {"local online", -3, nullptr, 0, nullptr, true, P::pending, QStringLiteral("Esperando turno de sincronización"), {}},
        {"local offline", -3, nullptr, 0, nullptr, false, P::pending, QStringLiteral("Sin conexión. Sin conexión a Internet"), {}},
        {"id 0", 0, nullptr, 0, nullptr, true, P::synced, {}, {}},
        {"synced", 7, nullptr, 0, nullptr, false, P::synced, {}, {}},
        {"failed online", 7, "failed", 3, " HTTP 500 ", true, P::error, QStringLiteral("HTTP 500"), QStringLiteral("Intentos: 3")},
        {"failed offline", 7, "failed", 3, "HTTP 500", false, P::error, QStringLiteral("Sin conexión. HTTP 500"),
         QStringLiteral("Intentos: 3")},
        {"queued", 7, "queued", 0, nullptr, true, P::pending, QStringLiteral("Esperando sincronización"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(QStringLiteral("DELETE FROM ob_spool"));
        if (c.rowStatus) {
            AppDatabase::shared().enqueueOutbox(QStringLiteral("U-1"), QStringLiteral("repair_update"),
                                                QStringLiteral(R"({"id":%1,"job":{}})").arg(c.id));
            // Failed sends through the store's own call, which also drops its memo.
            const qint64 row = count(QStringLiteral("SELECT id FROM ob_spool WHERE uuid='U-1'"));
            // Three calls give "Intentos: 3". The queued case makes none, so its row stays as
            // enqueued and has no attempts line.
            for (int n = 0; n < c.attempts; ++n)
                AppDatabase::shared().markOutboxFailed(row, QStringLiteral("U-1"), QString::fromLatin1(c.error),
                                                       QByteArray(c.rowStatus) == "failed");
        }
        setOnline(c.online);
        QJsonObject raw = job(c.id);
        page->setJob(*RepairJob::map(raw));
        EXPECT_EQ(page->syncState().phase, c.phase);
        EXPECT_EQ(page->bannerReason(), c.reason);
        EXPECT_EQ(page->bannerAttempts(), c.attemptsLine);
        // Only ids from 1 upwards count as bound, so 0 is not bound although its phase is synced.
        EXPECT_EQ(page->idBound(), c.id >= 1);
    }
}

TEST_F(RepairJobDetailTest, TheInvoiceButtonsGoToTheCounterAndTheSalesList)
{
    setOnline(false);
    QJsonObject raw = sheet();
    // The sale id comes as text here and must still arrive in nav as the number 812.
    raw.insert("linked_invoices", QJsonArray{QJsonObject{{"transaction_id", "812"}, {"invoice_no", "F-812"}}});
    show(raw);
    EXPECT_TRUE(page->showsViewInvoice());
    page->openFirstInvoice();
    EXPECT_EQ(nav.salesFocusId(), 812);
    EXPECT_EQ(nav.section(), AppSection::sales);
    page->newInvoice();
    ASSERT_TRUE(nav.posRepairSeed().has_value());
    EXPECT_EQ(nav.posRepairSeed()->value("id").toInteger(), 7);
    EXPECT_EQ(nav.section(), AppSection::pos);

    // A sheet made offline has no server id yet: no invoice, no edit.
    nav.setPosRepairSeed(std::nullopt);
    nav.setSection(AppSection::repair);
    QSignalSpy edit(page.get(), &RepairJobDetailController::editRequested);
    show(job(-5));
    EXPECT_FALSE(page->showsViewInvoice());
    // Each action is called directly, as if its button had been pressed, because each has to
    // refuse a sheet without a server id by itself: no seed, no signal, no open sheet.
    page->newInvoice();
    page->edit();
    page->openStatus();
    page->openComment();
    EXPECT_FALSE(nav.posRepairSeed().has_value());
    EXPECT_EQ(nav.section(), AppSection::repair);
    EXPECT_EQ(edit.size(), 0);
    EXPECT_FALSE(page->showStatus() || page->showComment());
}

TEST(RepairQueuedInvoiceTest, AnUnsentSaleNamesItsJobSheetAnywhereItMayStand)
{
    // There is no fixture here, so the test brings its own server and signs in before it touches
    // the store.
    FakeBackend server;
    ASSERT_TRUE(orbel::test::signInAccount(server));
    AppDatabase& db = AppDatabase::shared();
    // The store is shared, so rows left by another test could name one of the ids below.
    db.store()->run(QStringLiteral("DELETE FROM ob_spool"), {});
    // S-1 and S-2 cover two nested places: an id as text inside "sell", and an id in the second
    // entry of "sells", behind one that has none.
    db.enqueueOutbox(QStringLiteral("S-1"), QStringLiteral("sell"), QStringLiteral(R"({"sell":{"repair_job_sheet_id":"11"}})"));
    db.enqueueOutbox(QStringLiteral("S-2"), QStringLiteral("sell"), QStringLiteral(R"({"sells":[{"x":1},{"repair_job_sheet_id":12}]})"));
    db.enqueueOutbox(QStringLiteral("S-3"), QStringLiteral("sell"), QStringLiteral(R"({"repair_job_sheet_id":13})"));
    db.enqueueOutbox(QStringLiteral("S-4"), QStringLiteral("sell"), QStringLiteral("no es JSON"));
    db.enqueueOutbox(QStringLiteral("S-5"), QStringLiteral("repair_update"), QStringLiteral(R"({"id":14})"));
    db.enqueueOutbox(QStringLiteral("S-6"), QStringLiteral("sell"), QStringLiteral(R"({"repair_job_sheet_id":15})"));
    // A rejected sale still counts, because it exists only on this device; the acknowledged one
    // below does not.
    db.store()->run(QStringLiteral("UPDATE ob_spool SET status='rejected' WHERE uuid='S-3'"), {});
    db.store()->run(QStringLiteral("UPDATE ob_spool SET status='acked' WHERE uuid='S-6'"), {});
    struct Case { qint64 id; bool queued; };
    // 14 stands only in a repair_update row, 15 only in an acknowledged sale, and 16 in no row at
    // all. The text that is not JSON must not keep the other rows from being found.
    for (const Case c : {Case{11, true}, Case{12, true}, Case{13, true}, Case{14, false}, Case{15, false}, Case{16, false}})
        EXPECT_EQ(db.repairHasQueuedInvoice(c.id), c.queued) << c.id;
}

} // namespace repairtest
