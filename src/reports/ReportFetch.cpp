#include "ReportFetch.h"

#include "backend/APIClient.h"
#include "backend/AuthError.h"
#include "backend/WriteOutcome.h"
#include "core/JSONValue.h"
#include "ui/L10n.h"

namespace ReportFetch {

QCoro::Task<NetworkAccess::HttpReply> get(QString path, QMap<QString, QString> query, QString token, const QObject* cancelWith)
{
    co_return co_await APIClient::shared().getBody(std::move(path), std::move(query), std::move(token), cancelWith);
}

QJsonObject decode(const QByteArray& body)
{
    // A 2xx status only decodes; it never reaches the session notice.
    const QJsonObject object = APIClient::mapReply(200, body);
    // A server that refuses inside a 200 ("success": false, an "error"
    // object) sent no figures: read as a table it would show "no results"
    // and replace the stored copy. Only the reply's own level speaks here:
    // a report's rows may well hold a column called "error".
    const std::optional<bool> success = JSONValue::toBool(object.value(QLatin1String("success")));
    // "ok" says no only as a flag: a summary may count its "ok" items.
    const QJsonValue ok = object.value(QLatin1String("ok"));
    const QJsonValue error = object.value(QLatin1String("error"));
    if (success == false || (ok.isBool() && !ok.toBool()) || error.isObject() || (error.isBool() && error.toBool())) {
        QJsonObject own = object;
        own.remove(QLatin1String("data"));
        throw AuthError::server(WriteOutcome::wordsOf(own).value_or(L10n::t(QStringLiteral("rpt.refused"))));
    }
    return object;
}

} // namespace ReportFetch
