#include "StockMoveModel.h"

StockMoveModel::StockMoveModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void StockMoveModel::setMoves(const QList<StockMove>& moves, const QColor& accent)
{
    beginResetModel();
    m_accent = accent;
    m_rows.clear();
    for (const StockMoveDay& day : StockHistory::groupByDay(moves)) {
        m_rows.append(Row{day.day, std::nullopt});
        for (const StockMove& move : day.moves)
            m_rows.append(Row{{}, move});
    }
    endResetModel();
}

int StockMoveModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant StockMoveModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    if (role == IsDayRole)
        return !row.move.has_value();
    if (!row.move)
        return role == Qt::DisplayRole ? QVariant(row.day) : QVariant();
    const StockMove& move = *row.move;
    switch (role) {
    case Qt::DisplayRole:
        return move.typeLabel;
    case MoveRole:
        return QVariant::fromValue(move);
    case TimeRole:
        return StockHistory::timeOf(move.date);
    case StyleSymbolRole:
        return StockHistory::moveStyle(move.typeLabel, move.qty, m_accent).symbol;
    case StyleColorRole:
        return StockHistory::moveStyle(move.typeLabel, move.qty, m_accent).color;
    case QtyTextRole:
        return StockHistory::signedQty(move.qty);
    default:
        return {};
    }
}
