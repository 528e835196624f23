#include "StockHistory.h"

#include "core/DisplayFormat.h"

#include "core/JSONValue.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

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
    // Types, contacts and variations repeat from move to move: each move
    // shares the text an earlier one holds, and its own copy goes back to
    // the allocator at once. A long history then takes a fraction of the
    // memory, and its first read (all of it fresh pages) is not slower than
    // the later ones.
    QSet<QString> texts;
    const auto shared = [&texts](QString& text) {
        const auto found = texts.constFind(text);
        if (found != texts.cend())
            text = *found;
        else
            texts.insert(text);
    };
    int position = 0;
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject())
            continue;
        StockMove move = readMove(entry.toObject(), ++position, fallbackVariantName);
        shared(move.typeLabel);
        shared(move.contact);
        shared(move.variantName);
        out.moves.append(std::move(move));
    }
    return out;
}

StockMove readMove(const QJsonObject& entry, int position, const QString& fallbackVariantName)
{
    StockMove move;
    move.id = position;
    move.typeLabel = JSONValue::firstText(entry, {"type_label", "type"}).value_or(QStringLiteral("Movimiento"));
    move.qty = number(entry, "quantity_change");
    move.stock = number(entry, "stock");
    move.date = JSONValue::textOr(entry, "date");
    move.ref = JSONValue::textOr(entry, "ref_no");
    move.contact =
        JSONValue::firstText(entry, {"supplier_business_name", "contact_name"}).value_or(QStringLiteral("—"));
    std::optional<QString> variant = JSONValue::firstText(entry, {"variation_name", "product_variation_name"});
    if (!variant) {
        const QJsonValue variation = entry.value(QLatin1String("variation"));
        if (variation.isObject())
            variant = JSONValue::textAt(variation.toObject(), "name");
    }
    move.variantName = variant.value_or(fallbackVariantName);
    return move;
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
    // Each day's list is sized before it is filled: a long history grew
    // every day's list again and again, copying its moves each time.
    QList<StockMoveDay> days;
    QHash<QStringView, qsizetype> indexOf;
    QList<qsizetype> dayOf;
    QList<qsizetype> sizes;
    dayOf.reserve(moves.size());
    for (const StockMove& move : moves) {
        const QStringView day = QStringView(move.date).left(10);
        auto found = indexOf.constFind(day);
        if (found == indexOf.cend()) {
            found = indexOf.insert(day, days.size());
            days.append(StockMoveDay{day.toString(), {}});
            sizes.append(0);
        }
        dayOf.append(*found);
        ++sizes[*found];
    }
    for (qsizetype n = 0; n < days.size(); ++n)
        days[n].moves.reserve(sizes.at(n));
    for (qsizetype n = 0; n < moves.size(); ++n)
        days[dayOf.at(n)].moves.append(moves.at(n));
    return days;
}

QString timeOf(const QString& date)
{
    return date.size() >= 12 ? date.mid(11, 5) : QString();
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
