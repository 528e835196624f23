/*
 * Turns a catalogue of reports and one selected report into state that the hub screen follows
 * through signals. loadCatalog fills the list from the stored copy and then from the server, and
 * hands its first choice to loadData, which shows stored figures before it asks for fresh ones.
 * Both are coroutines that resume on the main thread, while their lambdas run on one worker and
 * capture copies instead of the controller. After each wait they check that the controller still
 * exists before touching a member. A generation number decides which of several overlapping loads
 * may change what is shown.
 */
#include "ReportsController.h"

#include "ReportParsing.h"
#include "ReportSnapshots.h"
#include "ReportFetch.h"
#include "ReportVisuals.h"
#include "backend/APIClient.h"
#include "backend/ErrorText.h"
#include "backend/WriteOutcome.h"
#include "core/TextLimit.h"
#include "ui/L10n.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>

namespace {

QThreadPool& workPool()
{
    return ReportsController::workQueue();
}

// A table as the screens take it: parsed, with the trend already sampled,
// so the main thread only builds widgets.
ReportTable forScreen(ReportTable table)
{
    // The parameter is already a copy, so preparing it leaves the caller's table alone.
    ReportVisuals::prepare(table);
    return table;
}

struct Cached
{
    ReportTable table;
    std::optional<QDateTime> date;
};

// The days a load asks for, as its snapshot keeps them.
QString periodOf(const QDateTime& from, const QDateTime& to)
{
    // Built from the very query the server gets, so only the local days count: 1 to 31 March 2024
    // gives "2024-03-01/2024-03-31", whatever the times of day.
    const QMap<QString, QString> query = ReportsController::rangeQuery(from, to);
    return query.value(QStringLiteral("start_date")) + QLatin1Char('/') + query.value(QStringLiteral("end_date"));
}

// The stored figures of a report, when they cover `range`: another
// period's figures never stand under this one's dates.
std::optional<Cached> readSnapshot(const QString& key, const QString& range)
{
    // The range is compared first, so a mismatch costs no read of the object. loadData stores
    // figures and range within one task on this same worker, so this read cannot run between the
    // two.
    if (ReportSnapshots::cachedRange(key) != range)
        return std::nullopt;
    const std::optional<QJsonObject> stored = ReportSnapshots::readObject(key);
    if (!stored)
        return std::nullopt;
    return Cached{forScreen(ReportParsing::parseTable(*stored)), ReportSnapshots::cachedDate(key)};
}

// The catalogue the server sent, or its refusal.
struct Catalog
{
    QList<APIReport> reports;
    // When set, `reports` is empty and nothing was stored.
    std::optional<QString> refusal;
};

// The outcome of a reply the worker has handled. With `error` set the table is empty.
struct Fresh
{
    ReportTable table;
    std::optional<QString> error;
};

// What stands in when the server gave no usable figures. `date` comes from a snapshot only;
// figures built locally leave it unset.
struct Offline
{
    ReportTable table;
    bool fromSnapshot = false;
    std::optional<QDateTime> date;
};

} // namespace

ReportsController::ReportsController(QObject* parent)
    : QObject(parent)
    , m_to(QDateTime::currentDateTime())
{
    // A day the earlier month lacks becomes that month's last: 31 March goes back to 28 or 29
    // February.
    m_from = m_to.addMonths(-1);
    // An invalid start would put an empty date in the query, so the range shrinks to the one day
    // of `m_to`.
    if (!m_from.isValid())
        m_from = m_to;
}

ReportsController::~ReportsController() = default;

void ReportsController::setReports(const QList<APIReport>& reports)
{
    // The hub answers this signal at once by filtering the list, which may call setReports again.
    // After this returns, `m_reports` can be shorter than `reports`, or empty, so callers look at
    // the member again.
    m_reports = reports;
    Q_EMIT reportsChanged();
}

// Needs a non-empty list; both callers check that first. A preferred id that is not listed falls
// back to the first entry.
APIReport ReportsController::firstChoice() const
{
    for (const APIReport& report : m_reports) {
        if (!m_preferredId.isEmpty() && report.id == m_preferredId)
            return report;
    }
    return m_reports.first();
}

// Starts no load. A load under way for another report stops being current the moment the id
// differs.
void ReportsController::setSelected(const std::optional<APIReport>& report)
{
    m_selected = report;
    Q_EMIT selectedChanged();
}

void ReportsController::setFrom(const QDateTime& from)
{
    // An unchanged date sends no signal. A new one only waits here until the next loadData reads
    // it.
    if (from == m_from)
        return;
    m_from = from;
    Q_EMIT rangeChanged();
}

void ReportsController::setTo(const QDateTime& to)
{
    if (to == m_to)
        return;
    m_to = to;
    Q_EMIT rangeChanged();
}

void ReportsController::setTable(const ReportTable& table)
{
    // Signals even for an equal table, and the hub then tears down its report page and builds it
    // again.
    m_table = table;
    Q_EMIT tableChanged();
}

void ReportsController::setCatalogError(const std::optional<QString>& message)
{
    m_catalogError = message;
    Q_EMIT errorsChanged();
}

void ReportsController::setDataError(const std::optional<QString>& message)
{
    m_dataError = message;
    Q_EMIT errorsChanged();
}

void ReportsController::setKeptReason(const std::optional<QString>& message)
{
    m_keptReason = message;
    Q_EMIT errorsChanged();
}

void ReportsController::setLoadingCatalog(bool on)
{
    m_loadingCatalog = on;
    Q_EMIT flagsChanged();
}

void ReportsController::setLoadingData(bool on)
{
    m_loadingData = on;
    Q_EMIT flagsChanged();
}

void ReportsController::setShowingCachedData(bool on)
{
    m_showingCachedData = on;
    Q_EMIT flagsChanged();
}

void ReportsController::setLastUpdated(const std::optional<QDateTime>& when)
{
    m_lastUpdated = when;
    Q_EMIT lastUpdatedChanged();
}

QMap<QString, QString> ReportsController::rangeQuery(const QDateTime& from, const QDateTime& to)
{
    // The day is the local one: 23:30 UTC on 31 May is 1 June on a computer two hours ahead.
    const QString format = QStringLiteral("yyyy-MM-dd");
    return {{QStringLiteral("start_date"), from.toLocalTime().date().toString(format)},
            {QStringLiteral("end_date"), to.toLocalTime().date().toString(format)},
            {QStringLiteral("per_page"), QStringLiteral("200")}};
}

// One worker for decoding, parsing and the key/value table: loads queue up
// behind each other instead of competing for the store.
QThreadPool& ReportsController::workQueue()
{
    // Made on first use and not deleted, so no static destructor can take the pool away from a
    // running task.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setObjectName(QStringLiteral("ReportWork"));
        // A single thread also keeps snapshot reads and writes from overlapping.
        p->setMaxThreadCount(1);
        // A negative expiry keeps the thread alive between loads.
        p->setExpiryTimeout(-1);
        // A report still being parsed or stored as the program ends (the
        // window closed mid-load) would run on with the locale's and the
        // store's statics being destroyed: it ends first.
        qAddPostRoutine(&ReportsController::finishBackgroundWork);
        return p;
    }();
    return *pool;
}

void ReportsController::finishBackgroundWork()
{
    // Without a timeout this also waits for queued tasks. Called from a task on the pool, it would
    // wait for itself.
    workQueue().waitForDone();
}

QCoro::Task<> ReportsController::loadCatalog(std::optional<QString> token)
{
    // Becomes null when the controller is destroyed during a wait.
    QPointer<ReportsController> self(this);
    bool selectedStored = false;
    if (m_reports.isEmpty()) {
        QFuture<std::optional<QList<APIReport>>> stored = QtConcurrent::run(&workPool(), [] {
            const auto object = ReportSnapshots::readObject(QString::fromLatin1(ReportSnapshots::catalogKey));
            return object ? std::optional(ReportParsing::parseCatalog(*object)) : std::nullopt;
        });
        const std::optional<QList<APIReport>> parsed = co_await stored;
        if (!self)
            co_return;
        // Looked at again because another load may have filled the list during the wait.
        if (parsed && m_reports.isEmpty()) {
            setReports(*parsed);
            if (!m_selected && !m_reports.isEmpty()) {
                setSelected(firstChoice());
                selectedStored = true;
            }
        }
    }

    if (!token || token->isEmpty()) {
        // With stored reports to show, a missing token is no error.
        if (m_reports.isEmpty())
            setCatalogError(QStringLiteral("Inicie sesión para cargar los informes."));
        if (m_selected)
            co_await loadData(token);
        co_return;
    }

    // The report picked from the stored catalogue loads beside the
    // catalogue's refresh: its stored copy shows at once, and the screen
    // never stands on an empty report it did not load.
    if (selectedStored)
        QCoro::connect(loadData(token), this, [] {});
    setLoadingCatalog(true);
    setCatalogError(std::nullopt);
    const QString path = QStringLiteral("reports/catalog");
    const APIClient::Query noQuery;
    // Path, query and bearer are locals of the coroutine, so they live on while the request is
    // suspended.
    const QString bearer = *token;
    std::optional<QJsonObject> reply;
    std::exception_ptr failure;
    try {
        QCoro::Task<QJsonObject> request = APIClient::shared().getJSON(path, noQuery, bearer, this);
        reply = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    std::optional<QString> refusal;
    QList<APIReport> parsed;
    if (reply) {
        const QJsonObject body = *reply;
        // A catalogue refused inside a 200 ("Licencia vencida") lists
        // nothing: the stored one stays, with the server's words.
        QFuture<Catalog> work = QtConcurrent::run(&workPool(), [body] {
            // Cut before anything else, so the refusal's words, the stored copy and the parsed
            // list come from the same body.
            const QJsonObject cut = TextLimit::cutTexts(body);
            if (auto words = WriteOutcome::readRefusalOf(cut, L10n::t(QStringLiteral("rpt.refused"))))
                return Catalog{{}, words};
            ReportSnapshots::cacheJSON(cut, QString::fromLatin1(ReportSnapshots::catalogKey));
            return Catalog{ReportParsing::parseCatalog(cut), std::nullopt};
        });
        const Catalog catalog = co_await work;
        if (!self)
            co_return;
        refusal = catalog.refusal;
        parsed = catalog.reports;
    }
    if (refusal) {
        setCatalogError(*refusal);
    } else if (reply) {
        setReports(parsed);
        // With a report already selected its figures are not asked for again. Otherwise the load
        // is awaited, so the catalogue counts as loading until the first figures are in.
        if (!m_reports.isEmpty() && !m_selected) {
            setSelected(firstChoice());
            co_await loadData(token);
            if (!self)
                co_return;
        }
    } else {
        // Without a reply the catch above has run, so `failure` is set. The list stays as it was.
        setCatalogError(errorText(failure));
    }
    setLoadingCatalog(false);
}

QCoro::Task<> ReportsController::loadData(std::optional<QString> token)
{
    if (!m_selected)
        co_return;
    QPointer<ReportsController> self(this);
    // A copy, since the selection may change during any wait below.
    const APIReport report = *m_selected;
    // If load 1 is still waiting when load 2 starts, the member holds 2 and load 1 no longer
    // matches: its reply is stored but not shown.
    const quint64 generation = ++m_generation;
    const QString range = periodOf(m_from, m_to);
    // Another report's figures, or another period's, must never stand under
    // this report's title and dates.
    if (report.id != m_shownReportId || range != m_shownRange) {
        // Reloading the same report for the same days skips this, so its figures stay up
        // meanwhile.
        setTable(ReportTable());
        setLastUpdated(std::nullopt);
        m_shownReportId = report.id;
        m_shownRange = range;
    }
    setLoadingData(true);
    setDataError(std::nullopt);
    setKeptReason(std::nullopt);
    setShowingCachedData(false);

    // The key names the report, not the days, so the stored range has to tell which period the
    // figures cover.
    const QString key = ReportSnapshots::snapshotKey(report.id);
    const QDateTime from = m_from;
    const QDateTime to = m_to;
    m_loadedFrom = from;
    m_loadedTo = to;
    const APIClient::Query query = rangeQuery(from, to);
    // Reads members through `this`, so call it only after `self` has been checked.
    const auto isCurrent = [this, generation, id = report.id] {
        return generation == m_generation && m_selected && m_selected->id == id;
    };

    QFuture<std::optional<Cached>> snapshotRead = QtConcurrent::run(&workPool(), [key, range] { return readSnapshot(key, range); });
    const std::optional<Cached> snapshot = co_await snapshotRead;
    if (!self)
        co_return;
    if (snapshot && isCurrent()) {
        setTable(snapshot->table);
        setShowingCachedData(true);
        setLastUpdated(snapshot->date);
    }

    // Asked after the snapshot read, so it goes by the connection as it is now.
    const bool askServer = token && !token->isEmpty() && SyncEngine::shared().isOnline();
    if (askServer) {
        const QString bearer = *token;
        const QString endpoint = report.endpoint;
        std::optional<NetworkAccess::HttpReply> body;
        // A catch block cannot co_await, and the fallback has to, so the failure is carried out of
        // it.
        std::exception_ptr failure;
        try {
            QCoro::Task<NetworkAccess::HttpReply> request = ReportFetch::get(endpoint, query, bearer, this);
            body = co_await std::move(request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // Tells a reply that could not be read from a request that brought none.
        const bool received = body.has_value();
        Fresh fresh;
        if (received) {
            // The reply moves to the worker, which copies, decodes and frees
            // its megabytes there. Every reply keeps its own snapshot, also
            // one that arrives late.
            QFuture<Fresh> work = QtConcurrent::run(&workPool(), [reply = std::move(*body), key, range]() mutable {
                try {
                    const QJsonObject object = ReportFetch::decode(reply.bodyBytes());
                    reply = NetworkAccess::HttpReply();
                    Fresh out{forScreen(ReportParsing::parseTable(object)), std::nullopt};
                    // If decoding or parsing throws, neither write is reached and the earlier
                    // snapshot remains for the fallback.
                    ReportSnapshots::cacheJSON(object, key);
                    // Without this the new figures would pass for those of the period stored
                    // before.
                    ReportSnapshots::cacheRange(key, range);
                    return out;
                } catch (...) {
                    return Fresh{ReportTable(), errorText(std::current_exception())};
                }
            });
            fresh = co_await work;
            if (!self)
                co_return;
        }
        if (received && !fresh.error) {
            if (isCurrent()) {
                setTable(fresh.table);
                setShowingCachedData(false);
                setLastUpdated(QDateTime::currentDateTime());
            }
        } else {
            // Here either the reply was unreadable and `error` is set, or there was no reply and
            // `failure` is.
            const QString message = received ? *fresh.error : errorText(failure);
            const QString id = report.id;
            QFuture<Offline> offlineWork = QtConcurrent::run(&workPool(), [key, range, id, from, to] {
                // Read again, as another load may have stored this period since the first look.
                if (auto cached = readSnapshot(key, range))
                    return Offline{cached->table, true, cached->date};
                return Offline{forScreen(ReportSnapshots::localFallback(id, from, to)), false, std::nullopt};
            });
            const Offline offline = co_await offlineWork;
            if (!self)
                co_return;
            if (isCurrent()) {
                setTable(offline.table);
                if (offline.fromSnapshot) {
                    setLastUpdated(offline.date);
                    // The server answered and said no: its words go with
                    // the kept figures, which are not what it holds now.
                    if (received)
                        setKeptReason(message);
                } else {
                    // Figures built locally replace the error; the message shows only when there
                    // are none.
                    setDataError(offline.table.hasData() ? std::nullopt : std::optional<QString>(message));
                }
                setShowingCachedData(true);
            }
        }
    } else if (isCurrent() && !m_table.hasData()) {
        // Without a server, local figures are built only when neither the snapshot nor an earlier
        // load left any. No error is set, so an empty result shows as an empty report.
        const QString id = report.id;
        QFuture<ReportTable> fallbackWork =
            QtConcurrent::run(&workPool(), [id, from, to] { return forScreen(ReportSnapshots::localFallback(id, from, to)); });
        const ReportTable fallback = co_await fallbackWork;
        if (!self)
            co_return;
        // Checked again: a later load may have brought figures during the wait.
        if (isCurrent() && !m_table.hasData()) {
            setTable(fallback);
            setShowingCachedData(true);
        }
    }
    // The latest load ends the spinner even when its report is no longer
    // selected, so it never spins on for a load nobody waits for.
    if (generation == m_generation)
        setLoadingData(false);
}

void ReportsController::filterReportsByPermission(const std::function<bool(const QStringList&)>& canAny)
{
    const QList<APIReport> kept = ReportParsing::allowedReports(m_reports, canAny);
    bool same = kept.size() == m_reports.size();
    // Different sizes leave `same` false and the loop does not run, so `i` is valid in both lists.
    for (qsizetype i = 0; same && i < kept.size(); ++i)
        same = kept.at(i).id == m_reports.at(i).id;
    // This also ends the recursion: setReports makes the hub call back here, and that second pass
    // finds nothing more to remove.
    if (same)
        return;
    setReports(kept);
    if (m_selected && !kept.contains(*m_selected))
        setSelected(kept.isEmpty() ? std::nullopt : std::optional<APIReport>(kept.first()));
}
