#include "store/CatalogItem.h"

#include "core/POSProductItem.h"

POSProductItem CatalogItem::asPOSItem() const
{
    return POSProductItem(variationId, productId, variationId, name, sku, price, qty, enableStock, imageURL,
                          categoryName, {});
}
