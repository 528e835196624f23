#pragma once

#include <QStyledItemDelegate>

// One purchase row: accent bar when selected, reference and total,
// supplier and payment badge, reception status and date.
class PurchaseRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QColor badgeColor(const QString& paymentStatus);
};
