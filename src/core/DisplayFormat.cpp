#include "DisplayFormat.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <atomic>
#include <algorithm>
#include <cmath>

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

QString money(double amount)
{
    if (!std::isfinite(amount))
        return QStringLiteral("\u2014");
    const qint64 cents = hundredths(amount);
    const QString body = QLatin1Char('$') + fixed2(std::abs(cents));
    return cents < 0 ? QLatin1Char('-') + body : body;
}

QString number(double value)
{
    if (!std::isfinite(value))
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
    if (!std::isfinite(value))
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

std::optional<double> parseAmount(const QString& text)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char('$'));
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x00A0));
    // A minus may stand before or after the currency sign.
    t.replace(QChar(0x2212), QLatin1Char('-'));
    if (t.isEmpty())
        return std::nullopt;
    const qsizetype comma = t.lastIndexOf(QLatin1Char(','));
    const qsizetype point = t.lastIndexOf(QLatin1Char('.'));
    QChar decimal;
    if (comma >= 0 && point >= 0)
        decimal = comma > point ? QLatin1Char(',') : QLatin1Char('.');
    else if (comma >= 0 && t.count(QLatin1Char(',')) == 1)
        decimal = QLatin1Char(',');
    else if (point >= 0 && t.count(QLatin1Char('.')) == 1)
        decimal = QLatin1Char('.');
    QString plain;
    plain.reserve(t.size());
    for (const QChar c : std::as_const(t)) {
        if (c == decimal)
            plain += QLatin1Char('.');
        else if (c == QLatin1Char('-') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            plain += c;
        else if (c != QLatin1Char(',') && c != QLatin1Char('.'))
            return std::nullopt; // letters: "inf", "nan", "abc"
    }
    bool ok = false;
    const double v = plain.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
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
