/*
 * Answers sale requests from a live list of JSON records and builds the sample records to fill it.
 * Lookups go through saleById, which hands out a pointer to the stored record, so what a PUT
 * changes is seen by later GETs, lists and receipts. List requests pass through filtered before
 * paging. sale makes a plain record, seedSales varies it into the states a client must tell apart,
 * and seedShop loads the result. The handlers capture `this`, so the shop must outlive the
 * requests.
 */
#include "support/SalesShop.h"

#include "support/FakeBackend.h"

#include <QDateTime>
#include <QJsonArray>
#include <QStringList>

namespace orbel::test {

namespace {

// Brings JSON values to one text form, so that a stored 1 and "1" both match a query's "1".
// Fifteen digits keep ids free of an exponent and leave 42.5 as "42.5". Null, missing, array and
// object values give an empty string.
QString textOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 15);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return {};
}

// True for 1, "1", true and "true" in any case; a missing key or any other value is false.
bool flag(const QJsonObject& sale, const char* key)
{
    const QString text = textOf(sale.value(QLatin1String(key))).toLower();
    return text == QLatin1String("1") || text == QLatin1String("true");
}

FakeBackend::Reply notFound()
{
    return FakeBackend::Reply::json(QJsonObject{{"message", "Venta no encontrada."}}, 404);
}

} // namespace

SalesShop::SalesShop(FakeBackend& server, QList<QJsonObject>* external, bool partyRoutes)
    : m_server(server)
    , m_external(external)
{
    serve(partyRoutes);
}

// The pointer leads into the list itself, so writing through it changes the stored sale. Don't
// keep it past a change to the list, such as seedShop; it is null for an unknown id.
QJsonObject* SalesShop::saleById(qint64 id)
{
    for (QJsonObject& sale : records()) {
        if (sale.value("id").toInteger() == id)
            return &sale;
    }
    return nullptr;
}

// A sale must pass each filter that was asked; the list's order is kept.
QList<QJsonObject> SalesShop::filtered(const QHash<QString, QString>& query) const
{
    QList<QJsonObject> out;
    for (const QJsonObject& sale : records()) {
        // A key that is absent and one sent empty both read as an empty string, which turns that
        // filter off.
        const auto asked = [&](const char* key) { return query.value(QLatin1String(key)); };
        if (!asked("status").isEmpty() && textOf(sale.value("status")) != asked("status"))
            continue;
        // "1" asks for sales with the flag; any other non-empty value asks for those without it.
        if (!asked("is_quotation").isEmpty() && flag(sale, "is_quotation") != (asked("is_quotation") == "1"))
            continue;
        if (!asked("is_suspend").isEmpty() && flag(sale, "is_suspend") != (asked("is_suspend") == "1"))
            continue;
        // These keys need an exact match. The jump goes to the end of the outer loop, since a
        // `continue` here would only move on to the next key.
        for (const char* key : {"payment_status", "location_id", "shipping_status", "source", "contact_id"}) {
            if (!asked(key).isEmpty() && textOf(sale.value(QLatin1String(key))) != asked(key))
                goto skip;
        }
        {
            // The block keeps `day` and `needle` out of the scope the jump above lands in; C++
            // does not allow jumping past their initialization. Days in yyyy-MM-dd form sort as
            // text in date order, so plain string comparison is enough and both end days are
            // included. A sale without a date fails a start day but passes an end day.
            const QString day = textOf(sale.value("transaction_date")).left(10);
            if (!asked("start_date").isEmpty() && day < asked("start_date"))
                continue;
            if (!asked("end_date").isEmpty() && day > asked("end_date"))
                continue;
            // The search ignores case and needs a match in the invoice number or the contact name,
            // not both.
            const QString needle = asked("search").toLower();
            if (!needle.isEmpty() && !textOf(sale.value("invoice_no")).toLower().contains(needle)
                && !textOf(sale.value("contact_name")).toLower().contains(needle))
                continue;
        }
        out.append(sale);
    skip:;
    }
    return out;
}

void SalesShop::serve(bool partyRoutes)
{
    m_server.on("GET", "sell", [this](const FakeBackend::Request& request) {
        QHash<QString, QString> query;
        // If a name is repeated in the query, its last value wins.
        for (const auto& [name, value] : request.queryItems)
            query.insert(name, value);
        return FakeBackend::pagedReply(filtered(query), request, 25);
    });
    m_server.on("GET", "sell/:id", [this](const FakeBackend::Request& request) {
        if (QJsonObject* sale = saleById(request.params.value("id").toLongLong()))
            return FakeBackend::Reply::json(QJsonObject{{"data", *sale}});
        return notFound();
    });
    // An update replaces what the client sends: lines, note, discount and
    // payments, with the payment status worked out again.
    m_server.on("PUT", "sell/:id", [this](const FakeBackend::Request& request) {
        QJsonObject* sale = saleById(request.params.value("id").toLongLong());
        if (!sale)
            return notFound();
        const QJsonObject body = request.json();
        QJsonArray payments;
        double paid = 0;
        // Payments of zero or less are left out of both the sum and the stored lines.
        for (const QJsonValue& value : body.value("payments").toArray()) {
            const QJsonObject payment = value.toObject();
            if (payment.value("amount").toDouble() <= 0)
                continue;
            paid += payment.value("amount").toDouble();
            payments.append(payment);
        }
        // Change handed back is stored next to the payments but marked "is_return", and it is
        // taken off what was paid: 100 paid with 5 returned counts as 95.
        double change = 0;
        for (const QJsonValue& value : body.value("change_return_payments").toArray()) {
            QJsonObject payment = value.toObject();
            change += payment.value("amount").toDouble();
            payment.insert("is_return", 1);
            payments.append(payment);
        }
        // Only keys present in the body overwrite the sale; the others keep their stored value.
        for (const char* key : {"sale_note", "discount_type", "discount_amount", "transaction_date", "status"}) {
            if (body.contains(QLatin1String(key)))
                sale->insert(QLatin1String(key), body.value(QLatin1String(key)));
        }
        // The payment lines are replaced even when the body has none, which leaves an empty list.
        sale->insert("payment_lines", payments);
        const double total = sale->value("final_total").toDouble();
        const double net = paid - change;
        // The 0.01 margin absorbs floating-point error. For a total of 80, a net of 79.995 is
        // "paid", 40 is "partial" and 0 is "due"; a total of 0 is "paid" without any payment.
        sale->insert("payment_status", net + 0.01 >= total ? "paid" : net > 0.0001 ? "partial" : "due");
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", *sale}});
    });
    m_server.on("POST", "sell/:id/notify", [this](const FakeBackend::Request& request) {
        if (!saleById(request.params.value("id").toLongLong()))
            return notFound();
        // notifyReply is read at request time, so a test can change the answer between requests.
        return FakeBackend::Reply::json(notifyReply);
    });
    m_server.on("GET", "sell/:id/print-receipt", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value("id").toLongLong();
        QJsonObject* sale = saleById(id);
        if (!sale)
            return notFound();
        // A receipt stored for this id wins; an absent or empty one falls back to the page built
        // here. The four values go in through a single arg() call, so a "%2" inside a contact name
        // stays plain text.
        QString html = receipts.value(id);
        if (html.isEmpty()) {
            // The server's own receipt: a page well over 400 characters.
            html = QStringLiteral("<html><head><style>body{font-family:sans-serif;font-size:11px}</style></head>"
                                  "<body><h1>Recibo del sistema</h1><p>Factura %1</p><p>Cliente %2</p>"
                                  "<p>Total $%3</p>%4</body></html>")
                       .arg(textOf(sale->value("invoice_no")), textOf(sale->value("contact_name")),
                            QString::number(sale->value("final_total").toDouble(), 'f', 2),
                            QString(QStringLiteral("<p>Gracias por su compra. Conserve este recibo.</p>")).repeated(6));
        }
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"html", html}});
    });
    if (!partyRoutes)
        return;
    // The contact comes back as a one-element array under "data", unlike a sale, which comes back
    // as an object.
    m_server.on("GET", "contactapi/:id", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value("id").toLongLong();
        for (const QJsonObject& contact : std::as_const(contacts)) {
            if (contact.value("id").toInteger() == id)
                return FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{contact}}});
        }
        return FakeBackend::Reply::json(QJsonObject{{"message", "Contacto no encontrado."}}, 404);
    });
    m_server.on("GET", "warranty", [this](const FakeBackend::Request& request) {
        return FakeBackend::pagedReply(warranties, request, 25);
    });
    m_server.on("GET", "product", [this](const FakeBackend::Request& request) {
        // The ids come as a comma-separated list, with empty parts skipped; no ids means the whole
        // product list. They are compared as text, so "05" does not match product 5.
        const QStringList ids = request.queryValue("product_ids").value_or(QString()).split(',', Qt::SkipEmptyParts);
        QList<QJsonObject> chosen;
        for (const QJsonObject& product : std::as_const(products)) {
            if (ids.isEmpty() || ids.contains(QString::number(product.value("id").toInteger())))
                chosen.append(product);
        }
        return FakeBackend::pagedReply(chosen, request, 25);
    });
}

QJsonObject SalesShop::sale(qint64 id, const QString& invoice, const QString& contact, double total,
                            const QString& paymentStatus, const QDate& day)
{
    const QString when = QDateTime(day, QTime(10, 30)).toString("yyyy-MM-dd HH:mm:ss");
    // "partial" pays half, so 80 gives a cash payment of 40. Any status but "paid" and "partial"
    // pays nothing and gets no payment line.
    const double paid = paymentStatus == "paid" ? total : paymentStatus == "partial" ? total / 2 : 0;
    QJsonArray payments;
    if (paid > 0)
        payments.append(QJsonObject{{"id", id * 10}, {"method", "cash"}, {"amount", paid}, {"paid_on", when}});
    return QJsonObject{{"id", id},
                       {"invoice_no", invoice},
                       {"type", "sell"},
                       {"status", "final"},
                       {"is_quotation", 0},
                       {"is_suspend", 0},
                       {"payment_status", paymentStatus},
                       {"location_id", 1},
                       {"contact_id", 100},
                       {"contact_name", contact},
                       {"final_total", total},
                       {"total_before_tax", total},
                       {"transaction_date", when},
                       {"sell_lines", QJsonArray{QJsonObject{{"id", id * 10 + 1},
                                                             {"product_id", 1},
                                                             {"variation_id", 10},
                                                             {"product_name", "Cable USB-C"},
                                                             {"quantity", 1},
                                                             {"unit_price", total},
                                                             {"unit_price_inc_tax", total}}}},
                       {"payment_lines", payments}};
}

QList<QJsonObject> SalesShop::seedSales(const QDate& today)
{
    QJsonObject draft = sale(8101, "BOR-8101", "Luis Gómez", 42.5, "due", today);
    draft.insert("status", "draft");
    QJsonObject quote = sale(8102, "COT-8102", "María Díaz", 120, "due", today);
    // A quotation is a draft with a flag on top, so asking for status=draft returns both this and
    // the draft above.
    quote.insert("status", "draft");
    quote.insert("is_quotation", 1);
    QJsonObject held = sale(8103, "SUS-8103", "Carlos Vega", 18, "due", today);
    // A held sale keeps the status "final"; only this flag sets it apart.
    held.insert("is_suspend", 1);
    QJsonObject partial = sale(8104, "F-8104", "Sofía Castillo", 80, "partial", today.addDays(-1));
    QJsonObject due = sale(8105, "F-8105", "Jorge Pérez", 35, "due", today.addDays(-2));
    QJsonObject change = sale(8106, "F-8106", "Elena Gómez", 95, "paid", today);
    // Replaces the single payment made by sale(): 100 in cash less 5 returned covers the total of
    // 95.
    change.insert("payment_lines", QJsonArray{QJsonObject{{"id", 81061}, {"method", "cash"}, {"amount", 100}},
                                              QJsonObject{{"id", 81062}, {"method", "cash"}, {"amount", 5}, {"is_return", 1}}});
    QJsonObject taxed = sale(8107, "F-8107", "Pedro Rodríguez", 107, "due", today);
    // The tax figures agree with each other: 2 x 50 is 100, 2 x 3.50 is 7, and together they make
    // 107.
    taxed.insert("total_before_tax", 100);
    taxed.insert("tax_amount", 7);
    taxed.insert("sell_lines", QJsonArray{QJsonObject{{"id", 81071}, {"product_id", 2}, {"variation_id", 20},
                                                      {"product_name", "Cargador 20W"}, {"quantity", 2},
                                                      {"unit_price", 50}, {"unit_price_inc_tax", 53.5},
                                                      {"item_tax", 3.5}}});
    QJsonObject repair = sale(8108, "F-8108", "Ana Pérez", 60, "paid", today);
    // The checklist mixes booleans with the text "1", so a reader has to accept both forms.
    repair.insert("repair_checklist", QJsonObject{{"Pantalla", true}, {"Cámara", false}, {"Face ID", "1"}});
    repair.insert("repair_defects", QJsonArray{"Pantalla rota", "No carga"});
    repair.insert("sub_type", "repair");
    repair.insert("repair_device", "iPhone 12");
    repair.insert("repair_serial_no", "F2LXK0ABCD");
    // Today's sales come first, then yesterday's and the one from two days ago, so the list runs
    // newest first.
    return {repair, taxed, change, draft, quote, held, partial, due};
}

void SalesShop::seedShop(const QDate& today)
{
    // Id 100 is the "contact_id" that sale() gives its records, so their contact can be looked up.
    contacts = {QJsonObject{{"id", 100}, {"name", "Ana Pérez"}, {"mobile", "6100-1000"}, {"email", "ana@example.com"}, {"type", "customer"}}};
    // The second warranty has a description but no name, so a client must cope with the missing
    // key.
    warranties = {QJsonObject{{"id", 1}, {"name", "Garantía 90 días"}}, QJsonObject{{"id", 2}, {"description", "Un año"}}};
    // Replaces the whole list, dropping earlier edits; pointers from saleById are no longer valid
    // after this.
    records() = seedSales(today);
}

} // namespace orbel::test
