#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class AppNav;
class AuthSession;
class OrbelSelect;
class PanicAnalyzerController;
class PanicHistoryDelegate;
class PanicHistoryModel;
class PanicLogBox;
class PanicReportPane;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The panic analyzer screen of the repair section: header with the server's
// pattern count and the USB badge, the message banner, the analysis tab (the
// input form beside the report pane) and the history tab (search, cards,
// links to job sheets). Built fresh each time the repair hub shows its panic
// pane; it starts the USB monitor while shown and opens the analysis named by
// AppNav::panicFocusId. All state and work live in its controller.
class PanicAnalyzerView : public QWidget
{
    Q_OBJECT
public:
    PanicAnalyzerView(AuthSession& session, AppNav& nav, QWidget* parent = nullptr);
    ~PanicAnalyzerView() override;

    PanicAnalyzerController& controller() const { return *m_controller; }

    // Replaces the open panel (tests): returns the chosen path, empty for
    // cancel.
    using FileChooser = std::function<QString(QWidget*)>;
    static void setFileChooser(FileChooser chooser);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildAnalyzer();
    QWidget* buildForm();
    QWidget* buildHistory();
    QFrame* group(const QString& title, const QString& symbol, QWidget* content, QWidget* parent);

    void pickFile();
    void openLinkPopover(qint64 historyId, const QRect& anchor);
    void refreshHeader();
    void refreshBanner();
    void refreshTabs();
    void refreshForm();
    void refreshChoices();
    void refreshHistory();
    void applyScheme();

    AppNav& m_nav;
    PanicAnalyzerController* m_controller = nullptr;
    bool m_started = false;

    QLabel* m_patterns = nullptr;
    QFrame* m_badge = nullptr;
    QLabel* m_badgeDot = nullptr;
    QLabel* m_badgeName = nullptr;
    QLabel* m_badgeDetail = nullptr;
    QLabel* m_banner = nullptr;
    QPushButton* m_analyzeTab = nullptr;
    QPushButton* m_historyTab = nullptr;
    QStackedWidget* m_pages = nullptr;

    QWidget* m_formPane = nullptr;
    OrbelSelect* m_customerSelect = nullptr;
    OrbelSelect* m_jobSelect = nullptr;
    OrbelSelect* m_chipSelect = nullptr;
    QPushButton* m_fileButton = nullptr;
    QPushButton* m_usbButton = nullptr;
    QPushButton* m_examButton = nullptr;
    QLabel* m_connectedLine = nullptr;
    QLabel* m_fileLabel = nullptr;
    PanicLogBox* m_logBox = nullptr;
    QPushButton* m_saveExamButton = nullptr;
    QPushButton* m_analyzeButton = nullptr;
    PanicReportPane* m_report = nullptr;

    QLineEdit* m_historySearch = nullptr;
    QLabel* m_historyCount = nullptr;
    QStackedWidget* m_historyStack = nullptr;
    QListView* m_historyList = nullptr;
    PanicHistoryModel* m_historyModel = nullptr;
    PanicHistoryDelegate* m_historyDelegate = nullptr;
    QPointer<QFrame> m_linkPopover;
};
