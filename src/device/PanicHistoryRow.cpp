/*
 * Turns the server's JSON entries into display-ready rows and narrows them by search text. rows()
 * runs each entry through from(), and filter() then tests the results with matchesQuery(), so
 * searching works on the prepared strings and not on the JSON.
 */
#include "device/PanicHistoryRow.h"

#include "core/JSONValue.h"
#include "ui/L10n.h"

#include <vector>

std::optional<PanicHistoryRow> PanicHistoryRow::from(const QJsonObject& entry)
{
    const auto id = JSONValue::toInt(entry.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    const QString dash = QStringLiteral("\u2014");
    PanicHistoryRow row;
    row.id = *id;
    row.created = JSONValue::textOr(entry, "created_at", dash);
    row.customer = JSONValue::textOr(entry, "customer_name", dash);
    row.model = JSONValue::textOr(entry, "device_model", dash);
    row.chip = JSONValue::textOr(entry, "chip_series", dash);
    row.matches = JSONValue::toInt(entry.value(QStringLiteral("match_count"))).value_or(0);
    row.file = JSONValue::textOr(entry, "original_filename", dash);
    row.jobId = JSONValue::toInt(entry.value(QStringLiteral("job_sheet_id"))).value_or(0);
    const QString jobNo = JSONValue::textOr(entry, "job_sheet_no");
    // The server's number wins, even without a job id; otherwise the id fills the translated
    // pattern. With neither, the label stays empty.
    if (!jobNo.isEmpty())
        row.jobLabel = jobNo;
    else if (row.jobId >= 1)
        row.jobLabel = L10n::t(QStringLiteral("panic.sheetNumber")).arg(row.jobId);
    // The space keeps a keyword from matching across the end of the model and the start of the
    // file name. Lowercasing lets "MacBookPro18,3" match "macbook".
    const QString hint = (row.model + QLatin1Char(' ') + row.file).toLower();
    row.isMac = hint.contains(QLatin1StringView("macbook")) || hint.contains(QLatin1StringView("orbelpos-"))
                || hint.contains(QLatin1StringView("imac"));
    return row;
}

bool PanicHistoryRow::matchesQuery(const QString& needle) const
{
    for (const QString* field : {&customer, &model, &chip, &file, &jobLabel}) {
        if (field->contains(needle, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QList<PanicHistoryRow> PanicHistoryRow::rows(const QList<QJsonObject>& history)
{
    QList<PanicHistoryRow> out;
    out.reserve(history.size());
    for (const QJsonObject& entry : history) {
        if (auto row = from(entry))
            out.append(std::move(*row));
    }
    return out;
}

QList<PanicHistoryRow> PanicHistoryRow::filter(const QList<PanicHistoryRow>& rows, const QString& query)
{
    const QString needle = query.trimmed();
    if (needle.isEmpty())
        return rows;
    // Typing usually starts with letters that every card holds: when all
    // match, the list is handed back shared instead of copied row by row.
    std::vector<bool> matched(size_t(rows.size()));
    qsizetype count = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        matched[size_t(i)] = rows.at(i).matchesQuery(needle);
        count += matched[size_t(i)] ? 1 : 0;
    }
    // Also covers an empty list, where both sides are 0.
    if (count == rows.size())
        return rows;
    // The stored flags spare a second round of text searches, and `count` sizes the list exactly:
    // 3 hits in 200 rows reserve 3.
    QList<PanicHistoryRow> out;
    out.reserve(count);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (matched[size_t(i)])
            out.append(rows.at(i));
    }
    return out;
}
