#pragma once

#include <QtGlobal>

#include <optional>

class QDate;
class QLocale;
class QDateTime;
class QString;

// How the program writes numbers and dates for people, in every label,
// editor and report. Money is "$1,234.50" in every language (the shop's
// currency and the way its receipts are written), a negative amount
// "-$5.00"; digits stay Latin in Arabic too, so a figure reads the same on
// the screen, the receipt and the server. Month and weekday names follow
// the interface's language (Spanish until it says otherwise).
namespace DisplayFormat {

// The language whose month and weekday names dates use: "es", "en" or
// "ar". Set by the interface when its language changes; read from any thread.
void setLanguage(const QString& code);
// The locale that names months and weekdays.
QLocale namesLocale();

// A name that came from outside (the server: a product, a contact, a
// location) as it may be shown: without the bidi controls that would
// reorder what follows it (a right-to-left override can make "gpj.exe"
// read "exe.jpg") and without control characters (a NUL ends a drawn
// text early). Letters of any script stay. A name longer than a screen holds
// is cut there (TextLimit::cut), reading no more of it than that.
QString outsideName(const QString& name);
// `text` without the bidi controls outsideName drops, and nothing else
// changed: for a page or a record of many lines (a printed receipt).
QString withoutBidiControls(const QString& text);

// "$1,234.50", "-$5.00", "$0.00"; rounded half away from zero to cents.
// A value that is not a number, or beyond what money can be
// (JSONValue::isAmount), shows "—".
QString money(double amount);
// A sum over records some of which have no amount (`missing` of them, left
// out of `sum`): the sum with " + —" after it, so that it never reads as
// the whole; money(sum) when none is missing.
QString moneyLeavingOut(double sum, qsizetype missing);
// `minuend - subtrahend` never below zero (what is still due), missing
// ("—" as money) when either is.
double dueOf(double minuend, double subtrahend);
// "1,234.50": money without the sign, grouped, two decimals ("—" as money).
QString number(double value);
// What an amount editor shows: "1234.50", two decimals, no grouping, so
// that the text reads back exactly (see parseAmount). Zero is "0.00".
QString amount(double value);
// "3", "1,200", "2.50": whole quantities without decimals, others with two.
QString quantity(double value);
// "15%", "12.5%", "-3%": at most one decimal.
QString percent(double value);
// "15.0%", "12.5%", "-3.0%": one decimal always (the reports' margins).
QString percentOneDecimal(double value);

// Reads an amount typed by a person or written by the program: "3.50",
// "3,50", "$1,234.50", "1,200", "1.234,50", "1.234.567", " -2 ", and the
// Arabic forms ("١٬٢٠٠", "٣٫٥٠"). Both separators: the last is decimal. One
// repeated: it groups thousands. A lone comma before exactly three digits
// groups (the program's own "1,200"); before any other count it is decimal.
// A lone point before exactly three digits ("1.500") reads two ways and is
// refused. Groups of thousands must be of three digits. Anything else
// (letters, "inf", "nan", "1e5", an empty text) gives nothing. When it gives
// nothing and `refusal` is given, that receives why, in the interface's
// language (empty for an empty text).
std::optional<double> parseAmount(const QString& text, QString* refusal = nullptr);

// "14 dic 2026" (es), "14 Dec 2026" (en), "14 ديسمبر 2026" (ar).
QString shortDate(const QDate& date);
// "14 dic 2026, 21:36": the short date and the 24-hour time.
QString longDate(const QDateTime& moment);
// "21:36", "9:05".
QString time(const QDateTime& moment);
// A date as the server writes it ("2026-12-14 21:36:04", "2026-12-14T21:36:04Z",
// "2026-12-14"), shown long when it carries a time,
// short otherwise. Empty or "—" gives "—"; any other text comes back as is.
QString dateText(const QString& raw);

} // namespace DisplayFormat
