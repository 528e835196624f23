#pragma once

#include "core/POSVariationOption.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// One tile of the counter's catalogue. The catalogue store sets id to the
// variation id.
class POSProductItem {
public:
    POSProductItem(std::int64_t id, std::int64_t productId, std::int64_t variationId, QString name, QString sku,
                   double price, std::optional<double> stock, bool tracksStock, std::optional<QString> imageURL,
                   std::optional<QString> categoryName, QList<POSVariationOption> options);

    std::int64_t id() const { return m_id; }
    std::int64_t productId() const { return m_productId; }
    std::int64_t variationId() const { return m_variationId; }
    const QString& name() const { return m_name; }
    const QString& sku() const { return m_sku; }
    double price() const { return m_price; }
    const std::optional<double>& stock() const { return m_stock; }
    bool tracksStock() const { return m_tracksStock; }
    const std::optional<QString>& imageURL() const { return m_imageURL; }
    const std::optional<QString>& categoryName() const { return m_categoryName; }
    void setCategoryName(std::optional<QString> categoryName);
    const QList<POSVariationOption>& options() const { return m_options; }
    void setOptions(QList<POSVariationOption> options);

    // With one option or none the tile goes into the cart directly.
    bool requiresVariationPick() const;
    // A product that keeps no stock is never out of stock, nor one whose
    // stock could not be read (NaN): that is unknown, not none.
    bool isOutOfStock() const;

    friend bool operator==(const POSProductItem&, const POSProductItem&) = default;

private:
    std::int64_t m_id;
    std::int64_t m_productId;
    std::int64_t m_variationId;
    QString m_name;
    QString m_sku;
    double m_price;
    std::optional<double> m_stock;
    bool m_tracksStock;
    std::optional<QString> m_imageURL;
    std::optional<QString> m_categoryName;
    QList<POSVariationOption> m_options;
};

size_t qHash(const POSProductItem& item, size_t seed = 0);
