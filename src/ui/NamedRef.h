#pragma once

#include <QString>

// An id and name pair: warranties, tables, staff and other references.
struct NamedRef {
    qint64 id = 0;
    QString name;

    bool operator==(const NamedRef&) const = default;
};
