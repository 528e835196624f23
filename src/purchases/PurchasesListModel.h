#pragma once

#include <QAbstractListModel>

class PurchasesController;

// The purchases of the controller's list, one row each, in the server's
// order; the highlight follows the controller's selected id.
class PurchasesListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        RefNoRole,
        SupplierRole,
        TotalTextRole,
        PaymentStatusRole,
        PayLabelRole,
        StatusLineRole,
        SelectedRole,
    };

    explicit PurchasesListModel(const PurchasesController& controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Follows the controller: a reset when the rows changed, else only the
    // highlight of the rows whose selection changed.
    void sync();

private:
    const PurchasesController& m_vm;
    QList<qint64> m_ids;
    qint64 m_selectedId = -1;
};
