#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class AuthSession;
class ExpenseEmptyState;
class ExpensesController;
class ExpensesListModel;
class FilterLaunchButton;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
struct RemoteExpense;

// The expenses section: list pane with totals, search and filters, the
// selected expense's detail beside it, and the editor in place of both.
// Holds no expense data: everything comes from the shell's controller.
class ExpensesListView : public QWidget
{
    Q_OBJECT
public:
    ExpensesListView(ExpensesController& controller, AuthSession& session, QWidget* parent = nullptr);
    ~ExpensesListView() override;

    // "Nuevo" (nullopt) or the detail's "Editar".
    void openEditor(const std::optional<RemoteExpense>& expense);
    bool isEditing() const;
    // The count line under the title.
    QString countText() const;
    // The filter sheet (parented to the window), opened by the filter button.
    void openFilters();

    // The colour of the window behind the panes (the sections' page colour).
    static QColor windowBackground(bool dark);
    static QColor headerBand(bool dark);
    static QColor cardFill(bool dark);
    static QColor cardBorder(bool dark);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildMaster();
    void reload();
    void refresh();
    void refreshDetail();
    void applyPalette();
    void closeEditor();

    ExpensesController& m_vm;
    AuthSession& m_session;
    QStackedWidget* m_modes = nullptr;
    QSplitter* m_split = nullptr;
    QLabel* m_count = nullptr;
    FilterLaunchButton* m_filterButton = nullptr;
    QPushButton* m_create = nullptr;
    QLabel* m_totalValue = nullptr;
    QLabel* m_paidValue = nullptr;
    QLabel* m_dueValue = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_spinner = nullptr;
    ExpenseEmptyState* m_errorState = nullptr;
    ExpenseEmptyState* m_emptyState = nullptr;
    QWidget* m_listPage = nullptr;
    QListView* m_list = nullptr;
    ExpensesListModel* m_model = nullptr;
    QPushButton* m_more = nullptr;
    QWidget* m_detailHost = nullptr;
    QPointer<QWidget> m_detail;
    std::optional<qint64> m_detailId;
    QPointer<QWidget> m_editor;
};
