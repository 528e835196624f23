/*
 * Shortens long texts, either one string at a time or throughout a JSON tree. cutObject() and
 * cutArray() walk the containers and call cutValue() on each member, which calls them back for
 * nested ones. Each returns a value only when something below it was shortened, and the cutTexts()
 * overloads fall back to their input otherwise.
 */
#include "TextLimit.h"

#include <optional>

namespace TextLimit {

QString cut(const QString& text)
{
    return cut(text, kMostShown);
}

QString cut(const QString& text, qsizetype most)
{
    if (text.size() <= most)
        return text;
    qsizetype end = most;
    // With `most` at 5 and a high surrogate at index 4, only 4 units are kept. `most` must be at
    // least 1 for this index to exist. The ellipsis comes on top, so the result can be `most` + 1
    // units long.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

namespace {

// The value cut, or none when nothing in it is longer than `most` (the
// record is then kept as it is, with no copy).
std::optional<QJsonValue> cutValue(const QJsonValue& value, qsizetype most);

std::optional<QJsonObject> cutObject(const QJsonObject& object, qsizetype most)
{
    std::optional<QJsonObject> out;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (std::optional<QJsonValue> cut = cutValue(it.value(), most)) {
            // The copy is made at the first change; the loop goes on over the untouched `object`,
            // so inserting doesn't disturb its iterator.
            if (!out)
                out = object;
            out->insert(it.key(), *cut);
        }
    }
    return out;
}

std::optional<QJsonArray> cutArray(const QJsonArray& array, qsizetype most)
{
    std::optional<QJsonArray> out;
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (std::optional<QJsonValue> cut = cutValue(array.at(i), most)) {
            if (!out)
                out = array;
            out->replace(i, *cut);
        }
    }
    return out;
}

std::optional<QJsonValue> cutValue(const QJsonValue& value, qsizetype most)
{
    switch (value.type()) {
    case QJsonValue::String: {
        const QString text = value.toString();
        if (text.size() <= most)
            return std::nullopt;
        return QJsonValue(TextLimit::cut(text, most));
    }
    case QJsonValue::Object:
        if (auto cut = cutObject(value.toObject(), most))
            return QJsonValue(*cut);
        return std::nullopt;
    case QJsonValue::Array:
        if (auto cut = cutArray(value.toArray(), most))
            return QJsonValue(*cut);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

QJsonObject cutTexts(const QJsonObject& object, qsizetype most)
{
    return cutObject(object, most).value_or(object);
}

QJsonArray cutTexts(const QJsonArray& array, qsizetype most)
{
    return cutArray(array, most).value_or(array);
}

QString searched(const QString& text)
{
    qsizetype from = 0;
    while (from < text.size() && text.at(from).isSpace())
        ++from;
    // Leading spaces are skipped before the cut, so they don't use up the limit.
    QString out = text.mid(from, kMostSearched).trimmed();
    // Only a result still at full length can end where the cut fell.
    if (out.size() == kMostSearched && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

} // namespace TextLimit
