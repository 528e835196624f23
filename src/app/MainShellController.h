#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AppNav;
class AuthSession;
class ExpensesController;
class PurchasesController;
class RepairVM;
class CounterController;
class SalesController;
enum class AppSection;

// The logic of the main shell: which sections the user may see and which
// one shows, the header's tabs, the popover and dialog flags, the location
// choice and the account data reset. Main thread; lives as long as the
// shell (one per data scope).
class MainShellController : public QObject
{
    Q_OBJECT
public:
    // A business location as the location popover lists it.
    struct Branch
    {
        qint64 id = 0;
        QString name;
        bool operator==(const Branch&) const = default;
    };

    MainShellController(AuthSession& session, AppNav& nav, QObject* parent = nullptr);
    ~MainShellController() override;

    AuthSession& session() const { return m_session; }
    AppNav& nav() const { return m_nav; }
    // The counter's one controller, kept for the shell's life; never null.
    CounterController* pos() const { return m_pos; }
    // The sales section's controller, kept while signed in; never null.
    SalesController* sales() const { return m_sales; }
    // The expenses section's one controller; never null.
    ExpensesController* expenses() const { return m_expenses; }
    // The purchases section's one controller; never null.
    PurchasesController* purchases() const { return m_purchases; }
    // The repair section's job store; never null.
    RepairVM* repair() const { return m_repair; }

    // The tabs: every section but panic, settings and sync, kept when the
    // permissions allow it (all while the permissions are not known).
    QList<AppSection> portalSections() const;
    AppSection portalSelection() const { return m_portalSelection; }
    void selectPortal(AppSection section);
    // Moves the user off a section they may not see.
    void enforceAllowedSection();
    // The shell came on screen: launch sync, tab highlight, allowed-section
    // rule, update checker.
    void appeared();

    bool showAccount() const { return m_showAccount; }
    void setShowAccount(bool show);
    bool showBranches() const { return m_showBranches; }
    void setShowBranches(bool show);
    bool confirmAccountReset() const { return m_confirmAccountReset; }
    void setConfirmAccountReset(bool show);
    bool resettingAccount() const { return m_resettingAccount; }
    bool showUpdateNotes() const { return m_showUpdateNotes; }
    void setShowUpdateNotes(bool show);

    // ---- header and account popover texts ----
    // The user chip: display name, else user name, else "Cuenta".
    QString userChipName() const;
    // The popover's first line: display name, else user name (even empty),
    // else the translation of "account.account".
    QString accountName() const;
    QString accountEmail() const;

    // ---- locations ----
    QList<Branch> branches() const { return m_branches; }
    std::optional<Branch> selectedBranch() const { return m_selectedBranch; }
    // Reads the locations of the local store.
    void loadBranches();
    void setBranches(const QList<Branch>& branches);
    // The row action of the location popover: closes it, then switches when
    // the location is not already the active one.
    void chooseBranch(const Branch& branch);
    bool locationChipVisible() const;

    // ---- account popover actions ----
    void openPrintSettings();
    void openSyncPane();
    void requestAccountReset();
    // Signs out at once, or first asks (confirmSignOut) when this account's
    // store still holds unsent work: it stays on this computer and goes when
    // this account signs in here again.
    void signOut();
    void signOutNow();
    bool confirmSignOut() const { return m_confirmSignOut; }
    void setConfirmSignOut(bool show);
    // The confirmation text, with the number of unsent items.
    static QString signOutConfirmationMessage();
    // Outbox rows of the active store the server has not taken yet.
    static qint64 unsentItems();
    void syncFromAccount();

    // ---- account data reset ----
    // The confirmation text, with the number of unsent outbox rows.
    static QString resetConfirmationMessage();
    // Starts the reset; a second call while one runs returns at once.
    void resetCurrentAccountData();
    // The reset itself; accountResetFinished() once the flag is cleared.
    QCoro::Task<> runAccountReset();
    // Gives the session's data scope a fresh identity after a reset, so that
    // the root builds a new shell (installed by the root view).
    void setScopeRefresher(std::function<void(const QString&)> refresher) { m_scopeRefresher = std::move(refresher); }

Q_SIGNALS:
    void portalSectionsChanged();
    void portalSelectionChanged();
    void showAccountChanged();
    void showBranchesChanged();
    void confirmAccountResetChanged();
    void confirmSignOutChanged();
    void resettingAccountChanged();
    void showUpdateNotesChanged();
    void branchesChanged();
    void selectedBranchChanged();
    // A location was chosen; the counter loads its catalogue.
    void branchSelected(qint64 id, std::optional<QString> token);
    void accountResetFinished();

private:
    bool permitted(AppSection section) const;
    void setPortalSelection(AppSection section);
    void setResettingAccount(bool resetting);

    AuthSession& m_session;
    AppNav& m_nav;
    AppSection m_portalSelection;
    bool m_showAccount = false;
    bool m_showBranches = false;
    bool m_confirmAccountReset = false;
    bool m_confirmSignOut = false;
    bool m_resettingAccount = false;
    bool m_showUpdateNotes = false;
    QList<Branch> m_branches;
    std::optional<Branch> m_selectedBranch;
    std::function<void(const QString&)> m_scopeRefresher;
    CounterController* m_pos = nullptr;
    SalesController* m_sales = nullptr;
    ExpensesController* m_expenses = nullptr;
    PurchasesController* m_purchases = nullptr;
    RepairVM* m_repair = nullptr;
};
