#pragma once

#include "core/POSCartLine.h"
#include "ui/NamedRef.h"
#include "ui/OrbelSheet.h"

#include <QList>
#include <QStringList>

#include <functional>

class OrbelSelect;
class POSQtyField;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Edits a private copy of one cart line: price, quantity, discount (fixed or
// percentage), warranty and note. "Aplicar" (also Return) hands the edited
// line to the presenter with the price put back to the list price and the
// discount to 0 when the user may not change them; "Quitar" and "Cancelar"
// ask the presenter. The sheet never closes itself.
class CartLineEditor : public OrbelSheet
{
    Q_OBJECT
public:
    // Tests a permission list the way the session does.
    using Permission = std::function<bool(const QStringList&)>;

    CartLineEditor(const POSCartLine& line, const QList<NamedRef>& warranties, bool allowOverselling,
                   Permission canAny, QWidget* parent = nullptr);
    ~CartLineEditor() override;

    const POSCartLine& line() const { return m_line; }
    bool canEditPrice() const;
    bool canEditDiscount() const;
    // "$%.2f" of the line's total as its fields read now, applied or not.
    QString totalText() const;
    // Commits a pending entry of a number field, then applies.
    void apply();
    void stepQuantity(int delta);

Q_SIGNALS:
    void saved(const POSCartLine& line);
    void deleteRequested();
    void cancelRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* card(const QString& objectName, const QString& title, const QString& icon, const QColor& tint,
                  QWidget* content);
    void commitNumberFields();
    void refresh();
    void refreshTotal();

    POSCartLine m_line;
    QList<NamedRef> m_warranties;
    bool m_allowOverselling = false;
    Permission m_canAny;
    QLabel* m_total = nullptr;
    QLineEdit* m_price = nullptr;
    POSQtyField* m_quantity = nullptr;
    QPushButton* m_fixedChip = nullptr;
    QPushButton* m_percentChip = nullptr;
    QLineEdit* m_discount = nullptr;
    OrbelSelect* m_warranty = nullptr;
    QPlainTextEdit* m_note = nullptr;
};
