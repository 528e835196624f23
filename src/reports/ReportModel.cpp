/*
 * Covers the gaps between a table's parallel lists, which may differ in length: a column without a
 * kind reads as text, and a position outside the numbers reads as NaN.
 */
#include "ReportModel.h"

#include <limits>

QList<ReportColumn> ReportTable::typedColumns() const
{
    QList<ReportColumn> out;
    out.reserve(columns.size());
    for (int i = 0; i < columns.size(); ++i)
        out.append(ReportColumn{i, columns.at(i), i < kinds.size() ? kinds.at(i) : ReportCellKind::text});
    return out;
}

double ReportTable::valueAt(int row, int column) const
{
    if (row < 0 || row >= values.size())
        return std::numeric_limits<double>::quiet_NaN();
    const QList<double>& line = values.at(row);
    if (column < 0 || column >= line.size())
        return std::numeric_limits<double>::quiet_NaN();
    return line.at(column);
}
