/*
 * Creates the folder if needed, limits it to its owner and then checks who that owner is, before
 * giving out the path. A failed step returns empty text, so callers must test for it before adding
 * a file name.
 */
#include "PrivatePrintFolder.h"

#include "PrintingLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <unistd.h>

QString privatePrintFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) {
        base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    }
    if (base.isEmpty()) {
        return {};
    }
    const QString path = base + QStringLiteral("/orbelpos-print");
    if (!QDir().mkpath(path)) {
        qCWarning(lcPrinting) << "cannot create print folder" << path;
        return {};
    }
    // Repeated on each call, because mkpath also succeeds for a folder that already exists,
    // whatever its permissions.
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qCWarning(lcPrinting) << "cannot make print folder private" << path;
        return {};
    }
    // A folder that someone else owns is not ours to write into.
    if (QFileInfo(path).ownerId() != static_cast<uint>(::getuid())) {
        qCWarning(lcPrinting) << "print folder is owned by another user" << path;
        return {};
    }
    return path;
}
