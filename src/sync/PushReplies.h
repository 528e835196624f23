#pragma once

#include <QJsonObject>

#include "backend/WriteOutcome.h"
#include <QString>

#include <cstdint>
#include <exception>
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

// What one send of an outbox row came to. Every sender (the push and the
// counter) reads replies and failures through readReply and readFailure, so
// that a reply means the same whoever sent it.
enum class Verdict {
    sent,    // the server has it
    busy,    // 429 or 503: not taken, try later
    failed,  // not taken (no connection, a refused session): try again
    unsure,  // it may have been stored (time-out, dropped reply, 5xx, unreadable 2xx)
    refused, // the server refused the content: needs the user
};

struct Reading {
    Verdict verdict = Verdict::sent;
    // The server's words (refused), or what went wrong.
    QString text;
    // Not taken only because no server could be reached or it was busy:
    // nothing is wrong with the row, it waits to be sent and is never given up.
    bool waiting = false;
};

// One row sent now by a screen through the push's send path.
struct Delivery {
    // False when the row was not sent: another sender holds it, or it is done.
    bool taken = false;
    Reading reading;
    // The server's reply when one came (sent, refused in a 2xx).
    QJsonObject reply;
    std::optional<std::int64_t> serverId;
    std::optional<QString> invoice;
    // The failure when the send threw.
    std::exception_ptr error;
    // The row was changed while it was on its way: what the server took is
    // done, and the change waits in the row to go next.
    bool requeued = false;
};

// A 2xx reply to a row of `kind`: refused when it, its "data" object or the
// first item of its "data" list says "success": false or carries an "error"
// object (a sale also when extractPushError finds an error); a job sheet
// creation without the server's id is unsure, since its local copy may only
// go once that id is in hand; else sent.
Reading readReply(const QString& kind, const QJsonObject& reply);

// A send that threw, read through WriteOutcome: any answer of 500 or above
// came after the request left, perhaps from a gateway while the server
// stored it: unsure.
Reading readFailure(std::exception_ptr error);
// The same for a write already read into its outcome.
Reading readOutcome(const WriteOutcome& outcome);

// The id of the record a reply describes: "id", else the "data" object's or
// the first "data" item's "id".
std::optional<std::int64_t> recordId(const QJsonObject& reply);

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
