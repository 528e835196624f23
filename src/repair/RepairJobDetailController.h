#pragma once

#include "repair/RepairJob.h"
#include "repair/RepairOption.h"
#include "store/RepairSyncState.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class AppNav;
class AuthSession;

// The job sheet page's state and work, apart from its widgets: the job
// shown, the sheets that are open, the status options, the save of a status
// change or comment (sent at once online, else stamped locally and queued as
// "repair_update"), the sync badge and the toolbar's actions. The hub keeps
// one for as long as it lives and hands it each selected job, so the state
// survives a change of row. Main thread.
class RepairJobDetailController : public QObject
{
    Q_OBJECT
public:
    RepairJobDetailController(AuthSession& session, AppNav& nav, QObject* parent = nullptr);
    ~RepairJobDetailController() override;

    AuthSession& session() const { return m_session; }
    AppNav& nav() const { return m_nav; }

    const RepairJob& job() const { return m_job; }
    // A new value of the job shown; another id also reloads the statuses and
    // emits jobIdChanged(). Nothing else is reset.
    void setJob(const RepairJob& job);

    // ---- page state ----
    bool busy() const { return m_busy; }
    bool printing() const { return m_printing; }
    void setPrinting(bool printing);
    const std::optional<QString>& error() const { return m_error; }
    void setError(const std::optional<QString>& error);
    const QList<RepairOption>& statusOptions() const { return m_statusOptions; }
    qint64 statusID() const { return m_statusID; }
    void setStatusID(qint64 id);
    const QString& note() const { return m_note; }
    void setNote(const QString& note);
    bool showStatus() const { return m_showStatus; }
    void setShowStatus(bool show);
    bool showComment() const { return m_showComment; }
    void setShowComment(bool show);
    bool showSignature() const { return m_showSignature; }
    void setShowSignature(bool show);
    const std::optional<int>& previewPhotoIndex() const { return m_previewPhotoIndex; }
    void setPreviewPhotoIndex(std::optional<int> index);

    // ---- what the page shows ----
    // statusOptions, else the statuses of the stored "repair_metadata".
    QList<RepairOption> statuses() const;
    std::optional<RepairOption> findStatus(qint64 id) const;
    // The stage groups of the status sheet: not finished, finished.
    QList<RepairOption> inProgressStatuses() const;
    QList<RepairOption> finishedStatuses() const;
    // The job's outbox badge (its own row state, else synced for a server
    // id, else pending with the reason why it waits).
    RepairSyncState syncState() const;
    bool isOnline() const;
    static QString phaseTitle(RepairSyncState::Phase phase);
    static QString phaseSymbol(RepairSyncState::Phase phase);
    // The banner's reason line ("" when the state has none).
    QString bannerReason() const;
    // "Intentos: n", "" below one attempt.
    QString bannerAttempts() const;
    // The id-bound actions (edit, new invoice, status, comment, signature)
    // need a server id.
    bool idBound() const { return m_job.id >= 1; }
    bool showsViewInvoice() const;
    bool showsPartsCard() const;
    bool showsMediaCard() const;
    bool showsInvoiceCard() const;
    bool hasQueuedInvoice() const;
    QString checklistTitle() const;
    QString printTitle() const;
    bool canSaveStatus() const { return !m_busy && m_statusID > 0; }
    bool canPublishComment() const;

    // ---- actions ----
    // The toolbar: "Editar" asks the hub for the edit sheet.
    void edit();
    void openFirstInvoice();
    void newInvoice();
    void openStatus();
    void openComment();
    void openSignature();
    // The banner's "Reintentar": asks for a sync, waits for nothing.
    void retrySync();
    // A changed job sheet from an action of the page (the page's onChanged).
    void applyChange(const QJsonObject& raw);

    // Fills statusOptions from the stored metadata, then (online with a
    // token) from the server; presets statusID when none is chosen.
    QCoro::Task<> loadStatuses();
    // A status change (with `status`) or comment. True when it completed
    // (sent, or stored and queued); false leaves the error set and the
    // job and the outbox untouched.
    QCoro::Task<bool> saveUpdate(std::optional<qint64> status, QString comment);
    // The sheets' save buttons: save, and close the sheet when it completed.
    void saveStatus();
    void publishComment();

    // ---- the local stamp of a save ----
    static QString stampText(const QDateTime& moment);
    // One local event: a negative id from the moment, "status_changed" when a
    // status id was given, else "comment"; "updated_status" only when found.
    static QJsonObject localEvent(const QDateTime& moment, std::optional<qint64> status, const QString& note,
                                  const std::optional<QString>& statusName);
    QList<QJsonObject> mergedLocalActivity(std::optional<qint64> status, const QString& note,
                                           const QList<QJsonObject>& onto) const;
    void stampEvent(QJsonObject& raw, std::optional<qint64> status, const QString& note) const;

Q_SIGNALS:
    // Any value the page shows changed.
    void changed();
    // A new job value was set (same or other id).
    void jobChanged();
    // The page shows another job sheet.
    void jobIdChanged();
    // The job changed through an action: the hub stores it and sets it back.
    void jobEdited(const QJsonObject& raw);
    void editRequested();

private:
    void startLoadStatuses();
    // The chosen option into the status keys of a job dictionary.
    static void applyStatus(QJsonObject& raw, const RepairOption& option);

    AuthSession& m_session;
    AppNav& m_nav;
    RepairJob m_job;
    bool m_busy = false;
    bool m_printing = false;
    std::optional<QString> m_error;
    QList<RepairOption> m_statusOptions;
    qint64 m_statusID = 0;
    QString m_note;
    bool m_showStatus = false;
    bool m_showComment = false;
    bool m_showSignature = false;
    std::optional<int> m_previewPhotoIndex;
};
