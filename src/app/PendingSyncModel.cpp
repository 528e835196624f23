/*
 * Narrows the store's pending list to one bucket and serves it to views as a flat, read-only list.
 * Rows change only through setItems, which resets the whole model, so indexes held from before a
 * change are no longer valid. A role needs an entry both in data(), which supplies its value, and
 * in roleNames(), which lets QML reach it by name.
 */
#include "PendingSyncModel.h"

PendingSyncModel::PendingSyncModel(Item::Bucket bucket, QObject* parent)
    : QAbstractListModel(parent)
    , m_bucket(bucket)
{
}

void PendingSyncModel::setItems(const QList<Item>& all)
{
    QList<Item> mine;
    for (const Item& item : all) {
        if (item.bucket == m_bucket)
            mine.append(item);
    }
    // An unchanged list causes no reset, so a periodic refresh does not cost the views their
    // selection and scroll position.
    if (mine == m_items)
        return;
    beginResetModel();
    m_items = mine;
    endResetModel();
}

std::optional<PendingSyncModel::Item> PendingSyncModel::itemById(const QString& id) const
{
    // The first match is returned as a copy, so the caller may keep it across a later setItems; an
    // unknown id gives an empty optional.
    for (const Item& item : m_items) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

int PendingSyncModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children: only the invalid root index reports rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant PendingSyncModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Item& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return item.title;
    case IdRole: return item.id;
    case UuidRole: return item.uuid;
    case KindRole: return item.kind;
    case KindLabelRole: return item.kindLabel;
    case ReasonRole: return item.reason;
    case SolutionRole: return item.solution;
    case StatusRole: return item.status;
    case StatusLabelRole: return item.statusLabel;
    case AttemptsRole: return item.attempts;
    case CanRetryRole: return item.canRetry;
    case CanDiscardRole: return item.canDiscard;
    case SaleToOpenRole: return item.saleToOpen;
    case CheckOnWebRole: return item.checkOnWeb;
    case ConfirmRetryRole: return item.confirmRetry;
    default: return {};
    }
}

QHash<int, QByteArray> PendingSyncModel::roleNames() const
{
    return {
        {IdRole, "id"},           {UuidRole, "uuid"},         {KindRole, "kind"},
        {KindLabelRole, "kindLabel"}, {TitleRole, "title"},     {ReasonRole, "reason"},
        {SolutionRole, "solution"}, {StatusRole, "status"},   {StatusLabelRole, "statusLabel"},
        {AttemptsRole, "attempts"}, {CanRetryRole, "canRetry"}, {CanDiscardRole, "canDiscard"},
        {SaleToOpenRole, "saleToOpen"},
        {CheckOnWebRole, "checkOnWeb"},
        {ConfirmRetryRole, "confirmRetry"},
    };
}
