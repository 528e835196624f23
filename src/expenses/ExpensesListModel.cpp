/*
 * Keeps its own copy of the controller's rows and selected id and answers the view from that copy.
 * sync() compares the copy with the controller: a difference in the rows resets the model, while a
 * difference in the selection alone asks for a repaint of SelectedRole. The controller may replace
 * its list between two calls of sync(), and the view goes on reading the old copy until the next
 * one.
 */
#include "expenses/ExpensesListModel.h"
#include "ui/ScreenText.h"

#include "ui/L10n.h"
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"

ExpensesListModel::ExpensesListModel(ExpensesController& controller, QObject* parent)
    : QAbstractListModel(parent)
    , m_vm(controller)
{
    sync();
}

int ExpensesListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ExpensesListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const RemoteExpense& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case RefNoRole: return row.refNo;
    case Qt::AccessibleTextRole: return row.refNo + QLatin1Char(' ') + money(row.total);
    case IdRole: return row.id;
    case LineTwoRole: return ScreenText::cut(row.title.isEmpty() ? row.category : row.title);
    case CategoryRole: return row.category;
    case DateRole: return row.date.isEmpty() ? QString() : DisplayFormat::dateText(row.date);
    case TotalTextRole: return money(row.total);
    case StatusRole: return row.paymentStatus;
    case RefundRole: return row.isRefund;
    case RecurringRole: return row.isRecurring;
    case SelectedRole: return m_selected && *m_selected == row.id;
    default: return {};
    }
}

void ExpensesListModel::sync()
{
    const std::optional<qint64> selected =
        m_vm.selected() ? std::optional<qint64>(m_vm.selected()->id) : std::nullopt;
    const QList<RemoteExpense>& rows = m_vm.rows();
    bool same = rows.size() == m_rows.size();
    for (qsizetype n = 0; same && n < rows.size(); ++n) {
        const RemoteExpense& a = rows.at(n);
        const RemoteExpense& b = m_rows.at(n);
        // Covers the fields the roles draw on; a new role needs its field added here, or its
        // changes would not reach the view. Totals go through sameAmount() because a missing one
        // is NaN, and NaN == NaN is false.
        same = a.id == b.id && a.refNo == b.refNo && a.title == b.title && JSONValue::sameAmount(a.total, b.total)
               && a.paymentStatus == b.paymentStatus && a.date == b.date && a.category == b.category
               && a.isRefund == b.isRefund && a.isRecurring == b.isRecurring;
    }
    if (!same) {
        beginResetModel();
        m_rows = rows;
        m_selected = selected;
        endResetModel();
        return;
    }
    if (selected != m_selected) {
        m_selected = selected;
        // The row losing the mark and the one gaining it must both repaint, so the whole range is
        // signalled. An empty list has no valid range to give.
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
    }
}

QString ExpensesListModel::money(double amount)
{
    return DisplayFormat::money(amount);
}

QString ExpensesListModel::statusWord(const QString& status)
{
    if (status == QLatin1String("paid"))
        return L10n::t(QStringLiteral("badge.paid"));
    if (status == QLatin1String("partial"))
        return L10n::t(QStringLiteral("badge.partial"));
    return L10n::t(QStringLiteral("filter.pending"));
}
