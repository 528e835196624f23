/*
 * Turns product JSON into CatalogItem rows and writes them to the local catalogue. A server list
 * is gathered into one batch and upserted, while a saved product first has its old rows deleted
 * and is then written row by row, its gaps filled from the draft. Both paths take their variations
 * from ProductMapping and drop the rows of a product not for selling. The stock differs: the list
 * path sums what the server reports, the saved path carries over the local figure, which must be
 * read before the deletion.
 */
#include "catalog/ProductCatalogMirror.h"

#include "core/JSONValue.h"
#include "catalog/ProductMapping.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/SQLiteStore.h"

#include <QHash>
#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcCatalogMirror, "orbel.catalog.mirror")

namespace ProductCatalogMirror {

namespace {

std::optional<qint64> intAt(const QJsonObject& object, const char* key)
{
    const auto value = JSONValue::toInt(object.value(QLatin1String(key)));
    return value ? std::optional<qint64>(*value) : std::nullopt;
}

double realAt(const QJsonObject& object, const char* key)
{
    return JSONValue::toDouble(object.value(QLatin1String(key)));
}

// toObject() gives an empty object when the key is missing or holds something else, so the nested
// lookup needs no check of its own.
std::optional<QString> nameOf(const QJsonObject& product, const char* key, const char* field = "name")
{
    return JSONValue::textAt(product.value(QLatin1String(key)).toObject(), field);
}

// A failure is logged and goes no further, so the caller carries on with its own writes; without a
// store nothing is deleted.
void deleteProductRows(AppDatabase& db, qint64 productId)
{
    try {
        if (const auto store = db.store())
            store->run(QStringLiteral("DELETE FROM ob_sku WHERE product_id=?"), {QVariant::fromValue(productId)});
    } catch (const std::exception& e) {
        qCWarning(lcCatalogMirror) << "catalogue delete failed:" << e.what();
    }
}

bool notForSelling(const QJsonObject& product)
{
    return intAt(product, "not_for_selling") == 1;
}

} // namespace

void ingestRemoteProducts(AppDatabase& db, const QList<QJsonObject>& products)
{
    QList<AppDatabase::DatedCatalogItem> rows;
    for (const QJsonObject& product : products) {
        const auto productId = intAt(product, "id");
        // Without an id there is nothing to key the rows by, so the product is skipped and the
        // rest of the list goes on.
        if (!productId)
            continue;
        if (notForSelling(product)) {
            deleteProductRows(db, *productId);
            continue;
        }
        const QString productName = JSONValue::textAt(product, "name").value_or(QStringLiteral("Producto"));
        const bool tracks = intAt(product, "enable_stock") == 1;
        const std::optional<QString> updatedAt = JSONValue::textAt(product, "updated_at");
        for (const QJsonObject& v : ProductMapping::variationsOf(product)) {
            const auto variationId = intAt(v, "id");
            if (!variationId)
                continue;
            CatalogItem item;
            item.productId = *productId;
            item.variationId = *variationId;
            item.name = ProductMapping::composedName(productName, JSONValue::textAt(v, "name").value_or(QString()));
            item.sku = JSONValue::textAt(v, "sub_sku").value_or(JSONValue::textAt(product, "sku").value_or(QString()));
            item.productSku = JSONValue::textAt(product, "sku").value_or(QString());
            item.price = CatalogItem::salePrice(v);
            // A quantity of 3 in one location and 4.5 in another gives 7.5; no details leave 0.
            double qty = 0;
            for (const QJsonObject& detail : JSONValue::toArray(v.value(QLatin1String("variation_location_details"))))
                qty += realAt(detail, "qty_available");
            item.qty = qty;
            item.enableStock = tracks;
            item.imageURL = JSONValue::textAt(product, "image_url");
            item.categoryName = nameOf(product, "category");
            // The category name may come in a nested object or as a flat category_name; the nested
            // one wins.
            if (!item.categoryName)
                item.categoryName = JSONValue::textAt(product, "category_name");
            item.subCategoryName = nameOf(product, "sub_category");
            item.brandName = nameOf(product, "brand");
            item.unitName = nameOf(product, "unit", "short_name");
            if (!item.unitName)
                item.unitName = nameOf(product, "unit", "actual_name");
            item.purchasePrice = realAt(v, "dpp_inc_tax");
            // A taxed cost of 0 counts as absent and gives way to default_purchase_price.
            if (item.purchasePrice == 0)
                item.purchasePrice = realAt(v, "default_purchase_price");
            rows.append({item, updatedAt});
        }
    }
    if (!rows.isEmpty())
        db.upsertDatedCatalogItems(rows);
}

void ingestRemoteProduct(AppDatabase& db, const QJsonObject& product)
{
    ingestRemoteProducts(db, {product});
}

std::optional<qint64> ingestSaved(AppDatabase& db, const QJsonObject& product, const QString& name,
                                  const ProductDraft& draft, const References& refs)
{
    // The reply's id comes first and the draft's stands in when the reply has none; an id of 0
    // counts as no product, and nothing is touched.
    const std::optional<qint64> productId = intAt(product, "id") ? intAt(product, "id") : draft.id;
    if (!productId || *productId == 0)
        return std::nullopt;

    const QList<QJsonObject> variations = ProductMapping::variationsOf(product);
    const bool fromVariations = !variations.isEmpty();
    // Without variations the product itself stands in as the only row; its
    // "id" is the product's, never a variation's, so only the draft's own
    // variation id can name the row.
    struct Row {
        QJsonObject object;
        qint64 variationId = 0;
    };
    QList<Row> rows;
    if (fromVariations) {
        // A variation without an id gets 0, the mark by which both loops below skip it.
        for (const QJsonObject& v : variations)
            rows.append(Row{v, intAt(v, "id").value_or(0)});
    } else {
        rows.append(Row{product, draft.variationId});
    }

    // Read before the deletion below, which takes the quantities with it; a variation not yet in
    // the catalogue counts as 0.
    QHash<qint64, double> stockBefore;
    for (const Row& row : rows) {
        if (row.variationId != 0)
            stockBefore.insert(row.variationId, db.catalogItem(row.variationId).value_or(CatalogItem{}).qty);
    }
    deleteProductRows(db, *productId);

    // Not for selling: the product leaves the sellable catalogue.
    const bool hidden = product.contains(QLatin1String("not_for_selling")) ? notForSelling(product) : draft.notForSelling;
    if (hidden)
        return std::nullopt;

    const QString productName = JSONValue::textAt(product, "name").value_or(name);
    std::optional<qint64> first;
    for (const Row& row : rows) {
        if (row.variationId == 0)
            continue;
        CatalogItem item;
        item.productId = *productId;
        item.variationId = row.variationId;
        item.name = fromVariations
            ? ProductMapping::composedName(productName, JSONValue::firstText(row.object, {"name", "value"}).value_or(QString()))
            : productName;
        item.sku = JSONValue::textAt(row.object, "sub_sku").value_or(JSONValue::textAt(product, "sku").value_or(draft.sku));
        item.productSku = JSONValue::textAt(product, "sku").value_or(draft.sku);
        // The price just saved stands where the reply gives none.
        item.price = CatalogItem::salePrice(row.object);
        // A reply price of 0 counts as none too.
        if (!item.hasPrice() || item.price == 0)
            item.price = draft.sellPrice;
        // Tracked stock keeps the figure from before the save; an untracked product is written
        // with 0.
        item.qty = draft.enableStock ? stockBefore.value(row.variationId, 0) : 0;
        item.enableStock = draft.enableStock;
        item.imageURL = JSONValue::textAt(product, "image_url");
        item.categoryName = ProductMapping::labeled(draft.categoryId, refs.categories);
        item.subCategoryName = ProductMapping::labeled(draft.subCategoryId, refs.categories);
        item.brandName = ProductMapping::labeled(draft.brandId, refs.brands);
        item.unitName = ProductMapping::labeled(draft.unitId, refs.units);
        const double purchase = realAt(row.object, "default_purchase_price");
        // A cost of 0 or less in the reply yields to the draft's.
        item.purchasePrice = purchase > 0 ? purchase : draft.purchasePrice;
        db.upsertCatalogItem(item, std::nullopt);
        if (!first)
            first = row.variationId;
    }
    return first;
}

} // namespace ProductCatalogMirror
