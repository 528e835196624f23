/*
 * Serves the report catalogue as a flat list and marks one row as selected. The selection is held
 * as an id, not a row, so it survives setReports() and applies again if the new list has that id.
 */
#include "ReportCatalogModel.h"

#include "ui/Icons.h"

#include <QFont>
#include <QIcon>

ReportCatalogModel::ReportCatalogModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ReportCatalogModel::setReports(const QList<APIReport>& reports)
{
    beginResetModel();
    m_reports = reports;
    endResetModel();
}

void ReportCatalogModel::setSelectedId(const std::optional<QString>& id)
{
    m_selectedId = id;
    // The whole range is announced because the row that lost the selection changes its font too.
    // An empty list has no last row to name, hence the guard.
    if (!m_reports.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_reports.size()) - 1), {Qt::FontRole, SelectedRole});
}

QString ReportCatalogModel::symbolFor(const QString& icon)
{
    // The name comes from the server: one the program has no icon for gets
    // the report's own symbol, quietly (no warning per unknown name).
    return icon.contains(u'.') && !Icons::resourcePath(icon).isEmpty() ? icon
                                                                       : QStringLiteral("chart.bar.doc.horizontal");
}

int ReportCatalogModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children; a valid parent must give 0.
    return parent.isValid() ? 0 : int(m_reports.size());
}

QVariant ReportCatalogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_reports.size())
        return {};
    const APIReport& report = m_reports.at(index.row());
    // With no id set, no row is selected.
    const bool selected = m_selectedId && *m_selectedId == report.id;
    switch (role) {
    case Qt::DisplayRole: return report.title;
    case Qt::DecorationRole: return Icons::icon(symbolFor(report.icon));
    case Qt::FontRole: {
        QFont font;
        font.setPointSizeF(10);
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        return font;
    }
    case IdRole: return report.id;
    case SelectedRole: return selected;
    default: return {};
    }
}
