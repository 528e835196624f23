/*
 * Serves contacts, and on request their sales, from lists in memory behind a fake server. The
 * constructor takes the list pointers and registers the routes at once; reads filter the lists
 * into a paged reply, while saves change the stored contact itself, so the next read shows them.
 * What a customer or supplier owes is kept on the record but stripped from save replies and from
 * lists that do not ask for it. The static builders make matching records: the seeded sales point
 * at seeded contacts by id. The handlers hold the object's pointer, so it must outlive their use.
 */
#include "support/ContactsShop.h"

#include "support/FakeBackend.h"

#include <QDateTime>
#include <QJsonArray>

namespace orbel::test {

namespace {

// Lets a field be compared as text whether it was stored as a string or a number. The 15 digits
// keep large ids whole: 1234567 stays "1234567", where the default precision would give
// "1.23457e+06". Null, booleans and missing values become an empty string.
QString textOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 15);
    return {};
}

QString shownName(const QJsonObject& c)
{
    const QString company = textOf(c.value("supplier_business_name"));
    return company.isEmpty() ? textOf(c.value("name")) : company;
}

// Takes the contact by value, so the dues disappear from the copy sent out and stay on the stored
// record.
QJsonObject withoutDues(QJsonObject c)
{
    c.remove("sell_due");
    c.remove("purchase_due");
    return c;
}

} // namespace

ContactsShop::ContactsShop(FakeBackend& server, QList<QJsonObject>* externalContacts, QList<QJsonObject>* externalSales,
                           bool salesRoute)
    : m_server(server)
    , m_contacts(externalContacts)
    , m_sales(externalSales)
{
    serve(salesRoute);
}

// The pointer leads into the list itself, so callers can edit the contact in place. It must not be
// kept across an append or removal, which may move the elements. An unknown id gives nullptr.
QJsonObject* ContactsShop::contactById(qint64 id)
{
    for (QJsonObject& c : contacts()) {
        if (c.value("id").toInteger() == id)
            return &c;
    }
    return nullptr;
}

QList<QJsonObject> ContactsShop::filtered(const QString& type, const QString& name, bool defaultsOnly, bool withDue)
{
    QList<QJsonObject> rows;
    for (const QJsonObject& c : std::as_const(contacts())) {
        const QString kind = textOf(c.value("type"));
        // A contact of type "both" matches a search for customers as well as one for suppliers. An
        // empty type lets every contact through.
        if (!type.isEmpty() && kind != type && !(kind == "both" && (type == "customer" || type == "supplier")))
            continue;
        if (defaultsOnly && c.value("is_default").toInt() != 1)
            continue;
        // A name hit may come from the company, the personal name or the mobile number, so a
        // supplier shown by its company is still found by its person. Case is ignored but accents
        // are not: "raul" does not find "Raúl".
        if (!name.isEmpty() && !shownName(c).contains(name, Qt::CaseInsensitive)
            && !textOf(c.value("name")).contains(name, Qt::CaseInsensitive)
            && !textOf(c.value("mobile")).contains(name))
            continue;
        rows.append(withDue ? c : withoutDues(c));
    }
    return rows;
}

void ContactsShop::serve(bool salesRoute)
{
    m_server.on("GET", "contactapi", [this](const FakeBackend::Request& request) {
        // A missing query parameter reads as an empty filter or as false, so a bare request lists
        // every contact without dues.
        const QList<QJsonObject> rows =
            filtered(request.queryValue("type").value_or(QString()), request.queryValue("name").value_or(QString()),
                     request.queryValue("is_default") == QStringLiteral("1"),
                     request.queryValue("with_due") == QStringLiteral("1"));
        return FakeBackend::pagedReply(rows, request, 50);
    });
    m_server.on("GET", "contactapi/:id", [this](const FakeBackend::Request& request) {
        if (const QJsonObject* c = contactById(request.params.value("id").toLongLong()))
            return FakeBackend::Reply::json(QJsonObject{{"data", *c}});
        return FakeBackend::Reply::json(QJsonObject{{"message", "Contacto no encontrado."}}, 404);
    });
    // Like the server, a save answers with the stored contact but without the
    // dues, which it works out only for lists and the contact's own page.
    const auto keep = [](QJsonObject& stored, const QJsonObject& body) {
        // The body is merged into the stored contact: keys it does not send keep their old value.
        // "name" is then rebuilt from the merged parts, so sending just a new last name is enough,
        // and a "name" in the body is overwritten.
        for (auto it = body.begin(); it != body.end(); ++it)
            stored.insert(it.key(), it.value());
        const QString first = textOf(stored.value("first_name"));
        const QString last = textOf(stored.value("last_name"));
        stored.insert("name", last.isEmpty() ? first : first + QLatin1Char(' ') + last);
    };
    // `keep` is captured by copy because it is a local of serve(), which has returned by the time
    // a request arrives.
    m_server.on("POST", "contactapi", [this, keep](const FakeBackend::Request& request) {
        // The dues start at 0 before the merge, so a new contact has them in later replies even
        // when the body does not mention them.
        QJsonObject stored{{"id", nextId++}, {"sell_due", 0}, {"purchase_due", 0}};
        keep(stored, request.json());
        contacts().append(stored);
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", withoutDues(stored)}});
    });
    m_server.on("PUT", "contactapi/:id", [this, keep](const FakeBackend::Request& request) {
        QJsonObject* stored = contactById(request.params.value("id").toLongLong());
        if (!stored)
            return FakeBackend::Reply::json(QJsonObject{{"message", "Contacto no encontrado."}}, 404);
        keep(*stored, request.json());
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", withoutDues(*stored)}});
    });
    // Without this route, "sell" is left free for another handler on the same server.
    if (!salesRoute)
        return;
    m_server.on("GET", "sell", [this](const FakeBackend::Request& request) {
        const QString contact = request.queryValue("contact_id").value_or(QString());
        QList<QJsonObject> rows;
        for (const QJsonObject& sale : std::as_const(sales())) {
            // The query value is text while the stored contact id is a number, so both are
            // compared as text: 206 matches "206". Without a contact every sale is returned.
            if (contact.isEmpty() || textOf(sale.value("contact_id")) == contact)
                rows.append(sale);
        }
        return FakeBackend::pagedReply(rows, request, 25);
    });
}

// The full name is joined the same way as on a save, so a built contact and a saved one look
// alike. Phone and code derive from the id: 201 gives "6201-4201" and "CO201".
QJsonObject ContactsShop::contact(qint64 id, const QString& firstName, const QString& lastName, const QString& type,
                                  double sellDue, double purchaseDue)
{
    return QJsonObject{{"id", id},
                       {"type", type},
                       {"first_name", firstName},
                       {"last_name", lastName},
                       {"name", lastName.isEmpty() ? firstName : firstName + QLatin1Char(' ') + lastName},
                       {"mobile", QStringLiteral("6%1-%2").arg(id).arg(4000 + id)},
                       {"contact_id", QStringLiteral("CO%1").arg(id)},
                       {"sell_due", sellDue},
                       {"purchase_due", purchaseDue}};
}

QJsonObject ContactsShop::linkedSale(qint64 id, const QString& invoice, qint64 contactId, const QString& contactName,
                                     double total, double paid, const QDate& day)
{
    const QString when = QDateTime(day, QTime(15, 10)).toString("yyyy-MM-dd HH:mm:ss");
    // The margin of 0.001 keeps a rounding error in the sum from turning a paid sale into a
    // partial one. With a total of 50, 25 paid is "partial" and 0 is "due"; a total of 0 counts as
    // paid.
    const QString status = paid + 0.001 >= total ? "paid" : paid > 0 ? "partial" : "due";
    QJsonArray payments;
    if (paid > 0)
        payments.append(QJsonObject{{"id", id * 10}, {"method", "cash"}, {"amount", paid}, {"paid_on", when}});
    return QJsonObject{{"id", id},
                       {"invoice_no", invoice},
                       {"type", "sell"},
                       {"status", "final"},
                       {"is_quotation", 0},
                       {"is_suspend", 0},
                       {"payment_status", status},
                       {"location_id", 1},
                       {"contact_id", contactId},
                       {"contact_name", contactName},
                       {"final_total", total},
                       {"total_paid", paid},
                       {"total_before_tax", total},
                       {"transaction_date", when},
                       {"sell_lines", QJsonArray{QJsonObject{{"id", id * 10 + 1},
                                                             {"product_id", 1},
                                                             {"variation_id", 10},
                                                             {"product_name", "Cable USB-C"},
                                                             {"quantity", 1},
                                                             {"unit_price", total},
                                                             {"unit_price_inc_tax", total}}}},
                       {"payment_lines", payments}};
}

// Some dues here must agree with seedSales(): contact 201 owes 130, which is 80 + 50 + 0 over its
// three sales, 202 owes 45.5 and 206 owes 25. Changing a sale there means changing the due here.
QList<QJsonObject> ContactsShop::seedContacts()
{
    QJsonObject walkIn = contact(200, "Cliente", "genérico", "customer");
    // No other seeded contact has this flag, so a request for defaults returns just this one.
    walkIn.insert("is_default", 1);
    walkIn.insert("mobile", "");
    QJsonObject rosa = contact(201, "Rosa", "Méndez", "customer", 130);
    // The three PINs in this list sit under different keys, and one of them is a number rather
    // than text, so a reader has to cope with each form.
    rosa.insert("customer_pin", "4821");
    rosa.insert("email", "rosa.mendez@example.com");
    rosa.insert("landline", "225-3344");
    rosa.insert("tax_number", "8-123-456");
    rosa.insert("city", "Panamá");
    rosa.insert("address_line_1", "Calle 50, Edificio Sol, local 3");
    rosa.insert("pay_term_number", "30");
    rosa.insert("pay_term_type", "days");
    QJsonObject tomas = contact(202, "Tomás", "Herrera", "customer", 45.5);
    tomas.insert("repair_portal_pin", 7315);
    QJsonObject lucia = contact(203, "Lucía", "Fernández", "customer");
    lucia.insert("pin", "0099");
    QJsonObject istmo = contact(204, "Raúl", "Castro", "supplier", 0, 350);
    istmo.insert("supplier_business_name", "Distribuidora Istmo S.A.");
    istmo.insert("pay_term_number", "2");
    istmo.insert("pay_term_type", "months");
    QJsonObject pacifico = contact(205, "Irene", "Lau", "supplier");
    pacifico.insert("supplier_business_name", "Importadora Pacífico");
    QJsonObject union_ = contact(206, "Hugo", "Prado", "both", 25, 60);
    union_.insert("supplier_business_name", "Ferretería La Unión");
    return {walkIn,
            rosa,
            tomas,
            lucia,
            istmo,
            pacifico,
            union_,
            contact(207, "Marta", "Ruiz", "customer"),
            contact(208, "Óscar", "Núñez", "customer", 12.75),
            contact(209, "Beatriz", "Soto", "customer"),
            contact(210, "Gabriel", "Ortega", "customer"),
            contact(211, "Valeria", "Campos", "customer", 0, 18)};
}

// Sales are listed newest first with falling ids, and dated relative to `today`, so their age
// stays the same whenever the test runs. Together they cover paid, partial and unpaid sales.
QList<QJsonObject> ContactsShop::seedSales(const QDate& today)
{
    return {linkedSale(8205, "F-8205", 206, "Ferretería La Unión", 50, 25, today.addDays(-1)),
            linkedSale(8204, "F-8204", 202, "Tomás Herrera", 45.5, 0, today.addDays(-3)),
            linkedSale(8203, "F-8203", 201, "Rosa Méndez", 40, 40, today.addDays(-4)),
            linkedSale(8202, "F-8202", 201, "Rosa Méndez", 80, 0, today.addDays(-6)),
            linkedSale(8201, "F-8201", 201, "Rosa Méndez", 80, 30, today.addDays(-9))};
}

} // namespace orbel::test
