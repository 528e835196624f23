/*
 * Answers a fake server's catalogue routes from lists in memory, so later requests see what
 * earlier ones changed. The constructor seeds the lists and registers the handlers, which work
 * directly on member lists or on those of the ProductShop; created records draw their ids from one
 * shared counter. Opening stock is kept as posted, with a generated entry until then, while stock
 * movements are computed on each request from the product id and a fixed day. The handlers hold
 * references and the object's own pointer, so this shop and the two it reads must stay alive, and
 * in place, while the server can call them.
 */
#include "support/CatalogHubShop.h"

#include "support/CounterShop.h"
#include "support/FakeBackend.h"
#include "support/ProductShop.h"

#include <QJsonArray>

#include <functional>

namespace orbel::test {

namespace {

QJsonArray rows(const QList<QJsonObject>& list)
{
    QJsonArray out;
    for (const QJsonObject& o : list)
        out.append(o);
    return out;
}

// The "data" key is left out when there is no record to return, so a delete answers with just the
// flag and the message.
FakeBackend::Reply ok(const QString& message, const QJsonObject& data = {})
{
    QJsonObject body{{"success", true}, {"msg", message}};
    if (!data.isEmpty())
        body.insert("data", data);
    return FakeBackend::Reply::json(body);
}

FakeBackend::Reply notFound()
{
    return FakeBackend::Reply::json(QJsonObject{{"message", "Registro no encontrado"}}, 404);
}

// Create, change and delete on one in-memory list; `shape` turns a posted
// body into the stored record.
void writable(FakeBackend& server, const QString& path, QList<QJsonObject>& list, qint64& nextId,
              std::function<QJsonObject(const QJsonObject& body, qint64 id)> shape)
{
    // The handlers capture the list and the counter by reference, so both must outlive the
    // server's use of them; `shape` is copied into each handler that needs it. The id is taken
    // before `shape` runs, so a shape that draws further ids itself gets later ones.
    server.on("POST", path, [&list, &nextId, shape](const FakeBackend::Request& request) {
        const QJsonObject record = shape(request.json(), nextId++);
        list.append(record);
        return ok(QStringLiteral("Creado"), record);
    });
    server.on("PUT", path + QStringLiteral("/:id"), [&list, shape](const FakeBackend::Request& request) {
        const qint64 id = request.params.value("id").toLongLong();
        for (QJsonObject& record : list) {
            if (record.value("id").toInteger() == id) {
                // The record is rebuilt from the body rather than merged: a field the body leaves
                // out is gone afterwards, because QJsonObject drops undefined values. Only the id
                // carries over from the old record.
                record = shape(request.json(), id);
                return ok(QStringLiteral("Actualizado"), record);
            }
        }
        return notFound();
    });
    server.on("DELETE", path + QStringLiteral("/:id"), [&list](const FakeBackend::Request& request) {
        const qint64 id = request.params.value("id").toLongLong();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).value("id").toInteger() == id) {
                list.removeAt(i);
                return ok(QStringLiteral("Eliminado"));
            }
        }
        return notFound();
    });
}

// Flattens the variations of all groups into one list, in group order. A product without
// "product_variations" gives an empty list, since a missing value converts to an empty array.
QList<QJsonObject> variationsOf(const QJsonObject& product)
{
    QList<QJsonObject> out;
    for (const QJsonValue& group : product.value("product_variations").toArray()) {
        for (const QJsonValue& v : group.toObject().value("variations").toArray())
            out.append(v.toObject());
    }
    return out;
}

} // namespace

// Everything is registered here, once. The id counter starts at 900 and is shared by all the
// lists, so a brand and a warranty created through these routes never get the same id. Passing
// `today` pins the dates of the opening entry and the movements, which makes them repeatable in a
// test.
CatalogHubShop::CatalogHubShop(FakeBackend& server, CounterShop& counter, ProductShop& products, QDate today)
    : m_server(server)
    , m_counter(counter)
    , m_products(products)
    , m_today(today)
{
    brands = {QJsonObject{{"id", 1}, {"name", "Apple"}, {"description", "Teléfonos y accesorios"}},
              QJsonObject{{"id", 2}, {"name", "Samsung"}, {"description", ""}}};
    // The counter's two warranties keep their ids and names.
    warranties = {
        QJsonObject{{"id", 1}, {"name", "30 días"}, {"duration", 30}, {"duration_type", "days"}},
        QJsonObject{{"id", 2}, {"name", "90 días"}, {"duration", 90}, {"duration_type", "days"}},
        QJsonObject{{"id", 3}, {"name", "Pantalla (3 meses)"}, {"duration", 3}, {"duration_type", "months"},
                    {"description", "<p>Cubre defectos de fábrica.&nbsp;No cubre golpes &amp; humedad.</p>"}},
        QJsonObject{{"id", 4}, {"name", "Batería"}, {"duration", 90}, {"duration_type", "days"},
                    {"description", "<p><br></p>"}},
        QJsonObject{{"id", 5}, {"name", "Equipo nuevo"}, {"duration", 1}, {"duration_type", "years"}}};
    priceGroups = {QJsonObject{{"id", 1}, {"name", "Mayoristas"}}, QJsonObject{{"id", 2}, {"name", "Personal"}}};

    // Lists the products screen reads are kept in the ProductShop.
    writable(server, "unit", products.units, m_nextId, [](const QJsonObject& body, qint64 id) {
        return QJsonObject{{"id", id}, {"actual_name", body.value("actual_name")}, {"short_name", body.value("short_name")},
                           {"allow_decimal", body.value("allow_decimal")}};
    });
    // Categories do not go through writable() because they form a tree: a child is stored inside
    // its parent's "sub_categories" array instead of in the list itself.
    server.on("POST", "taxonomy", [this](const FakeBackend::Request& request) {
        const QJsonObject body = request.json();
        // A missing "parent_id" reads as 0, which means a top-level category. The value has to be
        // a JSON number, as toInteger() also gives 0 for a string.
        const qint64 parent = body.value("parent_id").toInteger();
        QJsonObject record{{"id", m_nextId++}, {"name", body.value("name")}, {"short_code", body.value("short_code")},
                           {"description", body.value("description")}, {"parent_id", parent}};
        if (parent != 0) {
            for (QJsonObject& category : m_products.categories) {
                if (category.value("id").toInteger() == parent) {
                    // toArray() returns a copy, so the extended array has to be inserted back into
                    // the category; appending alone would leave the stored parent unchanged.
                    QJsonArray children = category.value("sub_categories").toArray();
                    children.append(record);
                    category.insert("sub_categories", children);
                    return ok(QStringLiteral("Creada"), record);
                }
            }
            // The loop ended without finding the parent, so nothing is stored. The id drawn above
            // is spent all the same, and the next record gets the one after it.
            return FakeBackend::Reply::json(QJsonObject{{"message", "La categoría padre no existe."}}, 422);
        }
        // Only a top-level record gets the "sub_categories" array, and it gets it empty from the
        // start.
        record.insert("sub_categories", QJsonArray());
        m_products.categories.append(record);
        return ok(QStringLiteral("Creada"), record);
    });
    server.on("PUT", "taxonomy/:id", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value("id").toLongLong();
        const QJsonObject body = request.json();
        for (QJsonObject& category : m_products.categories) {
            if (category.value("id").toInteger() == id) {
                // Only these three keys are replaced, so the category keeps its id and its
                // sub-categories. A key missing from the body is removed from the category,
                // because inserting an undefined value deletes the key.
                for (const char* key : {"name", "short_code", "description"})
                    category.insert(key, body.value(key));
                return ok(QStringLiteral("Actualizada"));
            }
        }
        return notFound();
    });
    server.on("DELETE", "taxonomy/:id", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value("id").toLongLong();
        for (qsizetype i = 0; i < m_products.categories.size(); ++i) {
            if (m_products.categories.at(i).value("id").toInteger() == id) {
                // Removing a top-level category takes its sub-categories with it, as they live
                // inside the record. Returning at once also means the loop never goes on with
                // shifted indexes.
                m_products.categories.removeAt(i);
                return ok(QStringLiteral("Eliminada"));
            }
            // The id may belong to a child of this category. Both the category and its array are
            // copies here, so a removal has to be written back twice: the array into the category,
            // then the category into the list.
            QJsonObject category = m_products.categories.at(i);
            QJsonArray children = category.value("sub_categories").toArray();
            for (qsizetype c = 0; c < children.size(); ++c) {
                if (children.at(c).toObject().value("id").toInteger() == id) {
                    children.removeAt(c);
                    category.insert("sub_categories", children);
                    m_products.categories[i] = category;
                    return ok(QStringLiteral("Eliminada"));
                }
            }
        }
        return notFound();
    });
    server.on("GET", "brand", [this](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"data", rows(brands)}});
    });
    writable(server, "brand", brands, m_nextId, [](const QJsonObject& body, qint64 id) {
        return QJsonObject{{"id", id}, {"name", body.value("name")}, {"description", body.value("description")}};
    });
    server.on("GET", "warranty", [this](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"data", rows(warranties)}});
    });
    writable(server, "warranty", warranties, m_nextId, [](const QJsonObject& body, qint64 id) {
        return QJsonObject{{"id", id}, {"name", body.value("name")}, {"duration", body.value("duration")},
                           {"duration_type", body.value("duration_type")}, {"description", body.value("description")}};
    });
    // The template's own id is drawn before those of its values: with the counter at 900, a
    // template with two values becomes 900 and its values 901 and 902. A change runs the same
    // shape, so the template keeps its id while its values all get new ones.
    writable(server, "variation-template", products.templates, m_nextId, [this](const QJsonObject& body, qint64 id) {
        QJsonArray values;
        for (const QJsonValue& name : body.value("variation_values").toArray())
            values.append(QJsonObject{{"id", m_nextId++}, {"name", name}});
        return QJsonObject{{"id", id}, {"name", body.value("name")}, {"values", values}};
    });
    server.on("GET", "selling-price-group", [this](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"data", rows(priceGroups)}});
    });
    server.on("POST", "selling-price-group", [this](const FakeBackend::Request& request) {
        const QString name = request.json().value("name").toString();
        for (const QJsonObject& group : std::as_const(priceGroups)) {
            // Names are compared without regard to case, so "MAYORISTAS" is refused while
            // "Mayoristas" exists. The refusal is told by "success": false in the body, with no
            // error status passed as in the 404 and 422 replies, and it uses up no id.
            if (group.value("name").toString().compare(name, Qt::CaseInsensitive) == 0)
                return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "El grupo ya existe."}});
        }
        const QJsonObject record{{"id", m_nextId++}, {"name", name}};
        priceGroups.append(record);
        return ok(QStringLiteral("Grupo creado"), record);
    });

    server.on("GET", "product/:id/opening-stock", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value("id").toLongLong();
        if (m_products.product(id).isEmpty())
            return notFound();
        return FakeBackend::Reply::json(QJsonObject{{"data", openingReply(id)}});
    });
    server.on("POST", "product/:id/opening-stock", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value("id").toLongLong();
        if (m_products.product(id).isEmpty())
            return notFound();
        const QJsonObject stocks = request.json().value("stocks").toObject();
        // Empty stocks are refused, so an empty value in `openingStock` can only mean that nothing
        // was posted through this route; openingReply() relies on that to choose its generated
        // entry.
        if (stocks.isEmpty())
            return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "No hay stock que guardar."}});
        // A second post replaces the product's whole entry: locations or variations it does not
        // mention are lost, not merged.
        openingStock.insert(id, stocks);
        return ok(QStringLiteral("Stock inicial guardado"));
    });
    server.on("GET", "product/:id/stock-history", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value("id").toLongLong();
        if (m_products.product(id).isEmpty())
            return notFound();
        // A missing or non-numeric variation or location becomes 0, which history() takes as all
        // locations.
        return FakeBackend::Reply::json(QJsonObject{
            {"data", history(id, request.queryValue("variation_id").value_or("0").toLongLong(),
                             request.queryValue("location_id").value_or("0").toLongLong())}});
    });
}

// Builds the opening stock form for one product: the counter's locations, the product's variations
// and the stock so far. "stocks" is nested by location id, then variation id, both as string keys,
// down to an array of entries.
QJsonObject CatalogHubShop::openingReply(qint64 productId) const
{
    const QJsonObject product = m_products.product(productId);
    QJsonArray locations;
    for (const QJsonObject& location : m_counter.locations)
        locations.append(QJsonObject{{"id", location.value("id")}, {"name", location.value("name")}});
    QJsonArray variations;
    for (const QJsonObject& v : variationsOf(product)) {
        const QString name = v.value("name").toString();
        variations.append(QJsonObject{{"id", v.value("id")},
                                      {"name", name.isEmpty() || name == "DUMMY" ? product.value("name").toString() : name},
                                      {"purchase_price", v.value("default_purchase_price")}});
    }
    // Works on a copy, so the generated entry is never saved: `openingStock` goes on holding only
    // what was put into it. A product without variations has nothing to attach an entry to and
    // keeps empty stocks.
    QJsonObject stocks = openingStock.value(productId);
    if (stocks.isEmpty() && !variations.isEmpty()) {
        // A first entry at the first location, from the start of the year.
        const QString first = QString::number(variations.first().toObject().value("id").toInteger());
        // Only the first variation gets an entry, always under location "1". The line id derives
        // from the product, so product 3 gets 5003.
        stocks.insert("1", QJsonObject{{first, QJsonArray{QJsonObject{
                                            {"transaction_date", QStringLiteral("%1-01-02 09:00:00").arg(m_today.year())},
                                            {"purchase_line_id", 5000 + productId},
                                            {"quantity", 10},
                                            {"purchase_price", variations.first().toObject().value("purchase_price")},
                                            {"lot_number", ""},
                                            {"purchase_line_note", "Inventario inicial"}}}}});
    }
    // The unit may be a full unit record or a plain value; both end up as one plain value in the
    // reply.
    const QJsonValue unit = product.value("unit");
    return QJsonObject{{"product", QJsonObject{{"name", product.value("name")},
                                               {"unit", unit.isObject() ? unit.toObject().value("actual_name") : unit}}},
                       {"enable_lot", 1},
                       {"locations", locations},
                       {"variations", variations},
                       {"stocks", stocks}};
}

// Generates movements by arithmetic instead of storing them, so equal arguments always give equal
// replies for the same `historyDays`. For product 1 with `historyDays` 0, today has two moves: a
// purchase of 6 and a transfer of 3, taking the stock from 10 to 16 and then 19.
QJsonObject CatalogHubShop::history(qint64 productId, qint64 variationId, qint64 locationId) const
{
    // Both arrays are indexed by `kind`, whose numbers also drive the switch and the checks below.
    // Adding or reordering a kind means changing all of these and the modulus 5 together.
    static const char* const kinds[] = {"Venta", "Compra", "Ajuste de stock", "Devolución de venta", "Transferencia"};
    static const double changes[] = {-1, 6, -2, 1, 3};
    QJsonArray moves;
    double stock = 10;
    double purchased = 0, sold = 0, adjusted = 0, returned = 0, transferred = 0;
    // Oldest first in the arithmetic, newest first in the reply.
    QList<QJsonObject> chronological;
    // Both ends count: 180 days back gives 181 dates, the last being today. A negative
    // `historyDays` skips the loop and leaves an empty history with a stock of 10.
    for (int day = historyDays; day >= 0; --day) {
        const QDate date = m_today.addDays(-day);
        const int perDay = 1 + int((productId + day) % 3);
        for (int n = 0; n < perDay; ++n) {
            const int kind = int((day * 7 + n * 3 + productId) % 5);
            const double change = changes[kind];
            stock += change;
            switch (kind) {
            // Sales and adjustments lower the stock but are totalled as positive amounts, written
            // out here as 1 and 2, so they must follow `changes`. Then 10 + purchased + returned +
            // transferred - sold - adjusted equals the final stock.
            case 0: sold += 1; break;
            case 1: purchased += change; break;
            case 2: adjusted += 2; break;
            case 3: returned += change; break;
            default: transferred += change; break;
            }
            // "stock" is the balance after this move. At most three moves fall on a day, at 9, 12
            // and 15 hours, so times rise with `n`; the minutes vary by day, day 5 giving 65 % 60
            // = 05.
            QJsonObject move{{"type_label", kinds[kind]},
                             {"quantity_change", change},
                             {"stock", stock},
                             {"date", QStringLiteral("%1 %2:%3:00")
                                          .arg(date.toString(Qt::ISODate))
                                          .arg(9 + n * 3, 2, 10, QChar(u'0'))
                                          .arg((day * 13) % 60, 2, 10, QChar(u'0'))},
                             {"ref_no", kind == 2 ? QString() : QStringLiteral("%1-%2").arg(kind == 1 ? "OC" : "F").arg(day * 10 + n)}};
            if (kind == 1)
                move.insert("supplier_business_name", "Distribuidora Panamá");
            else if (kind == 0 || kind == 3)
                move.insert("contact_name", n % 2 ? "Cliente general" : "Ana Pérez");
            // The location does not filter the moves. It only decides whether each one names its
            // location, which happens when all locations are asked for.
            if (locationId == 0)
                move.insert("location_id", 1);
            chronological.append(move);
        }
    }
    // Balances can only be worked out going forward, so the list is turned round afterwards; the
    // first move in the reply therefore carries the same stock as "current_stock".
    for (qsizetype i = chronological.size() - 1; i >= 0; --i)
        moves.append(chronological.at(i));
    Q_UNUSED(variationId);
    return QJsonObject{{"stock_details", QJsonObject{{"total_purchase", purchased},
                                                     {"total_opening_stock", 10},
                                                     {"total_sell_return", returned},
                                                     {"total_purchase_transfer", transferred},
                                                     {"total_sold", sold},
                                                     {"total_adjusted", adjusted},
                                                     {"total_purchase_return", 0},
                                                     {"total_sell_transfer", 0},
                                                     {"current_stock", stock}}},
                       {"stock_history", moves}};
}

} // namespace orbel::test
