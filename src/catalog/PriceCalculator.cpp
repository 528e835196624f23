#include "catalog/PriceCalculator.h"

#include <algorithm>
#include <cmath>

namespace PriceCalculator {

ProductPrices recalculate(ProductPrices p, Field changed, double v, double taxRate, bool inclusive)
{
    const double f = 1 + std::max(taxRate, 0.0) / 100;
    const double g = 1 + p.profit / 100;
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

std::optional<double> parse(const QString& text, const QLocale& locale)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = locale.toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    // "inf" and "nan" read as numbers but are no price.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString format(double value, const QLocale& locale)
{
    // Shown to the cent (a price worked out from another runs to many
    // decimals); the value itself is kept whole until the user types one.
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = plain.toString(std::round(value * 100) / 100, 'f', 2);
    const QString point = plain.decimalPoint();
    while (text.endsWith(plain.zeroDigit()) && text.contains(point))
        text.chop(1);
    if (text.endsWith(point))
        text.chop(point.size());
    return text;
}

} // namespace PriceCalculator
