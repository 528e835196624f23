#include "RepairJob.h"

#include "backend/JSONValue.h"

std::optional<RepairJob> RepairJob::fromJSON(const QJsonObject& raw)
{
    const std::optional<std::int64_t> id = JSONValue::toInt(raw.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    RepairJob job;
    job.id = *id;
    job.number = JSONValue::textOr(raw, "job_sheet_no", QStringLiteral("#") + QString::number(*id));
    job.raw = raw;
    return job;
}
