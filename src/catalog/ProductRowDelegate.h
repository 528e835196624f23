#pragma once

#include <QStyledItemDelegate>

// Paints one row of the products list: picture, name and brand/category,
// SKU, price and stock (red when tracked and 0 or less).
class ProductRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
