/*
 * Serves a report to Qt item views as a table whose rows come into sight in blocks rather than all
 * at once. setTable() copies the report, takes its typed columns and exposes a first block; a view
 * then goes through canFetchMore() and fetchMore(), which raise m_loaded until it meets the
 * table's row count. rowCount() answers with m_loaded, so data() and setDark() deal only with rows
 * already announced. Colours are worked out from m_dark at each request, so a change of look needs
 * a repaint signal but no reset.
 */
#include "ReportGridModel.h"

#include "ReportVisuals.h"

#include <QBrush>
#include <QFont>
#include <QFontDatabase>
#include <QScopedValueRollback>

#include <algorithm>

ReportGridModel::ReportGridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void ReportGridModel::setTable(const ReportTable& table)
{
    // Rows, columns and loaded count change together inside the reset, so no view reads new rows
    // against old columns. A table shorter than firstBlock is exposed whole.
    beginResetModel();
    m_table = table;
    m_columns = table.typedColumns();
    m_loaded = int(std::min<qsizetype>(table.rows.size(), firstBlock));
    endResetModel();
}

bool ReportGridModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_loaded < m_table.rows.size();
}

void ReportGridModel::fetchMore(const QModelIndex& parent)
{
    // A view asks again from inside the insertion it is told of (its scroll
    // range moves); nested insertions would confuse every other observer.
    if (!canFetchMore(parent) || m_fetching)
        return;
    const QScopedValueRollback<bool> fetching(m_fetching, true);
    const int more = int(std::min<qsizetype>(m_table.rows.size() - m_loaded, nextBlock));
    // The last row is inclusive: with 100 loaded and 50 more, the range is 100 to 149. m_loaded
    // must grow between the begin and end calls, as Qt expects.
    beginInsertRows(QModelIndex(), m_loaded, m_loaded + more - 1);
    m_loaded += more;
    endInsertRows();
}

void ReportGridModel::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    // With no rows the bottom corner would be row -1, an invalid index.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                           {Qt::ForegroundRole, Qt::BackgroundRole});
}

int ReportGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_loaded;
}

int ReportGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ReportGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_loaded || index.column() >= m_columns.size())
        return {};
    const ReportColumn& column = m_columns.at(index.column());
    const bool numericKind = column.kind != ReportCellKind::text;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        const QStringList& row = m_table.rows.at(index.row());
        // The cell is found by column.id, not by the view's column number; a row too short to hold
        // it shows a dash.
        return column.id < row.size() ? row.at(column.id) : QStringLiteral("\u2014");
    }
    case Qt::TextAlignmentRole:
        return int((numericKind ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::FontRole: {
        if (numericKind)
            return m_figuresFont;
        QFont font;
        font.setPointSizeF(10);
        font.setWeight(QFont::Medium);
        return font;
    }
    case Qt::ForegroundRole:
        return QBrush(ReportVisuals::reportInk(m_dark));
    case Qt::BackgroundRole: {
        if (index.row() % 2 == 0)
            return QBrush(ReportVisuals::reportCard(m_dark));
        QColor raised = ReportVisuals::reportRaised(m_dark);
        raised.setAlphaF(0.72f);
        return QBrush(raised);
    }
    default: return {};
    }
}

QFont ReportGridModel::figuresFont()
{
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(10);
    fixed.setWeight(QFont::DemiBold);
    return fixed;
}

QVariant ReportGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and sections out of range take Qt's default answer.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    const ReportColumn& column = m_columns.at(section);
    switch (role) {
    case Qt::DisplayRole: return column.title.toUpper();
    case Qt::TextAlignmentRole:
        return int((column.kind == ReportCellKind::text ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    case Qt::FontRole: {
        QFont font;
        font.setPointSizeF(8.5);
        font.setBold(true);
        return font;
    }
    default: return {};
    }
}
