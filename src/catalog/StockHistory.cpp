#include "StockHistory.h"

#include "core/DisplayFormat.h"

#include "core/JSONValue.h"

#include <QHash>
#include <QJsonArray>

namespace StockHistory {

namespace {

double number(const QJsonObject& object, const char* key)
{
    return JSONValue::toDouble(object.value(QLatin1String(key)));
}

const QColor kSaleRed = QColor::fromRgbF(0.78f, 0.22f, 0.24f);
const QColor kPurchaseGreen = QColor::fromRgbF(0.14f, 0.48f, 0.34f);

bool containsAny(const QString& text, std::initializer_list<const char*> needles)
{
    for (const char* needle : needles) {
        if (text.contains(QLatin1String(needle)))
            return true;
    }
    return false;
}

QString typeOf(const QJsonObject& entry)
{
    return JSONValue::firstText(entry, {"type_label", "type"}).value_or(QStringLiteral("Movimiento"));
}

QString contactOf(const QJsonObject& entry)
{
    return JSONValue::firstText(entry, {"supplier_business_name", "contact_name"}).value_or(QStringLiteral("—"));
}

QString variantOf(const QJsonObject& entry, const QString& fallback)
{
    std::optional<QString> variant = JSONValue::firstText(entry, {"variation_name", "product_variation_name"});
    if (!variant) {
        const QJsonValue variation = entry.value(QLatin1String("variation"));
        if (variation.isObject())
            variant = JSONValue::textAt(variation.toObject(), "name");
    }
    return variant.value_or(fallback);
}

} // namespace

Reply read(const QJsonObject& reply, const QString& fallbackVariantName)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    const QJsonObject root = data.isObject() ? data.toObject() : reply;
    Reply out;
    const QJsonValue details = root.value(QLatin1String("stock_details"));
    if (details.isObject())
        out.details = details.toObject();
    const QJsonValue history = root.value(QLatin1String("stock_history"));
    const QJsonArray entries = history.isArray() ? history.toArray() : QJsonArray();
    out.moves.reserve(entries.size());
    // Types, contacts, variations, days and times repeat from move to move:
    // each move shares the text an earlier one holds, and its own copy goes
    // back to the allocator at once. A long history then takes a fraction of
    // the memory, and its first read (all of it fresh pages) is not much
    // slower than the later ones. The keys are views of the values' own
    // characters, which stay put while the table grows.
    QHash<QStringView, QString> texts;
    const auto shared = [&texts](QStringView text) -> QString {
        const auto found = texts.constFind(text);
        if (found != texts.cend())
            return *found;
        QString own = text.toString();
        texts.insert(QStringView(own), own);
        return own;
    };
    int position = 0;
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        StockMove move;
        move.id = ++position;
        move.typeLabel = shared(typeOf(object));
        move.qty = number(object, "quantity_change");
        move.stock = number(object, "stock");
        const QString date = JSONValue::textOr(object, "date");
        move.day = shared(dayOf(date));
        move.time = shared(timeOf(date));
        move.ref = JSONValue::textOr(object, "ref_no");
        move.contact = shared(contactOf(object));
        move.variantName = shared(variantOf(object, fallbackVariantName));
        out.moves.append(std::move(move));
    }
    return out;
}

double qtyIn(const QJsonObject& details)
{
    return number(details, "total_purchase") + number(details, "total_opening_stock")
        + number(details, "total_sell_return") + number(details, "total_purchase_transfer");
}

double qtyOut(const QJsonObject& details)
{
    return number(details, "total_sold") + number(details, "total_adjusted")
        + number(details, "total_purchase_return") + number(details, "total_sell_transfer");
}

QList<StockMoveDay> groupByDay(const QList<StockMove>& moves)
{
    QList<StockMoveDay> days;
    QHash<QStringView, qsizetype> indexOf;
    for (qsizetype n = 0; n < moves.size(); ++n) {
        const QStringView day = moves.at(n).day;
        auto found = indexOf.constFind(day);
        if (found == indexOf.cend()) {
            found = indexOf.insert(day, days.size());
            days.append(StockMoveDay{moves.at(n).day, {}});
        }
        days[*found].moves.append(n);
    }
    return days;
}

QStringView dayOf(QStringView date)
{
    return date.left(10);
}

QStringView timeOf(QStringView date)
{
    return date.size() >= 12 ? date.mid(11, 5) : QStringView();
}

StockMoveStyle moveStyle(const QString& typeLabel, double qty, const QColor& accent)
{
    const QString type = typeLabel.toLower();
    if (containsAny(type, {"vender", "venta", "sell"}))
        return {QStringLiteral("cart.fill"), kSaleRed};
    if (containsAny(type, {"compra", "purchase"}))
        return {QStringLiteral("shippingbox.fill"), kPurchaseGreen};
    if (containsAny(type, {"inicial", "opening"}))
        return {QStringLiteral("tray.full.fill"), accent};
    if (containsAny(type, {"ajuste", "adjust"}))
        return {QStringLiteral("slider.horizontal.3"), QColor(255, 149, 0)};
    if (containsAny(type, {"dev", "return"}))
        return {QStringLiteral("arrow.uturn.left.circle.fill"), QColor(175, 82, 222)};
    if (qty >= 0)
        return {QStringLiteral("arrow.down.circle.fill"), kPurchaseGreen};
    return {QStringLiteral("arrow.up.circle.fill"), kSaleRed};
}

QString signedQty(double qty)
{
    return (qty >= 0 ? QStringLiteral("+") : QString()) + DisplayFormat::quantity(qty);
}

} // namespace StockHistory
