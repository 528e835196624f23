/*
 * Checks how POSAmountCalculator::calculate turns line subtotals, an invoice discount, a tax rate,
 * payments and returned change into the totals of a sale. The input helper fills an Input from
 * defaults, so each test names just the amounts it varies. The expected values follow the
 * calculation in order: subtotal, discount, tax on what is left, then payments against the grand
 * total and change against what was overpaid. The tests share no state, and the tables label their
 * rows through SCOPED_TRACE so a failure names its row.
 */
#include "core/POSAmountCalculator.h"

#include <gtest/gtest.h>

namespace {

// With the defaults the sale has no discount, no tax, no payments and no returned change.
// changeGivenBefore is not a parameter: a test that needs it sets it on the returned Input.
POSAmountCalculator::Input input(QList<double> lines, QString discountType = QStringLiteral("fixed"),
                                 double discount = 0, std::optional<double> taxRate = std::nullopt,
                                 QList<double> payments = {}, QList<double> returned = {})
{
    POSAmountCalculator::Input in;
    in.lineSubtotals = std::move(lines);
    in.invoiceDiscountType = std::move(discountType);
    in.invoiceDiscountAmount = discount;
    in.taxRatePercent = taxRate;
    in.payments = std::move(payments);
    in.returnedChange = std::move(returned);
    return in;
}

TEST(POSAmountCalculatorTest, EmptyCartGivesAllZeros)
{
    const auto r = POSAmountCalculator::calculate(POSAmountCalculator::Input{});
    for (double value : {r.subtotal(), r.invoiceDiscount(), r.discountedSubtotal(), r.taxAmount(), r.grandTotal(),
                         r.paidTotal(), r.remaining(), r.changeDue(), r.changeReturnedTotal(),
                         r.changeReturnRemaining(), r.changeReturnExcess()})
        EXPECT_EQ(value, 0.0);
}

struct DiscountCase {
    const char* label;
    POSAmountCalculator::Input in;
    double subtotal;
    double invoiceDiscount;
    double discountedSubtotal;
};

// The cap at the subtotal wins over the floor at zero. With lines -40 and 10 the subtotal is -30,
// so a fixed discount of 5 becomes -30 and the discounted subtotal is -30 - (-30) = 0. The type
// match is case-sensitive: "Percentage" with 10 takes off 10, not 15.
TEST(POSAmountCalculatorTest, InvoiceDiscountIsHeldBetweenZeroAndTheSubtotal)
{
    const DiscountCase cases[] = {
        {"percentage 10", input({100, 50}, QStringLiteral("percentage"), 10), 150, 15, 135},
        {"fixed 20", input({100, 50}, QStringLiteral("fixed"), 20), 150, 20, 130},
        {"fixed above subtotal", input({100, 50}, QStringLiteral("fixed"), 200), 150, 150, 0},
        {"percentage above 100", input({100, 50}, QStringLiteral("percentage"), 120), 150, 150, 0},
        {"negative fixed", input({100, 50}, QStringLiteral("fixed"), -5), 150, 0, 150},
        {"capitalised type is fixed", input({100, 50}, QStringLiteral("Percentage"), 10), 150, 10, 140},
        {"negative subtotal", input({-40, 10}, QStringLiteral("fixed"), 5), -30, -30, 0},
    };
    for (const DiscountCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto r = POSAmountCalculator::calculate(c.in);
        EXPECT_DOUBLE_EQ(r.subtotal(), c.subtotal);
        EXPECT_DOUBLE_EQ(r.invoiceDiscount(), c.invoiceDiscount);
        EXPECT_DOUBLE_EQ(r.discountedSubtotal(), c.discountedSubtotal);
    }
}

// Lines of 100 and 50 less 10 percent leave 135, and 7 percent of that is 9.45, giving 144.45.
// Taxing the 150 first would give 10.5. A missing rate and a rate of 0 must end in the same
// totals.
TEST(POSAmountCalculatorTest, TaxAppliesAfterTheInvoiceDiscount)
{
    struct Case {
        std::optional<double> rate;
        double tax;
        double grandTotal;
    };
    const Case cases[] = {{7.0, 9.45, 144.45}, {std::nullopt, 0, 135}, {0.0, 0, 135}};
    for (const Case& c : cases) {
        // -1 stands for the missing rate in the trace, which keeps that row apart from the rate of
        // 0.
        SCOPED_TRACE(c.rate ? *c.rate : -1);
        const auto r = POSAmountCalculator::calculate(input({100, 50}, QStringLiteral("percentage"), 10, c.rate));
        EXPECT_DOUBLE_EQ(r.taxAmount(), c.tax);
        EXPECT_DOUBLE_EQ(r.grandTotal(), c.grandTotal);
    }
}

TEST(POSAmountCalculatorTest, PaymentsGiveRemainingOrChangeAndChangeReturnSettles)
{
    struct Case {
        const char* label;
        QList<double> payments;
        QList<double> returned;
        double paid, remaining, changeDue, returnedTotal, returnRemaining, returnExcess;
        // Last and defaulted, so rows without an earlier visit can leave it out.
        double givenBefore = 0;
    };
    // Change given before lowers what the payments count for: 60 paid less 6.50 leaves 53.50, so
    // 46.50 of the 100 remains. It is also part of the returned list, so it must not settle new
    // change: with 110 paid, 3.50 is due now, and returning 6.50 and 4 counts as 4 now, an excess
    // of 0.50.
    const Case cases[] = {
        {"part paid", {60, 30}, {}, 90, 10, 0, 0, 0, 0},
        {"exact", {100}, {}, 100, 0, 0, 0, 0, 0},
        {"overpaid", {100, 20}, {}, 120, 0, 20, 0, 20, 0},
        {"change partly returned", {100, 20}, {10, 5}, 120, 0, 20, 15, 5, 0},
        {"change over-returned", {100, 20}, {25}, 120, 0, 20, 25, 0, 5},
        {"change returned without change due", {60}, {5}, 60, 40, 0, 5, 0, 5},
        // An edited sale: 60 paid and 6.50 given back on an earlier visit.
        {"change given before, rest due", {60}, {6.5}, 60, 46.5, 0, 6.5, 0, 0, 6.5},
        {"change given before, rest paid", {60, 46.5}, {6.5}, 106.5, 0, 0, 6.5, 0, 0, 6.5},
        {"change given before, more change now", {60, 50}, {6.5}, 110, 0, 3.5, 6.5, 3.5, 0, 6.5},
        {"change given before, over-returned now", {60, 50}, {6.5, 4}, 110, 0, 3.5, 10.5, 0, 0.5, 6.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        POSAmountCalculator::Input in = input({100}, QStringLiteral("fixed"), 0, std::nullopt, c.payments, c.returned);
        in.changeGivenBefore = c.givenBefore;
        const auto r = POSAmountCalculator::calculate(in);
        EXPECT_DOUBLE_EQ(r.grandTotal(), 100);
        EXPECT_DOUBLE_EQ(r.paidTotal(), c.paid);
        EXPECT_DOUBLE_EQ(r.remaining(), c.remaining);
        EXPECT_DOUBLE_EQ(r.changeDue(), c.changeDue);
        EXPECT_DOUBLE_EQ(r.changeReturnedTotal(), c.returnedTotal);
        EXPECT_DOUBLE_EQ(r.changeReturnRemaining(), c.returnRemaining);
        EXPECT_DOUBLE_EQ(r.changeReturnExcess(), c.returnExcess);
    }
}

TEST(POSAmountCalculatorTest, SumsInListOrderWithoutRounding)
{
    // 0.1 + 0.2 is not 0.3 in binary reals; the calculator must not round it away.
    const auto r = POSAmountCalculator::calculate(input({0.1, 0.2}, QStringLiteral("fixed"), 0, std::nullopt, {0.3}));
    // EXPECT_EQ compares exactly here, where EXPECT_DOUBLE_EQ would accept a rounded sum. The tiny
    // positive rest of (0.1 + 0.2) - 0.3 must show up as remaining, not as change.
    EXPECT_EQ(r.subtotal(), 0.1 + 0.2);
    EXPECT_EQ(r.changeDue(), 0.0);
    EXPECT_EQ(r.remaining(), (0.1 + 0.2) - 0.3);
    EXPECT_EQ(POSAmountCalculator::calculate(input({0.1, 0.2})), POSAmountCalculator::calculate(input({0.1, 0.2})));
}

} // namespace
