/*
 * Presents the purchase editor's lines as a table and supplies the widgets that edit its cells.
 * The editor owns the data: the model keeps just a row count of its own, reads cells from the
 * editor on request and passes edits to the editor's setters. Changes come back as the editor's
 * signals, which the model turns into row inserts, removals and redraws. A typed number therefore
 * goes from the delegate's field through setData to the editor, and a redraw it causes can reach
 * the field still being typed in, which setEditorData has to allow for.
 */
#include "purchases/PurchaseLinesModel.h"
#include "ui/L10n.h"

#include "core/DisplayFormat.h"

#include "purchases/PurchaseEditorModel.h"
#include "purchases/PurchaseText.h"

#include <cmath>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>

PurchaseLinesModel::PurchaseLinesModel(PurchaseEditorModel& editor, QObject* parent)
    : QAbstractTableModel(parent)
    , m_editor(editor)
    , m_rows(int(editor.lines().size()))
{
    // The new count is read from the editor, so its list must already have changed when the signal
    // arrives. m_rows still holds the old count at that point, and rowCount answers from it, so
    // views see the old size until beginInsertRows has run, as Qt requires.
    connect(&editor, &PurchaseEditorModel::lineInserted, this, [this](int row) {
        beginInsertRows({}, row, row);
        m_rows = int(m_editor.lines().size());
        endInsertRows();
    });
    connect(&editor, &PurchaseEditorModel::lineRemoved, this, [this](int row) {
        beginRemoveRows({}, row, row);
        m_rows = int(m_editor.lines().size());
        endRemoveRows();
        // Lines below the removed one move up, so their shown numbers change. Removing row 1 of 4
        // leaves m_rows at 3 and refreshes the numbers of rows 1 and 2; removing the last row
        // leaves nothing to refresh.
        if (row < m_rows)
            Q_EMIT dataChanged(index(row, Number), index(m_rows - 1, Number));
    });
    // The whole row is redrawn because net cost and total are computed from the other cells.
    connect(&editor, &PurchaseEditorModel::lineChanged, this,
            [this](int row) { Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1)); });
    connect(&editor, &PurchaseEditorModel::linesReset, this, [this] {
        beginResetModel();
        m_rows = int(m_editor.lines().size());
        endResetModel();
    });
}

int PurchaseLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int PurchaseLinesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PurchaseLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int((section >= Quantity && section != Remove ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    // Indexed directly by Column, so the keys must stay in the enum's order, and a new column
    // needs its key at the same place.
    static const char* titles[] = {"#", "prd.colProduct", "buy.quantityShort", "buy.cost", "buy.discountPct", "buy.netCost", "buy.taxShort", "buy.lot", "buy.total", ""};
    return L10n::t(QString::fromUtf8(titles[section]));
}

Qt::ItemFlags PurchaseLinesModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    switch (index.column()) {
    case Quantity:
    case Cost:
    case Discount:
    case Tax:
    case Lot:
        f |= Qt::ItemIsEditable | Qt::ItemIsSelectable;
        break;
    default:
        break;
    }
    return f;
}

QVariant PurchaseLinesModel::data(const QModelIndex& index, int role) const
{
    // Checked against the editor's list, not m_rows: between a removal in the editor and the
    // handling of its signal, the list is shorter than the count views know.
    if (!index.isValid() || index.row() >= m_editor.lines().size())
        return {};
    const PurchaseLineDraft& line = m_editor.lines().at(index.row());
    if (role == Qt::TextAlignmentRole) {
        const int c = index.column();
        return int((c >= Quantity && c != Remove && c != Lot ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    // Editors get the stored values, while the display role below gives formatted text, so an
    // amount is not rounded on its way to a field's setEditorData.
    if (role == Qt::EditRole) {
        switch (index.column()) {
        case Quantity: return line.quantity;
        case Cost: return line.unitCost;
        case Discount: return line.discountPercent;
        case Tax: return line.taxId;
        case Lot: return line.lotNumber;
        default: return {};
        }
    }
    if (role == Qt::ToolTipRole && index.column() == Remove)
        return L10n::t(QStringLiteral("buy.remove"));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Number:
        return QString::number(index.row() + 1);
    case Product:
        return line.sku.isEmpty() ? line.name : line.name + QLatin1Char('\n') + line.sku;
    case Quantity:
        return PurchaseLineDelegate::showNumber(line.quantity);
    case Cost:
        return PurchaseLineDelegate::showNumber(line.unitCost);
    case Discount:
        return PurchaseLineDelegate::showNumber(line.discountPercent);
    case Net:
        return PurchaseText::money(line.netUnitCost());
    case Tax:
        for (const LocalTaxRate& rate : m_editor.taxes()) {
            if (rate.id == line.taxId)
                return rate.name;
        }
        // Reached when no rate matches: id 0 means the line has no tax, and another id, one
        // missing from the list of rates, gets a general tax label.
        return line.taxId == 0 ? L10n::t(QStringLiteral("buy.noTax")) : L10n::t(QStringLiteral("buy.tax"));
    case Lot:
        return line.lotNumber;
    case Total:
        return PurchaseText::money(line.lineTotal(m_editor.taxes()));
    default:
        return {};
    }
}

// Hands the value to the editor and emits no dataChanged itself; the redraw comes through the
// lineChanged connection. True means the column is editable and the value was passed on, not that
// the editor kept it unchanged.
bool PurchaseLinesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_editor.lines().size())
        return false;
    const int row = index.row();
    switch (index.column()) {
    case Quantity: m_editor.setLineQuantity(row, value.toDouble()); return true;
    case Cost: m_editor.setLineUnitCost(row, value.toDouble()); return true;
    case Discount: m_editor.setLineDiscount(row, value.toDouble()); return true;
    case Tax: m_editor.setLineTax(row, value.toLongLong()); return true;
    case Lot: m_editor.setLineLot(row, value.toString()); return true;
    default: return false;
    }
}

// ---- delegate ---------------------------------------------------------------------

PurchaseLineDelegate::PurchaseLineDelegate(PurchaseEditorModel& editor, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_editor(editor)
{
}

std::optional<double> PurchaseLineDelegate::readNumber(const QString& text)
{
    // Qt reads "inf" and "nan" as numbers; they would reach the record as
    // null and the local stock as infinity, so they are refused like any
    // other unreadable text.
    return DisplayFormat::parseAmount(text);
}

QString PurchaseLineDelegate::showNumber(double value)
{
    // As the labels write it, to the cent, without trailing zeros.
    QString text = DisplayFormat::amount(value);
    // Relies on the amount having decimals after a point: 12.50 becomes 12.5, and 12.00 becomes
    // "12." and then 12. Without decimals, 100 would shrink to 1.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A tiny negative such as -0.001 can round to -0.00, which the trimming turns into -0.
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QWidget* PurchaseLineDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    const int column = index.column();
    if (column == PurchaseLinesModel::Tax) {
        auto* box = new QComboBox(parent);
        // The ids are stored as 64-bit integers, the type setEditorData searches for and
        // setModelData reads back.
        box->addItem(L10n::t(QStringLiteral("buy.noTax")), qint64(0));
        for (const LocalTaxRate& rate : m_editor.taxes())
            box->addItem(rate.name, rate.id);
        return box;
    }
    if (column == PurchaseLinesModel::Lot) {
        auto* field = new QLineEdit(parent);
        field->setPlaceholderText(L10n::t(QStringLiteral("buy.lot")));
        return field;
    }
    if (column != PurchaseLinesModel::Quantity && column != PurchaseLinesModel::Cost
        && column != PurchaseLinesModel::Discount)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("purchaseLineField"));
    field->setPlaceholderText(QStringLiteral("0"));
    field->setAlignment(Qt::AlignRight);
    // setData is not const, but an index gives out its model as const. The persistent index
    // follows the line when rows are inserted or removed above it, and turns invalid if the line
    // itself goes.
    QAbstractItemModel* model = const_cast<QAbstractItemModel*>(index.model());
    const QPersistentModelIndex target(index);
    // textEdited fires for the user's typing and not for setText, so filling the field from the
    // model does not write back. With the field as context, the connection ends when the field is
    // destroyed.
    connect(field, &QLineEdit::textEdited, field, [model, target](const QString& text) {
        if (const std::optional<double> value = readNumber(text); value && target.isValid())
            model->setData(target, *value, Qt::EditRole);
    });
    return field;
}

void PurchaseLineDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // An id that is not in the list gives -1, which leaves the box with nothing selected.
        const int at = box->findData(index.data(Qt::EditRole).toLongLong());
        box->setCurrentIndex(at);
        return;
    }
    auto* field = qobject_cast<QLineEdit*>(editor);
    if (!field)
        return;
    // While the user types, a redraw of the row must not rewrite the field.
    if (field->hasFocus() && field->isModified())
        return;
    if (index.column() == PurchaseLinesModel::Lot)
        field->setText(index.data(Qt::EditRole).toString());
    else
        field->setText(showNumber(index.data(Qt::EditRole).toDouble()));
}

// Called when the view commits an editor. For number fields this usually repeats what typing
// already handed over; the lot and the tax are written to the line here and not before.
void PurchaseLineDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, box->currentData(), Qt::EditRole);
        return;
    }
    auto* field = qobject_cast<QLineEdit*>(editor);
    if (!field)
        return;
    if (index.column() == PurchaseLinesModel::Lot) {
        model->setData(index, field->text(), Qt::EditRole);
        return;
    }
    // An unreadable text leaves the line as it was.
    if (const std::optional<double> value = readNumber(field->text()))
        model->setData(index, *value, Qt::EditRole);
}
