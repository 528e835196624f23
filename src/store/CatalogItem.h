#pragma once

#include <QString>

class QJsonObject;

#include <optional>

class POSProductItem;

// One sellable variation of the local catalogue (a row of ob_sku). Its
// identity is the variation id.
struct CatalogItem {
    qint64 productId = 0;
    qint64 variationId = 0;
    // The product's name, or "<product> · <variation>" for a variation with
    // a name of its own.
    QString name;
    QString sku;
    // NaN when the server gave no usable price: shown as missing, never sold.
    double price = 0;
    double qty = 0;
    bool enableStock = true;
    std::optional<QString> imageURL;
    std::optional<QString> categoryName;
    std::optional<QString> subCategoryName;
    std::optional<QString> brandName;
    std::optional<QString> unitName;
    double purchasePrice = 0;
    // The product's own code (a product with variations has one besides each
    // variation's); empty when not known.
    QString productSku;

    qint64 id() const { return variationId; }
    // The code that stands for the whole product: its own, else this row's.
    QString productCode() const { return productSku.isEmpty() ? sku : productSku; }

    // The sale price of a server variation: "sell_price_inc_tax", else
    // "default_sell_price" (a zero with tax gives way to a price without);
    // NaN when neither holds an amount (missing, null, NaN, words, absurd).
    static double salePrice(const QJsonObject& variation);
    bool hasPrice() const;

    // The counter's tile for this row: stock always present, no options.
    POSProductItem asPOSItem() const;

    friend bool operator==(const CatalogItem&, const CatalogItem&) = default;
};
