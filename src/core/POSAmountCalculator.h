#pragma once

#include <QList>
#include <QString>

#include <optional>

// The totals of a cart. Plain reals, no rounding at any step: showing
// amounts with two decimals is the screens' business. Pure and thread-safe.
class POSAmountCalculator {
public:
    struct Input {
        // The subtotal of every cart line (line discounts already applied).
        QList<double> lineSubtotals;
        // "percentage", or any other text for a fixed amount.
        QString invoiceDiscountType;
        double invoiceDiscountAmount = 0;
        // Absent when the sale carries no order tax.
        std::optional<double> taxRatePercent;
        // Shipping a stored sale charges, added after the tax.
        double shippingCharges = 0;
        QList<double> payments;
        QList<double> returnedChange;
        // The part of `returnedChange` given back on an earlier visit (an
        // edited sale's): it took back that much of what was paid, so what
        // is due, and the change due now, count from what is paid less it.
        double changeGivenBefore = 0;

        friend bool operator==(const Input&, const Input&) = default;
    };

    class Result {
    public:
        double subtotal() const { return m_subtotal; }
        double invoiceDiscount() const { return m_invoiceDiscount; }
        double discountedSubtotal() const { return m_discountedSubtotal; }
        double taxAmount() const { return m_taxAmount; }
        double grandTotal() const { return m_grandTotal; }
        double paidTotal() const { return m_paidTotal; }
        double remaining() const { return m_remaining; }
        double changeDue() const { return m_changeDue; }
        double changeReturnedTotal() const { return m_changeReturnedTotal; }
        double changeReturnRemaining() const { return m_changeReturnRemaining; }
        double changeReturnExcess() const { return m_changeReturnExcess; }

        friend bool operator==(const Result&, const Result&) = default;

    private:
        friend class POSAmountCalculator;
        Result() = default;

        double m_subtotal = 0;
        double m_invoiceDiscount = 0;
        double m_discountedSubtotal = 0;
        double m_taxAmount = 0;
        double m_grandTotal = 0;
        double m_paidTotal = 0;
        double m_remaining = 0;
        double m_changeDue = 0;
        double m_changeReturnedTotal = 0;
        double m_changeReturnRemaining = 0;
        double m_changeReturnExcess = 0;
    };

    POSAmountCalculator() = delete;

    // The invoice discount never exceeds the subtotal; the order tax applies
    // to the subtotal after the invoice discount.
    static Result calculate(const Input& input);
};
