#include "store/AppDatabase.h"

#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

bool AppDatabase::writeBackIfRemoved(SQLiteStore& active)
{
    const QString working = active.directory() + QLatin1Char('/') + active.filename();
    // Gone, or replaced by another file under its name: the connection's own
    // file is then one the system shows as deleted.
    bool unlinked = !QFileInfo::exists(working);
    const QString deleted = QFileInfo(working).absoluteFilePath() + QStringLiteral(" (deleted)");
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : descriptors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (unlinked)
            break;
        unlinked = QFile::symLinkTarget(descriptors.filePath(fd)) == deleted;
    }
    if (!unlinked)
        return true;
    // The data folder or the file was removed while the program ran: the open
    // connection still holds every row (the unsent sales among them). They are
    // written back to the file's place, so that the seal keeps them and the
    // next start finds them, instead of going with the unlinked file.
    qCWarning(lcStore) << "the store file" << working << "is gone; writing the open database back";
    if (!QDir().mkpath(active.directory())) {
        qCWarning(lcStore) << "the store's folder" << active.directory() << "could not be made again";
        return false;
    }
    ::chmod(QFile::encodeName(active.directory()).constData(), 0700);
    try {
        QMutexLocker transaction(&m_writeTxMutex);
        active.run(QStringLiteral("VACUUM INTO ?"), {working});
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "the open database could not be written back:" << e.message();
        return false;
    }
    ::chmod(QFile::encodeName(working).constData(), 0600);
    return QFileInfo::exists(working);
}

bool AppDatabase::storeFileRemoved() const
{
    const std::shared_ptr<SQLiteStore> active = store();
    if (!active || !active->isOpen() || active->filename() == QLatin1String(":memory:") || active->directory().isEmpty())
        return false;
    return !QFileInfo::exists(active->directory() + QLatin1Char('/') + active->filename());
}

bool AppDatabase::writeBackRemovedStore()
{
    const std::shared_ptr<SQLiteStore> active = store();
    if (!active || !active->isOpen() || active->filename() == QLatin1String(":memory:") || active->directory().isEmpty())
        return true;
    return writeBackIfRemoved(*active);
}
