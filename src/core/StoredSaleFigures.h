#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A stored sale's figures worked out as the server works them out from its
// record: each line's price less its discount, plus the line's own tax on
// what is left; the invoice discount on the lines' sum, the order tax on
// what that leaves, then shipping, packing charge and rounding. The one
// reading of a sale the server holds: the counter edits it, the lists and
// the payments editor show it. Pure and thread-safe.
namespace StoredSaleFigures {

// One line of "sell_lines".
struct Line {
    // Before the line discount and its tax ("unit_price").
    double unitPrice = 0;
    // "percentage", or a fixed amount off each unit.
    QString discountType = QStringLiteral("fixed");
    double discountAmount = 0;
    // The line's own tax, percent of its discounted price.
    double taxPercent = 0;
    double quantity = 0;

    // The price less the discount, never below 0.
    double unitNet() const;
    // With the line's tax on it: what the server holds as "unit_price_inc_tax".
    double unitWithTax() const;
    double total() const { return unitWithTax() * quantity; }
};

// Reads a line the server holds. The price is "unit_price", read once: a
// line that gives only its price with discount and tax has it worked back.
// The tax rate is what its "item_tax" makes of its discounted price.
Line line(const QJsonObject& sellLine);

// What the sale charges after its order tax: shipping, packing charge and
// rounding (which may be below 0).
double chargesAfterTax(const QJsonObject& sale);

struct Totals {
    double lines = 0;
    double invoiceDiscount = 0;
    double orderTax = 0;
    double charges = 0;
    double total = 0;
};

// The sale's totals from its lines and figures. The order tax is the rate
// given (the shop's for the sale's "tax_id"), else the sale's own
// "tax_amount".
Totals totals(const QJsonObject& sale, std::optional<double> orderTaxPercent = std::nullopt);
// The same from the sale's lines read already (line() of each), where the
// caller needs them too: a long sale's lines are read once.
Totals totals(const QJsonObject& sale, const QList<Line>& lines, std::optional<double> orderTaxPercent = std::nullopt);

} // namespace StoredSaleFigures
