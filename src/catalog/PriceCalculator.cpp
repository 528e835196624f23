/*
 * Derives the linked prices from the one just typed and converts price text both ways through
 * DisplayFormat. A typed purchase price or margin drives the sale side; a typed sale price leaves
 * the purchase side alone and yields the margin instead.
 */
#include "catalog/PriceCalculator.h"

#include "core/DisplayFormat.h"

#include <algorithm>
#include <cmath>

namespace PriceCalculator {

ProductPrices recalculate(ProductPrices p, Field changed, double v, double taxRate, bool inclusive)
{
    const double f = 1 + std::max(taxRate, 0.0) / 100;
    const double g = 1 + p.profit / 100;
    // At 21% tax, exclusive, a typed purchase of 100 with a 25% margin gives 121, 125 and 151.25.
    switch (changed) {
    case Field::purchase:
        if (inclusive) {
            p.purchase = v / f;
            p.purchaseTax = v;
        } else {
            p.purchase = v;
            p.purchaseTax = v * f;
        }
        p.sale = p.purchase * g;
        p.saleTax = p.purchaseTax * g;
        break;
    case Field::purchaseTax:
        p.purchaseTax = v;
        p.purchase = v / f;
        p.sale = p.purchase * g;
        p.saleTax = p.purchaseTax * g;
        break;
    case Field::profit:
        p.profit = v;
        p.sale = p.purchase * (1 + v / 100);
        // Without a taxed purchase price, the tax is applied to the untaxed one here.
        p.saleTax = p.purchaseTax > 0 ? (1 + v / 100) * p.purchaseTax : (1 + v / 100) * p.purchase * f;
        break;
    case Field::sale:
        if (inclusive) {
            p.sale = v / f;
            p.saleTax = v;
        } else {
            p.sale = v;
            p.saleTax = v * f;
        }
        // With no purchase price to divide by, the margin keeps its former value.
        if (p.purchase > 1e-7)
            p.profit = (p.sale - p.purchase) / p.purchase * 100;
        break;
    case Field::saleTax:
        p.saleTax = v;
        p.sale = v / f;
        if (p.purchaseTax > 1e-7)
            p.profit = (v - p.purchaseTax) / p.purchaseTax * 100;
        break;
    }
    return p;
}

std::optional<double> parse(const QString& text, const QLocale&)
{
    return DisplayFormat::parseAmount(text);
}

QString format(double value, const QLocale&)
{
    // Shown to the cent (a price worked out from another runs to many
    // decimals); the value itself is kept whole until the user types one.
    QString text = DisplayFormat::amount(value);
    // 12.50 becomes 12.5 and 12.00 becomes 12; the point goes only after the zeros.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace PriceCalculator
