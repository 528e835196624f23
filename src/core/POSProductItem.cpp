/*
 * Holds a catalogue tile and answers two questions from its current fields: whether a variation
 * must be picked first, and whether the tile is out of stock. Both are worked out at each call, so
 * replacing the options can change the first answer at once.
 */
#include "core/POSProductItem.h"

#include "core/HashSupport_p.h"

#include <utility>
#include <cmath>

POSProductItem::POSProductItem(std::int64_t id, std::int64_t productId, std::int64_t variationId, QString name,
                               QString sku, double price, std::optional<double> stock, bool tracksStock,
                               std::optional<QString> imageURL, std::optional<QString> categoryName,
                               QList<POSVariationOption> options)
    : m_id(id)
    , m_productId(productId)
    , m_variationId(variationId)
    , m_name(std::move(name))
    , m_sku(std::move(sku))
    , m_price(price)
    , m_stock(stock)
    , m_tracksStock(tracksStock)
    , m_imageURL(std::move(imageURL))
    , m_categoryName(std::move(categoryName))
    , m_options(std::move(options))
{
}

void POSProductItem::setCategoryName(std::optional<QString> categoryName)
{
    m_categoryName = std::move(categoryName);
}

void POSProductItem::setOptions(QList<POSVariationOption> options)
{
    m_options = std::move(options);
}

bool POSProductItem::requiresVariationPick() const
{
    return m_options.size() > 1;
}

bool POSProductItem::isOutOfStock() const
{
    // For a tile that tracks stock, an absent figure, 0 or a negative one counts as out. NaN needs
    // its own test because NaN > 0 is false, which would otherwise report an unknown stock as
    // none.
    return m_tracksStock && !(m_stock && (*m_stock > 0 || std::isnan(*m_stock)));
}

size_t qHash(const POSProductItem& item, size_t seed)
{
    orbel::core::hashing::Combiner combiner(seed);
    combiner.add(item.id())
        .add(item.productId())
        .add(item.variationId())
        .add(item.name())
        .add(item.sku())
        .addReal(item.price())
        .addOptional(item.stock())
        .add(item.tracksStock())
        .addOptional(item.imageURL())
        .addOptional(item.categoryName());
    // Options go in by list order, in keeping with list equality, where the same options in
    // another order make a different tile. An empty list adds nothing here.
    for (const POSVariationOption& option : item.options())
        combiner.add(option);
    return combiner.result();
}
