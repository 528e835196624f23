/*
 * Serves a purchases desk to a FakeBackend out of lists of JSON records held in memory. The
 * constructor fills the locations and registers the handlers; suppliers and purchases stay empty
 * until a test assigns or seeds them. Creating, editing and paying all end in settle, which
 * derives totals and payment status again from the record's own lines and payments, so those
 * figures must not be set by hand. The handlers capture this object, so it has to live as long as
 * the server may call them. They read refusal, acknowledgeOnly and listDelayMs at each request, so
 * a test can change these between two requests.
 */
#include "support/PurchaseShop.h"

#include "support/FakeBackend.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>

#include <cmath>

namespace orbel::test {

namespace {

// The envelope of a write that hands back its purchase; reading one purchase answers with "data"
// alone, without "success".
FakeBackend::Reply data(const QJsonObject& object)
{
    return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", object}});
}

// Hour 16 gives a text ending in "16:15:00". The date comes first, year before month before day,
// and filtered relies on that to compare days as plain text.
QString stamp(const QDate& day, int hour = 10)
{
    return QDateTime(day, QTime(hour, 15)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

double number(const QJsonValue& value)
{
    return value.isString() ? value.toString().toDouble() : value.toDouble();
}

} // namespace

PurchaseShop::PurchaseShop(FakeBackend& server, bool partyRoutes)
    : m_server(server)
{
    // The cash method of location 2 has no account_id while the others have one, so a reader meets
    // both shapes of a payment method.
    locations = {QJsonObject{{"id", 1},
                             {"name", "Tienda Central"},
                             {"payment_methods", QJsonArray{QJsonObject{{"name", "cash"}, {"label", "Efectivo"}, {"account_id", 11}},
                                                            QJsonObject{{"name", "card"}, {"label", "Tarjeta"}, {"account_id", 12}},
                                                            QJsonObject{{"name", "bank_transfer"}, {"label", "Transferencia"},
                                                                        {"account_id", 13}}}}},
                 QJsonObject{{"id", 2},
                             {"name", "Sucursal Norte"},
                             {"payment_methods", QJsonArray{QJsonObject{{"name", "cash"}, {"label", "Efectivo"}},
                                                            QJsonObject{{"name", "cheque"}, {"label", "Cheque"}, {"account_id", 21}}}}}};
    serve(partyRoutes);
}

// The company goes into both name keys; the supplier search and the purchase filter look only at
// supplier_business_name. The tax number comes from the id (501 gives "RUC-501"), so suppliers
// with different ids differ in it.
QJsonObject PurchaseShop::supplier(qint64 id, const QString& company, const QString& mobile)
{
    return QJsonObject{{"id", id},
                       {"type", "supplier"},
                       {"name", company},
                       {"supplier_business_name", company},
                       {"mobile", mobile},
                       {"email", QStringLiteral("compras@%1.test").arg(id)},
                       {"tax_number", QStringLiteral("RUC-%1").arg(id)},
                       {"address_line_1", "Calle 50"},
                       {"city", "Panamá"},
                       {"country", "Panamá"}};
}

// The product id is the variation id without its last digit: variations 141 and 142 both belong to
// product 14. One cost fills all three price keys, so a line made here has neither discount nor
// tax of its own, and 10 units at 11.25 give a line_total of 112.5.
QJsonObject PurchaseShop::line(qint64 id, qint64 variationId, const QString& name, double quantity, double cost,
                               double sold)
{
    return QJsonObject{{"id", id},
                       {"product_id", variationId / 10},
                       {"variation_id", variationId},
                       {"product_name", name},
                       {"sku", QStringLiteral("SKU-%1").arg(variationId)},
                       {"quantity", quantity},
                       {"purchase_price", cost},
                       {"pp_without_discount", cost},
                       {"purchase_price_inc_tax", cost},
                       {"line_total", quantity * cost},
                       {"quantity_sold", sold}};
}

// Builds a complete record with no payments and settles it, so it starts out "due". The whole
// supplier object is embedded, so a later change in the suppliers list does not reach it. The
// reference pads the id to four digits: 42 becomes "PO2025/0042". A caller that then changes lines
// or payments has to call settle again.
QJsonObject PurchaseShop::purchase(qint64 id, const QJsonObject& supplier, const QDate& day, const QJsonArray& lines,
                                   const QString& status)
{
    QJsonObject p{{"id", id},
                  {"ref_no", QStringLiteral("PO2025/%1").arg(id, 4, 10, QLatin1Char('0'))},
                  {"contact_id", supplier.value("id")},
                  {"contact", supplier},
                  {"location_id", 1},
                  {"location", QJsonObject{{"id", 1}, {"name", "Tienda Central"}}},
                  {"status", status},
                  {"transaction_date", stamp(day)},
                  {"purchase_lines", lines},
                  {"payment_lines", QJsonArray{}},
                  {"discount_type", "fixed"},
                  {"discount_amount", 0},
                  {"tax_amount", 0},
                  {"shipping_charges", 0}};
    settle(p);
    return p;
}

// Computes everything from the raw fields and ignores any total already stored, so it can be
// repeated without drifting. Lines worth 100 with a 10 percentage discount, tax 5 and shipping 3
// give 90 + 5 + 3 = 98; with 40 paid the status is "partial".
void PurchaseShop::settle(QJsonObject& purchase)
{
    double before = 0;
    for (const QJsonValue& v : purchase.value("purchase_lines").toArray()) {
        const QJsonObject l = v.toObject();
        before += number(l.value("quantity")) * number(l.value("purchase_price"));
    }
    double discount = number(purchase.value("discount_amount"));
    if (purchase.value("discount_type").toString() == QLatin1String("percentage"))
        discount = before * discount / 100;
    // A discount larger than the lines brings the goods to 0, not below, and a negative shipping
    // charge counts as 0. The tax is added as it stands.
    const double total = std::max(0.0, before - discount) + number(purchase.value("tax_amount"))
                         + std::max(0.0, number(purchase.value("shipping_charges")));
    double paid = 0;
    for (const QJsonValue& v : purchase.value("payment_lines").toArray()) {
        const QJsonObject pay = v.toObject();
        // Money that came back from the supplier lowers what was paid: 83.80 paid and 10 returned
        // leave 73.80.
        paid += (pay.value("is_return").toInt() == 1 ? -1 : 1) * number(pay.value("amount"));
    }
    purchase.insert("total_before_tax", before);
    purchase.insert("final_total", std::round(total * 100) / 100);
    // Half a cent of tolerance is needed because the total compared here is not rounded: a total
    // of 10.004 is shown as 10.00, and paying 10.00 must count as "paid". "due" is tested first,
    // so a purchase with a total of 0 and no payment is "due".
    purchase.insert("payment_status", paid <= 0.005 ? "due" : paid + 0.005 >= total ? "paid" : "partial");
}

// Replaces suppliers and purchases with data that follows from `today` and the counter n alone,
// apart from payment ids, which keep counting from one call to the next. A purchase every third
// day from day 0 to day 363 makes 122 of them, numbered 3001 to 3122. The loop walks back in time
// and appends, which gives the newest-first order the list must have.
void PurchaseShop::seedYear(const QDate& today)
{
    static const char* companies[] = {"Distribuidora Istmo", "Importadora Pacífico", "Mayorista Chiriquí",
                                      "Suministros Colón", "TecnoPartes", "Almacenes del Canal",
                                      "Grupo Azuero", "Comercial Veraguas", "Repuestos Darién",
                                      "Electro Bocas", "Papelería Central", "Accesorios Coclé"};
    suppliers.clear();
    for (int i = 0; i < 12; ++i)
        suppliers << supplier(501 + i, QString::fromUtf8(companies[i]), QStringLiteral("6%1-00%2").arg(100 + i).arg(i % 10));
    static const char* goods[] = {"Cable USB-C", "Cargador 20W", "Funda silicona", "Vidrio templado",
                                  "Batería externa", "Audífonos", "Soporte de auto", "Memoria 64GB"};
    purchases.clear();
    qint64 id = 3000;
    for (int day = 0; day < 365; day += 3) {
        const int n = day / 3;
        QJsonArray lines;
        for (int k = 0; k < 1 + n % 3; ++k) {
            // Each purchase has one to three lines with neighbouring goods. For n = 4 there are
            // two: variation 141 (g = 4, k = 0) and variation 152 (g = 5, k = 1). The k % 2 only
            // changes the last digit, so the product id still matches the goods.
            const int g = (n + k) % 8;
            // The id is advanced only in the purchase call below, so purchase 3001 holds lines
            // from 30000 on; k stays under 10, which keeps line ids distinct within the seed. Only
            // the first line of a purchase older than 30 days has units sold, 1 to 4 of them, and
            // as a quantity is at least 5 no line is sold beyond what was bought.
            lines.append(line(id * 10 + k, 101 + g * 10 + (k % 2), QString::fromUtf8(goods[g]), 5 + (n + k) % 20,
                              2.5 + g * 1.75, day > 30 && k == 0 ? 1 + n % 4 : 0));
        }
        // Only the two newest purchases are not received: today's is "pending" and the one of
        // three days ago is "ordered".
        const QString status = day < 6 ? (day == 0 ? "pending" : "ordered") : "received";
        QJsonObject p = purchase(++id, suppliers.at(n % 12), today.addDays(-day), lines, status);
        // Every fifth purchase (n = 4, 9, 14...) moves to location 2. Both keys have to change
        // together: the filter reads location_id, while the location object carries the name.
        p.insert("location_id", n % 5 == 4 ? 2 : 1);
        p.insert("location", n % 5 == 4 ? QJsonObject{{"id", 2}, {"name", "Sucursal Norte"}}
                                       : QJsonObject{{"id", 1}, {"name", "Tienda Central"}});
        // This total comes from the settle inside purchase. It has to be read before the payments
        // are made, as they are fractions of it.
        const double total = p.value("final_total").toDouble();
        QJsonArray payments;
        // By n % 3 a purchase is paid in full, paid 40 percent in cash, or not paid at all, so all
        // three payment statuses occur. Rounding total * 40 and dividing by 100 gives the 40
        // percent in whole cents: 209.50 becomes 83.80.
        if (n % 3 == 0)
            payments.append(QJsonObject{{"id", m_nextPayment++}, {"amount", total}, {"method", "bank_transfer"},
                                        {"paid_on", stamp(today.addDays(-day), 16)}, {"payment_ref_no", QStringLiteral("TR-%1").arg(id)}});
        else if (n % 3 == 1)
            payments.append(QJsonObject{{"id", m_nextPayment++}, {"amount", std::round(total * 40) / 100},
                                        {"method", "cash"}, {"paid_on", stamp(today.addDays(-day), 17)}});
        // The one return, dated a day after its purchase. As 7 % 3 is 1 there is already a part
        // payment of 83.80 on a total of 209.50, so 73.80 stays paid and the status is still
        // "partial".
        if (n == 7) {
            payments.append(QJsonObject{{"id", m_nextPayment++}, {"amount", 10}, {"method", "cash"}, {"is_return", 1},
                                        {"paid_on", stamp(today.addDays(-day + 1), 9)}, {"note", "Devolución de mercancía"}});
        }
        p.insert("payment_lines", payments);
        // The other purchases lack these keys altogether, so a reader also meets records without
        // notes or payment terms.
        if (n % 4 == 0) {
            p.insert("additional_notes", "Entrega en bodega trasera");
            p.insert("pay_term_number", 30);
            p.insert("pay_term_type", "days");
        }
        // The status set by purchase dates from before the payments; without this second pass
        // every purchase would remain "due".
        settle(p);
        purchases.append(p);
    }
}

// Uses up a number at each call, whether or not the caller stores the result. The id must be in
// the record before fill runs, because fill derives the ids of new lines from it, and settle comes
// last because it needs both lines and payments.
QJsonObject PurchaseShop::created(const QJsonObject& record)
{
    QJsonObject p{{"id", m_nextId}};
    // A reference that was sent is kept, even an empty one; otherwise the number makes it, such as
    // "PO2025/7001".
    p.insert("ref_no", record.contains("ref_no") ? record.value("ref_no").toString()
                                                 : QStringLiteral("PO2025/%1").arg(m_nextId));
    ++m_nextId;
    fill(p, record);
    QJsonArray payments;
    for (const QJsonValue& v : record.value("payments").toArray()) {
        QJsonObject pay = v.toObject();
        // Payments arrive under "payments" and are stored under "payment_lines". The id given here
        // replaces one in the body, and the payment routes find the payment by it.
        pay.insert("id", m_nextPayment++);
        payments.append(pay);
    }
    p.insert("payment_lines", payments);
    settle(p);
    return p;
}

// Shared by creation and edit. A header field left out of the body keeps its value, but the lines
// are replaced as a whole, so a body without "products" leaves the purchase with no lines. It does
// not recompute totals: the caller must settle afterwards.
void PurchaseShop::fill(QJsonObject& p, const QJsonObject& sent) const
{
    // Only these keys pass from the body to the record. The tax amount is not among them, so an
    // edit keeps the tax on record and a created purchase has none.
    for (const char* key : {"location_id", "contact_id", "status", "transaction_date", "exchange_rate", "ref_no",
                            "discount_type", "discount_amount", "shipping_details", "shipping_charges",
                            "additional_notes", "pay_term_number", "pay_term_type"}) {
        if (sent.contains(key))
            p.insert(key, sent.value(key));
    }
    const qint64 contactId = sent.value("contact_id").toInteger();
    for (const QJsonObject& s : std::as_const(suppliers)) {
        if (s.value("id").toInteger() == contactId)
            p.insert("contact", s);
    }
    const qint64 locationId = sent.value("location_id").toInteger();
    for (const QJsonObject& l : std::as_const(locations)) {
        // Just the id and name are copied, so the payment methods of a location never end up
        // inside a purchase.
        if (l.value("id").toInteger() == locationId)
            p.insert("location", QJsonObject{{"id", locationId}, {"name", l.value("name")}});
    }
    QJsonArray lines;
    int k = 0;
    const qint64 purchaseId = p.value("id").toInteger();
    for (const QJsonValue& v : sent.value("products").toArray()) {
        const QJsonObject line = v.toObject();
        // A line that names its id keeps it; any other gets one from the purchase and its
        // position, 70010 and 70011 for the first two lines of purchase 7001. The counter moves on
        // for named lines too. The class name is needed because the local `line` hides the method.
        QJsonObject l = PurchaseShop::line(line.value("purchase_line_id").toInteger(purchaseId * 10 + k++),
                                           line.value("variation_id").toInteger(),
                                           QStringLiteral("Producto %1").arg(line.value("variation_id").toInteger()),
                                           number(line.value("quantity")), number(line.value("purchase_price")));
        // The product id from the body replaces the one the helper derived from the variation.
        l.insert("product_id", line.value("product_id"));
        if (line.contains("lot_number"))
            l.insert("lot_number", line.value("lot_number"));
        lines.append(l);
    }
    p.insert("purchase_lines", lines);
}

// The pointer leads into the list itself, so changes through it are stored at once. It must not be
// kept across anything that adds or removes purchases, such as a POST or a new seeding.
QJsonObject* PurchaseShop::byId(qint64 id)
{
    for (QJsonObject& p : purchases) {
        if (p.value("id").toInteger() == id)
            return &p;
    }
    return nullptr;
}

// An empty or absent filter lets everything through, and a purchase must pass all those given. The
// order of the list is kept.
QList<QJsonObject> PurchaseShop::filtered(const QHash<QString, QString>& query) const
{
    const QString start = query.value("start_date");
    const QString end = query.value("end_date");
    const QString pay = query.value("payment_status");
    const QString location = query.value("location_id");
    const QString status = query.value("status");
    const QString contact = query.value("contact");
    QList<QJsonObject> out;
    for (const QJsonObject& p : purchases) {
        // Cutting off the time makes both ends of the range inclusive: a purchase at 10:15 on the
        // end date still counts. Text comparison is enough because year, month and day have fixed
        // widths.
        const QString day = p.value("transaction_date").toString().left(10);
        if (!start.isEmpty() && day < start)
            continue;
        if (!end.isEmpty() && day > end)
            continue;
        if (!pay.isEmpty() && p.value("payment_status").toString() != pay)
            continue;
        if (!location.isEmpty() && QString::number(p.value("location_id").toInteger()) != location)
            continue;
        if (!status.isEmpty() && p.value("status").toString() != status)
            continue;
        // Part of the company name is enough, in either case: "istmo" finds "Distribuidora Istmo".
        if (!contact.isEmpty()
            && !p.value("contact").toObject().value("supplier_business_name").toString().contains(contact, Qt::CaseInsensitive))
            continue;
        out.append(p);
    }
    return out;
}

// With partyRoutes false, suppliers and locations get no route here, which leaves those paths to
// another handler. The purchase routes are registered either way.
void PurchaseShop::serve(bool partyRoutes)
{
    m_server.on("GET", "purchase", [this](const FakeBackend::Request& request) {
        QHash<QString, QString> query;
        // If a query repeats a key, its last value counts.
        for (const auto& item : request.queryItems)
            query.insert(item.first, item.second);
        return FakeBackend::pagedReply(filtered(query), request, 50).delayed(listDelayMs);
    });
    m_server.on("GET", "purchase/:id", [this](const FakeBackend::Request& request) {
        if (QJsonObject* p = byId(request.params.value("id").toLongLong()))
            return FakeBackend::Reply::json(QJsonObject{{"data", *p}});
        return FakeBackend::Reply::json(QJsonObject{{"message", "Compra no encontrada"}}, 404);
    });
    // Every write: the refusal or bare acknowledgement asked for, else the purchase.
    const auto answer = [this](const QJsonObject& purchase) {
        // The refusal wins when both switches are set. It is told by "success" in the body, not by
        // an error status passed here.
        if (!refusal.isEmpty())
            return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", refusal}});
        if (acknowledgeOnly)
            return FakeBackend::Reply::json(QJsonObject{{"success", true}});
        return data(purchase);
    };
    m_server.on("POST", "purchase", [this, answer](const FakeBackend::Request& request) {
        // The purchase comes wrapped in a "purchases" array, of which only the first element is
        // created.
        const QJsonArray sent = request.json().value("purchases").toArray();
        if (sent.isEmpty() || !sent.first().isObject())
            return FakeBackend::Reply::json(QJsonObject{{"message", "Compra inválida"}}, 422);
        // Decided before created is called, so a refused or merely acknowledged POST uses up no
        // number and stores nothing.
        if (!refusal.isEmpty() || acknowledgeOnly)
            return answer({});
        const QJsonObject p = created(sent.first().toObject());
        // Put in front whatever its transaction date, as the latest one created.
        purchases.prepend(p);
        // Here "data" is an array of one purchase, while the other writes answer with the object
        // itself.
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonArray{p}}});
    });
    m_server.on("PUT", "purchase/:id", [this, answer](const FakeBackend::Request& request) {
        QJsonObject* p = byId(request.params.value("id").toLongLong());
        if (!p)
            return FakeBackend::Reply::json(QJsonObject{{"message", "Compra no encontrada"}}, 404);
        // An edit that is only acknowledged leaves the record as it was, unlike the status and
        // payment routes below, which still store the change and only shorten the reply.
        if (refusal.isEmpty() && !acknowledgeOnly) {
            fill(*p, request.json());
            settle(*p);
        }
        return answer(*p);
    });
    m_server.on("PUT", "purchase/:id/status", [this, answer](const FakeBackend::Request& request) {
        QJsonObject* p = byId(request.params.value("id").toLongLong());
        if (!p)
            return FakeBackend::Reply::json(QJsonObject{{"message", "Compra no encontrada"}}, 404);
        // With acknowledgeOnly the status is stored although the reply has no purchase, so a
        // client sees the change only by reading the purchase again.
        if (refusal.isEmpty())
            p->insert("status", request.json().value("status"));
        return answer(*p);
    });
    m_server.on("POST", "purchase/:id/payments", [this, answer](const FakeBackend::Request& request) {
        QJsonObject* p = byId(request.params.value("id").toLongLong());
        if (!p)
            return FakeBackend::Reply::json(QJsonObject{{"message", "Compra no encontrada"}}, 404);
        if (refusal.isEmpty()) {
            // New payments are added to those on record. The array is a copy, so it must be
            // written back before settle can count them.
            QJsonArray payments = p->value("payment_lines").toArray();
            for (const QJsonValue& v : request.json().value("payments").toArray()) {
                QJsonObject pay = v.toObject();
                pay.insert("id", m_nextPayment++);
                payments.append(pay);
            }
            p->insert("payment_lines", payments);
            settle(*p);
        }
        return answer(*p);
    });
    // Edit and delete differ only in what happens to the matching payment: an edit merges the keys
    // sent over it, a delete leaves it out of the new list. The list is built on the side because
    // the JSON values read here are copies.
    const auto editPayment = [this, answer](const FakeBackend::Request& request, bool remove) {
        QJsonObject* p = byId(request.params.value("id").toLongLong());
        if (!p)
            return FakeBackend::Reply::json(QJsonObject{{"message", "Compra no encontrada"}}, 404);
        const qint64 paymentId = request.params.value("payment").toLongLong();
        QJsonArray payments;
        bool found = false;
        for (const QJsonValue& v : p->value("payment_lines").toArray()) {
            QJsonObject pay = v.toObject();
            if (pay.value("id").toInteger() == paymentId) {
                found = true;
                if (remove)
                    continue;
                const QJsonObject sent = request.json();
                for (auto it = sent.begin(); it != sent.end(); ++it)
                    pay.insert(it.key(), it.value());
            }
            payments.append(pay);
        }
        // An unknown payment gets its 404 even while a refusal is set, since this check comes
        // first.
        if (!found)
            return FakeBackend::Reply::json(QJsonObject{{"message", "Pago no encontrado"}}, 404);
        // When refused, the new list is dropped and the stored payments stay as they were.
        if (refusal.isEmpty()) {
            p->insert("payment_lines", payments);
            settle(*p);
        }
        return answer(*p);
    };
    m_server.on("PUT", "purchase/:id/payments/:payment",
                [editPayment](const FakeBackend::Request& request) { return editPayment(request, false); });
    m_server.on("DELETE", "purchase/:id/payments/:payment",
                [editPayment](const FakeBackend::Request& request) { return editPayment(request, true); });
    // Only counts uploads; the purchase id, the content and the refusal play no part.
    m_server.on("POST", "purchase/:id/attachments", [this](const FakeBackend::Request&) {
        ++attachmentsReceived;
        return FakeBackend::Reply::json(QJsonObject{{"success", true}});
    });

    if (!partyRoutes)
        return;
    m_server.on("GET", "business-location", [this](const FakeBackend::Request&) {
        QJsonArray rows;
        for (const QJsonObject& l : std::as_const(locations))
            rows.append(l);
        return FakeBackend::Reply::json(QJsonObject{{"data", rows}});
    });
    m_server.on("GET", "contactapi", [this](const FakeBackend::Request& request) {
        const QString name = request.queryValue("name").value_or(QString());
        const QString type = request.queryValue("type").value_or(QString());
        QList<QJsonObject> rows;
        for (const QJsonObject& s : std::as_const(suppliers)) {
            // A contact of type "both" passes whatever type is asked for. One without a type is
            // left out as soon as a type is given.
            if (!type.isEmpty() && s.value("type").toString() != type && s.value("type").toString() != "both")
                continue;
            if (!name.isEmpty() && !s.value("supplier_business_name").toString().contains(name, Qt::CaseInsensitive))
                continue;
            rows.append(s);
        }
        return FakeBackend::pagedReply(rows, request, 30);
    });
    m_server.on("POST", "contactapi", [this](const FakeBackend::Request& request) {
        if (!refusal.isEmpty())
            return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", refusal}});
        QJsonObject body = request.json();
        // The new id replaces any in the body. Ids start at 6001, clear of the seeded suppliers
        // 501 to 512, and the appended supplier can be used by the next purchase because fill
        // searches the same list.
        body.insert("id", m_nextSupplier++);
        body.insert("name", body.value("supplier_business_name"));
        suppliers.append(body);
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", body}});
    });
}

} // namespace orbel::test
