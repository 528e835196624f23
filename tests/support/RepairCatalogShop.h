#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

namespace orbel::test {

class FakeBackend;

// The repair catalogue's server side, served by FakeBackend: GET "taxonomy"
// with type=device lists the device types; POST "brand", "taxonomy" and
// "device-model" create an entry (a missing name is refused with 422) and
// answer {"success": true, "data": {...}} with its new id. Ids go on from
// the largest id given.
class RepairCatalogShop
{
public:
    RepairCatalogShop(FakeBackend& server, QList<QJsonObject> brands = {}, QList<QJsonObject> devices = {},
                      QList<QJsonObject> models = {});

    QList<QJsonObject> brands;
    QList<QJsonObject> devices;
    QList<QJsonObject> models;

    // The three lists as the repair metadata carries them.
    QJsonArray brandArray() const;
    QJsonArray deviceArray() const;
    QJsonArray modelArray() const;

private:
    qint64 m_nextId = 1;
};

} // namespace orbel::test
