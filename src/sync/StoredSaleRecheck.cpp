/*
 * Reads the sale afresh into a Found, then words the outcome for the screen. A failed request does
 * not escape readAgain(): it returns early with unreadWhy set and fresh left empty, which is what
 * read() tests. Only a usable reply is compared and fills the other fields.
 */
#include "sync/StoredSaleRecheck.h"

#include "backend/APIClient.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "core/TextLimit.h"

namespace StoredSaleRecheck {

QCoro::Task<Found> readAgain(std::int64_t id, QJsonObject opened, QString token)
{
    Found found;
    const QString path = QStringLiteral("sell/") + QString::number(id);
    QJsonObject fresh;
    try {
        const QJsonObject reply = co_await APIClient::shared().getJSON(path, {}, token);
        fresh = StoredSaleChanges::saleOfReply(reply);
    } catch (...) {
        // Not read now: nothing to compare with.
        found.unreadWhy = TextLimit::cut(errorText(std::current_exception()));
        co_return found;
    }
    // A reply lacking sell_lines counts as unread, so a partial sale is not compared with the
    // opened copy.
    if (fresh.isEmpty() || !fresh.contains(QStringLiteral("sell_lines"))) {
        found.unreadWhy = QStringLiteral("el servidor no devolvió la venta");
        co_return found;
    }
    found.changes = StoredSaleChanges::since(opened, fresh);
    found.invoice = TextLimit::cut(
        JSONValue::toString(fresh.value(QStringLiteral("invoice_no"))).value_or(QStringLiteral("#") + QString::number(id)),
        TextLimit::kMostSearched);
    // Moved last, because the comparison and the invoice number above still read it.
    found.fresh = std::move(fresh);
    co_return found;
}

QString changedElsewhereText(const Found& found, const QString& after)
{
    const QString what = found.changes.said.join(QStringLiteral("; ")) + after;
    // Both values go in one arg() call, so a "%2" inside the invoice number is not replaced in
    // turn.
    return TextLimit::cut(QStringLiteral("La factura %1 cambió en otro lugar desde que la abriste: %2. No se guardó nada: "
                                         "revisa el cobro y vuelve a registrarla.")
                              .arg(found.invoice, what));
}

QString unreadText(const Found& found, const QString& invoice, const QString& after)
{
    return TextLimit::cut(QStringLiteral("No se pudo comprobar la factura %1 en el servidor (%2): no se envió sin "
                                         "comprobarla. %3")
                              .arg(invoice, found.unreadWhy, after));
}

} // namespace StoredSaleRecheck
