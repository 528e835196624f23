#pragma once

#include <QStyledItemDelegate>

// Paints a FiscalQueueModel row as a card: in the queue sheet with invoice,
// customer ("—" when empty), total and status badge; in the wait sheet's
// queue block with a phase dot, invoice, customer and status pill.
class FiscalQueueDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum class Style { queueSheet, waitBlock };

    explicit FiscalQueueDelegate(Style style, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The customer line of a queue sheet row.
    static QString contactText(const QString& contactName);

private:
    void paintBadge(QPainter* painter, const QRect& rightEdge, const QString& text, const QColor& tint,
                    int verticalPadding) const;

    Style m_style;
};
