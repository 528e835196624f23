#pragma once

#include <QString>


// One business location (a row of ob_desk). Its identity is the location id.
struct LocalLocation {
    qint64 id = 0;
    QString name;

    friend bool operator==(const LocalLocation&, const LocalLocation&) = default;
};
