#include "PhotoUploader.h"

#include "sync/SyncRunContext.h"
#include "SyncLogging.h"
#include "SyncSupport_p.h"

#include "backend/APIClient.h"
#include "core/JSONValue.h"
#include "sync/RecordMatch.h"
#include "sync/SyncClock.h"
#include "store/AppDatabase.h"
#include "store/LocalPhotoUpload.h"
#include "store/SQLiteStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

namespace {

QVariant i64(std::int64_t v)
{
    return QVariant::fromValue<qint64>(v);
}

void runIgnoring(SQLiteStore* store, const QString& sql, const QVariantList& binds)
{
    SyncSupport::runLogged(store, sql, binds, "photo row not updated:");
}

// The same, saying whether the row was written.
bool runChecked(SQLiteStore* store, const QString& sql, const QVariantList& binds)
{
    if (!store) {
        return false;
    }
    try {
        store->run(sql, binds);
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcSync) << "photo row not updated:" << e.what();
        return false;
    }
}


} // namespace

PhotoUploader::PhotoUploader(SyncRunContext& engine)
    : m_e(engine)
{
}

QString PhotoUploader::photoFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/OrbelPos/MobilePhotos");
}

QString PhotoUploader::safeBaseName(const QString& phoneName)
{
    QString name = phoneName;
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    QString clean;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c == u'"' || c == u'\0') {
            continue;
        }
        clean.append(c);
    }
    clean = clean.trimmed();
    while (clean.startsWith(u'.')) {
        clean.remove(0, 1);
    }
    return clean;
}

bool PhotoUploader::isInsidePhotoFolder(const QString& path)
{
    // By name first, touching no disk: a path named elsewhere (a network
    // share that may not answer) is never looked at.
    const QString named = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    if (!named.startsWith(QDir::cleanPath(photoFolder()) + u'/'))
        return false;
    const QString folder = QFileInfo(photoFolder()).canonicalFilePath();
    const QFileInfo file(path);
    const QString resolved = file.canonicalFilePath();
    if (folder.isEmpty() || resolved.isEmpty() || !file.isFile()) {
        return false;
    }
    return resolved.startsWith(folder + u'/');
}

namespace {

// The names of the photos a server lists for a record: under "media" (a
// job sheet), or the first of the lists an expense or a purchase shows its
// documents in; none when the record cannot be read or shows no list.
QCoro::Task<std::optional<QStringList>> listedPhotoNames(QString entityType, std::int64_t serverId, QString token)
{
    const QString path = entityType == QLatin1String("repair")    ? QStringLiteral("repair/job-sheets/%1").arg(serverId)
                         : entityType == QLatin1String("purchase") ? QStringLiteral("purchase/%1").arg(serverId)
                                                                   : QStringLiteral("expense/%1").arg(serverId);
    QJsonObject reply;
    try {
        reply = co_await APIClient::shared().getJSON(path, {}, token);
    } catch (...) {
        co_return std::nullopt;
    }
    const QJsonObject record =
        reply.value(QStringLiteral("data")).isObject() ? reply.value(QStringLiteral("data")).toObject() : reply;
    bool shown = false;
    QStringList names;
    for (const char* key : {"media", "documents", "expense_documents", "attachments", "activity_media"}) {
        const QJsonValue list = record.value(QLatin1String(key));
        if (!list.isArray())
            continue;
        shown = true;
        for (const QJsonObject& item : JSONValue::toArray(list)) {
            QString name = JSONValue::firstText(item, {"display_name", "file_name", "original_name", "name"}).value_or(QString());
            if (name.trimmed().isEmpty())
                name = JSONValue::firstText(item, {"display_url", "url", "full_url"}).value_or(QString()).section(u'/', -1);
            names << name.trimmed();
        }
    }
    if (!shown)
        co_return std::nullopt;
    co_return names;
}

// Whether `prefix` is a stamp a server puts before a name it stores (a
// time, a hash): digits and hexadecimal letters, six at least. "x_" before
// "1.jpg" is another photo's name, not a stamp.
bool isNameStamp(QStringView prefix)
{
    if (prefix.size() < 6)
        return false;
    for (const QChar c : prefix) {
        if (!c.isDigit() && !QStringView(u"abcdefABCDEF_-").contains(c))
            return false;
    }
    return true;
}

// How many listed photos carry the name sent (a server may put a stamp
// before it).
int sameNameCount(const QStringList& listed, const QString& sent)
{
    int count = 0;
    for (const QString& name : listed) {
        if (name.compare(sent, Qt::CaseInsensitive) == 0) {
            ++count;
            continue;
        }
        const qsizetype prefix = name.size() - sent.size() - 1;
        if (prefix > 0 && name.endsWith(sent, Qt::CaseInsensitive)
            && (name.at(prefix) == u'_' || name.at(prefix) == u'-') && isNameStamp(QStringView(name).left(prefix)))
            ++count;
    }
    return count;
}

// The name an upload of this row goes under: the phone's safe base name
// for an expense's or a purchase's document, the file's own for a job sheet.
QString uploadNameOf(const QString& entityType, const QString& originalName, const QString& localPath)
{
    if (entityType != QLatin1String("repair")) {
        if (const QString safe = PhotoUploader::safeBaseName(originalName); !safe.isEmpty())
            return safe;
    }
    return QFileInfo(localPath).fileName();
}

// This till's other uploads to one record: those the server took after
// `sentAt` (a later row of the same time counts after it), in all and
// under `name`, and those still unsure under `name`. What the record lists
// new since a try is first told by these, never by a name alone.
struct OwnUploads
{
    int accepted = 0;
    int acceptedSameName = 0;
    int unsureSameName = 0;
};

OwnUploads ownUploadsSince(SQLiteStore* store, const LocalPhotoUpload& row, const QString& sentAt, const QString& name)
{
    OwnUploads own;
    if (!store)
        return own;
    const QDateTime mine = QDateTime::fromString(sentAt, Qt::ISODateWithMs);
    try {
        store->query(QStringLiteral("SELECT id,status,sent_at,original_name,local_path FROM ob_adjunto "
                                    "WHERE entity_type=? AND server_id=? AND id<>? AND status IN ('synced','unsure')"),
                     {row.entityType, QVariant::fromValue<qint64>(row.serverID.value_or(0)), QVariant::fromValue<qint64>(row.id)},
                     [&](const SQLiteRow& r) {
                         const bool sameName =
                             uploadNameOf(row.entityType, r.text(3), r.text(4)).compare(name, Qt::CaseInsensitive) == 0;
                         if (r.text(1) == QLatin1String("unsure")) {
                             own.unsureSameName += sameName ? 1 : 0;
                             return;
                         }
                         const QDateTime theirs =
                             r.isNull(2) ? QDateTime() : QDateTime::fromString(r.text(2), Qt::ISODateWithMs);
                         if (!theirs.isValid() || !mine.isValid() || theirs < mine || (theirs == mine && r.int64(0) < row.id))
                             return;
                         ++own.accepted;
                         own.acceptedSameName += sameName ? 1 : 0;
                     });
    } catch (const std::exception& e) {
        qCWarning(lcSync) << "photo rows not read:" << e.what();
        // Unknown: the upload is left to the user rather than guessed.
        own.unsureSameName = 1;
    }
    return own;
}

QString photoStampOf(const QDateTime& at)
{
    return at.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

QCoro::Task<> PhotoUploader::push(QString token)
{
    const QPointer<QObject> alive(m_e.lifetime());
    struct Pending {
        LocalPhotoUpload row;
        bool unsure = false;
        QString sentAt;
        // Photos of its name, and in all, its record listed before it left.
        std::optional<int> listedBefore;
        std::optional<int> listedTotal;
    };
    QList<Pending> rows;
    {
        const std::shared_ptr<SQLiteStore> store = m_e.database().store();
        if (!store) {
            co_return;
        }
        try {
            // An upload that may have arrived is looked for and, found
            // nowhere, sent again: every run, as a failed one.
            store->query(QStringLiteral("SELECT id,session_id,local_path,server_id,entity_type,original_name,mime_type,"
                                        "status,sent_at,listed_before,listed_total FROM ob_adjunto WHERE server_id IS NOT NULL AND "
                                        "status IN ('queued','failed','unsure') ORDER BY id"),
                         {}, [&](const SQLiteRow& r) {
                             Pending pending;
                             LocalPhotoUpload& row = pending.row;
                             row.id = r.int64(0);
                             row.sessionID = r.text(1);
                             row.localPath = r.text(2);
                             row.serverID = r.int64(3);
                             row.entityType = r.text(4);
                             row.originalName = r.text(5);
                             row.mimeType = r.text(6);
                             pending.unsure = r.text(7) == QLatin1String("unsure");
                             pending.sentAt = r.isNull(8) ? QString() : r.text(8);
                             if (!r.isNull(9) && !r.isNull(10)) {
                                 pending.listedBefore = int(r.int64(9));
                                 pending.listedTotal = int(r.int64(10));
                             }
                             rows.append(pending);
                         });
        } catch (const std::exception& e) {
            qCWarning(lcSync) << "photo rows not read:" << e.what();
            co_return;
        }
    }

    for (const Pending& pending : rows) {
        const LocalPhotoUpload& row = pending.row;
        if (!alive || !m_e.isOnline() || m_e.runCancelled()) {
            co_return;
        }
        const std::shared_ptr<SQLiteStore> store = m_e.database().store();
        if (!QFileInfo(row.localPath).isFile()) {
            runIgnoring(store.get(), QStringLiteral("UPDATE ob_adjunto SET status='failed',last_error=? WHERE id=?"),
                        {QStringLiteral("Archivo local no disponible"), i64(row.id)});
            continue;
        }
        const std::int64_t serverId = row.serverID.value_or(0);
        QString path;
        QString field = QStringLiteral("attachments[]");
        std::optional<QString> fileName;
        if (row.entityType == QLatin1String("repair")) {
            path = QStringLiteral("job-sheet/%1/upload-images").arg(serverId);
            field = QStringLiteral("images[]");
        } else {
            path = QStringLiteral("%1/%2/attachments")
                       .arg(row.entityType == QLatin1String("purchase") ? QStringLiteral("purchase")
                                                                        : QStringLiteral("expense"))
                       .arg(serverId);
            // The phone chose this name: only its base name travels.
            if (const QString safe = safeBaseName(row.originalName); !safe.isEmpty()) {
                fileName = safe;
            }
        }
        if (row.entityType != QLatin1String("repair") && row.entityType != QLatin1String("expense")
            && row.entityType != QLatin1String("purchase")) {
            runIgnoring(store.get(), QStringLiteral("UPDATE ob_adjunto SET status='failed',last_error=? WHERE id=?"),
                        {QStringLiteral("Tipo de adjunto desconocido"), i64(row.id)});
            continue;
        }
        const QString sentName = uploadNameOf(row.entityType, row.originalName, row.localPath);

        // What the record lists before this send: a photo listed then is
        // never taken for this one.
        std::optional<int> listedBefore;
        std::optional<int> listedTotal;
        if (pending.unsure) {
            // Not listed yet proves nothing while the server may still be
            // storing it.
            const QDateTime sentAt = QDateTime::fromString(pending.sentAt, Qt::ISODateWithMs);
            if (sentAt.isValid()
                && m_e.clock().now().toUTC() < sentAt.addSecs(std::chrono::seconds(recordmatch::settleWait).count())) {
                continue;
            }
            const std::optional<QStringList> listed = co_await listedPhotoNames(row.entityType, serverId, token);
            if (!alive) {
                co_return;
            }
            const std::shared_ptr<SQLiteStore> after = m_e.database().store();
            if (!listed) {
                runIgnoring(after.get(), QStringLiteral("UPDATE ob_adjunto SET last_error=? WHERE id=?"),
                            {QStringLiteral("No se pudo comprobar en el servidor si la foto llegó."), i64(row.id)});
                continue;
            }
            const int now = sameNameCount(*listed, sentName);
            const int total = int(listed->size());
            // What is listed new since the first try, less what this till
            // itself uploaded there since (another shot of the same name).
            const OwnUploads own = ownUploadsSince(after.get(), row, pending.sentAt, sentName);
            const int newOfOthers = pending.listedBefore ? total - *pending.listedTotal - own.accepted : total;
            const int newOfName = pending.listedBefore ? now - *pending.listedBefore - own.acceptedSameName : 0;
            if (pending.listedBefore && newOfOthers > 0 && newOfName > 0 && own.unsureSameName == 0) {
                qCInfo(lcSync) << "photo" << row.id << "found on the server";
                if (runChecked(after.get(), QStringLiteral("UPDATE ob_adjunto SET status='synced',last_error=NULL WHERE id=?"),
                               {i64(row.id)})
                    && isInsidePhotoFolder(row.localPath)) {
                    QFile::remove(row.localPath);
                }
                continue;
            }
            // Absent only when nothing new is listed but this till's own
            // (a server may rename what it stores), or, without a count from
            // before, when the record lists no photo. Else the user tells.
            if (newOfOthers > 0) {
                runIgnoring(after.get(), QStringLiteral("UPDATE ob_adjunto SET last_error=? WHERE id=?"),
                            {QStringLiteral("El registro tiene fotos que no se pueden distinguir de esta."),
                             i64(row.id)});
                continue;
            }
            listedBefore = now;
            listedTotal = total;
        } else {
            const std::optional<QStringList> listed = co_await listedPhotoNames(row.entityType, serverId, token);
            if (!alive) {
                co_return;
            }
            if (listed) {
                listedBefore = sameNameCount(*listed, sentName);
                listedTotal = int(listed->size());
            }
        }

        const QUrl fileURL = QUrl::fromLocalFile(row.localPath);
        const QString leftAt = photoStampOf(m_e.clock().now());
        // Marked as one that may have arrived before it leaves, with what
        // its record listed before: a run killed, or an outcome that cannot
        // be written, leaves it to be looked for, never sent again as new.
        // Not marked, it does not go.
        if (!runChecked(m_e.database().store().get(),
                        QStringLiteral("UPDATE ob_adjunto SET status='unsure',last_error=?,sent_at=?,listed_before=?,"
                                       "listed_total=? WHERE id=?"),
                        {QStringLiteral("Enviándose al servidor."), leftAt,
                         listedBefore ? QVariant(*listedBefore) : QVariant(),
                         listedTotal ? QVariant(*listedTotal) : QVariant(), i64(row.id)})) {
            continue;
        }
        // The file as it goes: a row's own upload is told from another of
        // its record by when each left.
        const WriteOutcome written = co_await APIClient::shared().upload(path, fileURL, fileName, field, token);
        if (!alive) {
            co_return;
        }
        const std::shared_ptr<SQLiteStore> after = m_e.database().store();
        m_e.noteRequestOutcome(written.error);
        if (written.mayHaveArrived()) {
            // The photo may be on the server already: it is looked for in a
            // later run before it goes again (it would show twice); the file
            // stays here. Its mark is stored already.
            runIgnoring(after.get(), QStringLiteral("UPDATE ob_adjunto SET last_error=? WHERE id=?"),
                        {written.message(), i64(row.id)});
            continue;
        }
        if (!written.accepted()) {
            // Unwritten, the mark stands: it is looked for first, then sent.
            runIgnoring(after.get(), QStringLiteral("UPDATE ob_adjunto SET status='failed',last_error=? WHERE id=?"),
                        {written.message(), i64(row.id)});
            continue;
        }
        // The file goes only once the row says the server has it: else the
        // next run finds it there and removes it then.
        if (!runChecked(after.get(),
                        QStringLiteral("UPDATE ob_adjunto SET status='synced',last_error=NULL,sent_at=? WHERE id=?"),
                        {leftAt, i64(row.id)})) {
            continue;
        }
        // Only the bridge's own copies are ever removed.
        if (isInsidePhotoFolder(row.localPath)) {
            QFile::remove(row.localPath);
        } else {
            qCWarning(lcSync) << "uploaded file outside the photo folder kept:" << row.localPath;
        }
    }
}
