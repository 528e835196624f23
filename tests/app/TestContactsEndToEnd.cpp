// The contacts section in the real window against the development shop: an
// empty contact list pulls behind "Cargando contactos…", a new customer is
// created and selected, a debtor is edited and keeps its dues, and a linked
// invoice opens in "Ventas" on that sale.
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
#include "contacts/ContactEditorSheet.h"
#include "contacts/ContactsController.h"
#include "contacts/ContactsListView.h"
#include "sales/SalesController.h"
#include "sales/SalesListView.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/devserver/DevShop.h"
#include "sync/SyncEngine.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using orbel::dev::DevShop;
using orbel::test::awaitTask;
using orbel::test::FakeBackend;

using ContactsEndToEndTest = apptest::ProgramTest;

TEST_F(ContactsEndToEndTest, PullsCreatesEditsADebtorAndOpensItsInvoice)
{
    // Declared before the app, so the server is still there while the app is being destroyed.
    apptest::DevShopSignIn dev;
    FakeBackend& server = dev.server;

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    // The first download and the shell's launch sync both ask for contacts.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("GET", QStringLiteral("contactapi")) >= 2
                                      && !SyncEngine::shared().isRunning(),
                                  60000);
    // Counts start from zero here, so the requests checked below come from the contacts section
    // and its editor.
    server.clearRequests();
    // The download filled the contact table; emptied, the section opens on
    // an empty list and pulls.
    AppDatabase::shared().store()->run(QStringLiteral("DELETE FROM ob_party"));

    app.nav().setSection(AppSection::contacts);
    auto* view = app.window().findChild<ContactsListView*>();
    ASSERT_TRUE(view);
    ContactsController& screen = view->controller();
    // A stacked widget is the parent of its pages, so the stack is reached through one of them;
    // the static cast relies on that.
    auto* content = static_cast<QStackedWidget*>(view->findChild<QWidget*>(QStringLiteral("contactsSplit"))->parentWidget());
    // Checked without waiting, before the event loop can deliver the server's answer and switch
    // the page.
    EXPECT_EQ(content->currentWidget(), view->findChild<QWidget*>(QStringLiteral("contactsLoading")));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("contactsLoadingText"))->text(), QStringLiteral("Cargando contactos…"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(content->currentWidget() == view->findChild<QWidget*>(QStringLiteral("contactsSplit")),
                                  30000);
    // The list page may show before the pull has finished, so the end of the pull is awaited
    // separately.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!screen.pulling(), 30000);
    EXPECT_GE(server.requestCount("GET", QStringLiteral("contactapi")), 1);
    // The first request since the clearing is the one made on opening the section; it must ask for
    // customers along with their dues.
    const auto pull = server.requests("GET", QStringLiteral("contactapi")).first();
    EXPECT_EQ(pull.queryValue("type"), QStringLiteral("customer"));
    EXPECT_EQ(pull.queryValue("with_due"), QStringLiteral("1"));

    // A new customer: POST, stored and selected.
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("contactsNewCustomer")), Qt::LeftButton);
    // The sheet is null until the click opens it, so both its existence and its visibility are
    // awaited before typing.
    ORBEL_TRY_VERIFY(view->editorSheet() && view->editorSheet()->isVisible());
    ContactEditorSheet* sheet = view->editorSheet();
    QTest::keyClicks(sheet->field(QStringLiteral("Nombre")), QStringLiteral("Nora"));
    QTest::keyClicks(sheet->field(QStringLiteral("Apellido")), QStringLiteral("Quintero"));
    QTest::keyClicks(sheet->field(QStringLiteral("Móvil")), QStringLiteral("6555-1000"));
    sheet->requestSave();
    // The sheet goes away once the save is done. The old pointer must not be used after this; it
    // is fetched again for the next edit.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!view->editorSheet(), 15000);
    ASSERT_EQ(server.requestCount("POST", QStringLiteral("contactapi")), 1);
    ASSERT_TRUE(screen.selected());
    // The name is put together from the two fields, "Nora" and "Quintero", with a space between.
    EXPECT_EQ(screen.selected()->name, QStringLiteral("Nora Quintero"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(view->findChild<QLabel*>(QStringLiteral("contactDetailName"))->text(),
                                   QStringLiteral("Nora Quintero"), 15000);

    // The debtor Rosa Méndez: edited with a PUT, she keeps her dues.
    auto* list = view->findChild<QListView*>(QStringLiteral("contactsList"));
    // Stays -1 when the contact is not in the list, which the assertion below catches before the
    // row is used.
    int rosa = -1;
    // Looks the row up by id, since its position depends on the order of the list and on the
    // customer just added.
    for (int row = 0; row < screen.rows().size(); ++row) {
        if (screen.rows().at(row).id == 201)
            rosa = row;
    }
    ASSERT_GE(rosa, 0);
    // A row outside the visible area has a rectangle outside the viewport, and a click at its
    // centre would miss; scrolling first brings it in.
    list->scrollTo(list->model()->index(rosa, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(rosa, 0)).center());
    // The new customer is still selected until the click takes effect, so the id is checked as
    // well as the end of the profile loads.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(screen.profileLoadsRunning() == 0 && screen.selected() && screen.selected()->id == 201,
                                  15000);
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("contactDebtBanner"))->text(),
              QStringLiteral("Debe $130.00 · 2 facturas"));
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("contactEdit")), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(view->editorSheet() && view->editorSheet()->isVisible(), 15000);
    sheet = view->editorSheet();
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Editar cliente"));
    QLineEdit* email = sheet->field(QStringLiteral("Email"));
    // keyClicks inserts into the existing text, so an address already there has to be removed
    // first.
    email->clear();
    QTest::keyClicks(email, QStringLiteral("rosa@example.com"));
    // The address and credit the sheet offers are sent as typed.
    sheet->toggleAddress();
    sheet->toggleCredit();
    // Waits for one field of each opened section, credit and address, because the loop below uses
    // the fields without a null check.
    ORBEL_TRY_VERIFY(sheet->field(QStringLiteral("Límite")) && sheet->field(QStringLiteral("C.P.")));
    const QList<std::pair<QString, QString>> typed{{QStringLiteral("Línea 2"), QStringLiteral("Torre Luna")},
                                                   {QStringLiteral("Provincia"), QStringLiteral("Cocle")},
                                                   {QStringLiteral("País"), QStringLiteral("Panama")},
                                                   {QStringLiteral("C.P."), QStringLiteral("0201")},
                                                   {QStringLiteral("Límite"), QStringLiteral("750")}};
    for (const auto& [label, text] : typed) {
        QLineEdit* field = sheet->field(label);
        // Selecting the current text makes the typed text replace it rather than extend it.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    sheet->requestSave();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!view->editorSheet(), 15000);
    // Exactly one PUT to this contact's own path: a second one would mean that the save was sent
    // twice.
    ASSERT_EQ(server.requestCount("PUT", QStringLiteral("contactapi/201")), 1);
    const QJsonObject put = server.requests("PUT", QStringLiteral("contactapi/201")).first().json();
    EXPECT_EQ(put.value("email").toString(), QStringLiteral("rosa@example.com"));
    EXPECT_EQ(put.value("address_line_2").toString(), QStringLiteral("Torre Luna"));
    EXPECT_EQ(put.value("state").toString(), QStringLiteral("Cocle"));
    EXPECT_EQ(put.value("country").toString(), QStringLiteral("Panama"));
    // toString() gives an empty string for a JSON number, so this also proves the code was sent as
    // text, with its leading zero.
    EXPECT_EQ(put.value("zip_code").toString(), QStringLiteral("0201"));
    EXPECT_EQ(put.value("credit_limit").toString(), QStringLiteral("750"));
    // The edit sends contact details, and storing its result must leave the due at the 130 shown
    // in the banner before.
    EXPECT_EQ(AppDatabase::shared().contact(201)->sellDue, 130);
    // Saving can start another profile load; the selected contact and its labels are read once
    // none is running.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(screen.profileLoadsRunning() == 0, 15000);
    // The controller's copy is checked besides the database row, as the screen could hold a
    // different value.
    EXPECT_EQ(screen.selected()->sellDue, 130);
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("contactFact_Correo"))->text(), QStringLiteral("rosa@example.com"));

    // Her unpaid invoice opens in "Ventas" on that sale.
    ORBEL_TRY_VERIFY(view->findChild<QPushButton*>(QStringLiteral("contactInvoice_8202")));
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("contactInvoice_8202")), Qt::LeftButton);
    // The section changes within the click itself, while the view and its sale are awaited below.
    EXPECT_EQ(app.nav().section(), AppSection::sales);
    ORBEL_TRY_VERIFY(app.window().findChild<SalesListView*>() != nullptr);
    SalesController& sales = app.window().findChild<SalesListView*>()->controller();
    // The selection is empty until the sale is loaded, so it is tested before its id, which must
    // match the one in the button's name.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(sales.selected() && sales.selected()->id == 8202, 30000);
}
