/*
 * Keeps three in-memory lists of rows and registers routes that read or extend them. The POST
 * routes come from one handler factory, which gets the list to extend and the optional keys to
 * keep, so an entry created by a POST shows up in the next GET or array. The handlers hold `this`
 * and pointers to the member lists, so the shop must stay alive and in place while the server can
 * still call them.
 */
#include "support/RepairCatalogShop.h"

#include "support/FakeBackend.h"

namespace orbel::test {

namespace {

using Reply = FakeBackend::Reply;

QJsonArray toArray(const QList<QJsonObject>& rows)
{
    QJsonArray out;
    for (const QJsonObject& row : rows)
        out.append(row);
    return out;
}

} // namespace

RepairCatalogShop::RepairCatalogShop(FakeBackend& server, QList<QJsonObject> brandRows, QList<QJsonObject> deviceRows,
                                     QList<QJsonObject> modelRows)
    : brands(std::move(brandRows))
    , devices(std::move(deviceRows))
    , models(std::move(modelRows))
{
    // The three lists share one id counter: a largest id of 12 makes the next entry 13, and
    // without rows it stays 1.
    for (const QList<QJsonObject>* list : {&brands, &devices, &models}) {
        for (const QJsonObject& row : *list)
            m_nextId = std::max(m_nextId, row.value("id").toInteger() + 1);
    }
    server.on("GET", "taxonomy", [this](const FakeBackend::Request& request) {
        if (request.queryValue("type") != QStringLiteral("device"))
            return Reply::json(QJsonObject{{"data", QJsonArray{}}});
        return Reply::json(QJsonObject{{"data", toArray(devices)}});
    });
    const auto creator = [this](QList<QJsonObject>* list, QStringList keys) {
        return [this, list, keys](const FakeBackend::Request& request) {
            const QJsonObject body = request.json();
            const QString name = body.value("name").toString().trimmed();
            if (name.isEmpty())
                return Reply::json(QJsonObject{{"success", false}, {"msg", "El nombre es obligatorio."}}, 422);
            QJsonObject row{{"id", m_nextId++}, {"name", name}};
            // Only the named keys are copied, and only when sent; other body fields are dropped.
            for (const QString& key : keys) {
                if (body.contains(key))
                    row.insert(key, body.value(key));
            }
            list->append(row);
            return Reply::json(QJsonObject{{"success", true}, {"data", row}});
        };
    };
    server.on("POST", "brand", creator(&brands, {"use_for_repair"}));
    server.on("POST", "taxonomy", creator(&devices, {"category_type"}));
    server.on("POST", "device-model", creator(&models, {"brand_id", "device_id"}));
}

QJsonArray RepairCatalogShop::brandArray() const
{
    return toArray(brands);
}

QJsonArray RepairCatalogShop::deviceArray() const
{
    return toArray(devices);
}

QJsonArray RepairCatalogShop::modelArray() const
{
    return toArray(models);
}

} // namespace orbel::test
