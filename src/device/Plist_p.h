#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

// Property lists through libplist, as QVariant trees: dictionaries are
// QVariantMap, arrays QVariantList, strings QString, integers qint64, reals
// double, Booleans bool, data QByteArray, dates QDateTime.
namespace orbel::device::plist {

// XML or binary; nothing when the bytes are not a property list.
std::optional<QVariant> parse(const QByteArray& bytes);
// The XML form of a value; empty on failure.
QByteArray toXml(const QVariant& value);

} // namespace orbel::device::plist
