/*
 * Turns a stock history into flat list rows for a view. setMoves() groups the moves by day and
 * lays out the rows, each holding only a position, and data() looks that position up in m_days or
 * m_moves when a view asks. A new history replaces the old one whole, inside a model reset.
 */
#include "StockMoveModel.h"

StockMoveModel::StockMoveModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void StockMoveModel::setMoves(const StockMoves& moves, const QColor& accent)
{
    beginResetModel();
    m_accent = accent;
    m_moves = moves;
    m_days.clear();
    m_rows.clear();
    const QList<StockMoveDay> days = StockHistory::groupByDay(m_moves);
    m_days.reserve(days.size());
    m_rows.reserve(days.size() + m_moves.size());
    for (const StockMoveDay& day : days) {
        // m_days.size() is read before the day is appended, so it is that day's own index: days of
        // 2 and 1 moves give header 0, two moves, header 1, one move.
        m_rows.append(Row{m_days.size(), -1});
        m_days.append(day.day);
        for (const qsizetype move : day.moves)
            m_rows.append(Row{-1, move});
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
        return row.move < 0;
    if (row.move < 0)
        return role == Qt::DisplayRole ? QVariant(m_days.at(row.day)) : QVariant();
    const StockMove move = m_moves.at(row.move);
    switch (role) {
    case Qt::DisplayRole:
        return move.typeLabel;
    case MoveRole:
        return QVariant::fromValue(move);
    case TimeRole:
        return move.time;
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
