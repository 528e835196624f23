#pragma once

#include <QLineEdit>

#include <functional>
#include <optional>

// The counter's quantity box: shows whole quantities without decimals and
// fractional ones with two, and hands a typed quantity above 0 to its owner
// on Return and when it loses focus. It enforces no stock limit; the owner
// does. While it has the focus, outside changes of the quantity leave the
// typed text alone.
class POSQtyField : public QLineEdit
{
    Q_OBJECT
public:
    POSQtyField(double quantity, std::optional<double> maxStock, double fontSize, QWidget* parent = nullptr);

    // "%.0f" for a whole number, else "%.2f"; always a point.
    static QString display(double value);
    // The typed text read as a quantity: "," as ".", spaces and tabs trimmed,
    // a whole C-locale number. Not a number, infinite, 0 or below: none.
    static std::optional<double> parse(const QString& text);

    void setQuantity(double quantity);
    double quantity() const { return m_quantity; }
    void setMaxStock(std::optional<double> maxStock);
    // Reads the text, commits a valid quantity and rewrites the text.
    void apply();

Q_SIGNALS:
    void committed(double quantity);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    double m_quantity;
    std::optional<double> m_maxStock;
};
