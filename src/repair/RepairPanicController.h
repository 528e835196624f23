#pragma once

#include "RepairJob.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class AuthSession;
class AppNav;

// The job sheet page's linked panic analyses: fetched from the server for the
// job shown (nothing is stored), opened in the panic analyzer or unlinked.
// Every load and unlink is tagged with the job it started for: a reply that
// arrives after the page moved to another job sheet is dropped. Main thread.
class RepairPanicController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    RepairPanicController(AuthSession& session, AppNav& nav, QObject* parent = nullptr);

    // "panic_analyzer.analyze", "panic_analyzer.view_history".
    static QStringList permissions();
    // The user holds one of the panic permissions (else the card is not shown).
    bool mayView() const;

    // Shows another job sheet; a new id starts a load (the first call too).
    void setJob(const RepairJob& job);
    const RepairJob& job() const { return m_job; }

    QList<QJsonObject> reports() const { return m_reports; }
    // An unlink for the job shown is running: every "Desvincular" waits.
    bool busy() const;

    // The job's analyses: the job sheet route, else the history filtered by
    // "job_sheet_id"; a failed history keeps the list. Nothing is shown.
    QCoro::Task<> loadPanicReports();
    // Unlinks one analysis and reloads; a failure goes to errorOccurred.
    QCoro::Task<> unlinkPanic(qint64 analysisId);
    // "Ver informe": the repair section's panic pane, on that analysis.
    void openReport(qint64 analysisId);
    // "Abrir Panic": the repair section's panic pane.
    void openPanicPane();

    // Readers of one analysis. The id is absent when it has no usable "id":
    // such a row offers neither "Ver informe" nor "Desvincular".
    static std::optional<qint64> analysisId(const QJsonObject& analysis);
    static QString title(const QJsonObject& analysis);
    static QString findings(const QJsonObject& analysis);

Q_SIGNALS:
    void reportsChanged();
    void busyChanged();
    // A failed unlink, in the user's words, for the page's message line.
    void errorOccurred(const QString& message);

private:
    void setReports(const QList<QJsonObject>& reports);
    void setBusyJob(std::optional<qint64> jobId);

    AuthSession& m_session;
    AppNav& m_nav;
    RepairJob m_job;
    bool m_hasJob = false;
    QList<QJsonObject> m_reports;
    std::optional<qint64> m_busyJob; // the job an unlink runs for
};
