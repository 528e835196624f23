#pragma once

#include <QString>

class QJsonObject;
class QJsonValue;

// One phone seen on USB.
struct ConnectedDevice {
    ConnectedDevice(QString udid, QString name, QString model);

    QString udid;
    QString name;
    QString model;

    QJsonObject toJson() const;
    // Throws DecodingError when a key is missing or not text.
    static ConnectedDevice fromJson(const QJsonValue& json);

    friend bool operator==(const ConnectedDevice&, const ConnectedDevice&) = default;
};
