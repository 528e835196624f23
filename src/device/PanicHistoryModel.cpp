/*
 * Serves the history rows to the view and replaces them, with the highlighted id, in a single
 * model reset.
 */
#include "device/PanicHistoryModel.h"

PanicHistoryModel::PanicHistoryModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void PanicHistoryModel::setRows(QList<PanicHistoryRow> rows, qint64 highlightId)
{
    // Both members change inside the reset, so no view pairs new rows with the old highlight.
    // References from row() end here.
    beginResetModel();
    m_rows = std::move(rows);
    m_highlight = highlightId;
    endResetModel();
}

int PanicHistoryModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a card, and cards have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PanicHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const PanicHistoryRow& r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.customer;
    case Qt::AccessibleTextRole:
        return QStringLiteral("%1 · %2 · %3").arg(r.customer, r.model, r.file);
    case IdRole:
        return r.id;
    case JobIdRole:
        return r.jobId;
    case HighlightRole:
        return r.id == m_highlight;
    default:
        return {};
    }
}
