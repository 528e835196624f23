#pragma once

#include "OrbelSelectChoice.h"

#include <QAbstractListModel>
#include <QSortFilterProxyModel>

// The choices of a select as a list model (title as display text).
class OrbelSelectModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ValueRole = Qt::UserRole + 1, SubtitleRole, HasSubtitleRole, SelectedRole };

    explicit OrbelSelectModel(QObject* parent = nullptr);

    void setChoices(const OrbelSelectChoices& choices);
    const OrbelSelectChoices& choices() const { return m_choices; }
    // The value whose row is drawn as selected.
    void setSelection(const QVariant& value);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    OrbelSelectChoices m_choices;
    QVariant m_selection;
};

// Keeps the choices whose title, or subtitle when there is one, contains the
// query: case-insensitive, accents count, the query as typed (no trimming).
// The order of the choices stays.
class OrbelSelectFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit OrbelSelectFilter(QObject* parent = nullptr);
    void setQuery(const QString& query);
    QString query() const { return m_query; }

    static bool matches(const OrbelSelectChoice& choice, const QString& query);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_query;
};
