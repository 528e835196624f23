#pragma once

#include "catalog/ProductVariantStock.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QPushButton;

// A row of chips, one per variation, with a colour swatch guessed from the
// name, the name and the stock (over all locations, or at one). A click
// picks the variation, a second click on it clears the pick; the selection
// belongs to the caller, who sets it back with setSelectedId().
class AvailabilityStrip : public QWidget
{
    Q_OBJECT
public:
    explicit AvailabilityStrip(QWidget* parent = nullptr);

    void setVariants(const QList<ProductVariantStock>& variants, std::optional<qint64> locationId, bool enableStock);
    void setSelectedId(std::optional<qint64> id);
    std::optional<qint64> selectedId() const { return m_selected; }
    QPushButton* chip(qint64 id) const;

    static std::optional<QColor> swatch(const QString& name);
    static QString qtyText(double qty);
    // What a chip shows for a variation.
    static QString chipQuantity(const ProductVariantStock& variant, std::optional<qint64> locationId, bool enableStock);

Q_SIGNALS:
    // A chip was clicked: the selection it asks for.
    void selectionRequested(std::optional<qint64> id);

private:
    void rebuild();

    QList<ProductVariantStock> m_variants;
    std::optional<qint64> m_locationId;
    bool m_enableStock = true;
    std::optional<qint64> m_selected;
    QWidget* m_row = nullptr;
    QHBoxLayout* m_layout = nullptr;
};
