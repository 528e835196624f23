#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One job sheet as the repair screens pass it around: its server id (negative
// for one made offline and not sent yet), the number shown to the user and
// the whole server dictionary.
struct RepairJob
{
    qint64 id = 0;
    QString number;
    QJsonObject raw;

    // None when the dictionary has no usable "id". The number is
    // "job_sheet_no", else "#" and the id.
    static std::optional<RepairJob> fromJSON(const QJsonObject& raw);
};
