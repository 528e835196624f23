#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>

class SalesController;

// The sales list's rows as a model over SalesController::rows(); reset
// whenever the controller publishes a new list.
class SalesListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        InvoiceRole,
        ContactRole,
        TotalTextRole,
        StatusLabelRole,
        StatusColorRole,
        DateRole,
        LastErrorRole,
        SelectedRole,
        QuotationModeRole,
    };

    explicit SalesListModel(SalesController* controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The capsule text and colour of a payment or sending state.
    static QString payLabel(const QString& status);
    static QColor payColor(const QString& status);

private:
    // The controller outlives its screens; kept as a weak pointer regardless.
    QPointer<SalesController> m_controller;
};
