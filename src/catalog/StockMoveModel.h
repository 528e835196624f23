#pragma once

#include "catalog/StockHistory.h"

#include <QAbstractListModel>

// The movements of a stock history as a flat list: each day's header row
// followed by that day's movements, days in the reply's order.
class StockMoveModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { IsDayRole = Qt::UserRole + 1, MoveRole, TimeRole, StyleSymbolRole, StyleColorRole, QtyTextRole };

    explicit StockMoveModel(QObject* parent = nullptr);

    void setMoves(const StockMoves& moves, const QColor& accent);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    // A row names a day header or a movement by its position: the movements
    // themselves stay in the list given, shared with the caller, not copied.
    struct Row {
        qsizetype day = -1; // header rows, in m_days
        qsizetype move = -1; // movement rows, in m_moves
    };
    StockMoves m_moves;
    QStringList m_days;
    QList<Row> m_rows;
    QColor m_accent;
};

Q_DECLARE_METATYPE(StockMove)
