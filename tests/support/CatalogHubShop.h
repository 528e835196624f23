#pragma once

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QList>

namespace orbel::test {

class CounterShop;
class FakeBackend;
class ProductShop;

// The products hub's routes over a ProductShop, kept in memory and
// writable: units, categories (with sub-categories), brands, warranties,
// variation templates and selling-price groups (create, change, delete as
// the server allows), each product's opening stock per location and
// variation, and months of stock movements per product.
class CatalogHubShop
{
public:
    CatalogHubShop(FakeBackend& server, CounterShop& counter, ProductShop& products, QDate today = QDate::currentDate());

    QList<QJsonObject> brands;
    QList<QJsonObject> warranties;
    QList<QJsonObject> priceGroups;
    // Posted opening stock by product id ("stocks" as sent).
    QHash<qint64, QJsonObject> openingStock;
    // Days of history served per product.
    int historyDays = 180;

    // The stock history reply of a product variation at a location (0: all).
    QJsonObject history(qint64 productId, qint64 variationId, qint64 locationId) const;

private:
    QJsonObject openingReply(qint64 productId) const;

    FakeBackend& m_server;
    CounterShop& m_counter;
    ProductShop& m_products;
    QDate m_today;
    qint64 m_nextId = 900;
};

} // namespace orbel::test
