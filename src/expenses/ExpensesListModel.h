#pragma once

#include "expenses/ExpensesController.h"

#include <QAbstractListModel>

// The controller's rows for the list view; reset whenever the controller
// changes them. Roles carry what the row painter shows.
class ExpensesListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        RefNoRole,
        LineTwoRole,   // title, else category
        CategoryRole,
        DateRole,
        TotalTextRole, // "$%.2f"
        StatusRole,    // payment status code
        RefundRole,
        RecurringRole,
        SelectedRole,
    };

    explicit ExpensesListModel(ExpensesController& controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Re-reads the controller's rows (only when they changed).
    void sync();

    // "$%.2f": a point, no grouping.
    static QString money(double amount);
    // Badge text of a payment status ("paid" -> "Pagado", "partial" ->
    // "Parcial", anything else "Pendiente"; exact letter case).
    static QString statusWord(const QString& status);

private:
    ExpensesController& m_vm;
    QList<RemoteExpense> m_rows;
    std::optional<qint64> m_selected;
};
