#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace orbel::test {

class FakeBackend;

// The job sheet signature routes, served by FakeBackend over a list of job
// sheets kept elsewhere (a test's, or the counter shop's): the signature
// post, the phone signing link, its status and the job sheet itself. The
// link points at "/dev/firma/<id>/<token>" on the same server; opening it
// (a phone, a browser, a test) marks the sheet signed.
class SignatureShop
{
public:
    SignatureShop(FakeBackend& server, QList<QJsonObject>& jobSheets);

    // ---- steering ----
    // The link handed out; empty: the server's own "/dev/firma/..." page.
    std::optional<QString> signURL;
    // A status of "signed" after this many status requests (negative: never,
    // unless the link was opened or a signature posted).
    int signedAfterPolls = -1;
    // The status answered for "signed" once signed (true, "1", "yes"...).
    QJsonValue signedValue = true;

    // ---- what happened ----
    QHash<qint64, int> statusPolls; // id -> status requests answered
    QHash<qint64, QString> signatures; // id -> the posted signature

    // Marks a job sheet signed as the phone's page would.
    void sign(qint64 id, const QString& signature);

private:
    QJsonObject* find(qint64 id);

    FakeBackend& m_server;
    QList<QJsonObject>& m_jobs;
};

} // namespace orbel::test
