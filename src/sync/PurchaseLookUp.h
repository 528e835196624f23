#pragma once

#include "backend/APIClient.h"

#include <QJsonObject>

// A new purchase sent to the server is told from the supplier's other
// purchases only by how it looks (location, supplier, day, goods): two
// deliveries of the same goods on one day look alike. Its Repeat lists the
// supplier's purchases around that day before every send, and after a try
// that may have arrived takes only a purchase that was not listed then and
// matches it (time, lines, reference, status); one that comes near, or a
// list that cannot be read, is left to the user with what to compare.
namespace purchaselookup {

// The Repeat of POST "purchase" for `record` (the purchase as sent).
APIClient::Repeat repeatFor(const QJsonObject& record);

} // namespace purchaselookup
