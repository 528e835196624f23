// The repair section in the real window against the development shop: the
// hub lists the shop's job sheets, a counter narrows them, a sheet opens
// with the server's detail, its status changes online, a comment made
// offline waits in the outbox and goes out with "Reintentar".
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
#include "repair/RepairActionSheet.h"
#include "repair/RepairCommentSheet.h"
#include "repair/RepairJobDetailController.h"
#include "repair/RepairJobDetailView.h"
#include "repair/RepairJobEditSheet.h"
#include "repair/RepairListController.h"
#include "repair/RepairListModel.h"
#include "repair/RepairPayButton.h"
#include "repair/RepairStatusSheet.h"
#include "repair/RepairListView.h"
#include "repair/RepairVM.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/devserver/DevShop.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

using RepairEndToEndTest = apptest::ProgramTest;

// The steps build on one another: all three updates go to one sheet and one PUT path, whose
// request count runs from 1 (status) to 2 (comment) to 3 (edit). A step added or moved in between
// shifts the later counts.
TEST_F(RepairEndToEndTest, TheHubListsFiltersOpensAndUpdatesTheShopsJobSheets)
{
    // Declared before the app so that the server outlives the window that talks to it.
    apptest::DevShopSignIn dev;
    FakeBackend& server = dev.server;
    // Held still later on, so coming back online does not sync by itself.
    auto clock = std::make_shared<ManualSyncClock>();
    // Set before the app exists, so the launch sync already runs on this clock. The engine is
    // shared by the whole process, which is why the last line of the test gives it an ordinary
    // clock again.
    SyncEngine::shared().setClock(clock);

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    app.nav().setSection(AppSection::repair);
    ORBEL_TRY_VERIFY(app.window().findChild<RepairListView*>() != nullptr);
    auto* screen = app.window().findChild<RepairListView*>();
    auto* list = screen->findChild<QListView*>(QStringLiteral("repairList"));
    // 80 seeded sheets and the counter's JS-0071, the first 80 shown.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(screen->findChild<QLabel*>(QStringLiteral("repairSubtitle"))->text(),
                                   QStringLiteral("81 de 81 hojas"), 30000);
    EXPECT_EQ(list->model()->rowCount(), 80);
    // Read by the hub, and by the syncs that keep it for a start offline.
    EXPECT_GE(server.requestCount("GET", QStringLiteral("repair/job-sheets/metadata")), 1);
    EXPECT_FALSE(AppDatabase::shared().store() == nullptr);

    QTest::mouseClick(screen->findChild<QAbstractButton*>(QStringLiteral("tile_Con factura")), Qt::LeftButton);
    // The tile leaves a quarter of the seeded sheets, 80 / 4 = 20, while the subtitle goes on
    // naming the total of 81. Waiting here also matters for the next step: row 0 read too early
    // would be a sheet of the unfiltered list.
    ORBEL_TRY_COMPARE(list->model()->rowCount(), DevShop::repairJobCount / 4);
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("repairSubtitle"))->text(), QStringLiteral("20 de 81 hojas"));

    const qint64 id = list->model()->index(0, 0).data(RepairListModel::IdRole).toLongLong();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    const QString path = QStringLiteral("repair/job-sheets/%1").arg(id);
    // The count is compared with exactly 1, as opening the sheet should read its detail once.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("GET", path) == 1, 30000);
    ORBEL_TRY_VERIFY(screen->findChild<RepairJobDetailView*>() != nullptr);
    RepairJobDetailView* page = screen->findChild<RepairJobDetailView*>();
    // The id is padded with zeros to four digits, so 71 would read "JS-0071". The edit sheet is
    // checked against the same text later on.
    const QString number = QStringLiteral("JS-%1").arg(id, 4, 10, QLatin1Char('0'));
    ORBEL_TRY_COMPARE(page->findChild<QLabel*>(QStringLiteral("detailNumber"))->text(), number);
    // This pointer is kept and read again after each change, so the page must update its banner in
    // place rather than build a new one.
    auto* bannerTitle = page->findChild<QLabel*>(QStringLiteral("bannerTitle"));
    EXPECT_EQ(bannerTitle->text(), QStringLiteral("Sincronizada con el servidor"));

    // Online: "Estado", another stage, "Guardar estado": sent at once.
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("detailStatus")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(page->statusSheet() && page->statusSheet()->isVisible());
    // The cast is not checked at run time: it relies on "detailStatus" having opened a status
    // sheet.
    auto* sheet = static_cast<RepairStatusSheet*>(page->statusSheet());
    // The loop below goes through the stages once, so all five must be there first.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(sheet->stageButtons().size() == 5, 30000);
    QAbstractButton* stage = nullptr;
    for (QAbstractButton* b : sheet->stageButtons()) {
        // The checked button is the stage the sheet already has; choosing it would change nothing
        // that the badge and the timeline could show.
        if (!b->isChecked() && b->text() != QStringLiteral("Entregado")) {
            stage = b;
            break;
        }
    }
    ASSERT_TRUE(stage);
    const QString stageName = stage->text();
    // Name and id are copied now because the buttons go away with the sheet. The name is compared
    // with the page, the id with this request and again with the edit's.
    const qint64 stageId = stage->property("statusId").toLongLong();
    QTest::mouseClick(stage, Qt::LeftButton);
    QTest::keyClicks(sheet->noteEditor(), QStringLiteral("Repuesto instalado"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    const QString put = QStringLiteral("job-sheet/%1").arg(id);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("PUT", put) == 1, 30000);
    // The whole object is compared, so an extra field in the request fails as well as a missing
    // one.
    EXPECT_EQ(server.requests("PUT", put).first().json(),
              (QJsonObject{{"update_note", "Repuesto instalado"}, {"status_id", stageId}}));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!page->statusSheet(), 30000);
    ORBEL_TRY_COMPARE(page->findChild<QLabel*>(QStringLiteral("detailStatusBadge"))->text(), stageName);
    // The newest entry of the timeline is the change just made.
    EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("activityStatus")).first()->text(), stageName);
    EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("activityNote")).first()->text(), QStringLiteral("Repuesto instalado"));
    EXPECT_EQ(bannerTitle->text(), QStringLiteral("Sincronizada con el servidor"));

    // Offline: a comment is stamped on the page and waits in the outbox.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().lastSyncAt().has_value(), 60000);
    // Both waits are needed: an engine that is not running may simply not have started its first
    // sync, and one that has synced before may be busy again. A sync still under way could send
    // the comment meant to wait.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning(), 60000);
    clock->setNow(QDateTime::currentDateTime());
    // Only the engine is told that the network is gone; the fake server still answers. A PUT count
    // that stays at 1 therefore shows that the app held the comment back, not that sending it
    // failed.
    SyncEngine::shared().monitor()->deliver(false);
    ORBEL_TRY_VERIFY(!SyncEngine::shared().isOnline());
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("detailComment")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(page->commentSheet() && page->commentSheet()->isVisible());
    auto* comment = static_cast<RepairCommentSheet*>(page->commentSheet());
    QTest::keyClicks(comment->editor(), QStringLiteral("Cliente avisado"));
    QTest::mouseClick(comment->publishButton(), Qt::LeftButton);
    // The sheet closes although nothing has been sent: publishing only has to store the comment
    // locally.
    ORBEL_TRY_VERIFY(!page->commentSheet());
    ORBEL_TRY_COMPARE(bannerTitle->text(), QStringLiteral("Pendiente de sincronización"));
    EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("activityTitle")).first()->text(), QStringLiteral("Comentario nuevo"));
    EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("activityNote")).first()->text(), QStringLiteral("Cliente avisado"));
    auto* retry = page->findChild<RepairPayButton*>(QStringLiteral("bannerRetry"));
    EXPECT_EQ(retry->text(), QStringLiteral("Sin conexión"));
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_EQ(server.requestCount("PUT", put), 1);

    // Back online: "Reintentar" sends it and the banner turns green.
    SyncEngine::shared().monitor()->deliver(true);
    ORBEL_TRY_VERIFY(retry->isEnabled() && retry->text() == QStringLiteral("Reintentar"));
    // Being online again has sent nothing by itself, so the second PUT can be put down to the
    // click on the button.
    EXPECT_EQ(server.requestCount("PUT", put), 1);
    QTest::mouseClick(retry, Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("PUT", put) == 2, 60000);
    // A comment carries no status_id, so sending it late cannot overwrite a stage set in the
    // meantime.
    EXPECT_EQ(server.requests("PUT", put).last().json(), (QJsonObject{{"update_note", "Cliente avisado"}}));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(bannerTitle->text(), QStringLiteral("Sincronizada con el servidor"), 60000);
    EXPECT_FALSE(retry->isVisible());

    // "Editar": the edit sheet for this sheet; a new serial and "Guardar
    // cambios" send one PUT, and the page shows the server's copy again.
    auto* edit = page->findChild<QAbstractButton*>(QStringLiteral("detailEdit"));
    ORBEL_TRY_VERIFY(edit->isEnabled() && edit->isVisible());
    QTest::mouseClick(edit, Qt::LeftButton);
    ORBEL_TRY_VERIFY(screen->findChild<RepairJobEditSheet*>() != nullptr);
    auto* editSheet = screen->findChild<RepairJobEditSheet*>();
    ORBEL_TRY_VERIFY(editSheet->isVisible());
    EXPECT_EQ(editSheet->findChild<QLabel*>(QStringLiteral("editJobNumberValue"))->text(), number);
    // The serial field is on the sheet's next page. It can be found before that page is shown,
    // which is why its visibility is awaited and not just its existence.
    QTest::mouseClick(editSheet->findChild<QAbstractButton*>(QStringLiteral("editNextButton")), Qt::LeftButton);
    auto* serial = editSheet->findChild<QLineEdit*>(QStringLiteral("editSerialField"));
    ORBEL_TRY_VERIFY(serial->isVisible());
    // With the old serial selected, the typed text replaces it; otherwise the two would be joined.
    serial->selectAll();
    QTest::keyClicks(serial, QStringLiteral("IMEI-EDITADO-77"));
    auto* saveEdit = editSheet->findChild<QAbstractButton*>(QStringLiteral("editSaveButton"));
    ASSERT_TRUE(saveEdit->isEnabled());
    QTest::mouseClick(saveEdit, Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(server.requestCount("PUT", put) == 3, 30000);
    // The edit sheet has been deleted here, so its field and button pointers are no longer valid.
    ORBEL_TRY_VERIFY(screen->findChild<RepairJobEditSheet*>() == nullptr);
    const QJsonObject body = server.requests("PUT", put).last().json();
    EXPECT_EQ(body.value(QStringLiteral("serial_no")).toString(), QStringLiteral("IMEI-EDITADO-77"));
    EXPECT_EQ(body.value(QStringLiteral("update_note")).toString(), QStringLiteral("Actualizado desde OrbelPos"));
    // The edit sends the status along with the other fields. It must be the stage chosen earlier,
    // or saving a serial would move the sheet back to its old stage.
    EXPECT_EQ(body.value(QStringLiteral("status_id")).toInteger(), stageId);
    // The new serial has to reach the local database too, which happens some time after the PUT is
    // counted, hence the wait. The next check reads it from the view model the page is drawn from.
    ORBEL_TRY_COMPARE(AppDatabase::shared().cachedRepairJob(id)->value(QStringLiteral("serial_no")).toString(),
                      QStringLiteral("IMEI-EDITADO-77"));
    EXPECT_EQ(screen->controller()->vm().selected()->serial, QStringLiteral("IMEI-EDITADO-77"));
    // No sync state remains for the sheet, and the count below is still 3, so the edit went out
    // directly and was not queued to be sent a second time.
    EXPECT_FALSE(AppDatabase::shared().repairSyncStates().contains(id));
    EXPECT_EQ(server.requestCount("PUT", put), 3);
    SyncEngine::shared().setClock(std::make_shared<SyncClock>());
}
