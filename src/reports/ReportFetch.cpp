#include "ReportFetch.h"

#include "backend/APIClient.h"
#include "backend/AuthError.h"
#include "backend/WriteOutcome.h"
#include "core/TextLimit.h"
#include "ui/L10n.h"

namespace ReportFetch {

QCoro::Task<NetworkAccess::HttpReply> get(QString path, QMap<QString, QString> query, QString token, const QObject* cancelWith)
{
    co_return co_await APIClient::shared().getBody(std::move(path), std::move(query), std::move(token), cancelWith);
}

QJsonObject decode(const QByteArray& body)
{
    // A 2xx status only decodes; it never reaches the session notice.
    // Its texts (cells, names) are cut to what a screen holds, in what is
    // shown and in the copy stored.
    const QJsonObject object = TextLimit::cutTexts(APIClient::mapReply(200, body));
    // A server that refuses inside a 200 sent no figures: read as a table
    // it would show "no results" and replace the stored copy.
    if (const std::optional<QString> refusal = WriteOutcome::readRefusalOf(object, L10n::t(QStringLiteral("rpt.refused"))))
        throw AuthError::server(*refusal);
    return object;
}

} // namespace ReportFetch
