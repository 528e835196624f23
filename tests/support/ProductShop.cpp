/*
 * Answers the product side of a fake shop server: units, categories, variation templates, and
 * reading, creating, changing and deleting products. The handlers keep no product list of their
 * own; they work on the products and stock of the CounterShop, so both see the same data. Writes
 * go through store(), which turns the form-like body of a request into the nested record a read
 * returns. Stock quantities stay out of the saved records and are merged in by withStock() when a
 * reply is built. The handlers capture this object, so it must live as long as the server may call
 * them.
 */
#include "ProductShop.h"

#include "CounterShop.h"
#include "FakeBackend.h"

#include <QJsonArray>

namespace orbel::test {

namespace {

QJsonObject named(qint64 id, const QString& name)
{
    return QJsonObject{{"id", id}, {"name", name}};
}

QJsonArray rows(const QList<QJsonObject>& list)
{
    QJsonArray out;
    for (const QJsonObject& o : list)
        out.append(o);
    return out;
}

// Turns a variation as a client sends it into the shape a product record holds: "value" becomes
// "name", and an empty or absent SKU becomes the fallback. A price that was not sent gets no key
// at all, because QJsonObject drops undefined values. Nothing is carried over from an earlier
// version of the variation, so a caller that edits one has to send all of it.
QJsonObject variationFrom(const QJsonObject& sent, qint64 id, const QString& fallbackSku)
{
    QJsonObject v{{"id", id},
                  {"name", sent.value("value").toString()},
                  {"sub_sku", sent.value("sub_sku").toString().isEmpty() ? fallbackSku : sent.value("sub_sku").toString()},
                  {"default_purchase_price", sent.value("default_purchase_price")},
                  {"dpp_inc_tax", sent.value("dpp_inc_tax")},
                  {"profit_percent", sent.value("profit_percent")},
                  {"default_sell_price", sent.value("default_sell_price")},
                  {"sell_price_inc_tax", sent.value("sell_price_inc_tax")}};
    if (sent.contains("variation_value_id"))
        v.insert("variation_value_id", sent.value("variation_value_id"));
    // The picture itself is not kept; it just yields an address made from the id, so variation 7
    // gets "/uploads/media/7.png".
    if (!sent.value("image_base64").toString().isEmpty())
        v.insert("media", QJsonArray{QJsonObject{{"display_url", QStringLiteral("/uploads/media/%1.png").arg(id)}}});
    return v;
}

} // namespace

ProductShop::ProductShop(FakeBackend& server, CounterShop& shop)
    : m_server(server)
    , m_shop(shop)
{
    units = {QJsonObject{{"id", 1}, {"actual_name", "Unidad"}, {"short_name", "Ud"}},
             QJsonObject{{"id", 2}, {"actual_name", "Caja"}, {"short_name", "Cj"}}};
    // Subcategories are nested in their parent, and a category without any still carries an empty
    // array.
    categories = {QJsonObject{{"id", 1}, {"name", "Accesorios"}, {"parent_id", 0},
                              {"sub_categories", QJsonArray{named(11, "Fundas"), named(12, "Cables")}}},
                  QJsonObject{{"id", 2}, {"name", "Repuestos"}, {"parent_id", 0}, {"sub_categories", QJsonArray{}}}};
    templates = {QJsonObject{{"id", 1}, {"name", "Color"},
                             {"values", QJsonArray{named(101, "Rojo"), named(102, "Azul"), named(103, "Negro")}}},
                 QJsonObject{{"id", 2}, {"name", "Capacidad"}, {"values", QJsonArray{named(201, "64 GB"), named(202, "128 GB")}}}};

    // This and the next two handlers read their list when the request comes in, so a change made
    // to it after construction shows in the next reply.
    m_server.on("GET", "unit", [this](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"data", rows(units)}});
    });
    m_server.on("GET", "taxonomy", [this](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"data", rows(categories)}});
    });
    m_server.on("GET", "variation-template", [this](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"data", rows(templates)}});
    });
    // The single product comes wrapped in an array under "data", unlike the replies to POST and
    // PUT, which hold the object itself.
    m_server.on("GET", "product/:id", [this](const FakeBackend::Request& request) {
        const QJsonObject record = product(request.params.value("id").toLongLong());
        if (record.isEmpty())
            return FakeBackend::Reply::json(QJsonObject{{"message", "Producto no encontrado"}}, 404);
        return FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{withStock(record)}}});
    });
    m_server.on("POST", "product", [this](const FakeBackend::Request& request) {
        const QJsonObject body = request.json();
        // The refusal comes before m_nextId is advanced, so a refused product uses up no id and
        // leaves the shop unchanged. It is told by "success" being false, with the text under
        // "msg"; the PUT handler puts its text under "message".
        if (body.value("name").toString() == refusedName)
            return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "El SKU ya existe."}});
        // The empty previous record and the fresh id make store() append a new product.
        const QJsonObject record = store(body, {}, m_nextId++);
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", record}});
    });
    m_server.on("PUT", "product/:id", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value("id").toLongLong();
        // An unknown id gets its 404 before the name is looked at. The record found here is also
        // what store() starts from, so fields the body leaves out can survive.
        const QJsonObject previous = product(id);
        if (previous.isEmpty())
            return FakeBackend::Reply::json(QJsonObject{{"message", "Producto no encontrado"}}, 404);
        const QJsonObject body = request.json();
        if (body.value("name").toString() == refusedName)
            return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"message", "No se pudo actualizar."}});
        const QJsonObject record = store(body, previous, id);
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", record}});
    });
    m_server.on("DELETE", "product/:id", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value("id").toLongLong();
        if (id == refusedDelete)
            return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "El producto tiene movimientos de stock."}});
        // Reports success while the product stays in the list, so a later read still finds it.
        if (id == keptAfterDelete)
            return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"msg", "Producto archivado."}});
        // Returning right after the removal matters, since the later indexes have shifted. The
        // stock entries of the product's variations stay in m_shop.stock.
        for (qsizetype i = 0; i < m_shop.products.size(); ++i) {
            if (m_shop.products.at(i).value("id").toInteger() == id) {
                m_shop.products.removeAt(i);
                return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"msg", "Producto eliminado"}});
            }
        }
        return FakeBackend::Reply::json(QJsonObject{{"message", "Producto no encontrado"}}, 404);
    });
}

// Gives a copy of the first match, or an empty object, which the GET and PUT handlers take as "not
// found".
QJsonObject ProductShop::product(qint64 id) const
{
    for (const QJsonObject& p : std::as_const(m_shop.products)) {
        if (p.value("id").toInteger() == id)
            return p;
    }
    return {};
}

// Works on a copy, so the saved record never gains quantities that could go stale. A variation
// with stock 5 at location 1 and 0 at location 2 gets two detail rows, the zero included; one
// without a stock entry gets an empty array.
QJsonObject ProductShop::withStock(const QJsonObject& product) const
{
    QJsonObject out = product;
    QJsonArray groups;
    for (const QJsonValue& groupValue : product.value("product_variations").toArray()) {
        QJsonObject group = groupValue.toObject();
        QJsonArray variations;
        for (const QJsonValue& v : group.value("variations").toArray()) {
            QJsonObject variation = v.toObject();
            const CounterShop::Stock stock = m_shop.stock.value(variation.value("id").toInteger());
            QJsonArray details;
            for (auto it = stock.qty.begin(); it != stock.qty.end(); ++it)
                details.append(QJsonObject{{"location_id", it.key()}, {"qty_available", it.value()}});
            variation.insert("variation_location_details", details);
            variations.append(variation);
        }
        group.insert("variations", variations);
        groups.append(group);
    }
    out.insert("product_variations", groups);
    // Records written by store() have this key, even if its list is empty. One put in the shop's
    // list without it counts as sold at every location.
    if (!out.contains("product_locations")) {
        QJsonArray places;
        for (const QJsonObject& location : std::as_const(m_shop.locations))
            places.append(QJsonObject{{"id", location.value("id")}, {"name", location.value("name")}});
        out.insert("product_locations", places);
    }
    return out;
}

// Builds the record from the previous one and the request body, saves it in the shop and returns
// it with stock. An empty `previous` means a new product. Ids for new groups and variations come
// from counters that just go up, so variations added later do not take over the stock of earlier
// ones.
QJsonObject ProductShop::store(const QJsonObject& body, const QJsonObject& previous, qint64 id)
{
    QJsonObject record = previous;
    record.insert("id", id);
    static const char* const copied[] = {"name", "type", "barcode_type", "enable_stock", "enable_sr_no", "not_for_selling",
                                         "tax_type", "woocommerce_disable_sync", "unit_id", "brand_id", "category_id",
                                         "sub_category_id", "tax", "warranty_id", "secondary_unit_id", "alert_quantity",
                                         "weight", "expiry_period", "expiry_period_type", "preparation_time_in_minutes",
                                         "dgi_cpbs", "product_description", "product_custom_field1",
                                         "product_custom_field2", "product_custom_field3", "product_custom_field4"};
    // A key missing from the body keeps its previous value, or is removed when rebuildsFromBody is
    // set. With a saved alert_quantity of 5 and none sent, the record keeps 5 in the first case
    // and has no such key in the second.
    for (const char* key : copied) {
        if (body.contains(key))
            record.insert(key, body.value(key));
        else if (rebuildsFromBody)
            record.remove(key);
    }
    if (rebuildsFromBody && !body.contains("secondary_unit_id"))
        record.remove("secondary_unit_id");
    // The SKU sent wins, then the one saved, then one made from the id: product 42 with neither
    // gets "P42".
    const QString sku = body.value("sku").toString();
    record.insert("sku", sku.isEmpty() ? record.value("sku").toString(QStringLiteral("P%1").arg(id)) : sku);
    if (!body.value("image_base64").toString().isEmpty())
        record.insert("image_url", QStringLiteral("/uploads/img/%1.png").arg(id));
    // The body sends bare location ids and the record holds id and name pairs; an id the shop does
    // not know gets an empty name. The list is replaced on each save, so a body without it leaves
    // the product with no location.
    QJsonArray places;
    for (const QJsonValue& location : body.value("product_locations").toArray()) {
        QString name;
        for (const QJsonObject& l : std::as_const(m_shop.locations)) {
            if (l.value("id").toInteger() == location.toInteger())
                name = l.value("name").toString();
        }
        places.append(QJsonObject{{"id", location.toInteger()}, {"name", name}});
    }
    record.insert("product_locations", places);
    // No key removes the sub-units, while an empty list is saved as an empty array.
    if (!body.contains("sub_unit_ids"))
        record.remove("sub_units");
    else {
        QJsonArray subUnits;
        for (const QJsonValue& unit : body.value("sub_unit_ids").toArray())
            subUnits.append(QJsonObject{{"id", unit}});
        record.insert("sub_units", subUnits);
    }

    const QString productName = record.value("name").toString();
    // Gives a variation a stock entry with no quantities if it has none. An existing entry is left
    // alone, so editing a product does not wipe its stock.
    const auto keep = [&](qint64 variationId) {
        if (!m_shop.stock.contains(variationId))
            m_shop.stock.insert(variationId, CounterShop::Stock{id, productName, {}});
    };
    QJsonArray groups;
    // The type is read from the body, not from the saved record, so a body without it takes the
    // single-product branch.
    if (body.value("type").toString() == QLatin1String("variable")) {
        const QJsonObject edits = body.value("product_variation_edit").toObject();
        for (const QJsonValue& g : previous.value("product_variations").toArray()) {
            const QJsonObject old = g.toObject();
            // JSON object keys are text, so group 3 is looked up as "3". A saved group that the
            // edit does not mention is left out of the new record, which is how a group gets
            // deleted.
            const QString key = QString::number(old.value("id").toInteger());
            if (!edits.contains(key))
                continue;
            const QJsonObject edit = edits.value(key).toObject();
            QJsonObject group = old;
            group.insert("name", edit.value("name"));
            QJsonArray variations;
            const QJsonObject changed = edit.value("variations_edit").toObject();
            // The variations are rebuilt from the edit too, so those not listed go away. Keys come
            // in text order, which puts "10" before "9". An edited variation keeps its id, and
            // with it its stock.
            for (auto it = changed.begin(); it != changed.end(); ++it) {
                const qint64 variationId = it.key().toLongLong();
                variations.append(variationFrom(it.value().toObject(), variationId, QStringLiteral("P%1-%2").arg(id).arg(variationId)));
                keep(variationId);
            }
            for (const QJsonValue& v : edit.value("variations").toArray()) {
                // Variations added to an existing group follow the edited ones and take new ids.
                // Without a SKU, variation 9 of product 42 becomes "P42-9".
                const qint64 variationId = m_nextVariationId++;
                variations.append(variationFrom(v.toObject(), variationId, QStringLiteral("P%1-%2").arg(id).arg(variationId)));
                keep(variationId);
            }
            group.insert("variations", variations);
            groups.append(group);
        }
        // Groups new to the product come after the edited ones, with new ids for the group and its
        // variations.
        for (const QJsonValue& g : body.value("product_variation").toArray()) {
            const QJsonObject sent = g.toObject();
            QJsonObject group{{"id", m_nextGroupId++}, {"name", sent.value("name")}};
            if (sent.contains("variation_template_id"))
                group.insert("variation_template_id", sent.value("variation_template_id"));
            QJsonArray variations;
            for (const QJsonValue& v : sent.value("variations").toArray()) {
                const qint64 variationId = m_nextVariationId++;
                variations.append(variationFrom(v.toObject(), variationId, QStringLiteral("P%1-%2").arg(id).arg(variationId)));
                keep(variationId);
            }
            group.insert("variations", variations);
            groups.append(group);
        }
    } else {
        // A single product still holds one group with one variation. Sending variation_id back
        // keeps the stock tied to it, while 0 or no id starts a new variation; the group gets a
        // new id on each save either way.
        qint64 variationId = body.value("variation_id").toInteger();
        if (variationId == 0)
            variationId = m_nextVariationId++;
        // Renames the flat price fields of a single product to the keys variationFrom() reads. The
        // variation shares the product's SKU, and no image is passed on, so it has no "media".
        const QJsonObject sent{{"value", "DUMMY"},
                               {"sub_sku", record.value("sku")},
                               {"default_purchase_price", body.value("single_dpp")},
                               {"dpp_inc_tax", body.value("single_dpp_inc_tax")},
                               {"profit_percent", body.value("profit_percent")},
                               {"default_sell_price", body.value("single_dsp")},
                               {"sell_price_inc_tax", body.value("single_dsp_inc_tax")}};
        groups.append(QJsonObject{{"id", m_nextGroupId++}, {"name", "DUMMY"},
                                  {"variations", QJsonArray{variationFrom(sent, variationId, record.value("sku").toString())}}});
        keep(variationId);
    }
    record.insert("product_variations", groups);

    // A known id is replaced in place, which keeps its position in the list; otherwise the record
    // goes to the end. What is saved is the plain record, and the caller gets the copy with stock.
    for (qsizetype i = 0; i < m_shop.products.size(); ++i) {
        if (m_shop.products.at(i).value("id").toInteger() == id) {
            m_shop.products[i] = record;
            return withStock(record);
        }
    }
    m_shop.products.append(record);
    return withStock(record);
}

} // namespace orbel::test
