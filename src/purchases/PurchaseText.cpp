/*
 * Turns amounts, quantities, statuses and payment method codes into the text shown for purchases.
 * Numbers are left to DisplayFormat, and known status codes are matched without regard to case and
 * translated through L10n. An unknown status is shown capitalised rather than dropped, so a new
 * code from the server stays visible.
 */
#include "purchases/PurchaseText.h"

#include "ui/L10n.h"
#include "ui/PaymentMethodArt.h"
#include "core/DisplayFormat.h"

#include <QStringList>

namespace PurchaseText {

QString money(double amount)
{
    return DisplayFormat::money(amount);
}

QString quantity(double value)
{
    return DisplayFormat::quantity(value);
}

QString capitalized(const QString& text)
{
    // Only the space separates words, and empty pieces are kept so that repeated spaces survive
    // the join. "ON HOLD" becomes "On Hold", while "on_hold" counts as one word and becomes
    // "On_hold".
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

QString payLabel(const QString& paymentStatus)
{
    const QString code = paymentStatus.toLower();
    if (code == QLatin1String("paid"))
        return L10n::t(QStringLiteral("badge.paidF"));
    if (code == QLatin1String("partial"))
        return L10n::t(QStringLiteral("badge.partial"));
    // A late payment is not told apart from one that is merely due; both read as pending.
    if (code == QLatin1String("due") || code == QLatin1String("overdue"))
        return L10n::t(QStringLiteral("filter.pending"));
    return capitalized(paymentStatus);
}

QString statusLabel(const QString& status)
{
    const QString code = status.toLower();
    if (code == QLatin1String("received"))
        return L10n::t(QStringLiteral("filter.received"));
    if (code == QLatin1String("pending"))
        return L10n::t(QStringLiteral("filter.pending"));
    if (code == QLatin1String("ordered"))
        return L10n::t(QStringLiteral("filter.ordered"));
    return capitalized(status);
}

QString paymentMethod(const QString& code)
{
    // The program's one reading of a method's code: the shop's own names,
    // the standard ones in the chosen language.
    const QString label = PaymentMethodArt::shownLabel(code, PaymentMethodArt::fallbackLabel(code));
    // A label made only of blanks counts as missing, so the caller gets the general word for a
    // payment instead of an empty cell.
    return label.trimmed().isEmpty() ? L10n::t(QStringLiteral("common.pay")) : label;
}

} // namespace PurchaseText
