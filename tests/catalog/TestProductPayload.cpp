// The body of a product save, its checks, and the linked price rule.
#include "catalog/PriceCalculator.h"
#include "catalog/ProductPayload.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace ProductPayload;

namespace {

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A new product without ids. The name has outer spaces and the locations are out of order, so the
// body shows trimming and sorting. The prices with tax are 7% higher: 1.5 becomes 1.605 and 2
// becomes 2.14. The profit is not set, so the 25 expected in the body is the draft's default and
// is not worked out from 1.5 and 2.
ProductDraft single()
{
    ProductDraft d;
    d.name = QStringLiteral("  Cable  ");
    d.locationIds = {4, 2};
    d.purchasePrice = 1.5;
    d.purchasePriceIncTax = 1.605;
    d.sellPrice = 2;
    d.sellPriceIncTax = 2.14;
    return d;
}

// No server id means the variant is not stored yet, which decides where the body puts it. Only the
// sale price with tax is set; the other prices keep the draft's defaults.
ProductVariantDraft variant(std::optional<qint64> serverId, const QString& value)
{
    ProductVariantDraft v;
    v.serverId = serverId;
    v.value = value;
    v.sellPriceIncTax = 10;
    return v;
}

} // namespace

TEST(ProductPayloadTest, NewSingleProductBodyByteForByte)
{
    ProductDraft d = single();
    d.unitId = 1;
    // The lowest sub-unit, 3, also goes out as secondary_unit_id, in place of the 99 set below.
    d.subUnitIds = {7, 3};
    d.secondaryUnitId = 99; // never sent
    // The keys count from 1 and empty fields are left out, so indexes 1 and 3 become
    // product_custom_field2 and product_custom_field4.
    d.customFields = {"", "dos", "", "cuatro"};
    d.expiryPeriodType = QStringLiteral("days"); // without a period: not sent
    d.imageBase64 = QStringLiteral("iVBOR");
    // locationList sorts the set to 2, 4, and the first of them becomes location_id.
    const QJsonObject body = ProductPayload::body(d, locationList(d, {}), QLocale::c());
    // Compares whole objects, so an extra key fails as surely as a missing one. QJsonObject keeps
    // its keys sorted, so their order in the literal does not matter.
    EXPECT_EQ(body, parse(R"({
        "name": "Cable", "location_id": 2, "product_locations": [2, 4], "barcode_type": "C128", "type": "single",
        "enable_stock": 1, "enable_sr_no": 0, "not_for_selling": 0, "tax_type": "exclusive", "woocommerce_disable_sync": 0,
        "single_dpp": 1.5, "single_dpp_inc_tax": 1.605, "profit_percent": 25, "single_dsp": 2, "single_dsp_inc_tax": 2.14,
        "sku": "", "unit_id": 1, "secondary_unit_id": 3, "sub_unit_ids": [3, 7],
        "product_custom_field2": "dos", "product_custom_field4": "cuatro", "image_base64": "iVBOR"
    })")) << QJsonDocument(body).toJson().toStdString();
}

TEST(ProductPayloadTest, ExistingSingleSendsItsVariationAndTypedNumbersWithAPoint)
{
    ProductDraft d = single();
    d.id = 15;
    d.variationId = 150;
    // Typed with the Spanish decimal comma, it must leave as "1.5"; the weight below is typed with
    // a point and must leave unchanged.
    d.alertQty = QStringLiteral("1,5");
    d.weight = QStringLiteral("0.25");
    d.expiryPeriod = QStringLiteral("12");
    // Only a space: it counts as empty, so its key is left out of the body instead of being sent
    // blank.
    d.preparationMinutes = QStringLiteral(" ");
    d.description = QStringLiteral("<p>Hola</p>");
    const QJsonObject body = ProductPayload::body(d, locationList(d, {}), QLocale(QLocale::Spanish, QLocale::Spain));
    EXPECT_EQ(body.value("variation_id"), 150);
    EXPECT_EQ(body.value("alert_quantity"), "1.5");
    EXPECT_EQ(body.value("weight"), "0.25");
    EXPECT_EQ(body.value("expiry_period"), "12");
    // The period 12 is filled in, so its type goes along, here the draft's default.
    EXPECT_EQ(body.value("expiry_period_type"), "months");
    EXPECT_FALSE(body.contains("preparation_time_in_minutes"));
    EXPECT_EQ(body.value("product_description"), "<p>Hola</p>");
    EXPECT_FALSE(ProductPayload::body(single(), {2}, QLocale::c()).contains("variation_id"));

    // Text that is no number refuses the save, naming the field.
    d.weight = QStringLiteral("dos kilos");
    EXPECT_EQ(numberRefusal(d, QLocale(QLocale::Spanish, QLocale::Spain)), QStringLiteral("«Peso» debe ser un número."));
    EXPECT_EQ(numberRefusal(d, QLocale::c()), QStringLiteral("«Peso» debe ser un número."));
    d.weight.clear();
    // With the weight empty nothing is refused: the blank preparation time passes, and the
    // remaining "1,5" and "12" read as numbers in German too.
    EXPECT_FALSE(numberRefusal(d, QLocale(QLocale::German)));
    // Infinity and not-a-number read as numbers but are none.
    for (const char* typed : {"inf", "nan", "-inf", "1e400"}) {
        SCOPED_TRACE(typed);
        // 1e400 is beyond the largest double, about 1.8e308, so it has no finite value and is
        // refused like "inf".
        d.weight = QString::fromLatin1(typed);
        EXPECT_EQ(numberRefusal(d, QLocale(QLocale::Spanish, QLocale::Spain)), QStringLiteral("«Peso» debe ser un número."));
        EXPECT_FALSE(PriceCalculator::parse(QString::fromLatin1(typed), QLocale(QLocale::Spanish, QLocale::Spain)));
    }
}

TEST(ProductPayloadTest, EditedVariableProductSendsStoredGroupsUnderTheirIds)
{
    ProductDraft d;
    d.id = 20;
    d.name = QStringLiteral("Funda");
    d.productType = QStringLiteral("variable");
    ProductVariationGroupDraft stored;
    stored.serverId = 12;
    stored.templateId = 1;
    stored.name = QStringLiteral(" Color ");
    // Two stored variants and a new one inside a stored group, so the group has to be split
    // between its edit map and its list of new variations.
    stored.variants = {variant(31, "Rojo"), variant(32, "Azul"), variant(std::nullopt, " Verde ")};
    stored.variants[2].templateValueId = 104;
    stored.variants[2].imageBase64 = QStringLiteral("R0lG");
    ProductVariationGroupDraft added;
    added.name = QStringLiteral("Talla");
    added.variants = {variant(std::nullopt, "M")};
    d.variationGroups = {stored, added};
    const QJsonObject body = ProductPayload::body(d, {1}, QLocale::c());
    // The fields shared by the expected variants; named() copies them and sets the value, so each
    // expectation states only what differs.
    const QJsonObject v = parse(R"({"value":"","sub_sku":"","default_purchase_price":0,"dpp_inc_tax":0,"profit_percent":25,
                                    "default_sell_price":0,"sell_price_inc_tax":10})");
    const auto named = [&v](const char* value) { QJsonObject o = v; o.insert("value", value); return o; };
    QJsonObject green = named("Verde");
    green.insert("variation_value_id", 104);
    green.insert("image_base64", "R0lG");
    EXPECT_EQ(body.value("sku_type"), "manual");
    EXPECT_FALSE(body.contains("sku"));
    EXPECT_FALSE(body.contains("single_dsp"));
    EXPECT_EQ(body.value("product_variation"),
              (QJsonArray{QJsonObject{{"name", "Talla"}, {"variations", QJsonArray{named("M")}}}}));
    // Stored groups and stored variants are keyed by their server ids as text. Verde has no id, so
    // it goes into the group's "variations" list.
    EXPECT_EQ(body.value("product_variation_edit"),
              (QJsonObject{{"12", QJsonObject{{"name", "Color"}, {"variation_template_id", 1},
                                              {"variations_edit", QJsonObject{{"31", named("Rojo")}, {"32", named("Azul")}}},
                                              {"variations", QJsonArray{green}}}}}));
    // The key's numbers are places in the draft: group 0, variant 2. Stored variants count too,
    // since Verde is the only new one and would otherwise be 0.
    EXPECT_EQ(body.value("variation_images_0_2"), "R0lG");

    // A new product sends every group as new, and an empty edit map is left out.
    d.id.reset();
    const QJsonObject created = ProductPayload::body(d, {1}, QLocale::c());
    EXPECT_EQ(created.value("product_variation").toArray().size(), 2);
    EXPECT_FALSE(created.contains("product_variation_edit"));
}

TEST(ProductPayloadTest, ContentAndLocationChecks)
{
    ProductDraft d;
    d.name = QStringLiteral(" \n ");
    EXPECT_EQ(contentRefusal(d), QStringLiteral("El nombre es obligatorio."));
    d.name = QStringLiteral("Funda");
    d.productType = QStringLiteral("variable");
    EXPECT_EQ(contentRefusal(d), QStringLiteral("Agregue al menos un grupo de opciones."));
    ProductVariationGroupDraft group;
    group.name = QStringLiteral("  ");
    // The group name and its only option are both blank; the message about the group name shows
    // that it is checked before the options.
    group.variants = {variant(std::nullopt, "")};
    d.variationGroups = {group};
    EXPECT_EQ(contentRefusal(d), QStringLiteral("Escriba el nombre de cada grupo de opciones."));
    d.variationGroups[0].name = QStringLiteral("Color");
    EXPECT_EQ(contentRefusal(d), QStringLiteral("Cada grupo debe tener al menos una opción con nombre."));
    d.variationGroups[0].variants.clear();
    EXPECT_EQ(contentRefusal(d), QStringLiteral("Cada grupo debe tener al menos una opción con nombre."));
    d.variationGroups[0].variants = {variant(std::nullopt, "Rojo")};
    EXPECT_FALSE(contentRefusal(d));

    // The locations come from the chosen set first, then from the single locationId, then from the
    // known location passed in. With none of these the list is empty.
    ProductDraft places;
    EXPECT_TRUE(locationList(places, {}).isEmpty());
    EXPECT_EQ(locationList(places, {ProductNamed{6, "Sur", 0}}), QList<qint64>{6});
    places.locationId = 9;
    EXPECT_EQ(locationList(places, {ProductNamed{6, "Sur", 0}}), QList<qint64>{9});
    places.locationIds = {4, 2};
    EXPECT_EQ(locationList(places, {}), (QList<qint64>{2, 4}));
}

TEST(PriceCalculatorTest, TheLinkedPricesWithATwentyFivePercentTax)
{
    using PriceCalculator::Field;
    // The order is purchase, purchase with tax, profit, sale, sale with tax. Only the 20% profit
    // is set, so a typed purchase price fills in the rest.
    const ProductPrices start{0, 0, 20, 0, 0};
    // 100 × 1.25 = 125 with tax; 100 × 1.20 = 120 for the sale, and 120 × 1.25 = 150 with tax.
    ProductPrices p = PriceCalculator::recalculate(start, Field::purchase, 100, 25, false);
    EXPECT_EQ(p, (ProductPrices{100, 125, 20, 120, 150}));
    // The last argument says that the typed purchase price includes tax: 125 / 1.25 = 100, and the
    // rest follows as above.
    EXPECT_EQ(PriceCalculator::recalculate(start, Field::purchase, 125, 25, true), p);
    p = PriceCalculator::recalculate(p, Field::profit, 50, 25, false);
    EXPECT_EQ(p.sale, 150);
    EXPECT_EQ(p.saleTax, 187.5);
    // A typed sale keeps the purchase price and moves the margin: 140 over 100 is 40%. It comes
    // from a division, hence the comparison with tolerance.
    p = PriceCalculator::recalculate(p, Field::sale, 140, 25, false);
    EXPECT_EQ(p.saleTax, 175);
    EXPECT_DOUBLE_EQ(p.profit, 40);
    // Worked backwards from the price with tax: 200 / 1.25 = 160, which is 60% over 100.
    p = PriceCalculator::recalculate(p, Field::saleTax, 200, 25, false);
    EXPECT_EQ(p.sale, 160);
    EXPECT_DOUBLE_EQ(p.profit, 60);

    // No purchase price with tax: the margin works from the purchase price times the tax.
    EXPECT_EQ(PriceCalculator::recalculate({100, 0, 25, 0, 0}, Field::profit, 20, 25, false).saleTax, 150);
    // No purchase price: a typed sale leaves the margin.
    EXPECT_EQ(PriceCalculator::recalculate({0, 0, 33, 0, 0}, Field::sale, 10, 25, false).profit, 33);
    // A negative rate counts as none.
    EXPECT_EQ(PriceCalculator::recalculate(start, Field::purchase, 10, -5, false).purchaseTax, 10);
}

TEST(PriceCalculatorTest, PriceTextInTheUsersLocaleOrWithAPoint)
{
    const QLocale comma(QLocale::Spanish, QLocale::Spain);
    EXPECT_EQ(PriceCalculator::parse(QStringLiteral("12,5"), comma), 12.5);
    EXPECT_EQ(PriceCalculator::parse(QStringLiteral("12.5"), QLocale::c()), 12.5);
    EXPECT_EQ(PriceCalculator::parse(QStringLiteral(" 7 "), comma), 7);
    EXPECT_FALSE(PriceCalculator::parse(QStringLiteral("doce"), comma));
    EXPECT_FALSE(PriceCalculator::parse(QString(), comma));
    // Shown with a point, as the labels write prices, whatever the locale.
    EXPECT_EQ(PriceCalculator::parse(QStringLiteral("12,5"), QLocale::c()), 12.5);
    EXPECT_EQ(PriceCalculator::format(187.5, comma), QStringLiteral("187.5"));
    // No thousands separator either, so the text can be read back without taking a grouping point
    // for a decimal one.
    EXPECT_EQ(PriceCalculator::format(1500, comma), QStringLiteral("1500"));
    // The comma locale's table: 100 typed as "100" and "1,5" margins.
    const auto typed = PriceCalculator::parse(QStringLiteral("100"), comma);
    // Stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(typed);
    EXPECT_EQ(PriceCalculator::recalculate({0, 0, 20, 0, 0}, PriceCalculator::Field::purchase, *typed, 25, false),
              (ProductPrices{100, 125, 20, 120, 150}));
}
