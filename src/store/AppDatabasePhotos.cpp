// The phone photo rows (ob_adjunto): a session's pictures, those waiting to
// be uploaded, and an expense's attachments.
#include "store/AppDatabase.h"

#include "store/LocalPhotoUpload.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"
#include "store/TypedStoreSupport_p.h"

using typedstore::live;

namespace {

// Reads and updates the photo rows of ob_adjunto, sharing one column list and one row reader. A
// row becomes uploadable once it has a server id and the status 'queued' or 'failed'; 'synced'
// means done. Rows marked 'unsure' wait for the user, who either sends them again or has them
// counted as sent. An SQLiteError is logged and turned into an empty or negative result, so
// callers see no exception from a failed statement.
const QString kPhotoColumns =
    QStringLiteral("SELECT id,session_id,local_path,server_id,entity_type,original_name,mime_type FROM ob_adjunto");

// zeroIsAbsent: a server id of 0 reads as "not bound" (session and expense
// lists); the pending list keeps it as given.
LocalPhotoUpload readPhotoRow(const SQLiteRow& row, bool zeroIsAbsent)
{
    LocalPhotoUpload out;
    // The indexes follow the column order in kPhotoColumns, so the two must change together.
    out.id = row.int64(0);
    out.sessionID = row.text(1);
    out.localPath = row.text(2);
    // A server_id of 0 leaves serverID unset when zeroIsAbsent is true and gives 0 when it is
    // false; NULL leaves it unset either way.
    if (!row.isNull(3) && !(zeroIsAbsent && row.int64(3) == 0))
        out.serverID = row.int64(3);
    out.entityType = row.text(4);
    out.originalName = row.text(5);
    out.mimeType = row.text(6);
    return out;
}

} // namespace

// Lists whatever is not yet 'synced', so 'unsure' rows show up here too. A failed read drops the
// rows gathered so far and returns an empty list.
QList<LocalPhotoUpload> AppDatabase::mobilePhotos(const QString& sessionID)
{
    QList<LocalPhotoUpload> rows;
    try {
        live(store())->query(kPhotoColumns + QStringLiteral(" WHERE session_id=? AND status!='synced' ORDER BY id"),
                       {sessionID}, [&](const SQLiteRow& row) { rows.append(readPhotoRow(row, true)); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "photo read failed:" << e.message();
        return {};
    }
    return rows;
}

// Photos without a server id are held back, even when queued, until bindMobilePhotos gives them
// one.
QList<LocalPhotoUpload> AppDatabase::pendingMobilePhotos()
{
    QList<LocalPhotoUpload> rows;
    try {
        live(store())->query(kPhotoColumns
                           + QStringLiteral(" WHERE server_id IS NOT NULL AND status IN ('queued','failed') ORDER BY id"),
                       {}, [&](const SQLiteRow& row) { rows.append(readPhotoRow(row, false)); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "photo read failed:" << e.message();
        return {};
    }
    return rows;
}

bool AppDatabase::isUnsentPhotoFile(const QString& path)
{
    bool found = false;
    try {
        live(store())->query(QStringLiteral("SELECT 1 FROM ob_adjunto WHERE local_path=? AND status!='synced' LIMIT 1"),
                             {path}, [&](const SQLiteRow&) { found = true; });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "photo read failed:" << e.message();
        return false;
    }
    return found;
}

// Sets the id and the status in one statement, which makes the rows visible to
// pendingMobilePhotos. The result is true even if the session has no photos.
bool AppDatabase::bindMobilePhotos(const QString& sessionID, qint64 serverID)
{
    try {
        live(store())->run(
            QStringLiteral("UPDATE ob_adjunto SET server_id=?,status='queued',last_error=NULL WHERE session_id=?"),
            {serverID, sessionID});
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "photo bind failed:" << e.message();
        return false;
    }
    return true;
}

// Has no status condition, so attachments already sent are listed as well.
QList<LocalPhotoUpload> AppDatabase::expenseAttachments(qint64 serverID)
{
    QList<LocalPhotoUpload> rows;
    try {
        live(store())->query(kPhotoColumns + QStringLiteral(" WHERE entity_type='expense' AND server_id=? ORDER BY id"),
                       {serverID}, [&](const SQLiteRow& row) { rows.append(readPhotoRow(row, true)); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "attachment read failed:" << e.message();
        return {};
    }
    return rows;
}

QString AppDatabase::photoItemPrefix()
{
    return QStringLiteral("pho-");
}

// The status condition makes a call for a row in another state do nothing.
void AppDatabase::retryPhotoUpload(qint64 id)
{
    // At the user's word: sent in the next run without looking first.
    try {
        live(store())->run(QStringLiteral("UPDATE ob_adjunto SET status='queued',last_error=NULL,sent_at=NULL,"
                                          "listed_before=NULL,listed_total=NULL WHERE id=? AND status='unsure'"),
                           {id});
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "photo retry failed:" << e.message();
    }
}

std::optional<QString> AppDatabase::discardPhotoUpload(qint64 id)
{
    // The user found it on the server: it counts as sent.
    std::optional<QString> path;
    try {
        live(store())->query(QStringLiteral("SELECT local_path FROM ob_adjunto WHERE id=? AND status='unsure'"), {id},
                             [&path](const SQLiteRow& row) { path = row.text(0); });
        // No path means no 'unsure' row with this id, so nothing is updated and the caller gets
        // nullopt.
        if (path)
            live(store())->run(QStringLiteral("UPDATE ob_adjunto SET status='synced',last_error=NULL WHERE id=?"), {id});
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "photo discard failed:" << e.message();
        // Drops a path that was already read, so a returned path means the row was marked too.
        return std::nullopt;
    }
    return path;
}
