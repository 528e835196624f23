#pragma once

#include <QString>

#include <optional>

// One photo or document received from a phone and saved locally, waiting to
// be uploaded to the expense, purchase or job sheet it belongs to.
struct LocalPhotoUpload {
    qint64 id = 0;
    QString sessionID;
    QString localPath;
    // The server record the file belongs to; absent until its session is bound.
    std::optional<qint64> serverID;
    // "repair", "expense" or "purchase".
    QString entityType;
    QString originalName;
    QString mimeType;

    friend bool operator==(const LocalPhotoUpload&, const LocalPhotoUpload&) = default;
};
