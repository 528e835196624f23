/*
 * Loads the analyses linked to the current job and unlinks single ones, reporting through signals.
 * setJob() empties the list and starts loadPanicReports(); unlinkPanic() posts the change and
 * awaits that same load before it lifts the busy mark. Both coroutines keep the job id they
 * started with and compare it with m_job after a wait, because the job can change or the
 * controller can be destroyed meanwhile.
 */
#include "RepairPanicController.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "ui/AppNav.h"
#include "ui/L10n.h"

#include <QPointer>

#include <QCoro/QCoroCore>

RepairPanicController::RepairPanicController(AuthSession& session, AppNav& nav, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_nav(nav)
{
}

QStringList RepairPanicController::permissions()
{
    return {QStringLiteral("panic_analyzer.analyze"), QStringLiteral("panic_analyzer.view_history")};
}

bool RepairPanicController::mayView() const
{
    return m_session.canAny(permissions());
}

void RepairPanicController::setJob(const RepairJob& job)
{
    // m_hasJob makes the first call count as a change even when the job's id equals that of the
    // default m_job.
    const bool changed = !m_hasJob || job.id != m_job.id;
    // busy() compares against m_job, so it is read before m_job is replaced. With an unlink
    // running for job 7, a move to job 8 turns it from true to false, and a return to 7 before the
    // reply turns it true again; m_busyJob stays 7 throughout.
    const bool wasBusy = busy();
    m_job = job;
    m_hasJob = true;
    if (!changed)
        return;
    // The previous job's analyses are not this one's: empty until loaded.
    setReports({});
    if (wasBusy != busy())
        Q_EMIT busyChanged();
    QCoro::connect(loadPanicReports(), this, [] {});
}

bool RepairPanicController::busy() const
{
    return m_busyJob && m_hasJob && *m_busyJob == m_job.id;
}

void RepairPanicController::setReports(const QList<QJsonObject>& reports)
{
    if (reports == m_reports)
        return;
    m_reports = reports;
    Q_EMIT reportsChanged();
}

// Signals only when the answer of busy() changes: setting or clearing the mark of a job that is
// not shown stays silent.
void RepairPanicController::setBusyJob(std::optional<qint64> jobId)
{
    const bool before = busy();
    m_busyJob = jobId;
    if (before != busy())
        Q_EMIT busyChanged();
}

QCoro::Task<> RepairPanicController::loadPanicReports()
{
    QPointer<RepairPanicController> self(this);
    const qint64 jobId = m_job.id;
    const std::optional<QString> token = m_session.accessToken();
    if (!mayView() || jobId <= 0 || !token) {
        setReports({});
        co_return;
    }
    // The pointer is tested first, since m_job cannot be read once the controller is gone.
    const auto stale = [&self, jobId] { return !self || self->m_job.id != jobId; };

    const QString path = QStringLiteral("panic-analyzer/job-sheet/") + QString::number(jobId);
    const APIClient::Query none;
    // The card's controller goes with each job sheet's page: its reads go too.
    const QObject* owner = this;
    try {
        const QJsonObject reply = co_await APIClient::shared().getJSON(path, none, *token, owner);
        if (stale())
            co_return;
        const QList<QJsonObject> linked = JSONValue::toArray(reply.value(QStringLiteral("data")));
        // Linked analyses are taken whatever "success" says. An empty list is believed only when
        // "success" is true; otherwise the history is asked.
        if (!linked.isEmpty()) {
            setReports(linked);
            co_return;
        }
        if (JSONValue::toBool(reply.value(QStringLiteral("success"))).value_or(false)) {
            setReports({});
            co_return;
        }
    } catch (...) {
        // Falls back to the history below.
    }
    // Needed again here: an exception skips the check inside the block above.
    if (stale())
        co_return;

    const QString historyPath = QStringLiteral("panic-analyzer/history");
    try {
        const QJsonObject reply = co_await APIClient::shared().getJSON(historyPath, none, *token, owner);
        if (stale())
            co_return;
        QList<QJsonObject> mine;
        for (const QJsonObject& analysis : JSONValue::toArray(reply.value(QStringLiteral("data")))) {
            // A row without a readable "job_sheet_id" gives no value, which never equals jobId, so
            // it is left out.
            if (JSONValue::toInt(analysis.value(QStringLiteral("job_sheet_id"))) == jobId)
                mine.append(analysis);
        }
        setReports(mine);
    } catch (...) {
        // The list stays as it was; loading shows no failure.
    }
}

QCoro::Task<> RepairPanicController::unlinkPanic(qint64 analysisId)
{
    QPointer<RepairPanicController> self(this);
    const std::optional<QString> token = m_session.accessToken();
    if (!token)
        co_return;
    const qint64 jobId = m_job.id;
    // Set before the first wait, so the rows are redrawn with their unlink buttons disabled before
    // the click returns.
    setBusyJob(jobId);
    const QString path = QStringLiteral("panic-analyzer/history/") + QString::number(analysisId) + QStringLiteral("/unlink-job-sheet");
    const QJsonObject body;
    const WriteOutcome written = co_await APIClient::shared().post(path, body, *token);
    if (!self)
        co_return;
    if (!written.accepted()) {
        const QString failure = written.message();
        // The mark may have passed to another job: if an unlink for job 8 began while this one ran
        // for job 7, m_busyJob is 8 and has to stay until that one ends.
        if (m_busyJob == jobId)
            setBusyJob(std::nullopt);
        // Another job's page does not show this job's failure.
        if (m_job.id == jobId)
            Q_EMIT errorOccurred(failure);
        co_return;
    }
    // Awaited with the busy mark still set, so the buttons stay disabled until the list has been
    // renewed.
    if (m_job.id == jobId)
        co_await loadPanicReports();
    if (!self)
        co_return;
    if (m_busyJob == jobId)
        setBusyJob(std::nullopt);
}

void RepairPanicController::openReport(qint64 analysisId)
{
    m_nav.openPanicReport(analysisId);
}

void RepairPanicController::openPanicPane()
{
    m_nav.setRepairHub(RepairHubPane::panic);
}

std::optional<qint64> RepairPanicController::analysisId(const QJsonObject& analysis)
{
    return JSONValue::toInt(analysis.value(QStringLiteral("id")));
}

QString RepairPanicController::title(const QJsonObject& analysis)
{
    const QString model = JSONValue::toString(analysis.value(QStringLiteral("device_model"))).value_or(QString());
    return model.isEmpty() ? L10n::t(QStringLiteral("rjd.panicReport")) : model;
}

QString RepairPanicController::findings(const QJsonObject& analysis)
{
    // A missing or unreadable count is shown as zero findings.
    const qint64 count = JSONValue::toInt(analysis.value(QStringLiteral("match_count"))).value_or(0);
    return L10n::count(QStringLiteral("rjd.findings"), count);
}
