#pragma once

#include "sync/PushReplies.h"
#include "sync/SyncRunContext.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class BulkIngest;
class ConnectivityMonitor;
class FiscalSettingsDownload;
class OutboxPusher;
class PhotoUploader;
class SyncClock;
class SyncDownloads;
class QJsonObject;
class QThreadPool;
class QTimer;
struct FiscalProfileHooks;

// Keeps the signed-in account's local store in step with the server: the
// downloads, the outbox push, the phone photo upload, connectivity, phases
// and progress. One run at a time; a request during a run joins it.
//
// Lives on the main thread; every published field changes there and
// notifies. The run's own code runs on the main thread too; only server
// calls and queued page writes (the serial ingest queue) leave it.
class SyncEngine : public QObject, public SyncRunContext
{
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString phaseText READ phaseText NOTIFY phaseChanged)
    Q_PROPERTY(qint64 pendingOutbox READ pendingOutbox NOTIFY pendingOutboxChanged)
    Q_PROPERTY(QDateTime lastSyncAt READ lastSyncAtValue NOTIFY lastSyncAtChanged)
    Q_PROPERTY(bool catalogReady READ catalogReady NOTIFY catalogReadyChanged)
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY isOnlineChanged)
    Q_PROPERTY(int catalogTick READ catalogTick NOTIFY catalogTickChanged)
    Q_PROPERTY(qint64 productCount READ productCount NOTIFY countsChanged)
    Q_PROPERTY(qint64 contactCount READ contactCount NOTIFY countsChanged)
    Q_PROPERTY(QString fiscalLabel READ fiscalLabel NOTIFY fiscalLabelChanged)
    Q_PROPERTY(QString fiscalCode READ fiscalCode NOTIFY fiscalCodeChanged)
    Q_PROPERTY(bool inlineTaxEnabled READ inlineTaxEnabled NOTIFY inlineTaxEnabledChanged)
    Q_PROPERTY(bool bootstrapReady READ bootstrapReady NOTIFY bootstrapReadyChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressDetail READ progressDetail NOTIFY progressDetailChanged)
    Q_PROPERTY(HistoryPhase historySync READ historySync NOTIFY historySyncChanged)
    Q_PROPERTY(QString historyText READ historyText NOTIFY historySyncChanged)
    Q_PROPERTY(QString phaseLabel READ phaseLabel NOTIFY phaseLabelChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(int progressPercent READ progressPercent NOTIFY progressChanged)
    Q_PROPERTY(QString retryFailure READ retryFailure NOTIFY retryChanged)

public:
    // What the engine is doing. `pulling` and `failed` carry a text
    // (phaseText), `pushing` a count (pushingCount).
    enum class Phase { idle, pulling, pushing, failed, offline, ready };
    Q_ENUM(Phase)
    // The background history: `running` and `failed` carry a text (historyText).
    enum class HistoryPhase { idle, running, failed, complete };
    Q_ENUM(HistoryPhase)

    // The fiscal layer registers these, so that this layer does not depend on
    // it: told once for every sale the push delivers, and run after the push
    // while open fiscal documents exist.
    using SaleSyncedHook = SyncRunContext::SaleSyncedHook;
    using ProcessQueueHook = std::function<QCoro::Task<>()>;
    // Translation of a dotted text key (the UI kit's table); the engine's own
    // Spanish texts are used while none is registered.
    using TextLookup = std::function<QString(const QString& key)>;
    // Bearer token of the signed-in session; empty when nobody is signed in.
    using TokenProvider = std::function<QString()>;
    // Whether the stored permissions grant any of the names.
    using PermissionCheck = std::function<bool(const QStringList& names)>;

    // The process-wide engine over AppDatabase::shared(), created on first
    // use with a started connectivity monitor.
    static SyncEngine& shared();

    // An engine over `db`; `monitor` (may be null) reports connectivity and
    // is owned by the engine. Reads the initial state from the store.
    explicit SyncEngine(AppDatabase& db, ConnectivityMonitor* monitor = nullptr, QObject* parent = nullptr);
    ~SyncEngine() override;

    // Runs one sync, or joins the one that runs; returns when it has ended.
    QCoro::Task<> syncNow(QString reason);
    // Fire and forget: syncNow on the event loop.
    Q_INVOKABLE void requestSync(const QString& reason);
    // Sends one outbox row now through the push's send path (claimed, so a
    // sync running meanwhile skips it), and records its outcome.
    QCoro::Task<PushReplies::Delivery> sendOutboxRow(QString uuid, QString token);
    // Raises catalogTick: a screen that wrote the local catalogue itself
    // (a product saved or deleted) makes every catalogue screen reload.
    void raiseCatalogTick();
    // The same, for products the screen has just read back from the server:
    // screens that show a figure per location (the counter's stock) take it
    // from these records, as the local catalogue keeps only the total.
    void raiseCatalogTick(const QList<QJsonObject>& readBack);
    // Stops the running sync (and the background history, and drops pages
    // still queued for ingest) before the session changes account. No run
    // starts until it returns: a request made meanwhile belongs to the
    // leaving account and is dropped (its outbox stays in its store).
    QCoro::Task<> prepareForAccountSwitch();
    // Reloads the per-account state from the newly active store.
    Q_INVOKABLE void accountDidChange();
    // Recounts the outbox, then refreshCounts().
    Q_INVOKABLE void pendingRefresh();
    // Recounts the outbox only: after a local write that adds or removes no
    // product or contact (a sale at the counter).
    void refreshPendingOutbox();
    // Recounts products and contacts off the main thread (see recount());
    // the figures change when the counts arrive.
    Q_INVOKABLE void refreshCounts();
    // Counts products and contacts on the ingest queue, behind the pages
    // queued so far, and publishes them; ends once they are published. A
    // count taken for an account that is no longer active is dropped.
    QCoro::Task<> recount() override;

    // Whether this run downloads the whole catalogue.
    bool wantsFullSnapshot(const QString& reason) const;
    // Opens a download stage: progress window, caption, phase.
    void beginStage(const QString& key, double from, double span) override;
    // Reports one finished page of the current stage.
    void markPage(int page, int last, int rows) override;

    Phase phase() const { return m_phase; }
    QString phaseText() const { return m_phaseText; }
    int pushingCount() const { return m_pushingCount; }
    qint64 pendingOutbox() const override { return m_pendingOutbox; }
    std::optional<QDateTime> lastSyncAt() const { return m_lastSyncAt; }
    QDateTime lastSyncAtValue() const { return m_lastSyncAt.value_or(QDateTime()); }
    bool catalogReady() const { return m_catalogReady; }
    bool isOnline() const override { return m_isOnline; }
    // A network path, and the server answered the last request that went
    // out (or none went yet): what a screen may show as connected.
    bool serverAnswers() const { return m_isOnline && m_serverAnswered; }
    int catalogTick() const { return m_catalogTick; }
    qint64 productCount() const { return m_productCount; }
    qint64 contactCount() const { return m_contactCount; }
    QString fiscalLabel() const { return m_fiscalLabel; }
    QString fiscalCode() const { return m_fiscalCode; }
    bool inlineTaxEnabled() const { return m_inlineTaxEnabled; }
    bool bootstrapReady() const override { return m_bootstrapReady; }
    double progress() const { return m_progress; }
    QString progressDetail() const { return m_progressDetail; }
    HistoryPhase historySync() const { return m_historySync; }
    QString historyText() const { return m_historyText; }
    QString phaseLabel() const;
    QString statusText() const;
    int progressPercent() const;
    // A sync runs now (or sits in its busy wait).
    bool isRunning() const { return m_syncTaskID.has_value(); }

    // While a failed request or run waits for its next try: what failed and
    // when the next try starts (on the engine's clock). Empty and none
    // otherwise.
    QString retryFailure() const { return m_retryFailure; }
    std::optional<QDateTime> nextTryAt() const override { return m_nextTryAt; }
    // "Reintento en 30 s" for the waiting try (whole seconds left, at least
    // 1); empty when none waits.
    QString nextTryText() const;
    // The failure and the next try on one line: "<failure> · Reintento en
    // 30 s"; while a try after a failure waits for its answer, "<failure> ·
    // Reintentando (intento 2)…"; while a first try is slow to answer, "El
    // servidor tarda en responder…"; empty otherwise.
    QString retryLine() const;
    // Until the account's first download completes, a failed run asks for
    // a "bootstrap" run again by itself after 10 s, 30 s, then every 60 s.
    // On by default.
    void setBootstrapRetry(bool enabled);
    bool bootstrapRetryPending() const;
    // While the outbox holds rows the push can send, it is tried again by
    // itself: 5 s, 15 s and 30 s after the last try, then every 60 s, and at
    // once when the connection comes back. On by default.
    void setOutboxRetry(bool enabled);
    bool outboxRetryPending() const;
    // How long an account switch waits for the sends screens started
    // before it goes on without them (40 s; tests shorten it).
    void setImmediateSendWait(std::chrono::milliseconds wait) { m_immediateSendWait = wait; }

    // Where an interrupted full download goes on (0: from the start), kept
    // per account in its store.
    int resumeProductsFrom() const override { return m_resumeProductsFrom; }
    int resumeContactsFrom() const override { return m_resumeContactsFrom; }
    // Background passes (catalogue completion and history) still running.
    int backgroundRunning() const { return m_backgroundRunning; }

    void setFiscalHooks(SaleSyncedHook saleSynced, ProcessQueueHook processQueue);
    // The UI kit's fiscal profile readers, used by the fiscal settings download.
    void setFiscalProfileHooks(const FiscalProfileHooks& hooks);
    void setTextLookup(TextLookup lookup);
    void setTokenProvider(TokenProvider provider);
    void setPermissionCheck(PermissionCheck check);
    // Replaces the clock (dates and pauses); never null afterwards.
    void setClock(std::shared_ptr<SyncClock> clock);
    // The counter chose a sale tax: its name becomes the fiscal label and the
    // tax-number caption the fiscal code.
    void setActiveTax(const QString& name);
    SyncClock& clock() const override { return *m_clock; }
    ConnectivityMonitor* monitor() const { return m_monitor; }

    // The serial ingest queue (one thread) that writes downloaded pages.
    QThreadPool& ingestQueue();
    // Blocks until the engine's own threads run nothing: the pages being
    // written, mapped or decoded are done. Called as the application ends,
    // before the program's statics go.
    void finishBackgroundWork();
    // Waits until every page queued for ingest so far is written.
    QCoro::Task<> drainIngest();

    // Text of a dotted key through the registered lookup.
    QString text(const QString& key) const override;
    // The count form of `key` for `n` ("<key>.one" when n is 1), "%1" filled.
    QString countText(const QString& key, qint64 n) const;
    bool can(const QStringList& names) const override;

    // Contact display name: business name, name, or first and last name;
    // "Contacto <id>" when all are empty.
    static QString contactDisplayName(const QJsonObject& row, std::int64_t id);
    // "yyyy-MM-dd HH:mm:ss", POSIX locale, of `now`.
    static QString sqlNow(const QDateTime& now);
    // January 1 of the year of `now` (minus `years`), "yyyy-01-01".
    static QString yearStart(const QDateTime& now);
    static QString yearsAgo(const QDateTime& now, int years);
    // The day before a "yyyy-MM-dd" date; other text unchanged.
    static QString dayBefore(const QString& date);
    // Short local time of the status line.
    static QString shortTime(const QDateTime& moment);

    // The texts of the status and phase lines (tables of the engine).
    static QString defaultText(const QString& key);

Q_SIGNALS:
    void phaseChanged();
    void pendingOutboxChanged();
    void lastSyncAtChanged();
    void catalogReadyChanged();
    void isOnlineChanged();
    // serverAnswers() may have changed (isOnlineChanged too).
    void serverAnswersChanged();
    void catalogTickChanged();
    // Products a screen read back from the server after writing them.
    void productsReadBack(const QList<QJsonObject>& products);
    // productCount or contactCount changed.
    void countsChanged();
    void fiscalLabelChanged();
    void fiscalCodeChanged();
    void inlineTaxEnabledChanged();
    void bootstrapReadyChanged();
    void progressChanged();
    void progressDetailChanged();
    void historySyncChanged();
    void phaseLabelChanged();
    void statusTextChanged();
    // A run has ended and its handle is cleared (joined requests resume).
    void runEnded();
    // The last send a screen started (sendOutboxRow) has ended.
    void immediateSendsEnded();
    // The background catalogue completion and history pass has ended.
    void backgroundFinished();
    // The running sync was asked to stop; pauses end early.
    void cancelRequested();
    // retryFailure or nextTryAt changed.
    void retryChanged();
    // The account is about to change (before its store is swapped): work of
    // the leaving account must stop here. And: the new account is active.
    void accountSwitching();
    void accountChanged();

private:
    struct RunControl {
        bool cancelled = false;
    };

    // The workers' view of the engine.
    QObject* lifetime() override { return this; }
    AppDatabase& database() const override { return *m_db; }
    BulkIngest& ingest() override { return *m_ingest; }
    FiscalSettingsDownload& fiscal() override { return *m_fiscal; }
    const SaleSyncedHook& saleSynced() const override { return m_saleSynced; }
    int resumeProductLast() const override { return m_resumeProductLast; }
    int resumeContactLast() const override { return m_resumeContactLast; }
    void showPulling(const QString& text) override { setPhase(Phase::pulling, text); }
    void showPushing(int count) override { setPhase(Phase::pushing, QString(), count); }
    void showHistoryRunning(const QString& text) override { setHistorySync(HistoryPhase::running, text); }
    void showHistoryFailed(const QString& text) override { setHistorySync(HistoryPhase::failed, text); }
    void showHistoryComplete() override { setHistorySync(HistoryPhase::complete); }

    QCoro::Task<> run(QString token, QString reason);
    QCoro::Task<> failRun(std::exception_ptr failure);
    QCoro::Task<> runBackground(QString token, bool full, QString reason, quint64 generation);
    void handleConnectivity(bool online);
    void scheduleBootstrapRetry();
    void cancelBootstrapRetry();
    void scheduleOutboxRetry();
    // Rows the push would take now ("queued", "failed", and sales that may
    // be on the server, which it looks up first).
    qint64 sendableOutboxCount() const;
    void setRetryNotice(const QString& failure, std::optional<QDateTime> at) override;
    // A try under way after `failure` (attempt 2 and on), or a first try
    // slow to answer (attempt 1); attempt 0 ends the notice of `attempt`'s
    // own try only (several requests may retry at once).
    void setRetryAttempt(const QString& failure, int attempt) override;
    void endRetryAttempt(int attempt) override;
    void loadResumeCursors();
    // Resume cursors: set in memory at once, written to the store behind
    // the pages queued for ingest.
    void setProductResume(int from, int last) override;
    void setContactResume(int from, int last, const QString& since) override;
    QString contactResumeSince() const override { return m_resumeContactsSince; }
    void noteRequestOutcome(std::exception_ptr error) override;

    // Pause of the run: false when the run was cancelled meanwhile.
    QCoro::Task<bool> pause(std::chrono::milliseconds ms) override;
    QCoro::Task<bool> awaitWrite(QFuture<void> written) override;
    // Throws SyncCancelled when the running sync was asked to stop.
    void checkCancelled() const override;
    bool runCancelled() const override;
    bool backgroundStale(quint64 generation) const override { return generation != m_backgroundGeneration; }

    qint64 count(const QString& sql) const override;
    qint64 outboxCount() const override;
    bool metaIsSet(const QString& key) const override;
    std::optional<QString> meta(const QString& key) const override;
    void setMeta(const QString& key, const QString& value) override;
    QString token() const;

    void setPhase(Phase phase, const QString& text = QString(), int count = 0);
    void setPendingOutbox(qint64 value) override;
    void setLastSyncAt(const std::optional<QDateTime>& value);
    void setCatalogReady(bool value) override;
    void setOnline(bool value);
    void bumpCatalogTick() override;
    void setProductCount(qint64 value);
    void setContactCount(qint64 value);
    void setFiscalLabel(const QString& value) override;
    void setFiscalCode(const QString& value);
    void setInlineTaxEnabled(bool value);
    void setBootstrapReady(bool value);
    void setProgress(double value) override;
    void setProgressDetail(const QString& value);
    void setHistorySync(HistoryPhase value, const QString& text = QString());
    void refreshFiscalFromSettings() override;

    AppDatabase* m_db;
    ConnectivityMonitor* m_monitor; // child of the engine, may be null
    std::shared_ptr<SyncClock> m_clock;
    std::unique_ptr<BulkIngest> m_ingest;
    std::unique_ptr<SyncDownloads> m_downloads;
    std::unique_ptr<OutboxPusher> m_pusher;
    std::unique_ptr<PhotoUploader> m_photos;
    std::unique_ptr<FiscalSettingsDownload> m_fiscal;

    Phase m_phase = Phase::idle;
    QString m_phaseText;
    int m_pushingCount = 0;
    qint64 m_pendingOutbox = 0;
    std::optional<QDateTime> m_lastSyncAt;
    bool m_catalogReady = false;
    bool m_isOnline = true;
    bool m_serverAnswered = true;
    int m_catalogTick = 0;
    qint64 m_productCount = 0;
    qint64 m_contactCount = 0;
    QString m_fiscalLabel;
    QString m_fiscalCode;
    bool m_inlineTaxEnabled = false;
    bool m_bootstrapReady = false;
    double m_progress = 0;
    QString m_progressDetail;
    HistoryPhase m_historySync = HistoryPhase::idle;
    QString m_historyText;

    std::optional<quint64> m_syncTaskID;
    quint64 m_nextSyncID = 0;
    std::shared_ptr<RunControl> m_run;
    quint64 m_backgroundGeneration = 0;
    int m_backgroundRunning = 0;
    // Account switches under way (prepareForAccountSwitch not yet returned).
    int m_switching = 0;
    // A first download asked for while the store moved: asked again once the
    // next account is in place, if it still needs one.
    bool m_bootstrapAskedDuringSwitch = false;
    // Sends started by screens (sendOutboxRow) still under way.
    int m_immediateSends = 0;
    // How long an account switch waits for them: past the request's own limit.
    std::chrono::milliseconds m_immediateSendWait{40000};

    int m_resumeProductsFrom = 0;
    int m_resumeProductLast = 0;
    int m_resumeContactsFrom = 0;
    int m_resumeContactLast = 0;
    // The "updated_after" cursor of the interrupted full contacts download.
    QString m_resumeContactsSince;

    QString m_retryFailure;
    std::optional<QDateTime> m_nextTryAt;
    int m_retryAttempt = 0;
    bool m_bootstrapRetryEnabled = true;
    int m_bootstrapRetries = 0;
    QTimer* m_bootstrapTimer = nullptr; // child of the engine
    bool m_outboxRetryEnabled = true;
    int m_outboxRetries = 0;
    QTimer* m_outboxTimer = nullptr; // child of the engine
    double m_stageFrom = 0;
    double m_stageSpan = 0.1;

    SaleSyncedHook m_saleSynced;
    ProcessQueueHook m_processQueue;
    TextLookup m_textLookup;
    TokenProvider m_tokenProvider;
    PermissionCheck m_permissionCheck;
};
