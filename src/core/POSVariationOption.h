#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// One variation of a product with several (colour, size, type), offered by
// the variation picker. Fixed once made.
class POSVariationOption {
public:
    POSVariationOption(std::int64_t variationId, QString name, QString sku, double price, double stock,
                       std::optional<QString> imageURL);

    // The option's identity is its variation id.
    std::int64_t id() const { return m_variationId; }
    std::int64_t variationId() const { return m_variationId; }
    const QString& name() const { return m_name; }
    const QString& sku() const { return m_sku; }
    double price() const { return m_price; }
    double stock() const { return m_stock; }
    const std::optional<QString>& imageURL() const { return m_imageURL; }

    friend bool operator==(const POSVariationOption&, const POSVariationOption&) = default;

private:
    std::int64_t m_variationId;
    QString m_name;
    QString m_sku;
    double m_price;
    double m_stock;
    std::optional<QString> m_imageURL;
};

size_t qHash(const POSVariationOption& option, size_t seed = 0);
