/*
 * Sets up a fake shop for the client to run against: a guard that asks for a token, seeded
 * records, and routes that answer from them. The constructor registers the parts in a fixed order,
 * because later routes take over from earlier ones and the helper shops share lists and objects
 * made before them. Posted sales join the seeded ones in m_sales, which the sale list, the fiscal
 * queue and the reports share, while products and contacts for lookups sit in m_counter. Pairing
 * and login issue the tokens that the guard then looks for.
 */
#include "DevShop.h"

#include <cmath>

#include "support/CounterShop.h"
#include "support/SalesShop.h"
#include "support/SignatureShop.h"
#include "support/PanicShop.h"
#include "support/ReportsShop.h"
#include "support/RepairCatalogShop.h"
#include "support/ProductShop.h"
#include "support/CatalogHubShop.h"
#include "support/ContactsShop.h"
#include "support/PurchaseShop.h"
#include "support/FakeBackend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>

namespace orbel::dev {

using orbel::test::FakeBackend;

namespace {

// Sent with the signed-in user by the user/loggedin route.
const QStringList kPermissions = {
    "sell.view", "sell.create", "sell.update", "direct_sell.access", "product.view", "product.create",
    "product.update", "customer.view", "customer.create", "supplier.view", "purchase.view", "purchase.create",
    "expense.view", "expense.create", "repair.view", "repair.create", "profit_loss_report.view",
    "panic_analyzer.analyze", "panic_analyzer.view_history",
    "purchase_n_sell_report.view", "stock_report.view", "expense_report.view", "register_report.view",
    "sales_representative.view", "view_reports",
};

// Stocked at both locations, the branch a little short of the main shop:
// whichever location the counter opens on, its tiles can be sold.
QJsonObject variation(qint64 id, const QString& name, double price, double qty)
{
    // The price passed in includes tax, and the one without it is derived at 7%, the rate of the
    // tax that product() names: 10.70 becomes 10.00. The second location holds two pieces fewer
    // but at least one, so 10 gives 8 and 3 gives 1.
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"sub_sku", QStringLiteral("V%1").arg(id)},
                       {"default_sell_price", price / 1.07},
                       {"sell_price_inc_tax", price},
                       {"variation_location_details",
                        QJsonArray{QJsonObject{{"location_id", 1}, {"qty_available", qty}},
                                   QJsonObject{{"location_id", 2}, {"qty_available", std::max(1.0, qty - 2)}}}}};
}

// Builds the whole record from the index, so two calls with the same index give equal products;
// the product list and the counter's catalogue rely on this to agree. Index 6 is a single product
// at 17.00 with variation 60 and 9 in stock. Index 5 is a variable one at 14.75 with variations
// 50, 51 and 52.
QJsonObject product(int index)
{
    static const QStringList kNames = {"Cable USB-C", "Cargador 20W", "Funda silicona", "Protector de pantalla",
                                       "Audífonos", "Batería externa", "Soporte de auto", "Memoria microSD"};
    static const QStringList kColours = {"Negro", "Blanco", "Azul"};
    const qint64 id = index;
    const QString name = QStringLiteral("%1 %2").arg(kNames.at(index % kNames.size())).arg(index);
    // Runs from 3.50 to 28.25 and starts again after twelve products.
    const double price = 3.5 + (index % 12) * 2.25;
    QJsonArray variations;
    QString type = QStringLiteral("single");
    if (index % 5 == 0) {
        // Variable products: one variation per colour.
        type = QStringLiteral("variable");
        // The id is ten times the product's plus the colour's position, so the variations of two
        // products cannot share an id as long as there are at most ten colours.
        for (int c = 0; c < kColours.size(); ++c)
            variations.append(variation(id * 10 + c, kColours.at(c), price, 4 + c));
    } else {
        variations.append(variation(id * 10, QStringLiteral("DUMMY"), price, 3 + index % 9));
    }
    // As the business system sends a product: the ids the editor reads beside
    // the named objects the lists show, both naming entries of the shop's own
    // lists; a single product's code is its one variation's.
    const QJsonObject subCategory = index % kNames.size() == 0   ? QJsonObject{{"id", 12}, {"name", "Cables"}}
                                    : index % kNames.size() == 2 ? QJsonObject{{"id", 11}, {"name", "Fundas"}}
                                                                 : QJsonObject{};
    // A variable product has no single variation to take its code from, so it gets its own number
    // padded to four digits: product 5 is SKU0005, while product 6 is V60.
    QJsonObject record{
        {"id", id},
        {"name", name},
        {"type", type},
        {"sku", type == QLatin1String("single") ? QStringLiteral("V%1").arg(id * 10)
                                                : QStringLiteral("SKU%1").arg(id, 4, 10, QLatin1Char('0'))},
        {"enable_stock", 1},
        {"tax", 3},
        {"category_id", 1},
        {"category", QJsonObject{{"id", 1}, {"name", "Accesorios"}}},
        {"brand_id", DevShop::brandId},
        {"brand", QJsonObject{{"id", DevShop::brandId}, {"name", "Orbel"}}},
        {"unit_id", 1},
        {"unit", QJsonObject{{"id", 1}, {"actual_name", "Unidad"}, {"short_name", "Ud"}}},
        {"updated_at", "2025-03-01 10:00:00"},
        {"product_variations", QJsonArray{QJsonObject{{"name", type == "variable" ? "Color" : "DUMMY"},
                                                      {"variations", variations}}}},
    };
    // Products without a sub-category leave both keys out instead of sending empty values.
    if (!subCategory.isEmpty()) {
        record.insert("sub_category_id", subCategory.value("id"));
        record.insert("sub_category", subCategory);
    }
    return record;
}

// First names repeat after eight contacts and surnames after six, so a full name comes back after
// 24: indexes 0 and 24 share one and differ by id, 100 and 124. Each seventh contact, starting
// with index 0, is a supplier.
QJsonObject contact(int index)
{
    static const QStringList kFirst = {"Ana", "Luis", "María", "Carlos", "Sofía", "Jorge", "Elena", "Pedro"};
    static const QStringList kLast = {"Pérez", "Gómez", "Rodríguez", "Díaz", "Castillo", "Vega"};
    const QString name = QStringLiteral("%1 %2").arg(kFirst.at(index % kFirst.size()), kLast.at(index % kLast.size()));
    return QJsonObject{{"id", 100 + index},
                       {"name", name},
                       {"type", index % 7 == 0 ? "supplier" : "customer"},
                       {"contact_id", QStringLiteral("CO%1").arg(100 + index)},
                       {"mobile", QStringLiteral("6%1-%2").arg(100 + index).arg(1000 + index * 7)},
                       {"email", QStringLiteral("cliente%1@example.com").arg(index)}};
}

// Makes one paid cash sale whose figures follow from the index, so a restart gives the same ones.
// Index 10 gives id 5010, a total of 10.00 (370 modulo 180 is 10, halved and added to 5) and the
// time 10:10. Hours stay between 9 and 17.
QJsonObject sale(int index, const QDate& day)
{
    const double total = 5 + (index * 37 % 180) / 2.0;
    const QString when = QDateTime(day, QTime(9 + index % 9, (index * 13) % 60)).toString("yyyy-MM-dd HH:mm:ss");
    // The contact's id and name use the same remainder, so they belong to one record. Product ids
    // start at 1, hence the added 1, and ten times the product id is the first variation that
    // product() makes for either type.
    return QJsonObject{{"id", 5000 + index},
                       {"invoice_no", QStringLiteral("F-%1").arg(5000 + index)},
                       {"type", "sell"},
                       {"status", "final"},
                       {"payment_status", "paid"},
                       {"location_id", 1},
                       {"contact_id", 100 + index % DevShop::contactCount},
                       {"contact_name", contact(index % DevShop::contactCount).value("name")},
                       {"final_total", total},
                       {"transaction_date", when},
                       {"sell_lines", QJsonArray{QJsonObject{{"product_id", 1 + index % DevShop::productCount},
                                                             {"variation_id", (1 + index % DevShop::productCount) * 10},
                                                             {"quantity", 1},
                                                             {"unit_price_inc_tax", total}}}},
                       {"payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", total}}}}};
}

} // namespace

// The route handlers capture this object, so it must live for as long as the server can call them.
// serveCounter() has to come before the steps that use m_counter, and m_purchases must exist
// before the reports are given its list.
DevShop::DevShop(FakeBackend& server, Options options, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_options(std::move(options))
{
    // Lists the client knows but this shop does not stock come back empty,
    // so every screen opens against the development server.
    m_server.setFallback(FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}));
    guardRoutes();
    serveCatalogue();
    // The counter's routes first: this shop's own sale routes, which keep
    // posted sales and answer their fiscal documents, take over from them.
    serveCounter();
    servePanic();
    serveSales();
    serveExpenses();
    servePurchases();
    // The reports read the purchases and expenses this shop lists.
    m_reports->useBooks(&m_purchases->purchases, &m_expenses);
    serveRepair();
    serveSession();
    servePairing();
}

void DevShop::guardRoutes()
{
    // Returning nothing lets the request go on to its route, while a reply here answers it. Logout
    // is not among the public paths, so it needs a valid token like the other API routes.
    m_server.setGuard([this](const FakeBackend::Request& request) -> std::optional<FakeBackend::Reply> {
        // Pairing and sign-in are how a token is had; files outside the API
        // (update manifests, pictures) are public as on a real host.
        static const QStringList publicPaths = {"mobile/pairing/start", "mobile/pairing/status",
                                                "mobile/pairing/cancel", "mobile/login"};
        if (request.apiPath.isEmpty() || publicPaths.contains(request.apiPath))
            return std::nullopt;
        // A request without a token is looked up as an empty string. issueToken() makes only
        // tokens that start with "dev-", so the lookup fails and the answer is 401.
        if (tokenKnown(request.bearerToken().value_or(QString())))
            return std::nullopt;
        return FakeBackend::Reply::json(QJsonObject{{"message", "Unauthenticated."}}, 401);
    });
}

// Connects the life of a sale: a POST goes through keepPostedSale() into m_sales, where the list
// and the single route find it, and starts its fiscal count, which the status route advances and
// the queue route reads.
void DevShop::serveSales()
{
    // The desk's routes first; the list and the sale routes below take over
    // from its GET and POST, over the same sales.
    m_desk = std::make_unique<orbel::test::SalesShop>(m_server, &m_sales, false);
    m_server.on("GET", "sell", [this](const FakeBackend::Request& request) {
        // When a name appears twice in the query, the later value replaces the earlier one.
        QHash<QString, QString> query;
        for (const auto& [name, value] : request.queryItems)
            query.insert(name, value);
        QList<QJsonObject> listed = m_desk->filtered(query);
        // The counter keeps its held sales in a list of its own, so they are joined in front when
        // the client asks for suspended ones. This is done before paging, so that the pages are
        // cut from the joined list.
        if (m_counter && request.queryValue(QStringLiteral("is_suspend")) == QStringLiteral("1"))
            listed = m_counter->heldSales + listed;
        return FakeBackend::pagedReply(listed, request, 100);
    });
    m_server.on("GET", "sell/:id", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value("id").toLongLong();
        // Posted sales sit at the front of the same list, so they are found here as well as the
        // seeded ones.
        for (const QJsonObject& sale : std::as_const(m_sales)) {
            if (sale.value("id").toInteger() == id)
                return FakeBackend::Reply::json(QJsonObject{{"data", sale}});
        }
        return FakeBackend::Reply::json(QJsonObject{{"message", "Venta no encontrada."}}, 404);
    });
    m_server.on("POST", "sell", [this](const FakeBackend::Request& request) {
        const QJsonObject body = request.json();
        // The client may send a batch under "sells" or one bare sale. The bare one is wrapped, so
        // both take the same path below.
        QJsonArray records = body.value("sells").toArray();
        if (records.isEmpty() && !body.isEmpty())
            records.append(body);
        // Answered before anything is kept, and it guarantees that first() below has an element to
        // return.
        if (records.isEmpty())
            return FakeBackend::Reply::json(QJsonObject{{"message", "Venta vacía."}}, 422);
        QJsonArray kept;
        for (const QJsonValue& record : std::as_const(records))
            kept.append(keepPostedSale(record.toObject()));
        // The top level carries the id and number of the first sale; those of the others in a
        // batch are found in "data".
        const QJsonObject first = kept.first().toObject();
        const FakeBackend::Reply answer = FakeBackend::Reply::json(QJsonObject{{"success", true},
                                                                              {"id", first.value("id")},
                                                                              {"invoice_no", first.value("invoice_no")},
                                                                              {"data", kept}});
        // Each accepted post uses up one fate from the front. With two fates listed, the first two
        // posts are answered by them and the third gets the plain answer. An empty post returned
        // above and used none.
        if (!m_options.saleFates.isEmpty())
            return orbel::test::replyFor(m_options.saleFates.takeFirst(), answer, QStringLiteral("Caja cerrada."));
        return answer;
    });

    // Electronic invoicing: a posted sale's document stays queued for a few
    // polls, then it is authorised.
    m_server.on("GET", "sell/:id/fiscal-status", [this](const FakeBackend::Request& request) {
        // Asking for the status is what moves the document on, because fiscalStatus() counts each
        // call.
        return FakeBackend::Reply::json(QJsonObject{{"data", fiscalStatus(request.params.value("id").toLongLong())}});
    });
    // Only acknowledged: the poll count stays as it is, so a refresh does not bring the
    // authorisation nearer.
    m_server.on("POST", "sell/:id/fiscal-refresh", [](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"success", true}});
    });
    m_server.on("GET", "fiscal/queue", [this](const FakeBackend::Request&) {
        // Reads the counts without raising them, so looking at the queue does not speed up a
        // document. A sale leaves the queue once its count reaches the limit, which is when its
        // next status poll will answer "authorized". Seeded sales have no count and are skipped.
        QJsonArray waiting;
        for (const QJsonObject& sale : std::as_const(m_sales)) {
            const qint64 id = sale.value("id").toInteger();
            if (!m_fiscalPolls.contains(id) || m_fiscalPolls.value(id) >= m_options.fiscalPollsToAuthorise)
                continue;
            waiting.append(QJsonObject{{"transaction_id", id},
                                    {"invoice_no", sale.value("invoice_no")},
                                    {"contact_name", sale.value("contact_name")},
                                    {"total", sale.value("final_total")},
                                    {"status", "queued"},
                                    {"status_label", "En cola fiscal"}});
        }
        return FakeBackend::Reply::json(QJsonObject{{"data", waiting}});
    });
}

// Fills in what the posted record lacks and keeps the result. The id and invoice number are
// replaced in any case, while the other fields are derived only when the client did not send them.
// The order matters: the lines give linesTotal, that gives the final total, and the payments are
// measured against it for the payment status.
QJsonObject DevShop::keepPostedSale(const QJsonObject& record)
{
    QJsonObject sale = record;
    const qint64 id = m_nextSaleId++;
    sale.insert("id", id);
    // The shop numbers its invoices itself; the program's offline number is kept aside.
    sale.insert("local_invoice_no", record.value("invoice_no"));
    sale.insert("invoice_no", QStringLiteral("F-%1").arg(id));
    if (!sale.contains("transaction_date"))
        sale.insert("transaction_date", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
    if (!sale.contains("type"))
        sale.insert("type", "sell");
    if (!sale.contains("status"))
        sale.insert("status", "final");
    if (!sale.contains("contact_name")) {
        // A contact that is not in the counter's list, or has no name there, leaves the general
        // "Cliente" in place.
        const qint64 contactId = sale.value("contact_id").toInteger();
        QString name = QStringLiteral("Cliente");
        for (const QJsonObject& known : std::as_const(m_counter->contacts)) {
            if (known.value("id").toInteger() == contactId) {
                name = known.value("name").toString(name);
                break;
            }
        }
        sale.insert("contact_name", name);
    }
    // As the business system keeps a posted sale: its lines with their
    // prices and totals, its payments (change given back as returns), the
    // invoice's total after its discount and the payment status they make.
    const auto discounted = [](double amount, const QJsonObject& from) {
        // Serves single lines and the whole invoice alike. From 50, a percentage of 10 leaves 45
        // and a fixed 10 leaves 40; a type other than "percentage" counts as fixed. A missing,
        // zero or negative discount changes nothing.
        const double discount = from.value("discount_amount").toDouble();
        if (discount <= 0)
            return amount;
        if (from.value("discount_type").toString() == QLatin1String("percentage"))
            return amount * (1 - discount / 100);
        return amount - discount;
    };
    // Rounds to cents: 3.456 becomes 3.46.
    const auto round2 = [](double v) { return std::round(v * 100) / 100; };
    // Summed in both branches below, since the final total may be missing whether or not the
    // client sent finished lines.
    double linesTotal = 0;
    if (!sale.contains("sell_lines")) {
        QJsonArray lines;
        for (const QJsonValue& product : record.value("products").toArray()) {
            const QJsonObject line = product.toObject();
            // The price with tax is preferred, and unit_price is read only when that key is
            // absent.
            const double price = line.contains("unit_price_inc_tax") ? line.value("unit_price_inc_tax").toDouble()
                                                                      : line.value("unit_price").toDouble();
            const double quantity = line.value("quantity").toDouble();
            // The discount comes off one piece before multiplying, so a fixed 1.00 on three pieces
            // at 10.00 gives 27.00 and not 29.00.
            const double unit = discounted(price, line);
            QString name;
            // The posted line carries only the product's id, so its name is looked up in the
            // counter's catalogue. An unknown product gets an empty name.
            for (const QJsonObject& known : std::as_const(m_counter->products)) {
                if (known.value("id").toInteger() == line.value("product_id").toInteger()) {
                    name = known.value("name").toString();
                    break;
                }
            }
            QJsonObject kept{{"product_id", line.value("product_id")},
                             {"variation_id", line.value("variation_id")},
                             {"product_name", name},
                             {"quantity", quantity},
                             {"unit_price", price},
                             {"unit_price_inc_tax", round2(unit)},
                             {"line_total", round2(unit * quantity)}};
            // A line's discount is kept under other key names than it was posted with, and the
            // keys are absent when none was sent.
            if (line.contains("discount_amount")) {
                kept.insert("line_discount_type", line.value("discount_type"));
                kept.insert("line_discount_amount", line.value("discount_amount"));
            }
            // The unrounded amounts are summed, and the total is rounded once at the end. Three
            // pieces at 3.333 add 9.999 and come to 10.00; adding up the rounded unit price would
            // give 9.99.
            linesTotal += unit * quantity;
            lines.append(kept);
        }
        sale.insert("sell_lines", lines);
    } else {
        // Lines that came finished are kept as they are. Their unit price is taken as already
        // discounted, so it is only multiplied and summed.
        for (const QJsonValue& line : sale.value("sell_lines").toArray())
            linesTotal += line.toObject().value("unit_price_inc_tax").toDouble() * line.toObject().value("quantity").toDouble();
    }
    if (!sale.contains("final_total")) {
        // The invoice's own discount comes off after those of the lines. A fixed discount larger
        // than the lines would make the total negative, so it stops at 0.
        const double total = round2(std::max(0.0, discounted(linesTotal, record)));
        sale.insert("final_total", total);
        sale.insert("total_before_tax", total);
    }
    if (!sale.contains("payment_lines")) {
        // The payments may come under either key; "payment" is read when "payments" is missing or
        // empty. Change is appended to the same list, so the sum below sees money in and money out
        // together.
        QJsonArray payments = sale.value("payments").toArray();
        if (payments.isEmpty())
            payments = sale.value("payment").toArray();
        for (const QJsonValue& change : record.value("change_return_payments").toArray())
            payments.append(change);
        sale.insert("payment_lines", payments);
    }
    if (!sale.contains("payment_status")) {
        double paid = 0;
        for (const QJsonValue& payment : sale.value("payment_lines").toArray()) {
            const QJsonObject line = payment.toObject();
            // Money given back is subtracted: 50.00 received and 5.00 returned make 45.00 paid.
            // Going through a variant accepts the mark as a number, a boolean or a numeric string.
            paid += line.value("is_return").toVariant().toInt() == 1 ? -line.value("amount").toDouble()
                                                                   : line.value("amount").toDouble();
        }
        const double total = sale.value("final_total").toDouble();
        // Half a cent of slack absorbs the rounding of binary fractions, so 44.999 paid on 45.00
        // counts as paid. A total of 0 is paid without any payment, and a sum of half a cent or
        // less on a larger total is still due.
        sale.insert("payment_status", paid + 0.005 >= total ? "paid" : paid > 0.005 ? "partial" : "due");
    }
    // Having an entry is what marks a sale as one with a fiscal document; a count of 0 means it
    // was not polled yet.
    m_fiscalPolls.insert(id, 0);
    // The newest sale goes first, as in the seeded year of daily sales.
    m_sales.prepend(sale);
    return sale;
}

// Each call for a posted sale is one poll. With fiscalPollsToAuthorise at 2, the first two calls
// answer "queued", and the third and later ones "authorized".
QJsonObject DevShop::fiscalStatus(qint64 saleId)
{
    // Checked before the count is touched, because operator[] would add an entry and turn a seeded
    // sale into one with a document.
    if (!m_fiscalPolls.contains(saleId))
        return QJsonObject{{"status", "none"}, {"status_label", "Sin documento fiscal"}};
    const int polls = ++m_fiscalPolls[saleId];
    if (polls <= m_options.fiscalPollsToAuthorise)
        return QJsonObject{{"status", "queued"}, {"status_label", "En cola fiscal"}, {"waiting", true}};
    return QJsonObject{{"status", "authorized"},
                       {"status_label", "Autorizado"},
                       {"cufe", QStringLiteral("FE-DEMO-%1").arg(saleId)},
                       {"document_number", QString::number(saleId)}};
}

// Defined here, where the helper shops are complete types, which their unique pointers need in
// order to delete them.
DevShop::~DevShop() = default;

// Makes one finished repair order that carries its device inspection twice: as text inside the
// comment and as fields in usb_exam. The serial numbers and battery figures stand in both, so a
// change to one belongs in the other. Its id lies just below 5000, where the daily sales begin.
QJsonObject DevShop::repairSale(const QDate& day)
{
    const QString when = QDateTime(day, QTime(11, 20)).toString("yyyy-MM-dd HH:mm:ss");
    // Only the date is filled in by arg(). The percent sign after the battery's health has no
    // digit behind it, so it stays as text.
    const QString comment = QStringLiteral(
        "Cliente reporta que se apaga solo.\n"
        "=== EXAMEN USB ===\n"
        "Fecha: %1 11:05\n"
        "\n"
        "Equipo: iPhone de Ana\n"
        "Modelo: iPhone 15 Pro (iPhone16,1)\n"
        "iOS: 17.5.1 21F90\n"
        "IMEI: 356789012345678\n"
        "Serie: F2LXK0ABCDEF\n"
        "UDID: 00008130-001A2B3C4D5E6F70\n"
        "\n"
        "--- Batería (edad / salud) ---\n"
        "Salud / edad: 92%\n"
        "Ciclos (edad): 212\n"
        "\n"
        "--- Identidad y radio ---\n"
        "Color: 4\n"
        "\n"
        "Este examen USB no sustituye el panic-full, pero documenta el estado del equipo para la hoja de trabajo.")
                                .arg(day.toString("yyyy-MM-dd"));
    return QJsonObject{{"id", 4999},
                       {"invoice_no", "F-4999"},
                       {"job_sheet_no", "JS-0042"},
                       {"type", "sell"},
                       {"status", "final"},
                       {"payment_status", "paid"},
                       {"location_id", 1},
                       {"contact_id", 100},
                       {"contact_name", contact(0).value("name")},
                       {"customer_name", contact(0).value("name")},
                       {"customer_mobile", contact(0).value("mobile")},
                       {"business_name", "Tienda de desarrollo"},
                       {"technician_name", "Técnico"},
                       {"final_total", 45.0},
                       {"transaction_date", when},
                       {"repair_serial_no", "356789012345678"},
                       {"repair_checklist", QJsonObject{{"Pantalla", "yes"}, {"Altavoz", "no"}, {"Carga", "yes"}}},
                       {"repair_defects", QJsonArray{"Se apaga solo", "Batería dura poco"}},
                       {"usb_exam", QJsonObject{{"device", "iPhone de Ana"},
                                                {"model", "iPhone 15 Pro"},
                                                {"ios", "17.5.1 21F90"},
                                                {"imei", "356789012345678"},
                                                {"serial", "F2LXK0ABCDEF"},
                                                {"color", "Titanio natural"},
                                                {"storage", "256 GB"},
                                                {"battery_age", "212 ciclos (edad real) · salud 92%"},
                                                {"battery_percent", 87},
                                                {"battery_cycles", 212},
                                                {"battery_health", 92},
                                                {"wifi", "good"},
                                                {"cellular", "good"},
                                                {"battery", "good"},
                                                {"charge", "good"}}},
                       {"comment_by_ss", comment},
                       {"sell_lines", QJsonArray{QJsonObject{{"product_id", 1},
                                                             {"variation_id", 10},
                                                             {"quantity", 1},
                                                             {"unit_price_inc_tax", 45.0}}}},
                       {"payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 45.0}}}}};
}

QString DevShop::accessCode() const
{
    // Packs the address and the credentials that mobile/pairing/start compares, together with a
    // confirm code, into compact JSON in Base64. Base64 is plain ASCII, so the Latin-1 conversion
    // loses nothing.
    const QJsonObject payload{{"server", m_server.baseUrl().toString()},
                              {"username", m_options.username},
                              {"api_password", m_options.password},
                              {"confirm_code", m_options.confirmCode}};
    return QString::fromLatin1(QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64());
}

QString DevShop::directAccessCode() const
{
    // Differs from accessCode() in one point: there is no confirm_code key.
    const QJsonObject payload{{"server", m_server.baseUrl().toString()},
                              {"username", m_options.username},
                              {"api_password", m_options.password}};
    return QString::fromLatin1(QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64());
}

int DevShop::pendingCount() const
{
    return int(m_pending.size());
}

int DevShop::approvePending()
{
    // The keys are copied first, because the loop removes entries from the map it would otherwise
    // be walking.
    const QList<QString> ids = m_pending.keys();
    for (const QString& id : ids) {
        m_pending.remove(id);
        m_approved.insert(id, issueToken());
        // Sent after both maps are up to date, so a slot that asks for the pending count no longer
        // finds this pairing in it.
        Q_EMIT pairingApproved(id);
    }
    return int(ids.size());
}

// Adds a token and leaves the earlier ones valid, so several clients can be signed in at once. A
// token stops working when logout removes it.
QString DevShop::issueToken()
{
    const QString token = QStringLiteral("dev-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_tokens.insert(token);
    return token;
}

bool DevShop::tokenKnown(const QString& token) const
{
    return m_tokens.contains(token);
}

// A pairing starts in m_pending with its start time and moves to m_approved with a token, either
// when a status request finds it old enough or through approvePending(). Cancelling drops it while
// it is pending. Login takes the same credentials but gives a token at once.
void DevShop::servePairing()
{
    m_server.on("POST", "mobile/pairing/start", [this](const FakeBackend::Request& request) {
        const QJsonObject body = request.json();
        if (body.value("username").toString() != m_options.username
            || body.value("api_password").toString() != m_options.password)
            return FakeBackend::Reply::json(QJsonObject{{"message", "Credenciales API incorrectas."}}, 401);
        const QString id = QStringLiteral("pair-%1").arg(m_nextPairing++);
        // The start time is kept in UTC, so a change of the local time zone or of daylight saving
        // does not alter the measured wait.
        m_pending.insert(id, QDateTime::currentDateTimeUtc());
        Q_EMIT pairingRequested(id, body.value("device_name").toString());
        return FakeBackend::Reply::json(QJsonObject{{"success", true},
                                                    {"pairing_id", id},
                                                    {"confirm_code", body.value("confirm_code").toString()},
                                                    {"status", "pending"}});
    });
    m_server.on("GET", "mobile/pairing/status", [this](const FakeBackend::Request& request) {
        const QString id = request.queryValue("pairing_id").value_or(QString());
        // No timer runs; the age is checked when the client asks. With approveAfterMs at 1500, a
        // request after 1400 ms still waits and one after 1600 ms is approved. A negative value
        // turns this off and leaves approval to approvePending().
        if (m_pending.contains(id) && m_options.approveAfterMs >= 0
            && m_pending.value(id).msecsTo(QDateTime::currentDateTimeUtc()) >= m_options.approveAfterMs) {
            m_pending.remove(id);
            m_approved.insert(id, issueToken());
            Q_EMIT pairingApproved(id);
        }
        // Looked up after the step above, so a pairing approved there hands out its token in the
        // same answer. The entry stays, so asking again returns the same token.
        if (m_approved.contains(id))
            return FakeBackend::Reply::json(QJsonObject{{"status", "approved"}, {"access_token", m_approved.value(id)}});
        if (m_pending.contains(id))
            return FakeBackend::Reply::json(QJsonObject{{"status", "awaiting_web"}});
        // An id that was never issued and one cancelled while pending end here alike.
        return FakeBackend::Reply::json(QJsonObject{{"message", "Emparejamiento expirado."}}, 410);
    });
    m_server.on("POST", "mobile/pairing/cancel", [this](const FakeBackend::Request& request) {
        // Removing an unknown id does nothing, so cancelling twice succeeds both times. A pairing
        // that is already approved keeps its token.
        m_pending.remove(request.json().value("pairing_id").toString());
        return FakeBackend::Reply::json(QJsonObject{{"success", true}});
    });
    m_server.on("POST", "mobile/login", [this](const FakeBackend::Request& request) {
        const QJsonObject body = request.json();
        if (body.value("username").toString() != m_options.username
            || body.value("api_password").toString() != m_options.password)
            return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"message", "Unauthenticated."}}, 401);
        Q_EMIT signedIn(m_options.username);
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"token_type", "Bearer"}, {"access_token", issueToken()}});
    });
    m_server.on("POST", "mobile/logout", [this](const FakeBackend::Request& request) {
        // From here on the guard answers 401 to requests with this token; other tokens are not
        // affected.
        m_tokens.remove(request.bearerToken().value_or(QString()));
        return FakeBackend::Reply::json(QJsonObject{{"success", true}});
    });
}

void DevShop::serveSession()
{
    m_server.on("GET", "user/loggedin", [this](const FakeBackend::Request& request) {
        if (!tokenKnown(request.bearerToken().value_or(QString())))
            return FakeBackend::Reply::json(QJsonObject{{"message", "Unauthenticated."}}, 401);
        // The id is that of the first entry in the "user" list, so records that name user 5 lead
        // to this account.
        return FakeBackend::Reply::json(QJsonObject{
            {"data", QJsonObject{{"id", 5},
                                 {"username", m_options.username},
                                 {"first_name", "Caja"},
                                 {"last_name", "Principal"},
                                 {"business_id", 1},
                                 {"is_admin", true},
                                 {"permissions", QJsonArray::fromStringList(kPermissions)}}}});
    });
    // pos_settings is a string that holds JSON, not a nested object.
    m_server.on("GET", "business-details", FakeBackend::Reply::json(QJsonObject{
        {"data", QJsonObject{{"id", 1}, {"name", "Tienda Demo Orbel"}, {"currency_symbol", "$"}, {"pos_settings", "{}"}}}}));
}

// Registers the fixed lists, then the products and contacts, and fills m_sales with the seeded
// sales. The sale routes themselves come later, in serveSales(), and read that same list.
void DevShop::serveCatalogue()
{
    // The ids 1 and 2 are the locations that variation() puts stock in. The logo path of the first
    // one is served by the route registered next.
    m_server.on("GET", "business-location",
                FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{
                    QJsonObject{{"id", 1}, {"name", "Tienda Central"}, {"location_id", "BL0001"}, {"invoice_layout_id", 1},
                                {"logo", "/uploads/business_logos/tienda-demo.svg"}},
                    QJsonObject{{"id", 2}, {"name", "Sucursal Norte"}, {"location_id", "BL0002"}, {"invoice_layout_id", 1}}}}}));
    // The business logo printed on invoices.
    m_server.on("GET", "/uploads/business_logos/tienda-demo.svg",
                FakeBackend::Reply::raw("<svg xmlns='http://www.w3.org/2000/svg' width='150' height='50' viewBox='0 0 150 50'>"
                                        "<rect width='150' height='50' rx='10' fill='#0f766e'/>"
                                        "<text x='75' y='33' font-family='sans-serif' font-size='22' font-weight='700' "
                                        "fill='#fff' text-anchor='middle'>Tienda Demo</text></svg>",
                                        200, "image/svg+xml"));
    // Tax 3 is the one product() assigns. Its 7% must stay in step with the divisor 1.07 in
    // variation().
    m_server.on("GET", "tax",
                FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{
                    QJsonObject{{"id", 3}, {"name", "ITBMS"}, {"amount", "7"}},
                    QJsonObject{{"id", 4}, {"name", "Exento"}, {"amount", "0"}}}}}));
    // The option is read once, when the route is registered. Without fiscal invoicing the client
    // gets an empty object, not an error.
    m_server.on("GET", "fiscal/config",
                FakeBackend::Reply::json(QJsonObject{{"data", m_options.fiscal ? QJsonObject{{"facturacion_enabled", true},
                                                                                             {"fiscal_wait_enabled", true}}
                                                                               : QJsonObject{}}}));
    m_server.on("GET", "expense-categories",
                FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}, {"name", "Luz"}},
                                                                          QJsonObject{{"id", 2}, {"name", "Alquiler"}}}}}));
    m_server.on("GET", "user",
                FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 5}, {"first_name", "Caja"}},
                                                                          QJsonObject{{"id", 6}, {"first_name", "Técnico"}}}}}));

    // Products are numbered from 1 up to and including productCount, while contacts further down
    // start at 0. sale() counts on both when it picks a product and a contact.
    QList<QJsonObject> products;
    for (int i = 1; i <= productCount; ++i)
        products << product(i);
    const auto shifting = [this](const QString& path, const QList<QJsonObject>& records) {
        // The list is served in either case; the option only adds the deletion. With pages of two
        // over A, B, C and D, page 1 gives A and B. Then A goes, and page 2 holds just D, so a
        // client that reads straight on misses C.
        const auto list = m_server.onShiftingList(path, records, 100);
        if (!m_options.shiftingLists)
            return;
        // Another till deletes the first record while a download reads on:
        // the pages after page 1 move up by one.
        auto loseFirst = std::make_shared<std::function<void(orbel::test::FakeBackend::ShiftingList&)>>();
        *loseFirst = [weak = std::weak_ptr<std::function<void(orbel::test::FakeBackend::ShiftingList&)>>(loseFirst)](
                         orbel::test::FakeBackend::ShiftingList& l) {
            if (!l.records.isEmpty())
                l.records.removeFirst();
            // Arms the same change for the next time page 1 is read. The function reaches itself
            // through a weak pointer, because a strong one would make it own itself and never be
            // freed.
            if (const auto again = weak.lock())
                l.afterPage(1, *again);
        };
        // Holds the strong reference once this lambda returns; without it lock() would find
        // nothing and the change would not be armed again.
        m_shiftingChanges.append(loseFirst);
        list->afterPage(1, *loseFirst);
    };
    shifting(QStringLiteral("product"), products);
    QList<QJsonObject> contacts;
    for (int i = 0; i < contactCount; ++i)
        contacts << contact(i);
    shifting(QStringLiteral("contactapi"), contacts);
    // One sale a day for the year before today, newest first.
    m_sales << repairSale(m_options.today);
    // Drafts, quotations, held, partial and due sales, change given back,
    // a taxed line and a repair order with its inspection.
    m_sales << orbel::test::SalesShop::seedSales(m_options.today);
    // The contacts section's debtors: partial and due sales linked to them.
    m_sales << orbel::test::ContactsShop::seedSales(m_options.today);
    // The day serves as both the index and the distance from today: sale 5000 is today's and sale
    // 5364 is 364 days old, so among these a higher id means an older sale.
    for (int day = 0; day < 365; ++day)
        m_sales << sale(day, m_options.today.addDays(-day));
    m_server.onPaged("expense", {}, 100);
    m_server.onPaged("repair/job-sheets", {}, 100);
}

// Creates the counter and the helper shops that build on it. The order follows what they take: the
// product shop needs the counter, and the catalogue hub needs both.
void DevShop::serveCounter()
{
    m_counter = std::make_unique<orbel::test::CounterShop>(m_server);
    QList<QJsonObject> products;
    for (int i = 1; i <= productCount; ++i)
        products << product(i);
    // Built by the same function as the served product list, so an id from that list finds the
    // same product here. keepPostedSale() takes the names of sold products from this catalogue.
    m_counter->replaceCatalogue(products);
    m_products = std::make_unique<orbel::test::ProductShop>(m_server, *m_counter);
    m_hub = std::make_unique<orbel::test::CatalogHubShop>(m_server, *m_counter, *m_products, m_options.today);
    // The brand of every product of this shop, offered by the editor.
    m_hub->brands.append(QJsonObject{{"id", brandId}, {"name", "Orbel"}, {"description", ""}});
    for (int i = 0; i < contactCount; ++i)
        m_counter->contacts << contact(i);
    // Customers and suppliers with dues, PINs and company names, the walk-in
    // customer; the contacts routes serve them with the counter's.
    m_counter->contacts << orbel::test::ContactsShop::seedContacts();
    // Works on the counter's own list through its address, so suppliers that servePurchases() adds
    // later are in the list it uses too.
    m_contacts = std::make_unique<orbel::test::ContactsShop>(m_server, &m_counter->contacts, nullptr, false);
    // The same daily sales as in m_sales, without the repair order and the other seeded sales.
    for (int day = 0; day < 365; ++day)
        m_counter->history << sale(day, m_options.today.addDays(-day));
    m_signatures = std::make_unique<orbel::test::SignatureShop>(m_server, m_counter->jobSheets);
    // Shares m_sales by address, the list that posted sales are added to. Purchases and expenses
    // are handed over later by the constructor, once they exist.
    m_reports = std::make_unique<orbel::test::ReportsShop>(m_server, &m_sales);
}

void DevShop::servePanic()
{
    // Job sheets of two seeded customers, and three analyses of earlier days.
    auto nameOf = [this](qint64 id) {
        // Reads the contacts at the time of the call, so the panic shop, which is given this
        // function, can also name contacts added after it was made. An unknown id 250 becomes
        // "Cliente #250".
        for (const QJsonObject& c : m_counter->contacts) {
            if (c.value("id").toInteger() == id)
                return c.value("name").toString();
        }
        return QStringLiteral("Cliente #%1").arg(id);
    };
    if (m_counter->jobSheets.isEmpty()) {
        QList<QJsonObject> sheets = orbel::test::PanicShop::seedJobSheets();
        // Owners are matched to the seeded sheets by position, so there must be at least as many
        // here as seedJobSheets() returns. The ids belong to contacts 1 and 2 of contact().
        const qint64 owners[] = {101, 102, 101};
        for (int i = 0; i < sheets.size(); ++i) {
            sheets[i]["contact_id"] = owners[i];
            sheets[i]["customer_name"] = nameOf(owners[i]);
        }
        // Stored before the panic shop is made, so that it is given the sheets with their
        // customers filled in.
        m_counter->jobSheets = sheets;
    }
    m_panic = std::make_unique<orbel::test::PanicShop>(m_server, m_counter->jobSheets, nameOf);
    // The digits and the colon are not format letters, so toString() copies them and each analysis
    // is dated at 10:15.
    const QString day = QStringLiteral("yyyy-MM-dd 10:15");
    // The three analyses lie 9, 4 and 1 days before today, added from the oldest to the newest.
    m_panic->addAnalysis(orbel::test::PanicShop::samplePanic({"watchdog"}, "iPhone13,2"), 102, "panic-full-watchdog.ips",
                         std::nullopt, m_options.today.addDays(-9).toString(day));
    m_panic->addAnalysis(orbel::test::PanicShop::samplePanic({"ANS2", "thermal"}, "iPhone14,5"), 101,
                         "panic-full-2026-11-20.ips", 301, m_options.today.addDays(-4).toString(day));
    m_panic->addAnalysis(orbel::test::PanicShop::samplePanic({"tristar", "Pearl"}, "iPhone15,2"), 103,
                         "Analytics-2026-12-01.ips", std::nullopt, m_options.today.addDays(-1).toString(day));
}

void DevShop::servePurchases()
{
    // Needs the counter, whose contacts receive the suppliers below.
    m_purchases = std::make_unique<orbel::test::PurchaseShop>(m_server, false);
    // Dated from the same day as the seeded sales, so purchases and sales fall in matching
    // periods.
    m_purchases->seedYear(m_options.today);
    // The suppliers are contacts of the shop: downloaded, searched, created.
    for (const QJsonObject& supplier : std::as_const(m_purchases->suppliers))
        m_counter->contacts << supplier;
}

} // namespace orbel::dev
