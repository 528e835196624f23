// The development shop's expenses: a year of them in every payment state,
// with payments, refunds, recurring ones and attachments; posted and edited
// expenses are kept and listed.
#include "DevShop.h"

#include "support/FakeBackend.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

using orbel::test::FakeBackend;

namespace {

// Picked by n % 2, and the served category id is that index plus one, so the order here fixes
// which name goes with id 1 and which with id 2.
const char* const categoryNames[] = {"Luz", "Alquiler"};
// seededExpense() indexes this with n % 8 and payees with n % 5. Those moduli are literals, so
// shortening either array without changing them reads past its end.
const char* const titles[] = {"Factura de luz", "Alquiler del local", "Papelería", "Limpieza", "Internet",
                              "Transporte",     "Mantenimiento",      "Publicidad"};
const char* const payees[] = {"Compañía Eléctrica", "Inmobiliaria Sol", "Librería Central", "Servicios Brillo",
                              "Red Panamá"};

// Everything but the date follows from n, so each run serves the same ids, amounts and states. The
// fields share small moduli and are therefore linked: location, category and payment method all go
// by the parity of n, and a refund (n % 9 == 4) also has n % 3 == 1, so it is partially paid.
QJsonObject seededExpense(int n, const QDate& day)
{
    const qint64 id = 1000 + n;
    // The whole part runs from 15 to 414 and does not repeat within 150 records, because 37 and
    // 400 share no factor. For n = 5 it is 15 + 185 + 0.25 = 200.25.
    const double total = 15.0 + (n * 37 % 400) + (n % 4) * 0.25;
    // Every payment state: paid, partial, due; one in nine a refund, one in
    // seven recurring, one in five with a document.
    QString status = QStringLiteral("due");
    double paid = 0;
    if (n % 3 == 0) {
        status = QStringLiteral("paid");
        paid = total;
    } else if (n % 3 == 1) {
        status = QStringLiteral("partial");
        // 40 % of the total, rounded to cents: for n = 1, 52.25 * 40 = 2090, which gives 20.90.
        paid = std::round(total * 40) / 100;
    }
    QJsonObject e{
        {"id", id},
        {"ref_no", QStringLiteral("EP2025/%1").arg(n + 1, 4, 10, QLatin1Char('0'))},
        {"expense_title", QString::fromUtf8(titles[n % 8])},
        {"payment_to", QString::fromUtf8(payees[n % 5])},
        {"transaction_date", QDateTime(day, QTime(9 + n % 9, (n * 7) % 60)).toString("yyyy-MM-dd HH:mm:ss")},
        {"final_total", total},
        {"payment_status", status},
        {"location_id", 1 + n % 2},
        {"expense_category_id", 1 + n % 2},
        {"expense_category", QJsonObject{{"id", 1 + n % 2}, {"name", QString::fromUtf8(categoryNames[n % 2])}}},
        {"created_by", 5},
        {"expense_for", 5 + n % 2},
        {"type", n % 9 == 4 ? "expense_refund" : "expense"},
        {"is_recurring", n % 7 == 2 ? 1 : 0},
        {"additional_notes", n % 6 == 0 ? QStringLiteral("Pagado en caja, con recibo.") : QString()},
    };
    if (n % 7 == 2) {
        e.insert("recur_interval", 1);
        e.insert("recur_interval_type", "months");
        e.insert("subscription_repeat_on", 5);
    }
    // A due expense has no payment_lines key at all, rather than an empty array. Otherwise a
    // single line carries the whole paid amount, dated like the expense itself.
    if (paid > 0)
        e.insert("payment_lines",
                 QJsonArray{QJsonObject{{"amount", paid},
                                        {"method", n % 2 ? "card" : "cash"},
                                        {"paid_on", e.value("transaction_date").toString()}}});
    if (n % 5 == 0)
        e.insert("media", QJsonArray{QJsonObject{{"display_name", QStringLiteral("recibo-%1.pdf").arg(id)},
                                                 {"display_url", QStringLiteral("uploads/media/recibo-%1.pdf").arg(id)}}});
    return e;
}

} // namespace

namespace orbel::dev {

// Multiplying before the integer division spreads the days: n = 1 falls 2 days back, n = 149 falls
// 362 back. Neighbours are at least two days apart, so the varying clock times cannot break the
// newest-first order. The handlers read m_expenses on each request, so posts and edits show in the
// next reply.
void DevShop::serveExpenses()
{
    // 150 expenses spread over the year before today, newest first.
    for (int n = 0; n < expenseCount; ++n)
        m_expenses << seededExpense(n, m_options.today.addDays(-(n * 365 / expenseCount)));

    m_server.on("GET", "expense", [this](const FakeBackend::Request& request) {
        QList<QJsonObject> listed;
        // A missing and an empty parameter both mean no filter; when both filters are given, an
        // expense must pass both.
        const QString status = request.queryValue(QStringLiteral("payment_status")).value_or(QString());
        const QString location = request.queryValue(QStringLiteral("location_id")).value_or(QString());
        for (const QJsonObject& e : std::as_const(m_expenses)) {
            if (!status.isEmpty() && e.value("payment_status").toString() != status)
                continue;
            if (!location.isEmpty() && QString::number(e.value("location_id").toInteger()) != location)
                continue;
            listed << e;
        }
        // Filtering comes before paging, so pages are cut from the matches only.
        return FakeBackend::pagedReply(listed, request, 100);
    });
    m_server.on("GET", "expense/:id", [this](const FakeBackend::Request& request) {
        // Text that is not a number converts to 0, which no expense has as its id, so it ends in
        // the 404.
        const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
        for (const QJsonObject& e : std::as_const(m_expenses)) {
            if (e.value("id").toInteger() == id)
                return FakeBackend::Reply::json(QJsonObject{{"data", e}});
        }
        return FakeBackend::Reply::json(QJsonObject{{"message", "Gasto no encontrado"}}, 404);
    });
    // A posted expense gets a server id and is listed first.
    m_server.on("POST", "expense", [this](const FakeBackend::Request& request) {
        QJsonObject e = request.json();
        // Replaces any id in the body. Seeded ids end at 1149 and these start at 5001, so they
        // cannot collide.
        e.insert("id", m_nextExpenseId++);
        // A reference the client sent is kept; a missing or blank one is built from the new id,
        // such as EP2025/5001.
        if (e.value("ref_no").toString().trimmed().isEmpty())
            e.insert("ref_no", QStringLiteral("EP2025/%1").arg(e.value("id").toInteger()));
        m_expenses.prepend(e);
        return FakeBackend::Reply::json(QJsonObject{{"data", e}}, 201);
    });
    m_server.on("PUT", "expense/:id", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
        for (QJsonObject& e : m_expenses) {
            if (e.value("id").toInteger() != id)
                continue;
            const QJsonObject changes = request.json();
            // A shallow merge: keys absent from the body keep their values, while a nested value
            // such as payment_lines is replaced whole. The expense keeps its place in the list
            // even if its date changes.
            for (auto it = changes.begin(); it != changes.end(); ++it)
                e.insert(it.key(), it.value());
            // Put back after the merge, since the body may carry another id and later lookups rely
            // on the one in the path.
            e.insert("id", id);
            return FakeBackend::Reply::json(QJsonObject{{"data", e}});
        }
        return FakeBackend::Reply::json(QJsonObject{{"message", "Gasto no encontrado"}}, 404);
    });
}

} // namespace orbel::dev
