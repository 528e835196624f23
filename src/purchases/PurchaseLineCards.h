#pragma once

#include <QFont>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QWidget>

class PurchaseEditorModel;
class QComboBox;
class QLabel;
class QLineEdit;

// The purchase lines of a narrow editor, one card per line, in a list view
// over PurchaseLinesModel. Cards are painted; the card being edited is a real
// widget (PurchaseLineCard) laid over its painted form, so five hundred
// lines cost five hundred paintings of what is on screen, not five hundred
// sets of fields.
class PurchaseLineCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit PurchaseLineCardDelegate(PurchaseEditorModel& editor, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Space below each card.
    static constexpr int cardGap = 8;
    // A card's height, with or without its SKU line, for `font`.
    static int cardHeight(const QFont& font, bool withSku);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    PurchaseEditorModel& m_editor;
    // Card heights for the last font asked about: a list of five hundred
    // lines asks for every one of them at each layout.
    mutable QFont m_heightFont;
    mutable int m_heights[2] = {-1, -1};
};

// One line's card with its fields: quantity, cost and discount (locale
// numbers, each edit that reads as a number handed over at once), the tax
// (only while per-line tax is on), the lot, the total and the remove button.
class PurchaseLineCard : public QWidget
{
    Q_OBJECT
public:
    PurchaseLineCard(PurchaseEditorModel& editor, const QModelIndex& index, QWidget* parent = nullptr);

    // The field of a lines-model column (quantity, cost, discount or lot); null for others.
    QLineEdit* field(int column) const;
    // Shows the line's values; a field the user is typing in keeps its text.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PurchaseEditorModel& m_editor;
    QPersistentModelIndex m_index;
    QLabel* m_title = nullptr;
    QLabel* m_sku = nullptr;
    QLineEdit* m_quantity = nullptr;
    QLineEdit* m_cost = nullptr;
    QLineEdit* m_discount = nullptr;
    QWidget* m_taxBox = nullptr;
    QComboBox* m_tax = nullptr;
    QLineEdit* m_lot = nullptr;
    QLabel* m_total = nullptr;
};
