/*
 * Holds the shell's state between the session, the navigation, the sync engine and the section
 * controllers, which it creates and owns. Changes of section or permission pass through one rule
 * that moves the user to an allowed section. Popovers and dialogs are plain flags here: a setter
 * stores the value and signals, and the view opens or closes the window. The active location is
 * kept in step both ways with the counter's controller. Sign-out and account reset go through a
 * confirmation flag first where data is at stake, and the reset runs as a coroutine that may
 * outlive this object.
 */
#include "MainShellController.h"

#include "repair/RepairVM.h"

#include "expenses/ExpensesController.h"
#include "purchases/PurchasesController.h"

#include "pos/CounterController.h"
#include "sales/SalesController.h"

#include "AppLogging.h"
#include "ui/AppNav.h"
#include "UpdateChecker.h"
#include "backend/AppSection.h"
#include "backend/AuthSession.h"
#include "backend/POSAccess.h"
#include "store/AppDatabase.h"
#include "store/LocalLocation.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"
#include "ui/L10n.h"

#include <QPointer>
#include <QUuid>

namespace {

// Null means that no permission list guards the section, which permitted() reads as allowed. A new
// section without a case here falls through to null too and is open to everyone.
const QStringList* permissionList(AppSection section)
{
    switch (section) {
    case AppSection::pos: return &POSAccess::posView;
    case AppSection::sales: return &POSAccess::salesView;
    case AppSection::purchases: return &POSAccess::purchaseView;
    case AppSection::expenses: return &POSAccess::expenseView;
    case AppSection::repair: return &POSAccess::repairView;
    case AppSection::panic: return &POSAccess::panicView;
    case AppSection::products: return &POSAccess::productView;
    case AppSection::contacts: return &POSAccess::contactView;
    case AppSection::reports: return &POSAccess::reportView;
    case AppSection::settings:
    case AppSection::sync: return nullptr;
    }
    return nullptr;
}

} // namespace

MainShellController::MainShellController(AuthSession& session, AppNav& nav, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_nav(nav)
    , m_portalSelection(nav.section())
    , m_pos(new CounterController(this))
    , m_sales(new SalesController(this))
    , m_expenses(new ExpensesController(this))
    , m_purchases(new PurchasesController(this))
    , m_repair(new RepairVM(this))
{
    // A sale handed to the counter for editing (the invoice pane's Edit):
    // the counter's controller takes it over once, whichever screen shows.
    connect(&nav, &AppNav::posEditSaleIdChanged, this, [this] {
        // Only a change of the sale id triggers this, so whoever hands a sale over must set the
        // detail before the id; with the id alone nothing is loaded.
        const std::optional<qint64> id = m_nav.posEditSaleId();
        const std::optional<QJsonObject> detail = m_nav.posEditDetail();
        if (!id || !detail)
            return;
        // Both values were copied above, so clearing the navigation does not touch them. Clearing
        // makes the handover happen once; if it raises the signal again, the guard finds no id and
        // stops.
        m_pos->loadInvoiceForEdit(*detail, *id);
        m_nav.setPosEditDetail(std::nullopt);
        m_nav.setPosEditSaleId(std::nullopt);
    });
    // The location menu's pick reaches the counter, which loads that
    // location's catalogue and lists.
    connect(this, &MainShellController::branchSelected, m_pos, [this](qint64 id, std::optional<QString> token) {
        // The signal carries only an id, and the counter needs its own branch record, so it is
        // looked up in the counter's list. An id missing there leaves the counter as it is.
        for (const POSBranch& branch : m_pos->branches()) {
            if (branch.id == id) {
                m_pos->selectBranch(branch, token);
                return;
            }
        }
    });
    // The active location is the counter's: the chip and the popover show the
    // one it sells for, from its first seed on.
    connect(m_pos, &CounterController::branchChanged, this, [this] {
        const std::optional<POSBranch>& active = m_pos->selectedBranch();
        if (!active)
            return;
        const Branch branch{active->id, active->name};
        // Id and name are both compared. After a pick in the popover the choice is already stored
        // here, so the counter's echo of it with the same name emits nothing.
        if (m_selectedBranch == branch)
            return;
        m_selectedBranch = branch;
        Q_EMIT selectedBranchChanged();
    });
    connect(&m_nav, &AppNav::sectionChanged, this, [this] {
        // The highlight follows first, then the rule may redirect. A redirect sets the section
        // again and so runs this handler a second time, nested in the first.
        setPortalSelection(m_nav.section());
        enforceAllowedSection();
        Q_EMIT portalSectionsChanged(); // the location chip follows the section
    });
    auto permissionsMoved = [this] {
        // The tabs are announced before the user is moved, so listeners can refresh them even when
        // the current section stays allowed.
        Q_EMIT portalSectionsChanged();
        enforceAllowedSection();
    };
    connect(&m_session, &AuthSession::isAdminChanged, this, permissionsMoved);
    connect(&m_session, &AuthSession::userProfileChanged, this, permissionsMoved);
    connect(&m_session, &AuthSession::permissionsChanged, this, permissionsMoved);
    // Locations downloaded after the shell was built reach the popover: every
    // sync run may have replaced them.
    connect(&SyncEngine::shared(), &SyncEngine::runEnded, this, &MainShellController::loadBranches);
    connect(&SyncEngine::shared(), &SyncEngine::bootstrapReadyChanged, this, &MainShellController::loadBranches);
}

MainShellController::~MainShellController() = default;

bool MainShellController::permitted(AppSection section) const
{
    const QStringList* list = permissionList(section);
    // While the permissions are not known everything counts as allowed; permissionsMoved applies
    // the real answer once the session reports it.
    if (!list || !m_session.permissionsKnown())
        return true;
    return m_session.canAny(*list);
}

QList<AppSection> MainShellController::portalSections() const
{
    // The order of allAppSections() is kept, and it matters: enforceAllowedSection() sends the
    // user to the first entry.
    QList<AppSection> sections;
    for (const AppSection section : allAppSections()) {
        if (section == AppSection::panic || section == AppSection::settings || section == AppSection::sync)
            continue;
        if (permitted(section))
            sections.append(section);
    }
    return sections;
}

void MainShellController::setPortalSelection(AppSection section)
{
    // This moves only the highlight, not the navigation. The check also ends the echo when
    // selectPortal() changes the navigation and its handler calls back here.
    if (m_portalSelection == section)
        return;
    m_portalSelection = section;
    Q_EMIT portalSelectionChanged();
}

void MainShellController::selectPortal(AppSection section)
{
    if (!permitted(section))
        return; // the permission may have been withdrawn since the tab was drawn
    // Both must match before the call is dropped. A highlight that already sits on the tab while
    // the navigation is elsewhere still leads to a switch.
    if (m_portalSelection == section && m_nav.section() == section)
        return;
    setPortalSelection(section);
    if (m_nav.section() != section)
        m_nav.setSection(section);
}

void MainShellController::enforceAllowedSection()
{
    if (m_session.canView(m_nav.section()))
        return;
    const QList<AppSection> sections = portalSections();
    // With no tab left the user lands in settings, which permitted() does not restrict.
    const AppSection target = sections.isEmpty() ? AppSection::settings : sections.first();
    // Stops the rule from chasing itself: if settings is already showing and is also the fallback,
    // setting it again could achieve nothing.
    if (target == m_nav.section())
        return;
    m_nav.setSection(target);
    setPortalSelection(target);
}

void MainShellController::appeared()
{
    SyncEngine::shared().requestSync(QStringLiteral("launch"));
    // The navigation may have moved since the constructor copied its section, so the highlight is
    // brought up to date before the rule is applied.
    setPortalSelection(m_nav.section());
    enforceAllowedSection();
    UpdateChecker::shared().start();
}

void MainShellController::setShowAccount(bool show)
{
    if (m_showAccount == show)
        return;
    m_showAccount = show;
    Q_EMIT showAccountChanged();
}

void MainShellController::setShowBranches(bool show)
{
    // Ends the round trip with the popup: lowering the flag closes it, and its hide event calls
    // this setter again with the same value.
    if (m_showBranches == show)
        return;
    m_showBranches = show;
    Q_EMIT showBranchesChanged();
}

void MainShellController::setConfirmAccountReset(bool show)
{
    if (m_confirmAccountReset == show)
        return;
    m_confirmAccountReset = show;
    Q_EMIT confirmAccountResetChanged();
}

void MainShellController::setResettingAccount(bool resetting)
{
    if (m_resettingAccount == resetting)
        return;
    m_resettingAccount = resetting;
    Q_EMIT resettingAccountChanged();
}

void MainShellController::setShowUpdateNotes(bool show)
{
    if (m_showUpdateNotes == show)
        return;
    m_showUpdateNotes = show;
    Q_EMIT showUpdateNotesChanged();
}

QString MainShellController::userChipName() const
{
    if (const auto profile = m_session.userProfile())
        return profile->displayName();
    if (const auto username = m_session.username())
        return *username;
    return QStringLiteral("Cuenta");
}

QString MainShellController::accountName() const
{
    if (const auto profile = m_session.userProfile())
        return profile->displayName();
    if (const auto username = m_session.username())
        return *username;
    return L10n::t(QStringLiteral("account.account"));
}

QString MainShellController::accountEmail() const
{
    // An empty string stands both for no profile and for a profile without an email.
    if (const auto profile = m_session.userProfile())
        return profile->email.value_or(QString());
    return QString();
}

void MainShellController::loadBranches()
{
    // The list is read afresh after each sync run; setBranches() drops it when nothing differs, so
    // an uneventful run does not rebuild an open popover.
    QList<Branch> list;
    for (const LocalLocation& location : AppDatabase::shared().locations())
        list.append({location.id, location.name});
    setBranches(list);
}

void MainShellController::setBranches(const QList<Branch>& branches)
{
    if (m_branches == branches)
        return;
    // Stored before either signal goes out, because the popover rebuilds on both and reads the
    // list back.
    m_branches = branches;
    // The active location keeps its id; a renamed one shows its new name.
    if (m_selectedBranch) {
        // If id 7 changes from "Norte" to "Norte 2", the ids match and the records differ, so the
        // active copy is replaced. An active location missing from the new list stays active.
        for (const Branch& branch : m_branches) {
            if (branch.id == m_selectedBranch->id && branch != *m_selectedBranch) {
                m_selectedBranch = branch;
                Q_EMIT selectedBranchChanged();
                break;
            }
        }
    }
    Q_EMIT branchesChanged();
}

bool MainShellController::locationChipVisible() const
{
    // The answer depends on the section as well as the list, which is why a section change also
    // emits portalSectionsChanged().
    return m_nav.section() == AppSection::pos && !m_branches.isEmpty();
}

void MainShellController::chooseBranch(const Branch& branch)
{
    // Picking the active location only closes the list; the counter is not asked to load again.
    if (m_selectedBranch && m_selectedBranch->id == branch.id) {
        setShowBranches(false);
        return;
    }
    setShowBranches(false);
    // Stored before branchSelected() goes out, so that the counter's branchChanged finds the
    // choice in place. The access token is read at this moment, not when the list was drawn.
    m_selectedBranch = branch;
    Q_EMIT selectedBranchChanged();
    Q_EMIT branchSelected(branch.id, m_session.accessToken());
}

void MainShellController::openPrintSettings()
{
    // Settings and sync have no tab, so these actions set the navigation directly instead of going
    // through selectPortal().
    m_nav.setSection(AppSection::settings);
    setShowAccount(false);
}

void MainShellController::openSyncPane()
{
    m_nav.setSection(AppSection::sync);
    setShowAccount(false);
}

void MainShellController::requestAccountReset()
{
    setShowAccount(false);
    setConfirmAccountReset(true);
}

void MainShellController::signOut()
{
    setShowAccount(false);
    // With unsent work only the flag is raised here; the view asks, then calls signOutNow() or
    // lowers the flag.
    if (unsentItems() > 0) {
        setConfirmSignOut(true);
        return;
    }
    signOutNow();
}

void MainShellController::signOutNow()
{
    // Lowered before the logout, while the shell is still in place. On the direct path it is
    // already down and nothing is emitted.
    setConfirmSignOut(false);
    m_session.logout(true);
}

void MainShellController::setConfirmSignOut(bool show)
{
    if (m_confirmSignOut == show)
        return;
    m_confirmSignOut = show;
    Q_EMIT confirmSignOutChanged();
}

qint64 MainShellController::unsentItems()
{
    return AppDatabase::shared().pendingOutboxCount();
}

QString MainShellController::signOutConfirmationMessage()
{
    return L10n::count(QStringLiteral("account.signOutUnsent"), unsentItems());
}

void MainShellController::syncFromAccount()
{
    SyncEngine::shared().requestSync(QStringLiteral("manual"));
}

QString MainShellController::resetConfirmationMessage()
{
    qint64 unsent = 0;
    try {
        const auto store = AppDatabase::shared().store();
        if (store && store->isOpen()) {
            // COUNT(*) yields exactly one row, so the callback runs once. A closed store or a
            // failed query leaves the count at 0 and leads to the general text below.
            store->query(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE status IN ('queued','sending','failed','unsure')"), {},
                         [&unsent](const SQLiteRow& row) { unsent = row.int64(0); });
        }
    } catch (const std::exception& error) {
        qCWarning(lcApp) << "unsent count failed:" << error.what();
        unsent = 0;
    }
    if (unsent > 0) {
        return QStringLiteral("Solo se borrarán los datos descargados. Se conservarán ") + QString::number(unsent)
               + QStringLiteral(" operaciones sin sincronizar para enviarlas más tarde desde esta cuenta.");
    }
    return QStringLiteral(
        "Se borrarán productos, contactos, sucursales e informes locales. Volverá a la pantalla inicial para "
        "descargar todo de nuevo.");
}

void MainShellController::resetCurrentAccountData()
{
    if (m_resettingAccount)
        return;
    // Raised before the coroutine starts, so a second call is turned away. The returned task can
    // be dropped, since a QCoro task starts at once and runs on without it.
    setResettingAccount(true);
    runAccountReset();
}

QCoro::Task<> MainShellController::runAccountReset()
{
    // Becomes null if this controller is destroyed during a suspension. After the await no member
    // may be touched except through it.
    QPointer<MainShellController> self(this);
    // Copied before the first suspension: the shell, and this controller with
    // it, is replaced while the reset runs.
    const std::function<void(const QString&)> refreshScope = m_scopeRefresher;
    SyncEngine& sync = SyncEngine::shared();
    // The order matters: the engine is prepared and awaited before the cache under it is reset,
    // and only then told that the account changed.
    co_await sync.prepareForAccountSwitch();
    AppDatabase::shared().resetCurrentAccountCache();
    sync.accountDidChange();
    // The random part makes each reset's scope differ from the last one, even for the same
    // account. An unchanged scope would give the root no reason to build a new shell.
    const QString scope = AppDatabase::shared().activeScopeID() + QStringLiteral("|refresh:")
                          + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (refreshScope)
        refreshScope(scope);
    // The refresher may already have replaced the shell, so the pointer is checked after it has
    // run, not before.
    if (self) {
        self->setResettingAccount(false);
        Q_EMIT self->accountResetFinished();
    }
    // This uses only the shared engine, so the reload also starts when the controller is gone.
    if (sync.isOnline())
        sync.syncNow(QStringLiteral("account-cache-reset"));
}
