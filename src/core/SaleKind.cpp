/*
 * Gives each sale kind its text and its record status, and reads the text back by comparing it
 * with rawValue, so the spelling is kept in one place.
 */
#include "core/SaleKind.h"

QString rawValue(SaleKind kind)
{
    switch (kind) {
    case SaleKind::final:
        return QStringLiteral("final");
    case SaleKind::draft:
        return QStringLiteral("draft");
    case SaleKind::quotation:
        return QStringLiteral("quotation");
    case SaleKind::suspend:
        return QStringLiteral("suspend");
    }
    return QStringLiteral("final");
}

template <>
std::optional<SaleKind> fromRaw<SaleKind>(const QString& text)
{
    // A kind missing from this list would not be read back, though rawValue names it.
    for (SaleKind kind : {SaleKind::final, SaleKind::draft, SaleKind::quotation, SaleKind::suspend}) {
        if (text == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

QString status(SaleKind kind)
{
    switch (kind) {
    case SaleKind::draft:
    case SaleKind::quotation:
        return QStringLiteral("draft");
    case SaleKind::final:
    case SaleKind::suspend:
        break;
    }
    return QStringLiteral("final");
}
