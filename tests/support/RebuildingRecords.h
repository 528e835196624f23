#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace orbel::test {

class FakeBackend;

// Records a server keeps and rebuilds from each write's body, as a real one
// does: a key the body leaves out is lost. Serves GET `path/:id` and PUT
// `path/:id` (404 for an unknown id), POST `path` (a new id, 201) and the
// list GET `path`, newest first. Every reply holds the record under "data".
class RebuildingRecords
{
public:
    // Turns a write's body into the stored record; `before` is the record
    // the write replaces (empty for a new one). By default: the body with
    // its id.
    using Rebuild = std::function<QJsonObject(qint64 id, const QJsonObject& body, const QJsonObject& before)>;

    explicit RebuildingRecords(QString path, Rebuild rebuild = {});
    // A request arriving after this is gone (a late reload) gets a 503.
    ~RebuildingRecords();
    RebuildingRecords(const RebuildingRecords&) = delete;
    RebuildingRecords& operator=(const RebuildingRecords&) = delete;

    // Without `createAndList` only a record's GET and PUT (the list and new
    // records stay another shop's).
    void serve(FakeBackend& server, bool createAndList = true);
    // Rebuilds and stores record `id` from `body`; returns it.
    QJsonObject write(qint64 id, const QJsonObject& body);

    std::map<qint64, QJsonObject> records;
    qint64 nextId = 1;
    // Keys the server makes itself (a number, a PIN): a write never loses them.
    QStringList ownKeys;

private:
    QString m_path;
    Rebuild m_rebuild;
    std::shared_ptr<RebuildingRecords*> m_self;
};

// Sales as the server keeps them. A PUT replaces the sale with its body (the
// sale itself, or the counter's {"sells": [sale]}): lines from "products"
// (one naming a line of the sale by "sell_line_id" keeps that line's id, any
// other is a new line); each line's price less its discount (fixed or
// percentage, "discount_*" read before "line_discount_*", listed back as
// "line_discount_*"), with the tax its "tax_id" names on what is left (tax 3
// is 7 %); the invoice discount on the lines, the order tax named in the body
// on what that leaves (tax 3 is 7 %), then shipping, packing charge and
// rounding; payments from "payments" and the change given back, and what is
// paid and due worked out from them. A held sale sent without "is_suspend"
// is final and its stock is taken. Each write sets a new "updated_at".
struct RebuildingSales : RebuildingRecords
{
    RebuildingSales();
    QJsonObject rebuilt(const QJsonObject& body, const QJsonObject& before);

    int stockTaken = 0;
    qint64 nextLineId = 70001;
    qint64 nextPaymentId = 80001;
    int writes = 0;
};

} // namespace orbel::test
