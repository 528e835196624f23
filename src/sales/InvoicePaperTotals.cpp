/*
 * Turns the money in a sale record into the paper's payment rows and its summary card. Both
 * functions read the record directly and append to the caller's column, keeping nothing between
 * calls. An amount that cannot be read travels as NaN through the sums, so the comparisons are
 * written with care for NaN, which makes every ordered comparison false. Payments and the paid sum
 * use the same test for change given back, so the rows and the total agree on what counts as
 * received.
 */
#include "sales/InvoicePaperLook_p.h"

#include "sales/InvoicePaperView.h"

#include "core/JSONValue.h"
#include "core/StoredSaleFigures.h"
#include "ui/L10n.h"
#include "ui/PaymentMethodArt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// What the paper says of money: the payments received, the change given
// back, and the summary of totals with what is still owed.
namespace invoicepaper {

// Sorts the entries into received payments and returned change, then draws both with one row
// builder. The change section sits inside the payments block, under its own heading.
void addPayments(QVBoxLayout* column, QWidget* paper, const QJsonObject& source, const Palette& colors)
{
    QList<QJsonObject> payments;
    QList<QJsonObject> returns;
    for (const QJsonObject& entry : JSONValue::toArray(source.value(QStringLiteral("payment_lines"))))
        (InvoicePaperView::isReturnPayment(entry) ? returns : payments).append(entry);
    if (!payments.isEmpty()) {
        auto* block = new QVBoxLayout;
        block->setSpacing(8);
        block->addWidget(plain(l10n("paper.payments"), paper, colors.secondary(), 0.85, QFont::DemiBold));
        // Builds a row of dot, method, date and amount. The flag picks the change look: orange
        // tint, other object names, no date, and a negated amount.
        const auto entryRow = [&](const QJsonObject& entry, bool change) {
            // An entry that names no method is treated as cash, both for its colour and its label.
            const QString method = JSONValue::textAt(entry, "method").value_or(QStringLiteral("cash"));
            const QColor tint = change ? kOrange : payMethodColor(method);
            QWidget* box = card(paper, change ? QStringLiteral("changeRow") : QStringLiteral("paymentRow"),
                                OrbelSurface::withOpacity(tint, change ? 0.11 : 0.12), 8);
            auto* r = new QHBoxLayout(box);
            r->setContentsMargins(8, 8, 8, 8);
            auto* dot = new QLabel(box);
            dot->setFixedSize(8, 8);
            dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(tint.name()));
            r->addWidget(dot);
            // The method and the amount in its colour, darkened (or lightened)
            // until they read on the tinted row: orange on light orange did not.
            const QColor ink = readable(tint, Contrast::over(OrbelSurface::withOpacity(tint, change ? 0.11 : 0.12), colors.paper()));
            // On a change row only the amount carries the orange; the method keeps the default
            // text colour.
            r->addWidget(plain(PaymentMethodArt::shownLabel(method, PaymentMethodArt::displayName(method, entry)), box,
                               change ? QColor() : ink, 1.0, QFont::DemiBold));
            const QString paidOn = text(entry, "paid_on");
            if (!change && !paidOn.isEmpty())
                r->addWidget(plain(InvoicePaperView::prettyDate(paidOn), box, colors.secondary(), 0.85));
            r->addStretch(1);
            const double amount = JSONValue::toAmount(entry.value(QStringLiteral("amount"))).value_or(qQNaN());
            // Change is stored as an amount and shown as money going out: 5.00 appears as -5.00.
            // Negating NaN leaves it NaN, so an unreadable figure stays missing.
            QLabel* value = plain(change ? money(-amount) : money(amount), box, ink, 1.0, QFont::Bold);
            value->setObjectName(change ? QStringLiteral("changeAmount") : QStringLiteral("paymentAmount"));
            r->addWidget(value);
            block->addWidget(box);
        };
        // Iterating through std::as_const keeps the range loop from detaching Qt's shared list.
        for (const QJsonObject& entry : std::as_const(payments))
            entryRow(entry, false);
        if (!returns.isEmpty()) {
            block->addSpacing(4);
            block->addWidget(plain(l10n("paper.changeBack"), paper, colors.secondary(), 0.85, QFont::DemiBold));
            for (const QJsonObject& entry : std::as_const(returns))
                entryRow(entry, true);
        }
        column->addLayout(block);
    }
}

// Works out the figures first, then adds only the rows that have something to say, followed by
// total, paid and due, the bar and the verdict.
void addTotals(QVBoxLayout* column, QWidget* paper, const QJsonObject& source, const Palette& colors)
{
    // A figure the server did not give, or gave beyond what money can be,
    // is missing (NaN, shown "—"), never 0.
    const double finalTotal = JSONValue::toAmount(source.value(QStringLiteral("final_total"))).value_or(qQNaN());
    const double paid = InvoicePaperView::paidOf(source);
    // The subtraction needs both figures. A total of 120 with 50 paid gives 70, and with 150 paid
    // it gives -30, which the due row below shows as 0.
    const double owed = JSONValue::isAmount(finalTotal) && JSONValue::isAmount(paid) ? finalTotal - paid : qQNaN();
    column->addWidget(plain(l10n("paper.summary"), paper, colors.secondary(), 0.85, QFont::DemiBold));
    QWidget* totals = card(paper, QStringLiteral("paperTotals"), colors.panel(0.5, 0.5), 12);
    const QColor totalsGround = Contrast::over(colors.panel(0.5, 0.5), colors.paper());
    auto* trows = new QVBoxLayout(totals);
    trows->setContentsMargins(14, 14, 14, 14);
    trows->setSpacing(8);
    // Named by the row's key, the same in every language.
    const auto trow = [&](const char* key, double amount, const QColor& color = {}, bool headline = false) {
        auto* r = new QHBoxLayout;
        QLabel* l = plain(l10n(key), totals, headline ? QColor() : colors.secondary(), headline ? 1.1 : 1.0, headline ? QFont::DemiBold : QFont::Normal);
        r->addWidget(l);
        r->addStretch(1);
        // Only a real colour is fitted to the card; an invalid one is passed on as it is and
        // stands for the default text colour.
        QLabel* v = plain(money(amount), totals, color.isValid() ? readable(color, totalsGround) : color, headline ? 1.1 : 1.0, headline ? QFont::DemiBold : QFont::Normal);
        // Takes the part after the dot, so "paper.beforeTax" names its label "total_beforeTax".
        v->setObjectName(QStringLiteral("total_") + QString::fromLatin1(key).section(QLatin1Char('.'), 1));
        r->addWidget(v);
        trows->addLayout(r);
    };
    // Given but unreadable shows "—"; not given at all is none.
    const auto figure = [&source](const char* key) {
        const QJsonValue value = source.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return 0.0;
        return JSONValue::toAmount(value).value_or(qQNaN());
    };
    const double totalBeforeTax = figure("total_before_tax");
    // The before-tax row is drawn when it differs from the total by more than a cent: 100 against
    // 121 shows, 100 against 100 does not. The negated comparison also lets it through when the
    // final total is NaN.
    const bool showBefore =
        std::isnan(totalBeforeTax) || (totalBeforeTax > 0 && !(std::abs(totalBeforeTax - finalTotal) <= 0.01));
    // For a percentage this holds the rate until it is turned into money: 10 on a before-tax total
    // of 200 becomes 20. Without a positive before-tax total the amount comes from
    // StoredSaleFigures instead.
    double discount = figure("discount_amount");
    // A percentage off the invoice shows as the money it took off the lines.
    if (JSONValue::toString(source.value(QStringLiteral("discount_type"))) == QLatin1String("percentage"))
        discount = totalBeforeTax > 0 ? totalBeforeTax * discount / 100 : StoredSaleFigures::totals(source).invoiceDiscount;
    const double tax = figure("tax_amount");
    if (showBefore)
        trow("paper.beforeTax", totalBeforeTax);
    // Written as "not small" so that NaN passes and the row shows the dash; a plain "greater than"
    // would hide it. A discount of 20 is shown as -20.
    if (!(discount <= 0.001))
        trow("pos.discount", -discount);
    // The same form as for the discount: zero tax has no row, unreadable tax has one.
    if (!(tax <= 0.001))
        trow("pos.tax", tax);
    trow("common.total", finalTotal, {}, true);
    trow("common.paid", paid);
    // Paying too much leaves nothing due, so a negative result shows as 0. NaN is not below 0 and
    // goes through unchanged.
    trow("common.due", owed < 0 ? 0 : owed, owed > 0.01 ? kOrange : kSettled);
    auto* bar = new QProgressBar(totals);
    bar->setObjectName(QStringLiteral("paperProgress"));
    bar->setTextVisible(false);
    bar->setRange(0, 1000);
    // The bar counts in thousandths: 50 paid of 120 gives 416. Paying more than the total stops at
    // 1000, and a total of zero or less leaves the bar empty.
    const double pct = finalTotal <= 0 ? 0 : std::min(1.0, paid / finalTotal);
    bar->setValue(std::max(0, int(pct * 1000)));
    bar->setFixedHeight(6);
    trows->addWidget(bar);
    // NaN has to be tested first: it is not below 0.01 either, so it would otherwise be reported
    // as an amount still short.
    QLabel* verdict = std::isnan(owed) ? plain(QStringLiteral("\u2014"), totals, colors.secondary(), 0.85, QFont::DemiBold)
                      : owed < 0.01 ? plain(l10n("pos.covered"), totals, readable(kSettled, totalsGround), 0.85, QFont::DemiBold)
                                  : plain(l10n("paper.short").arg(money(owed)), totals, readable(kOrange, totalsGround), 0.85,
                                          QFont::DemiBold);
    verdict->setObjectName(QStringLiteral("paperVerdict"));
    trows->addWidget(verdict);
    column->addWidget(totals);
}

} // namespace invoicepaper
