#pragma once

#include "core/RawValue.h"

#include <QHashFunctions>
#include <QString>

// The kind of a sale, chosen by the counter button that was pressed.
enum class SaleKind { final, draft, quotation, suspend };

// "final", "draft", "quotation" or "suspend".
QString rawValue(SaleKind kind);
template <>
std::optional<SaleKind> fromRaw<SaleKind>(const QString& text);

// The sale record's "status": "draft" for a draft and a quotation, "final"
// for a final and a parked (suspended) sale.
QString status(SaleKind kind);

inline size_t qHash(SaleKind kind, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(kind), seed);
}
