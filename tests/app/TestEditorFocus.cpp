// Where the keyboard is when an editor page opens and after it saves, in the
// real window against the development shop: the product editor, the repair
// wizard and the expense editor open on their first field (not on
// Cancelar/Cerrar), and a save or a list pick leaves the focus on the screen
// the user is on, never on the header's account chip (Return would then
// open the account popover).
#include "AppTestSupport.h"

#include "app/MainShellController.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootView.h"
#include "app/ShellHeader.h"
#include "backend/AppSection.h"
#include "catalog/ProductsController.h"
#include "catalog/ProductsListView.h"
#include "device/DeviceAccess.h"
#include "expenses/ExpenseEditorController.h"
#include "pos/CounterController.h"
#include "expenses/ExpenseEditorView.h"
#include "expenses/ExpensesListView.h"
#include "repair/RepairEditorController.h"
#include "repair/RepairEditorView.h"
#include "repair/RepairListView.h"
#include "support/FakeUsbmuxd.h"
#include "support/QtWait.h"
#include "support/devserver/DevShop.h"
#include "sync/SyncEngine.h"
#include "ui/AppNav.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using orbel::dev::DevShop;

namespace {

using EditorFocusTest = apptest::ProgramTest;

// The cast gives null while the root view shows something other than the shell, which the caller
// must check before using the result.
MainShellView* focusShellOf(OrbelPosApp& app)
{
    return qobject_cast<MainShellView*>(app.window().rootView()->content());
}

// Both conditions matter: QApplication::focusWidget() answers only for an active window, so
// without activation the focus checks below would see null. The tests assert the result and stop
// there if it is false.
bool startFocusWindow(OrbelPosApp& app)
{
    if (!apptest::showShell(app, QSize(1100, 700)))
        return false;
    // Activation is a request to the window system and takes effect later, hence the wait that
    // runs the event loop until it has arrived.
    app.window().activateWindow();
    return QTest::qWaitForWindowActive(&app.window());
}

// Gives failure messages a readable widget, for example "QLineEdit nameField", and accepts null,
// since no widget at all may have the focus.
std::string focusNameOf(const QWidget* w)
{
    return w ? (QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName()).toStdString()
             : std::string("nothing");
}

// After a save or a pick the keyboard stays on `screen`, off the header,
// and Return opens no account popover.
void expectFocusOnTheScreen(OrbelPosApp& app, QWidget* screen)
{
    // An ASSERT in this helper leaves only the helper; the calling test goes on after recording
    // the failure.
    MainShellView* shell = focusShellOf(app);
    ASSERT_TRUE(shell);
    // A fixed wait rather than a polling check: polling would pass at the first moment the focus
    // is right, while this also catches a late move to the header.
    QTest::qWait(50);
    QWidget* focused = QApplication::focusWidget();
    EXPECT_NE(focused, static_cast<QWidget*>(shell->findChild<ShellHeader*>()->userChip()));
    // isAncestorOf() is false for the widget itself, so the focus has to be on something inside
    // the screen, not on the screen widget.
    EXPECT_TRUE(focused && screen->isAncestorOf(focused)) << focusNameOf(focused);
    // A focused button gets no Return, since that could press it and change the screen the test
    // goes on with.
    if (focused && !qobject_cast<QAbstractButton*>(focused)) {
        QTest::keyClick(focused, Qt::Key_Return);
        EXPECT_FALSE(shell->controller()->showAccount());
    }
}

} // namespace

// Takes the product editor through its two ways in, new and edit, and its two ways out, cancel and
// save, checking the focus at each change.
TEST_F(EditorFocusTest, TheProductEditorOpensOnItsNameAndASaveLeavesTheFocusOnTheList)
{
    // Declared before the program so that it is destroyed after it: the shop and its session last
    // as long as the program runs.
    apptest::DevShopSignIn dev;
    OrbelPosApp app;
    ASSERT_TRUE(startFocusWindow(app));
    // Waits for the synced catalogue first, so the list below is not opened on a half-downloaded
    // shop.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
    app.nav().setSection(AppSection::products);
    ProductsListView* screen = nullptr;
    // The assignment is part of the polled condition, so the search is repeated until the view has
    // been built.
    ORBEL_TRY_VERIFY((screen = app.window().findChild<ProductsListView*>()) != nullptr);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(screen->controller().items().size() >= 8 && !screen->controller().units().isEmpty(),
                                  15000);

    // "Nuevo": the caret is in the name, the first field.
    QTest::mouseClick(screen->findChild<QPushButton*>("newButton"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(screen->findChild<QLineEdit*>("nameField"));
    // Polled, because the field can exist a moment before it receives the focus.
    ORBEL_TRY_COMPARE(QApplication::focusWidget(), screen->findChild<QLineEdit*>("nameField"));
    QTest::mouseClick(screen->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    // A null result means the editor has been destroyed or taken out of the screen; one that was
    // merely hidden would still be found.
    ORBEL_TRY_VERIFY(!screen->findChild<QWidget*>("productEditor"));
    // When a focused widget is hidden, Qt passes the focus to another widget in the tab order,
    // which can be one in the header; the screen has to take it back.
    expectFocusOnTheScreen(app, screen);

    // A pick in the list, "Editar", a save by Return.
    QListView* list = screen->listView();
    ORBEL_TRY_VERIFY(list->isVisible() && list->model()->rowCount() > 0);
    // visualRect() is in viewport coordinates, so the click is sent to the viewport and not to the
    // list. An empty or hidden list would give no usable rectangle, hence the wait before it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ORBEL_TRY_VERIFY(screen->findChild<QPushButton*>("detailEdit") && !screen->controller().detailLoading());
    expectFocusOnTheScreen(app, screen);
    QTest::mouseClick(screen->findChild<QPushButton*>("detailEdit"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(screen->findChild<QLineEdit*>("nameField"));
    ORBEL_TRY_COMPARE(QApplication::focusWidget(), screen->findChild<QLineEdit*>("nameField"));
    // The focus widget is the name field, as just checked, so this Return is the one a user would
    // press there, with nothing changed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!screen->findChild<QWidget*>("productEditor"), 15000);
    expectFocusOnTheScreen(app, screen);
}

TEST_F(EditorFocusTest, TheExpenseEditorOpensOnItsFirstFieldAndASaveLeavesTheFocusOnTheList)
{
    apptest::DevShopSignIn dev;
    OrbelPosApp app;
    ASSERT_TRUE(startFocusWindow(app));
    app.nav().setSection(AppSection::expenses);
    ExpensesListView* screen = nullptr;
    ORBEL_TRY_VERIFY((screen = app.window().findChild<ExpensesListView*>()) != nullptr);
    auto* list = screen->findChild<QListView*>("expenseList");
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() > 0 && !screen->findChild<QWidget*>("expensesLoading")->isVisible(),
                                  30000);

    QTest::mouseClick(screen->findChild<QPushButton*>("expenseCreate"), Qt::LeftButton);
    // Closing ends this editor, so the pointer is looked up again for the second one and must not
    // be used in between.
    ExpenseEditorView* editor = nullptr;
    ORBEL_TRY_VERIFY((editor = screen->findChild<ExpenseEditorView*>("expenseEditor")) != nullptr);
    ORBEL_TRY_VERIFY(!editor->state().busy());
    // For an expense the first field is the branch. It is looked up as a plain QWidget because
    // only its identity matters here.
    ORBEL_TRY_COMPARE(QApplication::focusWidget(), editor->findChild<QWidget*>("expenseBranch"));
    QTest::mouseClick(editor->findChild<QPushButton*>("expenseEditorClose"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(!screen->isEditing());
    expectFocusOnTheScreen(app, screen);

    // A pick in the list, "Editar", "Guardar".
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ORBEL_TRY_VERIFY(screen->findChild<QPushButton*>("expenseEdit"));
    expectFocusOnTheScreen(app, screen);
    QTest::mouseClick(screen->findChild<QPushButton*>("expenseEdit"), Qt::LeftButton);
    ORBEL_TRY_VERIFY((editor = screen->findChild<ExpenseEditorView*>("expenseEditor")) != nullptr);
    // Qt ignores clicks on a disabled button, so the save below would silently do nothing if it
    // came before loading ended and the button was enabled.
    ORBEL_TRY_VERIFY(!editor->state().busy() && editor->findChild<QPushButton*>("expenseEditorSave")->isEnabled());
    ORBEL_TRY_COMPARE(QApplication::focusWidget(), editor->findChild<QWidget*>("expenseBranch"));
    QTest::mouseClick(editor->findChild<QPushButton*>("expenseEditorSave"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(!screen->isEditing());
    expectFocusOnTheScreen(app, screen);
}

TEST_F(EditorFocusTest, TheRepairWizardOpensOnTheCustomerAndASaveLeavesTheFocusOnTheList)
{
    // No phone on USB: the machine's usbmuxd runs with none.
    orbel::test::FakeUsbmuxd::machine().reset();
    // The probe state is static and outlives a test, so it is cleared here and again at the end
    // for whichever test runs next.
    DeviceAccess::resetProbeState();
    apptest::DevShopSignIn dev;
    OrbelPosApp app;
    ASSERT_TRUE(startFocusWindow(app));
    app.nav().setSection(AppSection::repair);
    RepairListView* screen = nullptr;
    ORBEL_TRY_VERIFY((screen = app.window().findChild<RepairListView*>()) != nullptr);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(screen->findChild<QLabel*>(QStringLiteral("repairSubtitle"))->text(),
                                   QStringLiteral("81 de 81 hojas"), 30000);
    // Waits until a sync has completed and none is running, so the wizard does not open in the
    // middle of the first download.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().lastSyncAt().has_value() && !SyncEngine::shared().isRunning(),
                                  60000);

    QTest::mouseClick(screen->findChild<QAbstractButton*>(QStringLiteral("newButton")), Qt::LeftButton);
    RepairEditorView* wizard = nullptr;
    ORBEL_TRY_VERIFY((wizard = screen->findChild<RepairEditorView*>()) != nullptr);
    auto* customer = wizard->findChild<QLineEdit*>(QStringLiteral("customerField"));
    ORBEL_TRY_VERIFY(customer->isVisible());
    ORBEL_TRY_COMPARE(QApplication::focusWidget(), customer) << focusNameOf(QApplication::focusWidget());

    // A customer picked from the results by the keyboard, then saved.
    QTest::keyClicks(customer, QStringLiteral("Luis"));
    // Searched from the window and not from the wizard, so the list is found wherever in the
    // window it is parented.
    auto* results = app.window().findChild<QListView*>(QStringLiteral("customerResults"));
    ORBEL_TRY_VERIFY(results->isVisible() && results->model()->rowCount() > 0);
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualRect(results->model()->index(0, 0)).center());
    // The reference is good only while the wizard lives; its last use is in the loop below, before
    // the save.
    RepairEditorController& c = *wizard->controller();
    ORBEL_TRY_VERIFY(c.customerController().selectedCustomer().has_value());
    // While the wizard is open it is the screen the user is on, so the focus must be inside it and
    // not merely inside the repair list.
    expectFocusOnTheScreen(app, wizard);
    auto* next = wizard->findChild<QAbstractButton*>(QStringLiteral("editorNextButton"));
    // The wizard starts at step 0 and each click moves it on by one, so three clicks end at step
    // 3, where it is saved.
    for (int step = 1; step <= 3; ++step) {
        // The variable is the step about to be reached: at 2 the wizard still shows step 1, which
        // is where the serial number is typed.
        if (step == 2)
            QTest::keyClicks(wizard->findChild<QLineEdit*>(QStringLiteral("serialField")), QStringLiteral("SN-FOCUS-1"));
        QTest::mouseClick(next, Qt::LeftButton);
        // If a step refuses to advance, the failure lists the fields the wizard still considers
        // missing.
        ORBEL_TRY_COMPARE(c.step(), step) << c.missingFields().join(QLatin1Char(',')).toStdString();
    }
    // The QPointer turns null when the wizard is deleted; the plain pointer would dangle and could
    // not tell that it has closed.
    QPointer<RepairEditorView> closing = wizard;
    QTest::mouseClick(wizard->findChild<QAbstractButton*>(QStringLiteral("editorSaveButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(closing.isNull(), 15000);
    expectFocusOnTheScreen(app, screen);
    DeviceAccess::resetProbeState();
}
