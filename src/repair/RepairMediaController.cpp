/*
 * Reads signature and photo details out of a job sheet's raw JSON and deletes a signature or a
 * photo on the server. The readers work only on what they are given, while the deletions use the
 * job last passed to setJob. Each deletion checks the connection, notes its job, waits for the
 * reply and then makes sure the controller still exists. Success is announced with a whole new
 * record through jobChanged; the stored job stays as it was until setJob is called again.
 */
#include "RepairMediaController.h"

#include "RepairSignatureController.h"
#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "sync/SyncEngine.h"
#include "ui/L10n.h"
#include "ui/PublicFile.h"

#include <QJsonArray>
#include <QPointer>

RepairMediaController::RepairMediaController(AuthSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
}

void RepairMediaController::setJob(const RepairJob& job)
{
    m_job = job;
}

namespace {

// Gives an empty string when the value has no text form, so callers need only one isEmpty test.
QString nonEmptyText(const QJsonValue& value)
{
    return JSONValue::toString(value).value_or(QString());
}

} // namespace

// Either field is enough: a signature without a time still counts as signed.
bool RepairMediaController::hasSignature(const QJsonObject& raw)
{
    return !nonEmptyText(raw.value(QStringLiteral("customer_signed_at"))).isEmpty()
        || !nonEmptyText(raw.value(QStringLiteral("customer_signature"))).isEmpty();
}

QString RepairMediaController::signatureCaption(const QJsonObject& raw)
{
    if (!hasSignature(raw))
        return L10n::t(QStringLiteral("rjd.unsigned"));
    const QString when = nonEmptyText(raw.value(QStringLiteral("customer_signed_at")));
    // Compared before any date formatting, so a signature carrying the pending stamp shows the
    // pending wording in place of a date.
    if (when == RepairSignatureController::pendingStamp())
        return L10n::t(QStringLiteral("rjd.signedAt")).arg(L10n::t(QStringLiteral("rjd.pending")));
    return when.isEmpty() ? L10n::t(QStringLiteral("rjd.signed")) : L10n::t(QStringLiteral("rjd.signedAt")).arg(DisplayFormat::dateText(when));
}

QList<QJsonObject> RepairMediaController::media(const QJsonObject& raw)
{
    return JSONValue::toArray(raw.value(QStringLiteral("media")));
}

std::optional<QString> RepairMediaController::imageReference(const QJsonObject& item)
{
    // The order is the preference: an item with both "url" and "display_path" yields "url".
    for (const char* key : {"display_url", "url", "display_path"}) {
        if (const std::optional<QString> text = JSONValue::toString(item.value(QLatin1String(key))))
            return text;
    }
    return std::nullopt;
}

// Yields a full http or https address, or nothing. A full address is judged as it stands, while a
// bare path is resolved against serverBase.
std::optional<QString> RepairMediaController::safeImageAddress(const std::optional<QString>& reference, const QUrl& serverBase)
{
    if (!reference)
        return std::nullopt;
    QString s = reference->trimmed();
    if (s.isEmpty())
        return std::nullopt;
    // An address such as "//host/a.jpg" names a host but no scheme; without this step it would be
    // taken for a path on the server.
    if (s.startsWith(QLatin1String("//")))
        s.prepend(QLatin1String("https:"));
    const auto web = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
    };
    const QUrl url(s, QUrl::StrictMode);
    if (!url.scheme().isEmpty() || s.contains(QLatin1Char('\\')))
        return web(url) ? std::optional<QString>(url.toString(QUrl::FullyEncoded)) : std::nullopt;
    // A path on the server: only ever loaded from the server.
    if (!web(serverBase))
        return std::nullopt;
    // The first candidate that passes the same web test wins, so their order matters.
    for (const QString& candidate : PublicFile::candidates(s, serverBase)) {
        if (web(QUrl(candidate, QUrl::StrictMode)))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> RepairMediaController::safeImageAddress(const std::optional<QString>& reference)
{
    return safeImageAddress(reference, PublicFile::serverBaseURL());
}

QString RepairMediaController::label(const QJsonObject& item)
{
    for (const char* key : {"display_name", "file_name"}) {
        if (const std::optional<QString> text = JSONValue::toString(item.value(QLatin1String(key))))
            return *text;
    }
    return L10n::t(QStringLiteral("ph.photo"));
}

// A photo without a usable address leaves an empty string, not a gap, so positions match
// mediaTitles and the media list.
QStringList RepairMediaController::mediaSources(const QJsonObject& raw)
{
    QStringList out;
    for (const QJsonObject& item : media(raw))
        out << safeImageAddress(imageReference(item)).value_or(QString());
    return out;
}

QStringList RepairMediaController::mediaTitles(const QJsonObject& raw)
{
    QStringList out;
    for (const QJsonObject& item : media(raw))
        out << label(item);
    return out;
}

// Needs both a token and a connection; the deletions read the token right after this check.
bool RepairMediaController::online() const
{
    return m_session.accessToken().has_value() && SyncEngine::shared().isOnline();
}

QCoro::Task<> RepairMediaController::deleteSignature()
{
    if (!online()) {
        Q_EMIT errorOccurred(L10n::t(QStringLiteral("rjd.signatureNeedsNet")));
        co_return;
    }
    // The controller may be destroyed while the request is under way, so no member is touched
    // after the wait until this pointer is checked.
    QPointer<RepairMediaController> self(this);
    // A copy, because setJob may put another sheet in m_job during the wait.
    const RepairJob job = m_job;
    const QString token = *m_session.accessToken();
    const QString path = QStringLiteral("job-sheet/") + QString::number(job.id) + QStringLiteral("/signature");
    const WriteOutcome written = co_await APIClient::shared().remove(path, token);
    if (!self)
        co_return;
    if (!written.accepted()) {
        // An error about a sheet that is no longer the current one is dropped.
        if (m_job.id == job.id)
            Q_EMIT errorOccurred(written.message());
        co_return;
    }
    // Starts from the record in the reply, or from the copy taken before the request if the reply
    // holds none. Both signature fields are then blanked, which makes hasSignature false in either
    // case.
    const QJsonValue data = written.record.value(QStringLiteral("data"));
    QJsonObject record = data.isObject() ? data.toObject() : job.raw;
    record.insert(QStringLiteral("customer_signature"), QString());
    record.insert(QStringLiteral("customer_signed_at"), QString());
    Q_EMIT jobChanged(record);
}

QCoro::Task<> RepairMediaController::deleteMedia(qint64 photoId)
{
    if (!online()) {
        Q_EMIT errorOccurred(L10n::t(QStringLiteral("rjd.photoNeedsNet")));
        co_return;
    }
    QPointer<RepairMediaController> self(this);
    const qint64 jobId = m_job.id;
    const QString token = *m_session.accessToken();
    // Job 12 and photo 7 give "job-sheet/12/media/7".
    const QString path = QStringLiteral("job-sheet/") + QString::number(jobId) + QStringLiteral("/media/") + QString::number(photoId);
    const WriteOutcome written = co_await APIClient::shared().remove(path, token);
    if (!self)
        co_return;
    if (!written.accepted()) {
        if (m_job.id == jobId)
            Q_EMIT errorOccurred(written.message());
        co_return;
    }
    if (written.alreadyGone) {
        // Deleted by the earlier try whose reply was lost: the page drops it.
        if (m_job.id != jobId)
            co_return;
        // This branch builds the new record from the current job, which is why the job must still
        // be the same one.
        QJsonObject record = m_job.raw;
        QJsonArray kept;
        for (const QJsonObject& item : JSONValue::toArray(record.value(QStringLiteral("media")))) {
            // An item without an id never equals photoId and is kept: deleting 7 from ids 3, 7 and
            // none leaves 3 and the one without.
            if (JSONValue::toInt(item.value(QStringLiteral("id"))) != photoId)
                kept.append(item);
        }
        record.insert(QStringLiteral("media"), kept);
        Q_EMIT jobChanged(record);
        co_return;
    }
    Q_EMIT jobChanged(written.data());
}
