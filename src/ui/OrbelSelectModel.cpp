/*
 * Serves a select's choices to its list view and narrows them by a search text. The model holds
 * the choices and the selected value apart, so either can be set alone. The filter sits on top of
 * it, reads the choices directly instead of through roles, and decides row by row which ones are
 * shown.
 */
#include "OrbelSelectModel.h"

OrbelSelectModel::OrbelSelectModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void OrbelSelectModel::setChoices(const OrbelSelectChoices& choices)
{
    beginResetModel();
    m_choices = choices;
    endResetModel();
}

void OrbelSelectModel::setSelection(const QVariant& value)
{
    m_selection = value;
    // An empty model has no last row: size minus one would be row -1. Only SelectedRole is
    // announced, since titles and values stay as they were.
    if (!m_choices.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_choices.size()) - 1), {SelectedRole});
}

int OrbelSelectModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_choices.size());
}

QVariant OrbelSelectModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_choices.size())
        return {};
    const OrbelSelectChoice& c = m_choices.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return c.title;
    case ValueRole: return c.value;
    case SubtitleRole: return c.subtitle.value_or(QString());
    case HasSubtitleRole: return c.subtitle.has_value();
    // An invalid selection marks no row, not even one whose own value is invalid. Choices that
    // share the selected value are all marked.
    case SelectedRole: return m_selection.isValid() && c.value == m_selection;
    default: return {};
    }
}

OrbelSelectFilter::OrbelSelectFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

void OrbelSelectFilter::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    invalidateFilter();
}

bool OrbelSelectFilter::matches(const OrbelSelectChoice& choice, const QString& query)
{
    if (query.isEmpty())
        return true;
    if (choice.title.contains(query, Qt::CaseInsensitive))
        return true;
    return choice.subtitle && choice.subtitle->contains(query, Qt::CaseInsensitive);
}

bool OrbelSelectFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    auto* model = qobject_cast<OrbelSelectModel*>(sourceModel());
    if (!model || sourceRow >= model->choices().size())
        return false;
    return matches(model->choices().at(sourceRow), m_query);
}
