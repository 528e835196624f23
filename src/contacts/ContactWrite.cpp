#include "ContactWrite.h"

#include "backend/APIClient.h"
#include "core/JSONValue.h"
#include "sync/RecordMatch.h"


#include <stdexcept>

namespace {

// The supplier of that name and mobile, compared as servers list them,
// among the suppliers the server finds by the name. One that shares only
// the name or only the mobile comes near: the user compares it on the web.
QCoro::Task<APIClient::Found> supplierOnServer(QString name, QString mobile, QString token)
{
    const APIClient::Query query{{QStringLiteral("name"), name.simplified()}, {QStringLiteral("type"), QStringLiteral("supplier")}};
    const QString path = QStringLiteral("contactapi");
    APIClient::Found found;
    QStringList near;
    for (int page = 1; page <= 10; ++page) {
        const APIClient::Page listed = co_await APIClient::shared().paged(path, page, 50, query, token);
        for (const QJsonObject& item : listed.items) {
            const QString itsName = JSONValue::firstText(item, {"supplier_business_name", "name"}).value_or(QString());
            const QString itsMobile = JSONValue::textOr(item, "mobile");
            const bool sameName = recordmatch::sameName(itsName, name);
            const bool sameMobile = recordmatch::sameMobile(itsMobile, mobile);
            if (sameName && sameMobile) {
                found.record = item;
                co_return found;
            }
            if ((sameName || sameMobile) && near.size() < 3)
                near << QStringLiteral("«%1» (móvil %2)").arg(itsName.simplified(), itsMobile.simplified());
        }
        if (!recordmatch::morePages(page, listed))
            break;
        if (page == 10)
            throw std::runtime_error("too many suppliers of that name");
    }
    if (!near.isEmpty())
        found.compare = QStringLiteral("El sistema no confirmó si guardó el proveedor y ya lista uno parecido: %1. "
                                       "Si es el suyo, búsquelo por su nombre; si no, pulse de nuevo para crearlo.")
                            .arg(near.join(QStringLiteral(", ")));
    co_return found;
}

} // namespace

QCoro::Task<WriteOutcome> saveContactOnServer(std::optional<qint64> id, QJsonObject body, QString mobile,
                                              QString token, QString supplierName)
{
    if (id) {
        const QString path = QStringLiteral("contactapi/") + QString::number(*id);
        co_return co_await APIClient::shared().put(path, body, token);
    }
    const QString path = QStringLiteral("contactapi");
    // The mark is the contact itself: its kind, mobile and name. A customer
    // and a supplier sharing a mobile, or two people of one family, are
    // different contacts and neither holds the other.
    const QString name = JSONValue::firstText(body, {"supplier_business_name", "name", "first_name"}).value_or(QString())
                         + u' ' + JSONValue::textOr(body, "last_name");
    APIClient::Repeat repeat = APIClient::askFirst(
        path, JSONValue::textOr(body, "type") + u'\n' + mobile.trimmed() + u'\n' + name.simplified());
    if (!supplierName.trimmed().isEmpty()) {
        repeat.lookUp = [supplierName, mobile](QString token, QJsonObject) {
            return supplierOnServer(supplierName, mobile, std::move(token));
        };
        // Not listed yet proves nothing while the first request may still be
        // under way at the server.
        repeat.settleAfter = recordmatch::settleWait;
    }
    QCoro::Task<WriteOutcome> post = APIClient::shared().post(path, body, token, std::move(repeat));
    co_return co_await std::move(post);
}

QJsonObject contactOverStored(QJsonObject stored, const QJsonObject& opened, const QJsonObject& now)
{
    for (const char* key : {"customer_pin", "repair_portal_pin", "pin"})
        stored.remove(QLatin1String(key));
    JSONValue::writeChanges(stored, opened, now, QJsonValue(QString()));
    return stored;
}
