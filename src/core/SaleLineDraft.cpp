/*
 * Fills a sale line from separate values or from a cart line, the second by handing the cart
 * line's values to the first constructor; both leave stored and opened empty, so lineRecord writes
 * the line as a new one until a caller fills stored.
 */
#include "core/SaleLineDraft.h"

#include "core/POSCartLine.h"

#include <utility>

SaleLineDraft::SaleLineDraft(std::int64_t productID, std::int64_t variationID, double quantity, double unitPrice,
                             QString note, std::optional<std::int64_t> warrantyID, QString discountType,
                             double discountAmount)
    : productID(productID)
    , variationID(variationID)
    , quantity(quantity)
    , unitPrice(unitPrice)
    , note(std::move(note))
    , warrantyID(warrantyID)
    , discountType(std::move(discountType))
    , discountAmount(discountAmount)
{
}

SaleLineDraft::SaleLineDraft(const POSCartLine& cartLine)
    : SaleLineDraft(cartLine.productId(), cartLine.variationId(), cartLine.quantity(), cartLine.unitPrice(),
                    cartLine.note(), cartLine.warrantyID(), cartLine.discountType(), cartLine.discountAmount())
{
}
