#pragma once

#include <QRect>
#include <QStyledItemDelegate>

struct PanicHistoryRow;

// Paints one history card (date, customer, model and chip chips, findings
// capsule, file name, link buttons and "Ver informe") and turns clicks on
// its buttons into signals. Mirrors for right-to-left layouts.
class PanicHistoryDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum class Button { link, job, unlink, report };
    struct ButtonRect {
        Button kind;
        QRect rect;
        QString text;
        QString symbol;
    };

    explicit PanicHistoryDelegate(QObject* parent = nullptr);

    // The buttons of a card drawn in `card` (already mirrored).
    static QList<ButtonRect> buttons(const QRect& card, const PanicHistoryRow& row, const QFont& font,
                                     Qt::LayoutDirection direction);
    static QRect cardRect(const QRect& itemRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

Q_SIGNALS:
    // `anchor` is the button's rectangle in the view's viewport.
    void linkClicked(qint64 id, const QRect& anchor);
    void jobClicked(qint64 jobId);
    void unlinkClicked(qint64 id);
    void reportClicked(qint64 id);
};
