/*
 * Checks a product draft and turns it into the JSON object of a save, using only its arguments and
 * no shared state. A save first asks contentRefusal() and numberRefusal(), whose texts can be
 * shown to the user, then passes the result of locationList() to body(). The order matters because
 * body() refuses nothing: a number it can't read is simply left out. Optional parts such as ids,
 * pictures and number fields are mostly omitted when unset rather than sent as null or zero.
 */
#include "catalog/ProductPayload.h"

#include "core/DisplayFormat.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace ProductPayload {

namespace {

// A QSet has no fixed order, so sorting makes the same selection give the same array; {7, 3}
// becomes [3, 7]. body() also relies on the first element being the lowest id.
QJsonArray ascending(const QSet<qint64>& ids)
{
    QList<qint64> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    QJsonArray out;
    for (qint64 id : sorted)
        out.append(id);
    return out;
}

// The variation's own server id is not in the object. For an existing variation, body() uses that
// id as the key the object is stored under.
QJsonObject variationPayload(const ProductVariantDraft& v)
{
    QJsonObject o{{"value", v.value.trimmed()},
                  {"sub_sku", v.sku.trimmed()},
                  {"default_purchase_price", v.purchasePrice},
                  {"dpp_inc_tax", v.purchasePriceIncTax},
                  {"profit_percent", v.profitPercent},
                  {"default_sell_price", v.sellPrice},
                  {"sell_price_inc_tax", v.sellPriceIncTax}};
    if (v.templateValueId)
        o.insert("variation_value_id", *v.templateValueId);
    if (v.imageBase64 && !v.imageBase64->isEmpty())
        o.insert("image_base64", *v.imageBase64);
    return o;
}

// Pairs a field of the draft with the label its refusal shows. The pointer to member lets
// numberRefusal() check the fields in one loop.
struct NumberField {
    const char* label;
    QString ProductDraft::*field;
};

// The order decides which field is named when several are unreadable. These are the fields body()
// passes through normalisedNumber(); a new one belongs in both places, otherwise an unreadable
// entry would be dropped without a word.
const NumberField kNumberFields[] = {{"Cantidad de alerta", &ProductDraft::alertQty},
                                     {"Peso", &ProductDraft::weight},
                                     {"Periodo de caducidad", &ProductDraft::expiryPeriod},
                                     {"Tiempo de preparación (min)", &ProductDraft::preparationMinutes}};

} // namespace

std::optional<QString> contentRefusal(const ProductDraft& draft)
{
    if (draft.name.trimmed().isEmpty())
        return QStringLiteral("El nombre es obligatorio.");
    // A product that is not variable needs no more than a name, so its variation groups are not
    // looked at even if the draft still holds some.
    if (draft.productType != QLatin1String("variable"))
        return std::nullopt;
    if (draft.variationGroups.isEmpty())
        return QStringLiteral("Agregue al menos un grupo de opciones.");
    for (const ProductVariationGroupDraft& group : draft.variationGroups) {
        if (group.name.trimmed().isEmpty())
            return QStringLiteral("Escriba el nombre de cada grupo de opciones.");
        // all_of is true for an empty list, so the separate isEmpty() test is what refuses a group
        // without options.
        const bool named = !group.variants.isEmpty()
            && std::all_of(group.variants.begin(), group.variants.end(),
                           [](const ProductVariantDraft& v) { return !v.value.trimmed().isEmpty(); });
        if (!named)
            return QStringLiteral("Cada grupo debe tener al menos una opción con nombre.");
    }
    return std::nullopt;
}

// The order is significant: body() sends the first id as "location_id". With 5 and 2 selected the
// result is [2, 5] and 2 goes out as the location, even if the draft's main location is 5.
QList<qint64> locationList(const ProductDraft& draft, const QList<ProductNamed>& locations)
{
    QList<qint64> out(draft.locationIds.begin(), draft.locationIds.end());
    std::sort(out.begin(), out.end());
    if (!out.isEmpty())
        return out;
    if (draft.locationId != 0)
        return {draft.locationId};
    // An id of 0 stands for no location, and only the first entry is considered.
    if (!locations.isEmpty() && locations.first().id != 0)
        return {locations.first().id};
    return {};
}

// The result has three states that callers must keep apart: an empty text for a blank field, a
// number as text, and no value for unreadable input.
std::optional<QString> normalisedNumber(const QString& typed, const QLocale& locale)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return QString();
    // "inf" and "nan" read as no number: no quantity the server can keep.
    const std::optional<double> value = DisplayFormat::parseAmount(text);
    if (!value)
        return std::nullopt;
    // The C locale writes a point whatever the user's language, and the shortest form drops
    // needless digits: a value of 12.50 is sent as "12.5".
    return QLocale::c().toString(*value, 'g', QLocale::FloatingPointShortest);
}

std::optional<QString> numberRefusal(const ProductDraft& draft, const QLocale& locale)
{
    for (const NumberField& f : kNumberFields) {
        // Tests whether there is a value, not whether the text is empty, so a blank field passes.
        if (!normalisedNumber(draft.*(f.field), locale))
            return QStringLiteral("«%1» debe ser un número.").arg(QString::fromUtf8(f.label));
    }
    return std::nullopt;
}

QJsonObject body(const ProductDraft& draft, const QList<qint64>& locations, const QLocale& locale)
{
    QJsonArray locationArray;
    for (qint64 id : locations)
        locationArray.append(id);
    QJsonObject b{{"name", draft.name.trimmed()},
                  {"location_id", locations.isEmpty() ? 0 : locations.first()},
                  {"product_locations", locationArray},
                  {"barcode_type", draft.barcodeType},
                  {"type", draft.productType},
                  {"enable_stock", draft.enableStock ? 1 : 0},
                  {"enable_sr_no", draft.enableSrNo ? 1 : 0},
                  {"not_for_selling", draft.notForSelling ? 1 : 0},
                  {"tax_type", draft.taxType},
                  {"woocommerce_disable_sync", draft.disableWebshopSync ? 1 : 0}};

    // Single products carry their prices and SKU at the top level; variable ones carry them inside
    // each variation.
    if (draft.productType != QLatin1String("variable")) {
        b.insert("single_dpp", draft.purchasePrice);
        b.insert("single_dpp_inc_tax", draft.purchasePriceIncTax);
        b.insert("profit_percent", draft.profitPercent);
        b.insert("single_dsp", draft.sellPrice);
        b.insert("single_dsp_inc_tax", draft.sellPriceIncTax);
        b.insert("sku", draft.sku);
        if (draft.variationId != 0)
            b.insert("variation_id", draft.variationId);
    } else {
        b.insert("sku_type", "manual");
        QJsonArray added;
        QJsonObject edited;
        for (const ProductVariationGroupDraft& group : draft.variationGroups) {
            QJsonObject g{{"name", group.name.trimmed()}};
            if (group.templateId)
                g.insert("variation_template_id", *group.templateId);
            // A group counts as an edit only when both it and the product have a server id.
            // Otherwise the whole group is sent as new, including variants that hold a server id,
            // which is then not sent.
            if (!group.serverId || !draft.id) {
                QJsonArray variations;
                for (const ProductVariantDraft& v : group.variants)
                    variations.append(variationPayload(v));
                g.insert("variations", variations);
                added.append(g);
            } else {
                QJsonObject existing;
                QJsonArray fresh;
                for (const ProductVariantDraft& v : group.variants) {
                    // Known variants are keyed by id and new ones listed. Group 4 with variant 12
                    // and one new variant becomes "4": {"variations_edit": {"12": …},
                    // "variations": […]} under "product_variation_edit".
                    if (v.serverId)
                        existing.insert(QString::number(*v.serverId), variationPayload(v));
                    else
                        fresh.append(variationPayload(v));
                }
                g.insert("variations_edit", existing);
                g.insert("variations", fresh);
                edited.insert(QString::number(*group.serverId), g);
            }
        }
        b.insert("product_variation", added);
        if (!edited.isEmpty())
            b.insert("product_variation_edit", edited);
        // The numbers are positions in the draft, counted over new and edited groups alike, not
        // positions in "product_variation". A picture on the first variant of the second group
        // goes under "variation_images_1_0".
        for (qsizetype gi = 0; gi < draft.variationGroups.size(); ++gi) {
            const auto& variants = draft.variationGroups.at(gi).variants;
            for (qsizetype vi = 0; vi < variants.size(); ++vi) {
                const auto& picture = variants.at(vi).imageBase64;
                if (picture && !picture->isEmpty())
                    b.insert(QStringLiteral("variation_images_%1_%2").arg(gi).arg(vi), *picture);
            }
        }
    }

    const std::pair<const char*, qint64> ids[] = {{"unit_id", draft.unitId},         {"brand_id", draft.brandId},
                                                  {"category_id", draft.categoryId}, {"sub_category_id", draft.subCategoryId},
                                                  {"tax", draft.taxId},              {"warranty_id", draft.warrantyId}};
    // 0 means nothing chosen, and the key is then left out.
    for (const auto& [key, id] : ids) {
        if (id != 0)
            b.insert(QLatin1String(key), id);
    }
    if (!draft.subUnitIds.isEmpty()) {
        const QJsonArray units = ascending(draft.subUnitIds);
        b.insert("secondary_unit_id", units.first());
        b.insert("sub_unit_ids", units);
    }
    // Unreadable text falls back to empty here and so vanishes from the body, which is why
    // numberRefusal() must have passed first.
    const auto number = [&](const QString& typed) { return normalisedNumber(typed, locale).value_or(QString()); };
    if (const QString alert = number(draft.alertQty); !alert.isEmpty())
        b.insert("alert_quantity", alert);
    if (const QString weight = number(draft.weight); !weight.isEmpty())
        b.insert("weight", weight);
    // The period's unit means nothing without a number, so the two are sent together or not at
    // all.
    if (const QString expiry = number(draft.expiryPeriod); !expiry.isEmpty()) {
        b.insert("expiry_period", expiry);
        b.insert("expiry_period_type", draft.expiryPeriodType);
    }
    if (const QString minutes = number(draft.preparationMinutes); !minutes.isEmpty())
        b.insert("preparation_time_in_minutes", minutes);
    if (!draft.dgiCpbs.isEmpty())
        b.insert("dgi_cpbs", draft.dgiCpbs);
    // Keys count from 1 and keep their place when earlier fields are blank: with only the second
    // field filled, just "product_custom_field2" is sent.
    for (qsizetype k = 0; k < draft.customFields.size(); ++k) {
        if (!draft.customFields.at(k).isEmpty())
            b.insert(QStringLiteral("product_custom_field%1").arg(k + 1), draft.customFields.at(k));
    }
    if (!draft.description.isEmpty())
        b.insert("product_description", draft.description);
    if (draft.imageBase64 && !draft.imageBase64->isEmpty())
        b.insert("image_base64", *draft.imageBase64);
    return b;
}

} // namespace ProductPayload
