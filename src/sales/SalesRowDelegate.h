#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

// Paints one sale of the list as a rounded card: icon tile, invoice number
// and total, customer and status capsule, date, and a sending error in red.
class SalesRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Tinted icons by symbol, colour and pixel ratio: drawing one from the
    // theme's picture on every row of every frame would stall scrolling.
    mutable QHash<QString, QPixmap> m_icons;
};
