#include "DisplayFormat.h"

#include "TextLimit.h"

#include "core/JSONValue.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// 0 Spanish, 1 English, 2 Arabic.
std::atomic_int g_language = 0;

// Digits in groups of three: "1234567" -> "1,234,567".
QString grouped(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    out.reserve(n + n / 3);
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits.at(i);
    }
    return out;
}

// `value` in hundredths, rounded half away from zero; the nudge keeps
// 1.005 (stored as 1.00499...) from rounding down.
qint64 hundredths(double value)
{
    // Beyond what 64 bits of hundredths hold (an editor's maximum can be), the
    // figure is held at that bound: rounding it would be undefined.
    constexpr double kBound = 9.0e18;
    const double scaled = std::clamp(value * 100.0, -kBound, kBound);
    return static_cast<qint64>(std::llround(scaled + (scaled >= 0 ? 1e-7 : -1e-7)));
}

// "1,234.50" of a magnitude in hundredths.
QString fixed2(qint64 cents)
{
    return grouped(QString::number(cents / 100)) + QLatin1Char('.')
           + QString::number(cents % 100).rightJustified(2, QLatin1Char('0'));
}


// Refusal texts in the interface's language.
QString refusalText(int which, const QString& typed, const QString& a = QString(), const QString& b = QString())
{
    const int lang = g_language.load();
    if (which == 0) {
        const char* const texts[] = {"«%1» no es un monto.", "\u201C%1\u201D is not an amount.", "«%1» ليس مبلغاً."};
        return QString::fromUtf8(texts[lang]).arg(typed);
    }
    if (which == 1) {
        const char* const texts[] = {"«%1» no es un monto: los miles van en grupos de tres cifras.",
                                     "\u201C%1\u201D is not an amount: thousands go in groups of three digits.",
                                     "«%1» ليس مبلغاً: تُكتب الآلاف في مجموعات من ثلاثة أرقام."};
        return QString::fromUtf8(texts[lang]).arg(typed);
    }
    const char* const texts[] = {"«%1» puede ser %2 o %3: escriba %2 o %3.",
                                 "\u201C%1\u201D could be %2 or %3: type %2 or %3.",
                                 "«%1» قد يعني %2 أو %3: اكتب %2 أو %3."};
    return QString::fromUtf8(texts[lang]).arg(typed, a, b);
}

// Digits of the integer part between grouping separators: the first group
// one to three digits, every other exactly three.
bool wellGrouped(const QStringList& groups)
{
    if (groups.isEmpty() || groups.first().isEmpty() || groups.first().size() > 3)
        return false;
    for (qsizetype i = 1; i < groups.size(); ++i) {
        if (groups.at(i).size() != 3)
            return false;
    }
    return true;
}

} // namespace

namespace DisplayFormat {

void setLanguage(const QString& code)
{
    g_language = code.startsWith(QLatin1String("ar")) ? 2 : code.startsWith(QLatin1String("en")) ? 1 : 0;
}

QLocale namesLocale()
{
    switch (g_language.load()) {
    case 1: return QLocale(QLocale::English, QLocale::UnitedStates);
    case 2: return QLocale(QLocale::Arabic);
    default: return QLocale(QLocale::Spanish);
    }
}

namespace {

// The controls that reorder what follows them: embeddings, overrides,
// isolates and the direction marks.
bool isBidiControl(char16_t u)
{
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

} // namespace

QString withoutBidiControls(const QString& text)
{
    const auto at = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return isBidiControl(c.unicode()); });
    if (at == text.cend())
        return text;
    QString out = text;
    out.removeIf([](QChar c) { return isBidiControl(c.unicode()); });
    return out;
}

QString outsideName(const QString& name)
{
    QString out;
    out.reserve(std::min(name.size(), TextLimit::kMostShown + 1));
    for (const QChar c : name) {
        // Read no further than what is kept: one character past the bound
        // says the name goes on.
        if (out.size() > TextLimit::kMostShown)
            break;
        const char16_t u = c.unicode();
        if (isBidiControl(u))
            continue;
        if (c.category() == QChar::Other_Control) {
            // Line breaks and tabs read as a space; other controls go.
            if (u == u'\n' || u == u'\r' || u == u'\t')
                out.append(QLatin1Char(' '));
            continue;
        }
        out.append(c);
    }
    return TextLimit::cut(out);
}

QString money(double amount)
{
    // Missing, or beyond what money can be ("1e308"): no figure is made up.
    if (!JSONValue::isAmount(amount))
        return QStringLiteral("\u2014");
    const qint64 cents = hundredths(amount);
    const QString body = QLatin1Char('$') + fixed2(std::abs(cents));
    return cents < 0 ? QLatin1Char('-') + body : body;
}

QString moneyLeavingOut(double sum, qsizetype missing)
{
    if (missing <= 0)
        return money(sum);
    return money(sum) + QStringLiteral(" + \u2014");
}

double dueOf(double minuend, double subtrahend)
{
    if (!JSONValue::isAmount(minuend) || !JSONValue::isAmount(subtrahend))
        return std::numeric_limits<double>::quiet_NaN();
    return std::max(0.0, minuend - subtrahend);
}

QString number(double value)
{
    if (!JSONValue::isAmount(value))
        return QStringLiteral("\u2014");
    const qint64 cents = hundredths(value);
    return (cents < 0 ? QStringLiteral("-") : QString()) + fixed2(std::abs(cents));
}

QString amount(double value)
{
    if (!std::isfinite(value))
        return QString();
    const qint64 cents = hundredths(value);
    const qint64 magnitude = std::abs(cents);
    return (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + QLatin1Char('.')
           + QString::number(magnitude % 100).rightJustified(2, QLatin1Char('0'));
}

QString quantity(double value)
{
    if (!JSONValue::isAmount(value))
        return QStringLiteral("\u2014");
    const qint64 cents = hundredths(value);
    const qint64 magnitude = std::abs(cents);
    const QString sign = cents < 0 ? QStringLiteral("-") : QString();
    if (magnitude % 100 == 0)
        return sign + grouped(QString::number(magnitude / 100));
    return sign + fixed2(magnitude);
}

QString percent(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("\u2014");
    const double tenths = std::round(std::clamp(value * 10.0, -9.0e18, 9.0e18));
    const qint64 t = static_cast<qint64>(tenths);
    const qint64 magnitude = std::abs(t);
    QString text = (t < 0 ? QStringLiteral("-") : QString()) + grouped(QString::number(magnitude / 10));
    if (magnitude % 10 != 0)
        text += QLatin1Char('.') + QString::number(magnitude % 10);
    return text + QLatin1Char('%');
}

QString percentOneDecimal(double value)
{
    const QString text = percent(value);
    return text.contains(QLatin1Char('.')) || !std::isfinite(value) ? text : text.chopped(1) + QStringLiteral(".0%");
}

std::optional<double> parseAmount(const QString& text, QString* refusal)
{
    const QString typed = text.trimmed();
    const auto refuse = [&](QString why) -> std::optional<double> {
        if (refusal)
            *refusal = std::move(why);
        return std::nullopt;
    };
    if (refusal)
        refusal->clear();
    // To plain characters: Latin digits, '-', ',' and '.', 'D' for the
    // Arabic decimal separator and 'G' for its thousands separator.
    QString t;
    t.reserve(typed.size());
    for (const QChar c : typed) {
        const char16_t u = c.unicode();
        if (u == u'$' || u == u' ' || u == 0x00A0 || u == 0x202F || u == 0x200E || u == 0x200F || u == 0x061C)
            continue;
        if (u >= 0x0660 && u <= 0x0669)
            t += QChar(u'0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9)
            t += QChar(u'0' + (u - 0x06F0));
        else if (u == 0x2212) // a minus may stand before or after the currency sign
            t += QLatin1Char('-');
        else if (u == 0x066B)
            t += QLatin1Char('D');
        else if (u == 0x066C)
            t += QLatin1Char('G');
        else if (u == 0x060C)
            t += QLatin1Char(',');
        else if (u == u'-' || u == u',' || u == u'.' || (u >= u'0' && u <= u'9'))
            t += c;
        else
            return refuse(refusalText(0, typed)); // letters: "inf", "nan", "abc", "1e5"
    }
    const bool negative = t.startsWith(QLatin1Char('-'));
    if (negative)
        t.remove(0, 1);
    if (t.contains(QLatin1Char('-')) || !std::any_of(t.cbegin(), t.cend(), [](QChar c) { return c.isDigit(); }))
        return refuse(typed.isEmpty() ? QString() : refusalText(0, typed));

    // Which separator is the decimal one. The program writes "1,234.50" and
    // "1,200", and people type "3,50" or "1.234,50": the last separator is
    // decimal when the other kind stands before it; a repeated one groups;
    // a lone comma before three digits groups (as the program writes a
    // thousand), before any other count it is decimal. A lone point before
    // three digits ("1.500") is a thousand to some and a fraction to others:
    // refused with both readings rather than stored wrong.
    const qsizetype commas = t.count(QLatin1Char(','));
    const qsizetype points = t.count(QLatin1Char('.'));
    const qsizetype arabicDecimals = t.count(QLatin1Char('D'));
    QChar decimal;
    if (arabicDecimals > 0) {
        decimal = QLatin1Char('D');
    } else if (commas > 0 && points > 0) {
        decimal = t.lastIndexOf(QLatin1Char(',')) > t.lastIndexOf(QLatin1Char('.')) ? QLatin1Char(',') : QLatin1Char('.');
    } else if (commas == 1 || points == 1) {
        const QChar sep = commas == 1 ? QLatin1Char(',') : QLatin1Char('.');
        const qsizetype at = t.indexOf(sep);
        const QString whole = t.left(at);
        const QString fraction = t.mid(at + 1);
        const bool couldGroup = fraction.size() == 3 && !whole.isEmpty() && whole.size() <= 3
                                && whole != QLatin1String("0") && !whole.contains(QLatin1Char('G'));
        if (!couldGroup)
            decimal = sep;
        else if (sep == QLatin1Char('.')) {
            QString small = fraction;
            while (small.size() > 1 && small.endsWith(QLatin1Char('0')))
                small.chop(1);
            // Written so that it reads one way only: fewer than three
            // decimals, or four.
            if (small.size() == 3)
                small += QLatin1Char('0');
            const QString sign = negative ? QStringLiteral("-") : QString();
            return refuse(refusalText(2, typed, sign + whole + fraction, sign + whole + QLatin1Char('.') + small));
        }
    }
    if (!decimal.isNull() && t.count(decimal) != 1)
        return refuse(refusalText(1, typed));
    const qsizetype at = decimal.isNull() ? -1 : t.indexOf(decimal);
    const QString wholePart = at < 0 ? t : t.left(at);
    const QString fraction = at < 0 ? QString() : t.mid(at + 1);
    if (!std::all_of(fraction.cbegin(), fraction.cend(), [](QChar c) { return c.isDigit(); }))
        return refuse(refusalText(1, typed));
    QString digits;
    if (std::any_of(wholePart.cbegin(), wholePart.cend(), [](QChar c) { return !c.isDigit(); })) {
        // Grouped: only the one kind of grouping separator, in threes.
        QChar groupSep;
        for (const QChar c : wholePart) {
            if (c.isDigit())
                continue;
            if (!groupSep.isNull() && c != groupSep)
                return refuse(refusalText(1, typed));
            groupSep = c;
        }
        const QStringList groups = wholePart.split(groupSep);
        if (!wellGrouped(groups))
            return refuse(refusalText(1, typed));
        digits = groups.join(QString());
    } else {
        digits = wholePart;
    }
    const QString plain = (negative ? QStringLiteral("-") : QString()) + (digits.isEmpty() ? QStringLiteral("0") : digits)
                          + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
    bool ok = false;
    const double v = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(v))
        return refuse(refusalText(0, typed));
    return v;
}

QString shortDate(const QDate& date)
{
    if (!date.isValid())
        return QString();
    // The month's name from the language, the digits Latin in every one.
    QString month = namesLocale().monthName(date.month(), QLocale::ShortFormat);
    if (month.endsWith(QLatin1Char('.')))
        month.chop(1);
    const QString text = QString::number(date.day()) + QLatin1Char(' ') + month + QLatin1Char(' ') + QString::number(date.year());
    // An Arabic date opens with a right-to-left mark: in a left-to-right
    // row its parts still read day, month, year (and time) from the right,
    // instead of the year jumping before the month.
    return g_language.load() == 2 ? QChar(0x200F) + text : text;
}

QString time(const QDateTime& moment)
{
    if (!moment.isValid())
        return QString();
    return moment.time().toString(QStringLiteral("H:mm"));
}

QString longDate(const QDateTime& moment)
{
    if (!moment.isValid())
        return QString();
    return shortDate(moment.date()) + QStringLiteral(", ") + time(moment);
}

QString dateText(const QString& raw)
{
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty() || trimmed == QStringLiteral("\u2014"))
        return QStringLiteral("\u2014");
    const QLocale posix(QLocale::C);
    if (trimmed.size() == 10) {
        const QDate day = posix.toDate(trimmed, QStringLiteral("yyyy-MM-dd"));
        return day.isValid() ? shortDate(day) : trimmed;
    }
    // A time marked with its zone (the till's own stamps are UTC) is shown
    // in this computer's time; an unmarked one is the shop's wall time.
    if (trimmed.size() > 19 && (trimmed.endsWith(QLatin1Char('Z')) || trimmed.at(trimmed.size() - 6) == QLatin1Char('+')
                                || trimmed.at(trimmed.size() - 6) == QLatin1Char('-'))) {
        const QDateTime zoned = QDateTime::fromString(trimmed, Qt::ISODate);
        if (zoned.isValid())
            return longDate(zoned.toLocalTime());
    }
    QString head = trimmed.left(19);
    head.replace(QLatin1Char('T'), QLatin1Char(' '));
    QDateTime moment = posix.toDateTime(head, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!moment.isValid())
        moment = posix.toDateTime(head.left(16), QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!moment.isValid())
        return trimmed;
    return longDate(moment);
}

} // namespace DisplayFormat
