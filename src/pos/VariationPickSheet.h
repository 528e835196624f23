#pragma once

#include "core/POSProductItem.h"
#include "ui/OrbelSheet.h"

class QGridLayout;
class QPushButton;

// The variations of a product as a grid of cards; a click hands the chosen
// variation to the presenter. Out-of-stock variations of a product that
// tracks stock are dimmed and cannot be chosen.
class VariationPickSheet : public OrbelSheet
{
    Q_OBJECT
public:
    explicit VariationPickSheet(const POSProductItem& item, QWidget* parent = nullptr);

    const POSProductItem& item() const { return m_item; }
    // The card of each option, in option order.
    QList<QPushButton*> cards() const { return m_cards; }
    static bool isAvailable(const POSProductItem& item, const POSVariationOption& option);
    // "Sin stock", "Stock %.0f", or empty when the product tracks no stock.
    static QString stockLine(const POSProductItem& item, const POSVariationOption& option);

Q_SIGNALS:
    void picked(const POSVariationOption& option);
    void cancelled();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCards();

    POSProductItem m_item;
    QGridLayout* m_grid = nullptr;
    QList<QPushButton*> m_cards;
    int m_columns = 0;
};
