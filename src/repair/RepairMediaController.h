#pragma once

#include "RepairJob.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class AuthSession;

// The job sheet page's signature block and photo strip: whether the customer
// signed, and the deletions of the signature and of a photo on the server
// (online only, no confirmation, nothing queued). A deletion hands the job
// sheet it results in to jobChanged. Main thread.
class RepairMediaController : public QObject
{
    Q_OBJECT

public:
    explicit RepairMediaController(AuthSession& session, QObject* parent = nullptr);

    void setJob(const RepairJob& job);
    const RepairJob& job() const { return m_job; }

    // Signed: a non-empty "customer_signed_at", else a non-empty
    // "customer_signature" (a signature waiting in the outbox counts).
    static bool hasSignature(const QJsonObject& raw);
    // "Firmada · <when>", "Firmada" or "Sin firma".
    static QString signatureCaption(const QJsonObject& raw);

    // The dictionary elements of "media", in order.
    static QList<QJsonObject> media(const QJsonObject& raw);
    // Where a photo is: "display_url", else "url", else "display_path"
    // (numbers as text), as the server wrote it; none when all are absent.
    static std::optional<QString> imageReference(const QJsonObject& item);
    // The address a photo may be loaded from: http(s) as given, a path on
    // the paired server made absolute, anything else (a local path, "file:"
    // and other schemes) none, so the placeholder shows and no local file is
    // ever opened on the server's word.
    static std::optional<QString> safeImageAddress(const std::optional<QString>& reference, const QUrl& serverBase);
    static std::optional<QString> safeImageAddress(const std::optional<QString>& reference);
    // "display_name", else "file_name" (text or number), else "Foto".
    static QString label(const QJsonObject& item);
    // The lightbox's lists, one entry per photo: safe addresses (empty when
    // none) and labels.
    static QStringList mediaSources(const QJsonObject& raw);
    static QStringList mediaTitles(const QJsonObject& raw);

    // DELETE "job-sheet/<id>/signature"; the record handed on has both
    // signature keys emptied.
    QCoro::Task<> deleteSignature();
    // DELETE "job-sheet/<id>/media/<photoId>"; the reply's "data" (else the
    // reply) is handed on.
    QCoro::Task<> deleteMedia(qint64 photoId);

Q_SIGNALS:
    // The job sheet after a deletion: the page's owner stores and shows it.
    void jobChanged(const QJsonObject& record);
    // A refused or failed deletion, in the user's words.
    void errorOccurred(const QString& message);

private:
    bool online() const;

    AuthSession& m_session;
    RepairJob m_job;
};
