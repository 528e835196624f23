#pragma once

#include "store/AppDatabase.h"

#include <QAbstractListModel>

// The pending documents of one group (outbox or fiscal) of the sync pane,
// in the store's order.
class PendingSyncModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using Item = AppDatabase::PendingSyncItem;
    enum Role {
        IdRole = Qt::UserRole + 1,
        UuidRole,
        KindRole,
        KindLabelRole,
        TitleRole,
        ReasonRole,
        SolutionRole,
        StatusRole,
        StatusLabelRole,
        AttemptsRole,
        CanRetryRole,
        CanDiscardRole,
        SaleToOpenRole,
        CheckOnWebRole,
        ConfirmRetryRole,
    };

    explicit PendingSyncModel(Item::Bucket bucket, QObject* parent = nullptr);

    Item::Bucket bucket() const { return m_bucket; }
    // Keeps the items of this model's group, replacing the whole list.
    void setItems(const QList<Item>& all);
    const QList<Item>& items() const { return m_items; }
    std::optional<Item> itemById(const QString& id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    Item::Bucket m_bucket;
    QList<Item> m_items;
};
