#include "sync/StoredSaleRecheck.h"

#include "backend/APIClient.h"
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
        co_return found;
    }
    if (fresh.isEmpty() || !fresh.contains(QStringLiteral("sell_lines")))
        co_return found;
    found.changes = StoredSaleChanges::since(opened, fresh);
    found.invoice = TextLimit::cut(
        JSONValue::toString(fresh.value(QStringLiteral("invoice_no"))).value_or(QStringLiteral("#") + QString::number(id)),
        TextLimit::kMostSearched);
    found.fresh = std::move(fresh);
    co_return found;
}

QString changedElsewhereText(const Found& found, const QString& after)
{
    const QString what = found.changes.said.join(QStringLiteral("; ")) + after;
    return TextLimit::cut(QStringLiteral("La factura %1 cambió en otro lugar desde que la abriste: %2. No se guardó nada: "
                                         "revisa el cobro y vuelve a registrarla.")
                              .arg(found.invoice, what));
}

} // namespace StoredSaleRecheck
