/*
 * Lays out the shell, with the header and banners above one content area, and turns the
 * controller's state into windows and pages. The navigation's section decides which page is built;
 * pages are thrown away on a switch, while the controllers handed to them stay. Popovers and
 * dialogs follow flags: a change signal leads to a comparison of flag and window, which opens or
 * closes as needed. The two confirmations run modal loops and hand their answer back to the
 * controller, which does the work.
 */
#include "MainShellView.h"

#include "AccountPopover.h"
#include "ui/AppNav.h"
#include "AppSectionInfo.h"
#include "LocationPopover.h"
#include "MainShellController.h"
#include "ShellHeader.h"
#include "SyncPane.h"
#include "StoreGoneBanner.h"
#include "UpdateBanner.h"
#include "UpdateNotesDialog.h"
#include "backend/AppSection.h"
#include "expenses/ExpensesListView.h"
#include "catalog/ProductHubView.h"
#include "fiscal/FiscalIssuer.h"
#include "fiscal/FiscalWaitSheet.h"
#include "pos/POSView.h"
#include "purchases/PurchasesListView.h"
#include "reports/ReportsHubView.h"
#include "printing/PrintSettingsView.h"
#include "repair/RepairListView.h"
#include "contacts/ContactsListView.h"
#include "sales/SalesListView.h"
#include "ui/AppAppearance.h"
#include "ui/InputGuard.h"
#include "ui/L10n.h"
#include "ui/PopupPlacement.h"
#include "ui/SheetPresenter.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

MainShellView::MainShellView(AuthSession& session, AppNav& nav, QWidget* parent)
    : QWidget(parent)
    , m_controller(new MainShellController(session, nav, this))
{
    setObjectName(QStringLiteral("mainShell"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new ShellHeader(*m_controller, this);
    column->addWidget(m_header);
    column->addWidget(new UpdateBanner(*m_controller, this));
    column->addWidget(new StoreGoneBanner(this));
    m_contentHost = new QWidget(this);
    m_contentHost->setObjectName(QStringLiteral("sectionContent"));
    m_contentLayout = new QVBoxLayout(m_contentHost);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_contentHost, 1);

    m_controller->loadBranches();
    // The controller connected to this signal earlier, in its own constructor, so its redirect
    // runs first. showSection() then reads the section from the navigation, so a section the user
    // was moved off is not built.
    connect(&nav, &AppNav::sectionChanged, this, &MainShellView::showSection);
    connect(m_controller, &MainShellController::showAccountChanged, this, &MainShellView::syncPopovers);
    connect(m_controller, &MainShellController::showBranchesChanged, this, &MainShellView::syncPopovers);
    connect(m_controller, &MainShellController::showUpdateNotesChanged, this, &MainShellView::syncPopovers);
    connect(m_controller, &MainShellController::confirmSignOutChanged, this, [this] {
        // exec() runs an event loop of its own. The zero timer lets the setter and the other
        // listeners of this signal finish before the box opens.
        if (m_controller->confirmSignOut())
            QTimer::singleShot(0, this, &MainShellView::confirmSignOut);
    });
    connect(m_controller, &MainShellController::confirmAccountResetChanged, this, [this] {
        // Deferred for the same reason as the sign-out question; confirmReset() checks the flag
        // again when it runs.
        if (m_controller->confirmAccountReset())
            QTimer::singleShot(0, this, &MainShellView::confirmReset);
    });
    // Screens mix their colours for the scheme they were built in: a live
    // switch of scheme or language builds the shown one again, as a fresh
    // start would, but not under the user's typing: while an editor or a
    // sheet is open the rebuild waits until it is left.
    m_restyle = new DeferredRebuild(this, [this] { showSection(); });
    connect(&AppAppearance::shared(), &AppAppearance::languageChanged, m_restyle, &DeferredRebuild::request);
    connect(&AppAppearance::shared(), &AppAppearance::modeChanged, m_restyle, &DeferredRebuild::request);
    // The fiscal wait sheet comes up wherever it is asked for (the sync pane's
    // retry, a sale), for as long as the issuer's showWait flag stays raised.
    connect(FiscalIssuer::shared(), &FiscalIssuer::showWaitChanged, this, &MainShellView::syncFiscalWait);
    // The section the navigation starts with sends no change signal, so the first page is built
    // here.
    showSection();
    // Picks up a flag raised before the connection above existed. It is queued so that window() is
    // asked after construction has ended.
    QTimer::singleShot(0, this, &MainShellView::syncFiscalWait);
}

void MainShellView::syncFiscalWait()
{
    FiscalIssuer* issuer = FiscalIssuer::shared();
    // One sheet at a time: a repeated signal while it is open does nothing. The sheet deletes
    // itself on closing, and the pointer has to read null by then for a later request to open
    // another.
    if (issuer->showWait() && !m_fiscalWait) {
        m_fiscalWait = new FiscalWaitSheet(issuer, window());
        m_fiscalWait->setAttribute(Qt::WA_DeleteOnClose);
        m_fiscalWait->show();
    }
}

MainShellView::~MainShellView() = default;

void MainShellView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again each time the shell is hidden and shown; the launch steps must run
    // only for the first.
    if (m_appeared)
        return;
    m_appeared = true;
    m_controller->appeared();
}

QWidget* MainShellView::buildSection(AppSection section)
{
    // The caller gets a new page parented to the content host but not yet in its layout. Sales,
    // counter, expenses, purchases and repair receive a controller owned by the shell, so what
    // that controller holds survives the page.
    if (section == AppSection::sync)
        return new SyncPane(m_contentHost, &m_controller->nav());
    if (section == AppSection::settings)
        return new PrintSettingsView(m_contentHost);
    if (section == AppSection::sales)
        return new SalesListView(*m_controller->sales(), m_controller->session(), m_controller->nav(), m_contentHost);
    if (section == AppSection::pos)
        return new POSView(m_controller->session(), m_controller->nav(), *m_controller->pos(), m_contentHost);
    if (section == AppSection::expenses)
        return new ExpensesListView(*m_controller->expenses(), m_controller->session(), m_contentHost);
    if (section == AppSection::purchases)
        return new PurchasesListView(*m_controller->purchases(), m_controller->session(), m_contentHost);
    if (section == AppSection::products)
        return new ProductHubView(m_controller->session(), m_contentHost);
    // The panic section is the repair hub again, an instance of its own; it
    // shows the job sheets or the analyzer by the navigation's hub pane.
    if (section == AppSection::repair || section == AppSection::panic)
        return new RepairListView(*m_controller->repair(), m_controller->session(), m_controller->nav(), m_contentHost);
    if (section == AppSection::contacts)
        return new ContactsListView(m_controller->session(), m_controller->nav(), m_contentHost);
    if (section == AppSection::reports)
        return new ReportsHubView(m_controller->session(), m_contentHost);
    // Sections whose screens come later show their name on a plain page.
    auto* page = new QLabel(AppSectionInfo::title(section), m_contentHost);
    page->setObjectName(QStringLiteral("placeholder_") + rawValue(section));
    page->setAlignment(Qt::AlignCenter);
    QFont font = page->font();
    // The title is scaled from the inherited font: 10 points become 16.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setWeight(QFont::DemiBold);
    page->setFont(font);
    page->setForegroundRole(QPalette::PlaceholderText);
    return page;
}

void MainShellView::showSection()
{
    // Screens are rebuilt on every switch; the controllers they would use
    // live in the shell and survive.
    m_restyle->cancel();
    const AppSection section = m_controller->nav().section();
    // State is carried over only when the same section is built again, as after a change of
    // language or colour scheme. It must be read before m_currentSection is overwritten below; a
    // real switch of section starts without it.
    const QVariant kept = m_current && m_currentSection == section ? m_current->property(kSectionKeptState) : QVariant();
    if (m_current) {
        // Hiding the page that holds the focus would pass it on as if the
        // user had pressed Tab, to a header chip that then shows its ring.
        // The content host keeps it instead, quietly, for the new page.
        if (m_current->isAncestorOf(QApplication::focusWidget()))
            m_contentHost->setFocus(Qt::OtherFocusReason);
        // Hidden now so that it does not share the layout with the new page, but deleted later,
        // because this call may come from a signal sent by the old page itself.
        m_current->hide();
        m_current->deleteLater();
    }
    m_current = buildSection(section);
    m_currentSection = section;
    // Set after the constructor has run, so a page cannot read it there; it has to react to the
    // property when it arrives.
    if (kept.isValid())
        m_current->setProperty(kSectionKeptState, kept);
    m_contentLayout->addWidget(m_current);
    m_current->show();
}

void MainShellView::syncPopovers()
{
    // All three windows are checked on any of the flag signals. Each block acts only where flag
    // and window disagree, so repeated or nested calls do no harm to a window that is already
    // right.
    if (m_controller->showAccount() && !m_accountPopover) {
        m_accountPopover = new AccountPopover(*m_controller, this);
        m_accountPopover->setAttribute(Qt::WA_DeleteOnClose);
        // The size has to be settled before placing, since aligning to the chip's trailing edge or
        // centre depends on it.
        m_accountPopover->adjustSize();
        PopupPlacement::placeUnder(m_accountPopover, m_header->userChip(), PopupPlacement::Align::trailing);
        m_accountPopover->show();
    } else if (!m_controller->showAccount() && m_accountPopover) {
        // Closing also deletes the window, through the attribute set when it was opened; the next
        // opening builds a new one from current state.
        m_accountPopover->close();
    }
    if (m_controller->showBranches() && !m_locationPopover) {
        m_locationPopover = new LocationPopover(*m_controller, this);
        m_locationPopover->setAttribute(Qt::WA_DeleteOnClose);
        m_locationPopover->adjustSize();
        PopupPlacement::placeUnder(m_locationPopover, m_header->locationChip(), PopupPlacement::Align::centre);
        m_locationPopover->show();
    } else if (!m_controller->showBranches() && m_locationPopover) {
        m_locationPopover->close();
    }
    if (m_controller->showUpdateNotes() && !m_notes) {
        m_notes = new UpdateNotesDialog(*m_controller, window());
        m_notes->setAttribute(Qt::WA_DeleteOnClose);
        m_notes->show();
    } else if (!m_controller->showUpdateNotes() && m_notes) {
        m_notes->close();
    }
}

void MainShellView::confirmReset()
{
    // The flag may have been lowered between the signal and this queued call.
    if (!m_controller->confirmAccountReset())
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Restablecer datos de esta cuenta"),
                    MainShellController::resetConfirmationMessage(), QMessageBox::NoButton, window());
    box.setObjectName(QStringLiteral("accountResetConfirm"));
    box.setWindowModality(Qt::WindowModal);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    QPushButton* erase = box.addButton(QStringLiteral("Borrar y volver a cargar"), QMessageBox::DestructiveRole);
    // Enter picks Cancel, so data is erased only by a deliberate choice of the other button.
    box.setDefaultButton(cancel);
    // The shell may be replaced while the box is open.
    QPointer<MainShellController> controller(m_controller);
    SheetPresenter::present(&box);
    box.exec();
    // Only a click on the erase button counts; closing the box in another way is taken as a
    // refusal. The answer is read from the local box, without touching this view.
    const bool confirmed = box.clickedButton() == erase;
    if (!controller)
        return;
    // Lowered for either answer. If it stayed up, the setter would see no change at the next
    // request and the question would not appear again.
    controller->setConfirmAccountReset(false);
    if (confirmed)
        controller->resetCurrentAccountData();
}

void MainShellView::confirmSignOut()
{
    if (!m_controller->confirmSignOut())
        return;
    QMessageBox box(QMessageBox::Warning, L10n::t(QStringLiteral("account.signOut")),
                    MainShellController::signOutConfirmationMessage(), QMessageBox::NoButton, window());
    box.setObjectName(QStringLiteral("signOutConfirm"));
    box.setWindowModality(Qt::WindowModal);
    QPushButton* cancel = box.addButton(L10n::t(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
    QPushButton* leave = box.addButton(L10n::t(QStringLiteral("account.signOut")), QMessageBox::AcceptRole);
    leave->setObjectName(QStringLiteral("signOutConfirmButton"));
    box.setDefaultButton(cancel);
    // After exec() only this guarded pointer and locals are used, since the view may have been
    // replaced along with the controller.
    QPointer<MainShellController> controller(m_controller);
    SheetPresenter::present(&box);
    box.exec();
    const bool confirmed = box.clickedButton() == leave;
    if (!controller)
        return;
    // signOutNow() lowers the flag itself, so only a refusal has to do it here.
    if (confirmed)
        controller->signOutNow();
    else
        controller->setConfirmSignOut(false);
}
