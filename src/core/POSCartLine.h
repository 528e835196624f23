#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

// One line of the counter's cart. The line discount is either a percentage
// (discountType exactly "percentage") or a fixed amount per unit.
class POSCartLine {
public:
    // Without a list price the line keeps its unit price as the list price.
    POSCartLine(QUuid id, std::int64_t productId, std::int64_t variationId, QString name, QString sku,
                double unitPrice, std::optional<double> listPrice, double quantity, std::optional<double> maxStock,
                bool tracksStock, std::optional<QString> imageURL, std::optional<QString> categoryName, QString note,
                std::optional<std::int64_t> warrantyID, QString discountType, double discountAmount);

    const QUuid& id() const { return m_id; }
    std::int64_t productId() const { return m_productId; }
    std::int64_t variationId() const { return m_variationId; }
    const QString& name() const { return m_name; }
    const QString& sku() const { return m_sku; }
    double unitPrice() const { return m_unitPrice; }
    void setUnitPrice(double unitPrice) { m_unitPrice = unitPrice; }
    double listPrice() const { return m_listPrice; }
    double quantity() const { return m_quantity; }
    void setQuantity(double quantity) { m_quantity = quantity; }
    const std::optional<double>& maxStock() const { return m_maxStock; }
    void setMaxStock(std::optional<double> maxStock) { m_maxStock = maxStock; }
    bool tracksStock() const { return m_tracksStock; }
    const std::optional<QString>& imageURL() const { return m_imageURL; }
    const std::optional<QString>& categoryName() const { return m_categoryName; }
    const QString& note() const { return m_note; }
    void setNote(const QString& note) { m_note = note; }
    const std::optional<std::int64_t>& warrantyID() const { return m_warrantyID; }
    void setWarrantyID(std::optional<std::int64_t> warrantyID) { m_warrantyID = warrantyID; }
    const QString& discountType() const { return m_discountType; }
    void setDiscountType(const QString& discountType) { m_discountType = discountType; }
    double discountAmount() const { return m_discountAmount; }
    void setDiscountAmount(double discountAmount) { m_discountAmount = discountAmount; }

    // Price of one unit after the line discount, never below 0.
    double unitNet() const;
    // unitNet times quantity; not clamped, so a negative quantity gives a
    // negative subtotal.
    double subtotal() const;

    friend bool operator==(const POSCartLine&, const POSCartLine&) = default;

private:
    QUuid m_id;
    std::int64_t m_productId;
    std::int64_t m_variationId;
    QString m_name;
    QString m_sku;
    double m_unitPrice;
    double m_listPrice;
    double m_quantity;
    std::optional<double> m_maxStock;
    bool m_tracksStock;
    std::optional<QString> m_imageURL;
    std::optional<QString> m_categoryName;
    QString m_note;
    std::optional<std::int64_t> m_warrantyID;
    QString m_discountType;
    double m_discountAmount;
};

size_t qHash(const POSCartLine& line, size_t seed = 0);
