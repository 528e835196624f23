/*
 * Turns a server dictionary into a job, trying the flat fields first, then the nested objects,
 * then a fixed text. A missing id is the one thing that rejects the dictionary.
 */
#include "RepairJob.h"

#include "core/JSONValue.h"

std::optional<RepairJob> RepairJob::map(const QJsonObject& raw)
{
    const std::optional<std::int64_t> id = JSONValue::toInt(raw.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    RepairJob job;
    job.id = *id;
    // An offline job without a number shows its negative id, so -3 gives "#-3".
    job.number = JSONValue::textOr(raw, "job_sheet_no", QStringLiteral("#") + QString::number(*id));
    const QJsonValue customerValue = raw.value(QStringLiteral("customer"));
    // A value that is not an object becomes an empty one, so the lookups below fall through to the
    // default.
    const QJsonObject customer = customerValue.toObject();
    if (const std::optional<QString> name = JSONValue::textAt(raw, "customer_name"))
        job.customer = *name;
    else if (const std::optional<QString> display = JSONValue::textAt(customer, "display_name"))
        job.customer = *display;
    else
        job.customer = JSONValue::textOr(customer, "name", QStringLiteral("Cliente"));
    job.serial = JSONValue::textOr(raw, "serial_no");
    const QJsonObject status = raw.value(QStringLiteral("status")).toObject();
    if (const std::optional<QString> name = JSONValue::textAt(raw, "status_name"))
        job.status = *name;
    else
        job.status = JSONValue::textOr(status, "name", QStringLiteral("Sin estado"));
    job.cost = JSONValue::toDouble(raw.value(QStringLiteral("estimated_cost")));
    job.date = JSONValue::textOr(raw, "created_at");
    job.raw = raw;
    return job;
}
