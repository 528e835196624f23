#pragma once

#include <QString>

class QJsonObject;

// One business location (a row of ob_desk). Its identity is the location id.
struct LocalLocation {
    qint64 id = 0;
    QString name;

    friend bool operator==(const LocalLocation&, const LocalLocation&) = default;

    // The name a location record from the server is stored and shown by:
    // its "name" as an outside name (DisplayFormat::outsideName: no bidi
    // controls, no NUL), `fallback` where it has none left.
    static QString serverName(const QJsonObject& record, const QString& fallback);
};
