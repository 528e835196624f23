// The repair hub: its screen state (counters, filters, paging, texts, focus
// requests from other sections, permissions) and the real widgets offscreen.
#include "RepairFixture.h"

#include "ui/AppNav.h"
#include "backend/AppSection.h"
#include "backend/AuthSession.h"
#include "backend/POSConnection.h"
#include "repair/RepairFiltersSheet.h"
#include "repair/RepairJobDetailView.h"
#include "repair/RepairListController.h"
#include "repair/RepairListModel.h"
#include "repair/RepairListRules.h"
#include "repair/RepairListView.h"
#include "store/AppDatabase.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/SignedInAccount.h"
#include "sync/OutboxPusher.h"
#include "sync/SyncEngine.h"
#include "app/SyncPane.h"
#include "ui/FilterLaunchButton.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using Tile = RepairListController::Tile;

namespace repairtest {

namespace {

// Checks the repair hub from stored job sheets up to the screen. The first three tests drive
// RepairListController without a window, refilling the list by hand with applyLocal after writing
// to the database. The rest build RepairListView: two cover permissions and the path from filters
// to an opened row, and four follow a sheet created offline as it is refused, finds no server, is
// accepted or is discarded. Database, settings and sync engine are shared, so rights and rows must
// be stored before the session and view that read them are built.
void allow(const QStringList& permissions)
{
    // Written together with the list, so an admin flag stored earlier cannot override the
    // permissions under test.
    QSettings().setValue(QStringLiteral("orbelpos_is_admin"), false);
    // The list is stored as the text of a compact JSON array, for example ["repair.view"].
    QSettings().setValue(QStringLiteral("orbelpos_permissions"),
                         QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(permissions)).toJson(QJsonDocument::Compact)));
}

// Job sheets of every stage and invoice state: ids 1..n, a third delivered,
// a third completed, every other one invoiced.
void storeMixed(int n)
{
    // With n = 12, sheets 3, 6, 9 and 12 are delivered, 1, 4, 7 and 10 completed, and 2, 5, 8 and
    // 11 keep the stage the fixture gave them. The even ids are invoiced, so both properties
    // overlap in a known way.
    for (int id = 1; id <= n; ++id) {
        QJsonObject raw = RepairFixture::job(id, id);
        // The stage is written in two shapes, a plain status_name here and a status object with a
        // completed flag below, so the counters have to understand both.
        if (id % 3 == 0)
            raw.insert(QStringLiteral("status_name"), QStringLiteral("Entregado"));
        else if (id % 3 == 1)
            raw.insert(QStringLiteral("status"), QJsonObject{{"name", "Terminado"}, {"is_completed_status", 1}});
        if (id % 2 == 0)
            raw.insert(QStringLiteral("invoice_count"), 1);
        AppDatabase::shared().cacheRepairJob(id, raw);
    }
}

// Finds a descendant by type and object name. A missing one is reported by name but still returned
// as null, because a function with a return value cannot use ASSERT, so callers that dereference
// it rely on the widget being there.
template <typename T>
T* child(QWidget* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// A job sheet saved by the wizard without a network: the "OFF-" copy under
// its temporary id and its creation row, as the wizard stores them.
void storeOfflineSheet(qint64 tempId, const QString& uuid)
{
    // The temporary id must be negative. Its last six digits form the visible number:
    // -1700000123456 is negated, and the remainder by 1000000 gives "OFF-123456".
    QJsonObject job = RepairFixture::job(tempId);
    job.insert(QStringLiteral("job_sheet_no"), QStringLiteral("OFF-") + QString::number(-tempId % 1000000));
    job.insert(QStringLiteral("status"), QJsonObject{{"name", "Recibido"}});
    // The copy to be sent loses its id and number, which exist just on this device. The temporary
    // id travels beside the job in the payload, so the stored copy can still be tied to its
    // creation.
    QJsonObject sent = job;
    sent.remove(QStringLiteral("id"));
    sent.remove(QStringLiteral("job_sheet_no"));
    const QJsonObject payload{{"temp_id", tempId}, {"photo_session_id", "S-1"}, {"job", sent}};
    // Sheet and creation row are stored in a single call. A failed ASSERT leaves this helper but
    // not the test that called it, though the test is marked as failed.
    ASSERT_TRUE(AppDatabase::shared().cacheRepairJobWithOutbox(
        tempId, job, uuid, QStringLiteral("repair_create"),
        QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))));
}

// Reads the card through the model at each call, so a repeated call inside a waiting macro sees
// the row's latest state.
RepairListModel::Card cardAt(QListView* list, int row)
{
    return list->model()->index(row, 0).data(RepairListModel::CardRole).value<RepairListModel::Card>();
}

} // namespace

using RepairHubTest = RepairFixture;

TEST_F(RepairHubTest, CountersPartitionTheRowsAndToggleTheirFilters)
{
    storeMixed(12);
    vm->applyLocal(false);
    AuthSession session;
    AppNav nav;
    RepairListController hub(*vm, session, nav);
    // The figures follow from storeMixed(12). The tiles form three groups that each add up to all
    // twelve sheets: stage 4 + 4 + 4, invoice 6 + 6, and sync 12 + 0 + 0.
    struct Count
    {
        Tile tile;
        int count;
    } counts[] = {{Tile::waiting, 4}, {Tile::completed, 4}, {Tile::delivered, 4}, {Tile::linked, 6},
                  {Tile::unlinked, 6}, {Tile::synced, 12}, {Tile::pending, 0}, {Tile::error, 0}};
    for (const Count& c : counts) {
        SCOPED_TRACE(RepairListController::tileTitle(c.tile).toStdString());
        EXPECT_EQ(hub.tileCount(c.tile), c.count);
        EXPECT_FALSE(hub.tileSelected(c.tile));
        EXPECT_EQ(hub.tileToolTip(c.tile), QStringLiteral("Filtrar por ") + RepairListController::tileTitle(c.tile));
    }
    hub.toggleTile(Tile::waiting);
    hub.toggleTile(Tile::linked);
    EXPECT_EQ(hub.filters().stage, QStringLiteral("waiting"));
    // Filters of different groups combine: of the waiting sheets 2, 5, 8 and 11, just 2 and 8 have
    // an invoice.
    EXPECT_EQ(hub.filteredRows().size(), 2);
    EXPECT_EQ(hub.subtitle(), QStringLiteral("2 de 12 hojas"));
    // Counts ignore the filters; a stage tile moves the stage selection.
    EXPECT_EQ(hub.tileCount(Tile::waiting), 4);
    // Stage holds one value, so choosing delivered replaces waiting, while the invoice filter
    // belongs to another group and stays.
    hub.toggleTile(Tile::delivered);
    EXPECT_FALSE(hub.tileSelected(Tile::waiting));
    EXPECT_TRUE(hub.tileSelected(Tile::delivered));
    EXPECT_TRUE(hub.tileSelected(Tile::linked));
    EXPECT_EQ(hub.tileToolTip(Tile::delivered), QStringLiteral("Quitar filtro"));
    // Pressing the same tile twice returns its group to "all". The two filters counted at the end
    // are delivered and linked.
    hub.toggleTile(Tile::pending);
    EXPECT_EQ(hub.filters().sync, QStringLiteral("pending"));
    hub.toggleTile(Tile::pending);
    EXPECT_EQ(hub.filters().sync, QStringLiteral("all"));
    EXPECT_EQ(hub.activeFilterCount(), 2);
}

TEST_F(RepairHubTest, PagingAndTheTextsOfEmptyLists)
{
    AuthSession session;
    AppNav nav;
    RepairListController hub(*vm, session, nav);
    vm->applyLocal(false);
    // With nothing stored and no filter set, the text must speak of an empty hub. The same list
    // state further down has a different cause and so needs other words.
    EXPECT_EQ(hub.listState(), RepairListController::ListState::empty);
    EXPECT_EQ(hub.emptyHeadline(), QStringLiteral("Sin hojas de trabajo"));
    EXPECT_EQ(hub.emptyDetail(), QStringLiteral("Se mostrarán aquí al sincronizar o al crear una nueva."));

    storeMany(200);
    vm->applyLocal(false);
    // Rows are revealed 80 at a time: 80, then 160, then the remaining 40, which ends at 200 and
    // not 240.
    EXPECT_EQ(hub.visibleRows().size(), 80);
    EXPECT_TRUE(hub.canLoadMore());
    hub.loadMore();
    hub.loadMore();
    EXPECT_EQ(hub.visibleRows().size(), 200);
    EXPECT_FALSE(hub.canLoadMore());

    RepairFilters hideAll;
    hideAll.stage = QStringLiteral("delivered");
    // None of the 200 sheets is delivered, so this filter hides them all. The empty text must then
    // tell how many are loaded, so the user knows they are filtered out and not lost.
    hub.setFilters(hideAll);
    EXPECT_EQ(hub.listState(), RepairListController::ListState::empty);
    EXPECT_EQ(hub.emptyHeadline(), QStringLiteral("Ninguna hoja coincide con el filtro"));
    EXPECT_EQ(hub.emptyDetail(), QStringLiteral("Quite un filtro o la búsqueda para ver las 200 hojas cargadas."));
}

TEST_F(RepairHubTest, FocusRequestsWaitForTheirRowAndAreNeverCleared)
{
    // Ten sheets leave 42 out of the list, so the first request below cannot be served at once.
    storeMany(10);
    vm->applyLocal(false);
    AuthSession session;
    AppNav nav;
    RepairListController hub(*vm, session, nav);
    // Starts on the other pane, so that the switch back to the job sheets is an effect of the
    // request and not the initial state.
    nav.setRepairHub(RepairHubPane::panic);

    // Not loaded yet: the request stays, the hub goes back to the job sheets.
    nav.openRepairJob(42);
    EXPECT_EQ(nav.repairHub(), RepairHubPane::jobs);
    EXPECT_FALSE(vm->selected());

    // The row count changes and the row is there: it is selected.
    storeMany(40, 11);
    vm->applyLocal(false);
    // Selecting happens through the event loop, hence the wait. The optional is tested before its
    // id is read, as it may still be empty on the first tries.
    ORBEL_TRY_VERIFY(vm->selected() && vm->selected()->id == 42);

    // Another pick, then a new sheet (the count grows): back to 42.
    hub.open(vm->rows().last());
    // The user's own pick has to hold while the row count is unchanged, even though the request
    // for 42 is still stored.
    ORBEL_TRY_VERIFY(vm->selected()->id != 42);
    // A negative id like that of a sheet made offline. One more row is enough to have the stored
    // request served again.
    AppDatabase::shared().cacheRepairJob(-5, job(-5, 999));
    vm->applyLocal(false);
    ORBEL_TRY_VERIFY(vm->selected()->id == 42);
    // Serving the request twice has not used it up: the id is still there for the next change.
    EXPECT_EQ(nav.repairFocusId(), 42);

    // A request the filters hide is served all the same.
    RepairFilters hide;
    // Sheet 7 is loaded but not delivered, so it is absent from the filtered rows. The request has
    // to be looked up among all loaded rows.
    hide.stage = QStringLiteral("delivered");
    hub.setFilters(hide);
    nav.openRepairJob(7);
    ORBEL_TRY_VERIFY(vm->selected()->id == 7);
}

TEST_F(RepairHubTest, PermissionsDecideChipsPanicPaneAndNewButton)
{
    storeMany(3);
    // The cases separate the two rights: the history permission opens the panic pane without
    // allowing new sheets, and the create permission does the reverse.
    struct Case
    {
        const char* label;
        QStringList permissions;
        bool chips;
        bool create;
    } cases[] = {
        {"history only", {"panic_analyzer.view_history"}, true, false},
        {"nothing", {"repair.view"}, false, false},
        {"create", {"job_sheet.create"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The permissions are stored before the session is built, and each case gets its own
        // session, navigation and view, so nothing carries over from the previous one.
        allow(c.permissions);
        AuthSession session;
        AppNav nav;
        // The panic pane is requested in every case. Without the right to it, the view has to fall
        // back to the job sheets, whose content is the splitter.
        nav.setRepairHub(RepairHubPane::panic);
        RepairListView view(*vm, session, nav);
        view.resize(1200, 800);
        view.show();
        EXPECT_EQ(child<QWidget>(&view, "hubChips")->isVisible(), c.chips);
        EXPECT_EQ(child<QPushButton>(&view, "newButton")->isVisible(), c.create);
        auto* content = child<QStackedWidget>(&view, "repairContent");
        // Compares the exact class name from Qt's meta-object, which tells the two panes apart
        // without needing the panic view's type here.
        EXPECT_EQ(QString::fromLatin1(content->currentWidget()->metaObject()->className()),
                  c.chips ? QStringLiteral("PanicAnalyzerView") : QStringLiteral("QSplitter"));
    }
}

TEST_F(RepairHubTest, ScreenListsFiltersAndOpensRows)
{
    // The permissions test leaves a restricted list in the settings, so full rights are granted
    // again before the session is created.
    orbel::test::grantAllRights();
    storeMixed(30);
    AuthSession session;
    AppNav nav;
    RepairListView view(*vm, session, nav);
    view.resize(1280, 820);
    view.show();
    // There is no applyLocal call in this test: the view has to load the stored sheets by itself.
    ORBEL_TRY_VERIFY(vm->hasLoaded());
    auto* list = child<QListView>(&view, "repairList");
    ORBEL_TRY_COMPARE(list->model()->rowCount(), 30);
    EXPECT_EQ(child<QLabel>(&view, "repairSubtitle")->text(), QStringLiteral("30 de 30 hojas"));
    // Thirty rows fit in the first page of 80, so there is nothing more to load.
    EXPECT_FALSE(child<QPushButton>(&view, "loadMoreButton")->isVisible());
    EXPECT_EQ(child<QLabel>(&view, "repairTitle")->text(), QStringLiteral("Reparación"));

    // A counter tile narrows the list and shows on the filter button.
    QTest::mouseClick(child<QAbstractButton>(&view, "tile_Entregadas"), Qt::LeftButton);
    EXPECT_EQ(list->model()->rowCount(), 10);
    EXPECT_EQ(child<FilterLaunchButton>(&view, "filterButton")->count(), 1);

    // The filters sheet writes through at each click and resets with "Limpiar".
    view.openFilters();
    // Searched from the window and not from the view, because the sheet need not be a child of the
    // view that opened it.
    auto* sheet = view.window()->findChild<RepairFiltersSheet*>();
    ASSERT_TRUE(sheet);
    child<QPushButton>(sheet, "invoice_linked")->click();
    // The sheet adds to the tile's filter instead of replacing it: of the ten delivered sheets, 6,
    // 12, 18, 24 and 30 are invoiced.
    EXPECT_EQ(list->model()->rowCount(), 5);
    EXPECT_EQ(child<QLabel>(&view, "repairSubtitle")->text(), QStringLiteral("5 de 30 hojas"));
    // Clearing also removes the delivered filter that was set by the tile, not just the choice
    // made in the sheet, and it leaves the sheet open.
    child<QPushButton>(sheet, "clearButton")->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(list->model()->rowCount(), 30);
    child<QPushButton>(sheet, "closeButton")->click();

    // Typing changes nothing until Return, which reloads with the text.
    auto* search = child<QLineEdit>(&view, "searchField");
    QTest::keyClicks(search, QStringLiteral("Cliente 7"));
    EXPECT_EQ(list->model()->rowCount(), 30);
    QTest::keyClick(search, Qt::Key_Return);
    // With thirty sheets the text has one match, number 7. In a larger set a "Cliente 70" would
    // contain it too.
    ORBEL_TRY_COMPARE(list->model()->rowCount(), 1);

    // A click opens the row; its page replaces the placeholder.
    EXPECT_TRUE(child<QWidget>(&view, "detailPlaceholder"));
    // visualRect is in viewport coordinates, which is why the click goes to the viewport and not
    // to the list itself.
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    ORBEL_TRY_VERIFY(vm->selected() && vm->selected()->id == 7);
}

TEST_F(RepairHubTest, AnOfflineSheetShowsItsFailedSendAsAFailure)
{
    orbel::test::grantAllRights();
    const qint64 temp = -1700000123456;
    // Stored before the view exists, so the sheet is part of its first load.
    storeOfflineSheet(temp, QStringLiteral("U-1"));
    AuthSession session;
    AppNav nav;
    RepairListView view(*vm, session, nav);
    view.resize(1280, 820);
    view.show();
    auto* list = child<QListView>(&view, "repairList");
    ORBEL_TRY_COMPARE(list->model()->rowCount(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ORBEL_TRY_VERIFY(view.detailPage() != nullptr);
    const auto pageText = [&view](const char* name) {
        QLabel* label = view.detailPage() ? view.detailPage()->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(pageText("detailNumber"), QStringLiteral("OFF-123456"));
    // Nothing has been sent yet, which fixes the starting point: waiting, before the refusal turns
    // it into a failure.
    EXPECT_EQ(pageText("bannerTitle"), QStringLiteral("Pendiente de sincronización"));

    // The server refuses the sheet: a failure, in the server's words, on
    // the card, the "Con error" tile and the page.
    server.on("POST", QStringLiteral("repair/job-sheets"),
              FakeBackend::Reply::json(QJsonObject{{"message", "El cliente no existe"}}, 422));
    // The 422 reply is registered before the push starts. The new state then has to reach the
    // tiles through the sync engine, as the test does not reload the list itself.
    OutboxPusher pusher(SyncEngine::shared());
    awaitTask(pusher.push(token));
    ORBEL_TRY_COMPARE(view.controller()->tileCount(Tile::error), 1);
    // The sheet moves from one counter to the other and is not counted in both.
    EXPECT_EQ(view.controller()->tileCount(Tile::pending), 0);
    EXPECT_EQ(cardAt(list, 0).phase, RepairSyncState::Phase::error);
    EXPECT_TRUE(cardAt(list, 0).syncTip.contains(QStringLiteral("El cliente no existe"))) << cardAt(list, 0).syncTip.toStdString();
    ORBEL_TRY_COMPARE(pageText("bannerTitle"), QStringLiteral("Error de sincronización"));
    EXPECT_TRUE(pageText("bannerReason").contains(QStringLiteral("El cliente no existe")));
}

// A sheet made without a connection, whose send found no server to reach,
// is waiting, not failed: it counts under "Pendientes", never "Con error".
TEST_F(RepairHubTest, AnOfflineSheetWhoseSendFoundNoServerIsWaiting)
{
    orbel::test::grantAllRights();
    const qint64 temp = -1700000123457;
    storeOfflineSheet(temp, QStringLiteral("U-3"));
    AuthSession session;
    AppNav nav;
    RepairListView view(*vm, session, nav);
    view.show();
    auto* list = child<QListView>(&view, "repairList");
    ORBEL_TRY_COMPARE(list->model()->rowCount(), 1);

    // The connection is there for the system, the server is not: nothing
    // listens where it should.
    quint16 closedPort = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of the block, so
        // the number is known and a connection to it is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    QUrl nowhere = server.baseUrl();
    nowhere.setPort(closedPort);
    // The address is swapped just for the push and put back right after it, so that later requests
    // reach the fake server again.
    POSConnection::save(nowhere, std::nullopt);
    OutboxPusher pusher(SyncEngine::shared());
    awaitTask(pusher.push(token));
    POSConnection::save(server.baseUrl(), std::nullopt);
    // Proves that the attempt did not reach the fake server. Otherwise the state checked below
    // could come from a reply instead of a failed connection.
    ASSERT_EQ(server.requestCount("POST", QStringLiteral("repair/job-sheets")), 0);

    // The hub reads the attempt (its words name the connection).
    SyncEngine::shared().pendingRefresh();
    // Waiting for the attempt's message first matters: the sheet was already pending before the
    // push, so the counters alone would pass without the attempt having been read.
    ORBEL_TRY_VERIFY(cardAt(list, 0).syncTip.contains(QStringLiteral("conexión")));
    EXPECT_EQ(view.controller()->tileCount(Tile::pending), 1);
    EXPECT_EQ(view.controller()->tileCount(Tile::error), 0);
    EXPECT_EQ(cardAt(list, 0).phase, RepairSyncState::Phase::pending);
}

TEST_F(RepairHubTest, AnOfflineSheetTakenByTheServerGivesWayToTheServersSheet)
{
    orbel::test::grantAllRights();
    const qint64 temp = -1700000123456;
    storeOfflineSheet(temp, QStringLiteral("U-1"));
    AuthSession session;
    AppNav nav;
    RepairListView view(*vm, session, nav);
    view.resize(1280, 820);
    view.show();
    auto* list = child<QListView>(&view, "repairList");
    ORBEL_TRY_COMPARE(list->model()->rowCount(), 1);
    // The sheet is opened before it is sent, because the test is about an open page changing from
    // the temporary id to the server's.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ORBEL_TRY_VERIFY(view.detailPage() != nullptr);
    const auto pageText = [&view](const char* name) {
        QLabel* label = view.detailPage() ? view.detailPage()->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(pageText("detailNumber"), QStringLiteral("OFF-123456"));

    // Sent and taken: the server's sheet replaces it in the list and on the
    // open page.
    OutboxPusher pusher(SyncEngine::shared());
    // The server answers with its own id, 512, which has nothing in common with the temporary one.
    // The selection has to follow it without another click.
    QJsonObject taken = RepairFixture::job(512);
    server.on("POST", QStringLiteral("repair/job-sheets"), FakeBackend::Reply::json(QJsonObject{{"data", taken}}));
    awaitTask(pusher.push(token));
    ORBEL_TRY_VERIFY(vm->selected() && vm->selected()->id == 512);
    // Still one row: the server's sheet takes the place of the offline copy and is not added
    // beside it.
    ORBEL_TRY_COMPARE(list->model()->rowCount(), 1);
    EXPECT_EQ(cardAt(list, 0).number, QStringLiteral("JS-0512"));
    EXPECT_EQ(cardAt(list, 0).phase, RepairSyncState::Phase::synced);
    EXPECT_EQ(view.controller()->tileCount(Tile::error), 0);
    ORBEL_TRY_COMPARE(pageText("detailNumber"), QStringLiteral("JS-0512"));
    EXPECT_EQ(pageText("bannerTitle"), QStringLiteral("Sincronizada con el servidor"));
}

TEST_F(RepairHubTest, AnOfflineSheetWhoseCreationIsDiscardedLeavesTheHub)
{
    orbel::test::grantAllRights();
    const qint64 temp = -1700000654321;
    // The uuid given here reappears in the name of the sync pane's row, "pendingRow_out-U-2".
    storeOfflineSheet(temp, QStringLiteral("U-2"));
    AuthSession session;
    AppNav nav;
    RepairListView view(*vm, session, nav);
    view.resize(1280, 820);
    view.show();
    auto* list = child<QListView>(&view, "repairList");
    ORBEL_TRY_COMPARE(list->model()->rowCount(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ORBEL_TRY_VERIFY(view.detailPage() != nullptr);

    // "Descartar" in the sync pane.
    SyncPane pane;
    pane.show();
    QWidget* row = nullptr;
    // The assignment sits inside the waited condition, so the lookup is repeated until the pane
    // has built its row, and the pointer is then ready for the click.
    ORBEL_TRY_VERIFY((row = pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-U-2"))) != nullptr);
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("discardButton")), Qt::LeftButton);

    // Discarding happens in another widget, and the test reloads nothing. List, selection and open
    // page must all let go of the sheet on their own.
    ORBEL_TRY_COMPARE(list->model()->rowCount(), 0);
    EXPECT_FALSE(vm->selected().has_value());
    ORBEL_TRY_VERIFY(view.detailPage() == nullptr);
    EXPECT_EQ(view.controller()->tileCount(Tile::pending), 0);
    // Looks in the table itself, because an empty list could also mean that the stored copy was
    // merely hidden and would return on the next load.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_taller WHERE id=?"), {temp}), 0);
}

} // namespace repairtest
