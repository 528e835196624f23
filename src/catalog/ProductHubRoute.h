#pragma once

#include <QString>

// The pages of the products hub; the products screen asks the hub to switch
// page through its navigation callback.
enum class ProductHubRoute { list, add, prices, labels, variations, priceGroups, units, categories, brands, warranties };

QString rawValue(ProductHubRoute route);
