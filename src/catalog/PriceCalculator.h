#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// The five linked prices of a product or a variation and the rule that
// keeps them consistent when one of them is typed.
struct ProductPrices {
    double purchase = 0;    // without tax
    double purchaseTax = 0; // with tax
    double profit = 25;     // margin percent
    double sale = 0;        // without tax
    double saleTax = 0;     // with tax

    friend bool operator==(const ProductPrices&, const ProductPrices&) = default;
};

namespace PriceCalculator {

enum class Field { purchase, purchaseTax, profit, sale, saleTax };

// The prices after `changed` was committed as `value`, with the tax rate in
// percent (a negative rate counts as 0) and the inclusive flag of the draft.
// Nothing is rounded.
ProductPrices recalculate(ProductPrices prices, Field changed, double value, double taxRate, bool inclusive);

// A price field's text: the user's locale first, then a point; none when it
// is no number (the rule does not run).
std::optional<double> parse(const QString& text, const QLocale& locale);
// A price as the field shows it: the locale's plain decimal form, to the cent.
QString format(double value, const QLocale& locale);

} // namespace PriceCalculator
