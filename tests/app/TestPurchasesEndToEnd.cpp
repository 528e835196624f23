// The purchases section in the real window against the development shop:
// a purchase is opened and paid from the payment sheet, then a new purchase
// is entered in the editor and the list reloads with it.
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
#include "platform/SecretStore.h"
#include "purchases/PurchaseCreateView.h"
#include "purchases/PurchaseEditorModel.h"
#include "purchases/PurchasePaySheet.h"
#include "purchases/PurchasesListView.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/PurchaseShop.h"
#include "support/QtWait.h"
#include "support/devserver/DevShop.h"
#include "sync/SyncEngine.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using orbel::dev::DevShop;
using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace {

// A null root gives null instead of a crash, so lookups can be polled while a screen or sheet is
// still missing. The search covers all descendants and matches both the exact object name and the
// type T, so a widget of another class under the same name also gives null.
template<typename T = QWidget>
T* find(QWidget* root, const QString& name)
{
    return root ? root->findChild<T*>(name) : nullptr;
}

// A missing label reads as an empty string, so a polled comparison keeps waiting until the label
// exists. The caller cannot tell a missing label from an empty one.
QString labelText(QWidget* root, const QString& name)
{
    auto* label = find<QLabel>(root, name);
    return label ? label->text() : QString();
}

// The row count is checked first, so an empty list gives an empty string and the helper can be
// polled across a reload.
QString firstRowText(QListView* list, int role)
{
    return list->model()->rowCount() > 0 ? list->model()->index(0, 0).data(role).toString() : QString();
}

} // namespace

using PurchasesEndToEndTest = apptest::ProgramTest;

TEST_F(PurchasesEndToEndTest, APurchaseIsPaidAndANewOneIsListed)
{
    // Declared before the app, so it is destroyed after it: the server and shop that the
    // references below point into outlive the window.
    apptest::DevShopSignIn dev;
    FakeBackend& server = dev.server;
    DevShop& shop = dev.shop;

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);

    // Compras → the newest due purchase.
    app.nav().setSection(AppSection::purchases);
    ORBEL_TRY_VERIFY(app.window().findChild<PurchasesListView*>() != nullptr);
    auto* screen = app.window().findChild<PurchasesListView*>();
    auto* list = find<QListView>(screen, QStringLiteral("purchaseList"));
    // The search for a due row below reads the model once without polling, so rows must have
    // arrived by now.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() > 0, 30000);
    EXPECT_EQ(labelText(screen, QStringLiteral("purchaseCount")), QStringLiteral("50 documentos"));
    // Stays at -1 when no row matches, which the assertion after the loop turns into a failure.
    // The loop condition also stops at the first match, so the topmost due purchase is taken.
    int dueRow = -1;
    for (int row = 0; row < list->model()->rowCount() && dueRow < 0; ++row) {
        // This role holds the raw status word; the role after it, read once the purchase is paid,
        // holds the Spanish text shown to the user.
        if (list->model()->index(row, 0).data(Qt::UserRole + 5).toString() == QLatin1String("due"))
            dueRow = row;
    }
    ASSERT_GE(dueRow, 0);
    const QString ref = list->model()->index(dueRow, 0).data(Qt::DisplayRole).toString();
    // visualRect is in viewport coordinates, so a row further down would have its centre outside
    // the visible area and the click would miss it.
    list->scrollTo(list->model()->index(dueRow, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(dueRow, 0)).center());
    ORBEL_TRY_COMPARE(labelText(screen, QStringLiteral("purchaseDetailRef")), ref);

    // "Registrar pago" with the suggested amount: the row turns paid.
    ORBEL_TRY_VERIFY(find<QPushButton>(screen, QStringLiteral("purchasePay")));
    QTest::mouseClick(find<QPushButton>(screen, QStringLiteral("purchasePay")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(screen->paySheet() && screen->paySheet()->isVisible());
    QTest::mouseClick(find<QPushButton>(screen->paySheet(), QStringLiteral("purchasePaySave")), Qt::LeftButton);
    // The sheet pointer turns null when the sheet is gone, so the row is read only after the
    // payment has been handled.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!screen->paySheet(), 15000);
    // Reads the same row number as before, so the paid purchase must keep its place in the list.
    ORBEL_TRY_COMPARE(list->model()->index(dueRow, 0).data(Qt::UserRole + 6).toString(), QStringLiteral("Pagada"));
    // Nothing left pending means that the suggested amount, which the test never edits, covered
    // the whole balance.
    ORBEL_TRY_COMPARE(labelText(screen, QStringLiteral("purchaseKpiPending")), QStringLiteral("$0.00"));

    // "Nueva" → supplier, a line, save → the list reloads with it first.
    QTest::mouseClick(find<QPushButton>(screen, QStringLiteral("purchaseCreate")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(screen->editor() && screen->editor()->isVisible());
    PurchaseCreateView* editor = screen->editor();
    // The editor gets its branch after it opens; the fields are filled in only once one is set.
    ORBEL_TRY_VERIFY(editor->model().branchID() != 0);
    auto* supplierField = find<QLineEdit>(editor, QStringLiteral("purchaseSupplierSearch"));
    QTest::keyClicks(supplierField, QStringLiteral("Istmo"));
    // Hit buttons appear only after the search answers and share one object name, so they are
    // looked up afresh as a list and the first is clicked.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!editor->findChildren<QPushButton*>(QStringLiteral("purchaseSupplierHit")).isEmpty(), 15000);
    QTest::mouseClick(editor->findChildren<QPushButton*>(QStringLiteral("purchaseSupplierHit")).first(), Qt::LeftButton);
    ORBEL_TRY_COMPARE(labelText(editor, QStringLiteral("purchaseChosenName")), QStringLiteral("Distribuidora Istmo"));
    auto* productField = find<QLineEdit>(editor, QStringLiteral("purchaseProductSearch"));
    QTest::keyClicks(productField, QStringLiteral("Cable"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!editor->findChildren<QPushButton*>(QStringLiteral("purchaseProductHit")).isEmpty(), 15000);
    QTest::mouseClick(editor->findChildren<QPushButton*>(QStringLiteral("purchaseProductHit")).first(), Qt::LeftButton);
    ORBEL_TRY_COMPARE(editor->linesTable()->model()->rowCount(), 1);
    // Counted in the shop itself just before saving: from 50 purchases, say, it must reach exactly
    // 51, so a save that posted twice would fail.
    const int before = int(shop.purchases().purchases.size());
    auto* save = find<QPushButton>(editor, QStringLiteral("purchaseEditorSave"));
    ORBEL_TRY_VERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    // From here the editor is gone, and the pointers to it, its fields and its save button must
    // not be used again.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!screen->editor(), 15000);
    ASSERT_EQ(int(shop.purchases().purchases.size()), before + 1);
    const QString created = shop.purchases().purchases.first().value("ref_no").toString();
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(firstRowText(list, Qt::DisplayRole), created, 15000);
    // The supplier was picked by name, but the request carries an id, nested in the first entry of
    // the "purchases" array; it must be that of the shop's first supplier.
    EXPECT_EQ(server.requests("POST", QStringLiteral("purchase")).last().json().value("purchases").toArray().first()
                  .toObject().value("contact_id").toInt(),
              shop.purchases().suppliers.first().value("id").toInt());
}
