/*
 * Picks a sale price out of a server variation's JSON and turns a catalogue row into a counter
 * tile, keeping no state between calls.
 */
#include "store/CatalogItem.h"

#include "core/JSONValue.h"
#include "core/POSProductItem.h"

#include <QJsonObject>

#include <limits>

double CatalogItem::salePrice(const QJsonObject& variation)
{
    const std::optional<double> withTax = JSONValue::toAmount(variation.value(QLatin1String("sell_price_inc_tax")));
    if (withTax && *withTax != 0)
        return *withTax;
    if (const std::optional<double> plain = JSONValue::toAmount(variation.value(QLatin1String("default_sell_price"))))
        return *plain;
    // Reached only without a plain price: a with-tax zero comes back as 0, an absent with-tax
    // amount as NaN.
    return withTax.value_or(std::numeric_limits<double>::quiet_NaN());
}

bool CatalogItem::hasPrice() const
{
    return JSONValue::isAmount(price);
}

POSProductItem CatalogItem::asPOSItem() const
{
    // The variation id goes in twice, on both sides of the product id.
    return POSProductItem(variationId, productId, variationId, name, sku, price, qty, enableStock, imageURL,
                          categoryName, {});
}
