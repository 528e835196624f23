// The repair section in the real window against the development shop: the
// hub lists the shop's job sheets, a counter narrows them, and a sheet opens
// with the server's detail.
#include "AppTestSupport.h"

#include "app/AppNav.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootView.h"
#include "backend/AppSection.h"
#include "backend/AuthService.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "platform/SecretStore.h"
#include "repair/RepairListModel.h"
#include "repair/RepairListView.h"
#include "repair/RepairVM.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/devserver/DevShop.h"
#include "sync/SyncEngine.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

TEST(RepairEndToEndTest, TheHubListsFiltersAndOpensTheShopsJobSheets)
{
    platform::SecretStore::setForceFileStore(true);
    FakeBackend server;
    DevShop::Options options;
    DevShop shop(server, options);
    apptest::keepUpdatesLocal(server);
    POSConnection::save(server.baseUrl(), options.username);
    const QString token = *awaitTask(AuthService().login(options.username, options.password)).accessToken;
    KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    QSettings().setValue("orbelpos_username", options.username);

    OrbelPosApp app;
    app.window().resize(1280, 860);
    app.window().show();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(app.window().rootView()->content()) != nullptr, 60000);
    app.nav().setSection(AppSection::repair);
    ORBEL_TRY_VERIFY(app.window().findChild<RepairListView*>() != nullptr);
    auto* screen = app.window().findChild<RepairListView*>();
    auto* list = screen->findChild<QListView*>(QStringLiteral("repairList"));
    // 80 seeded sheets and the counter's JS-0071, the first 80 shown.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(screen->findChild<QLabel*>(QStringLiteral("repairSubtitle"))->text(),
                                   QStringLiteral("81 de 81 hojas"), 30000);
    EXPECT_EQ(list->model()->rowCount(), 80);
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("repair/job-sheets/metadata")), 1);
    EXPECT_FALSE(AppDatabase::shared().store() == nullptr);

    QTest::mouseClick(screen->findChild<QAbstractButton*>(QStringLiteral("tile_Con factura")), Qt::LeftButton);
    ORBEL_TRY_COMPARE(list->model()->rowCount(), DevShop::repairJobCount / 4);
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("repairSubtitle"))->text(), QStringLiteral("20 de 81 hojas"));

    const qint64 id = list->model()->index(0, 0).data(RepairListModel::IdRole).toLongLong();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    const QString path = QStringLiteral("repair/job-sheets/%1").arg(id);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("GET", path) == 1, 30000);
    ORBEL_TRY_VERIFY(screen->findChild<QWidget*>(QStringLiteral("repairJobDetail")) != nullptr);
}
