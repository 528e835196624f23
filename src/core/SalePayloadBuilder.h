#pragma once

#include <QJsonObject>
#include <QString>

struct SaleLineDraft;
struct SalePaymentDraft;
struct SalePayloadInput;
struct SalePayloadResult;

// Turns a filled-in input into the server's sale record (snake_case keys).
// Pure and total; thread-safe.
class SalePayloadBuilder {
public:
    SalePayloadBuilder() = delete;

    static SalePayloadResult build(const SalePayloadInput& input);
    // One entry of "payments" (or, marked as a return, of the change given
    // back): a stored payment keeps its own keys and date, `paidOn` dates a
    // new one.
    static QJsonObject paymentEntry(const SalePaymentDraft& payment, const QString& paidOn);
    // What an edit of a stored sale starts from: every plain key of the
    // record as the server gave it (order tax, shipping, date, notes...), the
    // order tax under both its names, and its number only when it is the
    // server's own. The server rebuilds the sale from the body, so a key left
    // out is lost; lists and nested records are the editor's to send.
    static QJsonObject storedBase(const QJsonObject& stored);
    // The fields of a line the counter edits (quantity, price, note,
    // warranty, discount), each present: what tells an edit of a stored line.
    static QJsonObject lineFields(const SaleLineDraft& line);
    // "paid", "partial" or "due": what `paid` makes of a sale of `due`.
    static QString paymentStatus(double paid, double due);
};
