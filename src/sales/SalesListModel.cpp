/*
 * Feeds the controller's sale rows to a list view without keeping a copy: row counts and cell
 * values are read from the controller at the moment they are asked for. A new list resets the
 * model, while a new selection or document mode only marks the present rows as changed. Sale
 * fields become display text and capsule colours here.
 */
#include "sales/SalesListModel.h"
#include "ui/ScreenText.h"

#include "ui/L10n.h"
#include "core/DisplayFormat.h"

#include "core/JSONValue.h"
#include "sales/SalesController.h"

SalesListModel::SalesListModel(SalesController* controller, QObject* parent)
    : QAbstractListModel(parent)
    , m_controller(controller)
{
    connect(controller, &SalesController::rowsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // Selection and mode change what data() returns, not which rows exist, so no reset is needed.
    // The guard keeps index(-1) from being built for an empty list.
    const auto repaint = [this] {
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    };
    connect(controller, &SalesController::selectedChanged, this, repaint);
    connect(controller, &SalesController::documentModeChanged, this, repaint);
}

int SalesListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the root has rows, so any valid parent has none.
    if (parent.isValid() || !m_controller)
        return 0;
    return int(m_controller->rows().size());
}

QString SalesListModel::payLabel(const QString& status)
{
    return L10n::paymentState(status);
}

// Case is ignored, so "Paid" and "paid" are both green. Anything but paid or partial, the empty
// text included, gets the red.
QColor SalesListModel::payColor(const QString& status)
{
    const QString s = status.toLower();
    if (s == QLatin1String("paid"))
        return QColor(52, 168, 83);
    if (s == QLatin1String("partial"))
        return QColor(242, 140, 40);
    return QColor(220, 53, 69);
}

QVariant SalesListModel::data(const QModelIndex& index, int role) const
{
    if (!m_controller || !index.isValid() || index.row() >= m_controller->rows().size())
        return {};
    const RemoteSale& sale = m_controller->rows().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case InvoiceRole:
        return sale.invoiceNo;
    case IdRole:
        return sale.id;
    case ContactRole:
        return ScreenText::cut(sale.contactName);
    case TotalTextRole:
        return DisplayFormat::money(sale.total);
    case StatusLabelRole:
        return payLabel(sale.paymentStatus);
    case StatusColorRole:
        return payColor(sale.paymentStatus);
    case DateRole:
        return sale.date.isEmpty() ? QString() : DisplayFormat::dateText(sale.date);
    case LastErrorRole:
        return JSONValue::textAt(sale.raw, "last_error").value_or(QString());
    case SelectedRole:
        // Compared by id, so the mark stays with the sale when a new list moves it to another row.
        return m_controller->selected() && m_controller->selected()->id == sale.id;
    case QuotationModeRole:
        return m_controller->documentMode() == QLatin1String("quotations");
    default:
        return {};
    }
}

QHash<int, QByteArray> SalesListModel::roleNames() const
{
    return {{IdRole, "id"},           {InvoiceRole, "invoice"},         {ContactRole, "contact"},
            {TotalTextRole, "total"}, {StatusLabelRole, "statusLabel"}, {DateRole, "date"},
            {LastErrorRole, "lastError"}};
}
