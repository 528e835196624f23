/*
 * Finds the text for a dotted key in the current language, from one table joined out of the row
 * sets in L10nRows. t() goes through row() and picks a column on each call, so a language switch
 * takes effect at the next lookup without rebuilding the table. count() and paymentState() choose
 * a key first and then rely on t().
 */
#include "L10n.h"

#include "AppAppearance.h"
#include "ui/L10nRows.h"

#include <QHash>

namespace {

struct Table {
    QHash<QString, L10n::Triple> byKey;
    QList<QString> order;
};

const Table& table()
{
    // Built once, on the first lookup; thread-safe by the language's rules
    // for function-local statics, read-only afterwards.
    static const Table t = [] {
        Table built;
        for (const auto rows : {L10nRows::shell(), L10nRows::counter(), L10nRows::backOffice(), L10nRows::repair(), L10nRows::devices(),
                                 L10nRows::panic(), L10nRows::stock()}) {
            for (const L10nRows::Row& r : rows) {
                // A key that appeared twice would be listed twice in order, while byKey would keep
                // the later row.
                const QString key = QString::fromUtf8(r.key);
                built.order.append(key);
                built.byKey.insert(key, {QString::fromUtf8(r.es), QString::fromUtf8(r.en), QString::fromUtf8(r.ar)});
            }
        }
        return built;
    }();
    return t;
}

} // namespace

namespace L10n {

const Triple* row(const QString& key)
{
    const auto& byKey = table().byKey;
    auto it = byKey.constFind(key);
    // The table is not changed after it is built, so a pointer to one of its rows stays valid
    // between calls.
    return it == byKey.constEnd() ? nullptr : &it.value();
}

QList<QString> keys()
{
    return table().order;
}

namespace {

// `form` with "%1" filled by the count, when it has one.
QString filled(const QString& form, const QString& n)
{
    return form.contains(QStringLiteral("%1")) ? form.arg(n) : form;
}

} // namespace

QString count(const QString& key, qint64 n)
{
    // For a key "x", a count of 1 takes "x.one" if that row exists; 0, 2 and negative counts take
    // "x".
    const QString one = key + QStringLiteral(".one");
    return filled(n == 1 && row(one) ? t(one) : t(key), QString::number(n));
}

QString count(const QString& key, const QString& n)
{
    bool whole = false;
    const qint64 value = n.trimmed().toLongLong(&whole);
    // " 1 " is trimmed and parsed to 1, so it can take the ".one" row; "30+" does not parse and
    // fills "%1" as it stands.
    return whole ? count(key, value) : filled(t(key), n);
}

QString paymentState(const QString& status, bool moneyOnly)
{
    const QString s = status.trimmed().toLower();
    if (s == QLatin1String("paid"))
        return t(QStringLiteral("badge.paidF"));
    if (s == QLatin1String("partial"))
        return t(QStringLiteral("badge.partial"));
    if (s == QLatin1String("due") || s == QLatin1String("overdue"))
        return t(QStringLiteral("filter.pending"));
    for (const char* sending : {"queued", "rejected", "failed"}) {
        if (s == QLatin1String(sending))
            return moneyOnly ? QStringLiteral("\u2014") : t(QStringLiteral("badge.") + s);
    }
    return status.isEmpty() ? QStringLiteral("\u2014") : status;
}

QString t(const QString& key)
{
    const Triple* r = row(key);
    if (!r)
        return key;
    switch (resolvedLang(AppAppearance::shared().language())) {
    case AppLang::en: return r->en;
    case AppLang::ar: return r->ar;
    default: return r->es;
    }
}

} // namespace L10n
