// The expenses screen offscreen over the real store: count line, paging,
// loading, error and empty states, the create permission, the detail pane
// and the editor in place of the list.
#include "ExpensesFixture.h"

#include "expenses/ExpenseDetailView.h"
#include "expenses/ExpenseEditorController.h"
#include "expenses/ExpenseEditorView.h"
#include "expenses/ExpenseEmptyState.h"
#include "expenses/ExpensesListModel.h"
#include "expenses/ExpensesListView.h"

#include "app/SyncPane.h"
#include "backend/AuthSession.h"
#include "store/AppDatabase.h"
#include "backend/NetworkAccess.h"
#include "ui/PublicFile.h"
#include "ui/RemoteImage.h"
#include "ui/RepairLargeImage.h"
#include "ui/RepairPhotoLightbox.h"
#include "ui/ScreenText.h"
#include "support/AwaitTask.h"
#include "support/FifoWitness.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"

#include <QImage>
#include <QApplication>
#include <QJsonArray>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace expensestest {

// Drives the expenses screen with simulated clicks and keys, then reads the result back from
// widgets found by object name, from the controller `vm` and from the local database. A test first
// fills the store or scripts the fake server, then builds the session and the view, and waits for
// the controller before it touches a row. Clicking a row brings up the detail pane and the edit
// button there brings up the editor, so each is looked up after the step that produces it. Tests
// about wording, attachments or layout skip the list and build the detail view or the editor
// directly.
class ExpensesScreenTest : public ExpensesFixture
{
protected:
    // Builds the screen over the fixture's controller, so two views made in one test share the
    // same rows. The caller owns the view; tests declare the session before it, so the view is
    // destroyed first.
    std::unique_ptr<ExpensesListView> show(AuthSession& session)
    {
        auto view = std::make_unique<ExpensesListView>(*vm, session);
        view->resize(1300, 800);
        view->show();
        return view;
    }

    // Searches the whole tree below `root` and gives null when no widget of that type has the
    // name, which the permission test uses to see that a button is absent. The name is read as
    // Latin-1, so names with accents, such as "kv_Título", are looked up with `findChild`
    // directly.
    template<typename T>
    static T* child(QWidget* root, const char* name)
    {
        return root->findChild<T*>(QString::fromLatin1(name));
    }

    // Finds the page now showing by climbing from the list: its parent is the list's page and the
    // parent of that is the stack. This works while another page is current, because the list
    // stays in the tree. The cast checks nothing, so the list must stay exactly two levels below
    // the stack; a wrapper added between them has to be followed here.
    static QWidget* shownState(QWidget* root)
    {
        const auto* list = root->findChild<QListView*>(QStringLiteral("expenseList"));
        return static_cast<QStackedWidget*>(list->parentWidget()->parentWidget())->currentWidget();
    }
};

TEST_F(ExpensesScreenTest, CountLineFollowsThePaging)
{
    // With pages of 80, 212 expenses take three steps: 80, 160, then the last 52. The expected
    // total of 2,120.00 comes to 10.00 for each expense.
    storeMany(212);
    AuthSession session;
    auto view = show(session);
    // No token: the first appearance reads the store only.
    ORBEL_TRY_VERIFY(vm->hasLoaded());
    auto* count = child<QLabel>(view.get(), "expenseCount");
    EXPECT_EQ(count->text(), QStringLiteral("80 de 212 movimientos"));
    auto* more = child<QPushButton>(view.get(), "expenseLoadMore");
    ASSERT_TRUE(more->isVisible());
    more->click();
    // Read straight after the click, without waiting, so a further page must be in the list before
    // the click handler returns.
    EXPECT_EQ(count->text(), QStringLiteral("160 de 212 movimientos"));
    more->click();
    // Once the last page is in, the count line drops its "de 212" part and the button goes away,
    // since nothing is left to fetch.
    EXPECT_EQ(count->text(), QStringLiteral("212 movimientos"));
    EXPECT_FALSE(more->isVisible());
    EXPECT_EQ(child<QListView>(view.get(), "expenseList")->model()->rowCount(), 212);
    EXPECT_EQ(child<QLabel>(view.get(), "expenseTotal")->text(), QStringLiteral("$2,120.00"));

    // A second screen over the same controller does not load again.
    auto again = show(session);
    EXPECT_EQ(child<QLabel>(again.get(), "expenseCount")->text(), QStringLiteral("212 movimientos"));
}

TEST_F(ExpensesScreenTest, EmptyLoadingAndErrorStates)
{
    AuthSession session;
    auto view = show(session);
    ORBEL_TRY_VERIFY(vm->hasLoaded());
    // An empty store that has been read counts as loaded, so the empty page shows instead of the
    // spinner, and the header still writes its figures as zeros.
    EXPECT_EQ(shownState(view.get())->objectName(), QStringLiteral("expensesEmpty"));
    EXPECT_EQ(child<QLabel>(view.get(), "expenseCount")->text(), QStringLiteral("0 movimientos"));
    EXPECT_EQ(child<QLabel>(view.get(), "expenseDue")->text(), QStringLiteral("$0.00"));
    EXPECT_EQ(child<ExpenseEmptyState>(view.get(), "expenseNoSelection")->title(),
              QStringLiteral("Seleccione un gasto"));

    // A slow server shows the spinner while nothing is listed, then the error.
    server.on("GET", QStringLiteral("expense"),
              FakeBackend::Reply::json(QJsonObject{{"message", "caído"}}, 500).delayed(300));
    // The coroutine runs up to its first wait as soon as it is called, so the load is under way
    // while the task is merely held here. The delayed reply keeps it there long enough for the
    // next line to see the spinner page; awaiting it at once would leave only the error page to
    // observe.
    QCoro::Task<> load = vm->load(token, true);
    EXPECT_EQ(shownState(view.get())->objectName(), QStringLiteral("expensesLoading"));
    awaitTask(std::move(load));
    EXPECT_EQ(shownState(view.get())->objectName(), QStringLiteral("expensesError"));
    // The cast relies on the page name checked just before: the error page is the same kind of
    // widget as the empty one, with its own title and detail.
    auto* error = static_cast<ExpenseEmptyState*>(shownState(view.get()));
    EXPECT_EQ(error->title(), QStringLiteral("No se pudieron cargar"));
    EXPECT_FALSE(error->detail().isEmpty());
}

TEST_F(ExpensesScreenTest, NewNeedsTheCreatePermission)
{
    struct Case {
        const char* permissions;
        bool admin;
        bool shown;
    };
    // Either of the two permission names is enough, the view permission alone is not, and an
    // administrator needs none in the list.
    const Case cases[] = {
        {R"(["expense.view"])", false, false},
        {R"(["expense.create"])", false, true},
        {R"(["expense.add"])", false, true},
        {R"([])", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.permissions);
        // The settings are written before the session is built, and each case gets a new session
        // and a new view, so no case sees the permissions of the one before.
        QSettings().setValue(QStringLiteral("orbelpos_permissions"), QString::fromLatin1(c.permissions));
        QSettings().setValue(QStringLiteral("orbelpos_is_admin"), c.admin);
        AuthSession session;
        auto view = show(session);
        // Without the permission the button must not exist at all; a hidden or disabled button
        // would still be found and fail the check.
        EXPECT_EQ(child<QPushButton>(view.get(), "expenseCreate") != nullptr, c.shown);
    }
}

TEST_F(ExpensesScreenTest, ARowOpensItsDetailAndEditReplacesTheList)
{
    // The total is 120 but 150 is paid, so a plain subtraction would give -30. The detail must
    // show a due amount of $0.00 while the payment keeps its real $150.00.
    QJsonObject stored = expense(5, QStringLiteral("2025-03-02 09:00:00"), 120, QStringLiteral("partial"));
    stored.insert(QStringLiteral("amount_paid"), 150);
    // The payee keeps its surrounding spaces in the detail, and a note made only of spaces, as in
    // the next line, still gets its label.
    stored.insert(QStringLiteral("expense_for"), QStringLiteral("  Ana  "));
    stored.insert(QStringLiteral("additional_notes"), QStringLiteral("   "));
    stored.insert(QStringLiteral("is_recurring"), 1);
    stored.insert(QStringLiteral("recur_interval_type"), QStringLiteral("months"));
    AppDatabase::shared().cacheRemoteExpense(5, stored);
    AuthSession session;
    auto view = show(session);
    ORBEL_TRY_VERIFY(!vm->rows().isEmpty());
    auto* list = child<QListView>(view.get(), "expenseList");
    // `visualRect` answers in viewport coordinates, so the click has to go to the viewport and not
    // to the list widget itself.
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    auto* detail = child<ExpenseDetailView>(view.get(), "expenseDetail");
    // The lookup is repeated inside the wait because the pane may appear some time after the
    // click; a pointer fetched once beforehand could stay null.
    ORBEL_TRY_VERIFY((detail = child<ExpenseDetailView>(view.get(), "expenseDetail")) != nullptr);
    EXPECT_EQ(detail->expenseId(), 5);
    EXPECT_EQ(child<QLabel>(detail, "figureDue")->text(), QStringLiteral("$0.00"));
    EXPECT_EQ(child<QLabel>(detail, "kv_Gasto para")->text(), QStringLiteral("  Ana  "));
    // No interval is inserted in this record, only the type "months", and the text expected for it
    // is the singular "1 mes".
    EXPECT_EQ(child<QLabel>(detail, "kv_Recurrente")->text(), QStringLiteral("1 mes"));
    EXPECT_EQ(child<QLabel>(detail, "kv_Estado")->text(), QStringLiteral("Parcial"));
    EXPECT_TRUE(child<QLabel>(detail, "expenseNotes"));
    EXPECT_EQ(child<QLabel>(detail, "paymentAmount")->text(), QStringLiteral("$150.00"));

    child<QPushButton>(detail, "expenseEdit")->click();
    ASSERT_TRUE(view->isEditing());
    auto* editor = child<ExpenseEditorView>(view.get(), "expenseEditor");
    EXPECT_EQ(child<QLabel>(editor, "expenseEditorTitle")->text(), QStringLiteral("Editar gasto"));
    // Closing the editor must end the editing state at once, as the next line does not wait.
    child<QPushButton>(editor, "expenseEditorClose")->click();
    EXPECT_FALSE(view->isEditing());
}

// Checks that Return means two things in one form: in the multi-line notes it breaks the line and
// stores nothing, in a single-line field it saves.
TEST_F(ExpensesScreenTest, ReturnSavesFromAFieldAndStartsALineInTheNotes)
{
    AppDatabase::shared().cacheRemoteExpense(5, expense(5, QStringLiteral("2025-03-02 09:00:00"), 120));
    AuthSession session;
    auto view = show(session);
    // Keyboard focus is given only inside an active window, so the window is activated before the
    // test calls `setFocus` on the fields.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ORBEL_TRY_VERIFY(!vm->rows().isEmpty());
    auto* list = child<QListView>(view.get(), "expenseList");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ExpenseDetailView* detail = nullptr;
    ORBEL_TRY_VERIFY((detail = child<ExpenseDetailView>(view.get(), "expenseDetail")) != nullptr);
    child<QPushButton>(detail, "expenseEdit")->click();
    auto* editor = child<ExpenseEditorView>(view.get(), "expenseEditor");
    ASSERT_TRUE(editor);
    // Waits until the form could be saved. Otherwise the empty queue checked below would prove
    // nothing, since Return could not have saved in any case.
    ORBEL_TRY_VERIFY(editor->state().canSave());

    auto* notes = editor->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(notes);
    notes->setFocus();
    QTest::keyClicks(notes, QStringLiteral("una"));
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClicks(notes, QStringLiteral("dos"));
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("una\ndos"));
    // No row in `ob_spool` means that none of the keys typed in the notes, Return included, has
    // queued a save.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);

    auto* title = child<QLineEdit>(editor, "expenseTitle");
    title->setFocus();
    QTest::keyClick(title, Qt::Key_Return);
    ORBEL_TRY_COMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 1);
    // The payload is JSON text, where a line break is written as a backslash and an "n". That is
    // why the backslash is doubled here but not in the check of the field's own text.
    EXPECT_TRUE(text(QStringLiteral("SELECT payload FROM ob_spool")).contains(QStringLiteral("una\\ndos")));
}

TEST_F(ExpensesScreenTest, AnExpenseSavedOfflineReadsAsPendingNotByItsLocalId)
{
    // As the editor stores a new expense without a network: a temporary
    // negative id, no reference of its own yet.
    QJsonObject raw = expense(-1797285937314, QStringLiteral("2025-03-02 09:00:00"), 40, QStringLiteral("due"));
    raw.remove(QStringLiteral("ref_no"));
    // The empty second argument says that there is no server id yet; the same call for an edit of
    // a server expense passes that expense's id there.
    ASSERT_TRUE(AppDatabase::shared().saveExpenseWithOutbox(QStringLiteral("local-1"), std::nullopt, raw,
                                                            QStringLiteral("expense_create"),
                                                            QStringLiteral("{\"expense\":{\"final_total\":40}}")));
    AuthSession session;
    auto view = show(session);
    ORBEL_TRY_VERIFY(!vm->rows().isEmpty());
    auto* list = child<QListView>(view.get(), "expenseList");
    const QModelIndex first = list->model()->index(0, 0);
    // With no reference stored, the label is built from the last six digits of the temporary id:
    // -1797285937314 gives "OFF-937314". The detail pane must show the same label as the list.
    EXPECT_EQ(first.data(ExpensesListModel::RefNoRole).toString(), QStringLiteral("OFF-937314"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
    ExpenseDetailView* detail = nullptr;
    ORBEL_TRY_VERIFY((detail = child<ExpenseDetailView>(view.get(), "expenseDetail")) != nullptr);
    EXPECT_EQ(child<QLabel>(detail, "expenseRef")->text(), QStringLiteral("OFF-937314"));

    // Editing it leaves the reference to the server, as for a new expense.
    child<QPushButton>(detail, "expenseEdit")->click();
    auto* editor = child<ExpenseEditorView>(view.get(), "expenseEditor");
    ASSERT_TRUE(editor);
    EXPECT_TRUE(child<QLineEdit>(editor, "expenseRefNo")->text().isEmpty());
}

// Discarding has two outcomes. An expense that exists only here disappears with its queued entry,
// while one known to the server stays listed and loses just the local change.
TEST_F(ExpensesScreenTest, DiscardingInTheSyncPaneTakesAnOfflineExpenseOrItsEdit)
{
    // One expense made without a network, and an offline edit of server expense 5.
    QJsonObject made = expense(-1797285937314, QStringLiteral("2025-03-02 09:00:00"), 40);
    made.remove(QStringLiteral("ref_no"));
    ASSERT_TRUE(AppDatabase::shared().saveExpenseWithOutbox(QStringLiteral("local-new"), std::nullopt, made,
                                                            QStringLiteral("expense_create"),
                                                            QStringLiteral("{\"expense\":{\"final_total\":40}}")));
    AppDatabase::shared().cacheRemoteExpense(5, expense(5, QStringLiteral("2025-03-01 09:00:00"), 10));
    QJsonObject edited = expense(5, QStringLiteral("2025-03-01 09:00:00"), 99);
    edited.insert(QStringLiteral("expense_title"), QStringLiteral("Cambio local"));
    ASSERT_TRUE(AppDatabase::shared().saveExpenseWithOutbox(QStringLiteral("expense-srv-5"), 5, edited,
                                                            QStringLiteral("expense_update"),
                                                            QStringLiteral("{\"id\":5,\"expense\":{\"final_total\":99}}")));
    AuthSession session;
    auto view = show(session);
    // The edit of expense 5 replaces its cached record under the same id, so the screen holds two
    // rows and not three.
    ORBEL_TRY_COMPARE(vm->rows().size(), 2);

    SyncPane pane;
    pane.show();
    for (const char* uuid : {"local-new", "expense-srv-5"}) {
        QWidget* row = nullptr;
        // The pane names each row after its queue entry, "out-" followed by the identifier given
        // when saving. The row is looked up afresh in each pass, because discarding one entry may
        // rebuild the others.
        ORBEL_TRY_VERIFY((row = pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-") + QLatin1String(uuid))) != nullptr);
        QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("discardButton")), Qt::LeftButton);
    }
    // The expense made here leaves the list with its row...
    ORBEL_TRY_COMPARE(vm->rows().size(), 1);
    EXPECT_EQ(vm->rows().at(0).id, 5);
    // Nothing may remain marked as unsynced, or the coming load could keep the discarded edit
    // instead of taking the server's record.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_gasto WHERE sync_status!='synced'")), 0);
    // ...and the server's copy of the other one takes the discarded edit's place.
    server.onPaged(QStringLiteral("expense"), {expense(5, QStringLiteral("2025-03-01 09:00:00"), 10)}, 80);
    // The list is read again from the server here. The title "Cambio local" and the total of 99
    // must both have given way to the server's values.
    awaitTask(vm->load(token, true));
    ASSERT_EQ(vm->rows().size(), 1);
    EXPECT_EQ(vm->rows().at(0).title, QStringLiteral("Gasto 5"));
    EXPECT_DOUBLE_EQ(vm->rows().at(0).total, 10);
}

// Checks the pane's text helpers directly, without building a widget. Several cases fix which
// field wins when a record carries more than one, or carries an empty one.
TEST_F(ExpensesScreenTest, DetailTexts)
{
    using V = ExpenseDetailView;
    // A string that is not blank passes unchanged, spaces included, while a blank string or a
    // number gives no name. An object joins its first and last names, with no stray space when one
    // is absent. In the last case `user_full_name` is present but empty, and that is enough to
    // keep `name` from being used.
    const std::pair<QJsonValue, QString> people[] = {
        {QJsonValue(QStringLiteral(" Ana ")), QStringLiteral(" Ana ")},
        {QJsonValue(QStringLiteral("   ")), QString()},
        {QJsonValue(12), QString()},
        {QJsonValue(QJsonObject{{"first_name", "Ana"}, {"last_name", "Ruiz"}}), QStringLiteral("Ana Ruiz")},
        {QJsonValue(QJsonObject{{"last_name", "Ruiz"}}), QStringLiteral("Ruiz")},
        {QJsonValue(QJsonObject{{"user_full_name", ""}, {"name", "Otro"}}), QString()},
    };
    for (const auto& [value, name] : people)
        EXPECT_EQ(V::personName(value), name);
    EXPECT_EQ(V::addedBy(QJsonObject{{"added_by", QJsonObject{{"name", "Luis"}}}}), QStringLiteral("Luis"));
    // The same rule holds here: an empty `created_by_name` still wins over a filled
    // `added_by_name`.
    EXPECT_EQ(V::addedBy(QJsonObject{{"created_by_name", ""}, {"added_by_name", "X"}}), QString());
    // With no interval type the unit is left out but the separating space stays, so the expected
    // text ends in a space.
    EXPECT_EQ(V::recurText(QJsonObject{{"recur_interval", "3"}}), QStringLiteral("3 "));
    // An empty label is skipped for a payment method, unlike an empty name above: the text falls
    // back to the word for "cash", and to "Pago" when there is no method either.
    EXPECT_EQ(V::paymentMethod(QJsonObject{{"method_label", ""}, {"method", "cash"}}), QStringLiteral("Efectivo"));
    EXPECT_EQ(V::paymentMethod(QJsonObject{{"method", "cash"}}), QStringLiteral("Efectivo"));
    EXPECT_EQ(V::paymentMethod(QJsonObject{}), QStringLiteral("Pago"));
    // The status is compared with its case, so "Paid" with a capital is not taken for paid and
    // reads as pending.
    EXPECT_EQ(V::statusWord(QStringLiteral("Paid")), QStringLiteral("Pendiente"));

    // Server attachment addresses never name files of this computer.
    const std::pair<const char*, bool> addresses[] = {
        {"https://shop.example/uploads/a.jpg", true}, {"uploads/media/a.jpg", true},
        {"file:///etc/passwd", false},                {"/home/user/.ssh/id_rsa", false},
        {"~/secret.png", false},                      {"uploads/../../etc/passwd", false},
        {"qrc:/icons/a.png", false},
    };
    // A web address and a plain relative path give a result. A file or resource scheme, an
    // absolute path, a home path and a path that climbs with ".." give none.
    for (const auto& [address, allowed] : addresses)
        EXPECT_EQ(V::serverImageAddress(QString::fromLatin1(address)).has_value(), allowed) << address;
}

// Texts from the server are shown as written: a title naming a local picture
// neither draws nor reads it, and <h1> in a reference is no heading.
// A title and a payee with bidi controls read in their own order in the
// list and in the detail: a right-to-left override turns nothing around.
TEST_F(ExpensesScreenTest, BidiControlsInServerNamesTurnNothingAround)
{
    // U+202E and U+202C open and close a right-to-left override, U+2066 and U+2069 an isolate. The
    // four characters are expected to be gone while the letters keep their stored order, so the
    // title reads "Luz gat fin".
    QJsonObject stored = expense(5, QStringLiteral("2025-03-02 09:00:00"));
    stored.insert(QStringLiteral("expense_title"), QStringLiteral("Luz \u202Egat\u202C fin"));
    stored.insert(QStringLiteral("payment_to"), QStringLiteral("\u202EProveedor\u2066 S.A.\u2069"));
    AppDatabase::shared().cacheRemoteExpense(5, stored);
    AuthSession session;
    auto view = show(session);
    ORBEL_TRY_VERIFY(!vm->rows().isEmpty());
    // The mapped row already holds the cleaned title, before the list or the detail draws it.
    EXPECT_EQ(vm->rows().first().title, QStringLiteral("Luz gat fin"));
    auto* list = child<QListView>(view.get(), "expenseList");
    const QModelIndex first = list->model()->index(0, 0);
    // The tooltip is checked along with the drawn text, since it can carry the same title by
    // another path.
    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
        EXPECT_FALSE(first.data(role).toString().contains(QChar(0x202E)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
    ExpenseDetailView* detail = nullptr;
    ORBEL_TRY_VERIFY((detail = child<ExpenseDetailView>(view.get(), "expenseDetail")) != nullptr);
    // These label names hold accents and spaces, so they are written as `QStringLiteral` and
    // searched for directly instead of going through `child`.
    for (const auto& [name, text] : {std::pair{QStringLiteral("kv_Título"), QStringLiteral("Luz gat fin")},
                                     std::pair{QStringLiteral("kv_Pagado a"), QStringLiteral("Proveedor S.A.")}}) {
        auto* label = detail->findChild<QLabel*>(name);
        ASSERT_TRUE(label) << name.toStdString();
        EXPECT_EQ(label->text(), text);
    }
}

TEST_F(ExpensesScreenTest, ServerTextsAreShownAsWrittenNeverAsMarkup)
{
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("picture.png"));
    // The picture is 300 pixels high so that drawing it would show in the size: a label that
    // rendered it would exceed the 150-pixel limit checked below.
    QImage tall(40, 300, QImage::Format_RGB32);
    tall.fill(Qt::magenta);
    ASSERT_TRUE(tall.save(local));
    const QString image = QStringLiteral(R"(<img src="%1">)").arg(local);
    QJsonObject raw = expense(5, QStringLiteral("2025-03-02 09:00:00"));
    raw.insert(QStringLiteral("ref_no"), QStringLiteral("<h1>EP-5</h1>"));
    raw.insert(QStringLiteral("expense_title"), image);
    raw.insert(QStringLiteral("payment_to"), QStringLiteral("<b>Proveedor</b>"));
    raw.insert(QStringLiteral("additional_notes"), image);
    raw.insert(QStringLiteral("payment_lines"),
               QJsonArray{QJsonObject{{"method", "<i>efectivo</i>"}, {"paid_on", "<u>2025</u>"}, {"amount", 10}}});
    // The detail view takes both the mapped row and the raw record, so the test maps the record
    // itself and needs neither the list nor the store for this half.
    const std::optional<RemoteExpense> row = ExpensesController::map(raw);
    ASSERT_TRUE(row);
    ExpenseDetailView detail(*row, raw);
    detail.resize(900, 700);
    detail.show();
    const std::pair<const char*, QString> shown[] = {
        {"expenseRef", QStringLiteral("<h1>EP-5</h1>")}, {"expenseSubtitle", image},
        {"kv_Título", image},                           {"kv_Pagado a", QStringLiteral("<b>Proveedor</b>")},
        {"expenseNotes", image},                        {"paymentMethod", QStringLiteral("<i>efectivo</i>")},
    };
    for (const auto& [name, text] : shown) {
        SCOPED_TRACE(name);
        auto* label = detail.findChild<QLabel*>(QString::fromUtf8(name));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), text);
        // By default a `QLabel` guesses the format and would treat such tags as rich text. The
        // format therefore has to be set to plain, which matching text alone would not reveal.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // Lines of text, never the 300-pixel picture.
        EXPECT_LT(label->sizeHint().height(), 150);
    }

    // The list's error state shows the server's message the same way.
    AuthSession session;
    auto view = show(session);
    ORBEL_TRY_VERIFY(vm->hasLoaded());
    server.on("GET", QStringLiteral("expense"), FakeBackend::Reply::json(QJsonObject{{"message", image}}, 500));
    awaitTask(vm->load(token, true));
    // The page has to be the error one before its label is read, because the empty page is the
    // same kind of widget.
    ASSERT_EQ(shownState(view.get())->objectName(), QStringLiteral("expensesError"));
    auto* detailText = child<QLabel>(shownState(view.get()), "emptyDetail");
    EXPECT_TRUE(detailText->text().contains(image)) << detailText->text().toStdString();
    EXPECT_EQ(detailText->textFormat(), Qt::PlainText);
    EXPECT_LT(detailText->sizeHint().height(), 150);
}

// A 100 KB note without a break wraps anywhere instead of widening the
// page: the figures beside and below it stay on the screen. It shows what a
// screen holds of it; the whole note is there to copy.
TEST_F(ExpensesScreenTest, AnUnbrokenNoteWrapsInsteadOfPushingTheFiguresAway)
{
    QJsonObject raw = expense(6, QStringLiteral("2025-03-02 09:00:00"));
    // 102,400 characters with no space or hyphen give word wrapping no place to break.
    const QString note(100 * 1024, QLatin1Char('x'));
    raw.insert(QStringLiteral("additional_notes"), note);
    const std::optional<RemoteExpense> row = ExpensesController::map(raw);
    ASSERT_TRUE(row);
    ExpenseDetailView detail(*row, raw);
    detail.resize(900, 700);
    detail.show();
    // The widths below mean something only once the window is exposed and its layout has run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));
    auto* text = detail.findChild<QLabel*>(QStringLiteral("expenseNotes"));
    ASSERT_TRUE(text);
    // Zero-width spaces (U+200B) give the label places to break the line, so they are removed
    // before comparing. What remains is the first `kMostShown` characters and an ellipsis.
    EXPECT_EQ(QString(text->text()).remove(QChar(0x200B)), note.left(ScreenText::kMostShown) + QChar(0x2026));
    auto* copy = text->findChild<QAction*>(QStringLiteral("copyWholeText"));
    ASSERT_TRUE(copy);
    // The copied text must be the stored note, without the zero-width spaces, the cut or the
    // ellipsis that the label adds for display.
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), note);
    EXPECT_LE(detail.widget()->width(), detail.viewport()->width());
    // A maximum of 0 means that there is nothing to scroll sideways, so the content fits the
    // viewport's width.
    EXPECT_EQ(detail.horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(text->minimumSizeHint().width(), detail.viewport()->width());
}

// Totals the server did not give, or gave beyond what money can be, show
// as missing in the list, the header's sums (left out, with a mark) and
// the detail; editing such an expense asks for the total again instead of
// sending 0.
TEST_F(ExpensesScreenTest, MissingAndAbsurdTotalsShowADashAreLeftOutOfTheSumsAndAreNotSentAsZero)
{
    // The values mix strings and real JSON numbers, because a total may arrive as either: too
    // large, negative beyond reason, not a number, null, infinite, or a word.
    const QList<QJsonValue> hostile = {QStringLiteral("1e308"), QStringLiteral("-1e300"), QStringLiteral("-1e20"),
                                       QStringLiteral("NaN"),   QJsonValue::Null,          QStringLiteral("Infinity"),
                                       1e300,                   QStringLiteral("doce")};
    QList<QJsonObject> records{expense(1, QStringLiteral("2025-03-01 08:00:00"), 25, QStringLiteral("paid"))};
    for (qsizetype i = 0; i < hostile.size(); ++i) {
        // Each record gets its own id and minute: index 0 becomes id 10 at 08:00 and index 7
        // becomes id 17 at 08:07. Even indexes are paid and odd ones due, so the paid and the due
        // sums each meet unusable totals.
        QJsonObject raw = expense(10 + i, QStringLiteral("2025-03-02 08:%1:00").arg(i, 2, 10, QLatin1Char('0')), 0,
                                  i % 2 ? QStringLiteral("due") : QStringLiteral("paid"));
        raw.insert(QStringLiteral("final_total"), hostile.at(i));
        records << raw;
    }
    server.onPaged(QStringLiteral("expense"), records, 80);
    AuthSession session;
    auto view = show(session);
    awaitTask(vm->load(token, true));
    auto* list = child<QListView>(view.get(), "expenseList");
    ASSERT_EQ(list->model()->rowCount(), records.size());
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        const QModelIndex index = list->model()->index(r, 0);
        // Rows are told apart by id and not by position, so the check does not depend on how the
        // list sorts them.
        const bool known = vm->rows().at(r).id == 1;
        EXPECT_EQ(index.data(ExpensesListModel::TotalTextRole).toString(),
                  known ? QStringLiteral("$25.00") : QStringLiteral("\u2014"))
            << vm->rows().at(r).id;
    }
    // The one usable total, 25.00 and paid, makes up the total and the paid sum and leaves 0.00
    // due. The dash after each sum tells the reader that some expenses are not counted in it.
    EXPECT_EQ(child<QLabel>(view.get(), "expenseTotal")->text(), QStringLiteral("$25.00 + \u2014"));
    EXPECT_EQ(child<QLabel>(view.get(), "expensePaid")->text(), QStringLiteral("$25.00 + \u2014"));
    EXPECT_EQ(child<QLabel>(view.get(), "expenseDue")->text(), QStringLiteral("$0.00 + \u2014"));

    // A paid expense with a total of "1e308": no figure anywhere in its pane.
    int hostileRow = -1;
    for (int r = 0; r < vm->rows().size(); ++r) {
        if (vm->rows().at(r).id == 10)
            hostileRow = r;
    }
    ASSERT_GE(hostileRow, 0);
    // The server is given the same record for a request of expense 10 alone, so a fetch made on
    // opening the detail cannot bring in a usable total.
    server.on("GET", QStringLiteral("expense/10"), FakeBackend::Reply::json(QJsonObject{{"data", records.at(1)}}));
    const QRect rect = list->visualRect(list->model()->index(hostileRow, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    ExpenseDetailView* detail = nullptr;
    ORBEL_TRY_VERIFY((detail = child<ExpenseDetailView>(view.get(), "expenseDetail")) != nullptr);
    ASSERT_EQ(detail->expenseId(), 10);
    for (const char* name : {"figureTotal", "figurePaid", "figureDue", "paymentAmount"})
        EXPECT_EQ(child<QLabel>(detail, name)->text(), QStringLiteral("\u2014")) << name;

    child<QPushButton>(detail, "expenseEdit")->click();
    ASSERT_TRUE(view->isEditing());
    auto* editor = child<ExpenseEditorView>(view.get(), "expenseEditor");
    // The field must be empty and not "0", and saving must stay off until a total is typed; a zero
    // put there could be sent as if the user had chosen it.
    EXPECT_EQ(child<QLineEdit>(editor, "expenseAmount")->text(), QString());
    EXPECT_FALSE(child<QPushButton>(editor, "expenseEditorSave")->isEnabled());
}

// The gallery numbers server items first and phone uploads after them: indexes 0 and 1 come from
// the server, 2 to 4 from the phone. Tiles, arrow keys and the counter all have to agree on that
// order.
TEST_F(ExpensesScreenTest, AttachmentTilesOpenTheGalleryAndKeysPageAndCloseIt)
{
    // Two server items (one naming a file of this computer) and three phone
    // uploads: a picture, a PDF and a picture whose file is gone.
    QTemporaryDir dir;
    const QString front = dir.filePath(QStringLiteral("frente.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(front));
    const struct { QString path; QString name; QString mime; } uploads[] = {
        {front, QStringLiteral("Frente"), QStringLiteral("image/png")},
        {dir.filePath(QStringLiteral("factura.pdf")), QString(), QStringLiteral("application/pdf")},
        {dir.filePath(QStringLiteral("borrada.jpg")), QStringLiteral("Dorso"), QStringLiteral("image/jpeg")},
    };
    // The uploads are recorded before the detail is built, as its tiles are expected right after
    // it is shown. Only the first one has a file on disk.
    for (const auto& upload : uploads)
        addLocalAttachment(5, upload.path, upload.name, upload.mime);
    QJsonObject raw = expense(5, QStringLiteral("2025-03-02 09:00:00"));
    raw.insert(QStringLiteral("media"),
               QJsonArray{QJsonObject{{"display_url", "uploads/media/recibo.jpg"}, {"display_name", "Recibo"}},
                          QJsonObject{{"display_url", "/etc/passwd"}}});
    const std::optional<RemoteExpense> row = ExpensesController::map(raw);
    ASSERT_TRUE(row);
    ExpenseDetailView detail(*row, raw);
    detail.resize(900, 700);
    detail.show();

    // This local `server` hides the fixture's fake server for the rest of the test.
    const QList<QWidget*> server = detail.findChildren<QWidget*>(QStringLiteral("serverAttachment"));
    const QList<QWidget*> local = detail.findChildren<QWidget*>(QStringLiteral("localAttachment"));
    ASSERT_EQ(server.size(), 2);
    ASSERT_EQ(local.size(), 3);
    RepairPhotoLightbox* box = detail.preview();
    EXPECT_FALSE(box->isVisible());

    // The second phone upload is the fourth attachment; it has no name.
    QTest::mouseClick(local.at(1), Qt::LeftButton);
    // The index counts from zero and the counter from one, so index 3 reads "4 / 5". An upload
    // without a name gets the general title "Adjunto".
    ASSERT_EQ(detail.previewIndex(), std::optional<int>(3));
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(child<QLabel>(box, "lightboxTitle")->text(), QStringLiteral("Adjunto"));
    EXPECT_EQ(box->counterText(), QStringLiteral("4 / 5"));
    // The gallery must take the focus when it opens, or the arrow keys and Escape would go to the
    // tile behind it.
    EXPECT_EQ(detail.focusWidget(), box);

    // The steps start from index 3 and each builds on the last: 3 to 4, around the end to 0, back
    // around to 4, then to 3.
    const struct { Qt::Key key; int index; QString title; } steps[] = {
        {Qt::Key_Right, 4, QStringLiteral("Dorso")},
        {Qt::Key_Right, 0, QStringLiteral("Recibo")}, // wraps
        {Qt::Key_Left, 4, QStringLiteral("Dorso")},
        {Qt::Key_Left, 3, QStringLiteral("Adjunto")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        QTest::keyClick(box, step.key);
        EXPECT_EQ(detail.previewIndex(), std::optional<int>(step.index));
        EXPECT_EQ(child<QLabel>(box, "lightboxTitle")->text(), step.title);
    }
    // A picture whose file is gone still opens, with the failure card.
    QTest::keyClick(box, Qt::Key_Right);
    // Reading the absent file fails some time after the page turns, so the state is waited for.
    ORBEL_TRY_COMPARE(box->largeImage()->state(), RepairLargeImage::State::failed);
    QTest::keyClick(box, Qt::Key_Escape);
    // Closing clears the index as well as hiding the box, so the pane does not keep pointing at an
    // attachment that is no longer shown.
    EXPECT_EQ(detail.previewIndex(), std::nullopt);
    EXPECT_FALSE(box->isVisible());

    // The server item that names a local file opens on the failure card,
    // titled with the last part of its address.
    QTest::mouseClick(server.at(1), Qt::LeftButton);
    ASSERT_EQ(detail.previewIndex(), std::optional<int>(1));
    EXPECT_EQ(child<QLabel>(box, "lightboxTitle")->text(), QStringLiteral("passwd"));
    // The source stays empty and the failure is there at once, without waiting: the address is
    // refused before a load is started.
    EXPECT_EQ(box->largeImage()->source(), QString());
    EXPECT_EQ(box->largeImage()->state(), RepairLargeImage::State::failed);
    // Right to left, the arrows follow the reading direction.
    box->setLayoutDirection(Qt::RightToLeft);
    // With the layout reversed, Left moves forward from 1 to 2 and Right goes back to 1.
    QTest::keyClick(box, Qt::Key_Left);
    EXPECT_EQ(detail.previewIndex(), std::optional<int>(2));
    QTest::keyClick(box, Qt::Key_Right);
    EXPECT_EQ(detail.previewIndex(), std::optional<int>(1));
    // Return on a focused tile opens it too.
    QTest::keyClick(box, Qt::Key_Escape);
    local.at(0)->setFocus();
    QTest::keyClick(local.at(0), Qt::Key_Return);
    EXPECT_EQ(detail.previewIndex(), std::optional<int>(2));
    // The first upload has a real file, so the box has to recover from the earlier failure and end
    // up showing a picture.
    ORBEL_TRY_COMPARE(box->largeImage()->state(), RepairLargeImage::State::image);
}

// The phone uploads of an expense are read as every picture is: off the
// window's thread, only a regular file, within the size limit. A pipe would
// hold the window for good (the witness lets a reader go on, so the test
// fails instead); a picture past the limit is not read at all.
TEST_F(ExpensesScreenTest, LocalAttachmentsAreReadOffTheWindowWithinTheLimits)
{
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("recibo.png"));
    const QString huge = dir.filePath(QStringLiteral("enorme.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(small));
    ASSERT_TRUE(picture.save(huge));
    // A picture that decodes, padded past the limit (sparse: no disk used).
    ASSERT_TRUE(QFile::resize(huge, NetworkAccess::pictureReplyLimit + 1));
    const orbel::test::FifoWitness pipe(dir.filePath(QStringLiteral("tubo.jpg")));
    ASSERT_TRUE(pipe.made());
    // Each upload is declared as JPEG although the two files are PNG. The small one must still
    // load, so the declared type does not decide whether a picture can be read.
    for (const QString& path : {small, huge, pipe.path()})
        addLocalAttachment(5, path, QString(), QStringLiteral("image/jpeg"));
    const QJsonObject raw = expense(5, QStringLiteral("2025-03-02 09:00:00"));
    const std::optional<RemoteExpense> row = ExpensesController::map(raw);
    ASSERT_TRUE(row);
    ExpenseDetailView detail(*row, raw);
    detail.resize(900, 700);
    detail.show();
    // Checked right after showing, to catch a read made on the window's own thread while the tiles
    // were being built.
    EXPECT_EQ(pipe.opened(), 0) << "the window opened the pipe";

    const QList<QWidget*> tiles = detail.findChildren<QWidget*>(QStringLiteral("localAttachment"));
    ASSERT_EQ(tiles.size(), 3);
    QList<RemoteImage*> images;
    // The cast gives null for a tile of another kind; the check after the loop stops the test
    // before such a pointer is used.
    for (QWidget* tile : tiles)
        images << qobject_cast<RemoteImage*>(tile);
    ASSERT_FALSE(images.contains(nullptr)) << "a picture tile is not loaded the way pictures are";
    // The checks below expect two tiles to have no picture, which is also true of a tile still
    // loading. They prove something only once no load is left running.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(PublicFile::loadsUnderWay(), 0, 20000);
    EXPECT_TRUE(images.at(0)->hasImage());
    EXPECT_FALSE(images.at(1)->hasImage()) << "a picture past the size limit was read";
    EXPECT_FALSE(images.at(2)->hasImage());
    EXPECT_EQ(pipe.opened(), 0) << "the pipe was opened";
}

} // namespace expensestest

namespace expensestest {

// Reads amounts the way a user in a comma locale types them. The default locale belongs to the
// whole process, so the one in force is kept first and put back at the end.
TEST_F(ExpensesScreenTest, AmountsReadInTheUsersLocaleOrWithAPoint)
{
    // A comma locale, where a point alone used to stop the reading at the
    // whole part ("12.50" saved as 12).
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    AuthSession session;
    ExpenseEditorView editor(session, std::nullopt);
    editor.show();
    // The field keeps its text while it has the focus, as in the real window.
    QApplication::setActiveWindow(&editor);
    auto* amount = child<QLineEdit>(&editor, "expenseAmount");
    // The cases run in order in one editor. "12.345,75" uses the point for thousands and the comma
    // for decimals. "abc" and the empty text cannot be read, so the amount stays at the 7 taken by
    // the case before them.
    const struct { const char* typed; double read; } cases[] = {
        {"12.50", 12.5}, {"12,50", 12.5}, {"12.345,75", 12345.75}, {"7", 7}, {"abc", 7}, {"", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        amount->setFocus();
        ORBEL_TRY_VERIFY(amount->hasFocus());
        amount->selectAll();
        // Backspace clears the selected text even when the case types nothing after it, which is
        // how the empty case really empties the field.
        QTest::keyClick(amount, Qt::Key_Backspace);
        QTest::keyClicks(amount, QString::fromLatin1(c.typed));
        // The signal is sent by hand because the field neither loses the focus nor gets Return
        // here, and those are what normally raise it.
        Q_EMIT amount->editingFinished();
        EXPECT_DOUBLE_EQ(editor.state().amount, c.read) << amount->text().toStdString();
    }
    // Once the field is left it shows the amount as the labels write it.
    amount->selectAll();
    QTest::keyClicks(amount, QStringLiteral("1234,5"));
    Q_EMIT amount->editingFinished();
    child<QLineEdit>(&editor, "expenseRefNo")->setFocus();
    // The field rewrites its text only after the focus has moved: "1234,5" becomes "1234.50", with
    // a point and two decimals even in this locale.
    ORBEL_TRY_COMPARE(amount->text(), QStringLiteral("1234.50"));
    QLocale::setDefault(before);
}

// The editor's first row lines up: the branch select, the date and the
// reference field are one height and end at the same line, and the rule under each card's title is a soft line.
TEST_F(ExpensesScreenTest, EditorRowsLineUpUnderSoftRules)
{
    AuthSession session;
    ExpenseEditorView editor(session, std::nullopt);
    editor.resize(1000, 760);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Lets layout work still queued after the window appears finish before positions are measured.
    QApplication::processEvents();
    auto* branch = child<QWidget>(&editor, "expenseBranch");
    auto* date = child<QWidget>(&editor, "expenseDate");
    auto* ref = child<QWidget>(&editor, "expenseRefNo");
    // Gives the lower edge in the editor's coordinates, so that fields inside different containers
    // can be compared.
    const auto bottom = [&](QWidget* w) { return w->mapTo(&editor, QPoint(0, w->height())).y(); };
    EXPECT_EQ(branch->height(), ref->height());
    // The date is as tall as the select, so the row starts and ends level.
    EXPECT_EQ(date->height(), branch->height());
    // The heights have to match exactly, while the lower edges may differ by a pixel from rounding
    // in the layout.
    EXPECT_NEAR(bottom(branch), bottom(date), 1);
    EXPECT_NEAR(bottom(ref), bottom(date), 1);

    const QImage drawn = editor.grab().toImage();
    const QList<QWidget*> rules = editor.findChildren<QWidget*>(QStringLiteral("sectionRule"));
    ASSERT_FALSE(rules.isEmpty());
    for (QWidget* rule : rules) {
        // A hidden rule is not drawn into the grabbed image, so the pixel at its place would
        // belong to something else.
        if (!rule->isVisible())
            continue;
        const QPoint at = rule->mapTo(&editor, QPoint(rule->width() / 2, rule->height() / 2));
        // Compares the middle of the rule with the card's colour five pixels above it. Equal
        // colours give a ratio of 1, so staying under 2 keeps the line faint.
        EXPECT_LT(orbel::test::contrastRatio(drawn.pixelColor(at), drawn.pixelColor(at.x(), at.y() - 5)), 2.0);
    }
}

} // namespace expensestest
