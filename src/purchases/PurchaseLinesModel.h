#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <optional>

class PurchaseEditorModel;

// The purchase editor's lines as a table: one row per line, updated row by
// row from the editor's signals (an edit redraws its row, not the table).
class PurchaseLinesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Number, Product, Quantity, Cost, Discount, Net, Tax, Lot, Total, Remove, ColumnCount };

    explicit PurchaseLinesModel(PurchaseEditorModel& editor, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    PurchaseEditorModel& m_editor;
    int m_rows = 0;
};

// Editors of the line cells: number fields read the user's locale and hand
// each edit that parses to the line at once (an unreadable text reverts when
// the field closes), the tax cell a list of the rates, the lot free text.
class PurchaseLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit PurchaseLineDelegate(PurchaseEditorModel& editor, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // A number typed in the user's locale (the C locale also accepted).
    static std::optional<double> readNumber(const QString& text);
    static QString showNumber(double value);

private:
    PurchaseEditorModel& m_editor;
};
