/*
 * Turns the product type a phone reports into the name it is sold under, by looking it up in a
 * fixed table. Types the table does not hold are passed through, so callers still have something
 * to show for a newer phone.
 */
#include "device/IPhoneModel.h"

#include <QHash>

namespace {

// The names have to be listed because the numbers do not follow each other: "iPhone14,7" is an
// iPhone 14, while "iPhone14,5" is an iPhone 13. Keys match exactly, including case and comma. The
// table is built on the first call and shared afterwards.
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("iPhone12,1"), QStringLiteral("iPhone 11")},
        {QStringLiteral("iPhone12,3"), QStringLiteral("iPhone 11 Pro")},
        {QStringLiteral("iPhone12,5"), QStringLiteral("iPhone 11 Pro Max")},
        {QStringLiteral("iPhone12,8"), QStringLiteral("iPhone SE (2)")},
        {QStringLiteral("iPhone13,1"), QStringLiteral("iPhone 12 mini")},
        {QStringLiteral("iPhone13,2"), QStringLiteral("iPhone 12")},
        {QStringLiteral("iPhone13,3"), QStringLiteral("iPhone 12 Pro")},
        {QStringLiteral("iPhone13,4"), QStringLiteral("iPhone 12 Pro Max")},
        {QStringLiteral("iPhone14,4"), QStringLiteral("iPhone 13 mini")},
        {QStringLiteral("iPhone14,5"), QStringLiteral("iPhone 13")},
        {QStringLiteral("iPhone14,2"), QStringLiteral("iPhone 13 Pro")},
        {QStringLiteral("iPhone14,3"), QStringLiteral("iPhone 13 Pro Max")},
        {QStringLiteral("iPhone14,6"), QStringLiteral("iPhone SE (3)")},
        {QStringLiteral("iPhone14,7"), QStringLiteral("iPhone 14")},
        {QStringLiteral("iPhone14,8"), QStringLiteral("iPhone 14 Plus")},
        {QStringLiteral("iPhone15,2"), QStringLiteral("iPhone 14 Pro")},
        {QStringLiteral("iPhone15,3"), QStringLiteral("iPhone 14 Pro Max")},
        {QStringLiteral("iPhone15,4"), QStringLiteral("iPhone 15")},
        {QStringLiteral("iPhone15,5"), QStringLiteral("iPhone 15 Plus")},
        {QStringLiteral("iPhone16,1"), QStringLiteral("iPhone 15 Pro")},
        {QStringLiteral("iPhone16,2"), QStringLiteral("iPhone 15 Pro Max")},
        {QStringLiteral("iPhone17,3"), QStringLiteral("iPhone 16")},
        {QStringLiteral("iPhone17,4"), QStringLiteral("iPhone 16 Plus")},
        {QStringLiteral("iPhone17,1"), QStringLiteral("iPhone 16 Pro")},
        {QStringLiteral("iPhone17,2"), QStringLiteral("iPhone 16 Pro Max")},
        {QStringLiteral("iPhone17,5"), QStringLiteral("iPhone 16e")},
        {QStringLiteral("iPhone18,1"), QStringLiteral("iPhone 17 Pro")},
        {QStringLiteral("iPhone18,2"), QStringLiteral("iPhone 17 Pro Max")},
        {QStringLiteral("iPhone18,3"), QStringLiteral("iPhone 17")},
        {QStringLiteral("iPhone18,4"), QStringLiteral("iPhone 17 Air")},
    };
    return names;
}

} // namespace

// An empty result means only that no type was given; it does not signal an unknown model.
std::optional<QString> IPhoneModel::name(const QString& productType)
{
    if (productType.isEmpty()) {
        return std::nullopt;
    }
    // The second argument is the default, so a type without a row returns itself.
    return table().value(productType, productType);
}
