/*
 * Keeps report replies in the ob_kv table and turns the sales held in ob_ticket into rows for the
 * offline report. A reply is written as compact JSON under its key, with its time and period in
 * sibling rows whose keys end in "_date" and "_range". Readers rebuild those names from the same
 * key, so both sides must keep the same suffixes. For the fallback, localSales collects the rows
 * and ReportParsing::salesRepTable sums them. Database errors on writes and on the sales read are
 * logged here and go no further.
 */
#include "ReportSnapshots.h"

#include "core/TextLimit.h"

#include "store/AppDatabase.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"

#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReports, "orbelpos.reports")

namespace ReportSnapshots {

namespace {

// The conflict clause needs a unique key column: a second write under one key replaces the value
// and adds no row.
const QString kUpsert =
    QStringLiteral("INSERT INTO ob_kv(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value");

// Returns nothing about the outcome: a null store is skipped silently and an SQLite error is only
// logged, so callers carry on either way.
void upsert(const std::shared_ptr<SQLiteStore>& db, const QString& key, const QString& value)
{
    try {
        if (!db)
            return;
        db->run(kUpsert, {key, value});
    } catch (const SQLiteError& error) {
        qCWarning(lcReports) << "snapshot write failed:" << error.message();
    }
}

// json_extract alone loses the JSON type, as true comes back as 1, so the json_type column
// decides. Text "12" stays a string and the number 12 becomes a double, while null, booleans,
// arrays, objects and missing fields become Undefined.
QJsonValue typedValue(const SQLiteRow& row, int typeColumn, int valueColumn)
{
    const QString type = row.text(typeColumn);
    if (type == QLatin1String("text"))
        return row.text(valueColumn);
    if (type == QLatin1String("integer") || type == QLatin1String("real"))
        return row.real(valueColumn);
    return QJsonValue(QJsonValue::Undefined);
}

// A stored flag: 1, true, "1" or "true".
bool flagSet(const QString& stored)
{
    const QString v = stored.trimmed().toLower();
    // "1.0" covers a flag stored as a real number, which SQLite turns into that text.
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("1.0");
}

} // namespace

QString snapshotKey(const QString& reportId)
{
    return QStringLiteral("report_snapshot_") + reportId;
}

std::optional<QJsonObject> readObject(const QString& key)
{
    const std::optional<QString> stored = AppDatabase::shared().meta(key);
    if (!stored)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // A copy stored before replies were cut may hold a text of megabytes.
    return TextLimit::cutTexts(document.object());
}

std::optional<QDateTime> cachedDate(const QString& key)
{
    const std::optional<QString> stored = AppDatabase::shared().meta(key + QStringLiteral("_date"));
    if (!stored)
        return std::nullopt;
    // The trailing Z makes Qt read the moment as UTC, matching how cacheJSON writes it.
    const QDateTime moment = QDateTime::fromString(*stored, Qt::ISODate);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

void cacheJSON(const QJsonObject& object, const QString& key)
{
    const std::shared_ptr<SQLiteStore> db = AppDatabase::shared().store();
    upsert(db, key, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    // The Z is a quoted literal, not a computed zone, so the text is right only because the time
    // is taken in UTC.
    upsert(db, key + QStringLiteral("_date"),
           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
}

// cacheJSON does not touch this row, so a caller that stores a new snapshot has to record its
// period as well.
void cacheRange(const QString& key, const QString& range)
{
    upsert(AppDatabase::shared().store(), key + QStringLiteral("_range"), range);
}

std::optional<QString> cachedRange(const QString& key)
{
    return AppDatabase::shared().meta(key + QStringLiteral("_range"));
}

// Rows without a server id of at least 1 all qualify. Among rows sharing one, non-rejected
// versions sort first and then the highest id wins: of ids 7 and 9, 9 counts, unless 9 is rejected
// and 7 is not. The limit applies after that choice.
QList<ReportParsing::LocalSaleRow> localSales(int limit)
{
    QList<ReportParsing::LocalSaleRow> out;
    const std::shared_ptr<SQLiteStore> db = AppDatabase::shared().store();
    if (!db)
        return out;
    // One statement for the sales and their representatives: a record that is
    // not valid JSON gives neither name. A sale's day is its own date, as its
    // record says, not when this computer wrote the row. A sale edited here has a row for
    // each version under its server id: only the newest counts.
    static const QString sql = QStringLiteral(
        "SELECT status, COALESCE(CASE WHEN json_valid(payload) THEN json_extract(payload,'$.transaction_date') END, "
        "created_at), total, "
        "CASE WHEN json_valid(payload) THEN json_type(payload,'$.commission_agent_name') END, "
        "CASE WHEN json_valid(payload) THEN json_extract(payload,'$.commission_agent_name') END, "
        "CASE WHEN json_valid(payload) THEN json_type(payload,'$.commission_agent') END, "
        "CASE WHEN json_valid(payload) THEN json_extract(payload,'$.commission_agent') END, "
        "CASE WHEN json_valid(payload) THEN json_extract(payload,'$.status') END, "
        "CASE WHEN json_valid(payload) THEN json_extract(payload,'$.is_quotation') END, "
        "CASE WHEN json_valid(payload) THEN json_extract(payload,'$.is_suspend') END "
        "FROM ob_ticket t WHERE COALESCE(server_id,0)<1 OR id=(SELECT t2.id FROM ob_ticket t2 WHERE "
        "t2.server_id=t.server_id ORDER BY t2.status='rejected', t2.id DESC LIMIT 1) ORDER BY id DESC LIMIT ?");
    try {
        // The column numbers follow the order of the SELECT list, so a column added there shifts
        // the reads after it.
        db->query(sql, {limit}, [&out](const SQLiteRow& row) {
            ReportParsing::LocalSaleRow sale;
            sale.status = row.text(0);
            sale.createdAt = row.text(1);
            sale.total = row.real(2);
            sale.agentName = typedValue(row, 3, 4);
            sale.agent = typedValue(row, 5, 6);
            // Drafts, quotations and held sales are documents, not sales.
            const QString kind = row.text(7).trimmed().toLower();
            // A record without a status counts as final. A "draft" is no sale, and neither is a
            // "final" record whose is_quotation or is_suspend flag is set.
            sale.isSale = (kind.isEmpty() || kind == QLatin1String("final")) && !flagSet(row.text(8))
                          && !flagSet(row.text(9));
            out.append(sale);
        });
    } catch (const SQLiteError& error) {
        qCWarning(lcReports) << "local sales read failed:" << error.message();
        // Rows gathered before the error are dropped, so a partial list is not summed as if it
        // were complete.
        out.clear();
    }
    return out;
}

ReportTable localFallback(const QString& reportId, const QDateTime& from, const QDateTime& to)
{
    // Checked first so that other reports do not cost a read of up to 5000 sales.
    if (!ReportParsing::hasLocalFallback(reportId))
        return ReportTable();
    return ReportParsing::salesRepTable(localSales(5000), from, to);
}

} // namespace ReportSnapshots
