#include "SyncDownloads.h"

#include "FiscalSettingsDownload.h"
#include "ListProgress.h"
#include "SyncClock.h"
#include "sync/SyncRunContext.h"
#include "SyncLogging.h"
#include "SyncSupport_p.h"
#include "SyncDownloads_p.h"

#include "backend/APIClient.h"
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <deque>

using namespace std::chrono_literals;
using namespace SyncLists;

namespace {

// How long a first try may wait for its answer before the splash says so.
constexpr std::chrono::milliseconds kSlowAnswer = 6s;

// Readings of a list whose pages shift before the pass gives up on it.
constexpr int kMostReadings = 3;
// How far before the server's time of its first page the contacts cursor is.
constexpr qint64 kCursorOverlapSeconds = 120;

// One try at a page of 100 rows of a listing. The main thread only sends and
// receives; the body (tens of kilobytes of JSON for a page of products) is
// decoded on `pool`. Throws what APIClient::paged() throws.
QCoro::Task<APIClient::Page> fetchPage(QString path, int number, APIClient::Query extra, QString token,
                                       QThreadPool* pool, const QObject* cancelWith)
{
    // A page asked ahead may answer after its listing, or the engine with
    // the pool, is gone: its answer is dropped, not decoded on a freed pool.
    const QPointer<QThreadPool> decoding(pool);
    const QPointer<const QObject> asker(cancelWith);
    QCoro::Task<NetworkAccess::HttpReply> request =
        APIClient::shared().pagedBody(path, number, 100, std::move(extra), token, cancelWith);
    NetworkAccess::HttpReply reply = co_await std::move(request);
    if (!decoding || (cancelWith && !asker)) {
        throw SyncSupport::SyncCancelled();
    }
    struct Decoded {
        APIClient::Page page;
        std::exception_ptr failure;
    };
    QFuture<Decoded> work = QtConcurrent::run(decoding.data(), [reply = std::move(reply), number]() mutable {
        Decoded out;
        try {
            out.page = APIClient::pageFromBody(reply, number, 100);
        } catch (...) {
            out.failure = std::current_exception();
        }
        // The body's megabytes, if any, go here too.
        reply = NetworkAccess::HttpReply();
        return out;
    });
    Decoded decoded = co_await work;
    if (decoded.failure) {
        std::rethrow_exception(decoded.failure);
    }
    co_return std::move(decoded.page);
}

} // namespace

SyncDownloads::SyncDownloads(SyncRunContext& engine)
    : m_e(engine)
{
}

QCoro::Task<> SyncDownloads::storeMeta(QList<QPair<QString, QString>> values)
{
    const QPointer<QObject> alive(m_e.lifetime());
    const auto outcome = std::make_shared<BulkIngest::Outcome>();
    QFuture<void> written = m_e.ingest().writeMeta(std::move(values), outcome);
    const bool done = co_await m_e.awaitWrite(written);
    ensureAlive(alive);
    if (!done) {
        throw SyncSupport::SyncCancelled();
    }
    outcome->check();
}

// ---- retries and paging ---------------------------------------------------------------

template <typename T>
QCoro::Task<T> SyncDownloads::retrying(std::function<QCoro::Task<T>()> call, bool announce,
                                       std::function<void()> checkStop)
{
    const QPointer<QObject> alive(m_e.lifetime());
    QString lastWhy;
    for (int retry = 0;; ++retry) {
        std::exception_ptr failure;
        // A try that waits long for its answer says so on the splash, and a
        // try after a failure says which one it is, so the screen never sits
        // still without a word.
        const int attempt = retry + 1;
        auto answered = std::make_shared<bool>(false);
        if (announce) {
            if (attempt > 1) {
                m_e.setRetryAttempt(lastWhy, attempt);
            } else {
                QTimer::singleShot(kSlowAnswer, m_e.lifetime(), [engine = &m_e, answered] {
                    if (!*answered && !engine->nextTryAt()) {
                        engine->setRetryAttempt(QString(), 1);
                    }
                });
            }
        }
        try {
            T result = co_await call();
            *answered = true;
            if (announce && alive) {
                m_e.endRetryAttempt(attempt);
            }
            co_return result;
        } catch (...) {
            failure = std::current_exception();
        }
        *answered = true;
        ensureAlive(alive);
        if (announce) {
            m_e.endRetryAttempt(attempt);
        }
        const auto delay = SyncSupport::retryDelay(failure, retry);
        if (!delay) {
            std::rethrow_exception(failure);
        }
        // A stopped run does not wait to try again.
        checkStop();
        const QString why = SyncSupport::isBusy(failure) ? QStringLiteral("Servidor ocupado, reintento lento")
                                                         : SyncSupport::describe(failure);
        qCInfo(lcSync) << "request failed:" << why << "- try" << retry + 2 << "in" << delay->count() << "ms";
        lastWhy = why;
        if (announce) {
            m_e.setRetryNotice(why, m_e.clock().now().addMSecs(delay->count()));
        }
        const bool completed = co_await m_e.pause(*delay);
        ensureAlive(alive);
        if (announce) {
            m_e.setRetryNotice(QString(), std::nullopt);
        }
        if (!completed) {
            throw SyncSupport::SyncCancelled();
        }
        checkStop();
    }
}

QCoro::Task<QJsonObject> SyncDownloads::getWithRetries(QString path, Query query, QString token)
{
    const QPointer<QObject> alive(m_e.lifetime());
    std::function<QCoro::Task<QJsonObject>()> call = [path, query, token] {
        return APIClient::shared().getJSON(path, query, token);
    };
    std::function<void()> checkStop = [this, alive] {
        ensureAlive(alive);
        m_e.checkCancelled();
    };
    co_return co_await retrying<QJsonObject>(std::move(call), true, std::move(checkStop));
}

QCoro::Task<int> SyncDownloads::pageThrough(Listing listing, QString token, std::shared_ptr<Position> position)
{
    const QPointer<QObject> alive(m_e.lifetime());
    std::function<void()> checkStop = [this, alive, generation = listing.generation, extra = listing.extraStop] {
        ensureAlive(alive);
        if (generation) {
            if (m_e.backgroundStale(*generation)) {
                throw SyncSupport::SyncCancelled();
            }
        } else {
            m_e.checkCancelled();
        }
        if (extra) {
            extra();
        }
    };
    if (!position) {
        position = std::make_shared<Position>();
    }
    // What became of the pages handed to the ingest: a page not stored
    // fails the listing, whose cursor is then never written.
    const BulkIngest::Outcomes stored = listing.outcome ? listing.outcome : std::make_shared<BulkIngest::Outcome>();
    bool queuedAny = false;
    int page = std::max(1, listing.firstPage);
    bool resumed = page > 1;
    // Rows shown on the meter: a resumed listing counts the pages before it.
    int rows = (page - 1) * 100;
    position->nextPage = page;
    // Only the run's own listings publish their retries.
    const bool announce = !listing.generation;
    // Before the first download is complete every page must be in the store
    // when the listing ends. Pages are written while the next ones are
    // fetched, up to kPagesAhead of them handed over and not yet written (the
    // ingest commits the pages that wait together).
    constexpr std::size_t kPagesAhead = 32;
    std::deque<QFuture<void>> inFlight;
    // Pages of a listing without pauses are asked for up to kFetchAhead ahead
    // of the page being read, so that the server prepares them meanwhile;
    // their answers are read strictly in page order. A page asked ahead gets
    // one try: its answer, or its failure, is the first try of that page's
    // turn, so a page is sent as often as without asking ahead and only the
    // page being read announces its retries. Requests still under way when
    // the listing ends (a failure, a stop, a list that shrank) are aborted
    // with `askedAhead` and their answers dropped. Six requests under way
    // at once, the page being read and five ahead, is as many as the
    // network layer opens connections to one host.
    constexpr int kFetchAhead = 5;
    const QObject askedAhead;
    QThreadPool* decoding = &m_e.ingest().mappingPool();
    const auto fetchOnce = [path = listing.path, extra = listing.extra, token, decoding,
                            owner = &askedAhead](int number) {
        return fetchPage(path, number, extra, token, decoding, owner);
    };
    std::deque<std::pair<int, std::shared_ptr<std::optional<QCoro::Task<APIClient::Page>>>>> ahead;
    ListProgress read;
    while (true) {
        if (listing.foreground) {
            m_e.showPulling(listing.caption);
        }
        while (!ahead.empty() && ahead.front().first < page) {
            ahead.pop_front();
        }
        std::shared_ptr<std::optional<QCoro::Task<APIClient::Page>>> asked;
        if (!ahead.empty() && ahead.front().first == page) {
            asked = std::move(ahead.front().second);
            ahead.pop_front();
        } else {
            ahead.clear();
        }
        std::function<QCoro::Task<APIClient::Page>()> call = [fetchOnce, page, asked] {
            if (asked && asked->has_value()) {
                QCoro::Task<APIClient::Page> first = std::move(**asked);
                asked->reset();
                return first;
            }
            return fetchOnce(page);
        };
        APIClient::Page result = co_await retrying<APIClient::Page>(std::move(call), announce, checkStop);
        checkStop();
        if (resumed) {
            resumed = false;
            if (listing.expectedLast > 0 && (result.lastPage != listing.expectedLast || result.items.isEmpty())) {
                // The list grew or shrank since the interruption (an empty
                // page where records were is a shrunken one): its pages
                // moved, so it is read again from the start.
                qCInfo(lcSync) << listing.path << "now has" << result.lastPage << "pages instead of"
                               << listing.expectedLast << "- starting again at page 1";
                if (listing.restart) {
                    listing.restart();
                }
                page = 1;
                rows = 0;
                *position = Position();
                continue;
            }
        }
        if (!read.bringsNew(result.items) && page < result.lastPage) {
            qCWarning(lcSync) << listing.path << "claims" << result.lastPage << "pages, but page" << page
                              << "brought no record not already read: the list ends there";
            position->shifted = true;
            result.lastPage = page;
        } else if (page + 1 < result.lastPage && read.holdsAll(result.total)) {
            // The server's own count is read. (The one page more that a list
            // of whole pages asks for, to be sure it ended, is still read.)
            qCWarning(lcSync) << listing.path << "claims" << result.lastPage << "pages, but its" << *result.total
                              << "records are read by page" << page << ": the list ends there";
            result.lastPage = page;
        }
        if (result.lastPage > ListProgress::kMostPages) {
            // Beyond the ceiling the list is not read: what it did not bring
            // is not taken as gone either.
            if (page >= ListProgress::kMostPages) {
                qCWarning(lcSync) << listing.path << "claims" << result.lastPage << "pages: it ends at the ceiling of"
                                  << ListProgress::kMostPages << "pages";
                position->shifted = true;
            }
            result.lastPage = ListProgress::kMostPages;
        }
        if (!position->serverTime.isValid()) {
            position->serverTime = result.serverTime;
        }
        // The total, not the last page: a list of whole pages reports one
        // more page on its last one, to be sure it ended.
        if (result.total) {
            if (!position->total) {
                position->total = result.total;
            } else if (*position->total != *result.total && !position->shifted) {
                position->shifted = true;
                qCInfo(lcSync) << listing.path << "listed" << *position->total << "records, then" << *result.total
                               << "on page" << page;
            }
        }
        if (!listing.paced) {
            while (!ahead.empty() && ahead.back().first > result.lastPage) {
                ahead.pop_back();
            }
            for (int next = ahead.empty() ? page + 1 : ahead.back().first + 1;
                 next <= std::min(page + kFetchAhead, result.lastPage); ++next) {
                ahead.emplace_back(next, std::make_shared<std::optional<QCoro::Task<APIClient::Page>>>(fetchOnce(next)));
            }
        }
        rows += int(result.items.size());
        // The rows move on: the main thread keeps no reference, so the page's
        // JSON is freed where it is mapped, not here.
        if (m_e.bootstrapReady()) {
            m_e.ingest().queue(listing.kind, std::move(result.items), stored, page);
            queuedAny = true;
        } else {
            while (inFlight.size() >= kPagesAhead) {
                QFuture<void> oldest = inFlight.front();
                inFlight.pop_front();
                co_await oldest;
                checkStop();
                stored->check();
            }
            inFlight.push_back(m_e.ingest().submit(listing.kind, std::move(result.items), stored, page));
        }
        position->nextPage = page + 1;
        position->lastPage = result.lastPage;
        if (listing.foreground) {
            m_e.markPage(page, result.lastPage, rows);
        }
        if (page + 1 > result.lastPage) {
            // The queue is serial: the last page lands after all the others.
            if (!inFlight.empty()) {
                QFuture<void> last = inFlight.back();
                inFlight.clear();
                co_await last;
                checkStop();
            }
            if (queuedAny) {
                // Queued pages too: a listing ends with its pages stored, so
                // nothing written after it (a cursor, a complete mark) runs
                // ahead of them.
                QFuture<void> settled = m_e.ingest().runOnQueue([] {});
                const bool done = co_await m_e.awaitWrite(settled);
                ensureAlive(alive);
                if (!done) {
                    throw SyncSupport::SyncCancelled();
                }
                checkStop();
            }
            stored->check();
            break;
        }
        if (listing.paced) {
            const bool completed = co_await m_e.pause(150ms);
            ensureAlive(alive);
            if (!completed) {
                throw SyncSupport::SyncCancelled();
            }
            checkStop();
        }
        ++page;
    }
    co_return rows;
}

QCoro::Task<> SyncDownloads::pullProductPages(QString token, bool foreground, std::optional<quint64> generation)
{
    const QPointer<QObject> alive(m_e.lifetime());
    const quint64 pass = ++m_productPass;
    int from = 1;
    if (m_e.resumeProductsFrom() > 1 && m_e.resumeProductLast() >= m_e.resumeProductsFrom()
        && m_e.count(QStringLiteral("SELECT EXISTS(SELECT 1 FROM ob_sku)")) > 0) {
        from = m_e.resumeProductsFrom();
    }
    auto startFresh = [this] {
        // A fresh pass forgets what an older one saw, so its cursor goes too.
        m_e.ingest().beginFullProductPass(true);
        if (m_e.resumeProductsFrom() != 0) {
            m_e.setProductResume(0, 0);
        }
    };
    if (from == 1) {
        startFresh();
    } else {
        qCInfo(lcSync) << "product download resumes at page" << from << "of" << m_e.resumeProductLast();
        m_e.ingest().beginFullProductPass(false);
    }
    Listing listing{QStringLiteral("product"), {}, m_e.text(QStringLiteral("splash.step.products")),
                    BulkIngest::Kind::products, foreground, !foreground, generation};
    listing.restart = startFresh;
    listing.extraStop = [this, pass] {
        if (pass != m_productPass) {
            throw SyncSupport::SyncCancelled();
        }
    };
    const auto stored = std::make_shared<BulkIngest::Outcome>();
    listing.outcome = stored;
    // A reading whose pages shifted may have missed a product still sold: the
    // list is read again, every reading adding to the pass, and the sweep
    // removes only what no reading listed, after one that held still.
    bool heldStill = false;
    for (int reading = 1; reading <= kMostReadings && !heldStill; ++reading) {
        auto position = std::make_shared<Position>();
        listing.firstPage = reading == 1 ? from : 1;
        listing.expectedLast = reading == 1 && from > 1 ? m_e.resumeProductLast() : 0;
        if (reading == 1 && from > 1) {
            position->total = storedTotal(QStringLiteral("products_resume_total"));
        }
        std::exception_ptr failure;
        try {
            co_await pageThrough(listing, token, position);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            int next = 0;
            if (alive && pass == m_productPass) {
                QCoro::Task<int> settling = resumePage(position, stored);
                next = co_await std::move(settling);
            }
            if (alive && pass == m_productPass) {
                m_e.ingest().abandonFullProductPass();
                // The pages before the failed one are stored: the next full
                // download (or the background completion) goes on from there.
                if (next > 1 && next <= position->lastPage) {
                    m_e.setProductResume(next, position->lastPage);
                    m_e.ingest().queueMeta({{QStringLiteral("products_resume_total"), totalText(*position)}});
                }
            }
            std::rethrow_exception(failure);
        }
        heldStill = !position->shifted;
        if (!heldStill) {
            qCInfo(lcSync) << "the product list changed while it was read; reading" << reading << "of" << kMostReadings;
        } else if (reading == 1 && kMostReadings > 1) {
            // A total that held is no proof that the pages did: a product
            // deleted on page 1 and another added at the end keep it, and the
            // first product of page 2 was never listed. When the sweep would
            // remove anything, a second reading must miss it too.
            auto unlisted = std::make_shared<qint64>(0);
            QFuture<void> counted = m_e.ingest().countUnlisted(unlisted);
            co_await counted;
            ensureAlive(alive);
            listing.extraStop();
            if (*unlisted > 0) {
                qCInfo(lcSync) << *unlisted << "stored products were not listed; reading the list again before removing them";
                heldStill = false;
            }
        }
    }
    // Every page came: what the listing did not bring is no longer sold. A
    // list that never held still removes nothing.
    QFuture<void> swept = m_e.ingest().finishFullProductPass(heldStill);
    if (!m_e.bootstrapReady()) {
        // Every page is written, so this waits for the sweep only: statements
        // over the whole catalogue, which the store calls below would
        // otherwise wait for on the main thread.
        co_await swept;
        ensureAlive(alive);
    }
    if (m_e.resumeProductsFrom() != 0) {
        m_e.setProductResume(0, 0);
    }
}

QCoro::Task<int> SyncDownloads::resumePage(std::shared_ptr<Position> position, BulkIngest::Outcomes stored)
{
    const QPointer<QObject> alive(m_e.lifetime());
    // Pages handed over before the failure may still be on the queue, and
    // one of them may yet be refused: the resume point waits for them.
    QFuture<void> settled = m_e.ingest().runOnQueue([] {});
    co_await settled;
    if (!alive) {
        co_return 0;
    }
    int next = position->nextPage;
    if (const auto refused = stored->firstFailedPage()) {
        next = std::min(next, *refused);
    }
    co_return next;
}

std::optional<std::int64_t> SyncDownloads::storedTotal(const QString& key) const
{
    bool ok = false;
    const qint64 total = m_e.meta(key).value_or(QString()).toLongLong(&ok);
    return ok && total >= 0 ? std::optional<std::int64_t>(total) : std::nullopt;
}

QString SyncDownloads::totalText(const Position& position)
{
    return position.total ? QString::number(*position.total) : QString();
}

QCoro::Task<SyncDownloads::ContactPass> SyncDownloads::pullContactPages(QString token, Query query, bool full,
                                                                        bool bootstrapped,
                                                                        std::optional<quint64> generation)
{
    const QPointer<QObject> alive(m_e.lifetime());
    const quint64 pass = ++m_contactPass;
    int from = 1;
    // The cursor of an interrupted download goes on with it: changes made
    // since it began are asked for again next time.
    QString since;
    if (full && m_e.resumeContactsFrom() > 1 && m_e.resumeContactLast() >= m_e.resumeContactsFrom()) {
        from = m_e.resumeContactsFrom();
        since = m_e.contactResumeSince();
        qCInfo(lcSync) << "contacts download resumes at page" << from << "of" << m_e.resumeContactLast();
    } else if (full && m_e.resumeContactsFrom() != 0) {
        m_e.setContactResume(0, 0, QString());
    }
    Listing listing{QStringLiteral("contactapi"), query, m_e.text(QStringLiteral("splash.step.contacts")),
                    BulkIngest::Kind::contacts, !bootstrapped, bootstrapped, generation};
    listing.extraStop = [this, pass] {
        if (pass != m_contactPass) {
            throw SyncSupport::SyncCancelled();
        }
    };
    const auto stored = std::make_shared<BulkIngest::Outcome>();
    listing.outcome = stored;
    ContactPass out;
    for (int reading = 1; reading <= kMostReadings && !out.complete; ++reading) {
        auto position = std::make_shared<Position>();
        listing.firstPage = reading == 1 ? from : 1;
        listing.expectedLast = reading == 1 && from > 1 ? m_e.resumeContactLast() : 0;
        if (reading == 1 && from > 1) {
            position->total = storedTotal(QStringLiteral("contacts_resume_total"));
        }
        std::exception_ptr failure;
        try {
            co_await pageThrough(listing, token, position);
        } catch (...) {
            failure = std::current_exception();
        }
        // The server's clock, not this computer's: a clock ahead of the
        // server's would skip what changed in between. A little earlier
        // still, for a change stamped just before the page was served and
        // stored just after; the ingest folds what comes twice.
        if (since.isEmpty() && position->serverTime.isValid()) {
            since = SyncSupport::sqlNow(position->serverTime.addSecs(-kCursorOverlapSeconds));
        }
        if (failure) {
            int next = 0;
            if (alive && full && pass == m_contactPass) {
                QCoro::Task<int> settling = resumePage(position, stored);
                next = co_await std::move(settling);
            }
            if (alive && full && pass == m_contactPass && next > 1 && next <= position->lastPage) {
                m_e.setContactResume(next, position->lastPage, since);
                m_e.ingest().queueMeta({{QStringLiteral("contacts_resume_total"), totalText(*position)}});
            }
            std::rethrow_exception(failure);
        }
        out.complete = !position->shifted;
        if (!out.complete) {
            qCInfo(lcSync) << "the contact list changed while it was read; reading" << reading << "of" << kMostReadings;
        }
    }
    if (m_e.resumeContactsFrom() != 0) {
        m_e.setContactResume(0, 0, QString());
    }
    out.cursor = since;
    co_return out;
}

// ---- catalogue and contacts -------------------------------------------------------------

QCoro::Task<> SyncDownloads::pullCatalog(QString token, bool full)
{
    const QPointer<QObject> alive(m_e.lifetime());
    const bool canCatalog = m_e.can(productList) || m_e.can(catalogSalesList);
    const bool canContacts = m_e.can(contactList) || m_e.can(catalogSalesList);

    if (canCatalog) {
        if (!full && m_e.count(QStringLiteral("SELECT EXISTS(SELECT 1 FROM ob_sku)")) > 0) {
            m_e.setProgress(0.58);
        } else {
            if (m_e.count(QStringLiteral("SELECT EXISTS(SELECT 1 FROM ob_sku)")) == 0) {
                // On the queue, ahead of the pages: a commit on the window's
                // thread waits for the disk.
                m_e.ingest().commitForAccount(BulkIngest::Lane::queue, [](SQLiteStore& store) {
                    SyncSupport::runLogged(&store, QStringLiteral("DELETE FROM ob_sku"), {}, "store write failed:");
                });
            }
            const std::optional<quint64> runListing;
            co_await pullProductPages(token, true, runListing);
            ensureAlive(alive);
            const QList<QPair<QString, QString>> listed{
                {QStringLiteral("products_updated_after"), SyncSupport::sqlNow(m_e.clock().now())},
                {QStringLiteral("products_full_ok"), QStringLiteral("1")}};
            co_await storeMeta(listed);
            ensureAlive(alive);
        }
    }
    m_e.setCatalogReady(m_e.count(QStringLiteral("SELECT EXISTS(SELECT 1 FROM ob_sku)")) > 0);
    m_e.bumpCatalogTick();
    if (!canContacts) {
        m_e.ingest().refreshCatalogSearchAfterPass();
        co_return;
    }

    const bool fullContacts = !m_e.metaIsSet(QStringLiteral("contacts_full_ok"))
                              || m_e.count(QStringLiteral("SELECT COUNT(*) FROM ob_party")) < 10;
    Query query{{QStringLiteral("with_due"), QStringLiteral("1")}};
    if (!fullContacts) {
        if (const auto cursor = m_e.meta(QStringLiteral("contacts_updated_after"))) {
            query.insert(QStringLiteral("updated_after"), *cursor);
        }
    }
    // Behind the store calls above: each would otherwise wait for one of the
    // rebuild's commits.
    m_e.ingest().refreshCatalogSearchAfterPass();
    m_e.beginStage(QStringLiteral("splash.step.contacts"), 0.58, 0.22);
    const bool bootstrapped = m_e.bootstrapReady();
    const std::optional<quint64> runListing;
    ContactPass done;
    std::exception_ptr failure;
    try {
        done = co_await pullContactPages(token, query, fullContacts, bootstrapped, runListing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The pages already stored reach the side file too.
        if (alive) {
            QCoro::Task<> flush = m_e.ingest().flushContacts(false);
            Q_UNUSED(flush);
        }
        std::rethrow_exception(failure);
    }
    ensureAlive(alive);
    // The side file is written on the ingest queue, after the pages.
    co_await m_e.ingest().flushContacts(!bootstrapped);
    ensureAlive(alive);
    co_await recordContactPass(done, fullContacts);
}

QCoro::Task<> SyncDownloads::recordContactPass(ContactPass done, bool full)
{
    // A listing that never held still may have let a contact slip between
    // its pages: the cursor stays, and a full one is not complete.
    if (!done.complete) {
        co_return;
    }
    QList<QPair<QString, QString>> values;
    if (!done.cursor.isEmpty()) {
        values.append({QStringLiteral("contacts_updated_after"), done.cursor});
    }
    if (full) {
        values.append({QStringLiteral("contacts_full_ok"), QStringLiteral("1")});
    }
    if (!values.isEmpty()) {
        co_await storeMeta(values);
    }
}
