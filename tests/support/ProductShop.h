#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace orbel::test {

class CounterShop;
class FakeBackend;

// The product routes of the products screen over a CounterShop's catalogue,
// kept in memory: units, categories with sub-categories ("taxonomy"),
// variation templates, and GET, POST, PUT and DELETE of "product/{id}"
// (locations, stock per location, pictures). Product `keptAfterDelete`
// answers its delete with success and stays; `refusedDelete` is refused
// with "success" false; a save named `refusedName` gets a 200 reply whose
// "success" is false. Brands and warranties come from the counter's routes.
class ProductShop
{
public:
    ProductShop(FakeBackend& server, CounterShop& shop);

    qint64 keptAfterDelete = 4;
    qint64 refusedDelete = 5;
    QString refusedName = QStringLiteral("Producto rechazado");
    // A save rebuilds the product's fields from the body, as a real server
    // does: a field the body leaves out is lost (otherwise it is kept).
    bool rebuildsFromBody = false;

    QList<QJsonObject> units;
    QList<QJsonObject> categories;
    QList<QJsonObject> templates;

    // The stored record of a product, empty when there is none.
    QJsonObject product(qint64 id) const;

private:
    QJsonObject withStock(const QJsonObject& product) const;
    QJsonObject store(const QJsonObject& body, const QJsonObject& previous, qint64 id);

    FakeBackend& m_server;
    CounterShop& m_shop;
    qint64 m_nextId = 700;
    qint64 m_nextGroupId = 7000;
    qint64 m_nextVariationId = 70000;
};

} // namespace orbel::test
