/*
 * Answers the job sheet signature requests of a fake server by reading and changing a list of job
 * sheets that the caller owns. The constructor registers the routes, and each handler looks its
 * sheet up by id and replies 404 when there is none. A posted signature, an opened phone link and
 * a reached poll count all end in the same signing step, which records the signature and updates
 * the sheet, so later status and sheet requests agree. The handlers keep a pointer to this object
 * and use its public fields at request time, so it must outlive the requests, and a test may
 * change those fields between them.
 */
#include "SignatureShop.h"

#include "FakeBackend.h"

#include <QDateTime>
#include <QJsonArray>
#include <QUuid>

namespace orbel::test {

namespace {
FakeBackend::Reply notFound()
{
    return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"message", "Hoja de trabajo no encontrada"}}, 404);
}
} // namespace

SignatureShop::SignatureShop(FakeBackend& server, QList<QJsonObject>& jobSheets)
    : m_server(server)
    , m_jobs(jobSheets)
{
    auto idOf = [](const FakeBackend::Request& request) { return request.params.value(QStringLiteral("id")).toLongLong(); };

    m_server.on("POST", "job-sheet/:id/signature", [this, idOf](const FakeBackend::Request& request) {
        const qint64 id = idOf(request);
        if (!find(id))
            return notFound();
        const QString signature = request.json().value(QStringLiteral("signature")).toString();
        // A missing or non-string signature reads as empty text and is refused here too; only the
        // prefix is checked, not the image data.
        if (!signature.startsWith(QLatin1String("data:image/png;base64,")))
            return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"message", "La firma no es válida."}}, 422);
        sign(id, signature);
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"message", "Firma guardada"}});
    });
    m_server.on("POST", "job-sheet/:id/signature-token", [this, idOf](const FakeBackend::Request& request) {
        const qint64 id = idOf(request);
        if (!find(id))
            return notFound();
        const QString token = QUuid::createUuid().toString(QUuid::Id128);
        // An address set in signURL is handed out unchanged, without the id or token.
        const QString url = signURL.value_or(m_server.baseUrl().toString() + QStringLiteral("/dev/firma/%1/%2").arg(id).arg(token));
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"sign_url", url}});
    });
    m_server.on("GET", "job-sheet/:id/signature-status", [this, idOf](const FakeBackend::Request& request) {
        const qint64 id = idOf(request);
        QJsonObject* job = find(id);
        if (!job)
            return notFound();
        // The current request is counted before the comparison: with signedAfterPolls at 2, the
        // first answer is false and the second signs the sheet. Both 0 and 1 sign on the first
        // request.
        const int polls = ++statusPolls[id];
        // The last condition keeps a signature already posted from being replaced by "phone".
        if (signedAfterPolls >= 0 && polls >= signedAfterPolls && !signatures.contains(id))
            sign(id, QStringLiteral("phone"));
        const bool done = signatures.contains(id);
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"signed", done ? signedValue : QJsonValue(false)}});
    });
    m_server.on("GET", "repair/job-sheets/:id", [this, idOf](const FakeBackend::Request& request) {
        QJsonObject* job = find(idOf(request));
        return job ? FakeBackend::Reply::json(QJsonObject{{"data", *job}}) : notFound();
    });
    // The phone's signing page of the development server: opening it signs.
    m_server.on("GET", "/dev/firma/:id/:token", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
        if (!find(id))
            return FakeBackend::Reply::raw("Enlace no válido", 404);
        sign(id, QStringLiteral("phone"));
        return FakeBackend::Reply::raw("<!doctype html><meta charset=utf-8><title>Firma</title>"
                                       "<h1>Firma registrada</h1><p>Puede volver a la tienda.</p>",
                                       200, "text/html; charset=utf-8");
    });
}

// The pointer leads into the caller's list, so writes through it change the sheet itself; use it
// before the list is altered.
QJsonObject* SignatureShop::find(qint64 id)
{
    for (QJsonObject& job : m_jobs) {
        if (job.value(QStringLiteral("id")).toInteger() == id)
            return &job;
    }
    return nullptr;
}

void SignatureShop::sign(qint64 id, const QString& signature)
{
    signatures.insert(id, signature);
    if (QJsonObject* job = find(id)) {
        job->insert(QStringLiteral("customer_signature"),
                    QStringLiteral("https://tienda.example/uploads/firmas/%1.png").arg(id));
        job->insert(QStringLiteral("customer_signed_at"),
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
}

} // namespace orbel::test
