/*
 * Registers the report routes on the fake server and computes their figures at request time from
 * lists held by pointer. Most handlers take the same path: rangeOf reads the days asked,
 * salesBetween or between picks the records, their "final_total" is summed, and the sums are
 * rounded and laid out in that report's shape. Purchases and expenses come from the lists given to
 * useBooks, or else are fixed shares of the sales. The handlers capture `this`, so the shop and
 * its lists must outlive the requests.
 */
#include "ReportsShop.h"

#include "FakeBackend.h"

#include <QDateTime>
#include <QJsonArray>
#include <QMap>

#include <cmath>

namespace orbel::test {

namespace {

// Rounds to cents, with halves going away from zero: 12.346 becomes 12.35.
double round2(double v)
{
    return std::round(v * 100) / 100;
}

// The sum is left unrounded, so callers round once at the end rather than per record.
double booksTotal(const QList<QJsonObject>& records)
{
    double total = 0;
    for (const QJsonObject& record : records)
        total += record.value("final_total").toDouble();
    return total;
}

// Reads only the first ten characters, so "2025-03-04 10:30:00" gives 4 March 2025. A missing or
// malformed date gives an invalid QDate, which the range filters drop.
QDate dayOf(const QJsonObject& sale)
{
    return QDate::fromString(sale.value("transaction_date").toString().left(10), QStringLiteral("yyyy-MM-dd"));
}

struct Range
{
    QDate from;
    QDate to;
};

// Missing or unreadable days fall back to the month up to today. The end is settled first because
// the default start is counted back from it: only end_date=2025-03-15 gives 2025-02-15 to
// 2025-03-15. A start after the end is not swapped and simply matches no record.
Range rangeOf(const FakeBackend::Request& request)
{
    const QDate today = QDate::currentDate();
    QDate from = QDate::fromString(request.queryValue("start_date").value_or(QString()), QStringLiteral("yyyy-MM-dd"));
    QDate to = QDate::fromString(request.queryValue("end_date").value_or(QString()), QStringLiteral("yyyy-MM-dd"));
    if (!to.isValid())
        to = today;
    if (!from.isValid())
        from = to.addMonths(-1);
    return {from, to};
}

// The endpoint is built from the id ("stock" gives "/reports/stock/"), so the id must equal the
// last part of a route registered in the constructor.
QJsonObject entry(const char* id, const char* title, const char* icon)
{
    return QJsonObject{{"id", id}, {"title", title}, {"icon", icon}, {"endpoint", QStringLiteral("/reports/%1/").arg(id)}};
}

} // namespace

ReportsShop::ReportsShop(FakeBackend& server, const QList<QJsonObject>* sales)
    : m_server(server)
    , m_sales(sales)
{
    m_server.on("GET", "reports/catalog", [](const FakeBackend::Request&) { return FakeBackend::Reply::json(catalogue()); });

    m_server.on("GET", "reports/sales-per-day", [this](const FakeBackend::Request& request) {
        const Range range = rangeOf(request);
        QMap<QDate, std::pair<double, int>> days;
        QMap<QDate, double> bought;
        // Puts in each day with zeros first, so a day without sales still gets a row. At most 400
        // days are filled in this way, which bounds the reply for a very wide range; a later day
        // then gets a row only if it has a sale.
        for (QDate d = range.from; d <= range.to && days.size() < 400; d = d.addDays(1))
            days.insert(d, {0.0, 0});
        for (const QJsonObject& sale : salesBetween(range.from, range.to)) {
            auto& day = days[dayOf(sale)];
            day.first += sale.value("final_total").toDouble();
            day.second += 1;
        }
        // Purchases are summed in a map of their own, so they never change the document count,
        // which is for sales only.
        if (m_purchases) {
            for (const QJsonObject& purchase : between(*m_purchases, range.from, range.to))
                bought[dayOf(purchase)] += purchase.value("final_total").toDouble();
        }
        QJsonArray rows;
        // QMap iterates by key, so the rows run from the oldest day to the newest. With a purchase
        // list, a day without purchases reads 0; without the list, purchases are 62 % of the day's
        // sales, so 100 sold shows 62 bought.
        for (auto it = days.cbegin(); it != days.cend(); ++it)
            rows.append(QJsonArray{it.key().toString(QStringLiteral("yyyy-MM-dd")), round2(it->first),
                                   round2(m_purchases ? bought.value(it.key()) : it->first * 0.62), it->second});
        return FakeBackend::Reply::json(
            QJsonObject{{"columns", QJsonArray{"fecha", "total_sell", "total_purchase", "documentos"}}, {"rows", rows}});
    });

    m_server.on("GET", "reports/profit-loss", [this](const FakeBackend::Request& request) {
        const Range range = rangeOf(request);
        double sell = 0;
        QMap<QString, double> byContact;
        for (const QJsonObject& sale : salesBetween(range.from, range.to)) {
            const double total = sale.value("final_total").toDouble();
            sell += total;
            // Sales without a contact name are added up together under the empty name.
            byContact[sale.value("contact_name").toString()] += total;
        }
        // For sales of 1000 without an expense list: cost 580, expenses 120, gross 420, net 300.
        // Cost and expenses are rounded before they are subtracted, so gross and net agree with
        // the figures shown next to them.
        const double cogs = round2(sell * 0.58);
        const double expense = round2(m_expenses ? booksTotal(between(*m_expenses, range.from, range.to)) : sell * 0.12);
        const double gross = round2(sell - cogs);
        const double net = round2(gross - expense);
        // The margin is a percentage of sales (300 of 1000 is 30) and is left unrounded. A range
        // without sales gives 0 instead of a division by zero; gross_margin below has the same
        // guard.
        const double margin = sell > 0 ? net / sell * 100 : 0;
        QJsonArray contacts;
        // The 42 % gross profit per contact is what the 58 % cost leaves, so the contacts add up
        // to the overall gross, apart from rounding. Rows are sorted by contact name.
        for (auto it = byContact.cbegin(); it != byContact.cend(); ++it)
            contacts.append(QJsonArray{it.key(), "Cliente", round2(it.value() * 0.42), round2(it.value())});
        // The same figures are sent several ways: as rows, summary, sections and breakdowns. The
        // product breakdown is made up: its three rows split the gross profit 30, 20 and 50 %, so
        // a gross of 420 gives 126, 84 and 210. Its units and amounts are sent as text, while the
        // contact rows carry numbers.
        return FakeBackend::Reply::json(QJsonObject{
            {"columns", QJsonArray{"concepto", "valor"}},
            {"rows", QJsonArray{QJsonArray{"total_sell", round2(sell)}, QJsonArray{"cogs", cogs},
                                QJsonArray{"total_expense", expense}, QJsonArray{"net_profit", net}}},
            {"summary", QJsonObject{{"net_profit", net}, {"net_margin", margin}, {"total_sell", round2(sell)},
                                    {"cogs", cogs}, {"gross_profit", gross}, {"gross_margin", sell > 0 ? gross / sell * 100 : 0},
                                    {"total_expense", expense}}},
            {"sections", QJsonArray{
                QJsonObject{{"id", "income"}, {"title", "Ingresos"},
                            {"rows", QJsonArray{QJsonObject{{"label", "Ventas"}, {"value", round2(sell)}},
                                                QJsonObject{{"label", "Recuperado"}, {"value", round2(sell * 0.01)}}}}},
                QJsonObject{{"id", "costs"}, {"title", "Costos"},
                            {"rows", QJsonArray{QJsonObject{{"label", "Costo de ventas"}, {"value", cogs}},
                                                QJsonObject{{"label", "Gastos"}, {"value", expense}}}}}}},
            {"breakdowns", QJsonArray{
                QJsonObject{{"id", "contacts"}, {"title", "Por cliente"},
                            {"columns", QJsonArray{"Cliente", "Tipo", "Ganancia bruta", "Ventas"}}, {"rows", contacts}},
                QJsonObject{{"id", "products"}, {"title", "Por producto"},
                            {"columns", QJsonArray{"Producto", "Categoría", "Unidades", "Ganancia bruta"}},
                            {"rows", QJsonArray{QJsonArray{"Cable USB-C", "Accesorios", "42", QString::number(round2(gross * 0.3))},
                                                QJsonArray{"Funda silicona", "Accesorios", "31", QString::number(round2(gross * 0.2))},
                                                QJsonArray{"Cargador 20W", "Energía", "18", QString::number(round2(gross * 0.5))}}}}}}});
    });

    m_server.on("GET", "reports/purchase-sale", [this](const FakeBackend::Request& request) {
        const Range range = rangeOf(request);
        double sell = 0;
        for (const QJsonObject& sale : salesBetween(range.from, range.to))
            sell += sale.value("final_total").toDouble();
        // Stays a share of the sales until a purchase list is set, so both sides of the comparison
        // are 0 for a range without sales.
        const double purchase = round2(m_purchases ? booksTotal(between(*m_purchases, range.from, range.to)) : sell * 0.64);
        // Returns are 2 % of purchases and 1 % of sales, and the overall difference is net of
        // them. Sales of 1000 without a purchase list give purchases of 640, returns of 12.80 and
        // 10, and a difference of 990 - 627.20 = 362.80. Dues are 64 and 50, so due_difference is
        // -14: it goes negative when more is owed on purchases than on sales. Dividing by 1.07
        // takes a 7 % tax out of a total, so 107 gives 100.
        return FakeBackend::Reply::json(QJsonObject{
            {"columns", QJsonArray{"concepto", "compras", "ventas"}},
            {"rows", QJsonArray{QJsonArray{"Total con impuesto", purchase, round2(sell)},
                                QJsonArray{"Devoluciones", round2(purchase * 0.02), round2(sell * 0.01)}}},
            {"comparison", QJsonObject{
                {"purchase", QJsonObject{{"total_exc_tax", round2(purchase / 1.07)}, {"total_inc_tax", purchase},
                                         {"return_inc_tax", round2(purchase * 0.02)}, {"due", round2(purchase * 0.1)}}},
                {"sale", QJsonObject{{"total_exc_tax", round2(sell / 1.07)}, {"total_inc_tax", round2(sell)},
                                     {"return_inc_tax", round2(sell * 0.01)}, {"due", round2(sell * 0.05)}}},
                {"overall", QJsonObject{{"difference", round2(sell * 0.99 - purchase * 0.98)},
                                        {"due_difference", round2(sell * 0.05 - purchase * 0.1)}}}}}});
    });

    // Ignores the dates asked and captures nothing: the reply is the same for each request.
    m_server.on("GET", "reports/stock", [](const FakeBackend::Request&) {
        QJsonArray rows;
        const char* const names[] = {"Cable USB-C", "Funda silicona", "Cargador 20W", "Protector de pantalla",
                                     "Audífonos", "Batería externa", "Soporte de auto", "Adaptador HDMI"};
        // The bound must match the number of names above. Values follow from the index: SKUs run
        // from "00120" to "00127", stock from 5 to 54 and prices from 4.50 to 27.25, and the
        // category alternates.
        for (int i = 0; i < 8; ++i)
            rows.append(QJsonObject{{"id", i + 1},
                                    {"product", names[i]},
                                    {"sku", QStringLiteral("00%1").arg(120 + i)},
                                    {"category", i % 2 ? "Accesorios" : "Energía"},
                                    {"location_name", "Tienda Central"},
                                    {"stock", 5 + i * 7},
                                    {"unit_price", 4.5 + i * 3.25},
                                    {"product_id", i + 1},
                                    {"created_at", "2025-01-01 00:00:00"}});
        return FakeBackend::Reply::json(QJsonObject{{"data", rows}});
    });

    m_server.on("GET", "reports/expense", [this](const FakeBackend::Request& request) {
        const Range range = rangeOf(request);
        if (m_expenses) {
            // One figure per category, as the Gastos section files them.
            QMap<QString, std::pair<double, int>> byCategory;
            for (const QJsonObject& expense : between(*m_expenses, range.from, range.to)) {
                // The nested category object is tried first, then the flat name. The fallback text
                // is used only when the flat value is not a string, so an empty string stays an
                // empty label.
                QString name = expense.value("expense_category").toObject().value("name").toString();
                if (name.isEmpty())
                    name = expense.value("expense_category_name").toString(QStringLiteral("Sin categoría"));
                auto& category = byCategory[name];
                category.first += expense.value("final_total").toDouble();
                category.second += 1;
            }
            QJsonArray metrics;
            // One metric per category, sorted by name. A range without expenses gives an empty
            // list, not the made-up figures below.
            for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it)
                metrics.append(QJsonObject{{"label", it.key()}, {"value", round2(it->first)},
                                           {"subtitle", QStringLiteral("%1 gastos").arg(it->second)}});
            return FakeBackend::Reply::json(QJsonObject{{"metrics", metrics}});
        }
        double sell = 0;
        for (const QJsonObject& sale : salesBetween(range.from, range.to))
            sell += sale.value("final_total").toDouble();
        // Rent stays 450 even when nothing was sold; services and transport follow the sales. The
        // entries are deliberately uneven: the third has no subtitle and the last has no value
        // either, so a reader of this reply has to cope with missing keys.
        return FakeBackend::Reply::json(QJsonObject{{"metrics", QJsonArray{
            QJsonObject{{"label", "Alquiler"}, {"value", 450}, {"subtitle", "Local principal"}},
            QJsonObject{{"label", "Servicios"}, {"value", round2(sell * 0.04)}, {"subtitle", "Luz, agua e Internet"}},
            QJsonObject{{"label", "Transporte"}, {"value", round2(sell * 0.02)}},
            QJsonObject{{"label", "Sin detalle"}}}}});
    });

    m_server.on("GET", "reports/register", [this](const FakeBackend::Request& request) {
        const Range range = rangeOf(request);
        double sell = 0;
        const QList<QJsonObject> sales = salesBetween(range.from, range.to);
        for (const QJsonObject& sale : sales)
            sell += sale.value("final_total").toDouble();
        // Cash and card split the total 70 to 30, so sales of 200 give 140 and 60. The count
        // covers the range's final sales, whatever their payment method. This reply holds one
        // object under "data" instead of rows.
        return FakeBackend::Reply::json(QJsonObject{{"success", true},
                                                    {"data", QJsonObject{{"total_sell", round2(sell)},
                                                                         {"total_cash", round2(sell * 0.7)},
                                                                         {"total_card", round2(sell * 0.3)},
                                                                         {"cash_count", int(sales.size())},
                                                                         {"estado", "Cerrada"}}}});
    });

    m_server.on("GET", "reports/sales-rep", [this](const FakeBackend::Request& request) {
        const Range range = rangeOf(request);
        QMap<QString, std::pair<double, int>> reps;
        for (const QJsonObject& sale : salesBetween(range.from, range.to)) {
            // Indexing the map creates a zeroed entry at a representative's first sale, so one
            // without sales in the range gets no row.
            auto& rep = reps[representative(sale)];
            rep.first += sale.value("final_total").toDouble();
            rep.second += 1;
        }
        QJsonArray rows;
        for (auto it = reps.cbegin(); it != reps.cend(); ++it)
            rows.append(QJsonArray{it.key(), round2(it->first), QStringLiteral("%1 ventas").arg(it->second)});
        return FakeBackend::Reply::json(
            QJsonObject{{"columns", QJsonArray{"representante", "total_sell", "documentos"}}, {"rows", rows}});
    });
}

// Keeps the pointers without copying, and the handlers test them on each request, so this may be
// called after the routes are registered. Either may be null: that side then goes back to being a
// share of the sales.
void ReportsShop::useBooks(const QList<QJsonObject>* purchases, const QList<QJsonObject>* expenses)
{
    m_purchases = purchases;
    m_expenses = expenses;
}

// Both end days are included and the list's order is kept. A record without a readable date is
// left out whatever the range.
QList<QJsonObject> ReportsShop::between(const QList<QJsonObject>& list, const QDate& from, const QDate& to)
{
    QList<QJsonObject> out;
    for (const QJsonObject& record : list) {
        const QDate day = dayOf(record);
        if (day.isValid() && day >= from && day <= to)
            out.append(record);
    }
    return out;
}

QJsonObject ReportsShop::catalogue()
{
    return QJsonObject{{"groups", QJsonArray{
        QJsonObject{{"title", "Ventas"},
                    {"reports", QJsonArray{entry("profit-loss", "Profit / Loss", "chart.line.uptrend.xyaxis"),
                                           entry("sales-per-day", "Ventas por día", "chart.bar"),
                                           entry("purchase-sale", "Purchase & Sale", "arrow.left.arrow.right"),
                                           entry("sales-rep", "Sales representative", "person")}}},
        QJsonObject{{"title", "Operación"},
                    {"reports", QJsonArray{entry("stock", "Stock", "shippingbox.fill"),
                                           entry("expense", "Expense", "banknote.fill"),
                                           entry("register", "Register", "creditcard.fill")}}}}}};
}

// Reads the list through m_sales without a check, so the pointer given to the constructor must not
// be null.
QList<QJsonObject> ReportsShop::salesBetween(const QDate& from, const QDate& to) const
{
    // The books count final sales only, as the sales section lists them:
    // drafts, quotations and held sales are no sales yet.
    QList<QJsonObject> out;
    for (const QJsonObject& sale : *m_sales) {
        const QDate day = dayOf(sale);
        // Going through QVariant accepts 1, "1" and true alike. The flag needs its own test
        // because a held sale can still have the status "final".
        const bool held = sale.value("is_suspend").toVariant().toInt() == 1;
        // A sale without a "status" counts as final, so minimal records need only a date and a
        // total.
        const bool final = sale.value("status").toString(QStringLiteral("final")) == QLatin1String("final");
        if (day.isValid() && day >= from && day <= to && final && !held)
            out.append(sale);
    }
    return out;
}

// The credit follows from the id alone, so a sale keeps its representative between requests: 8104
// % 3 is 1, which gives Luis Batista. A missing id reads as 0, the first name. Ids must not be
// negative, as the remainder is used as an index.
QString ReportsShop::representative(const QJsonObject& sale)
{
    static const char* const names[] = {"Ana Quintero", "Luis Batista", "Marta Rivas"};
    return QString::fromLatin1(names[sale.value("id").toInteger() % 3]);
}

} // namespace orbel::test
