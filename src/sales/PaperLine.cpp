#include "sales/PaperLine.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "core/StoredSaleFigures.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "ui/L10n.h"

QList<PaperLine> PaperLine::fromRecord(const QJsonObject& record)
{
    QList<PaperLine> out;
    const QJsonObject warranties = record.value(QStringLiteral("__warranties")).toObject();
    const QList<QJsonObject> entries = JSONValue::toArray(record.value(QStringLiteral("sell_lines")));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject& entry = entries.at(i);
        PaperLine line;
        line.id = JSONValue::toInt(entry.value(QStringLiteral("id"))).value_or(i);
        QString name = JSONValue::textAt(entry, "product_name").value_or(JSONValue::textAt(entry, "name").value_or(QString()));
        for (const char* nested : {"product", "variations"}) {
            const QJsonValue value = entry.value(QLatin1String(nested));
            if (name.isEmpty() && value.isObject())
                name = JSONValue::textAt(value.toObject(), "name").value_or(QString());
        }
        const std::optional<std::int64_t> variationId = JSONValue::toInt(entry.value(QStringLiteral("variation_id")));
        const std::optional<std::int64_t> productId = JSONValue::toInt(entry.value(QStringLiteral("product_id")));
        if (name.isEmpty() && variationId) {
            if (const auto item = AppDatabase::shared().catalogItem(*variationId))
                name = item->name;
        }
        if (name.isEmpty() && productId) {
            if (const auto item = AppDatabase::shared().catalogItemByProduct(*productId))
                name = item->name;
        }
        if (name.isEmpty() && productId)
            name = L10n::t(QStringLiteral("paper.productNo")).arg(*productId);
        if (name.isEmpty())
            name = L10n::t(QStringLiteral("paper.item"));
        // A name from the server as it may be shown (no bidi control turns
        // the line around), and so is its warranty's below.
        line.name = DisplayFormat::outsideName(name);
        // A figure the server did not give, or gave beyond what money can
        // be, is missing (NaN, shown "—"), and so is a total made from it.
        line.qty = JSONValue::toAmount(entry.value(QStringLiteral("quantity"))).value_or(qQNaN());
        // The price as sold; without it, the one worked out from the price
        // before its discount: a line given away is at 0, not its list price.
        const double withTax = JSONValue::toAmount(entry.value(QStringLiteral("unit_price_inc_tax"))).value_or(0.0);
        line.price = withTax > 0 ? withTax
                     : JSONValue::toAmount(entry.value(QStringLiteral("unit_price")))
                         ? StoredSaleFigures::line(entry).unitWithTax()
                         : qQNaN();
        line.lineTotal = line.qty * line.price;
        if (!JSONValue::isAmount(line.lineTotal))
            line.lineTotal = qQNaN();
        line.warranty = JSONValue::textAt(entry, "warranty_name").value_or(QString());
        if (line.warranty.isEmpty()) {
            if (const auto warrantyId = JSONValue::toInt(entry.value(QStringLiteral("warranty_id"))))
                line.warranty = warranties.value(QString::number(*warrantyId)).toString();
        }
        line.warranty = DisplayFormat::outsideName(line.warranty);
        out.append(line);
    }
    return out;
}

bool PaperLine::isReturnPayment(const QJsonObject& entry)
{
    const QJsonValue value = entry.value(QStringLiteral("is_return"));
    if (JSONValue::toInt(value) == 1)
        return true;
    if (JSONValue::toBool(value) == true)
        return true;
    const QString t = JSONValue::toString(value).value_or(QString()).toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes");
}
