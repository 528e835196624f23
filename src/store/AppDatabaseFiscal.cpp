// The fiscal document queue (ob_fe).
#include "store/AppDatabase.h"

#include "store/FiscalQueueRow.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"
#include "store/TypedStoreSupport_p.h"

using typedstore::live;
using typedstore::nowIso;

namespace {

// Keeps the queue of fiscal documents in the ob_fe table, one row per sale uuid, and moves each
// row through its statuses. Rows enter or are refreshed by an upsert, get their server id and a
// 'queued' status once the sale is attached, and leave the open list when authorized, cancelled or
// refused without a server id. The writers stamp updated_at, which orders the list reads. SQLite
// errors are logged here and not passed on, so callers see an empty result or an unchanged row.
const QString kFiscalColumns = QStringLiteral(
    "SELECT uuid,server_id,invoice_no,contact_name,total,status,status_label,cufe,document_number,last_error,wants_print "
    "FROM ob_fe");

// Reads by position: the indexes 0 to 10 follow the column order of kFiscalColumns, so a column
// added or moved there must be changed here too.
FiscalQueueRow readFiscalRow(const SQLiteRow& row)
{
    FiscalQueueRow out;
    out.uuid = row.text(0);
    out.serverId = row.int64(1);
    out.invoiceNo = row.text(2);
    out.contactName = row.text(3);
    out.total = row.real(4);
    out.status = row.text(5);
    out.statusLabel = row.text(6);
    out.cufe = row.text(7);
    out.documentNumber = row.text(8);
    out.lastError = row.text(9);
    out.wantsPrint = row.isOne(10);
    return out;
}
} // namespace

// Needs a unique uuid in ob_fe for the conflict clause to apply. What the server has already given
// is not erased by a poorer row: with 57 stored, an incoming serverId of 0 keeps 57, and an empty
// cufe or document number keeps the stored one. The other fields are overwritten as they come,
// status and an empty last_error included.
void AppDatabase::upsertFiscalJob(const FiscalQueueRow& row)
{
    static const QString sql = QStringLiteral(
        "INSERT INTO "
        "ob_fe(uuid,server_id,invoice_no,contact_name,total,status,status_label,cufe,document_number,last_error,wants_"
        "print,updated_at)\n"
        "VALUES(?,?,?,?,?,?,?,?,?,?,?,?)\n"
        "ON CONFLICT(uuid) DO UPDATE SET\n"
        "server_id=CASE WHEN excluded.server_id>0 THEN excluded.server_id ELSE ob_fe.server_id END,\n"
        "invoice_no=excluded.invoice_no,\n"
        "contact_name=excluded.contact_name,\n"
        "total=excluded.total,\n"
        "status=excluded.status,\n"
        "status_label=excluded.status_label,\n"
        "cufe=COALESCE(NULLIF(excluded.cufe,''), ob_fe.cufe),\n"
        "document_number=COALESCE(NULLIF(excluded.document_number,''), ob_fe.document_number),\n"
        "last_error=excluded.last_error,\n"
        "wants_print=excluded.wants_print,\n"
        "updated_at=excluded.updated_at");
    try {
        live(store())->run(sql, {row.uuid, row.serverId, row.invoiceNo, row.contactName, row.total, row.status,
                           row.statusLabel, row.cufe, row.documentNumber, row.lastError, row.wantsPrint ? 1 : 0,
                           nowIso()});
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "fiscal upsert failed:" << e.message();
    }
}

// An 'offline' row becomes 'queued' but keeps its label and error; a refused sale that reopens
// also gets a new label and a cleared error. An 'authorized' or 'cancelled' row only takes the
// server id, the number and the time.
void AppDatabase::attachFiscalServer(const QString& uuid, qint64 serverId, const std::optional<QString>& invoiceNo)
{
    try {
        // A row closed because the server refused the sale opens again once
        // a later send of that sale is taken: its document is due after all.
        // Only that row: another status the document took stays.
        static const QString refusedSale = QStringLiteral("(status='rejected' AND COALESCE(server_id,0)<1 AND "
                                                          "status_label='Venta rechazada')");
        // SQLite evaluates the right-hand sides against the row as it was, so the label and error
        // tests still see 'rejected' although status is set first. Without an invoiceNo a NULL is
        // bound, and COALESCE keeps the stored number.
        live(store())->run(QStringLiteral("UPDATE ob_fe SET status=CASE WHEN status='offline' OR %1 THEN 'queued' "
                                          "ELSE status END, status_label=CASE WHEN %1 THEN 'En cola fiscal' ELSE "
                                          "status_label END, last_error=CASE WHEN %1 THEN '' ELSE last_error END, "
                                          "server_id=?, invoice_no=COALESCE(?, invoice_no), updated_at=? WHERE uuid=?")
                               .arg(refusedSale),
                           {serverId, invoiceNo ? QVariant(*invoiceNo) : QVariant(), nowIso(), uuid});
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "fiscal attach failed:" << e.message();
    }
}

QList<FiscalQueueRow> AppDatabase::fiscalJobs(bool openOnly)
{
    // A rejected row stays open if it has a server id: rejected with id 57 is listed, rejected
    // with id 0 is not. The open list has no limit; the full one stops at 40 rows.
    const QString sql = openOnly ? kFiscalColumns
            + QStringLiteral(" WHERE status NOT IN ('authorized','cancelled') "
                             "AND NOT (status='rejected' AND COALESCE(server_id,0)<1) ORDER BY updated_at DESC")
                                 : kFiscalColumns + QStringLiteral(" ORDER BY updated_at DESC LIMIT 40");
    QList<FiscalQueueRow> rows;
    // Before a store is open (the start, a switch) there is no queue to read:
    // nothing failed.
    const std::shared_ptr<SQLiteStore> db = store();
    if (!db)
        return rows;
    try {
        db->query(sql, {}, [&](const SQLiteRow& row) { rows.append(readFiscalRow(row)); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "fiscal read failed:" << e.message();
        // Drops rows read before the error, so a partial queue is not taken for the whole one.
        return {};
    }
    return rows;
}

std::optional<FiscalQueueRow> AppDatabase::fiscalJob(const QString& uuid)
{
    // Only the 40 most recently touched rows are looked at, as the queue sheet shows them.
    for (const FiscalQueueRow& row : fiscalJobs(false)) {
        if (row.uuid == uuid)
            return row;
    }
    return std::nullopt;
}

std::optional<double> AppDatabase::authorisedFiscalTotal(qint64 serverId, const QString& cufe, const QString& number)
{
    // Rows not yet attached can hold 0, so an id below 1 identifies no sale.
    if (serverId < 1)
        return std::nullopt;
    std::optional<double> total;
    try {
        // The <>'' tests keep an empty cufe or number from matching rows that have none yet;
        // either one matching is enough.
        live(store())->query(QStringLiteral("SELECT total FROM ob_fe WHERE server_id=? AND status='authorized' "
                                            "AND ((cufe<>'' AND cufe=?) OR (document_number<>'' AND document_number=?)) "
                                            "LIMIT 1"),
                             {serverId, cufe, number}, [&total](const SQLiteRow& row) { total = row.real(0); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "reading an authorised fiscal total failed:" << e.message();
    }
    return total;
}

// The row is kept and only marked, which takes it out of the open list; a later attachFiscalServer
// leaves it 'cancelled'.
void AppDatabase::discardFiscal(const QString& uuid)
{
    try {
        live(store())->run(QStringLiteral("UPDATE ob_fe SET status='cancelled', status_label='Oculto en este equipo', "
                                    "updated_at=? WHERE uuid=?"),
                     {nowIso(), uuid});
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "fiscal discard failed:" << e.message();
    }
}
