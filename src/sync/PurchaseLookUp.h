#pragma once

#include "backend/APIClient.h"

#include <QJsonObject>
#include <QStringList>

// A new purchase sent to the server is told from the supplier's other
// purchases only by how it looks (location, supplier, day, goods): two
// deliveries of the same goods on one day look alike. Its Repeat lists the
// supplier's purchases around that day before every send, and after a try
// that may have arrived takes only a purchase that was not listed then and
// matches it (time, lines, reference, status); one that comes near, or a
// list that cannot be read, is left to the user with what to compare.
namespace purchaselookup {

// The Repeat of POST "purchase" for `record` (the purchase as sent). Its
// mark is what the purchase says (location, supplier, day, status,
// reference, products and quantities): another purchase of that supplier
// and day is a write of its own, sent as new.
APIClient::Repeat repeatFor(const QJsonObject& record);
// What differs between two purchases as sent, as the form names it
// ("cantidades", "costos", "descuentos", "pagos", ...); empty when they say
// the same, whatever the field.
QStringList changesBetween(const QJsonObject& sent, const QJsonObject& now);
// What the editor says when its earlier try is on the server (`stored`)
// and the form has changed since (`changes`): nothing more is sent.
QString storedBeforeChangeText(const QJsonObject& stored, const QStringList& changes);
// ... and when the earlier try may be there (`compare`: what to look for).
QString unsureBeforeChangeText(const QString& compare, const QStringList& changes);

} // namespace purchaselookup
