/*
 * Shows the controller's purchases to a Qt list view without copying them: row counts and texts
 * are read from the controller at call time, and the ids are kept here. sync() compares those ids
 * with the controller's to choose between a full reset and a repaint, so it has to run after the
 * controller changes. The constructor calls it once so that both start out equal.
 */
#include "purchases/PurchasesListModel.h"
#include "ui/ScreenText.h"

#include "core/DisplayFormat.h"
#include "purchases/PurchaseText.h"
#include "purchases/PurchasesController.h"

PurchasesListModel::PurchasesListModel(const PurchasesController& controller, QObject* parent)
    : QAbstractListModel(parent)
    , m_vm(controller)
{
    sync();
}

int PurchasesListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_vm.rows().size());
}

QVariant PurchasesListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_vm.rows().size())
        return {};
    const RemotePurchase& row = m_vm.rows().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case RefNoRole:
        return row.refNo;
    case IdRole:
        return row.id;
    case SupplierRole:
        return ScreenText::cut(row.supplier);
    case TotalTextRole:
        return PurchaseText::money(row.total);
    case PaymentStatusRole:
        return row.paymentStatus.toLower();
    case PayLabelRole:
        return PurchaseText::payLabel(row.paymentStatus);
    case StatusLineRole: {
        const QString status = PurchaseText::statusLabel(row.status);
        return row.date.isEmpty() ? status : status + QStringLiteral("  ") + DisplayFormat::dateText(row.date);
    }
    case SelectedRole:
        return m_vm.selected() && m_vm.selected()->id == row.id;
    default:
        return {};
    }
}

void PurchasesListModel::sync()
{
    QList<qint64> ids;
    ids.reserve(m_vm.rows().size());
    for (const RemotePurchase& row : m_vm.rows())
        ids.append(row.id);
    // -1 stands for no selection.
    const qint64 selected = m_vm.selected() ? m_vm.selected()->id : -1;
    // Order counts too: ids 7, 9 turning into 9, 7 reset the model, while a new payment status on
    // 7 leaves the ids equal and only repaints.
    if (ids != m_ids) {
        beginResetModel();
        m_ids = ids;
        m_selectedId = selected;
        endResetModel();
        return;
    }
    // Same rows: their texts may have changed (a payment or status write).
    if (!m_ids.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1));
    m_selectedId = selected;
}
