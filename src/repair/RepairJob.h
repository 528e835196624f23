#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One job sheet as the repair screens pass it around: its server id (negative
// for one made offline and not sent yet), the texts the list shows and the
// whole server dictionary, which every other rule reads.
struct RepairJob
{
    qint64 id = 0;
    QString number;
    QJsonObject raw;
    QString customer;
    QString serial;
    QString status;
    double cost = 0;
    QString date;

    // None when the dictionary has no usable "id". The number is
    // "job_sheet_no", else "#" and the id; the customer "customer_name", else
    // the "customer" object's "display_name" or "name", else "Cliente"; the
    // status "status_name", else the "status" object's "name", else
    // "Sin estado".
    static std::optional<RepairJob> map(const QJsonObject& raw);
    // The same as map(); kept for the callers that came first.
    static std::optional<RepairJob> fromJSON(const QJsonObject& raw) { return map(raw); }
};
