#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class AuthSession;
class QAbstractItemDelegate;
class OrbelCalendarField;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class ReportCatalogModel;
class ReportSurface;
class ReportsController;

// The reports section: the catalogue on the leading side, the selected
// report on the trailing side (title, date range, refresh, the loading and
// offline banners, then a loading card, the error, the empty state or the
// report's dashboard, chosen by what its table holds). Owns its controller:
// made when the section shows, gone when it is left; every load resumes
// only while the screen lives.
class ReportsHubView : public QWidget
{
    Q_OBJECT
public:
    explicit ReportsHubView(AuthSession& session, QWidget* parent = nullptr);
    ~ReportsHubView() override;

    ReportsController* controller() const { return m_vm; }
    QString selectedBreakdownID() const { return m_selectedBreakdownID; }
    // Which of the detail's pages shows: "loading", "error", "empty" or "report".
    QString contentPage() const;
    // True while part of the shown report still waits for its turn to be built.
    bool building() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> start();
    // Leaves what is shown for a screen built again in its place.
    void keepState();
    void filterReportsByPermission();
    void pick(int row);
    void refresh();
    void reloadCatalog();
    void syncCatalog();
    void syncHeader();
    void syncBanners();
    void syncContent();
    // The report's views for the table: the page now, its parts (cards,
    // trend, grid) each in a later turn of the event loop.
    void rebuildReport();
    void buildNextPart();
    QWidget* makeGrid();
    void appendGrid(QWidget* grid);
    void applyPalette();
    bool dark() const;

    AuthSession& m_session;
    ReportsController* m_vm = nullptr;
    ReportCatalogModel* m_catalog = nullptr;
    QTimer* m_stage = nullptr;
    QList<std::function<void()>> m_parts;
    QString m_selectedBreakdownID = QStringLiteral("products");
    bool m_started = false;
    int m_builtWidth = 0;
    bool m_builtDark = false;
    bool m_applyingPalette = false;

    ReportSurface* m_sidebar = nullptr;
    ReportSurface* m_sidebarHeader = nullptr;
    QLabel* m_catalogTitle = nullptr;
    QToolButton* m_catalogRefresh = nullptr;
    QStackedWidget* m_sidebarStack = nullptr;
    QLabel* m_catalogError = nullptr;
    // Why the stored list stands: the server refused the new one.
    QLabel* m_catalogKept = nullptr;
    QListView* m_list = nullptr;
    QAbstractItemDelegate* m_catalogRows = nullptr; // the list's rows
    ReportSurface* m_divider = nullptr;
    ReportSurface* m_detailHeader = nullptr;
    QLabel* m_title = nullptr;
    OrbelCalendarField* m_fromField = nullptr;
    OrbelCalendarField* m_toField = nullptr;
    QPushButton* m_refresh = nullptr;
    ReportSurface* m_progressBanner = nullptr;
    ReportSurface* m_offlineBanner = nullptr;
    QLabel* m_offlineTime = nullptr;
    QLabel* m_keptReason = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_loadingPage = nullptr;
    // A load has begun since the hub opened: only then may it say "empty".
    bool m_sawLoading = false;
    ReportSurface* m_loadingCard = nullptr;
    QLabel* m_errorLabel = nullptr;
    QWidget* m_emptyPage = nullptr;
    QScrollArea* m_reportScroll = nullptr;
    QPointer<QWidget> m_report;
};
