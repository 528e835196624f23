#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class AppNav;
class AuthSession;
class FilterLaunchButton;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;
class RepairFiltersSheet;
class RepairJobDetailController;
class RepairJobDetailView;
class RepairListController;
class RepairListModel;
class RepairVM;

// The repair section: a hub whose chips switch between the job sheets and
// the panic analyzer. The job sheets pane lists the sheets (title, filters,
// counters, search, cards) beside the selected sheet's page; the new-sheet
// wizard and the edit sheet take the place of both. Holds no data: the
// shell's RepairVM does, the screen state lives in RepairListController.
class RepairListView : public QWidget
{
    Q_OBJECT
public:
    RepairListView(RepairVM& vm, AuthSession& session, AppNav& nav, QWidget* parent = nullptr);
    ~RepairListView() override;

    RepairListController* controller() const { return m_controller; }
    // The job sheet page's controller (kept while the hub lives, so the
    // page's state survives a change of row) and the page, once a sheet was
    // selected.
    RepairJobDetailController* detailController() const { return m_detailController; }
    RepairJobDetailView* detailPage() const;
    // The filters sheet, opened by the filter button (window-modal).
    void openFilters();
    // The colours of the page and the header band.
    static QColor pageBackground(bool dark);
    static QColor headerBand(bool dark);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildChips();
    QWidget* buildJobs();
    QWidget* buildMaster();
    QWidget* buildPanicPane(QWidget* parent);
    QWidget* buildEditorPane(QWidget* parent);
    QWidget* buildEditSheetPane(QWidget* parent);
    QWidget* buildDetail(QWidget* parent);
    void refresh();
    void refreshContent();
    void refreshDetail();
    void refreshTiles();
    void applyPalette();

    RepairVM& m_vm;
    RepairListController* m_controller = nullptr;
    QWidget* m_chips = nullptr;
    QPushButton* m_jobsChip = nullptr;
    QPushButton* m_panicChip = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_jobs = nullptr;
    QPointer<QWidget> m_panicPane;
    QPointer<QWidget> m_editorPane;
    QPointer<QWidget> m_editPane;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    // How the label of the sheet just saved printed (hidden after paper).
    QLabel* m_printNotice = nullptr;
    FilterLaunchButton* m_filterButton = nullptr;
    QPushButton* m_newButton = nullptr;
    QList<QAbstractButton*> m_tiles;
    QLineEdit* m_search = nullptr;
    QStackedWidget* m_listArea = nullptr;
    QLabel* m_emptyHeadline = nullptr;
    QLabel* m_emptyDetail = nullptr;
    QListView* m_list = nullptr;
    RepairListModel* m_model = nullptr;
    QPushButton* m_loadMore = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    QPointer<QWidget> m_detail;
    RepairJobDetailController* m_detailController = nullptr;
    QPointer<RepairJobDetailView> m_page;
    std::optional<qint64> m_detailId;
    QPointer<RepairFiltersSheet> m_filters;
    bool m_appeared = false;
};
