#pragma once

#include "backend/AppSection.h"

#include <QPointer>
#include <QWidget>

class AccountPopover;
class DeferredRebuild;
class AppNav;
class FiscalWaitSheet;
class AuthSession;
class LocationPopover;
class MainShellController;
class QStackedWidget;
class QVBoxLayout;
class ShellHeader;
class UpdateNotesDialog;

// The signed-in window content: header, update notice and the chosen
// section's screen. Sections that are not built yet show a plain page with
// the section's name.
class MainShellView : public QWidget
{
    Q_OBJECT
public:
    MainShellView(AuthSession& session, AppNav& nav, QWidget* parent = nullptr);
    ~MainShellView() override;

    MainShellController* controller() const { return m_controller; }
    // The screen of the section shown now.
    QWidget* currentSectionWidget() const { return m_current; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showSection();
    QWidget* buildSection(AppSection section);
    void syncPopovers();
    void confirmReset();
    void confirmSignOut();
    void syncFiscalWait();

    MainShellController* m_controller = nullptr;
    ShellHeader* m_header = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_contentHost = nullptr;
    QPointer<QWidget> m_current;
    AppSection m_currentSection = AppSection::pos;
    DeferredRebuild* m_restyle = nullptr;
    QPointer<AccountPopover> m_accountPopover;
    QPointer<LocationPopover> m_locationPopover;
    QPointer<UpdateNotesDialog> m_notes;
    QPointer<FiscalWaitSheet> m_fiscalWait;
    bool m_appeared = false;
};
