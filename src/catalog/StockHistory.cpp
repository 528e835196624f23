/*
 * Turns a stock history reply into totals and a list of moves, and prepares the moves for display
 * by day, icon and signed quantity. read() finds the two parts of the reply and wraps the history
 * array in StockMoves, which at first works out only each move's day. The remaining fields are
 * read from the JSON when at() asks for a move. groupByDay() therefore needs only dayAt() and
 * returns positions, which the caller passes to at().
 */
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

// The match is case-sensitive and the needles are lower case, so the text must be lowered first,
// as moveStyle() does.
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

// Tries the two flat fields, then the name inside a nested "variation" object, and last the
// caller's fallback.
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

StockMove readMove(const QJsonObject& object, int id, const QString& day, const QString& fallbackVariantName)
{
    StockMove move;
    move.id = id;
    move.typeLabel = typeOf(object);
    move.qty = number(object, "quantity_change");
    move.stock = number(object, "stock");
    move.day = day;
    // timeOf() only views the text it is given, so toString() copies the time before the temporary
    // string is gone.
    move.time = timeOf(JSONValue::textOr(object, "date")).toString();
    move.ref = JSONValue::textOr(object, "ref_no");
    move.contact = contactOf(object);
    move.variantName = variantOf(object, fallbackVariantName);
    return move;
}

} // namespace

// The content may sit under "data" or at the top level. A part that is missing or of the wrong
// type keeps its default, so a reply without history gives no moves.
Reply read(const QJsonObject& reply, const QString& fallbackVariantName)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    const QJsonObject root = data.isObject() ? data.toObject() : reply;
    Reply out;
    const QJsonValue details = root.value(QLatin1String("stock_details"));
    if (details.isObject())
        out.details = details.toObject();
    const QJsonValue history = root.value(QLatin1String("stock_history"));
    if (history.isArray())
        out.moves = StockMoves(history.toArray(), fallbackVariantName);
    return out;
}

// Purchases 10, opening stock 5, customer returns 2 and transfers in 3 give 20.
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

// Days come in order of first appearance, and a day that returns later joins its first group:
// moves on A, A, B, A give A with 0, 1, 3 and B with 2. The hash keys view the strings owned by
// moves, which stay unchanged during the loop.
QList<StockMoveDay> groupByDay(const StockMoves& moves)
{
    QList<StockMoveDay> days;
    QHash<QStringView, qsizetype> indexOf;
    // Moves come mostly day by day: the day of the move before is tried first.
    qsizetype current = -1;
    for (qsizetype n = 0; n < moves.size(); ++n) {
        const QString& day = moves.dayAt(n);
        if (current < 0 || day != days.at(current).day) {
            auto found = indexOf.constFind(day);
            if (found == indexOf.cend()) {
                // The size before the append is the index the new day is about to get.
                found = indexOf.insert(day, days.size());
                days.append(StockMoveDay{day, {}});
            }
            current = *found;
        }
        days[current].moves.append(n);
    }
    return days;
}

// "YYYY-MM-DD HH:MM:SS" gives "YYYY-MM-DD"; a shorter text comes back whole. The result views the
// argument and must not outlive it.
QStringView dayOf(QStringView date)
{
    return date.left(10);
}

// Skips the ten date characters and the separator, so "YYYY-MM-DD HH:MM:SS" gives "HH:MM". A text
// of 11 characters or fewer has no time and gives an empty view.
QStringView timeOf(QStringView date)
{
    return date.size() >= 12 ? date.mid(11, 5) : QStringView();
}

// The first matching group wins, so the order of the tests matters: "Ajuste inicial" matches
// "inicial" before "ajuste" and gets the tray in the accent colour. The sign of qty decides only
// when no word matches, with zero counted as incoming.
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

StockMoves::StockMoves(const QList<StockMove>& moves)
    : m_read(moves)
{
}

// Keeps the array and records, for each entry that is an object, its position and its day. Entries
// A, null, A, B give m_positions 0, 2, 3, m_dayOf 0, 0, 1 and m_days A, B. The first two lists
// must grow together, since at() reads both with the same n.
StockMoves::StockMoves(const QJsonArray& entries, const QString& fallbackVariantName)
    : m_lazy(true)
    , m_entries(entries)
    , m_fallbackVariantName(fallbackVariantName)
{
    m_positions.reserve(entries.size());
    m_dayOf.reserve(entries.size());
    // Days repeat from move to move; most moves share the day of the one
    // before, so that one is tried before the table.
    QHash<QStringView, qint32> dayIndex;
    qint32 last = -1;
    for (qsizetype n = 0; n < entries.size(); ++n) {
        const QJsonValue entry = entries.at(n);
        if (!entry.isObject())
            continue;
        const QString date = JSONValue::textOr(entry.toObject(), "date");
        // This views date, which ends with the loop pass, so a new day is copied into m_days
        // before it is used as a key.
        const QStringView day = StockHistory::dayOf(date);
        if (last < 0 || day != QStringView(m_days.at(last))) {
            auto found = dayIndex.constFind(day);
            if (found == dayIndex.cend()) {
                m_days.append(day.toString());
                // The key views the list's own copy, which stays put.
                found = dayIndex.insert(QStringView(m_days.constLast()), qint32(m_days.size() - 1));
            }
            last = *found;
        }
        m_positions.append(qint32(n));
        m_dayOf.append(last);
    }
}

// In lazy mode the move is built anew on each call, so a caller that needs it repeatedly should
// keep the result. The id is n + 1, counted over the kept entries: with A, null, A, B, at(1) reads
// entry 2 and gives id 2.
StockMove StockMoves::at(qsizetype n) const
{
    if (!m_lazy)
        return m_read.at(n);
    return StockHistory::readMove(m_entries.at(m_positions.at(n)).toObject(), int(n + 1), m_days.at(m_dayOf.at(n)),
                                  m_fallbackVariantName);
}

// Reads no JSON. The reference points into this object, and groupByDay() relies on that for its
// keys.
const QString& StockMoves::dayAt(qsizetype n) const
{
    return m_lazy ? m_days.at(m_dayOf.at(n)) : m_read.at(n).day;
}
