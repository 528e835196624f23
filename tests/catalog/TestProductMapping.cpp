// The server product object read into an editable draft, and the small
// formatting rules of the detail pane.
#include "catalog/ProductMapping.h"
#include "store/CatalogItem.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace ProductMapping;

namespace {

// fromJson gives a null document for malformed text and its object() is empty, so a typo in one of
// the literals below shows up as missing keys rather than as a parse error.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Sets each field to a value that differs from what the mapping writes for a missing key, so a
// kept field and a reset one can be told apart. enableStock is false here because its default for
// a missing key is true; a field left at its default would prove nothing.
ProductDraft busyFallback()
{
    ProductDraft f;
    f.id = 9;
    f.name = QStringLiteral("Viejo");
    f.sku = QStringLiteral("OLD");
    f.enableStock = false;
    f.enableSrNo = true;
    f.notForSelling = true;
    f.warrantyId = 3;
    f.secondaryUnitId = 4;
    f.weight = QStringLiteral("2");
    f.expiryPeriod = QStringLiteral("6");
    f.expiryPeriodType = QStringLiteral("days");
    f.preparationMinutes = QStringLiteral("5");
    f.dgiCpbs = QStringLiteral("X");
    f.customFields = {"a", "b", "c", "d"};
    f.disableWebshopSync = true;
    f.description = QStringLiteral("<p>x</p>");
    f.taxId = 3;
    f.taxType = QStringLiteral("inclusive");
    f.alertQty = QStringLiteral("7");
    f.imageBase64 = QStringLiteral("QUJD");
    f.variationGroups = {ProductVariationGroupDraft{}};
    f.locationStocks = {LocationStock{1, "A", 2}};
    f.variantStocks = {ProductVariantStock{1, "v", "", {}}};
    return f;
}

} // namespace

TEST(ProductMappingTest, AnEmptyObjectKeepsTheFallbackOnlyWhereTheRulesSaySo)
{
    const ProductDraft f = busyFallback();
    const ProductDraft d = mapProduct(QJsonObject{}, f, {});
    // Kept from the fallback.
    EXPECT_EQ(d.id, 9);
    EXPECT_EQ(d.name, QStringLiteral("Viejo"));
    EXPECT_EQ(d.sku, QStringLiteral("OLD"));
    EXPECT_EQ(d.alertQty, QStringLiteral("7"));
    EXPECT_EQ(d.imageBase64, QStringLiteral("QUJD"));
    // Fixed defaults for missing keys.
    EXPECT_TRUE(d.enableStock);
    EXPECT_FALSE(d.enableSrNo);
    EXPECT_FALSE(d.notForSelling);
    EXPECT_FALSE(d.disableWebshopSync);
    EXPECT_EQ(d.warrantyId, 0);
    EXPECT_EQ(d.secondaryUnitId, 0);
    EXPECT_EQ(d.taxId, 0);
    for (const QString& text : {d.weight, d.expiryPeriod, d.preparationMinutes, d.dgiCpbs, d.description})
        EXPECT_TRUE(text.isEmpty());
    // Four empty strings, not an empty list: the custom fields have fixed positions, and the
    // fallback's a to d are all cleared.
    EXPECT_EQ(d.customFields, QStringList(4, QString()));
    EXPECT_EQ(d.expiryPeriodType, QStringLiteral("months"));
    EXPECT_EQ(d.taxType, QStringLiteral("exclusive"));
    EXPECT_TRUE(d.variationGroups.isEmpty());
    EXPECT_TRUE(d.locationStocks.isEmpty());
    EXPECT_TRUE(d.variantStocks.isEmpty());
}

TEST(ProductMappingTest, FlagsLocationsUnitsAndTheSingleVariation)
{
    // Ids, flags and amounts come both as numbers and as text, and some entries lack the id they
    // need, so one object covers the lenient reading and the skipping of unusable entries.
    const QJsonObject product = parse(R"({
        "id": "15", "name": "Camisa", "sku": "", "type": "single", "enable_stock": "0", "enable_sr_no": 2,
        "not_for_selling": 1, "secondary_unit_id": 4, "sub_units": [{"unit_id": 8}, {"id": 6}],
        "product_locations": [{"id": 5, "name": "Norte"}, {"location_id": 3}, {"name": "sin id"}],
        "product_custom_field2": 42,
        "product_variations": [{"id": 3, "name": "DUMMY", "variations": [
            {"id": 150, "name": "DUMMY", "sub_sku": "CAM-1", "default_purchase_price": "4", "dpp_inc_tax": 0,
             "purchase_price_inc_tax": 4.28, "profit_percent": 25, "default_sell_price": 0, "sell_price_inc_tax": 11.5,
             "variation_location_details": [{"location_id": 9, "qty_available": "2"}, {"location_id": 3, "qty_available": 1.5},
                                            {"qty_available": 100}, {"location_id": 9, "qty_available": 4}]}]}]
    })");
    // Location 9 appears only in the stock details, which carry no name; the list passed here is
    // where its name comes from.
    const ProductDraft d = mapProduct(product, ProductDraft{}, {ProductNamed{9, "Depósito", 0}});
    EXPECT_EQ(d.id, 15);
    EXPECT_FALSE(d.enableStock);
    // A flag of 2 reads as off although it is not zero, while the 1 of not_for_selling reads as
    // on.
    EXPECT_FALSE(d.enableSrNo);
    EXPECT_TRUE(d.notForSelling);
    // The entry that has only a name is dropped; an id is taken from either "id" or "location_id".
    EXPECT_EQ(d.locationIds, (QSet<qint64>{3, 5}));
    // The reply lists 5 before 3, yet the draft's own location is 3, the lower id.
    EXPECT_EQ(d.locationId, 3);
    EXPECT_EQ(d.subUnitIds, (QSet<qint64>{6, 8}));
    // Key number 2 lands at index 1, and the number 42 becomes text.
    EXPECT_EQ(d.customFields, (QStringList{"", "42", "", ""}));
    // The product has no SKU of its own: the first variation's.
    EXPECT_EQ(d.sku, QStringLiteral("CAM-1"));
    EXPECT_EQ(d.variationId, 150);
    EXPECT_EQ(d.purchasePrice, 4);
    // dpp_inc_tax is 0, so the value comes from purchase_price_inc_tax.
    EXPECT_EQ(d.purchasePriceIncTax, 4.28);
    EXPECT_EQ(d.sellPrice, 11.5); // the product falls back to the price with tax
    ASSERT_EQ(d.variationGroups.size(), 1);
    EXPECT_EQ(d.variationGroups.first().variants.first().value, QStringLiteral("DUMMY"));
    EXPECT_EQ(d.variationGroups.first().variants.first().sellPrice, 0); // a variant does not
    // The placeholder variation carries the product's name; a later detail replaces an earlier one.
    ASSERT_EQ(d.variantStocks.size(), 1);
    EXPECT_EQ(d.variantStocks.first().name, QStringLiteral("Camisa"));
    // Location 9 has details of 2 and then 4, and the map keeps the 4. The detail of 100 has no
    // location and is left out.
    EXPECT_EQ(d.variantStocks.first().qtyByLocation, (QMap<qint64, double>{{3, 1.5}, {9, 4}}));
    // Listed locations first, then the others by id; totals add every detail.
    ASSERT_EQ(d.locationStocks.size(), 3);
    // Location 5 is listed but has no stock detail, so it still gets a row, with 0.
    EXPECT_EQ(d.locationStocks.at(0), (LocationStock{5, "Norte", 0}));
    EXPECT_EQ(d.locationStocks.at(1), (LocationStock{3, "#3", 1.5}));
    // Here both details of location 9 count: 2 + 4 = 6, unlike the per-variation map above, which
    // holds 4.
    EXPECT_EQ(d.locationStocks.at(2), (LocationStock{9, "Depósito", 6}));
}

TEST(ProductMappingTest, VariableProductGroupsValuesPicturesAndNamelessLocations)
{
    const QJsonObject product = parse(R"({
        "id": 20, "type": "variable", "sku": "FUN",
        "product_locations": [{"id": 2, "name": ""}],
        "product_variations": [
          {"id": 12, "name": "Color", "variation_template_id": 1, "variations": [
            {"id": 31, "value": "Rojo", "variation_value_id": 101, "media": [{"display_url": "/m/31.png"}],
             "variation_location_details": [{"location_id": 2, "qty_available": 3}]},
            {"id": 32, "name": "", "media_url": "/m/32.png"}]},
          {"id": 13, "name": "Vacío", "variations": []}]
    })");
    ProductDraft fallback;
    fallback.name = QStringLiteral("Funda");
    const ProductDraft d = mapProduct(product, fallback, {});
    EXPECT_EQ(d.sku, QStringLiteral("FUN"));
    ASSERT_EQ(d.variationGroups.size(), 1); // the group without variations is dropped
    const ProductVariationGroupDraft& g = d.variationGroups.first();
    EXPECT_EQ(g.serverId, 12);
    EXPECT_EQ(g.templateId, 1);
    ASSERT_EQ(g.variants.size(), 2);
    EXPECT_EQ(g.variants.at(0).value, QStringLiteral("Rojo"));
    EXPECT_EQ(g.variants.at(0).templateValueId, 101);
    // The first picture comes from the media list's display_url, the second from the plain
    // media_url key.
    EXPECT_EQ(g.variants.at(0).imageURL, QStringLiteral("/m/31.png"));
    EXPECT_EQ(g.variants.at(1).imageURL, QStringLiteral("/m/32.png"));
    // A stock name without text falls back to the draft's name when the product has none.
    EXPECT_EQ(d.variantStocks.at(1).name, QStringLiteral("Funda"));
    // An empty name text gives "Sucursal 2", while the entry without any name key in the test
    // before gave "#3".
    EXPECT_EQ(d.locationStocks, (QList<LocationStock>{{2, "Sucursal 2", 3}}));
    // Each mapping makes new editor identities.
    EXPECT_NE(mapProduct(product, fallback, {}).variationGroups.first().id, g.id);
}

TEST(ProductMappingTest, ProductObjectOfAReadReply)
{
    const QJsonObject product{{"id", 1}};
    EXPECT_EQ(productObject(QJsonObject{{"data", QJsonArray{product, QJsonObject{{"id", 2}}}}}), product);
    EXPECT_EQ(productObject(QJsonObject{{"data", product}}), product);
    // The empty "data" list holds no product, so the reply itself is taken as the product.
    const QJsonObject bare{{"id", 3}, {"data", QJsonArray{}}};
    EXPECT_EQ(productObject(bare), bare);
}

TEST(ProductMappingTest, SmallRules)
{
    // Id 7 appears twice to show that the first entry wins.
    const QList<ProductNamed> units{{7, "Caja", 0}, {7, "Otra", 0}, {8, "", 0}};
    EXPECT_FALSE(labeled(0, units));
    EXPECT_EQ(labeled(7, units), QStringLiteral("Caja"));
    // A known id with an empty name gives that empty text, not "#8"; the number form is for ids
    // missing from the list.
    EXPECT_EQ(labeled(8, units), QString());
    EXPECT_EQ(labeled(12, units), QStringLiteral("#12"));

    // Whole numbers lose their decimals and others get two. 0.004 rounds to zero and is written
    // "0", not "0.00".
    const std::pair<double, const char*> quantities[] = {{0, "0"}, {3, "3"}, {2.5, "2.50"}, {-4, "-4"}, {0.004, "0"}, {1200, "1,200"}};
    for (const auto& [qty, text] : quantities)
        EXPECT_EQ(stockQtyText(qty), QLatin1String(text)) << qty;

    EXPECT_EQ(htmlToPlain(QStringLiteral("  Solo texto  ")), QStringLiteral("Solo texto"));
    EXPECT_EQ(htmlToPlain(QStringLiteral("<p>Caf&eacute; &amp; t&eacute;</p>")), QStringLiteral("Café & té"));
    EXPECT_EQ(htmlToPlain(QStringLiteral("   ")), QString());

    EXPECT_EQ(composedName("Camisa", "Rojo"), QStringLiteral("Camisa · Rojo"));
    // The placeholder is matched here in lower case, though the server objects above write it
    // "DUMMY".
    EXPECT_EQ(composedName("Camisa", "dummy"), QStringLiteral("Camisa"));
    EXPECT_EQ(composedName("Camisa", ""), QStringLiteral("Camisa"));

    CatalogItem row;
    row.productId = 4;
    row.variationId = 40;
    row.name = QStringLiteral("Pantalla");
    row.price = 120;
    row.enableStock = false;
    const ProductDraft d = rowDraft(row);
    EXPECT_EQ(d.id, 4);
    EXPECT_EQ(d.variationId, 40);
    EXPECT_EQ(d.sellPrice, 120);
    EXPECT_FALSE(d.enableStock);
    EXPECT_EQ(d.barcodeType, QStringLiteral("C128"));
}

TEST(ProductMappingTest, FocusedBranchStocksFollowTheFocusedVariation)
{
    ProductDraft d;
    d.locationStocks = {{1, "Central", 5}, {2, "Norte", 1}};
    d.variantStocks = {ProductVariantStock{31, "Rojo", "", {{1, 3}}}, ProductVariantStock{32, "Azul", "", {{2, 1}}}};
    EXPECT_EQ(focusedBranchStocks(d, std::nullopt), d.locationStocks);
    // An id that no variation has behaves like no focus: the product's totals are shown.
    EXPECT_EQ(focusedBranchStocks(d, 99), d.locationStocks);
    // The locations and their order come from the draft, the quantities from the variation. Rojo
    // has 3 at location 1 and nothing recorded at 2, so Norte stays in the list with 0.
    EXPECT_EQ(focusedBranchStocks(d, 31), (QList<LocationStock>{{1, "Central", 3}, {2, "Norte", 0}}));
    EXPECT_EQ(d.variantStocks.first().total(), 3);
}
