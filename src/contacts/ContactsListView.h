#pragma once

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QWidget>

class AppNav;
class AuthSession;
class ContactEditorSheet;
class ContactsController;
class ContactsDetailPane;
class ContactsListModel;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;

// The contacts section: header (title, count, scope, new-contact buttons,
// pull, search, sort chips, letter index), the list of contacts beside the
// selected contact's detail, and the contact editor as a window-modal sheet.
// Holds no contact data: its controller, made for as long as the section is
// on screen, has it all.
class ContactsListView : public QWidget
{
    Q_OBJECT
public:
    ContactsListView(AuthSession& session, AppNav& nav, QWidget* parent = nullptr);
    ~ContactsListView() override;

    ContactsController& controller() const { return *m_vm; }
    // The open editor sheet, or null.
    ContactEditorSheet* editorSheet() const;


protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildListPane();
    QWidget* buildEmptyState();
    QPushButton* compactButton(const QString& title, const QString& icon, bool filled, QWidget* parent);
    void syncList();
    void syncContent();
    void syncChips();
    void syncBanner();
    void syncPulling();
    void syncEditor();
    void applyPalette();
    void startNew(const QString& type);
    void copyMobile();

    AuthSession& m_session;
    AppNav& m_nav;
    ContactsController* m_vm = nullptr;
    ContactsListModel* m_model = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_count = nullptr;
    QButtonGroup* m_scopes = nullptr;
    QToolButton* m_pull = nullptr;
    QLineEdit* m_search = nullptr;
    QHash<int, QAbstractButton*> m_sortChips;
    QHash<QString, QAbstractButton*> m_letterChips;
    QLabel* m_banner = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_loading = nullptr;
    QSplitter* m_split = nullptr;
    QWidget* m_empty = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_more = nullptr;
    ContactsDetailPane* m_detail = nullptr;
    QPointer<ContactEditorSheet> m_sheet;
    bool m_appeared = false;
};
