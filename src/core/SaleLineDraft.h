#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class POSCartLine;

// One product line of the sale record. The unit price is the price before
// the line discount; the discount travels only in its own two fields.
struct SaleLineDraft {
    SaleLineDraft(std::int64_t productID, std::int64_t variationID, double quantity, double unitPrice, QString note,
                  std::optional<std::int64_t> warrantyID, QString discountType, double discountAmount);
    explicit SaleLineDraft(const POSCartLine& cartLine);

    std::int64_t productID;
    std::int64_t variationID;
    double quantity;
    double unitPrice;
    QString note;
    std::optional<std::int64_t> warrantyID;
    QString discountType;
    double discountAmount;

    friend bool operator==(const SaleLineDraft&, const SaleLineDraft&) = default;
};
