#include "ContactWrite.h"

#include "backend/APIClient.h"
#include "core/JSONValue.h"

QCoro::Task<WriteOutcome> saveContactOnServer(std::optional<qint64> id, QJsonObject body, QString mobile,
                                              QString token)
{
    if (id) {
        const QString path = QStringLiteral("contactapi/") + QString::number(*id);
        co_return co_await APIClient::shared().put(path, body, token);
    }
    const QString path = QStringLiteral("contactapi");
    APIClient::Repeat repeat = APIClient::askFirst(path, mobile);
    co_return co_await APIClient::shared().post(path, body, token, std::move(repeat));
}

QJsonObject contactOverStored(QJsonObject stored, const QJsonObject& opened, const QJsonObject& now)
{
    for (const char* key : {"customer_pin", "repair_portal_pin", "pin"})
        stored.remove(QLatin1String(key));
    JSONValue::writeChanges(stored, opened, now, QJsonValue(QString()));
    return stored;
}
