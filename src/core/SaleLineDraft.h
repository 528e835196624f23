#pragma once

#include <QJsonObject>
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
    // For a line of a stored sale: the line as the server holds it (its id,
    // its own tax, its sub unit, lot, modifiers...), and its fields as the
    // counter loaded them (SalePayloadBuilder::lineFields), which tell what
    // was changed since. Empty for a line the server does not know yet.
    QJsonObject stored;
    QJsonObject opened;

    friend bool operator==(const SaleLineDraft&, const SaleLineDraft&) = default;
};
