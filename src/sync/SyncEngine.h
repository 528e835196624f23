#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The process-wide sync engine. Lives on the main thread; its published
// state is read by the splash, the shell and the screens.
//
// This is the part the session relies on: stopping the running sync before
// the account scope changes, and re-reading the per-account state after.
class SyncEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString phaseText READ phaseText NOTIFY phaseChanged)
    Q_PROPERTY(qint64 pendingOutbox READ pendingOutbox NOTIFY pendingOutboxChanged)
    Q_PROPERTY(QDateTime lastSyncAt READ lastSyncAtValue NOTIFY lastSyncAtChanged)
    Q_PROPERTY(bool catalogReady READ catalogReady NOTIFY catalogReadyChanged)
    Q_PROPERTY(qint64 productCount READ productCount NOTIFY countsChanged)
    Q_PROPERTY(qint64 contactCount READ contactCount NOTIFY countsChanged)
    Q_PROPERTY(bool inlineTaxEnabled READ inlineTaxEnabled NOTIFY inlineTaxEnabledChanged)
    Q_PROPERTY(bool bootstrapReady READ bootstrapReady NOTIFY bootstrapReadyChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressDetail READ progressDetail NOTIFY progressChanged)
    Q_PROPERTY(HistoryPhase historySync READ historySync NOTIFY historySyncChanged)

public:
    // What the engine is doing; `pulling` and `failed` carry a text
    // (phaseText), `pushing` a count.
    enum class Phase { idle, pulling, pushing, failed, offline, ready };
    Q_ENUM(Phase)
    enum class HistoryPhase { idle, running, failed, complete };
    Q_ENUM(HistoryPhase)

    static SyncEngine& shared();

    Phase phase() const { return m_phase; }
    QString phaseText() const { return m_phaseText; }
    qint64 pendingOutbox() const { return m_pendingOutbox; }
    std::optional<QDateTime> lastSyncAt() const { return m_lastSyncAt; }
    bool catalogReady() const { return m_catalogReady; }
    qint64 productCount() const { return m_productCount; }
    qint64 contactCount() const { return m_contactCount; }
    bool inlineTaxEnabled() const { return m_inlineTaxEnabled; }
    bool bootstrapReady() const { return m_bootstrapReady; }
    double progress() const { return m_progress; }
    QString progressDetail() const { return m_progressDetail; }
    HistoryPhase historySync() const { return m_historySync; }
    bool isRunning() const { return m_running; }

    // Stops the running sync and waits until it has ended, then forgets it
    // and sets the phase to idle. Never fails. Called before the session
    // moves the local store to another account scope.
    QCoro::Task<> prepareForAccountSwitch();
    // Re-reads the per-account state from the newly active database.
    void accountDidChange();
    // Recounts the outbox rows still to send, then the other counts.
    void pendingRefresh();
    void refreshCounts();

    // The bracket every run goes through, so that an account switch can stop
    // it: beginRun() before the first stage (returns the run's id), endRun()
    // when it has ended. A run checks cancelRequested() between its steps.
    QString beginRun();
    void endRun(const QString& runId);
    bool cancelRequested() const { return m_cancelRequested; }

Q_SIGNALS:
    void phaseChanged();
    void pendingOutboxChanged();
    void lastSyncAtChanged();
    void catalogReadyChanged();
    void countsChanged();
    void inlineTaxEnabledChanged();
    void bootstrapReadyChanged();
    void progressChanged();
    void historySyncChanged();
    // A run ended (finished, failed or cancelled).
    void runEnded();

protected:
    void setPhase(Phase phase, const QString& text = QString());

private:
    SyncEngine();
    QDateTime lastSyncAtValue() const { return m_lastSyncAt.value_or(QDateTime()); }
    static qint64 count(const QString& sql);

    Phase m_phase = Phase::idle;
    QString m_phaseText;
    qint64 m_pendingOutbox = 0;
    std::optional<QDateTime> m_lastSyncAt;
    bool m_catalogReady = false;
    qint64 m_productCount = 0;
    qint64 m_contactCount = 0;
    bool m_inlineTaxEnabled = false;
    bool m_bootstrapReady = false;
    double m_progress = 0;
    QString m_progressDetail;
    HistoryPhase m_historySync = HistoryPhase::idle;

    bool m_running = false;
    bool m_cancelRequested = false;
    QString m_runId;
};
