#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

class QPixmap;

// Payment codes and payment lines to Spanish labels, and to the names of
// the payment artwork ("PayCash", "PayYappy", "PayCard", "PayMovil").
namespace PaymentMethodArt {

// The label of a code: the fixed table, then the cached locations' labels,
// then "Pago N" for custom_pay_N, then the code in words ("Mobile Money").
QString fallbackLabel(const QString& code);
// `label` in the chosen language when it is the standard Spanish name of
// the standard method `code` (cash, card, transfer, other, cheque, advance,
// bank deposit); a name the shop chose itself is shown as written.
QString shownLabel(const QString& code, const QString& label);
// The label the cached business locations give a code, or nothing.
std::optional<QString> labelFromSystem(const QString& code);
// The label of one payment line: its own label keys first, else the code's.
QString displayName(const QString& code, const std::optional<QJsonObject>& line);
// The artwork name for a code or label, or nothing.
std::optional<QString> imageName(const QString& text);
// The artwork itself (from the program's resources), null when none.
QPixmap image(const QString& artworkName, int height);

} // namespace PaymentMethodArt
