// Before an edited sale goes back to the server: the sale is read again, and
// one changed elsewhere since it was opened here is not written over unseen.
#include "pos/CounterController.h"

#include "core/JSONValue.h"
#include "core/StoredSaleChanges.h"
#include "sync/StoredSaleRecheck.h"

#include <QPointer>

namespace {

// The payments a sale the server holds lists, and the change it gave back.
void heldPaymentsOf(const QJsonObject& fresh, QList<POSPaymentLine>& paid, QList<POSPaymentLine>& given)
{
    for (const QJsonObject& payment : JSONValue::toArray(fresh.value(QStringLiteral("payment_lines")))) {
        const double amount = JSONValue::toDouble(payment.value(QStringLiteral("amount")));
        if (!(amount > 0))
            continue;
        const POSPaymentLine line(QUuid::createUuid(), StoredSaleChanges::paymentIdOf(payment),
                                  JSONValue::toString(payment.value(QStringLiteral("method"))).value_or(QStringLiteral("cash")),
                                  JSONValue::toInt(payment.value(QStringLiteral("account_id"))), amount);
        (StoredSaleChanges::isChangeGiven(payment) ? given : paid).append(line);
    }
}

} // namespace

QCoro::Task<CounterController::EditRecheck> CounterController::recheckEditedSale(QString token)
{
    if (!m_editingSaleId || m_editedSale.isEmpty())
        co_return EditRecheck::unchanged;
    const QPointer<CounterController> self(this);
    const qint64 id = *m_editingSaleId;
    const QJsonObject opened = m_editedSale;
    const StoredSaleRecheck::Found found = co_await StoredSaleRecheck::readAgain(id, opened, token);
    if (!self || m_editingSaleId != id)
        co_return EditRecheck::changed;
    if (!found.read()) {
        const QString invoice = JSONValue::toString(opened.value(QStringLiteral("invoice_no")))
                                    .value_or(QStringLiteral("#") + QString::number(id));
        m_recheckUnread = StoredSaleRecheck::unreadText(found, invoice, QString()).trimmed();
        co_return EditRecheck::unread;
    }
    const QJsonObject& fresh = found.fresh;
    const StoredSaleChanges::Changes& changes = found.changes;
    if (!found.changed()) {
        // Opened from a copy that listed no payments: those the sale holds,
        // which came to what it said was paid, go back with the edit.
        if (m_paidUnlisted > 0 || !opened.contains(QStringLiteral("payment_lines"))) {
            QList<POSPaymentLine> paid;
            QList<POSPaymentLine> given;
            heldPaymentsOf(fresh, paid, given);
            for (const POSPaymentLine& line : std::as_const(m_paymentLines)) {
                if (!line.takenBefore())
                    paid.append(line);
            }
            for (const POSPaymentLine& line : std::as_const(m_changeReturnLines)) {
                if (!line.takenBefore())
                    given.append(line);
            }
            m_editedSale = fresh;
            m_paidUnlisted = 0;
            m_paymentLines = paid;
            m_changeReturnLines = given;
            Q_EMIT cartChanged();
        }
        co_return EditRecheck::unchanged;
    }

    QString what;
    if (changes.sale) {
        // Its lines or figures are others now: the counter shows the sale as
        // it is, and what was changed here is to be done again.
        loadInvoiceForEdit(fresh, id);
        what = QStringLiteral(". Se cargó la venta como está ahora: repite aquí tus cambios");
    } else {
        // Only its payments, or a detail: the counter's changes stay, over
        // the sale as it is now, with every payment it holds.
        m_editedSale = fresh;
        m_paidUnlisted = 0;
        QList<POSPaymentLine> paid;
        QList<POSPaymentLine> given;
        heldPaymentsOf(fresh, paid, given);
        m_paymentLines = paid;
        m_changeReturnLines = given;
        Q_EMIT cartChanged();
        what = changes.payments ? QStringLiteral(". La venta ya cuenta esos pagos")
                                : QStringLiteral(". Se tomó la venta como está ahora");
    }
    setErrorMessage(StoredSaleRecheck::changedElsewhereText(found, what));
    co_return EditRecheck::changed;
}
