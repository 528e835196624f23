#pragma once

#include <QPointer>
#include <QWidget>

class AppNav;
class AuthSession;
class DocumentFilterSheet;
class FilterLaunchButton;
class FilterSummaryStrip;
class InvoicePaperView;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class SalesController;
class SalesListModel;

// The sales section: the list of sales, drafts, quotations and held sales
// on the left (modes, totals, search, filters) and the selected sale's
// invoice on the right. A thin view over the shell's SalesController, which
// outlives it; the navigation model carries the mode and a sale to open.
class SalesListView : public QWidget
{
    Q_OBJECT
public:
    SalesListView(SalesController& controller, AuthSession& session, AppNav& nav, QWidget* parent = nullptr);
    ~SalesListView() override;

    SalesController& controller() const { return m_vm; }
    // The title of the current mode, in the user's language.
    QString documentTitle() const;

    // Asks the controller to reload with the session's token (not awaited).
    void reload();
    // Opens the sale the navigation model asks for, once.
    void openFocusedSale();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    QWidget* buildListPane();
    void chooseMode(const QString& mode);
    void syncFromController();
    void syncModeButtons();
    void syncEmptyState();
    void openRow(const QModelIndex& index);
    void showFilters();
    void applySurfaces();

    SalesController& m_vm;
    AuthSession& m_session;
    AppNav& m_nav;
    SalesListModel* m_model = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    FilterLaunchButton* m_filterButton = nullptr;
    QToolButton* m_refresh = nullptr;
    QList<QAbstractButton*> m_modeButtons;
    FilterSummaryStrip* m_totals = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clearSearch = nullptr;
    QLabel* m_error = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_listHolder = nullptr;
    QWidget* m_empty = nullptr;
    InvoicePaperView* m_paper = nullptr;
    QPointer<DocumentFilterSheet> m_filterSheet;
    bool m_appearedOnce = false;
    int m_appliedDark = -1;
};
