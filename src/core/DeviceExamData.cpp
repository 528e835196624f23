/*
 * Holds one device's examination and converts it to and from JSON. The free-form readings become a
 * nested object under "values", while the named fields sit beside it at the top level. Four
 * measurements are optional, and one that was not obtained has no key in the output, which keeps
 * it distinct from zero or false.
 */
#include "core/DeviceExamData.h"

#include "core/DecodingError.h"
#include "core/JsonRead_p.h"

#include <QJsonObject>
#include <QJsonValue>

#include <utility>

using namespace orbel::core::json;

// Eight of the leading parameters are neighbouring texts of one type, so two swapped arguments
// still compile; callers must keep the order exactly.
DeviceExamData::DeviceExamData(QHash<QString, QString> values, QString deviceName, QString model,
                               QString productType, QString ios, QString imei, QString serial, QString udid,
                               std::optional<std::int64_t> batteryPercent, std::optional<bool> charging,
                               std::optional<std::int64_t> cycles, std::optional<std::int64_t> healthPercent,
                               QString colorName, QString storageGB)
    : values(std::move(values))
    , deviceName(std::move(deviceName))
    , model(std::move(model))
    , productType(std::move(productType))
    , ios(std::move(ios))
    , imei(std::move(imei))
    , serial(std::move(serial))
    , udid(std::move(udid))
    , batteryPercent(batteryPercent)
    , charging(charging)
    , cycles(cycles)
    , healthPercent(healthPercent)
    , colorName(std::move(colorName))
    , storageGB(std::move(storageGB))
{
}

// For an examination without battery data: delegates with std::nullopt for batteryPercent,
// charging, cycles and healthPercent, so toJson writes none of those four keys.
DeviceExamData::DeviceExamData(QHash<QString, QString> values, QString deviceName, QString model,
                               QString productType, QString ios, QString imei, QString serial, QString udid,
                               QString colorName, QString storageGB)
    : DeviceExamData(std::move(values), std::move(deviceName), std::move(model), std::move(productType),
                     std::move(ios), std::move(imei), std::move(serial), std::move(udid), std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt, std::move(colorName), std::move(storageGB))
{
}

QJsonObject DeviceExamData::toJson() const
{
    QJsonObject readings;
    // QHash iterates in no fixed order, but QJsonObject keeps its keys sorted, so equal readings
    // give equal output.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        readings.insert(it.key(), it.value());

    QJsonObject json{
        {QStringLiteral("values"), readings},
        {QStringLiteral("deviceName"), deviceName},
        {QStringLiteral("model"), model},
        {QStringLiteral("productType"), productType},
        {QStringLiteral("ios"), ios},
        {QStringLiteral("imei"), imei},
        {QStringLiteral("serial"), serial},
        {QStringLiteral("udid"), udid},
        {QStringLiteral("colorName"), colorName},
        {QStringLiteral("storageGB"), storageGB},
    };
    // Tests whether a value is present, not whether it is nonzero: 0 is written as 0. The cast
    // selects QJsonValue's qint64 constructor, since std::int64_t can be a different type of the
    // same width, which would make the call ambiguous.
    if (batteryPercent)
        json.insert(QStringLiteral("batteryPercent"), static_cast<qint64>(*batteryPercent));
    // An engaged false passes this test and is written as false; only an empty optional leaves the
    // key out.
    if (charging)
        json.insert(QStringLiteral("charging"), *charging);
    if (cycles)
        json.insert(QStringLiteral("cycles"), static_cast<qint64>(*cycles));
    if (healthPercent)
        json.insert(QStringLiteral("healthPercent"), static_cast<qint64>(*healthPercent));
    return json;
}

DeviceExamData DeviceExamData::fromJson(const QJsonValue& json)
{
    const QJsonObject object = requireObject(json, QStringLiteral("El examen del dispositivo"));

    const QJsonObject readings = requireObjectKey(object, QStringLiteral("values"));
    QHash<QString, QString> values;
    for (auto it = readings.constBegin(); it != readings.constEnd(); ++it) {
        // QJsonValue::toString() returns an empty text for anything that is not a string, so
        // without this check a reading of 87 stored as a number would silently become blank. One
        // bad reading rejects the whole examination, and the message names its key.
        if (!it.value().isString())
            throw DecodingError(QStringLiteral("La lectura \"%1\" no es texto").arg(it.key()));
        values.insert(it.key(), it.value().toString());
    }

    // C++ leaves the evaluation order of these arguments open, so when several keys are bad, which
    // one gets reported can differ between compilers. Moving values here is fine because no other
    // argument reads it.
    return DeviceExamData(std::move(values), requireString(object, QStringLiteral("deviceName")),
                          requireString(object, QStringLiteral("model")),
                          requireString(object, QStringLiteral("productType")),
                          requireString(object, QStringLiteral("ios")), requireString(object, QStringLiteral("imei")),
                          requireString(object, QStringLiteral("serial")),
                          requireString(object, QStringLiteral("udid")),
                          optionalInteger(object, QStringLiteral("batteryPercent")),
                          optionalBool(object, QStringLiteral("charging")),
                          optionalInteger(object, QStringLiteral("cycles")),
                          optionalInteger(object, QStringLiteral("healthPercent")),
                          requireString(object, QStringLiteral("colorName")),
                          requireString(object, QStringLiteral("storageGB")));
}
