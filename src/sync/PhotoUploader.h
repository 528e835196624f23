#pragma once

#include <QString>

#include <QCoro/QCoroTask>

class SyncRunContext;

// The photo stage of a run: sends every phone photo or document whose record
// is on the server as an attachment of that record, one at a time, marks its
// row sent or failed, and deletes the local copy once it is on the server.
class PhotoUploader
{
public:
    explicit PhotoUploader(SyncRunContext& engine);

    QCoro::Task<> push(QString token);

    // The folder the photo bridge stores phone files in.
    static QString photoFolder();
    // A name from a phone reduced to a safe base name (no folders, no
    // control characters); empty when nothing usable is left.
    static QString safeBaseName(const QString& phoneName);
    // Whether `path` is a file inside the photo folder: by its name first
    // (nothing on disk is looked at for a path named elsewhere), then after
    // resolving links and "..".
    static bool isInsidePhotoFolder(const QString& path);

private:
    SyncRunContext& m_e;
};
