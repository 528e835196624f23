#pragma once

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

class AppDatabase;
class BulkIngest;
class FiscalSettingsDownload;
class QObject;
class SyncClock;

// What the sync engine's workers (downloads, push, photo upload, fiscal
// settings, ingest) see of the engine that drives them: its store, the run's
// cancellation and pauses, and the state they report into. The engine
// implements it and owns the workers; the workers include only this, so the
// engine is the one unit that knows them all.
class SyncRunContext
{
public:
    // Told once for every sale the push delivers.
    using SaleSyncedHook =
        std::function<void(const QString& uuid, std::optional<std::int64_t> serverId, std::optional<QString> invoice)>;

    // The object whose end ends the workers' work: a step that resumes after
    // it is gone stops there.
    virtual QObject* lifetime() = 0;
    virtual AppDatabase& database() const = 0;
    virtual BulkIngest& ingest() = 0;
    virtual FiscalSettingsDownload& fiscal() = 0;
    virtual SyncClock& clock() const = 0;

    // The run: its cancellation, pauses, and the background passes' staleness.
    virtual QCoro::Task<bool> pause(std::chrono::milliseconds ms) = 0;
    // Waits for a write handed to another thread; a cancel request ends the
    // wait at once (false), the write going on by itself.
    virtual QCoro::Task<bool> awaitWrite(QFuture<void> written) = 0;
    virtual void checkCancelled() const = 0;
    virtual bool runCancelled() const = 0;
    virtual bool backgroundStale(quint64 generation) const = 0;
    virtual void noteRequestOutcome(std::exception_ptr error) = 0;

    // The account's state and rights.
    virtual bool bootstrapReady() const = 0;
    virtual bool isOnline() const = 0;
    virtual bool can(const QStringList& names) const = 0;
    virtual QString text(const QString& key) const = 0;
    virtual qint64 count(const QString& sql) const = 0;
    virtual qint64 outboxCount() const = 0;
    virtual qint64 pendingOutbox() const = 0;
    virtual bool metaIsSet(const QString& key) const = 0;
    virtual std::optional<QString> meta(const QString& key) const = 0;
    virtual void setMeta(const QString& key, const QString& value) = 0;
    virtual const SaleSyncedHook& saleSynced() const = 0;

    // Where an interrupted full download goes on.
    virtual int resumeProductsFrom() const = 0;
    virtual int resumeProductLast() const = 0;
    virtual int resumeContactsFrom() const = 0;
    virtual int resumeContactLast() const = 0;
    virtual QString contactResumeSince() const = 0;
    virtual void setProductResume(int from, int last) = 0;
    virtual void setContactResume(int from, int last, const QString& since) = 0;

    // What the screens show.
    virtual void showPulling(const QString& text) = 0;
    virtual void showPushing(int count) = 0;
    virtual void showHistoryRunning(const QString& text) = 0;
    virtual void showHistoryFailed(const QString& text) = 0;
    virtual void showHistoryComplete() = 0;
    virtual void beginStage(const QString& key, double from, double span) = 0;
    virtual void markPage(int page, int last, int rows) = 0;
    virtual void setProgress(double value) = 0;
    virtual void setPendingOutbox(qint64 value) = 0;
    virtual void setCatalogReady(bool value) = 0;
    virtual void bumpCatalogTick() = 0;
    virtual QCoro::Task<> recount() = 0;
    virtual void setFiscalLabel(const QString& value) = 0;
    virtual void refreshFiscalFromSettings() = 0;
    virtual std::optional<QDateTime> nextTryAt() const = 0;
    virtual void setRetryNotice(const QString& failure, std::optional<QDateTime> at) = 0;
    virtual void setRetryAttempt(const QString& failure, int attempt) = 0;
    virtual void endRetryAttempt(int attempt) = 0;

protected:
    ~SyncRunContext() = default;
};
