#pragma once

#include "catalog/ProductDraft.h"
#include "catalog/ProductNamed.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct CatalogItem;

// The products screen's readings of server product objects and its small
// formatting rules, apart from any widget or request.
namespace ProductMapping {

// The product object of a product read reply: the first dictionary of a
// "data" list, else a "data" dictionary, else the whole reply.
QJsonObject productObject(const QJsonObject& reply);

// The name shown for a reference id: none for 0, the first entry's name,
// else "#" and the id.
std::optional<QString> labeled(qint64 id, const QList<ProductNamed>& list);

// A server product object as an editable draft over `fallback`; never fails.
ProductDraft mapProduct(const QJsonObject& product, const ProductDraft& fallback, const QList<ProductNamed>& locations);

// The draft a catalogue row stands for until the server's copy is read.
ProductDraft rowDraft(const CatalogItem& row);

// "0", a whole number without decimals, else two decimals.
QString stockQtyText(double qty);

// A description's HTML as plain text.
QString htmlToPlain(const QString& html);

// The stock per location shown in the detail: the product's own, or the
// focused variation's quantities at the same locations.
QList<LocationStock> focusedBranchStocks(const ProductDraft& product, std::optional<qint64> focusId);

// "<product> · <variation>", or the product name alone when the variation
// has no name or is the placeholder "DUMMY".
QString composedName(const QString& productName, const QString& variationName);

// The variations of a product object: every "variations" entry of every
// "product_variations" group, in order.
QList<QJsonObject> variationsOf(const QJsonObject& product);

} // namespace ProductMapping
