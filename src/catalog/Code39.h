#pragma once

#include <QHash>
#include <QList>
#include <QString>

struct CatalogItem;

// Code 39 (no check character, "*" as start and stop) for product labels.
namespace Code39 {

// The 43 data characters and "*", each as 12 modules of "1" (bar) and "0"
// (space): narrow elements one module, wide elements two. Built once.
const QHash<QChar, QString>& table();

// The text a label encodes: the trimmed SKU, or "ID" and the variation id
// when it is blank, upper-cased, every character outside the set as "-".
QString payload(const CatalogItem& item);
QString payload(const QString& sku, qint64 variationId);

// The module row of a payload, true for a bar: start, one space module
// between characters, stop. 13 × n + 25 modules, no quiet zone.
QList<bool> modules(const QString& payload);

} // namespace Code39
