#pragma once

#include "ReportModel.h"

#include <QAbstractTableModel>
#include <QFont>

// The report's rows as a table for the grid: the stored texts as they are
// ("—" for a missing cell), headings in upper case, numeric kinds aligned to
// the trailing edge, even rows on the card colour and odd rows raised.
// Rows reach the view in blocks (canFetchMore/fetchMore, asked by the view
// as it scrolls to the end): attached to a year of rows, a view would
// otherwise lay out 100,000 header sections at once.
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
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The figures' font (numeric columns).
    static QFont figuresFont();

    static constexpr int firstBlock = 500;
    static constexpr int nextBlock = 2000;

private:
    ReportTable m_table;
    int m_loaded = 0; // rows handed to the view so far
    bool m_fetching = false;
    QList<ReportColumn> m_columns;
    bool m_dark = false;
    QFont m_figuresFont = figuresFont(); // asked for every cell painted: looked up once
};
