/*
 * Reads job sheets from the local store, refreshes that store from the server, and publishes the
 * result as a list and a selection. Network replies are cached first and the rows are then rebuilt
 * by applyLocal(), so both the stored and the fetched state take the same path to the list. load()
 * runs that rebuild before the requests and again after them, while open() and replaceSelected()
 * work on one sheet. The coroutines share the members with whatever runs while they wait, so after
 * each wait they check that the object still exists before touching it.
 */
#include "RepairVM.h"

#include "backend/APIClient.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

// Accepts a reply with its content under "data" or at the top level. A "data" that is missing or
// not an object, such as an array, gives back the whole reply.
QJsonObject unwrapData(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QStringLiteral("data"));
    return data.isObject() ? data.toObject() : reply;
}

// Every job sheet made here and not yet on the server (negative ids),
// whatever their number: no limit may hide unsent work.
QList<QJsonObject> localJobs()
{
    QList<QJsonObject> out;
    const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
    if (!store)
        return out;
    try {
        // Payloads that don't parse to a JSON object are skipped, so one bad row doesn't cost the
        // others.
        store->query(QStringLiteral("SELECT payload FROM ob_taller WHERE id<0 ORDER BY id DESC"), {}, [&](const SQLiteRow& row) {
            const QJsonDocument doc = QJsonDocument::fromJson(row.text(0).toUtf8());
            if (doc.isObject())
                out.append(doc.object());
        });
    } catch (...) {
        // A failed read leaves the list to the store's own rows.
    }
    return out;
}

// A missing or non-array "activities" counts as 0, which lets applyLocal() compare two copies
// without checking either.
qsizetype activityCount(const QJsonObject& raw)
{
    return raw.value(QStringLiteral("activities")).toArray().size();
}

} // namespace

RepairVM::RepairVM(QObject* parent)
    : QObject(parent)
{
}

RepairVM::~RepairVM() = default;

void RepairVM::setSearch(const QString& text)
{
    // Setting the same text again must keep the hits, since they still answer it; a different text
    // drops them before the next rebuild can list them.
    if (m_search == text)
        return;
    m_search = text;
    m_searchHits.clear();
    Q_EMIT changed();
}

// Keys are compared as plain text, so both spellings of a time must come out alike: "T10:15:00Z"
// becomes " 10:15:00". A sheet with none of the fields gets an empty key and sorts last.
QString RepairVM::sortKey(const QJsonObject& raw)
{
    QString key = JSONValue::firstText(raw, {"sort_at", "last_event_at", "updated_at", "created_at"}).value_or(QString());
    key.replace(QLatin1Char('T'), QLatin1Char(' '));
    key.remove(QLatin1Char('Z'));
    return key;
}

// Merges three sources, sorts them, filters them into the rows, then settles the selection against
// the unfiltered list. With keepingSelected the selected copy may win over the stored one.
void RepairVM::applyLocal(bool keepingSelected)
{
    const std::optional<RepairJob> previous = m_selected;
    const QString needle = m_search.toLower();

    AppDatabase& db = AppDatabase::shared();
    QList<QJsonObject> stored = db.cachedRepairJobs(listLimit);
    // Job sheets made here stay listed however many server ones are cached.
    QSet<qint64> seen;
    struct Keyed
    {
        RepairJob job;
        QString key;
    };
    QList<Keyed> full;
    full.reserve(stored.size());
    const auto add = [&](const QJsonObject& raw) {
        std::optional<RepairJob> job = RepairJob::map(raw);
        // The first copy of an id wins, so a sheet made here that the cached rows already hold is
        // not listed twice. A payload that can't be mapped is left out.
        if (!job || seen.contains(job->id))
            return;
        seen.insert(job->id);
        full.append({std::move(*job), sortKey(raw)});
    };
    for (const QJsonObject& raw : stored)
        add(raw);
    for (const QJsonObject& raw : localJobs())
        add(raw);
    // A hit may lie beyond the first listLimit cached sheets, so it is fetched by id; one that
    // isn't in the store is passed over.
    for (const qint64 id : std::as_const(m_searchHits)) {
        if (!seen.contains(id)) {
            if (const std::optional<QJsonObject> raw = db.cachedRepairJob(id))
                add(*raw);
        }
    }
    // Stable, so equal keys keep the store's order (higher id first).
    std::stable_sort(full.begin(), full.end(), [](const Keyed& a, const Keyed& b) { return a.key > b.key; });

    m_rows.clear();
    m_rows.reserve(full.size());
    for (const Keyed& row : full) {
        // The server's answer counts too: it searches fields not listed here.
        if (needle.isEmpty() || row.job.number.toLower().contains(needle) || row.job.customer.toLower().contains(needle)
            || row.job.serial.toLower().contains(needle) || m_searchHits.contains(row.job.id))
            m_rows.append(row.job);
    }

    // The test uses the full list, not the rows, so a sheet merely hidden by the search text does
    // not count as gone.
    if (previous && previous->id < 0
        && std::none_of(full.cbegin(), full.cend(), [&](const Keyed& k) { return k.job.id == previous->id; })) {
        // A sheet made here left the store: the server's sheet took its
        // place (shown instead), or its creation was discarded (nothing to
        // show any more).
        m_selected.reset();
        // The replacement is looked up in the list first and then by id, because it may be older
        // than the sheets listed.
        if (const std::optional<qint64> server = db.repairJobReplacement(previous->id)) {
            const auto replacement = std::find_if(full.cbegin(), full.cend(), [&](const Keyed& k) { return k.job.id == *server; });
            if (replacement != full.cend())
                m_selected = replacement->job;
            else if (const std::optional<QJsonObject> stored = db.cachedRepairJob(*server))
                m_selected = RepairJob::map(*stored);
        }
    } else if (previous) {
        const auto same = std::find_if(full.cbegin(), full.cend(), [&](const Keyed& k) { return k.job.id == previous->id; });
        bool done = false;
        if (keepingSelected) {
            const qsizetype mine = activityCount(previous->raw);
            const qsizetype listed = same == full.cend() ? 0 : activityCount(same->job.raw);
            // The selected copy stays unless the stored one has more activities: 3 against 2 or 3
            // keeps it, 3 against 4 takes the stored one. A sheet not in the list counts as 0, so
            // the selection stays.
            if (mine >= listed) {
                m_selected = RepairJob::map(previous->raw);
                done = true;
            }
        }
        // Without a listed copy the selection is left as it was.
        if (!done && same != full.cend())
            m_selected = same->job;
    }
    Q_EMIT changed();
}

QCoro::Task<> RepairVM::load(std::optional<QString> token)
{
    m_hasLoaded = true;
    // Stored sheets appear before any request, and without a token this is the whole load.
    applyLocal(false);
    if (!token || token->isEmpty())
        co_return;

    QPointer<RepairVM> self(this);
    const QString bearer = *token;
    // Reads end with the hub (a sign-out or another account), so no late
    // reply is stored in the store that is active by then.
    const QObject* owner = this;
    // The loading state is for an empty list; with rows on screen the refresh runs without it.
    m_loading = m_rows.isEmpty();
    Q_EMIT changed();

    try {
        const QString metadataPath = QStringLiteral("repair/job-sheets/metadata");
        const APIClient::Query none;
        const QJsonObject reply = co_await APIClient::shared().getJSON(metadataPath, none, bearer, owner);
        if (!self)
            co_return;
        const QByteArray text = QJsonDocument(unwrapData(reply)).toJson(QJsonDocument::Compact);
        try {
            AppDatabase::shared().store()->run(
                QStringLiteral("INSERT INTO ob_kv(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value"),
                {QStringLiteral("repair_metadata"), QString::fromUtf8(text)});
        } catch (...) {
        }
    } catch (...) {
        // Best effort: the choice lists keep their last stored copy.
    }
    // Checked outside the try block because a request that throws can also resume after the object
    // is gone.
    if (!self)
        co_return;

    APIClient::Query extra;
    if (!m_search.trimmed().isEmpty())
        extra.insert(QStringLiteral("search"), m_search);
    std::optional<QString> failure;
    QList<qint64> hits;
    for (int page = 1;; ++page) {
        APIClient::Page result;
        try {
            const QString path = QStringLiteral("repair/job-sheets");
            result = co_await APIClient::shared().paged(path, page, perPage, extra, bearer, owner);
        } catch (...) {
            failure = ::errorText(std::current_exception());
        }
        if (!self)
            co_return;
        // Pages fetched before the failure are already cached and their ids stay in the hits, so a
        // partial load still shows up.
        if (failure)
            break;
        for (const QJsonObject& item : result.items) {
            if (const std::optional<std::int64_t> id = JSONValue::toInt(item.value(QStringLiteral("id")))) {
                AppDatabase::shared().cacheRepairJob(*id, item);
                hits.append(*id);
            }
        }
        // Stops at the server's last page or at maxPages, whichever comes first: with 3 pages it
        // ends after page 3, with 9 after page 6.
        if (!(result.lastPage > page && page + 1 <= maxPages))
            break;
    }

    if (!failure)
        m_error.reset();
    // Only the answer to the search still typed names the sheets to show.
    if (!extra.isEmpty() && extra.value(QStringLiteral("search")) == m_search)
        m_searchHits = hits;
    // Must follow the update of m_searchHits, which this rebuild reads.
    applyLocal(false);
    // While rows are listed, a failed refresh sets no error.
    if (failure && m_rows.isEmpty())
        m_error = failure;
    m_loading = false;
    // The rebuild's own signal went out with m_loading still true, so the end of loading needs
    // another.
    Q_EMIT changed();
}

// Updates the selection and the store but not the rows, which take up the new detail at the next
// rebuild.
QCoro::Task<> RepairVM::open(RepairJob job, std::optional<QString> token)
{
    m_selected = job;
    Q_EMIT changed();
    if (!token || !SyncEngine::shared().isOnline())
        co_return;

    QPointer<RepairVM> self(this);
    const QString path = QStringLiteral("repair/job-sheets/") + QString::number(job.id);
    const QString bearer = *token;
    const APIClient::Query none;
    const QObject* owner = this;
    QJsonObject reply;
    std::optional<QString> failure;
    try {
        reply = co_await APIClient::shared().getJSON(path, none, bearer, owner);
    } catch (...) {
        failure = ::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    // A reply that comes back after the user picked another job sheet is
    // stored but does not take the selection away from it.
    const bool stillShown = m_selected && m_selected->id == job.id;
    // A failure for a sheet that is no longer selected is dropped, so it can't appear beside
    // another one.
    if (failure) {
        if (stillShown) {
            m_error = failure;
            Q_EMIT changed();
        }
        co_return;
    }
    const QJsonObject data = unwrapData(reply);
    AppDatabase::shared().cacheRepairJob(job.id, data);
    if (!stillShown)
        co_return;
    // Shows the copy read back from the store, the one later rebuilds use, and falls back to the
    // reply if none is found.
    const QJsonObject stored = AppDatabase::shared().cachedRepairJob(job.id).value_or(data);
    m_selected = RepairJob::map(stored);
    Q_EMIT changed();
}

void RepairVM::replaceSelected(const QJsonObject& raw)
{
    const std::optional<std::int64_t> id = JSONValue::toInt(raw.value(QStringLiteral("id")));
    // Without an id there is nothing to store under, so the call changes nothing.
    if (!id)
        return;
    AppDatabase::shared().cacheRepairJob(*id, raw);
    const QJsonObject stored = AppDatabase::shared().cachedRepairJob(*id).value_or(raw);
    m_selected = RepairJob::map(stored);
    // Runs after m_selected is set, because the rebuild starts from the current selection; it also
    // sends changed().
    applyLocal(true);
}
