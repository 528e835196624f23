#pragma once

#include <QMap>
#include <QString>

// The stock of one variation of a product per location id.
struct ProductVariantStock {
    qint64 id = 0; // variation id
    QString name;
    QString sku;
    QMap<qint64, double> qtyByLocation;

    // The sum over every location; 0 for an empty map.
    double total() const
    {
        double sum = 0;
        for (double qty : qtyByLocation)
            sum += qty;
        return sum;
    }

    friend bool operator==(const ProductVariantStock&, const ProductVariantStock&) = default;
};
