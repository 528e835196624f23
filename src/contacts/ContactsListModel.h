#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

class ContactsController;

// The contacts list's rows, read from the controller: one row per listed
// contact, repainted when the selection moves.
class ContactsListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        InitialRole,
        NamedRole,    // the trimmed name is not empty
        BothRole,     // type "both": "Cliente y proveedor" under the name
        BalanceRole,  // "$12.00" or "Al día"
        OwedRole,
        InvoiceCountRole, // "3 fact." or empty
        MobileRole,       // the mobile or "—"
        TintRole,
        SelectedRole,
    };

    explicit ContactsListModel(ContactsController& controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void selectionMoved();

    ContactsController& m_vm;
    qint64 m_paintedSelection = -1;
};

// Paints one contact row: the tinted avatar with its initial, the name
// (with "Cliente y proveedor" for a contact of both kinds), the balance
// and invoice count, and the mobile; mirrored right to left.
class ContactsRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int balanceWidth = 100;
    static constexpr int mobileWidth = 130;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
