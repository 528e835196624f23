#pragma once

#include "ReportModel.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Turns the business system's loose report replies, its catalogue and this
// computer's own sales into typed reports. Pure functions of their arguments
// (the default QLocale aside, for money texts): thread-safe, never throw.
namespace ReportParsing {

// ---- report replies ------------------------------------------------------

// One reply of a report endpoint, in any of its four shapes (columns and
// rows; a metric list; a record list; a single record of totals); a reply
// that fits none gives the empty table.
ReportTable parseTable(const QJsonObject& reply);
// A list of records: columns from their keys (bookkeeping keys dropped,
// ordered by priority), cells formatted by kind, up to 12 key figures.
ReportTable tableFromDictionaries(const QList<QJsonObject>& records);

QString prettyLabel(const QString& key);
ReportCellKind kindForKey(const QString& key);
ReportCellKind kindForColumn(const QString& heading, const QList<QJsonValue>& samples);
// Numbers, booleans (1 or 0) and texts that are one whole C-locale number
// without a leading blank. A text of two or more digits starting with 0 is a
// code ("00123"), not a number; non-finite values and figures beyond what
// money can be (JSONValue::isAmount) are not numbers either.
std::optional<double> numeric(const QJsonValue& value);
// A JSON number, or a text strtod reads whole (NaN and Infinity included):
// the server meant a figure. Such a value without `numeric` shows "—".
bool numberLike(const QJsonValue& value);
// Strict C-locale reading of a whole text as a finite double (strtod rules,
// no leading blank); none otherwise. Ignores the C library's locale.
std::optional<double> parseDouble(const QString& text);
QString stringify(const QJsonValue& value);
// The amount in the user's locale with the "$" symbol and two decimals.
QString money(double amount);
QString formatCell(const QJsonValue& value, ReportCellKind kind);
// "%.0f" for whole numbers, "%.2f" otherwise; C locale.
QString plainNumber(double value);

// ---- catalogue and permissions -------------------------------------------

QList<APIReport> parseCatalog(const QJsonObject& reply);
QString localizedReportTitle(const QString& id, const QString& fallback);
// The permission that unlocks a report on its own; none for reports that any
// general report permission opens.
std::optional<QString> permissionFor(const QString& reportId);
// The reports the user may see, in order. `canAny` answers for a list of
// permission names.
QList<APIReport> allowedReports(const QList<APIReport>& reports,
                                const std::function<bool(const QStringList&)>& canAny);

// ---- the local sales fallback ----------------------------------------------

// What the fallback needs of one stored sale.
struct LocalSaleRow
{
    QString status;
    QString createdAt;
    double total = 0;
    QJsonValue agentName; // "commission_agent_name" of the stored record
    QJsonValue agent;     // "commission_agent"
    // A sale made: not a draft, a quotation or a held (suspended) sale.
    bool isSale = true;
};

// The moment a stored sale was made: ISO 8601 with a zone, or the server's
// "yyyy-MM-dd HH:mm:ss" in local time; none for any other text.
std::optional<QDateTime> saleMoment(const QString& createdAt);
// Whether the local fallback builds this report ("sales_rep", "sales-rep").
bool hasLocalFallback(const QString& reportId);
// Sales per representative over the days from `from` to `to` (both whole
// days, local time). Rejected sales, undated ones and documents that are no
// sale (drafts, quotations, held sales) are not counted.
ReportTable salesRepTable(const QList<LocalSaleRow>& sales, const QDateTime& from, const QDateTime& to);

} // namespace ReportParsing
