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

    void setMoves(const QList<StockMove>& moves, const QColor& accent);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        QString day; // header rows only
        std::optional<StockMove> move;
    };
    QList<Row> m_rows;
    QColor m_accent;
};

Q_DECLARE_METATYPE(StockMove)
