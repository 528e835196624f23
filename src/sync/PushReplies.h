#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Readers of the server's replies to outbox writes, and the local stock check
// that stops a sale before it is sent. Pure functions: no request, no store
// access of their own (the stock check reads the catalogue through a lookup).
namespace PushReplies {

// Server id of a saved item: "id", else the first "data" object's "id",
// else "transaction_id".
std::optional<std::int64_t> extractServerId(const QJsonObject& reply);

// Invoice number of a saved sale: "invoice_no" (an empty text counts), else
// the first "data" object's "invoice_no".
std::optional<QString> extractInvoice(const QJsonObject& reply);

// An error text carried by a reply whose status was a success; nullopt when
// the reply reports no error.
std::optional<QString> extractPushError(const QJsonObject& reply);

// Whether an error text means that stock is missing.
bool isStockError(const QString& text);

// The repair job sheet a sale payload belongs to.
std::optional<std::int64_t> dbRepairID(const QJsonObject& payload);

// Quantity text of the stock message: point decimal, at most two decimals,
// no trailing zeros ("3", "2.5", "1.23").
QString qtyFmt(double value);

// What the local catalogue knows of a variation.
struct StockItem {
    QString name;
    double qty = 0;
    bool enableStock = false;
};

// Looks a variation up in the local catalogue; nullopt when it is not there
// or cannot be read.
using StockLookup = std::function<std::optional<StockItem>(std::int64_t variationId)>;

// Units of a variation that this very sale already took off the local stock
// when it was stored (0 when the sale did not lower the stock).
using OwnDeduction = std::function<double(std::int64_t variationId)>;

// The message that stops a sale for lack of local stock; nullopt when the
// sale may be sent. The sale's own deduction is added back before comparing,
// so an offline sale of the last unit is not stopped by its own deduction.
std::optional<QString> stockBlockReason(const QJsonObject& payload, const StockLookup& lookup,
                                        const OwnDeduction& ownDeduction = {});

// The stock-lowering lines of a sale payload: every line of every sale with a
// variation and a positive quantity, summed per variation, in first-seen order.
QList<QPair<std::int64_t, double>> saleLineQuantities(const QJsonObject& payload);

} // namespace PushReplies
