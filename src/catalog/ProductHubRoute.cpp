/*
 * Gives each hub page a fixed, untranslated key, which the sidebar puts into its buttons' object
 * names and properties, and falls back to "list" for a value outside the enum.
 */
#include "catalog/ProductHubRoute.h"

QString rawValue(ProductHubRoute route)
{
    // Without a default label, compiler warnings can point out a page missing here.
    switch (route) {
    case ProductHubRoute::list: return QStringLiteral("list");
    case ProductHubRoute::add: return QStringLiteral("add");
    case ProductHubRoute::prices: return QStringLiteral("prices");
    case ProductHubRoute::labels: return QStringLiteral("labels");
    case ProductHubRoute::variations: return QStringLiteral("variations");
    case ProductHubRoute::priceGroups: return QStringLiteral("priceGroups");
    case ProductHubRoute::units: return QStringLiteral("units");
    case ProductHubRoute::categories: return QStringLiteral("categories");
    case ProductHubRoute::brands: return QStringLiteral("brands");
    case ProductHubRoute::warranties: return QStringLiteral("warranties");
    }
    return QStringLiteral("list");
}
