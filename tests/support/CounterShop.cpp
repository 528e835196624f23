/*
 * Answers a sales till's HTTP calls from records held in memory, so a client can be driven without
 * a real server. The constructor fills the public lists, then registers one handler per route.
 * Most handlers read the object's fields when a request arrives, so a change made after
 * construction shows in the next reply. Stock lives in a table of its own keyed by variation id: a
 * posted sale takes from it, and the product route writes its current quantities into the records
 * it sends. Posted sales are kept in order of arrival and listed back newest first, ahead of the
 * made-up history.
 */
#include "CounterShop.h"

#include "FakeBackend.h"

#include <QJsonDocument>
#include <QTimer>
#include <QStringList>

namespace orbel::test {

namespace {

// Both seeded locations offer the same three methods. Cash has no "account_id" while the other two
// do, so a reader of these rows must cope with the key being absent.
QJsonArray paymentMethods()
{
    return QJsonArray{QJsonObject{{"name", "cash"}, {"label", "Efectivo"}},
                      QJsonObject{{"name", "card"}, {"label", "Tarjeta"}, {"account_id", 2}},
                      QJsonObject{{"name", "yappy"}, {"label", "Yappy"}, {"account_id", 3}}};
}

QJsonObject named(qint64 id, const QString& name)
{
    return QJsonObject{{"id", id}, {"name", name}};
}

// Wraps rows under "data" with no paging. Where a route is registered with the result itself
// instead of a handler, the reply is built once, at registration, and later field changes cannot
// alter it.
FakeBackend::Reply list(const QJsonArray& rows)
{
    return FakeBackend::Reply::json(QJsonObject{{"data", rows}});
}

} // namespace

// The handlers registered here capture this object by pointer, so it must stay alive and at the
// same address for as long as the server may still call them.
CounterShop::CounterShop(FakeBackend& server)
    : m_server(server)
{
    locations = {QJsonObject{{"id", 1}, {"name", "Tienda Central"}, {"payment_methods", paymentMethods()}},
                 QJsonObject{{"id", 2}, {"name", "Sucursal Norte"}, {"payment_methods", paymentMethods()}}};
    addProduct(1, "Cable USB-C", 5.5, 12, 3, {}, "Cables");
    addProduct(2, "Cargador 20W", 18, 4, 0, {}, "Cargadores");
    // Two named variations under one product: the ids come out as 30 and 31, each with its own 6
    // pieces at both locations.
    addProduct(3, "Funda silicona", 9.75, 6, 6, {"Negro", "Azul"}, "Accesorios");
    addProduct(4, "Pantalla OLED iPhone 13", 120, 2, 1, {}, "Repuestos");
    addProduct(5, "Batería iPhone 13", 45, 3, 0, {}, "Repuestos");
    // The contacts differ in shape on purpose of coverage: 102 has its number under "contact_no"
    // and no "mobile", and 103 has only a business name and no "name". The name search below has a
    // fallback for the latter.
    contacts = {QJsonObject{{"id", walkInId}, {"name", "Cliente genérico (walk-in)"}, {"type", "customer"},
                            {"mobile", ""}, {"is_default", 1}},
                QJsonObject{{"id", 101}, {"name", "Ana Pérez"}, {"first_name", "Ana"}, {"last_name", "Pérez"},
                            {"type", "customer"}, {"mobile", "6100-1000"}},
                QJsonObject{{"id", 102}, {"name", "Luis Gómez"}, {"type", "both"}, {"contact_no", "6200-2000"}},
                QJsonObject{{"id", 103}, {"supplier_business_name", "Repuestos del Istmo"}, {"type", "supplier"},
                            {"mobile", "6300-3000"}}};
    // The ids point into the lists served further down: status 2 is "Recibido", brand 1 "Apple",
    // model 13 "iPhone 13 Pro", and contact 101 is seeded above. Change them together.
    jobSheets = {QJsonObject{{"id", 71}, {"job_sheet_no", "JS-0071"}, {"status_id", 2}, {"brand_id", 1},
                             {"device_model_id", 13}, {"serial_no", "356789012345678"},
                             {"defects", "Pantalla rota"}, {"contact_id", 101}, {"customer_name", "Ana Pérez"},
                             {"customer_mobile", "6100-1000"},
                             {"checklist", QJsonObject{{"Pantalla", "no"}, {"Cámara", "yes"}}}}};
    // The total matches the single line, 2 x 5.50 = 11.00, and is sent as text while the line's
    // price and quantity are numbers. Variation 10 is the first one of product 1. Seeding this
    // sale takes nothing from the stock table, which still starts at 12.
    heldSales = {QJsonObject{{"id", 8801}, {"invoice_no", "FAC8801"}, {"contact_id", 101}, {"contact_name", "Ana Pérez"},
                             {"location_id", 1}, {"final_total", "11.00"}, {"transaction_date", "2026-12-01 10:00:00"},
                             {"is_suspend", 1},
                             {"sell_lines", QJsonArray{QJsonObject{{"product_id", 1}, {"variation_id", 10},
                                                                    {"product_name", "Cable USB-C"},
                                                                    {"unit_price_inc_tax", 5.5}, {"quantity", 2}}}}}};
    serveSettings();
    serveReferences();
    serveCatalogue();
    serveContacts();
    serveSales();
    serveRepair();
}

// Writes each quantity twice: into the record, and into the stock table that later sales change.
// Reusing an id appends a second record but replaces the stock entries of the variations it
// shares.
QJsonObject CounterShop::addProduct(qint64 id, const QString& name, double price, double qtyAt1, double qtyAt2,
                                    const QStringList& variationNames, const QString& category)
{
    QJsonArray variations;
    // A product without named variations still gets one, called "DUMMY", because price and stock
    // hang on the variation and not on the product.
    const QStringList names = variationNames.isEmpty() ? QStringList{QStringLiteral("DUMMY")} : variationNames;
    for (int i = 0; i < names.size(); ++i) {
        // Product 3 gives 30, 31 and so on. This leaves room for ten variations: an eleventh would
        // get 40, the first id of product 4, and overwrite its stock entry.
        const qint64 variationId = id * 10 + i;
        variations.append(QJsonObject{{"id", variationId},
                                      {"name", names.at(i)},
                                      {"sub_sku", QStringLiteral("SKU%1").arg(variationId)},
                                      {"sell_price_inc_tax", price},
                                      {"default_sell_price", price / 1.07},
                                      {"variation_location_details",
                                       QJsonArray{QJsonObject{{"location_id", 1}, {"qty_available", qtyAt1}},
                                                  QJsonObject{{"location_id", 2}, {"qty_available", qtyAt2}}}}});
        // The name kept is the product's, not the variation's, and it is what a stock refusal
        // quotes. Both locations get an entry even at quantity 0, so an unfiltered listing shows a
        // row for each.
        stock.insert(variationId, Stock{id, name, {{1, qtyAt1}, {2, qtyAt2}}});
    }
    const QJsonObject record{
        {"id", id},
        {"name", name},
        {"sku", QStringLiteral("P%1").arg(id)},
        {"enable_stock", 1},
        {"category", QJsonObject{{"id", 1}, {"name", category}}},
        {"updated_at", "2026-12-01 09:00:00"},
        {"product_variations",
         QJsonArray{QJsonObject{{"name", variationNames.isEmpty() ? "DUMMY" : "Color"}, {"variations", variations}}}}};
    products.append(record);
    return record;
}

// Rebuilds the stock table from nothing, so no entry of the former catalogue survives. Ids have to
// be JSON numbers: toInteger() gives 0 for a text id, which would put such variations under the
// same key. A variation without location details gets an entry with no quantities.
void CounterShop::replaceCatalogue(const QList<QJsonObject>& records)
{
    products = records;
    stock.clear();
    for (const QJsonObject& product : records) {
        const qint64 productId = product.value("id").toInteger();
        for (const QJsonValue& group : product.value("product_variations").toArray()) {
            for (const QJsonValue& v : group.toObject().value("variations").toArray()) {
                const QJsonObject variation = v.toObject();
                Stock s{productId, product.value("name").toString(), {}};
                for (const QJsonValue& d : variation.value("variation_location_details").toArray()) {
                    const QJsonObject detail = d.toObject();
                    const QJsonValue qty = detail.value("qty_available");
                    s.qty[detail.value("location_id").toInteger()] += qty.isString() ? qty.toString().toDouble() : qty.toDouble();
                }
                stock.insert(variation.value("id").toInteger(), s);
            }
        }
    }
}

// Both routes build their reply on every request, so a test can flip a flag or edit a location
// between two calls.
void CounterShop::serveSettings()
{
    m_server.on("GET", "business-location", [this](const FakeBackend::Request&) {
        QJsonArray rows;
        for (const QJsonObject& location : std::as_const(locations))
            rows.append(location);
        return list(rows);
    });
    m_server.on("GET", "business-details", [this](const FakeBackend::Request&) {
        // The flags go out as 1 or 0, not as JSON booleans.
        const QJsonObject pos{{"allow_overselling", allowOverselling ? 1 : 0}, {"enable_yappy", yappyEnabled ? 1 : 0}};
        return FakeBackend::Reply::json(QJsonObject{
            {"data", QJsonObject{{"id", 1}, {"name", "Tienda Demo Orbel"}, {"currency_symbol", "$"},
                                 {"default_sales_tax", 3}, {"pos_settings", pos}}}});
    });
}

void CounterShop::serveReferences()
{
    m_server.on("GET", "types-of-service", list({named(1, "Mostrador"), named(2, "Domicilio")}));
    m_server.on("GET", "user",
                list({QJsonObject{{"id", 5}, {"first_name", "Caja"}, {"surname", "Principal"}, {"username", "cajero"}},
                      QJsonObject{{"id", 6}, {"first_name", "Técnico"}, {"surname", ""}, {"username", "tecnico"}}}));
    m_server.on("GET", "repair-status", list({named(2, "Recibido"), named(3, "En reparación"), named(4, "Listo")}));
    // Only location 2 has tables of its own. Any other value, or no location at all, gets the two
    // "Mesa" rows.
    m_server.on("GET", "table", [](const FakeBackend::Request& request) {
        const QString location = request.queryValue(QStringLiteral("location_id")).value_or(QString());
        if (location == QLatin1String("2"))
            return list({named(21, "Terraza")});
        return list({named(11, "Mesa 1"), named(12, "Mesa 2")});
    });
    m_server.on("GET", "warranty", list({named(1, "30 días"), named(2, "90 días")}));
}

// Returns a copy of the record whose quantities come from the stock table, so that earlier sales
// show. Location 0 stands for all locations. The stored record keeps its original figures.
QJsonObject CounterShop::productForLocation(const QJsonObject& product, qint64 locationId) const
{
    QJsonObject out = product;
    QJsonArray groups;
    for (const QJsonValue& groupValue : product.value("product_variations").toArray()) {
        QJsonObject group = groupValue.toObject();
        QJsonArray variations;
        for (const QJsonValue& v : group.value("variations").toArray()) {
            QJsonObject variation = v.toObject();
            const qint64 variationId = variation.value("id").toInteger();
            // value() returns an empty Stock for an unknown variation without adding it to the
            // table, so such a variation is sent with an empty list of details.
            const Stock s = stock.value(variationId);
            QJsonArray details;
            for (auto it = s.qty.begin(); it != s.qty.end(); ++it) {
                if (locationId == 0 || it.key() == locationId)
                    details.append(QJsonObject{{"location_id", it.key()}, {"qty_available", it.value()}});
            }
            variation.insert("variation_location_details", details);
            variations.append(variation);
        }
        // Qt's JSON values are copies, so each changed level must be put back into its parent:
        // details into the variation, variations into the group, groups into the product. Leaving
        // out one insert would send the old quantities.
        group.insert("variations", variations);
        groups.append(group);
    }
    out.insert("product_variations", groups);
    return out;
}

void CounterShop::serveCatalogue()
{
    m_server.on("GET", "product", [this](const FakeBackend::Request& request) {
        const QString name = request.queryValue(QStringLiteral("name")).value_or(QString());
        // A missing or non-numeric location turns into 0, which productForLocation() takes as no
        // filter.
        const qint64 location = request.queryValue(QStringLiteral("location_id")).value_or(QString()).toLongLong();
        QList<QJsonObject> rows;
        for (const QJsonObject& product : std::as_const(products)) {
            // The text may be part of the name or of the product's own code, in any letter case:
            // "usb" finds "Cable USB-C" and "p2" finds P2. The variations' "sub_sku" is not
            // searched. Products without stock at the location stay listed.
            if (!name.isEmpty() && !product.value("name").toString().contains(name, Qt::CaseInsensitive)
                && !product.value("sku").toString().contains(name, Qt::CaseInsensitive))
                continue;
            rows.append(productForLocation(product, location));
        }
        return FakeBackend::pagedReply(rows, request, 50);
    });
}

void CounterShop::serveContacts()
{
    m_server.on("GET", "contactapi", [this](const FakeBackend::Request& request) {
        const QString name = request.queryValue(QStringLiteral("name")).value_or(QString());
        const bool defaults = request.queryValue(QStringLiteral("is_default")) == QStringLiteral("1");
        QList<QJsonObject> rows;
        for (const QJsonObject& c : std::as_const(contacts)) {
            if (defaults && c.value("is_default").toInt() != 1)
                continue;
            // The business name is used only when the "name" key is absent; a "name" that is
            // present but empty is taken as it is.
            const QString shown = c.contains("name") ? c.value("name").toString()
                                                     : c.value("supplier_business_name").toString();
            if (!name.isEmpty() && !shown.contains(name, Qt::CaseInsensitive)
                && !c.value("mobile").toString().contains(name))
                continue;
            rows.append(c);
        }
        return FakeBackend::pagedReply(rows, request, 50);
    });
    m_server.on("GET", "contactapi/:id", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
        for (const QJsonObject& c : std::as_const(contacts)) {
            if (c.value("id").toInteger() == id)
                return FakeBackend::Reply::json(QJsonObject{{"data", c}});
        }
        return FakeBackend::Reply::json(QJsonObject{{"message", "Contacto no encontrado"}}, 404);
    });
    // Shared by create and edit. The body replaces the whole record, so a field that an edit does
    // not send is lost. An edit of an unknown id adds the contact under that id.
    const auto save = [this](const FakeBackend::Request& request, qint64 id) {
        QJsonObject body = request.json();
        const QString first = body.value("first_name").toString();
        const QString last = body.value("last_name").toString();
        // The id and the name are set here whatever the body says. "Ana" and "Pérez" give "Ana
        // Pérez"; without a last name the first name stands alone, with no trailing space.
        body.insert("id", id);
        body.insert("name", last.isEmpty() ? first : first + QLatin1Char(' ') + last);
        for (QJsonObject& c : contacts) {
            if (c.value("id").toInteger() == id) {
                c = body;
                return FakeBackend::Reply::json(QJsonObject{{"data", body}});
            }
        }
        contacts.append(body);
        return FakeBackend::Reply::json(QJsonObject{{"data", body}});
    };
    // The handlers hold `save` by value because it is a local that ends with this method, while
    // they are called long after. The first contact created gets id 500.
    m_server.on("POST", "contactapi", [this, save](const FakeBackend::Request& request) {
        return save(request, m_nextContactId++);
    });
    m_server.on("PUT", "contactapi/:id", [save](const FakeBackend::Request& request) {
        return save(request, request.params.value(QStringLiteral("id")).toLongLong());
    });
}

// Moves everything waiting, not one sale. With several timers pending, the first to fire lands all
// sales taken so far and the later ones may find nothing, which is harmless. Landed sales go to
// the end of the list and so count as the newest.
void CounterShop::landLateSales()
{
    sales.append(lateSales);
    lateSales.clear();
}

namespace {

// What the shop's server keeps of a posted sale beside what was sent: its
// lines as "sell_lines" and its total, as its list shows them.
void keepAsListed(QJsonObject& sale)
{
    QJsonArray lines;
    double total = 0;
    for (const QJsonValue& value : sale.value("products").toArray()) {
        const QJsonObject line = value.toObject();
        const double qty = line.value("quantity").toDouble();
        double price = line.value("unit_price").toDouble();
        // A line's discount is taken off each unit: price 20 with 10 percent gives 18, and with a
        // fixed 1.5 gives 18.5. A line without discount fields takes the fixed branch with 0.
        // Amounts must be JSON numbers, as text would read as 0.
        if (line.value("discount_type").toString() == QLatin1String("percentage"))
            price -= price * line.value("discount_amount").toDouble() / 100.0;
        else
            price -= line.value("discount_amount").toDouble();
        total += qty * price;
        lines.append(QJsonObject{{"product_id", line.value("product_id")},
                                 {"variation_id", line.value("variation_id")},
                                 {"quantity", qty},
                                 {"unit_price_inc_tax", price}});
    }
    const double discount = sale.value("discount_amount").toDouble();
    // The sale's own discount applies after the line discounts. Two units at 18 make 36; 10
    // percent off leaves 32.4, a fixed 5 leaves 31.
    if (sale.value("discount_type").toString() == QLatin1String("percentage"))
        total -= total * discount / 100.0;
    else
        total -= discount;
    sale.insert("sell_lines", lines);
    // A total sent by the client wins. Otherwise it is stored as text with four decimals, such as
    // "31.0000".
    if (!sale.contains("final_total"))
        sale.insert("final_total", QString::number(total, 'f', 4));
}

// The day of a sale's "transaction_date" ("yyyy-MM-dd").
QString dayOf(const QJsonObject& sale)
{
    // A sale without a date gives an empty string, which the list filter treats as matching any
    // range.
    return sale.value("transaction_date").toString().left(10);
}

} // namespace

void CounterShop::serveSales()
{
    // Takes a sale through fixed steps: check the body, take its fate, check stock, take stock,
    // number it, keep it, build the answer. Each refusal returns before the first change to stock
    // or sales. Only the first entry of "sells" is read; `editId` is empty for a new sale.
    const auto record = [this](const FakeBackend::Request& request, std::optional<qint64> editId) {
        const QJsonArray sells = request.json().value("sells").toArray();
        if (sells.isEmpty() || !sells.first().isObject())
            return FakeBackend::Reply::json(QJsonObject{{"message", "Venta inválida"}}, 422);
        QJsonObject sale = sells.first().toObject();
        const qint64 location = sale.value("location_id").toInteger();
        // Edits are always answered normally and use up no fate. A malformed body has already
        // returned above and uses none either, but a new sale refused for lack of stock has spent
        // its own.
        const WriteFate fate = editId || saleFates.isEmpty() ? WriteFate::answer : saleFates.takeFirst();
        if (fate == WriteFate::refuseIn200)
            return replyFor(fate, {}, QStringLiteral("No se pudo guardar la venta: caja cerrada."));
        // Stock is checked for every line before anything is taken.
        if (!allowOverselling) {
            for (const QJsonValue& line : sale.value("products").toArray()) {
                const QJsonObject l = line.toObject();
                const qint64 variation = l.value("variation_id").toInteger();
                // Lines for variations outside the stock table are let through. The test also
                // keeps the operator[] below from adding an empty entry.
                if (!stock.contains(variation))
                    continue;
                const Stock& s = stock[variation];
                // The small margin absorbs floating-point rounding: 0.3 less 0.1 is stored as
                // slightly under 0.2, and a sale of 0.2 must still pass.
                if (s.qty.value(location) + 0.0001 < l.value("quantity").toDouble())
                    return FakeBackend::Reply::json(
                        QJsonObject{{"message", QStringLiteral("«%1» fuera de inventario").arg(s.name)}}, 422);
            }
        }
        for (const QJsonValue& line : sale.value("products").toArray()) {
            const QJsonObject l = line.toObject();
            const qint64 variation = l.value("variation_id").toInteger();
            // When overselling is allowed the quantity may drop below zero: 4 in stock and 6 sold
            // leaves -2.
            if (stock.contains(variation))
                stock[variation].qty[location] -= l.value("quantity").toDouble();
        }
        // The argument of value_or() is evaluated even for an edit, so an edit moves the counter
        // too: after sale 9001 and one edit, the next new sale is 9003.
        const qint64 id = editId.value_or(m_nextSaleId++);
        // Read before "invoice_no" is overwritten below. If the till sent no number this value is
        // undefined, and inserting it leaves "local_invoice_no" out.
        const QJsonValue tillNumber = sale.value("invoice_no");
        sale.insert("id", id);
        // Only new sales are numbered and given listed lines and a total. Sale 9001 becomes
        // "FAC9001" unless the till's number is echoed. An edited sale is kept as sent apart from
        // its id.
        if (!editId) {
            if (numbering != Numbering::echo)
                sale.insert("invoice_no", QStringLiteral("FAC%1").arg(id));
            if (numbering == Numbering::ownKeepingTillNumber)
                sale.insert("local_invoice_no", tillNumber);
            keepAsListed(sale);
        }
        // A late sale has already taken its stock and its number, yet the sales list does not show
        // it until it lands.
        if (fate == WriteFate::storedLate) {
            lateSales.append(sale);
            // The server is the timer's context object, so destroying it cancels the call. With a
            // delay of 0 no timer starts and the sale waits for landLateSales().
            if (lateSalesLandAfterMs > 0)
                QTimer::singleShot(lateSalesLandAfterMs, &m_server, [this] { landLateSales(); });
        } else {
            sales.append(sale);
        }
        // The Yappy fields go into this copy only, so the kept sale and later listings do not
        // carry them.
        QJsonObject reply = sale;
        if (sale.contains("yappy_phone")) {
            // The order number is sent with a trailing space, as in "YP-7001 ". Any other setting
            // than the two tested here adds neither field.
            if (yappyReply == QLatin1String("order"))
                reply.insert("yappy_order_number", QStringLiteral("YP-%1 ").arg(m_nextOrder++));
            else if (yappyReply == QLatin1String("error"))
                reply.insert("yappy_error", "El número no tiene Yappy activo.");
        }
        const FakeBackend::Reply answer = saleReplyInDataList
                                              ? FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{reply}}})
                                              : FakeBackend::Reply::json(reply);
        // By now the sale is kept, so whatever form replyFor() gives the answer, the shop already
        // has the record.
        return replyFor(fate, answer, QString());
    };
    m_server.on("POST", "sell", [record](const FakeBackend::Request& request) { return record(request, std::nullopt); });
    m_server.on("PUT", "sell/:id", [record](const FakeBackend::Request& request) {
        return record(request, request.params.value(QStringLiteral("id")).toLongLong());
    });
    m_server.on("GET", "sell", [this](const FakeBackend::Request& request) {
        // Held sales are a separate list, and the location and day filters below do not apply to
        // them.
        if (request.queryValue(QStringLiteral("is_suspend")) == QStringLiteral("1"))
            return FakeBackend::pagedReply(heldSales, request, 40);
        // The list's own filters: a location, a range of days.
        const QString location = request.queryValue(QStringLiteral("location_id")).value_or(QString());
        const QString from = request.queryValue(QStringLiteral("start_date")).value_or(QString());
        const QString to = request.queryValue(QStringLiteral("end_date")).value_or(QString());
        // (A made-up history record without a location or a date is listed.)
        const auto listed = [&](const QJsonObject& sale) {
            const bool here = location.isEmpty() || !sale.contains("location_id")
                              || QString::number(sale.value("location_id").toInteger()) == location;
            // Days are compared as text, which follows calendar order for "yyyy-MM-dd". Both ends
            // are included: a range from 2026-12-01 to 2026-12-01 lists a sale made that day at
            // 10:00.
            const QString day = dayOf(sale);
            return here && (day.isEmpty() || ((from.isEmpty() || day >= from) && (to.isEmpty() || day <= to)));
        };
        QList<QJsonObject> rows;
        // Recorded sales are walked backwards to put the newest first. The history follows in its
        // own order, so it has to be supplied newest first if the whole list is to read that way.
        for (auto it = sales.crbegin(); it != sales.crend(); ++it) {
            if (listed(*it))
                rows.append(*it);
        }
        for (const QJsonObject& sale : std::as_const(history)) {
            if (listed(sale))
                rows.append(sale);
        }
        return FakeBackend::pagedReply(rows, request, 100);
    });
    m_server.on("GET", "/yappy/payment-status/:order", [this](const FakeBackend::Request& request) {
        const QString order = request.params.value(QStringLiteral("order"));
        // Counted per order, from 1, whatever the outcome. With the default of 3, the first two
        // polls answer "pending" and the third and later ones "paid". An order number never handed
        // out is answered just the same.
        const int polls = ++yappyPolls[order];
        if (yappyOutcome == QLatin1String("rejected"))
            return FakeBackend::Reply::json(QJsonObject{{"status", "rejected"}, {"rejected", true},
                                                        {"msg", "Pago rechazado por el cliente."}});
        if (yappyOutcome == QLatin1String("paid") && polls >= yappyPollsUntilPaid)
            return FakeBackend::Reply::json(QJsonObject{{"status", "paid"}, {"invoice_no", QStringLiteral("FY-") + order}});
        return FakeBackend::Reply::json(QJsonObject{{"status", "pending"}});
    });
}

void CounterShop::serveRepair()
{
    m_server.on("GET", "repair-checklist", [](const FakeBackend::Request& request) {
        QJsonArray items{"Pantalla", "Cámara", "Señal / red", "Batería", "Wi-Fi"};
        // Model 13 alone gets a sixth item, so a client can be seen to ask again when the model
        // changes.
        if (request.queryValue(QStringLiteral("model_id")) == QStringLiteral("13"))
            items.append("Face ID");
        // The problems include one with spaces around it and an empty one, and the custom field's
        // id is text, so the reader has to handle uneven values.
        return FakeBackend::Reply::json(QJsonObject{
            {"data", QJsonObject{{"items", items},
                                 {"settings", QJsonObject{{"serial_label", "IMEI"},
                                                          {"problems", QJsonArray{"Pantalla rota", " No carga ", ""}},
                                                          {"custom_fields", QJsonArray{QJsonObject{{"id", "7"}, {"label", "Color"}}}}}}}}});
    });
    m_server.on("GET", "brand", list({named(1, "Apple"), named(2, "Samsung")}));
    m_server.on("GET", "device-model", [](const FakeBackend::Request& request) {
        // Brand 2 gets its one model and no brand gets all three. Every other value, not just 1,
        // gets the two iPhone models.
        const QString brand = request.queryValue(QStringLiteral("brand_id")).value_or(QString());
        if (brand == QLatin1String("2"))
            return list({named(31, "Galaxy S21")});
        QJsonArray all{named(12, "iPhone 13"), named(13, "iPhone 13 Pro")};
        if (brand.isEmpty())
            all.append(named(31, "Galaxy S21"));
        return list(all);
    });
    m_server.on("GET", "repair/job-sheets/:id", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
        for (const QJsonObject& job : std::as_const(jobSheets)) {
            if (job.value("id").toInteger() == id)
                return FakeBackend::Reply::json(QJsonObject{{"data", job}});
        }
        return FakeBackend::Reply::json(QJsonObject{{"message", "No encontrado"}}, 404);
    });
    m_server.on("GET", "repair/job-sheets", [this](const FakeBackend::Request& request) {
        return FakeBackend::pagedReply(jobSheets, request, 50);
    });
}

} // namespace orbel::test
