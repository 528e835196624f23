#pragma once

#include <QString>

// The purchases section's fixed formats and code labels: money "$%.2f" and
// quantities "%.2f" with a full stop whatever the region, Spanish labels of
// payment statuses, reception statuses and payment methods.
namespace PurchaseText {

QString money(double amount);
QString quantity(double value);
// Each blank-separated word with an upper-case first letter, the rest lower.
QString capitalized(const QString& text);
// "Pagada", "Parcial", "Pendiente", else capitalised.
QString payLabel(const QString& paymentStatus);
// "Recibido", "Pendiente", "Solicitado", else capitalised.
QString statusLabel(const QString& status);
// "Efectivo", "Tarjeta", "Transferencia", "Cheque"; "Pago" for an empty code.
QString paymentMethod(const QString& code);

} // namespace PurchaseText
