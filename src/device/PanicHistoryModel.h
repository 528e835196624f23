#pragma once

#include "device/PanicHistoryRow.h"

#include <QAbstractListModel>

// The history cards on show: the filtered rows, one per list row. Reset as a
// whole when the history or the search text changes (both replace the list).
class PanicHistoryModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, JobIdRole, HighlightRole };

    explicit PanicHistoryModel(QObject* parent = nullptr);

    void setRows(QList<PanicHistoryRow> rows, qint64 highlightId);
    const PanicHistoryRow& row(int index) const { return m_rows.at(index); }
    qint64 highlightId() const { return m_highlight; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<PanicHistoryRow> m_rows;
    qint64 m_highlight = 0;
};
