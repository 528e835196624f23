// The job sheet page's own cards in the real window against the development
// shop: a sheet with linked panic analyses, an invoice and a photo shows
// them; an analysis is unlinked on the server and the card follows.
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
#include "repair/RepairListModel.h"
#include "repair/RepairListView.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/devserver/DevShop.h"
#include "ui/RemoteImage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

using RepairCardsEndToEndTest = apptest::ProgramTest;

TEST_F(RepairCardsEndToEndTest, PanicInvoiceAndPhotoCardsOfAShopSheet)
{
    apptest::DevShopSignIn dev;
    FakeBackend& server = dev.server;

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1380, 900)));
    app.nav().setSection(AppSection::repair);
    ORBEL_TRY_VERIFY(app.window().findChild<RepairListView*>() != nullptr);
    auto* screen = app.window().findChild<RepairListView*>();
    auto* list = screen->findChild<QListView*>(QStringLiteral("repairList"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() >= 80, 30000);

    // JS-0200: invoiced, one photo, two analyses linked on the server.
    int row = -1;
    for (int r = 0; r < list->model()->rowCount() && row < 0; ++r) {
        if (list->model()->index(r, 0).data(RepairListModel::IdRole).toLongLong() == 200)
            row = r;
    }
    ASSERT_GE(row, 0);
    list->scrollTo(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());

    ORBEL_TRY_VERIFY_WITH_TIMEOUT(screen->findChild<QAbstractButton*>(QStringLiteral("panicUnlink_1")) != nullptr, 30000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(screen->findChild<QLabel*>(QStringLiteral("invoiceTitle_0")) != nullptr, 30000);
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("invoiceTitle_0"))->text(), QStringLiteral("F-9500"));
    auto* photo = screen->findChild<RemoteImage*>(QStringLiteral("mediaImage_0"));
    ASSERT_TRUE(photo);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(photo->hasImage(), 30000);

    // Unlinked on the server: the card reloads with the other analysis only.
    QTest::mouseClick(screen->findChild<QAbstractButton*>(QStringLiteral("panicUnlink_0")), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(screen->findChild<QAbstractButton*>(QStringLiteral("panicUnlink_1")) == nullptr
                                      && screen->findChild<QAbstractButton*>(QStringLiteral("panicUnlink_0")) != nullptr,
                                  30000);
    int unlinks = 0;
    for (const FakeBackend::Request& request : server.requests()) {
        if (request.method == "POST" && request.apiPath.endsWith(QLatin1String("/unlink-job-sheet")))
            ++unlinks;
    }
    EXPECT_EQ(unlinks, 1);
}
