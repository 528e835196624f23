// The expense editor's bootstrap and save against the real account
// database, the outbox and FakeBackend.
#include "ExpensesFixture.h"

#include "expenses/ExpenseEditorController.h"

#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUuid>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace expensestest {

namespace {

// Malformed or empty text gives a null document, whose object() is an empty object, so a payload
// that cannot be read shows up as missing keys and not as a crash.
QJsonObject parse(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

// Adds two locations and a ready-made editor to the base fixture. GoogleTest builds a new fixture
// object for each test, so a bearer set in one test does not reach the next.
class ExpenseSaveTest : public ExpensesFixture
{
protected:
    void SetUp() override
    {
        ExpensesFixture::SetUp();
        // Two locations are needed so that a default can be told from a stored choice. Centro
        // comes first both by name and by id, so location 2 can only come from the remembered
        // setting.
        run(QStringLiteral("INSERT INTO ob_desk(id,name) VALUES(1,'Centro'),(2,'Norte')"));
    }

    // Hands the controller a callback, not a copy of the token, so the controller sees the value
    // bearer has when it asks. A test that wants an authenticated bootstrap must therefore set
    // bearer before calling this. The callback captures the fixture, so the editor must not
    // outlive it.
    std::unique_ptr<ExpenseEditorController> editor(const std::optional<RemoteExpense>& expense = std::nullopt)
    {
        auto e = std::make_unique<ExpenseEditorController>([this] { return bearer; }, expense);
        // Waiting here means that callers get an editor whose defaults and option lists are
        // already filled, and what they assign afterwards is not overwritten by the bootstrap.
        awaitTask(e->bootstrap());
        return e;
    }

    // Finds the queued request by uuid, the key that the stored expense in ob_gasto and its outbox
    // row share.
    QJsonObject outboxPayload(const QString& uuid) const
    {
        return parse(text(QStringLiteral("SELECT payload FROM ob_spool WHERE uuid=?"), {uuid}));
    }

    // The signed-in session's token; none by default.
    std::optional<QString> bearer;
};

// Follows one offline creation through the editor's signals, the outbox payload, the stored row
// and the list. The later tests rely on the same chain and check only where they differ.
TEST_F(ExpenseSaveTest, ANewExpenseIsStoredWithItsOutboxRow)
{
    setOnline(false);
    auto e = editor();
    EXPECT_EQ(e->branchID, 1); // first location by name
    e->title = QStringLiteral("Alquiler");
    e->amount = 100;
    // A reference of blanks is neither trimmed nor replaced; the record checked below must still
    // carry the three spaces.
    e->refNo = QStringLiteral("   ");
    // Both spies have to be attached before save(), because a QSignalSpy records only what is
    // emitted after its construction.
    QSignalSpy done(e.get(), &ExpenseEditorController::done);
    QSignalSpy syncs(e.get(), &ExpenseEditorController::syncRequested);
    ASSERT_TRUE(e->save());
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(syncs.count(), 0); // offline: the row waits for a later sync

    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE kind='expense_create'")), 1);
    const QString uuid = text(QStringLiteral("SELECT uuid FROM ob_spool"));
    // The round trip through QUuid accepts one spelling only: upper case, hyphens, no braces. A
    // text that is no uuid parses to the null uuid and comes back as zeros, so it fails as well.
    EXPECT_EQ(uuid, QUuid::fromString(uuid).toString(QUuid::WithoutBraces).toUpper()); // the standard form
    const QJsonObject payload = outboxPayload(uuid);
    // The server has not numbered this expense yet, so the outer payload carries no id. The record
    // inside has a negative temporary one, which keeps it apart from server ids.
    EXPECT_FALSE(payload.contains("id"));
    EXPECT_EQ(payload.value("attachment_session_id").toString(), e->attachmentSessionID);
    const QJsonObject record = payload.value("expense").toObject();
    // Read as a double because a temporary id can be too large for an int, such as -1700000000000;
    // toInt() would then return its default of 0 and the check would fail.
    EXPECT_LT(record.value("id").toDouble(), 0);
    EXPECT_EQ(record.value("payment_status").toString(), QStringLiteral("due"));
    // No category was picked, so the record gets a readable fallback name, while the subcategory
    // name reads as empty text.
    EXPECT_EQ(record.value("expense_category_name").toString(), QStringLiteral("Sin categoría"));
    EXPECT_EQ(record.value("expense_sub_category_name").toString(), QString());
    EXPECT_EQ(record.value("location_name").toString(), QStringLiteral("Centro"));
    EXPECT_EQ(record.value("ref_no").toString(), QStringLiteral("   "));
    // paymentAmount was left alone, so no payment is written. This agrees with the status "due"
    // for 0 paid out of 100.
    EXPECT_FALSE(record.contains("payment"));
    EXPECT_EQ(record.value("is_recurring").toInt(), 0);

    // The list shows it at once, queued.
    vm->applyLocalRows();
    ASSERT_EQ(vm->rows().size(), 1);
    EXPECT_EQ(vm->rows().first().raw.value("_sync_status").toString(), QStringLiteral("queued"));
    // The list row and the outbox row must share one uuid; a mismatch would leave the queued
    // request without the expense it belongs to.
    EXPECT_EQ(text(QStringLiteral("SELECT uuid FROM ob_gasto")), uuid);
}

// A new expense starts at the location the staff works at (the one chosen at
// the counter), or the first when that one is gone.
TEST_F(ExpenseSaveTest, ANewExpenseStartsAtTheActiveLocation)
{
    // Location 2 exists, so the stored choice wins over the first location by name.
    AppDatabase::shared().setMeta(QString::fromLatin1(AppDatabase::activeLocationKey), QStringLiteral("2"));
    EXPECT_EQ(editor()->branchID, 2);
    // No location 9 was inserted, so the stored choice cannot be honoured and the editor falls
    // back to 1. Each editor() call bootstraps anew, which is why the changed setting is picked
    // up.
    AppDatabase::shared().setMeta(QString::fromLatin1(AppDatabase::activeLocationKey), QStringLiteral("9"));
    EXPECT_EQ(editor()->branchID, 1);
}

// Builds records directly with record(), without saving, to pin down which keys appear for which
// field values. Optional keys are left out altogether when they do not apply, so the checks look
// at contains() and not at empty values.
TEST_F(ExpenseSaveTest, RecordKeysFollowTheFields)
{
    struct Case {
        const char* name;
        bool refund;
        bool recurring;
        QString period;
        // Zero means that there is no limit: the record then omits recur_repetitions instead of
        // sending 0, while 3 makes the key appear.
        qint64 repetitions;
        double paid;
        QStringList present;
        QStringList absent;
        const char* status;
    };
    // The first row sets refund and recurring together, and refund wins: is_recurring is 0 and
    // none of the recurrence keys is written, although a period and three repetitions are filled
    // in.
    const Case cases[] = {
        {"refund that would recur", true, true, "months", 3, 0, {}, {"recur_interval", "recur_interval_type",
                                                                  "subscription_repeat_on", "recur_repetitions"}, "due"},
        {"recurring without limit", false, true, "days", 0, 0,
         {"recur_interval", "recur_interval_type", "subscription_repeat_on"}, {"recur_repetitions"}, "due"},
        {"recurring three times", false, true, "months", 3, 0, {"recur_repetitions"}, {}, "due"},
        {"paid in full", false, false, "months", 0, 100, {"payment", "payment_lines"}, {}, "paid"},
        {"partly paid", false, false, "months", 0, 40, {"payment"}, {}, "partial"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since all cases share the same assertion lines.
        SCOPED_TRACE(c.name);
        auto e = editor();
        e->amount = 100;
        e->isRefund = c.refund;
        e->recurring = c.recurring;
        e->recurType = c.period;
        e->repetitions = c.repetitions;
        e->paymentAmount = c.paid;
        e->paymentMethod = QStringLiteral("transfer"); // not offered here: no account
        // The caller supplies the id and nothing is stored, so any number serves here.
        const QJsonObject record = e->record(-5);
        EXPECT_EQ(record.value("is_recurring").toInt(), c.recurring && !c.refund ? 1 : 0);
        for (const QString& key : c.present)
            EXPECT_TRUE(record.contains(key)) << key.toStdString();
        for (const QString& key : c.absent)
            EXPECT_FALSE(record.contains(key)) << key.toStdString();
        // The status comes from the paid amount against the total of 100: 0 gives "due", 40 gives
        // "partial" and 100 gives "paid".
        EXPECT_EQ(record.value("payment_status").toString(), QString::fromLatin1(c.status));
        // Only cases with a payment have an entry to look into. That entry must lack account_id,
        // because no account was chosen for the transfer.
        if (c.paid > 0) {
            EXPECT_FALSE(record.value("payment").toArray().first().toObject().contains("account_id"));
        }
    }

    // People found in the lists become objects; unknown ones stay bare ids.
    auto e = editor();
    // Replaces the lists the bootstrap filled, so the lookups below depend only on these two
    // entries.
    e->users = {{7, QStringLiteral("Ana")}};
    e->contacts = {{9, QStringLiteral("Proveedor")}};
    e->userID = 7;
    e->contactID = 9;
    QJsonObject record = e->record(-1);
    // User 7 is in the list, so expense_for becomes an object with the name and the number moves
    // to expense_for_id.
    EXPECT_EQ(record.value("expense_for").toObject().value("user_full_name").toString(), QStringLiteral("Ana"));
    EXPECT_EQ(record.value("expense_for_id").toInt(), 7);
    EXPECT_EQ(record.value("contact").toObject().value("name").toString(), QStringLiteral("Proveedor"));
    e->userID = 8;
    e->contactID = 10;
    record = e->record(-1);
    // User 8 is not in the list, so expense_for itself holds the number and expense_for_id
    // disappears. Readers of this record have to accept both shapes. The contact differs: its bare
    // id goes under contact_id.
    EXPECT_EQ(record.value("expense_for").toInt(), 8);
    EXPECT_FALSE(record.contains("expense_for_id"));
    EXPECT_EQ(record.value("contact_id").toInt(), 10);
    EXPECT_FALSE(record.contains("contact"));
}

// Edits an expense that came from the server and checks that the save updates the existing row
// instead of adding a second one.
TEST_F(ExpenseSaveTest, AnEditKeepsItsDateItsPaymentsAndItsRow)
{
    QJsonObject stored = expense(42, QStringLiteral("2025-02-03 14:05:00"), 80, QStringLiteral("paid"));
    stored.insert(QStringLiteral("additional_notes"), QStringLiteral("nota"));
    // The two ids disagree on purpose, 3 in the object and 5 beside it, to show that
    // expense_for_id takes precedence when the editor is filled.
    stored.insert(QStringLiteral("expense_for"), QJsonObject{{"id", 3}});
    stored.insert(QStringLiteral("expense_for_id"), 5);
    AppDatabase::shared().cacheRemoteExpense(42, stored);
    vm->applyLocalRows();
    RemoteExpense row = vm->rows().first();
    // Without the local key the save has only the server id 42 to find the row by.
    row.raw.remove(QStringLiteral("_local_uuid")); // a copy that lost its key
    EXPECT_DOUBLE_EQ(row.paid, 80);

    auto e = editor(row);
    EXPECT_EQ(e->date, QDateTime(QDate(2025, 2, 3), QTime(14, 5)));
    EXPECT_EQ(e->notes, QStringLiteral("nota"));
    EXPECT_EQ(e->userID, 5);
    e->title = QStringLiteral("Editado");
    ASSERT_TRUE(e->save());

    // The same local row, the server id kept, still paid, the date unchanged.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_gasto")), 1);
    // The key of a downloaded expense is built from its server id, here "expense-srv-" and 42.
    // Arriving at the same key again is what keeps the table at one row.
    const QString uuid = text(QStringLiteral("SELECT uuid FROM ob_gasto"));
    EXPECT_EQ(uuid, QStringLiteral("expense-srv-42"));
    const QJsonObject payload = outboxPayload(uuid);
    EXPECT_EQ(text(QStringLiteral("SELECT kind FROM ob_spool")), QStringLiteral("expense_update"));
    // Unlike a creation, an update names its server id both beside the record and inside it.
    EXPECT_EQ(payload.value("id").toInt(), 42);
    const QJsonObject record = payload.value("expense").toObject();
    EXPECT_EQ(record.value("id").toInt(), 42);
    EXPECT_EQ(record.value("payment_status").toString(), QStringLiteral("paid"));
    EXPECT_EQ(record.value("transaction_date").toString(), QStringLiteral("2025-02-03 14:05:00"));
    // Here count() simply reads an integer column; the 42 is the server id, not a number of rows.
    EXPECT_EQ(count(QStringLiteral("SELECT server_id FROM ob_gasto")), 42);
    EXPECT_EQ(text(QStringLiteral("SELECT sync_status FROM ob_gasto")), QStringLiteral("queued"));
}

TEST_F(ExpenseSaveTest, StoredDatesInEveryShape)
{
    // Parts missing from the text become zero: without seconds the time is 14:05:00, and without a
    // time it is midnight.
    const std::pair<const char*, QDateTime> readable[] = {
        {"2025-02-03 14:05:09", QDateTime(QDate(2025, 2, 3), QTime(14, 5, 9))},
        {"2025-02-03 14:05", QDateTime(QDate(2025, 2, 3), QTime(14, 5))},
        {"2025-02-03", QDateTime(QDate(2025, 2, 3), QTime(0, 0))},
    };
    for (const auto& [textDate, moment] : readable)
        EXPECT_EQ(ExpenseEditorController::parseDate(QString::fromLatin1(textDate)), moment) << textDate;

    // An unreadable stored date goes back as it was, unless a date is picked.
    QJsonObject odd = expense(7, QStringLiteral("03/02/2025"), 10);
    // map() returns an optional, and dereferencing it assumes that the record could be mapped. The
    // odd date does not prevent that; it only fails to parse later.
    auto e = editor(*ExpensesController::map(odd));
    e->amount = 10;
    EXPECT_EQ(e->record(7).value("transaction_date").toString(), QStringLiteral("03/02/2025"));
    // Picking a date ends the reuse of the original text; from then on the record writes the
    // chosen moment in full, seconds included.
    e->setDate(QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9)));
    EXPECT_EQ(e->record(7).value("transaction_date").toString(), QStringLiteral("2025-05-06 07:08:09"));
}

// The balance takes off both the earlier and the new payment: 100 - 30 - 20 leaves 50 and
// "partial", while 100 - 30 - 70 leaves 0 and "paid". Counting the new payment alone would leave
// 30 open in the second case.
TEST_F(ExpenseSaveTest, AnEditOfAPartlyPaidExpenseCountsBothPayments)
{
    QJsonObject stored = expense(11, QStringLiteral("2025-02-03 14:05:00"), 100, QStringLiteral("partial"));
    stored.insert(QStringLiteral("amount_paid"), 30);
    auto e = editor(*ExpensesController::map(stored));
    e->paymentAmount = 20;
    EXPECT_DOUBLE_EQ(e->balance(), 50);
    EXPECT_EQ(e->record(11).value("payment_status").toString(), QStringLiteral("partial"));
    e->paymentAmount = 70;
    EXPECT_DOUBLE_EQ(e->balance(), 0);
    EXPECT_EQ(e->record(11).value("payment_status").toString(), QStringLiteral("paid"));
}

// 40 of 100 paid: an edit without a new payment keeps the 40 in the copy
// kept here, so the list shows it and a second edit is still "partial".
TEST_F(ExpenseSaveTest, APartlyPaidExpenseKeepsItsPaidAmountThroughTwoEdits)
{
    QJsonObject stored = expense(12, QStringLiteral("2025-02-03 14:05:00"), 100, QStringLiteral("partial"));
    stored.insert(QStringLiteral("amount_paid"), 40);
    AppDatabase::shared().cacheRemoteExpense(12, stored);
    // The second pass starts from what the first one stored, so an edit that dropped the 40 would
    // be noticed there, even if its own payload had looked right.
    for (const char* title : {"Primera", "Segunda"}) {
        SCOPED_TRACE(title);
        vm->applyLocalRows();
        ASSERT_EQ(vm->rows().size(), 1);
        EXPECT_DOUBLE_EQ(vm->rows().first().paid, 40);
        auto e = editor(vm->rows().first());
        e->title = QString::fromLatin1(title);
        ASSERT_TRUE(e->save());
        const QJsonObject sent = outboxPayload(text(QStringLiteral("SELECT uuid FROM ob_gasto"))).value("expense").toObject();
        EXPECT_EQ(sent.value("payment_status").toString(), QStringLiteral("partial"));
    }
    vm->applyLocalRows();
    EXPECT_DOUBLE_EQ(vm->rows().first().paid, 40);
    EXPECT_EQ(vm->rows().first().paymentStatus, QStringLiteral("partial"));
}

TEST_F(ExpenseSaveTest, AFailedStoreWriteKeepsNothingAndTheEditorOpen)
{
    // The trigger aborts only the insert into the outbox; the expense table would still accept its
    // row. Finding ob_gasto empty afterwards therefore shows that the two writes succeed or fail
    // together.
    run(QStringLiteral("CREATE TRIGGER expense_spool_refuses BEFORE INSERT ON ob_spool "
                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    auto e = editor();
    e->amount = 25;
    QSignalSpy done(e.get(), &ExpenseEditorController::done);
    QSignalSpy syncs(e.get(), &ExpenseEditorController::syncRequested);
    EXPECT_FALSE(e->save());
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(syncs.count(), 0);
    EXPECT_EQ(e->error(), QStringLiteral("No se pudo guardar el gasto en el equipo."));
    // The editor has to leave its busy state after a failure, since the same object is used to
    // save again below.
    EXPECT_FALSE(e->busy());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_gasto")), 0);
    run(QStringLiteral("DROP TRIGGER expense_spool_refuses"));

    // An amount that JSON cannot hold is never queued as "{}".
    e->amount = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(e->save());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);

    e->amount = 25;
    EXPECT_TRUE(e->save());
    // The spy has watched all three attempts, so a count of 1 also confirms that neither failed
    // save announced success.
    EXPECT_EQ(done.count(), 1);
}

TEST_F(ExpenseSaveTest, OnlineASaveAsksForOneSync)
{
    // Set before the editor is built, so that its bootstrap already runs with a token.
    bearer = token;
    auto e = editor();
    e->amount = 12;
    QSignalSpy syncs(e.get(), &ExpenseEditorController::syncRequested);
    ASSERT_TRUE(e->save());
    ASSERT_EQ(syncs.count(), 1);
    // The signal carries a reason, so its receiver can tell what asked for the sync.
    EXPECT_EQ(syncs.first().first().toString(), QStringLiteral("expense-save"));
}

TEST_F(ExpenseSaveTest, BootstrapRewritesTheListsOnlyFromListReplies)
{
    // One old row in each table makes the difference visible between lists that were kept and
    // lists that were emptied.
    run(QStringLiteral("INSERT INTO ob_gasto_rubro(id,name,parent_id) VALUES(1,'Vieja',NULL)"));
    run(QStringLiteral("INSERT INTO ob_gasto_staff(id,name) VALUES(1,'Viejo')"));
    bearer = token;

    // A 2xx reply without a list keeps the tables and the options.
    server.on("GET", QStringLiteral("expense-categories"), FakeBackend::Reply::json(QJsonObject{{"ok", true}}));
    server.on("GET", QStringLiteral("user"), FakeBackend::Reply::json(QJsonObject{{"message", "sin datos"}}));
    server.on("GET", QStringLiteral("contactapi"), FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}));
    auto e = editor();
    ASSERT_EQ(server.requestCount("GET", QStringLiteral("expense-categories")), 1)
        ;
    // The old rows are still offered as options: a successful status alone does not count as a
    // list.
    EXPECT_EQ(e->categories.size(), 1);
    EXPECT_EQ(e->users.size(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_gasto_rubro")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_gasto_staff")), 1);

    // Lists replace both tables; a failed read applies nothing.
    server.on("GET", QStringLiteral("expense-categories"),
              FakeBackend::Reply::json(QJsonObject{
                  {"data", QJsonArray{QJsonObject{{"id", 3},
                                                  {"name", "Servicios"},
                                                  {"sub_categories", QJsonArray{QJsonObject{{"id", 4}, {"name", 12}},
                                                                                QJsonObject{{"name", "sin id"}}}}}}}}));
    server.on("GET", QStringLiteral("user"),
              FakeBackend::Reply::json(QJsonObject{
                  {"data", QJsonArray{QJsonObject{{"id", 7}, {"user_full_name", ""}},
                                      QJsonObject{{"id", 8}, {"first_name", "Luis"}}}}}));
    server.on("GET", QStringLiteral("contactapi"),
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 15}}}}}));
    // The new editor bootstraps completely before the assignment destroys the previous one.
    e = editor();
    // The nested list is flattened to category 3 and its subcategory 4. The entry without an id is
    // dropped, since nothing could refer to it.
    ASSERT_EQ(e->categories.size(), 2);
    // A subcategory keeps its parent's id, here 3, and a name sent as the number 12 is turned into
    // text.
    EXPECT_EQ(e->categories.at(1), (ExpenseCategoryOption{4, QStringLiteral("12"), 3}));
    ASSERT_EQ(e->users.size(), 2);
    // An empty full name counts as missing: user 7 gets a label made from the id, while user 8
    // falls back to the first name.
    EXPECT_EQ(e->users.at(0).name, QStringLiteral("Usuario 7"));
    EXPECT_EQ(e->users.at(1).name, QStringLiteral("Luis"));
    ASSERT_EQ(e->contacts.size(), 1);
    EXPECT_EQ(e->contacts.first().name, QStringLiteral("Contacto 15"));
    EXPECT_EQ(text(QStringLiteral("SELECT name FROM ob_gasto_rubro WHERE id=4")), QStringLiteral("12"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_gasto_staff")), 2);

    // The categories reply is a valid empty list, which on its own would clear the table. The
    // failed user request must prevent that, so both earlier categories remain.
    server.on("GET", QStringLiteral("user"), FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 500));
    server.on("GET", QStringLiteral("expense-categories"),
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}));
    e = editor();
    EXPECT_EQ(e->categories.size(), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_gasto_rubro")), 2);
}

} // namespace expensestest
