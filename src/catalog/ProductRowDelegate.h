#pragma once

#include <QStyledItemDelegate>

// Paints one row of the products list: picture, name and brand/category,
// SKU, price and stock (red when tracked and 0 or less).
class ProductRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The widths of the SKU, price and stock columns for a row this wide.
    // A narrow list (beside the detail at the smallest window) gives them
    // less, so that the name keeps the room it needs to tell products apart;
    // the column titles above the list read the same widths.
    struct Columns {
        int sku = 88;
        int price = 78;
        int stock = 72;
        int gap = 12;
    };
    static Columns columns(int rowWidth);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
