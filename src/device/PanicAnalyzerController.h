#pragma once

#include "device/PanicHistoryRow.h"
#include "device/PanicIPhoneBridge.h"

#include "store/LocalContact.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AuthSession;
class PanicUSBMonitor;
namespace ExamPrintTemplate {
struct Context;
}

// The panic analyzer screen's state and work, without widgets: the server
// status, the customer list, the panic log and its sources (file, phone,
// typing), the analysis request and its report, the USB exam and its marks,
// the write of the exam into a job sheet, the printed inspection, the history
// and the job sheet links. Main thread. Every coroutine resumes only while
// the controller lives; the view that owns it starts them.
class PanicAnalyzerController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QString logText READ logText WRITE setLogText NOTIFY logTextChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString banner READ bannerText NOTIFY bannerChanged)
    Q_PROPERTY(bool bannerOK READ bannerOK NOTIFY bannerChanged)

public:
    explicit PanicAnalyzerController(AuthSession& session, QObject* parent = nullptr);
    ~PanicAnalyzerController() override;

    static QString analyzePermission() { return QStringLiteral("panic_analyzer.analyze"); }
    static QStringList defaultChips();

    AuthSession& session() const { return m_session; }
    PanicUSBMonitor* usb() const { return m_usb; }

    // -- state --
    int tab() const { return m_tab; }
    void setTab(int tab);
    QString logText() const;
    // Replaces the log (a file, a pull, a test); logTextChanged tells the
    // editor to show it.
    void setLogText(const QString& text);
    // The editor changed its text: nothing is copied now; the text is read
    // through `reader` when someone asks for it. logTextEdited follows.
    void noteLogTextEdited(std::function<QString()> reader);
    QString filename() const { return m_filename; }
    QString chip() const { return m_chip; }
    void setChip(const QString& chip);
    QStringList chips() const { return m_chips; }
    qint64 contactId() const { return m_contactId; }
    // Chooses the customer and reloads that customer's job sheets.
    void setContactId(qint64 id);
    const QList<LocalContact>& contacts() const { return m_contacts; }
    qint64 jobId() const { return m_jobId; }
    void setJobId(qint64 id);
    const QList<QJsonObject>& jobs() const { return m_jobs; }
    bool busy() const { return m_busy; }
    bool usbBusy() const { return m_usbBusy; }
    bool examBusy() const { return m_examBusy; }
    std::optional<QString> banner() const { return m_banner; }
    QString bannerText() const { return m_banner.value_or(QString()); }
    bool bannerOK() const { return m_bannerOK; }
    const QList<QJsonObject>& matches() const { return m_matches; }
    QString excerpt() const { return m_excerpt; }
    QString metaModel() const { return m_metaModel; }
    QString metaOS() const { return m_metaOS; }
    QString metaChip() const { return m_metaChip; }
    qint64 analysisId() const { return m_analysisId; }
    const QList<QJsonObject>& history() const { return m_history; }
    int patternCount() const { return m_patternCount; }
    bool usbAllowed() const { return m_usbAllowed; }
    QString lastAutoPullUDID() const { return m_lastAutoPullUDID; }
    QString historyQuery() const { return m_historyQuery; }
    void setHistoryQuery(const QString& query);
    qint64 linkingId() const { return m_linkingId; }
    void setLinkingId(qint64 id);
    const std::optional<PanicIPhoneBridge::Exam>& exam() const { return m_exam; }
    const QHash<QString, QString>& hardware() const { return m_hardware; }
    // A chip of a check row: sets the mark (also to the same value).
    void setMark(const QString& id, const QString& state);

    bool canAnalyze() const;
    // The chosen customer: kept when a later search no longer lists it.
    std::optional<LocalContact> selectedContact() const;
    // The history cards after the search text.
    QList<PanicHistoryRow> filteredHistory() const;

    // -- work --
    // The customers matching `search` (all for empty), at most 400, without
    // the walk-in customer; the store is asked, so every customer can be
    // found, not only the first 400.
    void reloadContacts(const QString& search = {});
    // Status, history, job sheets, then the focused analysis if any.
    QCoro::Task<> startUp(std::optional<qint64> focusId);
    QCoro::Task<> loadStatus();
    QCoro::Task<> autoCaptureIfNeeded();
    QCoro::Task<> analyze();
    void applyResult(const QJsonObject& reply);
    // Loads a picked file (read off the main thread).
    QCoro::Task<> openFile(QString path);
    QCoro::Task<> pullUSB(bool manual);
    QCoro::Task<> runExam();
    void seedHardware();
    QString hardwareReport() const;
    // The text sent as the job sheet's update note.
    QString examUpdateText() const;
    QCoro::Task<> applyExamToJob();
    // The printout's inputs, and the print itself (invoice role).
    ExamPrintTemplate::Context printContext(const std::optional<PanicIPhoneBridge::Exam>& exam) const;
    QString printTitle(const std::optional<PanicIPhoneBridge::Exam>& exam) const;
    void printExam(const std::optional<PanicIPhoneBridge::Exam>& exam);
    QCoro::Task<> loadHistory();
    QCoro::Task<> searchJobs();
    QCoro::Task<> openReport(qint64 id);
    QCoro::Task<> linkJob(qint64 id);
    QCoro::Task<> unlinkJob(qint64 id);

    // Whether a USB pull or exam may use the phone while the status is
    // unknown (tests and the job sheet wizard set it).
    void setUsbAllowedForTest(bool allowed);
    // Replaces the folder of synced phone logs (tests).
    void setLogFolder(const QString& folder) { m_logFolder = folder; }

Q_SIGNALS:
    void tabChanged();
    void logTextChanged();
    void logTextEdited();
    void filenameChanged();
    void chipsChanged();
    void selectionChanged(); // contact, job sheet, chip
    void contactsChanged();
    void jobsChanged();
    void busyChanged(); // busy, usbBusy, examBusy
    void bannerChanged();
    void reportChanged();
    void statusChanged(); // patternCount, usbAllowed
    void historyChanged(); // history, query, linkingId
    void examChanged();    // exam, hardware

private:
    // autoCaptureIfNeeded in a task of its own.
    void startAutoCapture();
    void setBanner(const std::optional<QString>& text, bool ok);
    void setBusy(bool* flag, bool value);
    std::optional<QString> token() const;
    // A GET whose failure is only logged (under `what`): nothing when signed
    // out or on failure. The caller checks its own guard after the await.
    QCoro::Task<std::optional<QJsonObject>> quietGet(QString path, QMap<QString, QString> query, const char* what);

    AuthSession& m_session;
    PanicUSBMonitor* m_usb = nullptr;
    QString m_logFolder;

    int m_tab = 0;
    mutable QString m_logText;
    mutable std::function<QString()> m_logReader;
    QString m_filename;
    QString m_chip;
    QStringList m_chips;
    qint64 m_contactId = 0;
    std::optional<LocalContact> m_chosenContact;
    QList<LocalContact> m_contacts;
    qint64 m_jobId = 0;
    QList<QJsonObject> m_jobs;
    bool m_busy = false;
    bool m_usbBusy = false;
    bool m_examBusy = false;
    std::optional<QString> m_banner;
    bool m_bannerOK = false;
    QList<QJsonObject> m_matches;
    QString m_excerpt;
    QString m_metaModel;
    QString m_metaOS;
    QString m_metaChip;
    qint64 m_analysisId = 0;
    QList<QJsonObject> m_history;
    QList<PanicHistoryRow> m_historyRows;
    int m_patternCount = 0;
    bool m_usbAllowed = false;
    QString m_lastAutoPullUDID;
    QString m_historyQuery;
    qint64 m_linkingId = 0;
    std::optional<PanicIPhoneBridge::Exam> m_exam;
    QHash<QString, QString> m_hardware;
};
