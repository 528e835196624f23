/*
 * Builds a variation option, taking over its texts by move, and hashes it over all its fields, the
 * same ones equality compares. Two options with one variation id but different prices are
 * therefore unequal, despite sharing an id.
 */
#include "core/POSVariationOption.h"

#include "core/HashSupport_p.h"

#include <utility>

POSVariationOption::POSVariationOption(std::int64_t variationId, QString name, QString sku, double price,
                                       double stock, std::optional<QString> imageURL)
    : m_variationId(variationId)
    , m_name(std::move(name))
    , m_sku(std::move(sku))
    , m_price(price)
    , m_stock(stock)
    , m_imageURL(std::move(imageURL))
{
}

size_t qHash(const POSVariationOption& option, size_t seed)
{
    return orbel::core::hashing::Combiner(seed)
        .add(option.variationId())
        .add(option.name())
        .add(option.sku())
        .addReal(option.price())
        .addReal(option.stock())
        .addOptional(option.imageURL())
        .result();
}
