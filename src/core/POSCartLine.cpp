/*
 * Builds a cart line, prices it and hashes it. The net unit price is derived from the unit price
 * and the line discount, and the subtotal from that and the quantity. Neither is stored, so a
 * change made through a setter shows in the next call.
 */
#include "core/POSCartLine.h"

#include "core/HashSupport_p.h"

#include <utility>

// The list price is settled here: a later setUnitPrice leaves it as it was, even when it was taken
// from the unit price.
POSCartLine::POSCartLine(QUuid id, std::int64_t productId, std::int64_t variationId, QString name, QString sku,
                         double unitPrice, std::optional<double> listPrice, double quantity,
                         std::optional<double> maxStock, bool tracksStock, std::optional<QString> imageURL,
                         std::optional<QString> categoryName, QString note, std::optional<std::int64_t> warrantyID,
                         QString discountType, double discountAmount)
    : m_id(id)
    , m_productId(productId)
    , m_variationId(variationId)
    , m_name(std::move(name))
    , m_sku(std::move(sku))
    , m_unitPrice(unitPrice)
    , m_listPrice(listPrice.value_or(unitPrice))
    , m_quantity(quantity)
    , m_maxStock(maxStock)
    , m_tracksStock(tracksStock)
    , m_imageURL(std::move(imageURL))
    , m_categoryName(std::move(categoryName))
    , m_note(std::move(note))
    , m_warrantyID(warrantyID)
    , m_discountType(std::move(discountType))
    , m_discountAmount(discountAmount)
{
}

double POSCartLine::unitNet() const
{
    double value;
    if (m_discountType == QLatin1String("percentage")) {
        // A discount of 10 gives a factor of 0.9, so a price of 50 becomes 45; a negative discount
        // raises the price.
        const double factor = 1 + m_discountAmount / -100.0;
        value = m_unitPrice * factor;
    } else {
        // The fixed amount comes off every unit, not once per line: 3 off a price of 10 with
        // quantity 2 gives a subtotal of 14.
        value = m_unitPrice - m_discountAmount;
    }
    // Also catches NaN, which compares false.
    return value >= 0 ? value : 0.0;
}

double POSCartLine::subtotal() const
{
    return unitNet() * m_quantity;
}

// Takes in the fields that equality compares, including the line's own id. A setter that changes
// one of them makes a hash taken earlier out of date.
size_t qHash(const POSCartLine& line, size_t seed)
{
    return orbel::core::hashing::Combiner(seed)
        .add(line.id())
        .add(line.productId())
        .add(line.variationId())
        .add(line.name())
        .add(line.sku())
        .addReal(line.unitPrice())
        .addReal(line.listPrice())
        .addReal(line.quantity())
        .addOptional(line.maxStock())
        .add(line.tracksStock())
        .addOptional(line.imageURL())
        .addOptional(line.categoryName())
        .add(line.note())
        .addOptional(line.warrantyID())
        .add(line.discountType())
        .addReal(line.discountAmount())
        .result();
}
