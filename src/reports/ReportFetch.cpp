#include "ReportFetch.h"

#include "backend/APIClient.h"
#include "backend/APIConfig.h"
#include "backend/AuthError.h"
#include "backend/NetworkAccess.h"

#include <QDateTime>
#include <QNetworkRequest>
#include <QUrl>

namespace ReportFetch {

QCoro::Task<QByteArray> get(QString path, QMap<QString, QString> query, QString token)
{
    QUrl url = APIConfig::shared().api(path);
    if (!query.isEmpty()) {
        // Encoded by hand, as the REST client does, so "+", "&" and "=" stay data.
        QString encoded;
        for (auto it = query.cbegin(); it != query.cend(); ++it) {
            if (!encoded.isEmpty())
                encoded += QLatin1Char('&');
            encoded += QString::fromLatin1(QUrl::toPercentEncoding(it.key()));
            encoded += QLatin1Char('=');
            encoded += QString::fromLatin1(QUrl::toPercentEncoding(it.value()));
        }
        url.setQuery(encoded, QUrl::StrictMode);
    }
    if (!url.isValid())
        throw AuthError::network();
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    const NetworkAccess::HttpReply reply =
        co_await NetworkAccess::send(request, "GET", QByteArray(), APIClient::readTimeoutMs);
    if (reply.status >= 200 && reply.status <= 299)
        co_return reply.body;
    try {
        APIClient::mapReply(reply.status, reply.body); // throws for every status outside 2xx
    } catch (AuthError& error) {
        error.withReply(reply.status,
                        APIClient::retryAfterSeconds(reply.header("Retry-After"), QDateTime::currentDateTimeUtc()));
        throw;
    }
    co_return QByteArray();
}

QJsonObject decode(const QByteArray& body)
{
    // A 2xx status only decodes; it never reaches the session notice.
    return APIClient::mapReply(200, body);
}

} // namespace ReportFetch
