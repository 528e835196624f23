/*
 * Builds a device from its three texts and carries it to JSON and back. toJson and fromJson spell
 * the same three keys, so a key renamed in one must be renamed in the other.
 */
#include "core/ConnectedDevice.h"

#include "core/JsonRead_p.h"

#include <QJsonObject>
#include <QJsonValue>

#include <utility>

using namespace orbel::core::json;

// Inside each initializer's parentheses the name means the parameter, not the member, so after
// these moves the parameters must not be read.
ConnectedDevice::ConnectedDevice(QString udid, QString name, QString model)
    : udid(std::move(udid))
    , name(std::move(name))
    , model(std::move(model))
{
}

QJsonObject ConnectedDevice::toJson() const
{
    return QJsonObject{
        {QStringLiteral("udid"), udid},
        {QStringLiteral("name"), name},
        {QStringLiteral("model"), model},
    };
}

ConnectedDevice ConnectedDevice::fromJson(const QJsonValue& json)
{
    const QJsonObject object = requireObject(json, QStringLiteral("El dispositivo"));
    return ConnectedDevice(requireString(object, QStringLiteral("udid")), requireString(object, QStringLiteral("name")),
                           requireString(object, QStringLiteral("model")));
}
