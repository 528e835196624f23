#include "ReportFetch.h"

#include "backend/APIClient.h"

namespace ReportFetch {

QCoro::Task<NetworkAccess::HttpReply> get(QString path, QMap<QString, QString> query, QString token, const QObject* cancelWith)
{
    co_return co_await APIClient::shared().getBody(std::move(path), std::move(query), std::move(token), cancelWith);
}

QJsonObject decode(const QByteArray& body)
{
    // A 2xx status only decodes; it never reaches the session notice.
    return APIClient::mapReply(200, body);
}

} // namespace ReportFetch
