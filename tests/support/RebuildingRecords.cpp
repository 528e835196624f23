/*
 * Keeps JSON records by id and answers read and write routes over them, where a write builds the
 * stored record anew from the body instead of merging into the old one. PUT and POST both go
 * through write, which asks the rebuild function for the new record and then restores the keys the
 * server owns. RebuildingSales supplies a rebuild function that works out a sale's lines, taxes,
 * payments and status. The routes share a small cell pointing at the object, so they may outlive
 * it and then answer 503.
 */
#include "support/RebuildingRecords.h"

#include "support/FakeBackend.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

#include <utility>

namespace orbel::test {

RebuildingRecords::RebuildingRecords(QString path, Rebuild rebuild)
    : m_path(std::move(path))
    , m_rebuild(std::move(rebuild))
    , m_self(std::make_shared<RebuildingRecords*>(this))
{
}

// The handlers still share the cell, so it is emptied here rather than freed; they find null in it
// and stop short of the records.
RebuildingRecords::~RebuildingRecords()
{
    *m_self = nullptr;
}

// With no rebuild function the body becomes the record: a PUT of just a name over a record with
// name and price loses the price, unless the price is among ownKeys. A new id has an empty
// `before`.
QJsonObject RebuildingRecords::write(qint64 id, const QJsonObject& body)
{
    const QJsonObject before = records.count(id) ? records.at(id) : QJsonObject();
    QJsonObject record = m_rebuild ? m_rebuild(id, body, before) : body;
    // Set after the rebuild, so an id in the body cannot differ from the one the record is stored
    // under.
    record.insert(QStringLiteral("id"), id);
    // Own keys come last and win over what the body says. On a first write there is nothing to
    // restore, so the body's values stand.
    for (const QString& key : std::as_const(ownKeys)) {
        if (before.contains(key))
            record.insert(key, before.value(key));
    }
    records[id] = record;
    return record;
}

void RebuildingRecords::serve(FakeBackend& server, bool createAndList)
{
    // Each route reaches the records only while they exist.
    const auto route = [&server, self = m_self](const char* method, const QString& pattern,
                                                std::function<FakeBackend::Reply(RebuildingRecords&, const FakeBackend::Request&)> answer) {
        // The handler copies the shared cell and the answer; the server reference is used only
        // while registering.
        server.on(method, pattern, [self, answer](const FakeBackend::Request& request) {
            if (!*self)
                return FakeBackend::Reply::json(QJsonObject{{"message", "Servicio no disponible"}}, 503);
            return answer(**self, request);
        });
    };
    const auto missing = [] { return FakeBackend::Reply::json(QJsonObject{{"message", "No encontrado"}}, 404); };
    route("GET", m_path + QStringLiteral("/:id"), [missing](RebuildingRecords& shop, const FakeBackend::Request& request) {
        const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
        if (!shop.records.count(id))
            return missing();
        return FakeBackend::Reply::json(QJsonObject{{"data", shop.records.at(id)}});
    });
    route("PUT", m_path + QStringLiteral("/:id"), [missing](RebuildingRecords& shop, const FakeBackend::Request& request) {
        const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
        if (!shop.records.count(id))
            return missing();
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", shop.write(id, request.json())}});
    });
    if (!createAndList)
        return;
    route("POST", m_path, [](RebuildingRecords& shop, const FakeBackend::Request& request) {
        // The next number is used whatever id the body carries.
        const qint64 id = shop.nextId++;
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", shop.write(id, request.json())}}, 201);
    });
    route("GET", m_path, [](RebuildingRecords& shop, const FakeBackend::Request& request) {
        QList<QJsonObject> list;
        // Prepending turns round the order in which the container is walked.
        for (const auto& [id, record] : shop.records)
            list.prepend(record);
        return FakeBackend::pagedReply(list, request, 80);
    });
}

// The base class only stores this function during construction and calls it in later writes, when
// the counters it uses exist.
RebuildingSales::RebuildingSales()
    : RebuildingRecords(QStringLiteral("sell"), [this](qint64, const QJsonObject& body, const QJsonObject& before) {
        const QJsonObject sale = rebuilt(body, before);
        // Stock leaves once, when a suspended sale is written as no longer suspended. A new sale
        // has an empty `before` and does not count here.
        if (before.value("is_suspend").toInt() == 1 && sale.value("is_suspend").toInt() != 1)
            ++stockTaken;
        return sale;
    })
{
}

// Takes the sale from the body alone; `before` serves only to recognise line ids. Lines come
// first, then invoice discount, order tax, extra charges and payments, each step building on the
// figure before it.
QJsonObject RebuildingSales::rebuilt(const QJsonObject& body, const QJsonObject& before)
{
    const QJsonArray sells = body.value("sells").toArray();
    // Accepts a sale wrapped in "sells", of which the first is used, or sent bare.
    QJsonObject sale = sells.isEmpty() ? body : sells.first().toObject();
    const QJsonArray products = sale.value("products").toArray();
    const QJsonArray given = sale.value("payments").toArray();
    const QJsonArray change = sale.value("change_return_payments").toArray();
    // These three return below as sell_lines and payment_lines, so the sent forms must not stay in
    // the record.
    sale.remove("products");
    sale.remove("payments");
    sale.remove("change_return_payments");
    // A line that names one of the sale's lines updates it; any other is a
    // new line; a line of the sale not named is deleted.
    QSet<qint64> kept;
    for (const QJsonValue& line : before.value("sell_lines").toArray())
        kept.insert(line.toObject().value("id").toInteger());
    QJsonArray lines;
    double subtotal = 0;
    // As the server reads a body: each figure it is given, the first name of
    // it found ("discount_*" before "line_discount_*").
    const auto firstOf = [](const QJsonObject& line, const char* key, const char* other) {
        return line.contains(key) ? line.value(key) : line.value(other);
    };
    for (const QJsonValue& value : products) {
        QJsonObject line = value.toObject();
        const qint64 named = line.value("sell_line_id").toInteger();
        line.remove("sell_line_id");
        // An id that is not one of this sale's lines is not taken over; the line gets a fresh one.
        line.insert("id", named != 0 && kept.contains(named) ? named : nextLineId++);
        // The price before its discount; the discount off each unit, then the
        // line's tax (tax 3 is 7 %) on what is left.
        const double price = line.contains("unit_price") ? line.value("unit_price").toDouble()
                                                         : line.value("unit_price_inc_tax").toDouble();
        QString type = firstOf(line, "discount_type", "line_discount_type").toString();
        if (type.isEmpty())
            type = "fixed";
        const double off = firstOf(line, "discount_amount", "line_discount_amount").toDouble();
        // A price of 20 with a 10 percentage discount leaves 18; tax 3 adds 1.26, so a unit costs
        // 19.26 and two add 38.52 to the subtotal. A discount above the price stops at 0.
        const double net = std::max(0.0, price - (type == "percentage" ? price * off / 100 : off));
        const double tax = line.value("tax_id").toInt() == 3 ? net * 0.07 : 0.0;
        line.remove("discount_type");
        line.remove("discount_amount");
        line.insert("unit_price", price);
        line.insert("line_discount_type", type);
        line.insert("line_discount_amount", off);
        line.insert("item_tax", tax);
        line.insert("unit_price_inc_tax", net + tax);
        subtotal += line.value("quantity").toDouble() * (net + tax);
        lines.append(line);
    }
    sale.insert("sell_lines", lines);
    sale.insert("total_before_tax", subtotal);
    // The invoice discount on the lines, the order tax on what is left, then
    // shipping, packing charge and rounding.
    const double amount = sale.value("discount_amount").toDouble();
    // The discount stays between 0 and the subtotal: a fixed 50 on 38.52 takes off 38.52.
    const double discount = std::clamp(sale.value("discount_type").toString() == "percentage" ? subtotal * amount / 100 : amount,
                                       0.0, subtotal);
    const double base = subtotal - discount;
    // A non-zero tax_rate_id goes before tax_id.
    const int orderTax = sale.value("tax_rate_id").toInt() != 0 ? sale.value("tax_rate_id").toInt() : sale.value("tax_id").toInt();
    const bool taxed = orderTax == 3;
    sale.insert("tax_id", taxed ? QJsonValue(3) : QJsonValue());
    sale.insert("tax_amount", taxed ? base * 0.07 : 0.0);
    double total = taxed ? base * 1.07 : base;
    // Added after the order tax, so these charges are not taxed; a negative rounding lowers the
    // total.
    for (const char* key : {"shipping_charges", "packing_charge", "round_off_amount"})
        total += sale.value(key).toDouble();
    sale.insert("final_total", total);
    // Each payment has its id: the one it names, or a new one.
    QJsonArray payments;
    double paid = 0;
    const auto withId = [this](QJsonObject payment) {
        const qint64 named = payment.value("payment_id").toInteger();
        payment.insert("id", named != 0 ? named : nextPaymentId++);
        return payment;
    };
    for (const QJsonValue& payment : given) {
        payments.append(withId(payment.toObject()));
        paid += payment.toObject().value("amount").toDouble();
    }
    // Change handed back joins the same payment list but lowers the amount paid: 50 received and
    // 11.48 returned make 38.52.
    for (const QJsonValue& back : change) {
        payments.append(withId(back.toObject()));
        paid -= back.toObject().value("amount").toDouble();
    }
    sale.insert("payment_lines", payments);
    sale.insert("total_paid", paid);
    sale.insert("payment_due", std::max(0.0, total - paid));
    // "paid" is tested first, with half a cent of tolerance, so a sale with a total of 0 is "paid"
    // without any payment.
    sale.insert("payment_status", paid + 0.005 >= total ? "paid" : paid > 0.005 ? "partial" : "due");
    sale.insert("is_suspend", sale.value("is_suspend").toInt());
    // Each write moves the sale's time, whatever time the body carried.
    ++writes;
    // The minute is the write count modulo 60: the fifth write gives 05, and the sixtieth starts
    // again at 00.
    sale.insert("updated_at", QStringLiteral("2026-12-20 10:%1:00").arg(writes % 60, 2, 10, QLatin1Char('0')));
    return sale;
}

} // namespace orbel::test
