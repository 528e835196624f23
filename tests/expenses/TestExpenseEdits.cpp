// Editing expenses in the section's window against a server that rebuilds an
// expense from each request's body (a key left out is lost), numbers the new
// ones itself and keeps the payments it was sent: an edit starts from what
// was saved last and never doubles nor reverts it.
#include "ExpensesFixture.h"

#include "expenses/ExpenseDetailView.h"
#include "expenses/ExpenseEditorController.h"
#include "expenses/ExpenseEditorView.h"
#include "expenses/ExpensesListView.h"

#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/NetworkAccess.h"
#include "store/AppDatabase.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/RebuildingRecords.h"
#include "support/SignedInAccount.h"
#include "sync/OutboxPusher.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <map>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace expensestest {

// The server's expenses: each write replaces the record with its body; the
// payments sent are added to the ones it holds, and it numbers new ones.
struct RebuildingExpenses : orbel::test::RebuildingRecords
{
    RebuildingExpenses()
        : RebuildingRecords(QStringLiteral("expense"), &RebuildingExpenses::rebuilt)
    {
        nextId = 26;
    }

    static QJsonObject rebuilt(qint64 id, const QJsonObject& body, const QJsonObject& before)
    {
        QJsonArray payments = before.value(QStringLiteral("payment_lines")).toArray();
        for (const QJsonValue& payment : body.value(QStringLiteral("payment")).toArray())
            payments.append(payment);
        const QString ref = before.value(QStringLiteral("ref_no")).toString();
        QJsonObject e = body;
        e.remove(QStringLiteral("payment"));
        e.insert(QStringLiteral("ref_no"), ref.isEmpty() ? QStringLiteral("EP2026/%1").arg(id, 4, 10, QLatin1Char('0')) : ref);
        e.insert(QStringLiteral("payment_lines"), payments);
        double paid = 0;
        for (const QJsonValue& payment : std::as_const(payments))
            paid += payment.toObject().value(QStringLiteral("amount")).toDouble();
        e.insert(QStringLiteral("amount_paid"), paid);
        return e;
    }
};

class ExpenseEditsTest : public ExpensesFixture
{
protected:
    void SetUp() override
    {
        ExpensesFixture::SetUp();
        run(QStringLiteral("INSERT INTO ob_desk(id,name) VALUES(1,'Centro')"));
        KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
        shop.serve(server);
        orbel::test::grantAllRights();
        session = std::make_unique<AuthSession>();
        view = std::make_unique<ExpensesListView>(*vm, *session);
        view->resize(1300, 800);
        view->show();
        // Typing goes where a user's would: the fields of the active window.
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    void TearDown() override
    {
        // A send the outbox finished at the end of a test reloads the list;
        // that read ends here, not with the program.
        ORBEL_TRY_VERIFY(!vm->loading());
        view.reset();
        session.reset();
        ExpensesFixture::TearDown();
    }

    template<typename T = QWidget>
    T* child(QWidget* root, const char* name) const
    {
        return root->findChild<T*>(QString::fromLatin1(name));
    }

    void clickRow(int row)
    {
        auto* list = child<QListView>(view.get(), "expenseList");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    }

    // "Editar" in the detail pane, once the editor can save.
    void edit(ExpenseEditorView*& editor)
    {
        editor = nullptr;
        ExpenseDetailView* detail = nullptr;
        ORBEL_TRY_VERIFY((detail = child<ExpenseDetailView>(view.get(), "expenseDetail")) != nullptr);
        child<QPushButton>(detail, "expenseEdit")->click();
        ORBEL_TRY_VERIFY((editor = child<ExpenseEditorView>(view.get(), "expenseEditor")) != nullptr
                         && !editor->state().busy() && editor->state().canSave());
    }

    static void type(QLineEdit* field, const QString& value)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, value);
    }

    // "Nuevo gasto", once its editor has its location.
    ExpenseEditorView* create()
    {
        child<QPushButton>(view.get(), "expenseCreate")->click();
        ExpenseEditorView* editor = nullptr;
        [&] {
            ORBEL_TRY_VERIFY((editor = child<ExpenseEditorView>(view.get(), "expenseEditor")) != nullptr
                             && editor->state().branchID == 1);
        }();
        return editor;
    }

    // "Guardar", and the editor gone.
    void save(ExpenseEditorView* editor)
    {
        const QPointer<ExpenseEditorView> leaving(editor);
        child<QPushButton>(editor, "expenseEditorSave")->click();
        ORBEL_TRY_VERIFY(!view->isEditing() && !leaving);
    }

    void push()
    {
        OutboxPusher pusher(SyncEngine::shared());
        awaitTask(pusher.push(token));
    }

    RebuildingExpenses shop;
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<ExpensesListView> view;
};

TEST_F(ExpenseEditsTest, AnExpenseMadeOfflineAndEditedAfterItWasSentIsUpdatedNotPostedAgain)
{
    setOnline(false);
    ExpenseEditorView* editor = create();
    ASSERT_TRUE(editor);
    type(child<QLineEdit>(editor, "expenseTitle"), QStringLiteral("Gasolina"));
    type(child<QLineEdit>(editor, "expenseAmount"), QStringLiteral("40"));
    save(editor);
    ORBEL_TRY_COMPARE(vm->rows().size(), 1);
    clickRow(0);
    ORBEL_TRY_VERIFY(child<ExpenseDetailView>(view.get(), "expenseDetail") != nullptr);

    // The connection returns: the sync posts it and the list reads it back.
    setOnline(true);
    push();
    ASSERT_EQ(server.requestCount("POST", "expense"), 1);
    EXPECT_DOUBLE_EQ(server.requests("POST", "expense").first().json().value("final_total").toDouble(), 40);
    awaitTask(vm->load(token, true));

    // "Editar" in the pane that stayed open.
    edit(editor);
    ASSERT_TRUE(editor);
    type(child<QLineEdit>(editor, "expensePaymentTo"), QStringLiteral("Estacion Norte"));
    save(editor);
    push();

    EXPECT_EQ(server.requestCount("POST", "expense"), 1);
    ASSERT_EQ(server.requestCount("PUT", "expense/26"), 1);
    ASSERT_EQ(shop.records.size(), 1u);
    EXPECT_EQ(shop.records[26].value("payment_to").toString(), QStringLiteral("Estacion Norte"));
    EXPECT_EQ(shop.records[26].value("expense_title").toString(), QStringLiteral("Gasolina"));
    awaitTask(vm->load(token, true));
    EXPECT_EQ(vm->totalCount(), 1);
    EXPECT_DOUBLE_EQ(vm->total(), 40);
}

// An edit that adds a payment, stored by the server and answered with a
// 500: the push does not send it again by itself (it would be paid twice);
// it waits for the user as "may have arrived".
TEST_F(ExpenseEditsTest, AnEditAddingAPaymentIsNotSentAgainByItselfAfterA500)
{
    shop.records[5] = shop.write(5, QJsonObject{{"id", 5}, {"location_id", 1}, {"final_total", 100},
                                                {"expense_title", "Alquiler"}, {"transaction_date", "2026-12-01 10:00:00"}});
    server.on("PUT", QStringLiteral("expense/5"), [this](const FakeBackend::Request& request) {
        shop.write(5, request.json());
        return FakeBackend::Reply::json(QJsonObject{{"message", "Server Error"}}, 500);
    });
    awaitTask(vm->load(token, true));
    ORBEL_TRY_COMPARE(vm->rows().size(), 1);
    clickRow(0);
    ExpenseEditorView* editor = nullptr;
    edit(editor);
    ASSERT_TRUE(editor);
    type(child<QLineEdit>(editor, "expensePaidNow"), QStringLiteral("40"));
    save(editor);
    push();
    push();
    EXPECT_EQ(server.requestCount("PUT", "expense/5"), 1);
    EXPECT_EQ(shop.records[5].value("payment_lines").toArray().size(), 1);
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE kind='expense_update'")), QStringLiteral("unsure"));
}

// The same edit adding a payment, unsure, then edited again before the user
// settled it: the next save keeps the payment and stays unsure, never sent
// by itself without it (the server would keep no payment); "Enviar de
// nuevo" sends the latest form with the payment.
TEST_F(ExpenseEditsTest, AnUnsureEditsPaymentIsKeptByTheNextSave)
{
    shop.records[5] = shop.write(5, QJsonObject{{"id", 5}, {"location_id", 1}, {"final_total", 100},
                                                {"expense_title", "Alquiler"}, {"transaction_date", "2026-12-01 10:00:00"}});
    int puts = 0;
    server.on("PUT", QStringLiteral("expense/5"), [this, &puts](const FakeBackend::Request& request) {
        const QJsonObject stored = shop.write(5, request.json());
        if (++puts == 1)
            return FakeBackend::Reply::json(QJsonObject{{"message", "Server Error"}}, 500);
        return FakeBackend::Reply::json(QJsonObject{{"data", stored}});
    });
    awaitTask(vm->load(token, true));
    ORBEL_TRY_COMPARE(vm->rows().size(), 1);
    clickRow(0);
    ExpenseEditorView* editor = nullptr;
    edit(editor);
    ASSERT_TRUE(editor);
    type(child<QLineEdit>(editor, "expensePaidNow"), QStringLiteral("40"));
    save(editor);
    push();
    ASSERT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE kind='expense_update'")), QStringLiteral("unsure"));

    edit(editor);
    ASSERT_TRUE(editor);
    type(child<QLineEdit>(editor, "expensePaymentTo"), QStringLiteral("Inmobiliaria Sur"));
    save(editor);
    push();
    push();
    EXPECT_EQ(puts, 1);
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE kind='expense_update'")), QStringLiteral("unsure"));

    AppDatabase::shared().retryOutbox(text(QStringLiteral("SELECT uuid FROM ob_spool")));
    push();
    ASSERT_EQ(puts, 2);
    const QJsonObject sent = server.requests("PUT", "expense/5").last().json();
    EXPECT_EQ(sent.value("payment_to").toString(), QStringLiteral("Inmobiliaria Sur"));
    ASSERT_EQ(sent.value("payment").toArray().size(), 1);
    EXPECT_DOUBLE_EQ(sent.value("payment").toArray().first().toObject().value("amount").toDouble(), 40);
}

// The same unsure edit paying $40, edited again with a payment of $25 and a
// new title: the $25 is not joined to the unsure $40 ("Enviar de nuevo"
// would pay the $40 twice, "Descartar" would lose the $25). The editor says
// to settle the first and stays open with the form; the sync card names the
// $40 to look for. Once the first is settled, the second goes by itself.
TEST_F(ExpenseEditsTest, ASecondPaymentWaitsApartUntilTheUnsureOneIsSettled)
{
    shop.records[5] = shop.write(5, QJsonObject{{"id", 5}, {"location_id", 1}, {"final_total", 100},
                                                {"expense_title", "Alquiler"}, {"transaction_date", "2026-12-01 10:00:00"}});
    int puts = 0;
    server.on("PUT", QStringLiteral("expense/5"), [this, &puts](const FakeBackend::Request& request) {
        const QJsonObject stored = shop.write(5, request.json());
        if (++puts == 1)
            return FakeBackend::Reply::json(QJsonObject{{"message", "Server Error"}}, 500);
        return FakeBackend::Reply::json(QJsonObject{{"data", stored}});
    });
    awaitTask(vm->load(token, true));
    ORBEL_TRY_COMPARE(vm->rows().size(), 1);
    clickRow(0);
    ExpenseEditorView* editor = nullptr;
    edit(editor);
    ASSERT_TRUE(editor);
    type(child<QLineEdit>(editor, "expensePaidNow"), QStringLiteral("40"));
    save(editor);
    push();
    ASSERT_EQ(text(QStringLiteral("SELECT status FROM ob_spool WHERE kind='expense_update'")), QStringLiteral("unsure"));
    const QList<AppDatabase::PendingSyncItem> items = AppDatabase::shared().pendingSyncItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items.first().checkOnWeb.contains(QStringLiteral("con el pago de $40.00"))) << items.first().checkOnWeb.toStdString();

    edit(editor);
    ASSERT_TRUE(editor);
    type(child<QLineEdit>(editor, "expenseTitle"), QStringLiteral("Alquiler de diciembre"));
    type(child<QLineEdit>(editor, "expensePaidNow"), QStringLiteral("25"));
    child<QPushButton>(editor, "expenseEditorSave")->click();
    ORBEL_TRY_VERIFY(editor->state().error().has_value());
    EXPECT_TRUE(editor->state().error()->contains(QStringLiteral("$40.00"))) << editor->state().error()->toStdString();
    EXPECT_TRUE(view->isEditing());
    const QJsonObject waiting = QJsonDocument::fromJson(text(QStringLiteral("SELECT payload FROM ob_spool")).toUtf8()).object();
    EXPECT_EQ(waiting.value("expense").toObject().value("payment").toArray().size(), 1);
    EXPECT_EQ(waiting.value("expense").toObject().value("expense_title").toString(), QStringLiteral("Alquiler"));

    // The user found the $40 on the web: "Descartar"; the $25 then goes.
    AppDatabase::shared().discardOutbox(text(QStringLiteral("SELECT uuid FROM ob_spool")));
    save(editor);
    push();
    ASSERT_EQ(puts, 2);
    const QJsonObject sent = server.requests("PUT", "expense/5").last().json();
    EXPECT_EQ(sent.value("expense_title").toString(), QStringLiteral("Alquiler de diciembre"));
    ASSERT_EQ(sent.value("payment").toArray().size(), 1);
    EXPECT_DOUBLE_EQ(sent.value("payment").toArray().first().toObject().value("amount").toDouble(), 25);
    EXPECT_EQ(shop.records[5].value("payment_lines").toArray().size(), 2);
}

// A new expense with a payment whose creation may have arrived, edited
// before the user settled it: the payment stays with the waiting creation,
// and "Enviar de nuevo" stores the expense with it.
TEST_F(ExpenseEditsTest, EditingAnExpenseWhoseCreationMayHaveArrivedKeepsItsPayment)
{
    int posts = 0;
    server.on("POST", QStringLiteral("expense"), [this, &posts](const FakeBackend::Request& request) {
        if (++posts == 1)
            return FakeBackend::Reply::json(QJsonObject{{"message", "Server Error"}}, 500);
        const qint64 id = shop.nextId++;
        return FakeBackend::Reply::json(QJsonObject{{"data", shop.write(id, request.json())}});
    });
    setOnline(false);
    ExpenseEditorView* editor = create();
    ASSERT_TRUE(editor);
    type(child<QLineEdit>(editor, "expenseTitle"), QStringLiteral("Gasolina"));
    type(child<QLineEdit>(editor, "expenseAmount"), QStringLiteral("100"));
    type(child<QLineEdit>(editor, "expensePaidNow"), QStringLiteral("40"));
    save(editor);
    setOnline(true);
    push();
    ASSERT_EQ(text(QStringLiteral("SELECT status FROM ob_spool")), QStringLiteral("unsure"));

    awaitTask(vm->load(token, true));
    ORBEL_TRY_COMPARE(vm->rows().size(), 1);
    clickRow(0);
    edit(editor);
    ASSERT_TRUE(editor);
    type(child<QLineEdit>(editor, "expenseTitle"), QStringLiteral("Gasolina y aceite"));
    save(editor);
    // The user found it nowhere on the web: "Enviar de nuevo".
    AppDatabase::shared().retryOutbox(text(QStringLiteral("SELECT uuid FROM ob_spool")));
    push();
    ASSERT_EQ(posts, 2);
    const QJsonObject sent = server.requests("POST", "expense").last().json();
    EXPECT_EQ(sent.value("expense_title").toString(), QStringLiteral("Gasolina y aceite"));
    ASSERT_EQ(sent.value("payment").toArray().size(), 1);
    EXPECT_DOUBLE_EQ(sent.value("payment").toArray().first().toObject().value("amount").toDouble(), 40);
}

// "1.500" reads two ways: the editor refuses it with the reader's reason
// and saves nothing, rather than the 1.5 it read on the way.
TEST_F(ExpenseEditsTest, AnAmountTheReaderRefusesIsNotSavedAsTheLastOneRead)
{
    // Nothing left under way when the test ends: the list read, and no
    // reads of the editor's lists.
    ORBEL_TRY_VERIFY(vm->hasLoaded() && !vm->loading());
    setOnline(false);
    ExpenseEditorView* editor = create();
    ASSERT_TRUE(editor);
    for (const char* field : {"expenseAmount", "expensePaidNow"}) {
        SCOPED_TRACE(field);
        type(child<QLineEdit>(editor, "expenseAmount"), QStringLiteral("20"));
        type(child<QLineEdit>(editor, "expensePaidNow"), QString());
        type(child<QLineEdit>(editor, field), QStringLiteral("1.500"));
        child<QPushButton>(editor, "expenseEditorSave")->click();
        ASSERT_TRUE(view->isEditing());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
        auto* error = child<QLabel>(editor, "expenseEditorError");
        ORBEL_TRY_VERIFY(error->isVisible());
        EXPECT_TRUE(error->text().startsWith(QLatin1String(field) == QLatin1String("expenseAmount")
                                                 ? QStringLiteral("Monto total: ")
                                                 : QStringLiteral("Monto pagado: ")))
            << error->text().toStdString();
        EXPECT_GT(error->text().size(), 15);
    }
}

// Two edits in a row, online and offline: the second editor opens on the
// first one's result and both changes (and the payment) reach the server.
TEST_F(ExpenseEditsTest, ASecondEditStartsFromTheFirstOnlineAndOffline)
{
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        shop.records.clear();
        QJsonObject stored = expense(24, QStringLiteral("2026-03-02 09:00:00"), 30);
        stored.insert(QStringLiteral("expense_title"), QStringLiteral("Gasolina"));
        stored.insert(QStringLiteral("additional_notes"), QStringLiteral("Camioneta"));
        shop.write(24, stored);
        server.clearRequests();
        setOnline(true);
        awaitTask(vm->load(token, true));
        ASSERT_EQ(vm->rows().size(), 1);
        clickRow(0);
        ORBEL_TRY_COMPARE(server.requestCount("GET", "expense/24"), 1);
        setOnline(online);

        ExpenseEditorView* editor = nullptr;
        edit(editor);
        ASSERT_TRUE(editor);
        type(child<QLineEdit>(editor, "expenseTitle"), QStringLiteral("Gasolina marzo"));
        type(child<QLineEdit>(editor, "expensePaidNow"), QStringLiteral("10"));
        save(editor);
        if (online)
            push();
        ORBEL_TRY_VERIFY(child<ExpenseDetailView>(view.get(), "expenseDetail") != nullptr);

        edit(editor);
        ASSERT_TRUE(editor);
        EXPECT_EQ(child<QLineEdit>(editor, "expenseTitle")->text(), QStringLiteral("Gasolina marzo"));
        type(child<QLineEdit>(editor, "expensePaymentTo"), QStringLiteral("Estacion Norte"));
        save(editor);
        setOnline(true);
        push();

        EXPECT_EQ(server.requestCount("PUT", "expense/24"), online ? 2 : 1);
        const QJsonObject after = shop.records[24];
        EXPECT_EQ(after.value("expense_title").toString(), QStringLiteral("Gasolina marzo"));
        EXPECT_EQ(after.value("payment_to").toString(), QStringLiteral("Estacion Norte"));
        EXPECT_EQ(after.value("additional_notes").toString(), QStringLiteral("Camioneta"));
        EXPECT_DOUBLE_EQ(after.value("amount_paid").toDouble(), 10);
        EXPECT_DOUBLE_EQ(after.value("final_total").toDouble(), 30);
        run(QStringLiteral("DELETE FROM ob_gasto"));
        run(QStringLiteral("DELETE FROM ob_spool"));
    }
}

// A read the server answered before an edit reached it is older than the
// edit, however late it arrives: the list's reload sent while the edit waited
// to be sent, or the pane's detail asked for just before an offline edit. The
// list, the pane and the next edit keep the edit, and so does the server.
TEST_F(ExpenseEditsTest, AReadAnsweredBeforeAnEditNeverUndoesIt)
{
    for (const bool listRead : {true, false}) {
        SCOPED_TRACE(listRead ? "list read" : "detail read");
        shop.records.clear();
        QJsonObject stored = expense(24, QStringLiteral("2026-03-02 09:00:00"), 30);
        stored.insert(QStringLiteral("expense_title"), QStringLiteral("Gasolina"));
        shop.write(24, stored);
        shop.serve(server);
        setOnline(true);
        awaitTask(vm->load(token, true));
        ASSERT_EQ(vm->rows().size(), 1);

        // The server reads the record as it holds it when asked, and its
        // answer takes a while to arrive.
        int slowReads = 0;
        const auto answerLate = [this, &slowReads](const FakeBackend::Request& request, bool list) {
            ++slowReads;
            QList<QJsonObject> records;
            for (const auto& entry : shop.records)
                records.prepend(entry.second);
            if (list)
                return FakeBackend::pagedReply(records, request, 80).delayed(600);
            return FakeBackend::Reply::json(QJsonObject{{"data", records.value(0)}}).delayed(600);
        };
        if (listRead) {
            clickRow(0);
            ORBEL_TRY_COMPARE(server.requestCount("GET", "expense/24"), 1);
            ORBEL_TRY_COMPARE(NetworkAccess::requestsUnderWay(), 0);
            server.on("GET", "expense", [answerLate](const FakeBackend::Request& r) { return answerLate(r, true); });
        } else {
            server.on("GET", "expense/:id", [answerLate](const FakeBackend::Request& r) { return answerLate(r, false); });
            clickRow(0);
            ORBEL_TRY_COMPARE(slowReads, 1);
            setOnline(false);
        }

        ExpenseEditorView* editor = nullptr;
        edit(editor);
        ASSERT_TRUE(editor);
        type(child<QLineEdit>(editor, "expenseTitle"), QStringLiteral("Gasolina marzo"));
        save(editor);
        // Online, the list reloads as the editor closes, before the edit is sent.
        if (listRead) {
            ORBEL_TRY_COMPARE(slowReads, 1);
        }
        setOnline(true);
        push();
        ASSERT_EQ(shop.records[24].value("expense_title").toString(), QStringLiteral("Gasolina marzo"));
        // The late answer has arrived.
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 10000);
        QCoreApplication::processEvents();

        ASSERT_TRUE(vm->selected());
        EXPECT_EQ(vm->selected()->title, QStringLiteral("Gasolina marzo"));
        edit(editor);
        ASSERT_TRUE(editor);
        EXPECT_EQ(child<QLineEdit>(editor, "expenseTitle")->text(), QStringLiteral("Gasolina marzo"));
        type(child<QLineEdit>(editor, "expensePaymentTo"), QStringLiteral("Estacion Norte"));
        save(editor);
        push();
        EXPECT_EQ(shop.records[24].value("expense_title").toString(), QStringLiteral("Gasolina marzo"));
        EXPECT_EQ(shop.records[24].value("payment_to").toString(), QStringLiteral("Estacion Norte"));
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 10000);
        run(QStringLiteral("DELETE FROM ob_gasto"));
        run(QStringLiteral("DELETE FROM ob_spool"));
        server.clearRequests();
    }
}

} // namespace expensestest
