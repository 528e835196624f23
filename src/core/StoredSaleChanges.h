#pragma once

#include <QJsonObject>
#include <QStringList>

#include <cstdint>
#include <optional>

// What changed in a stored sale between two reads of it (the copy an edit
// was made over, and the server's sale now) of what the cashier and the
// owner see, said for the cashier. Read by
// the counter before an edit's PUT and by the outbox before a queued one.
namespace StoredSaleChanges {

struct Changes {
    // One Spanish phrase per change ("se registró un pago de $30.00").
    QStringList said;
    // Its payments changed.
    bool payments = false;
    // Its lines or figures changed.
    bool sale = false;
    // A detail the edit goes over as it is now (its notes, its shipping
    // details). The server's time alone is no change.
    bool other = false;

    bool any() const { return !said.isEmpty(); }
};

Changes since(const QJsonObject& opened, const QJsonObject& fresh);

// A stored payment's id ("id", else "payment_id").
std::optional<std::int64_t> paymentIdOf(const QJsonObject& payment);
// A stored payment line that is change given back ("is_return").
bool isChangeGiven(const QJsonObject& payment);

// The sale of a `sell/:id` reply ("data" as an object or a one-item list).
QJsonObject saleOfReply(const QJsonObject& reply);

// The outbox payload of an edit of stored sale `id`, whoever queued it:
// {"id": id, "sell": sell, "based_on": basedOn}, `basedOn` being the sale as
// it was read when the edit began (left out when empty). Before sending it,
// the push reads the sale again and sends nothing over one changed since.
QJsonObject queuedEdit(std::int64_t id, const QJsonObject& sell, const QJsonObject& basedOn);
// The sale holds the edit `sell` already (its PUT stored, its answer lost):
// its payments by id and amount, each new one by method and amount, nothing
// more; its lines by id and quantity, each new one by product and quantity;
// its total, when the edit gives one.
bool holdsEdit(const QJsonObject& sell, const QJsonObject& fresh);

// What a copy that lists no payments (a list's row) says was paid: its
// "total_paid", else its total when it says it is paid; none when it says
// neither.
std::optional<double> paidByCopy(const QJsonObject& sale);

// A queued edit made over a copy that listed no payments: the payments the
// sale holds now besides the edit's own new ones go with it, named by their
// ids, and its base lists them, when they come to what that copy said was
// paid. Otherwise (or when the base listed its payments) the payload as it
// is.
QJsonObject withStoredPayments(const QJsonObject& payload, const QJsonObject& fresh);

// A queued edit made over the till's record of an earlier edit not sent
// then: the payments that edit took carry no id in this body, and sent so
// the PUT would make them again. Each takes the id the sale holds it under
// now (same method, amount and direction, not named by the body already).
QJsonObject withCarriedPaymentIds(const QJsonObject& payload, const QJsonObject& fresh);

// The sale a queued edit was made over; empty when it names none.
QJsonObject basedOnOf(const QJsonObject& payload);

} // namespace StoredSaleChanges
