#pragma once

#include <utility>

#include "store/RepairSyncState.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

class RepairListController;

// The job sheet cards of the repair hub, the first visibleLimit rows of the
// filtered list, each with what its card shows already worked out.
class RepairListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    struct Card
    {
        qint64 id = 0;
        QString number;
        QString customer;
        QString status;
        bool hasInvoice = false;
        QString event;
        bool eventIsComment = false;
        QString serial;
        RepairSyncState::Phase phase = RepairSyncState::Phase::synced;
        QString syncTip;
        QString date;
        bool selected = false;
        bool operator==(const Card&) const = default;
    };
    enum Role { IdRole = Qt::UserRole + 1, CardRole };

    explicit RepairListModel(QObject* parent = nullptr);

    // Reads the visible rows of `controller` again; rows keep their place
    // when the list of ids is the same.
    void refresh(const RepairListController& controller);
    const QList<Card>& cards() const { return m_cards; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    static QString badgeText(RepairSyncState::Phase phase);
    static QString badgeSymbol(RepairSyncState::Phase phase);

private:
    QList<Card> m_cards;
};

Q_DECLARE_METATYPE(RepairListModel::Card)

// Paints one job sheet card: number, invoice mark and status chip; the
// customer; the latest event strip; the serial, sync badge and date.
class RepairCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The width the latest event takes in `font`, at most `available`, and
    // the text shown there: whole when it fits, elided only when it does not.
    static std::pair<int, QString> fittedEvent(const QFont& font, const QString& event, int available);
};
