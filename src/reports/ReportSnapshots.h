#pragma once

#include "ReportModel.h"
#include "ReportParsing.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The reports' rows of the account's key/value table (the catalogue and one
// snapshot per report, each with the time it was written) and the local
// sales the offline fallback reads. Thread-safe (the store is); nothing here
// throws: an unreadable store reads as empty, a failed write changes nothing.
namespace ReportSnapshots {

inline constexpr const char* catalogKey = "reports_catalog";
QString snapshotKey(const QString& reportId);

// The JSON object stored under `key`; none when missing or not an object.
std::optional<QJsonObject> readObject(const QString& key);
// The time stored under `key` + "_date" (ISO 8601); none when missing or unreadable.
std::optional<QDateTime> cachedDate(const QString& key);
// Stores `object` as compact JSON under `key` and now (UTC, ISO 8601)
// under `key` + "_date".
void cacheJSON(const QJsonObject& object, const QString& key);
// The period a report's snapshot covers ("yyyy-MM-dd/yyyy-MM-dd", the days
// it was asked for), stored under `key` + "_range": a snapshot shows only
// for that period. None for a snapshot stored without it.
void cacheRange(const QString& key, const QString& range);
std::optional<QString> cachedRange(const QString& key);

// The `limit` most recent local sales, newest first, with the representative
// fields of their stored records.
QList<ReportParsing::LocalSaleRow> localSales(int limit);
// The report built from this computer's sales: sales per representative for
// "sales_rep" and "sales-rep" over the 5,000 most recent sales, the empty
// table for any other report.
ReportTable localFallback(const QString& reportId, const QDateTime& from, const QDateTime& to);

} // namespace ReportSnapshots
