/*
 * Translates the server's product JSON into the drafts the program works with, and holds small
 * helpers for names, stock and HTML descriptions. productObject() unwraps a reply and mapProduct()
 * lays its fields over a fallback draft, using the same reading helpers throughout. Variations are
 * read twice there, once grouped for editing and once flattened for stock. focusedBranchStocks()
 * later narrows the resulting branch stock to one variation. The functions keep no state between
 * calls beyond two compiled expressions.
 */
#include "catalog/ProductMapping.h"

#include "core/DisplayFormat.h"

#include "core/JSONValue.h"
#include "store/CatalogItem.h"
#include "ui/ResourceFreeDocument.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace ProductMapping {

namespace {

// Empty when the value cannot be read as an integer, so callers can tell a missing id from 0 and
// choose their own default.
std::optional<qint64> intAt(const QJsonObject& object, const char* key)
{
    const auto value = JSONValue::toInt(object.value(QLatin1String(key)));
    if (!value)
        return std::nullopt;
    return qint64(*value);
}

// Gives a bare number with no mark for a missing value, which is why callers compare with 0 before
// they try another key.
double realAt(const QJsonObject& object, const char* key)
{
    return JSONValue::toDouble(object.value(QLatin1String(key)));
}

QList<QJsonObject> arrayAt(const QJsonObject& object, const char* key)
{
    return JSONValue::toArray(object.value(QLatin1String(key)));
}

// True for names that say nothing to a user: an empty one, or "DUMMY" in any letter case.
bool isPlaceholderName(const QString& name)
{
    return name.isEmpty() || name.compare(QLatin1String("DUMMY"), Qt::CaseInsensitive) == 0;
}

} // namespace

QJsonObject productObject(const QJsonObject& reply)
{
    // The product may be the first row of "data", "data" itself or the whole reply, tried in that
    // order. {"data":[{"id":7}]} and {"id":7} both give {"id":7}.
    const QJsonValue data = reply.value(QLatin1String("data"));
    const QList<QJsonObject> rows = JSONValue::toArray(data);
    if (!rows.isEmpty())
        return rows.first();
    if (data.isObject())
        return data.toObject();
    return reply;
}

// Id 0 means nothing is chosen and gives no label. An id absent from the list still gets a visible
// one: 12 becomes "#12".
std::optional<QString> labeled(qint64 id, const QList<ProductNamed>& list)
{
    if (id == 0)
        return std::nullopt;
    for (const ProductNamed& entry : list) {
        if (entry.id == id)
            return entry.name;
    }
    return QStringLiteral("#") + QString::number(id);
}

// Flattens the groups in the server's order. That order matters, because mapProduct() takes the
// first entry for the product's own prices and variation id.
QList<QJsonObject> variationsOf(const QJsonObject& product)
{
    QList<QJsonObject> out;
    for (const QJsonObject& group : arrayAt(product, "product_variations"))
        out += arrayAt(group, "variations");
    return out;
}

// "Camisa" with "Roja" gives "Camisa · Roja", while "Camisa" with "dummy" stays "Camisa".
QString composedName(const QString& productName, const QString& variationName)
{
    if (isPlaceholderName(variationName))
        return productName;
    return productName + QStringLiteral(" · ") + variationName;
}

ProductDraft mapProduct(const QJsonObject& product, const ProductDraft& fallback, const QList<ProductNamed>& locations)
{
    using JSONValue::textAt;
    // Starting from the fallback keeps whatever the reply does not touch. The fields below follow
    // two policies: some return to the fallback when absent, others to a fixed default, so a new
    // field needs a deliberate choice between them.
    ProductDraft d = fallback;
    const QList<QJsonObject> all = variationsOf(product);
    const std::optional<QJsonObject> first = all.isEmpty() ? std::nullopt : std::optional<QJsonObject>(all.first());

    d.id = intAt(product, "id") ? intAt(product, "id") : fallback.id;
    // Names from the server are outside names: no bidi controls, no NUL.
    const std::optional<QString> givenName = textAt(product, "name");
    d.name = givenName ? DisplayFormat::outsideName(*givenName) : fallback.name;
    // Keeps the server's text unfiltered, next to the filtered name meant for display.
    d.wholeName = givenName ? *givenName : fallback.wholeName;
    d.sku = textAt(product, "sku").value_or(fallback.sku);
    // Tried only when both the product and the fallback leave the code empty, so a fallback code
    // wins over the variation's.
    if (d.sku.isEmpty() && first)
        d.sku = textAt(*first, "sub_sku").value_or(d.sku);
    d.barcodeType = textAt(product, "barcode_type").value_or(fallback.barcodeType);
    d.productType = textAt(product, "type").value_or(fallback.productType);
    d.unitId = intAt(product, "unit_id").value_or(fallback.unitId);
    d.brandId = intAt(product, "brand_id").value_or(fallback.brandId);
    d.categoryId = intAt(product, "category_id").value_or(fallback.categoryId);
    d.subCategoryId = intAt(product, "sub_category_id").value_or(fallback.subCategoryId);
    // Stock counts as tracked unless the server sends 0. The flags that require exactly 1 work the
    // other way round: absent means off.
    d.enableStock = intAt(product, "enable_stock").value_or(1) != 0;
    d.enableSrNo = intAt(product, "enable_sr_no") == 1;
    d.notForSelling = intAt(product, "not_for_selling") == 1;
    d.alertQty = textAt(product, "alert_quantity").value_or(fallback.alertQty);
    // An absent warranty becomes 0 even if the fallback had one, and the same goes for the
    // secondary unit.
    d.warrantyId = intAt(product, "warranty_id").value_or(0);
    d.secondaryUnitId = intAt(product, "secondary_unit_id").value_or(0);
    d.weight = textAt(product, "weight").value_or(QString());
    d.expiryPeriod = textAt(product, "expiry_period").value_or(QString());
    d.expiryPeriodType = textAt(product, "expiry_period_type").value_or(QStringLiteral("months"));
    d.preparationMinutes = textAt(product, "preparation_time_in_minutes").value_or(QString());
    d.dgiCpbs = textAt(product, "dgi_cpbs").value_or(QString());
    // The server numbers these fields from 1, so index 0 reads "product_custom_field1". The
    // draft's own list decides how many are read.
    for (qsizetype k = 0; k < d.customFields.size(); ++k) {
        const QByteArray key = "product_custom_field" + QByteArray::number(k + 1);
        d.customFields[k] = textAt(product, key.constData()).value_or(QString());
    }
    d.disableWebshopSync = intAt(product, "woocommerce_disable_sync") == 1;
    d.description = textAt(product, "product_description").value_or(QString());
    d.taxId = intAt(product, "tax").value_or(0);
    d.taxType = textAt(product, "tax_type").value_or(QStringLiteral("exclusive"));
    d.imageURL = textAt(product, "image_url") ? textAt(product, "image_url") : fallback.imageURL;

    // Locations the product is offered at.
    QSet<qint64> locationIds;
    for (const QJsonObject& element : arrayAt(product, "product_locations")) {
        // An element may carry the location under either key, and "id" wins when both can be read.
        const auto id = intAt(element, "id") ? intAt(element, "id") : intAt(element, "location_id");
        if (id)
            locationIds.insert(*id);
    }
    if (!locationIds.isEmpty()) {
        d.locationIds = locationIds;
        // A set has no dependable order, so the lowest id is taken to give the same main location
        // every time: 5, 2 and 9 give 2.
        d.locationId = *std::min_element(locationIds.begin(), locationIds.end());
    }

    // Related units: the secondary unit joins the fallback's set, and an
    // explicit "sub_units" list replaces it.
    if (const auto secondary = intAt(product, "secondary_unit_id"); secondary && *secondary != 0)
        d.subUnitIds.insert(*secondary);
    // With 3 in the fallback and 8 as secondary unit the set is 3 and 8. If "sub_units" then lists
    // 4 and 5, only those two remain.
    QSet<qint64> subUnits;
    for (const QJsonObject& element : arrayAt(product, "sub_units")) {
        const auto id = intAt(element, "id") ? intAt(element, "id") : intAt(element, "unit_id");
        if (id)
            subUnits.insert(*id);
    }
    if (!subUnits.isEmpty())
        d.subUnitIds = subUnits;

    // The first variation supplies the product's own prices. Without variations the fallback's
    // prices and variation id stay.
    if (first) {
        d.variationId = intAt(*first, "id").value_or(fallback.variationId);
        d.purchasePrice = realAt(*first, "default_purchase_price");
        // Zero is treated as not given, and the second key is tried.
        d.purchasePriceIncTax = realAt(*first, "dpp_inc_tax");
        if (d.purchasePriceIncTax == 0)
            d.purchasePriceIncTax = realAt(*first, "purchase_price_inc_tax");
        d.profitPercent = realAt(*first, "profit_percent");
        d.sellPrice = realAt(*first, "default_sell_price");
        // If only the price with tax arrives, say 120, both sale prices become 120.
        if (d.sellPrice == 0)
            d.sellPrice = realAt(*first, "sell_price_inc_tax");
        d.sellPriceIncTax = realAt(*first, "sell_price_inc_tax");
    }

    // Cleared first, so the groups always come from this reply and never from the fallback. A
    // group without variations is left out.
    d.variationGroups.clear();
    for (const QJsonObject& element : arrayAt(product, "product_variations")) {
        const QList<QJsonObject> variations = arrayAt(element, "variations");
        if (variations.isEmpty())
            continue;
        ProductVariationGroupDraft group;
        group.serverId = intAt(element, "id");
        group.templateId = intAt(element, "variation_template_id");
        group.name = textAt(element, "name").value_or(QString());
        for (const QJsonObject& v : variations) {
            ProductVariantDraft variant;
            variant.serverId = intAt(v, "id");
            variant.templateValueId = intAt(v, "variation_value_id");
            variant.value = JSONValue::firstText(v, {"name", "value"}).value_or(QString());
            variant.sku = textAt(v, "sub_sku").value_or(QString());
            variant.purchasePrice = realAt(v, "default_purchase_price");
            variant.purchasePriceIncTax = realAt(v, "dpp_inc_tax");
            if (variant.purchasePriceIncTax == 0)
                variant.purchasePriceIncTax = realAt(v, "purchase_price_inc_tax");
            variant.profitPercent = realAt(v, "profit_percent");
            variant.sellPrice = realAt(v, "default_sell_price");
            variant.sellPriceIncTax = realAt(v, "sell_price_inc_tax");
            const QList<QJsonObject> media = arrayAt(v, "media");
            std::optional<QString> picture;
            // The first media entry is preferred, then the variation's own address. With neither,
            // the variant has no picture.
            if (!media.isEmpty())
                picture = JSONValue::firstText(media.first(), {"display_url", "media_url"});
            if (!picture)
                picture = textAt(v, "media_url");
            variant.imageURL = picture;
            group.variants.append(variant);
        }
        d.variationGroups.append(group);
    }

    // Stock per variation and per location.
    const std::optional<QString> productName =
        givenName ? std::optional<QString>(DisplayFormat::outsideName(*givenName)) : std::nullopt;
    d.variantStocks.clear();
    // Sums each location over all variations: 3 of one and 4 of another at location 2 give 7. The
    // map is sorted by id, which later orders the unlisted locations.
    QMap<qint64, double> totals;
    for (const QJsonObject& v : all) {
        QMap<qint64, double> byLocation;
        for (const QJsonObject& detail : arrayAt(v, "variation_location_details")) {
            const auto location = intAt(detail, "location_id");
            // A quantity without a location cannot be placed, so it is left out of both the
            // variation and the totals.
            if (!location)
                continue;
            const double qty = JSONValue::toQuantity(detail.value(QLatin1String("qty_available")));
            byLocation.insert(*location, qty);
            totals[*location] += qty;
        }
        // Checked after the quantities are added, so a variation without an id still counts in the
        // totals but gets no stock entry of its own.
        const auto id = intAt(v, "id");
        if (!id)
            continue;
        ProductVariantStock stock;
        stock.id = *id;
        stock.name = DisplayFormat::outsideName(JSONValue::firstText(v, {"name", "value"}).value_or(QString()));
        // A variation with no real name of its own is shown under the product's name.
        if (isPlaceholderName(stock.name))
            stock.name = productName.value_or(d.name);
        stock.sku = textAt(v, "sub_sku").value_or(QString());
        stock.qtyByLocation = byLocation;
        d.variantStocks.append(stock);
    }

    // Built in two passes. Locations the product is offered at come first, in the server's order
    // and with 0 when they hold nothing. Locations known only from stock details follow by
    // ascending id, so their stock is not lost from view.
    d.locationStocks.clear();
    QSet<qint64> listed;
    // The check runs on the filtered name, so one that filtering leaves empty also becomes
    // "Sucursal 4" for id 4.
    const auto nameFor = [](const QString& given, qint64 id) {
        const QString name = DisplayFormat::outsideName(given);
        return name.isEmpty() ? QStringLiteral("Sucursal ") + QString::number(id) : name;
    };
    for (const QJsonObject& element : arrayAt(product, "product_locations")) {
        const auto id = intAt(element, "id") ? intAt(element, "id") : intAt(element, "location_id");
        // The set of listed ids keeps a repeated location from showing its total twice.
        if (!id || *id == 0 || listed.contains(*id))
            continue;
        listed.insert(*id);
        // The reply's own name comes first, then the known locations, then the "#" label for an
        // unknown id.
        const QString name = textAt(element, "name").value_or(labeled(*id, locations).value_or(QString()));
        d.locationStocks.append(LocationStock{*id, nameFor(name, *id), totals.value(*id, 0)});
    }
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        if (listed.contains(it.key()))
            continue;
        // Only id 0 has no label, and the first pass skips it, so stock filed under location 0
        // appears here as "—".
        const QString name = labeled(it.key(), locations).value_or(QStringLiteral("—"));
        d.locationStocks.append(LocationStock{it.key(), nameFor(name, it.key()), it.value()});
    }
    return d;
}

// Fills only what a local row knows. The other fields keep the draft's defaults and do not mean
// the product lacks them.
ProductDraft rowDraft(const CatalogItem& row)
{
    ProductDraft d;
    d.id = row.productId;
    d.variationId = row.variationId;
    d.name = row.name;
    d.sku = row.productCode();
    d.enableStock = row.enableStock;
    d.sellPrice = row.price;
    return d;
}

// Passes the quantity on unrounded, unlike the text of the products list.
QString stockQtyText(double qty)
{
    return DisplayFormat::quantity(qty);
}

QString htmlToPlain(const QString& html)
{
    const QString trimmed = html.trimmed();
    // Without "<" or "&" there can be no tag or entity, so plain text skips the HTML reader.
    if (!trimmed.contains(QLatin1Char('<')) && !trimmed.contains(QLatin1Char('&')))
        return trimmed;
    // The server's text: nothing it names on this computer is read.
    const QString plain = ResourceFreeDocument::plainTextOf(trimmed).replace(QChar::Nbsp, QLatin1Char(' ')).trimmed();
    if (!plain.isEmpty())
        return plain;
    // The literal fallback when the HTML reader yields nothing.
    QString text = trimmed;
    // A style sheet or a script is markup through to its closing tag.
    static const QRegularExpression blocks(QStringLiteral("<(style|script)\\b[^>]*>.*?(</\\1\\s*>|$)"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::DotMatchesEverythingOption);
    // Must run before the tags are stripped, or the rules and code between them would stay as
    // text. A block that is never closed is cut through to the end.
    text.remove(blocks);
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    text.remove(tags);
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    const std::pair<const char*, const char*> accents[] = {{"&oacute;", "ó"}, {"&aacute;", "á"}, {"&eacute;", "é"},
                                                           {"&iacute;", "í"}, {"&uacute;", "ú"}, {"&ntilde;", "ñ"},
                                                           {"&iexcl;", "¡"}};
    // Only the entities listed above are replaced, and letter case counts. Others stay as they
    // were written.
    for (const auto& [entity, letter] : accents)
        text.replace(QLatin1String(entity), QString::fromUtf8(letter));
    return text.trimmed();
}

// Gives the branch stock of one variation. Names and order come from the product's list and only
// the quantities change: if the product has 7 at a branch and the variation 3, the entry says 3. A
// branch the variation does not mention gets 0. With no focus, or an id that no variation has, the
// product's totals are returned.
QList<LocationStock> focusedBranchStocks(const ProductDraft& product, std::optional<qint64> focusId)
{
    if (!focusId)
        return product.locationStocks;
    for (const ProductVariantStock& variant : product.variantStocks) {
        if (variant.id != *focusId)
            continue;
        QList<LocationStock> out;
        for (const LocationStock& entry : product.locationStocks)
            out.append(LocationStock{entry.id, entry.name, variant.qtyByLocation.value(entry.id, 0)});
        return out;
    }
    return product.locationStocks;
}

} // namespace ProductMapping
