#pragma once

#include "catalog/ProductDraft.h"
#include "catalog/ProductNamed.h"

#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

// The body a product save sends, and the checks on the draft's own content
// that come before it.
namespace ProductPayload {

// The name and variation checks: the refusal text, or none.
std::optional<QString> contentRefusal(const ProductDraft& draft);

// The locations sent, ascending: the selected ones, else the draft's main
// location, else the first known location; empty when there is none.
QList<qint64> locationList(const ProductDraft& draft, const QList<ProductNamed>& locations);

// Alert quantity, weight, expiry period and minutes must read as numbers
// (in `locale` or with a point) when filled: the refusal naming the first
// field that does not, or none.
std::optional<QString> numberRefusal(const ProductDraft& draft, const QLocale& locale);

// A filled number field as sent: the number with a point. Blank gives an
// empty text; text that is no number gives none.
std::optional<QString> normalisedNumber(const QString& typed, const QLocale& locale);

// The request body of a save. `locations` is locationList(); the number
// fields must have passed numberRefusal().
QJsonObject body(const ProductDraft& draft, const QList<qint64>& locations, const QLocale& locale);

} // namespace ProductPayload
