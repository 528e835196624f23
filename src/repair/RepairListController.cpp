/*
 * Keeps the repair hub's filters, row limit, editor state and cached outbox states, and derives
 * the list, counters and texts from them at each call. The rows themselves stay in RepairVM.
 * Signals from the store, the navigation, the sync engine and the outbox end in one broad
 * changed(), after which a view reads again what it shows. Loads and opens are started on the
 * store, and a change in its row count gives a waiting focus request another try.
 */
#include "RepairListController.h"

#include "ui/L10n.h"
#include "RepairVM.h"
#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"

#include <QCoro/QCoroTask>

#include <algorithm>

namespace {

// These words do double duty: toggleTile stores them in the filters and tileCount compares them
// with the stage and the phase's raw value. They must stay equal to the ones RepairListRules works
// with.
QString tileFilterValue(RepairListController::Tile tile)
{
    using Tile = RepairListController::Tile;
    switch (tile) {
    case Tile::waiting: return QStringLiteral("waiting");
    case Tile::completed: return QStringLiteral("completed");
    case Tile::delivered: return QStringLiteral("delivered");
    case Tile::linked: return QStringLiteral("linked");
    case Tile::unlinked: return QStringLiteral("unlinked");
    case Tile::synced: return QStringLiteral("synced");
    case Tile::pending: return QStringLiteral("pending");
    case Tile::error: return QStringLiteral("error");
    }
    return {};
}

// Returns the field itself, so the caller can read or overwrite it. Tiles of one group share a
// field: choosing completed while waiting is set replaces it, while a choice in another group
// stays.
QString& tileFilter(RepairFilters& filters, RepairListController::Tile tile)
{
    using Tile = RepairListController::Tile;
    switch (tile) {
    case Tile::waiting:
    case Tile::completed:
    case Tile::delivered: return filters.stage;
    case Tile::linked:
    case Tile::unlinked: return filters.invoice;
    default: return filters.sync;
    }
}

} // namespace

const QStringList RepairListController::panicPermissions = {QStringLiteral("panic_analyzer.analyze"),
                                                            QStringLiteral("panic_analyzer.view_history")};
const QStringList RepairListController::createPermissions = {QStringLiteral("repair.create"),
                                                             QStringLiteral("job_sheet.create")};

// The row count and focus id start at their present values, so the handlers react to later changes
// only. A request that was already waiting is taken up by appeared().
RepairListController::RepairListController(RepairVM& vm, AuthSession& session, AppNav& nav, QObject* parent)
    : QObject(parent)
    , m_vm(vm)
    , m_session(session)
    , m_nav(nav)
    , m_seenRowCount(vm.rows().size())
    , m_seenFocusId(nav.repairFocusId())
{
    connect(&m_vm, &RepairVM::changed, this, &RepairListController::vmChanged);
    connect(&m_nav, &AppNav::repairFocusIdChanged, this, &RepairListController::focusIdChanged);
    connect(&m_nav, &AppNav::repairHubChanged, this, &RepairListController::changed);
    SyncEngine& sync = SyncEngine::shared();
    // The hub follows the engine's own signals: back online reloads, an
    // outbox change re-reads the badges.
    connect(&sync, &SyncEngine::isOnlineChanged, this, [this] {
        if (SyncEngine::shared().isOnline())
            reload();
        else
            Q_EMIT changed();
    });
    connect(&sync, &SyncEngine::pendingOutboxChanged, this, &RepairListController::refreshSyncStates);
    // Every change of a row (sent, failed, refused, discarded) moves the
    // badges, whether or not the count of pending rows moved; a sheet made
    // here that the server took or that was discarded leaves the list.
    AppDatabase::shared().watchOutbox(this, [this] {
        refreshSyncStates();
        // A negative id marks a sheet made here. The store is asked to apply local changes only
        // when the selection or a loaded row is such a sheet.
        const auto local = [](const RepairJob& job) { return job.id < 0; };
        if ((m_vm.selected() && local(*m_vm.selected())) || std::any_of(m_vm.rows().cbegin(), m_vm.rows().cend(), local))
            m_vm.applyLocal(true);
    });
}

RepairListController::~RepairListController() = default;

void RepairListController::setFilters(const RepairFilters& filters)
{
    // Equal filters emit nothing, so a view that writes its filters back on changed() does not
    // start a loop.
    if (m_filters == filters)
        return;
    m_filters = filters;
    Q_EMIT changed();
}

RepairSyncState RepairListController::syncState(const RepairJob& job) const
{
    // Works from the cached outbox states, so the answer is as fresh as the last
    // refreshSyncStates().
    return RepairListRules::syncState(job, m_syncStates, SyncEngine::shared().isOnline());
}

// Nothing is kept between calls: visibleRows, canLoadMore, subtitle and listState each run the
// filter again. The online flag is read once, so all rows of one pass are judged alike.
QList<RepairJob> RepairListController::filteredRows() const
{
    const bool online = SyncEngine::shared().isOnline();
    if (m_filters.activeCount() == 0)
        return m_vm.rows();
    QList<RepairJob> out;
    for (const RepairJob& job : m_vm.rows()) {
        if (RepairListRules::passes(job, m_filters, m_syncStates, online))
            out.append(job);
    }
    return out;
}

QList<RepairJob> RepairListController::visibleRows() const
{
    // mid() stops at the end of the list: with 30 rows and a limit of 80 it gives the 30.
    return filteredRows().mid(0, m_visibleLimit);
}

bool RepairListController::canLoadMore() const
{
    return m_visibleLimit < filteredRows().size();
}

void RepairListController::loadMore()
{
    // With 200 rows the limit goes 80, 160, 240, and canLoadMore() turns false at 240. New filters
    // leave the limit where it is.
    m_visibleLimit += pageStep;
    Q_EMIT changed();
}

QString RepairListController::subtitle() const
{
    // Each arg() fills the lowest placeholder left, so the translations need %1 for the filtered
    // count and %2 for the loaded one.
    return L10n::t(QStringLiteral("rep.count")).arg(filteredRows().size()).arg(m_vm.rows().size());
}

void RepairListController::refreshSyncStates()
{
    // The table is replaced as a whole, so a job that no longer has a state in the database loses
    // its old entry too.
    m_syncStates = AppDatabase::shared().repairSyncStates();
    Q_EMIT changed();
}

QList<RepairListController::Tile> RepairListController::repairTiles()
{
    return {Tile::waiting, Tile::completed, Tile::delivered, Tile::linked, Tile::unlinked};
}

QList<RepairListController::Tile> RepairListController::syncTiles()
{
    return {Tile::synced, Tile::pending, Tile::error};
}

QString RepairListController::tileTitle(Tile tile)
{
    switch (tile) {
    case Tile::waiting: return L10n::t(QStringLiteral("rep.tile.waiting"));
    case Tile::completed: return L10n::t(QStringLiteral("rep.tile.completed"));
    case Tile::delivered: return L10n::t(QStringLiteral("rep.tile.delivered"));
    case Tile::linked: return L10n::t(QStringLiteral("rep.tile.linked"));
    case Tile::unlinked: return L10n::t(QStringLiteral("rep.tile.unlinked"));
    case Tile::synced: return L10n::t(QStringLiteral("rep.tile.synced"));
    case Tile::pending: return L10n::t(QStringLiteral("rep.tile.pending"));
    case Tile::error: return L10n::t(QStringLiteral("rep.tile.error"));
    }
    return {};
}

QString RepairListController::tileSymbol(Tile tile)
{
    switch (tile) {
    case Tile::waiting: return QStringLiteral("clock.fill");
    case Tile::completed: return QStringLiteral("checkmark.seal.fill");
    case Tile::delivered: return QStringLiteral("shippingbox.fill");
    case Tile::linked: return QStringLiteral("doc.text.fill");
    case Tile::unlinked: return QStringLiteral("doc.badge.plus");
    case Tile::synced: return QStringLiteral("checkmark.icloud.fill");
    case Tile::pending: return QStringLiteral("clock.arrow.circlepath");
    case Tile::error: return QStringLiteral("exclamationmark.icloud.fill");
    }
    return {};
}

int RepairListController::tileCount(Tile tile) const
{
    const bool online = SyncEngine::shared().isOnline();
    const QString value = tileFilterValue(tile);
    int count = 0;
    for (const RepairJob& job : m_vm.rows()) {
        switch (tile) {
        case Tile::waiting:
        case Tile::completed:
        case Tile::delivered: count += RepairListRules::stage(job) == value ? 1 : 0; break;
        case Tile::linked: count += RepairListRules::hasInvoice(job) ? 1 : 0; break;
        case Tile::unlinked: count += RepairListRules::hasInvoice(job) ? 0 : 1; break;
        // The sync tiles share this branch: the comparison gives a bool, which adds 1 or 0.
        default:
            count += RepairSyncState::rawValue(RepairListRules::syncState(job, m_syncStates, online).phase) == value;
        }
    }
    return count;
}

bool RepairListController::tileSelected(Tile tile) const
{
    // tileFilter needs filters it could change, so this const method hands it a copy.
    RepairFilters copy = m_filters;
    return tileFilter(copy, tile) == tileFilterValue(tile);
}

QString RepairListController::tileToolTip(Tile tile) const
{
    return tileSelected(tile) ? L10n::t(QStringLiteral("rep.clearFilter"))
                              : L10n::t(QStringLiteral("rep.filterBy")).arg(tileTitle(tile));
}

void RepairListController::toggleTile(Tile tile)
{
    QString& filter = tileFilter(m_filters, tile);
    const QString value = tileFilterValue(tile);
    // "all" is the value of a cleared filter. With the stage at "waiting", the waiting tile sets
    // "all" and the completed tile sets "completed".
    filter = filter == value ? QStringLiteral("all") : value;
    Q_EMIT changed();
}

RepairListController::ListState RepairListController::listState() const
{
    // Loading shows only while there are no rows at all; a reload over a filled list leaves the
    // rows on screen.
    if (m_vm.loading() && m_vm.rows().isEmpty())
        return ListState::loading;
    // Covers both nothing loaded and nothing passing the filters; emptyHeadline and emptyDetail
    // tell the two apart by the unfiltered rows.
    if (filteredRows().isEmpty())
        return ListState::empty;
    return ListState::rows;
}

QString RepairListController::emptyHeadline() const
{
    return m_vm.rows().isEmpty() ? L10n::t(QStringLiteral("rep.empty"))
                                 : L10n::t(QStringLiteral("rep.noMatch"));
}

QString RepairListController::emptyDetail() const
{
    // Asked before the error: when rows are loaded, the filters are what empties the list, so a
    // failed reload is not given as the cause.
    if (!m_vm.rows().isEmpty())
        return L10n::t(QStringLiteral("rep.noMatchHint")).arg(m_vm.rows().size());
    if (m_vm.error())
        return *m_vm.error();
    return L10n::t(QStringLiteral("rep.emptyHint"));
}

bool RepairListController::canPanic() const
{
    return m_session.canAny(panicPermissions);
}

bool RepairListController::canCreate() const
{
    return m_session.canAny(createPermissions);
}

bool RepairListController::showsPanic() const
{
    // Asking for the pane is not enough: without one of the permissions this stays false even
    // while the hub points at panic.
    return m_nav.repairHub() == RepairHubPane::panic && canPanic();
}

void RepairListController::setShowEditor(bool show)
{
    m_showEditor = show;
    // Closing leaves the notice alone, so one set while the wizard was open can still be read
    // afterwards.
    if (show) {
        m_printNotice.clear();
        m_printNoticeFailed = false;
    }
    Q_EMIT changed();
}

void RepairListController::setPrintNotice(const QString& text, bool failed)
{
    m_printNotice = text;
    m_printNoticeFailed = failed;
    Q_EMIT changed();
}

void RepairListController::setEditingJob(std::optional<RepairJob> job)
{
    m_editingJob = std::move(job);
    Q_EMIT changed();
}

void RepairListController::editorDone()
{
    setShowEditor(false);
    reload();
}

void RepairListController::editSaved(const QJsonObject& raw)
{
    // The store takes the saved record before the editor closes, so views that redraw on the
    // closing already find it.
    m_vm.replaceSelected(raw);
    setEditingJob(std::nullopt);
}

QCoro::Task<> RepairListController::appeared()
{
    refreshSyncStates();
    // A request made before the screen existed is served now when its row is
    // already loaded; the panic pane, when it is what was asked for, stays.
    if (m_nav.repairHub() == RepairHubPane::jobs)
        openFocusedJob();
    // Awaited, so this task ends with the load; reload() starts the same load without waiting for
    // it.
    co_await m_vm.load(m_session.accessToken());
}

void RepairListController::reload()
{
    // Not awaited: the store publishes the outcome; it outlives the screen.
    QCoro::connect(m_vm.load(m_session.accessToken()), &m_vm, [] {});
}

void RepairListController::open(const RepairJob& job)
{
    // The store, not this controller, is the context, so an opening under way does not depend on
    // the screen staying up.
    QCoro::connect(m_vm.open(job, m_session.accessToken()), &m_vm, [] {});
}

void RepairListController::vmChanged()
{
    const qsizetype count = m_vm.rows().size();
    if (count != m_seenRowCount) {
        // Stored before the job is opened: opening may make the store emit changed again, and with
        // the old count this would run once more for the same rows. Changes that leave the count
        // alone do not open the job again.
        m_seenRowCount = count;
        openFocusedJob();
    }
    Q_EMIT changed();
}

void RepairListController::focusIdChanged()
{
    if (m_nav.repairFocusId() == m_seenFocusId)
        return;
    // Remembered first, so that a repeated signal for the same id stops at the test above.
    m_seenFocusId = m_nav.repairFocusId();
    openFocusedJob();
}

void RepairListController::openFocusedJob()
{
    const std::optional<qint64> id = m_nav.repairFocusId();
    if (!id)
        return;
    // The pane is switched before the search, so the list comes up even when the job is not loaded
    // yet.
    if (m_nav.repairHub() != RepairHubPane::jobs)
        m_nav.setRepairHub(RepairHubPane::jobs);
    // Searches all loaded rows, also those the filters hide. When the job is not among them the
    // request stays in AppNav, and vmChanged tries again once the row count moves.
    for (const RepairJob& job : m_vm.rows()) {
        if (job.id == *id) {
            open(job);
            // Leaves at once, since opening may change the store's rows and the loop must not go
            // on over them.
            return;
        }
    }
}
