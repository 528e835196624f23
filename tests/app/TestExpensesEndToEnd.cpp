// The expenses section in the real window against the development shop: an
// edited expense goes up as a PUT and comes back synced; one saved offline
// lists at once and is posted when the connection returns.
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
#include "expenses/ExpenseDetailView.h"
#include "expenses/ExpenseEditorController.h"
#include "expenses/ExpenseEditorView.h"
#include "expenses/ExpensesListModel.h"
#include "expenses/ExpensesListView.h"
#include "platform/SecretStore.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/devserver/DevShop.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace {

// Searches the whole tree below root, and gives null when no child has both the name and the type.
// The default type suits checks that need only QWidget, such as visibility.
template<typename T = QWidget>
T* find(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

// Gives the first column of the last row the query returns. An empty string also stands for no row
// at all, so a comparison with a status fails when the record is missing.
QString text(const QString& sql, const QVariantList& binds)
{
    QString out;
    AppDatabase::shared().store()->query(sql, binds, [&out](const SQLiteRow& r) { out = r.text(0); });
    return out;
}

// The list row showing `line` (title, else category) as its second line.
int rowOf(QListView* list, const QString& line)
{
    // The first match wins, and -1 means that no row shows the line, so callers test for >= 0.
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        if (list->model()->index(row, 0).data(ExpensesListModel::LineTwoRole).toString() == line)
            return row;
    }
    return -1;
}

// Selecting everything first makes the typed text replace the old value; otherwise an edited title
// would be mixed with the stored one.
void typeInto(QLineEdit* field, const QString& value)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, value);
}

} // namespace

using ExpensesEndToEndTest = apptest::ProgramTest;

// One expense goes through the online path (edit, PUT, synced) and another through the offline one
// (queued, then POST, synced). Each step is checked on the server's request log, in the local
// table and, for the edits, in the list on screen.
TEST_F(ExpensesEndToEndTest, AnEditIsPutAndAnExpenseSavedOfflineIsPostedWhenTheConnectionReturns)
{
    apptest::DevShopSignIn dev;
    FakeBackend& server = dev.server;
    // Real time until the test moves it: the reconnection below comes
    // after the 90 seconds in which the engine asks for no new run.
    auto clock = std::make_shared<ManualSyncClock>();
    // Set before the program is built, so its first sync already runs on this clock. The test
    // keeps its own pointer in order to move the time later.
    SyncEngine::shared().setClock(clock);

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
    app.nav().setSection(AppSection::expenses);
    ORBEL_TRY_VERIFY(app.window().findChild<ExpensesListView*>() != nullptr);
    auto* screen = app.window().findChild<ExpensesListView*>();
    auto* list = find<QListView>(screen, "expenseList");
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() >= 80 && !find(screen, "expensesLoading")->isVisible(),
                                  30000);

    // Open the newest expense, "Editar", "Guardar".
    const qint64 id = list->model()->index(0, 0).data(ExpensesListModel::IdRole).toLongLong();
    // The same id serves below as server_id in the table and in the path of the PUT, so it has to
    // be a real one.
    ASSERT_GT(id, 0);
    // Read before the edit, to compare with what is sent. Only the first 16 characters count:
    // 2026-01-15 10:00:00 is compared as 2026-01-15 10:00, without the seconds.
    const QString storedDate =
        text(QStringLiteral("SELECT transaction_date FROM ob_gasto WHERE server_id=?"), {id});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    // Checking the id as well keeps the test from editing an expense other than the one just
    // clicked.
    ORBEL_TRY_VERIFY(find<ExpenseDetailView>(screen, "expenseDetail")
                     && find<ExpenseDetailView>(screen, "expenseDetail")->expenseId() == id);
    QTest::mouseClick(find<QPushButton>(find(screen, "expenseDetail"), "expenseEdit"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(find<ExpenseEditorView>(screen, "expenseEditor"));
    auto* editor = find<ExpenseEditorView>(screen, "expenseEditor");
    ORBEL_TRY_VERIFY(!editor->state().busy() && find<QPushButton>(editor, "expenseEditorSave")->isEnabled());
    typeInto(find<QLineEdit>(editor, "expenseTitle"), QStringLiteral("Luz de diciembre"));
    QTest::mouseClick(find<QPushButton>(editor, "expenseEditorSave"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(!screen->isEditing());

    const QString path = QStringLiteral("expense/%1").arg(id);
    // Exactly one PUT is expected; the save closes the editor without the test knowing whether the
    // request has left yet, hence the separate wait.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("PUT", path) == 1, 30000);
    const QJsonObject sent = server.requests("PUT", path).first().json();
    EXPECT_EQ(sent.value("expense_title").toString(), QStringLiteral("Luz de diciembre"));
    // The stored date goes back as it was.
    EXPECT_EQ(sent.value("transaction_date").toString().left(16), storedDate.left(16));
    // The server counts the request before the program has handled the reply, so the local status
    // is polled too.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(
        text(QStringLiteral("SELECT sync_status FROM ob_gasto WHERE server_id=?"), {id}), QStringLiteral("synced"), 30000);
    ORBEL_TRY_VERIFY(rowOf(list, QStringLiteral("Luz de diciembre")) >= 0);
    // The count before going offline is the baseline for both later checks: unchanged while
    // offline, one more after the connection returns.
    const int posts = server.requestCount("POST", "expense");

    // Offline: "Nuevo", an amount, "Guardar": listed at once, nothing sent.
    SyncEngine::shared().monitor()->deliver(false);
    // The engine must have taken in the lost connection before the save, or the expense could be
    // sent at once and never be seen as queued.
    ORBEL_TRY_VERIFY(!SyncEngine::shared().isOnline());
    QTest::mouseClick(find<QPushButton>(screen, "expenseCreate"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(find<ExpenseEditorView>(screen, "expenseEditor"));
    // The first editor closed with its save, so the pointer has to be renewed before it is used
    // again.
    editor = find<ExpenseEditorView>(screen, "expenseEditor");
    // A new expense starts without a stored record to fill it, so the test waits for a branch to
    // be chosen; it types only a title and an amount.
    ORBEL_TRY_VERIFY(!editor->state().busy() && editor->state().branchID > 0);
    typeInto(find<QLineEdit>(editor, "expenseTitle"), QStringLiteral("Cafe para la tienda"));
    typeInto(find<QLineEdit>(editor, "expenseAmount"), QStringLiteral("12.50"));
    ORBEL_TRY_VERIFY(find<QPushButton>(editor, "expenseEditorSave")->isEnabled());
    QTest::mouseClick(find<QPushButton>(editor, "expenseEditorSave"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(!screen->isEditing());
    ORBEL_TRY_VERIFY(rowOf(list, QStringLiteral("Cafe para la tienda")) >= 0);
    // Looked up by title, because a queued expense has no id from the server yet.
    EXPECT_EQ(text(QStringLiteral("SELECT sync_status FROM ob_gasto WHERE title=?"), {QStringLiteral("Cafe para la tienda")}),
              QStringLiteral("queued"));
    EXPECT_EQ(server.requestCount("POST", "expense"), posts);

    // The connection returns some minutes later: the outbox posts it.
    clock->advance(std::chrono::minutes(3));
    // The three minutes are 180 seconds, past the 90 in which the engine would not start another
    // run, so this signal can set off the posting without a real wait.
    SyncEngine::shared().monitor()->deliver(true);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("POST", "expense") == posts + 1, 30000);
    const QJsonObject posted = server.requests("POST", "expense").last().json();
    EXPECT_EQ(posted.value("expense_title").toString(), QStringLiteral("Cafe para la tienda"));
    // The typed text "12.50" must reach the server as the number 12.5.
    EXPECT_DOUBLE_EQ(posted.value("final_total").toDouble(), 12.5);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(
        text(QStringLiteral("SELECT sync_status FROM ob_gasto WHERE title=?"), {QStringLiteral("Cafe para la tienda")}),
        QStringLiteral("synced"), 30000);
    // The id from the server's reply is stored on the local row, which ties the expense made
    // offline to its record in the shop.
    EXPECT_FALSE(text(QStringLiteral("SELECT server_id FROM ob_gasto WHERE title=?"), {QStringLiteral("Cafe para la tienda")})
                     .isEmpty());
    // The engine is shared by the whole process, so the ordinary clock is put back for the code
    // that uses it next.
    SyncEngine::shared().setClock(std::make_shared<SyncClock>());
}
