// One sync run, stage by stage: the downloads in their order, the outbox,
// the fiscal queue and the photos, the first download's complete mark, and
// what a failed run shows.
#include "sync/SyncEngine.h"

#include "sync/BulkIngest.h"
#include "sync/OutboxPusher.h"
#include "sync/PhotoUploader.h"
#include "sync/SyncClock.h"
#include "sync/SyncDownloads.h"
#include "sync/SyncDownloads_p.h"
#include "sync/SyncLogging.h"
#include "sync/SyncSupport_p.h"

#include "backend/AuthError.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

using namespace std::chrono_literals;

// ---- the run ----------------------------------------------------------------

bool SyncEngine::wantsFullSnapshot(const QString& reason) const
{
    if (!metaIsSet(QStringLiteral("products_full_ok"))) {
        return true;
    }
    if (count(QStringLiteral("SELECT EXISTS(SELECT 1 FROM ob_sku)")) == 0) {
        return true;
    }
    static const QStringList forcing{QStringLiteral("manual"), QStringLiteral("menu"),
                                     QStringLiteral("account-cache-reset"), QStringLiteral("bootstrap")};
    if (forcing.contains(reason)) {
        return true;
    }
    return !metaIsSet(QStringLiteral("bootstrap_complete"));
}

void SyncEngine::beginStage(const QString& key, double from, double span)
{
    m_stageFrom = from;
    m_stageSpan = span;
    setProgress(from);
    const QString caption = text(key);
    setProgressDetail(caption);
    setPhase(Phase::pulling, caption);
}

void SyncEngine::markPage(int page, int last, int rows)
{
    const int lastPage = last >= 2 ? last : 1;
    const int shown = std::min(page, lastPage);
    setProgress(std::min(m_stageFrom + double(shown) / double(lastPage) * m_stageSpan, m_stageFrom + m_stageSpan));
    QString detail = text(QStringLiteral("splash.page"));
    detail.replace(detail.indexOf(QLatin1String("%d")), 2, QString::number(shown));
    detail.replace(detail.indexOf(QLatin1String("%d")), 2, QString::number(lastPage));
    if (rows > 0) {
        QString rowsText = text(QStringLiteral("splash.rows"));
        rowsText.replace(rowsText.indexOf(QLatin1String("%d")), 2, QString::number(rows));
        detail += QStringLiteral(" · ") + rowsText;
    }
    setProgressDetail(detail);
}

QCoro::Task<> SyncEngine::run(QString bearer, QString reason)
{
    const QPointer<SyncEngine> self(this);
    const bool full = wantsFullSnapshot(reason);
    setProgress(0.01);
    setProgressDetail(text(QStringLiteral("splash.bootstrap")));

    // Where the outbox stage goes on: after the rows the first push took, or
    // not at all when a busy server ended it.
    std::optional<qint64> pushedUpTo = 0;
    if (m_bootstrapReady && sendableOutboxCount() > 0) {
        // What this till owes the server goes before the downloads: the
        // year's sales alone can take a while.
        beginStage(QStringLiteral("splash.step.outbox"), 0.01, 0.01);
        pushedUpTo = co_await m_pusher->push(bearer);
        if (!self) {
            co_return;
        }
        if (reason == QLatin1String("outbox")) {
            if (runCancelled()) {
                const std::exception_ptr cancelled = std::make_exception_ptr(SyncSupport::SyncCancelled());
                co_await failRun(cancelled);
                co_return;
            }
            if (const std::exception_ptr failure = m_pusher->lastFailure()) {
                // Rows that did not reach the server: the run failed, it is not "ready".
                co_await failRun(failure);
                co_return;
            }
            setProgress(1.0);
            setProgressDetail(text(QStringLiteral("splash.ready")));
            setPhase(m_isOnline ? Phase::ready : Phase::offline);
            setPendingOutbox(outboxCount());
            co_return;
        }
    } else if (reason == QLatin1String("outbox") && m_bootstrapReady) {
        setPhase(Phase::ready);
        setPendingOutbox(outboxCount());
        co_return;
    }

    // A session that ended during the run (the server refused the token,
    // the user signed out) ends the run: the steps left would be skipped for
    // want of rights, and the account called downloaded over them.
    const auto checkSession = [this, bearer] {
        if (token() != bearer) {
            throw AuthError::invalidCredentials();
        }
    };
    std::exception_ptr failure;
    try {
        beginStage(QStringLiteral("splash.step.sites"), 0.02, 0.06);
        co_await m_downloads->pullStructure(bearer);
        checkCancelled();
        checkSession();
        beginStage(QStringLiteral("splash.step.products"), 0.10, 0.52);
        co_await m_downloads->pullCatalog(bearer, full);
        checkCancelled();
        checkSession();
        if (can(SyncLists::expenseList)) {
            beginStage(QStringLiteral("splash.step.expenseMeta"), 0.82, 0.04);
            co_await m_downloads->pullExpenseStructure(bearer);
            checkCancelled();
        }
        setCatalogReady(count(QStringLiteral("SELECT EXISTS(SELECT 1 FROM ob_sku)")) > 0);
        // Not awaited: behind pages still queued, the run does not wait for it.
        refreshCounts();
        bumpCatalogTick();
        if (can(SyncLists::olderSalesList)) {
            beginStage(QStringLiteral("splash.step.sales"), 0.80, 0.08);
            co_await m_downloads->pullYearSales(bearer);
            checkCancelled();
        }
        checkSession();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        co_await failRun(failure);
        co_return;
    }
    noteRequestOutcome(nullptr);

    beginStage(QStringLiteral("splash.step.outbox"), 0.90, 0.08);
    if (pushedUpTo) {
        co_await m_pusher->push(bearer, *pushedUpTo);
        if (!self) {
            co_return;
        }
    }
    if (runCancelled()) {
        const std::exception_ptr cancelled = std::make_exception_ptr(SyncSupport::SyncCancelled());
        co_await failRun(cancelled);
        co_return;
    }
    if (m_processQueue
        && count(QStringLiteral("SELECT COUNT(*) FROM ob_fe WHERE status NOT IN ('authorized','cancelled')")) > 0) {
        try {
            co_await m_processQueue();
        } catch (...) {
            qCWarning(lcSync) << "fiscal queue run failed:" << SyncSupport::describe(std::current_exception());
        }
        if (!self) {
            co_return;
        }
    }
    co_await m_photos->push(bearer);
    if (!self) {
        co_return;
    }
    if (runCancelled()) {
        const std::exception_ptr cancelled = std::make_exception_ptr(SyncSupport::SyncCancelled());
        co_await failRun(cancelled);
        co_return;
    }

    if (token() != bearer) {
        co_await failRun(std::make_exception_ptr(AuthError::invalidCredentials()));
        co_return;
    }
    if (!m_bootstrapReady) {
        // Stored before the screens hear of it, by the ingest queue: its
        // commit waits for the disk.
        const auto outcome = std::make_shared<BulkIngest::Outcome>();
        QFuture<void> completed =
            m_ingest->writeMeta({{QStringLiteral("bootstrap_complete"), QStringLiteral("1")}}, outcome);
        const bool written = co_await awaitWrite(completed);
        if (!self) {
            co_return;
        }
        if (!written) {
            const std::exception_ptr cancelled = std::make_exception_ptr(SyncSupport::SyncCancelled());
            co_await failRun(cancelled);
            co_return;
        }
        std::exception_ptr notStored;
        try {
            outcome->check();
        } catch (...) {
            notStored = std::current_exception();
        }
        if (notStored) {
            co_await failRun(notStored);
            co_return;
        }
    }
    setBootstrapReady(true);
    setProgress(1.0);
    setProgressDetail(text(QStringLiteral("splash.ready")));
    setPhase(Phase::ready);
    setLastSyncAt(m_clock->now());
    setPendingOutbox(outboxCount());
    qCInfo(lcSync) << "sync ended ready";

    // Not tracked by the sync handle: requests do not wait for it. An account
    // switch stops it through the generation.
    runBackground(bearer, full, reason, m_backgroundGeneration);
}

QCoro::Task<> SyncEngine::failRun(std::exception_ptr failure)
{
    const QPointer<SyncEngine> self(this);
    noteRequestOutcome(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const AuthError& e) {
        if (e.kind() == AuthError::Kind::invalidCredentials) {
            // The client has already announced the invalid session.
            setPhase(Phase::idle);
            co_return;
        }
        if (!e.isBusy()) {
            setPhase(Phase::failed, e.errorDescription());
            co_return;
        }
    } catch (const SyncSupport::StoreNotWritten& e) {
        // Said whether or not the network is there: it is this computer's
        // store, and the next try fetches what it did not take.
        qCWarning(lcSync) << "sync failed, store not written:" << e.what();
        setPhase(Phase::failed, SyncSupport::storeFailureText(e));
        co_return;
    } catch (...) {
        if (m_isOnline) {
            setPhase(Phase::failed, SyncSupport::describe(failure));
        } else {
            setPhase(Phase::offline);
        }
        co_return;
    }
    // Busy server: say so and hold the handle 8 s, so that requests arriving
    // meanwhile join this run instead of hammering the server.
    setPhase(Phase::failed, text(QStringLiteral("sync.busy")));
    co_await pause(8s);
    Q_UNUSED(self);
}

QCoro::Task<> SyncEngine::runBackground(QString bearer, bool full, QString reason, quint64 generation)
{
    const QPointer<SyncEngine> self(this);
    ++m_backgroundRunning;
    co_await m_downloads->finishCatalogInBackground(bearer, generation);
    if (self && !backgroundStale(generation)) {
        co_await m_downloads->pullBackgroundHistory(bearer, full, reason, generation);
    }
    if (!self) {
        co_return;
    }
    --m_backgroundRunning;
    Q_EMIT backgroundFinished();
}

