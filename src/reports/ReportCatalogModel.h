#pragma once

#include "ReportModel.h"

#include <QAbstractListModel>

#include <optional>

// The catalogue as the hub's sidebar lists it: title, icon, the selected
// row in semibold.
class ReportCatalogModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, SelectedRole };

    explicit ReportCatalogModel(QObject* parent = nullptr);

    void setReports(const QList<APIReport>& reports);
    void setSelectedId(const std::optional<QString>& id);
    const QList<APIReport>& reports() const { return m_reports; }
    // The symbol shown for a catalogue icon name: the name itself when the
    // program has an icon for it, else "chart.bar.doc.horizontal".
    static QString symbolFor(const QString& icon);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<APIReport> m_reports;
    std::optional<QString> m_selectedId;
};
