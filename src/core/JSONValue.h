#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <optional>

// The one place that decides how loose server values are read: ids as
// numbers or numeric text, flags as booleans, numbers or words, amounts as
// numbers or text. No reader throws, logs or changes its argument; all are
// thread-safe. An absent key reads as QJsonValue::Undefined.
namespace JSONValue {

// Integers give themselves, other numbers truncate toward zero, text must be
// an optional sign and ASCII digits that fit in 64 bits; anything else is absent.
std::optional<std::int64_t> toInt(const QJsonValue& value);

// Numbers give their value, text is read as strtod reads it in the C locale
// (no leading blank, every character consumed); anything else gives 0, and
// so do texts that are no finite decimal number ("nan", "inf", "1e400",
// "0x10").
double toDouble(const QJsonValue& value);

// The largest magnitude an amount of money can have: beyond it a figure is
// made up, not a sum a shop holds.
inline constexpr double kMostAmount = 1e15;
// A finite figure within kMostAmount.
bool isAmount(double value);
// An amount of money as the server gave it: a number, or a text read as
// toDouble reads one. Absent when it gave none (a missing key, null), or
// gave something that is no amount (a word, "NaN", "Infinity", a boolean,
// a figure beyond kMostAmount): such a figure is shown as missing and
// never counted as zero.
std::optional<double> toAmount(const QJsonValue& value);
// A stock figure as the server gave it: 0 when it gave none (a missing key,
// null), NaN when it gave one that cannot be read (a word, "1e309", a figure
// beyond kMostAmount), so an unreadable stock is shown as unknown, never as
// an empty shelf.
double toQuantity(const QJsonValue& value);
// Two amounts as shown: equal figures, or both missing (NaN).
inline bool sameAmount(double a, double b)
{
    return a == b || (a != a && b != b);
}

// Text unchanged, numbers as their shortest decimal text (true "1",
// false "0"); absent, null, arrays and objects give absent.
std::optional<QString> toString(const QJsonValue& value);

// Booleans, whole numbers (non-zero is true) and the words 1/true/yes and
// 0/false/no in any letter case; anything else is absent.
std::optional<bool> toBool(const QJsonValue& value);

// The string-keyed dictionaries of an array, in order; anything that is not
// an array gives an empty list.
QList<QJsonObject> toArray(const QJsonValue& value);

// The rows of a list reply: the dictionaries of "data" when there are any,
// else those of the "data" inside a "data" object (the paged form).
QList<QJsonObject> extractList(const QJsonObject& reply);

// toString of one member of an object.
std::optional<QString> textAt(const QJsonObject& object, const char* key);
// textAt, or `fallback` when the member gives no text.
QString textOr(const QJsonObject& object, const char* key, const QString& fallback = {});
// textAt of the first of `keys` that gives a text (an empty text counts).
std::optional<QString> firstText(const QJsonObject& object, std::initializer_list<const char*> keys);
// The id of a related record, where lists put it: toInt of `key`
// ("contact_id"), else of "id" inside the object under `nested` ("contact").
std::optional<std::int64_t> idAt(const QJsonObject& object, const char* key, const char* nested);

// `record` with every text in it (nested ones too) no longer than
// TextLimit::kMostKept: what the program keeps of a record the server sent.
// A record without a longer text comes back as it is.
QJsonObject keptTexts(const QJsonObject& record);

// An edit of a loaded record: writes over `record` each key whose value in
// `now` (the form's fields as sent) differs from `opened` (the same fields as
// the form opened), `cleared` for a key `now` no longer holds. Keys the form
// did not change keep the record's own value and form. Returns the keys written.
QStringList writeChanges(QJsonObject& record, const QJsonObject& opened, const QJsonObject& now, const QJsonValue& cleared);

} // namespace JSONValue
