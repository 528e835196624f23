#include "PhotoUploader.h"

#include "sync/SyncRunContext.h"
#include "SyncLogging.h"
#include "SyncSupport_p.h"

#include "backend/APIClient.h"
#include "store/AppDatabase.h"
#include "store/LocalPhotoUpload.h"
#include "store/SQLiteStore.h"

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
    if (!store) {
        return;
    }
    try {
        store->run(sql, binds);
    } catch (const std::exception& e) {
        qCWarning(lcSync) << "photo row not updated:" << e.what();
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

QCoro::Task<> PhotoUploader::push(QString token)
{
    const QPointer<QObject> alive(m_e.lifetime());
    QList<LocalPhotoUpload> rows;
    {
        const std::shared_ptr<SQLiteStore> store = m_e.database().store();
        if (!store) {
            co_return;
        }
        try {
            store->query(QStringLiteral("SELECT id,session_id,local_path,server_id,entity_type,original_name,mime_type "
                                        "FROM ob_adjunto WHERE server_id IS NOT NULL AND status IN ('queued','failed') "
                                        "ORDER BY id"),
                         {}, [&](const SQLiteRow& r) {
                             LocalPhotoUpload row;
                             row.id = r.int64(0);
                             row.sessionID = r.text(1);
                             row.localPath = r.text(2);
                             row.serverID = r.int64(3);
                             row.entityType = r.text(4);
                             row.originalName = r.text(5);
                             row.mimeType = r.text(6);
                             rows.append(row);
                         });
        } catch (const std::exception& e) {
            qCWarning(lcSync) << "photo rows not read:" << e.what();
            co_return;
        }
    }

    for (const LocalPhotoUpload& row : rows) {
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

        const QUrl fileURL = QUrl::fromLocalFile(row.localPath);
        const WriteOutcome written = co_await APIClient::shared().upload(path, fileURL, fileName, field, token);
        if (!alive) {
            co_return;
        }
        const std::shared_ptr<SQLiteStore> after = m_e.database().store();
        m_e.noteRequestOutcome(written.error);
        if (written.mayHaveArrived()) {
            // The photo may be on the server already: it is not sent again by
            // itself (it would show twice); the file stays here.
            runIgnoring(after.get(), QStringLiteral("UPDATE ob_adjunto SET status='unsure',last_error=? WHERE id=?"),
                        {written.message(), i64(row.id)});
            continue;
        }
        if (!written.accepted()) {
            runIgnoring(after.get(), QStringLiteral("UPDATE ob_adjunto SET status='failed',last_error=? WHERE id=?"),
                        {written.message(), i64(row.id)});
            continue;
        }
        runIgnoring(after.get(), QStringLiteral("UPDATE ob_adjunto SET status='synced',last_error=NULL WHERE id=?"),
                    {i64(row.id)});
        // Only the bridge's own copies are ever removed.
        if (isInsidePhotoFolder(row.localPath)) {
            QFile::remove(row.localPath);
        } else {
            qCWarning(lcSync) << "uploaded file outside the photo folder kept:" << row.localPath;
        }
    }
}
