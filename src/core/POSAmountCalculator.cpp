/*
 * Works out a cart's totals in one pass, where each figure builds on those before it: subtotal,
 * invoice discount, tax, grand total, then what is still owed or to be given back. The order of
 * the steps matters, since later ones read the fields already filled in the result.
 */
#include "core/POSAmountCalculator.h"

namespace {

// Added one after the other from 0 in list order, so the result does not
// depend on a summation strategy.
double sum(const QList<double>& values)
{
    double total = 0;
    for (double value : values)
        total += value;
    return total;
}

} // namespace

POSAmountCalculator::Result POSAmountCalculator::calculate(const Input& input)
{
    Result r;
    r.m_subtotal = sum(input.lineSubtotals);

    const double rawDiscount = input.invoiceDiscountType == QLatin1String("percentage")
                                   ? r.m_subtotal * input.invoiceDiscountAmount / 100
                                   : input.invoiceDiscountAmount;
    double discount = rawDiscount >= 0 ? rawDiscount : 0.0; // NaN gives 0 too
    // Caps the discount: 120 off a subtotal of 100 becomes 100, leaving 0 to pay.
    if (!(discount < r.m_subtotal))
        discount = r.m_subtotal;
    r.m_invoiceDiscount = discount;

    const double discounted = r.m_subtotal - r.m_invoiceDiscount;
    r.m_discountedSubtotal = discounted < 0 ? 0.0 : discounted;

    // The rate is a percentage: 10 on a discounted 80 adds 8. Shipping joins afterwards and so
    // carries no tax.
    r.m_taxAmount = input.taxRatePercent ? r.m_discountedSubtotal * *input.taxRatePercent / 100 : 0.0;
    r.m_grandTotal = r.m_discountedSubtotal + r.m_taxAmount + input.shippingCharges;

    r.m_paidTotal = sum(input.payments);
    r.m_changeReturnedTotal = sum(input.returnedChange);

    // Paid 100 with 20 given back on the earlier visit keeps 80; if the edited total is 90, 10
    // remains due and returnedNow is 0.
    const double kept = r.m_paidTotal - input.changeGivenBefore;
    const double returnedNow = r.m_changeReturnedTotal - input.changeGivenBefore;
    const double remaining = r.m_grandTotal - kept;
    r.m_remaining = remaining > 0 ? remaining : 0.0;
    const double changeDue = kept - r.m_grandTotal;
    r.m_changeDue = changeDue < 0 ? 0.0 : changeDue;
    // With 20 due, returning 15 leaves 5 to return, and returning 25 leaves an excess of 5.
    const double returnRemaining = r.m_changeDue - returnedNow;
    r.m_changeReturnRemaining = returnRemaining < 0 ? 0.0 : returnRemaining;
    const double returnExcess = returnedNow - r.m_changeDue;
    r.m_changeReturnExcess = returnExcess < 0 ? 0.0 : returnExcess;
    return r;
}
