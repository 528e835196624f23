/*
 * Holds the state of one open job sheet (the job, its status options, the note being typed, the
 * dialogs showing, the last error) and carries out its changes. State changes are announced with
 * changed(), after which listeners read the getters again. A save runs through saveUpdate():
 * online it sends the update and reads the sheet back, otherwise it queues the change in the
 * outbox. Success ends in jobEdited() with a new raw object, and m_job itself changes when
 * setJob() is called. The network work runs in coroutines, which check after each wait that the
 * controller still exists before touching its members.
 */
#include "RepairJobDetailController.h"

#include "RepairJobReaders.h"
#include "backend/APIClient.h"
#include "backend/AppSection.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"
#include "ui/AppNav.h"
#include "ui/L10n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QUuid>

namespace {

// Unwraps a reply whose data field is an object. If data is missing or is a list, the reply itself
// is returned, so callers read both shapes the same way.
QJsonObject dataOrWhole(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QStringLiteral("data"));
    return data.isObject() ? data.toObject() : reply;
}

// Used for the test in canPublishComment() and for the text that is sent, so a note that passes
// the test is not empty in the request.
QString trimmedNote(const QString& text)
{
    return text.trimmed();
}

QJsonArray toArray(const QList<QJsonObject>& list)
{
    QJsonArray out;
    for (const QJsonObject& item : list)
        out.append(item);
    return out;
}

} // namespace

// session and nav are kept as references and must outlive the controller.
RepairJobDetailController::RepairJobDetailController(AuthSession& session, AppNav& nav, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_nav(nav)
{
    // The banner follows the engine: a queued, sent or failed row and the
    // connection coming and going redraw it.
    SyncEngine& sync = SyncEngine::shared();
    // Signal to signal: the engine's change is passed on as changed(). The link is tied to this
    // object, so it ends with the controller while the shared engine lives on.
    connect(&sync, &SyncEngine::pendingOutboxChanged, this, &RepairJobDetailController::changed);
    connect(&sync, &SyncEngine::isOnlineChanged, this, &RepairJobDetailController::changed);
    // The banner follows every change of the sheet's rows, not only of their count.
    AppDatabase::shared().watchOutbox(this, [this] { Q_EMIT changed(); });
}

RepairJobDetailController::~RepairJobDetailController() = default;

// A new version of the same sheet gives the first two signals alone. Another sheet also gives
// jobIdChanged() and a fresh load of the status options.
void RepairJobDetailController::setJob(const RepairJob& job)
{
    // Has to be worked out before m_job is overwritten. The empty number covers the first call,
    // when the id of the still blank m_job could equal the new one by chance.
    const bool other = job.id != m_job.id || m_job.number.isEmpty();
    m_job = job;
    Q_EMIT jobChanged();
    Q_EMIT changed();
    if (other) {
        Q_EMIT jobIdChanged();
        startLoadStatuses();
    }
}

// The setters below share this pattern: an unchanged value returns without a signal, so a widget
// that writes back what it has just been shown does not start a loop.
void RepairJobDetailController::setPrinting(bool printing)
{
    if (m_printing == printing)
        return;
    m_printing = printing;
    Q_EMIT changed();
}

void RepairJobDetailController::setError(const std::optional<QString>& error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT changed();
}

void RepairJobDetailController::setStatusID(qint64 id)
{
    if (m_statusID == id)
        return;
    m_statusID = id;
    Q_EMIT changed();
}

void RepairJobDetailController::setNote(const QString& note)
{
    if (m_note == note)
        return;
    m_note = note;
    Q_EMIT changed();
}

void RepairJobDetailController::setShowStatus(bool show)
{
    if (m_showStatus == show)
        return;
    m_showStatus = show;
    // An id of 0 means nothing is chosen yet; another id is left alone. The preset is the sheet's
    // own status, else the first option, else 0 again if there are no options.
    if (show) {
        // Preset at once; the options may still arrive from the server.
        if (m_statusID == 0)
            m_statusID = JSONValue::toInt(m_job.raw.value(QStringLiteral("status_id")))
                             .value_or(statuses().isEmpty() ? 0 : statuses().first().id);
        startLoadStatuses();
    }
    Q_EMIT changed();
}

void RepairJobDetailController::setShowComment(bool show)
{
    if (m_showComment == show)
        return;
    m_showComment = show;
    Q_EMIT changed();
}

void RepairJobDetailController::setShowSignature(bool show)
{
    if (m_showSignature == show)
        return;
    m_showSignature = show;
    Q_EMIT changed();
}

void RepairJobDetailController::setPreviewPhotoIndex(std::optional<int> index)
{
    if (m_previewPhotoIndex == index)
        return;
    m_previewPhotoIndex = index;
    Q_EMIT changed();
}

// Memory comes first, then the metadata kept in the database, which is parsed at each call until
// loadStatuses() has filled m_statusOptions. Without stored text, or if it is not a JSON object,
// the list is empty, so callers must test before first().
QList<RepairOption> RepairJobDetailController::statuses() const
{
    if (!m_statusOptions.isEmpty())
        return m_statusOptions;
    const std::optional<QString> stored = AppDatabase::shared().meta(QStringLiteral("repair_metadata"));
    if (!stored)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
    return doc.isObject() ? RepairJobReaders::parseStatusList(doc.object()) : QList<RepairOption>{};
}

std::optional<RepairOption> RepairJobDetailController::findStatus(qint64 id) const
{
    for (const RepairOption& option : statuses()) {
        if (option.id == id)
            return option;
    }
    return std::nullopt;
}

// Uses the same test as finishedStatuses(), so an option lands in one of the two lists and not in
// both, in the order of statuses().
QList<RepairOption> RepairJobDetailController::inProgressStatuses() const
{
    QList<RepairOption> out;
    for (const RepairOption& option : statuses()) {
        if (!RepairJobReaders::isCompletedStatus(option))
            out.append(option);
    }
    return out;
}

QList<RepairOption> RepairJobDetailController::finishedStatuses() const
{
    QList<RepairOption> out;
    for (const RepairOption& option : statuses()) {
        if (RepairJobReaders::isCompletedStatus(option))
            out.append(option);
    }
    return out;
}

bool RepairJobDetailController::isOnline() const
{
    return SyncEngine::shared().isOnline();
}

// A state recorded for this id in the database wins. Without one, a negative id is reported as
// pending, because such a sheet exists here and not yet on the server: -7 reads as waiting, while
// 7 gets the default state.
RepairSyncState RepairJobDetailController::syncState() const
{
    const QHash<qint64, RepairSyncState> states = AppDatabase::shared().repairSyncStates();
    const auto found = states.constFind(m_job.id);
    if (found != states.cend())
        return *found;
    if (m_job.id >= 0)
        return {};
    RepairSyncState waiting;
    waiting.phase = RepairSyncState::Phase::pending;
    waiting.reason = isOnline() ? L10n::t(QStringLiteral("rjd.waitingTurn")) : L10n::t(QStringLiteral("rjd.noInternet"));
    return waiting;
}

// The error case leaves the switch and shares the last return with values outside the enum, so
// there is a text for whatever comes in.
QString RepairJobDetailController::phaseTitle(RepairSyncState::Phase phase)
{
    switch (phase) {
    case RepairSyncState::Phase::synced: return L10n::t(QStringLiteral("rjd.synced"));
    case RepairSyncState::Phase::pending: return L10n::t(QStringLiteral("rjd.pending"));
    case RepairSyncState::Phase::error: break;
    }
    return L10n::t(QStringLiteral("rjd.syncError"));
}

QString RepairJobDetailController::phaseSymbol(RepairSyncState::Phase phase)
{
    switch (phase) {
    case RepairSyncState::Phase::synced: return QStringLiteral("checkmark.icloud.fill");
    case RepairSyncState::Phase::pending: return QStringLiteral("clock.arrow.circlepath");
    case RepairSyncState::Phase::error: break;
    }
    return QStringLiteral("exclamationmark.icloud.fill");
}

QString RepairJobDetailController::bannerReason() const
{
    const RepairSyncState state = syncState();
    if (!state.reason)
        return {};
    // The outbox words its states in Spanish; they are shown in the chosen
    // language. A server's or a send's own message is shown as it came.
    static const std::pair<const char*, const char*> ownWords[] = {
        {"Enviando al servidor…", "rjd.sending"},
        {"Esperando sincronización", "rjd.waitingSync"},
        {"El servidor rechazó el cambio", "rjd.rejected"},
        {"No se pudo sincronizar", "rjd.notSynced"},
    };
    QString reason = *state.reason;
    for (const auto& [spanish, key] : ownWords) {
        // The whole text must match; a longer message that merely contains one of these phrases is
        // kept as it came.
        if (reason == QString::fromUtf8(spanish))
            reason = L10n::t(QString::fromLatin1(key));
    }
    // The offline sentence wraps the reason instead of replacing it. A synced sheet is left out,
    // as it does not wait for the connection.
    if (state.phase != RepairSyncState::Phase::synced && !isOnline())
        return L10n::t(QStringLiteral("rjd.offlineReason")).arg(reason);
    return reason;
}

QString RepairJobDetailController::bannerAttempts() const
{
    const RepairSyncState state = syncState();
    return state.attempts >= 1 ? L10n::t(QStringLiteral("rjd.attempts")).arg(state.attempts) : QString();
}

// Looks at the first invoice alone, because that is the one openFirstInvoice() opens; without a
// sale id there is nothing to open.
bool RepairJobDetailController::showsViewInvoice() const
{
    const QList<QJsonObject> list = RepairJobReaders::invoices(m_job.raw);
    return !list.isEmpty() && RepairJobReaders::invoiceSaleId(list.first()).has_value();
}

bool RepairJobDetailController::showsPartsCard() const
{
    return !JSONValue::toArray(m_job.raw.value(QStringLiteral("parts_used"))).isEmpty();
}

bool RepairJobDetailController::showsMediaCard() const
{
    return !JSONValue::toArray(m_job.raw.value(QStringLiteral("media"))).isEmpty();
}

// An invoice still in the outbox counts too, so the card can appear before the sheet's own data
// lists one.
bool RepairJobDetailController::showsInvoiceCard() const
{
    return !RepairJobReaders::invoices(m_job.raw).isEmpty() || hasQueuedInvoice();
}

bool RepairJobDetailController::hasQueuedInvoice() const
{
    return AppDatabase::shared().repairHasQueuedInvoice(m_job.id);
}

QString RepairJobDetailController::checklistTitle() const
{
    return RepairJobReaders::hasUSBExam(m_job.raw) ? L10n::t(QStringLiteral("rw.step.exam")) : L10n::t(QStringLiteral("rw.inspection"));
}

QString RepairJobDetailController::printTitle() const
{
    return m_printing ? L10n::t(QStringLiteral("rjd.preparing")) : L10n::t(QStringLiteral("common.print"));
}

// False while a save runs, which keeps a second press from publishing the same note again. A note
// of spaces counts as empty.
bool RepairJobDetailController::canPublishComment() const
{
    return !m_busy && !trimmedNote(m_note).isEmpty();
}

void RepairJobDetailController::edit()
{
    if (idBound())
        Q_EMIT editRequested();
}

void RepairJobDetailController::openFirstInvoice()
{
    const QList<QJsonObject> list = RepairJobReaders::invoices(m_job.raw);
    if (list.isEmpty())
        return;
    if (const std::optional<qint64> id = RepairJobReaders::invoiceSaleId(list.first()))
        m_nav.openSale(*id);
}

void RepairJobDetailController::newInvoice()
{
    if (!idBound())
        return;
    // The seed is set before the section changes, so it is already there when the switch happens.
    m_nav.setPosRepairSeed(m_job.raw);
    m_nav.setSection(AppSection::pos);
}

// Unlike the preset in setShowStatus(), this one overwrites an earlier choice: the dialog starts
// from the sheet's current status with an empty note.
void RepairJobDetailController::openStatus()
{
    if (!idBound())
        return;
    m_statusID = JSONValue::toInt(m_job.raw.value(QStringLiteral("status_id")))
                     .value_or(statuses().isEmpty() ? 0 : statuses().first().id);
    m_note.clear();
    setShowStatus(true);
    // setShowStatus() returns without a signal if the dialog was already showing, and the new
    // selection must still be announced.
    Q_EMIT changed();
}

void RepairJobDetailController::openComment()
{
    if (!idBound())
        return;
    // m_note serves both dialogs, so text left from the status dialog is cleared first.
    m_note.clear();
    m_showComment = true;
    Q_EMIT changed();
}

void RepairJobDetailController::openSignature()
{
    if (idBound())
        setShowSignature(true);
}

void RepairJobDetailController::retrySync()
{
    if (isOnline())
        SyncEngine::shared().requestSync(QStringLiteral("repair-manual"));
}

// m_job is left alone; the change takes effect here when setJob() is called.
void RepairJobDetailController::applyChange(const QJsonObject& raw)
{
    Q_EMIT jobEdited(raw);
}

void RepairJobDetailController::startLoadStatuses()
{
    QCoro::connect(loadStatuses(), this, [] {});
}

// Fills m_statusOptions in up to three steps: stored metadata at once, then fresh metadata from
// the server, then the plain status list if neither gave an option. A step replaces the options
// just when it brings some, so a failed or empty reply does not wipe a usable list.
QCoro::Task<> RepairJobDetailController::loadStatuses()
{
    // Turns null if the controller is deleted while a request is under way.
    QPointer<RepairJobDetailController> self(this);
    if (const std::optional<QString> stored = AppDatabase::shared().meta(QStringLiteral("repair_metadata"))) {
        const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
        if (doc.isObject()) {
            const QList<RepairOption> cached = RepairJobReaders::parseStatusList(doc.object());
            if (!cached.isEmpty()) {
                m_statusOptions = cached;
                Q_EMIT changed();
            }
        }
    }
    const std::optional<QString> token = m_session.accessToken();
    if (!token || !isOnline())
        co_return;

    const QString bearer = *token;
    const APIClient::Query none;
    const QString metadataPath = QStringLiteral("repair/job-sheets/metadata");
    std::optional<QJsonObject> metadata;
    try {
        const QJsonObject reply = co_await APIClient::shared().getJSON(metadataPath, none, bearer, this);
        metadata = dataOrWhole(reply);
    } catch (...) {
        // The cached options stand.
    }
    if (!self)
        co_return;
    if (metadata) {
        const QList<RepairOption> options = RepairJobReaders::parseStatusList(*metadata);
        if (!options.isEmpty()) {
            m_statusOptions = options;
            // The metadata object is stored as a whole, not as the parsed list, because statuses()
            // reads it back through the same parser.
            AppDatabase::shared().setMeta(QStringLiteral("repair_metadata"),
                                          QString::fromUtf8(QJsonDocument(*metadata).toJson(QJsonDocument::Compact)));
            Q_EMIT changed();
        }
    }
    // The list from this fallback stays in memory and is not written to the database.
    if (m_statusOptions.isEmpty()) {
        const QString statusPath = QStringLiteral("repair-status");
        std::optional<QJsonObject> reply;
        try {
            reply = co_await APIClient::shared().getJSON(statusPath, none, bearer, this);
        } catch (...) {
        }
        if (!self)
            co_return;
        if (reply) {
            QList<RepairOption> options;
            for (const QJsonObject& element : JSONValue::toArray(reply->value(QStringLiteral("data")))) {
                // An entry without a usable id is left out, as it could not be sent back as
                // status_id.
                const std::optional<std::int64_t> id = JSONValue::toInt(element.value(QStringLiteral("id")));
                if (!id)
                    continue;
                const QJsonValue name = element.value(QStringLiteral("name"));
                // Text and numbers are taken as a name. Null, a missing field or another type gets
                // the general word for status, so the option is not blank.
                const QString text = name.isString() || name.isDouble() ? JSONValue::toString(name).value_or(QString())
                                                                        : L10n::t(QStringLiteral("rw.miss.status"));
                options.append(RepairOption{*id, text, element});
            }
            if (!options.isEmpty()) {
                m_statusOptions = options;
                Q_EMIT changed();
            }
        }
    }
    // A choice made while the requests ran is kept; the preset is for an id still at 0.
    if (m_statusID == 0) {
        m_statusID = JSONValue::toInt(m_job.raw.value(QStringLiteral("status_id")))
                         .value_or(m_statusOptions.isEmpty() ? 0 : m_statusOptions.first().id);
        Q_EMIT changed();
    }
}

void RepairJobDetailController::applyStatus(QJsonObject& raw, const RepairOption& option)
{
    RepairJobReaders::applyStatus(raw, option);
}

// Stores a comment, a status change or both; without a status it is a comment alone. True means
// that the server accepted the change or the outbox kept it, false that m_error tells why not, or
// that the controller was deleted meanwhile. The comment comes by value, since a reference could
// dangle while the coroutine is suspended.
QCoro::Task<bool> RepairJobDetailController::saveUpdate(std::optional<qint64> status, QString comment)
{
    QPointer<RepairJobDetailController> self(this);
    // Keeps canPublishComment() false until an exit below clears it; an exit added later must
    // clear it too, or publishing stays blocked.
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    const QString note = trimmedNote(comment);
    // update_note is sent even when empty, as with a bare status change.
    QJsonObject body{{"update_note", note}};
    if (status)
        body.insert(QStringLiteral("status_id"), *status);
    // A copy, because setJob() may replace m_job during a wait; the work stays with the sheet this
    // save began with.
    const RepairJob job = m_job;
    const std::optional<RepairOption> found = status ? findStatus(*status) : std::nullopt;
    const std::optional<QString> token = m_session.accessToken();

    // A sheet made here that the server has not taken yet changes through
    // the outbox, after its creation.
    if (!token || !isOnline() || job.id < 0) {
        // The same note or status left unsure online is held here too: the
        // push would store it a second time.
        if (job.id > 0) {
            // Method, path and body have to be the same as in the online call below, as the
            // earlier attempt is looked up by them.
            const QString path = QStringLiteral("job-sheet/") + QString::number(job.id);
            if (const std::optional<QString> held = APIClient::shared().heldBeforeQueueing(APIClient::sameBody("PUT", path, body))) {
                m_error = *held;
                m_busy = false;
                Q_EMIT changed();
                co_return false;
            }
        }
        QJsonObject copy = job.raw;
        if (status) {
            if (found) {
                applyStatus(copy, *found);
            } else {
                copy.insert(QStringLiteral("status_id"), *status);
                copy.insert(QStringLiteral("status_name"), job.status);
            }
        }
        const QList<QJsonObject> history = JSONValue::toArray(job.raw.value(QStringLiteral("activities")));
        copy.insert(QStringLiteral("activities"), toArray(mergedLocalActivity(status, note, history)));
        stampEvent(copy, status, note);
        // Queued before the page changes: a change the outbox could not keep
        // would look saved and never reach the server.
        const QJsonObject envelope{{"id", job.id}, {"job", body}};
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const bool queued = AppDatabase::shared().enqueueOutbox(
            uuid, QStringLiteral("repair_update"), QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact)));
        // Nothing was kept, so jobEdited() is not sent and the sheet stays as it was.
        if (!queued) {
            m_error = L10n::t(QStringLiteral("rw.storeFailed"));
            m_busy = false;
            Q_EMIT changed();
            co_return false;
        }
        Q_EMIT jobEdited(copy);
        SyncEngine::shared().pendingRefresh();
        m_busy = false;
        Q_EMIT changed();
        // True means kept, not yet sent, which is enough for the dialog to close.
        co_return true;
    }

    const QString bearer = *token;
    const QString path = QStringLiteral("job-sheet/") + QString::number(job.id);
    // A note or a status change adds an activity each time it is stored:
    // after a try that may have arrived, the same one pressed again is held
    // once so that the user looks first.
    const APIClient::Repeat repeat = APIClient::sameBody("PUT", path, body);
    const WriteOutcome written = co_await APIClient::shared().put(path, body, bearer, repeat);
    if (!self)
        co_return false;
    if (!written.accepted()) {
        m_error = written.message();
        m_busy = false;
        Q_EMIT changed();
        co_return false;
    }

    const APIClient::Query none;
    std::optional<QJsonObject> reread;
    // The update is already accepted here. The second path is tried when the first read fails, and
    // if both fail the save still counts as done, with the old raw object as its base.
    const QStringList readPaths{QStringLiteral("job-sheet/") + QString::number(job.id),
                                QStringLiteral("repair/job-sheets/") + QString::number(job.id)};
    for (const QString& readPath : readPaths) {
        try {
            const QJsonObject reply = co_await APIClient::shared().getJSON(readPath, none, bearer);
            reread = dataOrWhole(reply);
        } catch (...) {
        }
        if (!self)
            co_return false;
        if (reread)
            break;
    }
    QJsonObject base = reread.value_or(job.raw);
    if (JSONValue::toArray(base.value(QStringLiteral("activities"))).isEmpty()) {
        const QList<QJsonObject> history = JSONValue::toArray(job.raw.value(QStringLiteral("activities")));
        base.insert(QStringLiteral("activities"), toArray(mergedLocalActivity(status, note, history)));
    }
    // Needed when both reads failed: base is then the old sheet and still has the old status.
    if (found)
        applyStatus(base, *found);
    stampEvent(base, status, note);
    Q_EMIT jobEdited(base);
    m_busy = false;
    Q_EMIT changed();
    co_return true;
}

// The dialog closes on success alone; after a failure it stays open with the chosen status, the
// note and the error.
void RepairJobDetailController::saveStatus()
{
    if (!canSaveStatus())
        return;
    QCoro::connect(saveUpdate(m_statusID, m_note), this, [this](bool done) {
        if (done)
            setShowStatus(false);
    });
}

void RepairJobDetailController::publishComment()
{
    if (!canPublishComment())
        return;
    // nullopt marks a pure comment, so no status_id is sent. The note is copied, so typing during
    // the save does not alter what goes out.
    QCoro::connect(saveUpdate(std::nullopt, m_note), this, [this](bool done) {
        if (done)
            setShowComment(false);
    });
}

// Local time, in the C locale so that the digits do not change with the interface language.
QString RepairJobDetailController::stampText(const QDateTime& moment)
{
    return QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QJsonObject RepairJobDetailController::localEvent(const QDateTime& moment, std::optional<qint64> status,
                                                  const QString& note, const std::optional<QString>& statusName)
{
    // The negated time in seconds serves as id: 1000 s gives -1000, which cannot meet a positive
    // id.
    QJsonObject event{{"id", -moment.toSecsSinceEpoch()},
                      {"description", status ? QStringLiteral("status_changed") : QStringLiteral("comment")},
                      {"created_at", stampText(moment)},
                      {"employee_name", QStringLiteral("OrbelPos")},
                      {"update_note", trimmedNote(note)}};
    // An unknown status leaves the name out; isStatusEntry() still recognises the entry by its
    // description.
    if (status && statusName)
        event.insert(QStringLiteral("updated_status"), *statusName);
    return event;
}

// The new entry goes first because activityRows() treats index 0 as the newest. onto itself is not
// changed.
QList<QJsonObject> RepairJobDetailController::mergedLocalActivity(std::optional<qint64> status, const QString& note,
                                                                  const QList<QJsonObject>& onto) const
{
    const std::optional<RepairOption> found = status ? findStatus(*status) : std::nullopt;
    const std::optional<QString> name = found ? std::optional<QString>(found->name) : std::nullopt;
    QList<QJsonObject> out{localEvent(QDateTime::currentDateTime(), status, note, name)};
    out += onto;
    return out;
}

// Edits the object it is given and not m_job, so the caller decides when the result goes out. One
// moment is used throughout, so the stamps and the event agree.
void RepairJobDetailController::stampEvent(QJsonObject& raw, std::optional<qint64> status, const QString& note) const
{
    const QDateTime moment = QDateTime::currentDateTime();
    const QString at = stampText(moment);
    const std::optional<RepairOption> found = status ? findStatus(*status) : std::nullopt;
    raw.insert(QStringLiteral("last_event"),
               found ? QStringLiteral("Cambio de estado · ") + found->name : QStringLiteral("Comentario nuevo"));
    for (const char* key : {"last_event_at", "sort_at", "updated_at"})
        raw.insert(QLatin1String(key), at);
    const std::optional<QString> name = found ? std::optional<QString>(found->name) : std::nullopt;
    // recent_events is the base, and activities stands in when it is empty.
    QList<QJsonObject> list = JSONValue::toArray(raw.value(QStringLiteral("recent_events")));
    if (list.isEmpty())
        list = JSONValue::toArray(raw.value(QStringLiteral("activities")));
    list.prepend(localEvent(moment, status, note, name));
    // Adding to ten entries makes eleven, and the cut drops the one at the end. Both keys below
    // then receive this same list.
    if (list.size() > 10)
        list.resize(10);
    raw.insert(QStringLiteral("recent_events"), toArray(list));
    raw.insert(QStringLiteral("activities"), toArray(list));
}
