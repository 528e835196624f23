#pragma once

#include "ReportModel.h"

#include <QAbstractTableModel>

// The report's rows as a table for the grid: the stored texts as they are
// ("—" for a missing cell), headings in upper case, numeric kinds aligned to
// the trailing edge, even rows on the card colour and odd rows raised.
class ReportGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ReportGridModel(QObject* parent = nullptr);

    void setTable(const ReportTable& table);
    void setDark(bool dark);
    const ReportTable& table() const { return m_table; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    ReportTable m_table;
    QList<ReportColumn> m_columns;
    bool m_dark = false;
};
