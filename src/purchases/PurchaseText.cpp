#include "purchases/PurchaseText.h"

#include "ui/L10n.h"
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
    const QString lower = code.toLower();
    if (lower == QLatin1String("cash"))
        return L10n::t(QStringLiteral("pay.cash"));
    if (lower == QLatin1String("card"))
        return L10n::t(QStringLiteral("pay.card"));
    if (lower == QLatin1String("bank_transfer"))
        return L10n::t(QStringLiteral("pay.transfer"));
    if (lower == QLatin1String("cheque"))
        return L10n::t(QStringLiteral("pay.cheque"));
    if (code.isEmpty())
        return L10n::t(QStringLiteral("common.pay"));
    return capitalized(code);
}

} // namespace PurchaseText
