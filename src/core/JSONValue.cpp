/*
 * Turns loosely typed JSON into C++ values, and trims or merges whole records. The scalar readers
 * branch on the JSON type; texts meant as reals share one strict reader, and numbers the parser
 * kept as integers are read as integers first. They differ in how they report what they can't use:
 * an empty optional, 0 or NaN. The lookups by key build on these readers, so a missing key behaves
 * like an unusable value. The only state kept between calls is a C locale built on first use.
 */
#include "core/JSONValue.h"

#include "core/TextLimit.h"

#include <QHash>
#include <QJsonArray>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace JSONValue {
namespace {

// True when the parser kept the number as an integer (Qt keeps integral JSON
// numbers that fit in 64 bits as integers).
bool isInteger(const QJsonValue& value)
{
    // The variant's type tells how the number is stored. Without this test an id above 2^53 would
    // pass through a double and could change: 9007199254740993 would become 9007199254740992.
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

locale_t cLocale()
{
    // Built once and never freed, as every later parse uses it. Plain strtod would follow the
    // process locale, where the decimal sign may be a comma.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

// Numbers lose their fraction, but texts must be whole decimal integers: 12.9 gives 12, while
// "12.9", " 12" and "" give nothing.
std::optional<std::int64_t> toInt(const QJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool() ? 1 : 0;
    }
    if (value.isDouble()) {
        if (isInteger(value)) {
            return value.toInteger();
        }
        // Truncation goes toward zero, so -12.9 gives -12. The range test must come before the
        // cast, which is undefined for a value that doesn't fit; -2^63 itself does fit.
        const double d = std::trunc(value.toDouble());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(d);
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = value.toString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    qsizetype start = 0;
    if (text.front() == u'+' || text.front() == u'-') {
        start = 1;
    }
    if (start == text.size()) {
        return std::nullopt;
    }
    // Checking each character after the sign also refuses "+-5", which would otherwise reach
    // from_chars as "-5" once the plus is dropped.
    for (qsizetype i = start; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < u'0' || u > u'9') {
            return std::nullopt;
        }
    }
    // from_chars takes no "+" but does the overflow check for us.
    const QByteArray latin = text.mid(text.front() == u'+' ? 1 : 0).toLatin1();
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(latin.constData(), latin.constData() + latin.size(), out);
    if (ec != std::errc() || end != latin.constData() + latin.size()) {
        return std::nullopt;
    }
    return out;
}

namespace {

// A text as strtod reads it in the C locale, all of it, to a finite number;
// nothing otherwise.
std::optional<double> readNumberText(const QString& text)
{
    // strtod skips leading blanks, so " 5" would pass while "5 " fails the end check below; this
    // refuses both. An empty text would pass that check too, and read as 0.
    if (text.isEmpty() || isBlank(text.front())) {
        return std::nullopt;
    }
    const QByteArray utf8 = text.toUtf8();
    if (utf8.contains('\0')) {
        return std::nullopt;
    }
    // strtod also reads "nan", "inf" and hexadecimal; none of them is an
    // amount, and an infinite price or stock would spread through every sum.
    if (utf8.contains('x') || utf8.contains('X')) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double d = strtod_l(utf8.constData(), &end, cLocale());
    // The whole text must be consumed: "12abc" stops after two characters and is refused. "1e5"
    // reads as 100000, but "1e999" overflows to infinity and gives nothing.
    if (end != utf8.constData() + utf8.size() || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

} // namespace

// Whatever can't be read becomes 0.0, so a caller can't tell it from a real zero; toAmount keeps
// the two apart.
double toDouble(const QJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool() ? 1.0 : 0.0;
    }
    if (value.isDouble()) {
        if (isInteger(value)) {
            return static_cast<double>(value.toInteger());
        }
        const double d = value.toDouble();
        return std::isfinite(d) ? d : 0.0;
    }
    if (!value.isString()) {
        return 0.0;
    }
    return readNumberText(value.toString()).value_or(0.0);
}

// The bound is inclusive and applies to both signs; NaN and the infinities fail the first test.
bool isAmount(double value)
{
    return std::isfinite(value) && std::abs(value) <= kMostAmount;
}

std::optional<double> toAmount(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = isInteger(value) ? static_cast<double>(value.toInteger()) : value.toDouble();
        return isAmount(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    const std::optional<double> d = readNumberText(value.toString());
    return d && isAmount(*d) ? d : std::nullopt;
}

// Absent or null counts as zero, but a value that is there and unreadable becomes NaN, which
// isAmount refuses, so DisplayFormat::quantity shows a dash instead of a false 0.
double toQuantity(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        return 0.0;
    return toAmount(value).value_or(std::numeric_limits<double>::quiet_NaN());
}

std::optional<QString> toString(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    }
    if (value.isDouble()) {
        if (isInteger(value)) {
            return QString::number(value.toInteger());
        }
        // The shortest digits that read back to the same double: 0.1 gives "0.1", not a long tail
        // of digits.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return std::nullopt;
}

// Any whole number but zero is true, yet texts must match a listed word: 2 is true, while "2" and
// " yes" give nothing.
std::optional<bool> toBool(const QJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isDouble()) {
        if (isInteger(value)) {
            return value.toInteger() != 0;
        }
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d)) {
            return d != 0.0;
        }
        // A fractional flag is no answer at all: let the caller's default hold.
        return std::nullopt;
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString lowered = value.toString().toLower();
    if (lowered == u"1" || lowered == u"true" || lowered == u"yes") {
        return true;
    }
    if (lowered == u"0" || lowered == u"false" || lowered == u"no") {
        return false;
    }
    return std::nullopt;
}

QList<QJsonObject> extractList(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    QList<QJsonObject> items = toArray(data);
    // Accepts both {"data": [...]} and {"data": {"data": [...]}}. The inner look happens only when
    // the outer value is an object, so an empty outer array stays an empty list.
    if (items.isEmpty() && data.isObject())
        items = toArray(data.toObject().value(QLatin1String("data")));
    return items;
}

QList<QJsonObject> toArray(const QJsonValue& value)
{
    QList<QJsonObject> out;
    if (!value.isArray()) {
        return out;
    }
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue& element : array) {
        // Elements that aren't objects are skipped, so the result can be shorter than the array
        // and its positions need not match.
        if (element.isObject()) {
            out.append(element.toObject());
        }
    }
    return out;
}

std::optional<QString> textAt(const QJsonObject& object, const char* key)
{
    return toString(object.value(QLatin1String(key)));
}

QString textOr(const QJsonObject& object, const char* key, const QString& fallback)
{
    return textAt(object, key).value_or(fallback);
}

std::optional<QString> firstText(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        // An empty text counts as found and ends the search; only null, a missing key, an array or
        // an object moves on to the next key.
        if (std::optional<QString> value = textAt(object, key))
            return value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> idAt(const QJsonObject& object, const char* key, const char* nested)
{
    // The flat key wins whenever it reads as an integer, even 0. Otherwise, as when it is null,
    // the "id" inside the nested object is used.
    if (std::optional<std::int64_t> id = toInt(object.value(QLatin1String(key))))
        return id;
    const QJsonValue inner = object.value(QLatin1String(nested));
    return inner.isObject() ? toInt(inner.toObject().value(QLatin1String("id"))) : std::nullopt;
}

namespace {

// `value` with its texts longer than TextLimit::kMostKept cut; absent when
// it holds none. What holds none is never copied.
std::optional<QJsonValue> keptValue(const QJsonValue& value)
{
    if (value.isString()) {
        const QString text = value.toString();
        if (text.size() <= TextLimit::kMostKept)
            return std::nullopt;
        return QJsonValue(TextLimit::cut(text, TextLimit::kMostKept));
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        std::optional<QJsonArray> out;
        for (qsizetype i = 0; i < array.size(); ++i) {
            const std::optional<QJsonValue> kept = keptValue(array.at(i));
            // The copy starts at the first changed element and takes in those before it: if only
            // the third of four changes, the first two are added here and the rest as the loop
            // goes on.
            if (kept && !out) {
                out = QJsonArray();
                for (qsizetype j = 0; j < i; ++j)
                    out->append(array.at(j));
            }
            if (out)
                out->append(kept ? *kept : array.at(i));
        }
        return out ? std::optional<QJsonValue>(*out) : std::nullopt;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QHash<QString, QJsonValue> changed;
        // The first pass only collects the changed members, so an object with nothing to cut is
        // never rebuilt.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (std::optional<QJsonValue> kept = keptValue(it.value()))
                changed.insert(it.key(), *kept);
        }
        if (changed.isEmpty())
            return std::nullopt;
        // Built afresh: a member written over in place would keep the long
        // text's bytes in the object's storage.
        QJsonObject out;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            out.insert(it.key(), changed.contains(it.key()) ? changed.value(it.key()) : it.value());
        return QJsonValue(out);
    }
    return std::nullopt;
}

} // namespace

QJsonObject keptTexts(const QJsonObject& record)
{
    const std::optional<QJsonValue> kept = keptValue(record);
    // keptValue answers an object with an object, so toObject() loses nothing here.
    return kept ? kept->toObject() : record;
}

// Carries over only what differs between `opened` and `now`, leaving the record's other members
// alone. With opened {a:1, b:2} and now {a:1, c:3}, c becomes 3, b becomes `cleared`, and the
// result is [c, b].
QStringList writeChanges(QJsonObject& record, const QJsonObject& opened, const QJsonObject& now, const QJsonValue& cleared)
{
    QStringList keys = now.keys() + opened.keys();
    keys.removeDuplicates();
    QStringList written;
    for (const QString& key : std::as_const(keys)) {
        // A missing key reads as undefined, which differs from null, so going from missing to null
        // counts as a change.
        if (now.value(key) == opened.value(key))
            continue;
        record.insert(key, now.contains(key) ? now.value(key) : cleared);
        written.append(key);
    }
    return written;
}

} // namespace JSONValue
