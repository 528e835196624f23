#include "sync/SyncEngine.h"

#include "core/DisplayFormat.h"

#include "sync/BulkIngest.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/FiscalSettingsDownload.h"
#include "sync/OutboxPusher.h"
#include "sync/PhotoUploader.h"
#include "sync/SyncClock.h"
#include "sync/SyncDownloads.h"
#include "sync/SyncLogging.h"
#include "sync/StoreOpeningHold.h"
#include "sync/SyncSupport_p.h"

#include "backend/AuthError.h"
#include "backend/AuthSession.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QJsonObject>
#include <QLocale>
#include <QScopeGuard>
#include <QSettings>
#include <QFutureWatcher>
#include <QTimer>

#include <cmath>
#include <limits>
#include <utility>

using namespace std::chrono_literals;

namespace {

const QString pendingSql =
    QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE status IN ('queued','sending','failed','unsure')");

} // namespace

namespace {

// Pages written, mapped or decoded in the background must be done before the
// application object and the program's statics go: work still running at
// exit would touch state that is being torn down.
void finishEngineWork()
{
    SyncEngine::shared().finishBackgroundWork();
}

} // namespace

SyncEngine& SyncEngine::shared()
{
    // Created on first use on the main thread and kept until the process ends.
    static SyncEngine* engine = [] {
        auto* monitor = new ConnectivityMonitor;
        auto* created = new SyncEngine(AppDatabase::shared(), monitor);
        monitor->start(true);
        qAddPostRoutine(&finishEngineWork);
        return created;
    }();
    return *engine;
}

SyncEngine::SyncEngine(AppDatabase& db, ConnectivityMonitor* monitor, QObject* parent)
    : QObject(parent)
    , m_db(&db)
    , m_monitor(monitor)
    , m_clock(std::make_shared<SyncClock>())
    , m_ingest(std::make_unique<BulkIngest>(*this))
    , m_downloads(std::make_unique<SyncDownloads>(*this))
    , m_pusher(std::make_unique<OutboxPusher>(*this))
    , m_photos(std::make_unique<PhotoUploader>(*this))
    , m_fiscal(std::make_unique<FiscalSettingsDownload>(*this))
    , m_tokenProvider([] { return AuthSession::storedToken().value_or(QString()); })
    , m_permissionCheck([](const QStringList& names) { return AuthSession::storedCanAny(names); })
{
    m_fiscalLabel = QSettings().value(QStringLiteral("orbelpos_active_tax_name")).toString();
    refreshFiscalFromSettings();
    m_catalogReady = count(QStringLiteral("SELECT EXISTS(SELECT 1 FROM ob_sku)")) > 0;
    m_bootstrapReady = metaIsSet(QStringLiteral("bootstrap_complete"));
    if (metaIsSet(QStringLiteral("sales_history_complete"))) {
        m_historySync = HistoryPhase::complete;
    }
    m_pendingOutbox = outboxCount();
    m_productCount = count(QStringLiteral("SELECT COUNT(*) FROM ob_sku"));
    m_contactCount = count(QStringLiteral("SELECT COUNT(*) FROM ob_party"));

    loadResumeCursors();

    m_bootstrapTimer = new QTimer(this);
    m_bootstrapTimer->setSingleShot(true);
    connect(m_bootstrapTimer, &QTimer::timeout, this, [this] {
        setRetryNotice(QString(), std::nullopt);
        if (!m_bootstrapReady && m_isOnline) {
            requestSync(QStringLiteral("bootstrap"));
        }
    });

    m_outboxTimer = new QTimer(this);
    m_outboxTimer->setSingleShot(true);
    connect(m_outboxTimer, &QTimer::timeout, this, [this] {
        if (m_isOnline) {
            requestSync(QStringLiteral("outbox"));
        }
    });

    if (m_monitor) {
        m_monitor->setParent(this);
        connect(m_monitor, &ConnectivityMonitor::pathUpdated, this, &SyncEngine::handleConnectivity);
    }
    // Every derived text follows the fields it is made of.
    for (auto signal : {&SyncEngine::phaseChanged, &SyncEngine::pendingOutboxChanged,
                        &SyncEngine::lastSyncAtChanged, &SyncEngine::catalogReadyChanged}) {
        connect(this, signal, this, &SyncEngine::statusTextChanged);
    }
    connect(this, &SyncEngine::phaseChanged, this, &SyncEngine::phaseLabelChanged);
}

SyncEngine::~SyncEngine() = default;

// ---- requests -------------------------------------------------------------

QCoro::Task<> SyncEngine::syncNow(QString reason)
{
    if (m_syncTaskID) {
        // Join the running sync; this request's own reason is not run.
        co_await qCoro(this, &SyncEngine::runEnded);
        co_return;
    }
    // The held run goes to the shared engine, the one the program's store
    // opening serves.
    if (StoreOpeningHold::deferRun(reason, [](const QString& asked) { SyncEngine::shared().requestSync(asked); }))
        co_return;
    if (m_switching > 0) {
        // The store is about to move: a run started now would write the
        // leaving account's pages into the next account's database. A first
        // download (the splash waits on it) is asked again after the switch.
        if (reason == QLatin1String("bootstrap")) {
            m_bootstrapAskedDuringSwitch = true;
            qCInfo(lcSync) << "sync request" << reason << "waits for the account switch";
        } else {
            qCInfo(lcSync) << "sync request" << reason << "dropped during an account switch";
        }
        co_return;
    }
    if (!m_isOnline) {
        setPhase(Phase::offline);
        setPendingOutbox(outboxCount());
        co_return;
    }
    const QString bearer = token();
    if (bearer.isEmpty()) {
        co_return;
    }
    const quint64 id = ++m_nextSyncID;
    m_syncTaskID = id;
    m_run = std::make_shared<RunControl>();
    // This run is the next try a failed first download waited for.
    cancelBootstrapRetry();
    qCInfo(lcSync) << "sync" << id << "starts, reason" << reason;

    const QPointer<SyncEngine> self(this);
    co_await run(bearer, reason);
    if (!self) {
        co_return;
    }
    const bool current = m_syncTaskID == id;
    // A run stopped for an account switch is not tried again.
    const bool cancelled = m_run && m_run->cancelled;
    if (current) {
        m_syncTaskID.reset();
        m_run.reset();
    }
    Q_EMIT runEnded();
    if (current && !cancelled && self) {
        scheduleBootstrapRetry();
        scheduleOutboxRetry();
    }
}

void SyncEngine::requestSync(const QString& reason)
{
    // Through the event loop, so that the caller never runs inside the sync.
    QTimer::singleShot(0, this, [this, reason] { syncNow(reason); });
}

QCoro::Task<PushReplies::Delivery> SyncEngine::sendOutboxRow(QString uuid, QString token)
{
    const QPointer<SyncEngine> self(this);
    // An account switch waits for this send: its outcome belongs to the
    // store it was taken from.
    ++m_immediateSends;
    // Counted down however the send ends, a throw included, or every later
    // switch would wait its whole limit.
    const auto ended = qScopeGuard([self] {
        if (self && --self->m_immediateSends == 0) {
            // After the caller's own steps that follow the send.
            QTimer::singleShot(0, self.data(), [engine = self.data()] {
                if (engine->m_immediateSends == 0) {
                    Q_EMIT engine->immediateSendsEnded();
                }
            });
        }
    });
    PushReplies::Delivery delivery = co_await m_pusher->sendNow(uuid, token);
    if (self) {
        refreshPendingOutbox();
    }
    co_return delivery;
}

QCoro::Task<> SyncEngine::prepareForAccountSwitch()
{
    const QPointer<SyncEngine> self(this);
    // Held until the caller swaps the store (it does so as soon as this
    // returns): the waits below run the event loop, where a queued request
    // or a connectivity change would otherwise start a run nobody cancels.
    ++m_switching;
    const auto release = qScopeGuard([self] {
        if (self && --self->m_switching == 0 && std::exchange(self->m_bootstrapAskedDuringSwitch, false)) {
            // Through the event loop: the caller puts the next account's
            // store in place as soon as the switch returns.
            QTimer::singleShot(0, self.data(), [engine = self.data()] {
                if (engine->m_switching == 0 && !engine->m_bootstrapReady && engine->m_isOnline) {
                    engine->syncNow(QStringLiteral("bootstrap"));
                }
            });
        }
    });
    Q_EMIT accountSwitching();
    // The background pass belongs to the account that is going away; the
    // pages it and the run queued are written into that account's database
    // before the switch (the drain below), and a page queued later for it is
    // dropped by its scope.
    ++m_backgroundGeneration;
    cancelBootstrapRetry();
    m_bootstrapRetries = 0;
    if (m_syncTaskID) {
        if (m_run) {
            m_run->cancelled = true;
        }
        Q_EMIT cancelRequested();
        co_await qCoro(this, &SyncEngine::runEnded);
        if (!self) {
            co_return;
        }
    }
    // A sale or an edit on its way from a screen ends first, in this
    // account (the user sees it being sent); the request's own time limit
    // bounds the wait.
    if (m_immediateSends > 0) {
        qCInfo(lcSync) << "account switch waits for" << m_immediateSends << "send(s) under way";
        setPhase(Phase::pushing, QString(), m_immediateSends);
        const auto deadline = std::chrono::steady_clock::now() + m_immediateSendWait;
        while (m_immediateSends > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                qCWarning(lcSync) << "account switch: a send is still under way; its outcome stays in its own store";
                break;
            }
            co_await qCoro(this, &SyncEngine::immediateSendsEnded, left);
            if (!self) {
                co_return;
            }
        }
    }
    co_await m_ingest->drain();
    if (!self) {
        co_return;
    }
    m_syncTaskID.reset();
    m_run.reset();
    cancelBootstrapRetry();
    setPhase(Phase::idle);
}

void SyncEngine::accountDidChange()
{
    cancelBootstrapRetry();
    m_bootstrapRetries = 0;
    loadResumeCursors();
    setLastSyncAt(std::nullopt);
    setCatalogReady(count(QStringLiteral("SELECT EXISTS(SELECT 1 FROM ob_sku)")) > 0);
    setBootstrapReady(metaIsSet(QStringLiteral("bootstrap_complete")));
    setHistorySync(metaIsSet(QStringLiteral("sales_history_complete")) ? HistoryPhase::complete : HistoryPhase::idle);
    setProgress(m_bootstrapReady ? 1.0 : 0.0);
    setProgressDetail(text(m_bootstrapReady ? QStringLiteral("splash.ready") : QStringLiteral("splash.bootstrap")));
    refreshFiscalFromSettings();
    pendingRefresh();
    // A search index left waiting for its rebuild (the program closed during
    // it) is finished on the queue, not at the next full download.
    AppDatabase* db = m_db;
    const QString scope = db->activeScopeID();
    m_ingest->runOnQueue([db, scope] {
        if (db->activeScopeID() == scope && db->store()) {
            db->finishPendingCatalogSearchRebuild();
        }
    });
    Q_EMIT accountChanged();
}

void SyncEngine::pendingRefresh()
{
    setPendingOutbox(outboxCount());
    refreshCounts();
}

void SyncEngine::refreshPendingOutbox()
{
    setPendingOutbox(outboxCount());
    scheduleOutboxRetry();
}

void SyncEngine::refreshCounts()
{
    // Started and left: the task publishes its figures by itself.
    recount();
}

QCoro::Task<> SyncEngine::recount()
{
    const QPointer<SyncEngine> self(this);
    const QString scope = m_db->activeScopeID();
    // Two full counts over a shop's catalogue and contacts take a frame or
    // more: they run on the queue, which reaches the store through the
    // database and never through the engine.
    auto counts = std::make_shared<std::optional<std::pair<qint64, qint64>>>();
    AppDatabase* db = m_db;
    QFuture<void> counted = m_ingest->runOnQueue([db, scope, counts] {
        if (db->activeScopeID() != scope) {
            return;
        }
        const std::shared_ptr<SQLiteStore> store = db->store();
        if (!store || !store->isOpen()) {
            *counts = std::pair<qint64, qint64>(0, 0);
            return;
        }
        auto total = [&store](const QString& sql) {
            qint64 result = 0;
            try {
                store->query(sql, {}, [&](const SQLiteRow& row) { result = row.int64(0); });
            } catch (const std::exception&) {
                return qint64(0);
            }
            return result;
        };
        *counts = std::pair<qint64, qint64>(total(QStringLiteral("SELECT COUNT(*) FROM ob_sku")),
                                            total(QStringLiteral("SELECT COUNT(*) FROM ob_party")));
    });
    co_await counted;
    if (!self || !*counts || m_db->activeScopeID() != scope) {
        co_return;
    }
    setProductCount((*counts)->first);
    setContactCount((*counts)->second);
}

void SyncEngine::handleConnectivity(bool online)
{
    setOnline(online);
    if (!online) {
        // The connection's return asks for the download again.
        cancelBootstrapRetry();
        setPhase(Phase::offline);
        return;
    }
    if (m_bootstrapReady && m_lastSyncAt && m_lastSyncAt->msecsTo(m_clock->now()) < 90'000) {
        // No full sync so soon after one; what waits in the outbox goes now.
        if (sendableOutboxCount() > 0) {
            m_outboxRetries = 0;
            m_outboxTimer->stop();
            requestSync(QStringLiteral("outbox"));
        }
        return;
    }
    requestSync(QStringLiteral("network"));
}

void SyncEngine::noteRequestOutcome(std::exception_ptr error)
{
    const bool answered = !error || !SyncSupport::isUnreachable(error);
    if (answered != m_serverAnswered) {
        m_serverAnswered = answered;
        Q_EMIT serverAnswersChanged();
    }
    if (!m_monitor) {
        return;
    }
    if (!error) {
        m_monitor->reportRequestOutcome(true);
    } else if (SyncSupport::isUnreachable(error)) {
        m_monitor->reportRequestOutcome(false);
    }
}

void SyncEngine::setBootstrapRetry(bool enabled)
{
    m_bootstrapRetryEnabled = enabled;
    if (!enabled) {
        cancelBootstrapRetry();
    }
}

bool SyncEngine::bootstrapRetryPending() const
{
    return m_bootstrapTimer->isActive();
}

void SyncEngine::scheduleBootstrapRetry()
{
    if (m_bootstrapReady) {
        m_bootstrapRetries = 0;
        cancelBootstrapRetry();
        return;
    }
    // Offline, a refused token or an account switch: the connectivity rule,
    // a new sign-in or the new account asks again.
    if (!m_bootstrapRetryEnabled || !m_isOnline || m_phase != Phase::failed) {
        cancelBootstrapRetry();
        return;
    }
    static constexpr int delays[] = {10, 30, 60};
    const std::chrono::seconds delay(delays[std::min(m_bootstrapRetries, 2)]);
    ++m_bootstrapRetries;
    setRetryNotice(m_phaseText, m_clock->now().addSecs(delay.count()));
    qCInfo(lcSync) << "first download failed, next try in" << delay.count() << "s";
    m_bootstrapTimer->start(m_clock->realDelay(delay));
}

void SyncEngine::setOutboxRetry(bool enabled)
{
    m_outboxRetryEnabled = enabled;
    if (!enabled) {
        m_outboxTimer->stop();
        m_outboxRetries = 0;
    }
}

bool SyncEngine::outboxRetryPending() const
{
    return m_outboxTimer->isActive();
}

void SyncEngine::scheduleOutboxRetry()
{
    if (!m_outboxRetryEnabled || !m_isOnline || m_switching > 0 || sendableOutboxCount() == 0) {
        m_outboxTimer->stop();
        m_outboxRetries = 0;
        return;
    }
    if (m_outboxTimer->isActive() || m_syncTaskID) {
        return; // the waiting try, or the running sync, sends it
    }
    static constexpr int delays[] = {5, 15, 30, 60};
    const std::chrono::seconds delay(delays[std::min(m_outboxRetries, 3)]);
    ++m_outboxRetries;
    qCInfo(lcSync) << "outbox holds rows, next send in" << delay.count() << "s";
    m_outboxTimer->start(m_clock->realDelay(delay));
}

qint64 SyncEngine::sendableOutboxCount() const
{
    // An unsure sale left to the user is not sent by itself any more.
    return count(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE status IN ('queued','failed') OR "
                                "(status='unsure' AND kind='sell' AND lookups<2)"));
}

void SyncEngine::cancelBootstrapRetry()
{
    m_bootstrapTimer->stop();
    setRetryNotice(QString(), std::nullopt);
}

void SyncEngine::setRetryNotice(const QString& failure, std::optional<QDateTime> at)
{
    if (m_retryFailure == failure && m_nextTryAt == at && m_retryAttempt == 0) {
        return;
    }
    m_retryFailure = failure;
    m_nextTryAt = at;
    m_retryAttempt = 0;
    Q_EMIT retryChanged();
}

void SyncEngine::setRetryAttempt(const QString& failure, int attempt)
{
    m_retryFailure = failure;
    m_nextTryAt.reset();
    m_retryAttempt = attempt;
    Q_EMIT retryChanged();
}

void SyncEngine::endRetryAttempt(int attempt)
{
    if (m_nextTryAt || m_retryAttempt != attempt || attempt == 0) {
        return;
    }
    setRetryNotice(QString(), std::nullopt);
}

QString SyncEngine::nextTryText() const
{
    if (!m_nextTryAt) {
        return QString();
    }
    const qint64 left = m_clock->now().msecsTo(*m_nextTryAt);
    const qint64 seconds = std::max<qint64>(1, (left + 999) / 1000);
    QString line = text(QStringLiteral("sync.retryIn"));
    line.replace(QLatin1String("%d"), QString::number(seconds));
    return line;
}

QString SyncEngine::retryLine() const
{
    if (!m_nextTryAt) {
        if (m_retryAttempt == 1) {
            return text(QStringLiteral("sync.slow"));
        }
        if (m_retryAttempt > 1) {
            const QString trying = text(QStringLiteral("sync.retrying")).arg(m_retryAttempt);
            return m_retryFailure.isEmpty() ? trying : m_retryFailure + QStringLiteral(" · ") + trying;
        }
        return QString();
    }
    return m_retryFailure.isEmpty() ? nextTryText() : m_retryFailure + QStringLiteral(" · ") + nextTryText();
}

void SyncEngine::loadResumeCursors()
{
    auto number = [this](const char* key) {
        return std::max(0, meta(QLatin1String(key)).value_or(QString()).toInt());
    };
    m_resumeProductsFrom = number("products_resume_page");
    m_resumeProductLast = number("products_resume_last");
    m_resumeContactsFrom = number("contacts_resume_page");
    m_resumeContactLast = number("contacts_resume_last");
    m_resumeContactsSince = meta(QStringLiteral("contacts_resume_since")).value_or(QString());
}

void SyncEngine::setProductResume(int from, int last)
{
    m_resumeProductsFrom = from;
    m_resumeProductLast = last;
    m_ingest->queueMeta({{QStringLiteral("products_resume_page"), QString::number(from)},
                         {QStringLiteral("products_resume_last"), QString::number(last)}});
}

void SyncEngine::setContactResume(int from, int last, const QString& since)
{
    m_resumeContactsFrom = from;
    m_resumeContactLast = last;
    m_resumeContactsSince = since;
    m_ingest->queueMeta({{QStringLiteral("contacts_resume_page"), QString::number(from)},
                         {QStringLiteral("contacts_resume_last"), QString::number(last)},
                         {QStringLiteral("contacts_resume_since"), since}});
}

QCoro::Task<bool> SyncEngine::pause(std::chrono::milliseconds ms)
{
    const std::shared_ptr<RunControl> control = m_run;
    if (control && control->cancelled) {
        co_return false;
    }
    const QPointer<SyncEngine> self(this);
    QTimer timer;
    timer.setSingleShot(true);
    // A cancel request ends the pause at once.
    connect(this, &SyncEngine::cancelRequested, &timer, [&timer] { timer.start(0); });
    timer.start(m_clock->realDelay(ms));
    co_await timer;
    co_return self && !(control && control->cancelled);
}

QCoro::Task<bool> SyncEngine::awaitWrite(QFuture<void> written)
{
    const std::shared_ptr<RunControl> control = m_run;
    const QPointer<SyncEngine> self(this);
    if (!written.isFinished() && !(control && control->cancelled)) {
        QTimer timer;
        timer.setSingleShot(true);
        // Armed before the wait: a timer that is not running is not waited
        // for at all. The write's end or a cancel request fires it at once.
        timer.start(std::numeric_limits<int>::max());
        QFutureWatcher<void> watcher;
        connect(&watcher, &QFutureWatcherBase::finished, &timer, [&timer] { timer.start(0); });
        // An account switch does not wait behind a write held up by the
        // store's lock.
        connect(this, &SyncEngine::cancelRequested, &timer, [&timer] { timer.start(0); });
        watcher.setFuture(written);
        co_await timer;
    }
    co_return self && !(control && control->cancelled);
}

void SyncEngine::checkCancelled() const
{
    if (runCancelled()) {
        throw SyncSupport::SyncCancelled();
    }
}

bool SyncEngine::runCancelled() const
{
    return m_run && m_run->cancelled;
}

QThreadPool& SyncEngine::ingestQueue()
{
    return m_ingest->pool();
}

void SyncEngine::finishBackgroundWork()
{
    m_ingest->waitForDone();
}

QCoro::Task<> SyncEngine::drainIngest()
{
    co_await m_ingest->drain();
}

// ---- store helpers ----------------------------------------------------------

qint64 SyncEngine::count(const QString& sql) const
{
    const std::shared_ptr<SQLiteStore> store = m_db->store();
    if (!store || !store->isOpen()) {
        return 0;
    }
    qint64 result = 0;
    try {
        store->query(sql, {}, [&](const SQLiteRow& row) { result = row.int64(0); });
    } catch (const std::exception&) {
        return 0;
    }
    return result;
}

qint64 SyncEngine::outboxCount() const
{
    return count(pendingSql);
}

bool SyncEngine::metaIsSet(const QString& key) const
{
    return m_db->meta(key) == QStringLiteral("1");
}

std::optional<QString> SyncEngine::meta(const QString& key) const
{
    return m_db->meta(key);
}

void SyncEngine::setMeta(const QString& key, const QString& value)
{
    m_db->setMeta(key, value);
}

QString SyncEngine::token() const
{
    return m_tokenProvider ? m_tokenProvider() : QString();
}

bool SyncEngine::can(const QStringList& names) const
{
    return m_permissionCheck && m_permissionCheck(names);
}

void SyncEngine::setActiveTax(const QString& name)
{
    setFiscalLabel(name);
    const QString label = QSettings().value(QStringLiteral("orbelpos_tax_label_1")).toString();
    setFiscalCode(label.isEmpty() ? QStringLiteral("Nº fiscal") : label);
}

void SyncEngine::refreshFiscalFromSettings()
{
    QSettings settings;
    const QString label = settings.value(QStringLiteral("orbelpos_tax_label_1")).toString();
    setFiscalCode(label.isEmpty() ? QStringLiteral("Nº fiscal") : label);
    // The switches live in the account's store when present, else in settings.
    auto flag = [&](const QString& kvKey, const QString& settingsKey) {
        if (const auto stored = m_db->meta(kvKey)) {
            return *stored == QLatin1String("1");
        }
        return settings.value(settingsKey).toBool();
    };
    setInlineTaxEnabled(flag(QStringLiteral("enable_inline_tax"), QStringLiteral("orbelpos_enable_inline_tax"))
                        && !flag(QStringLiteral("disable_order_tax"), QStringLiteral("orbelpos_disable_order_tax")));
}
