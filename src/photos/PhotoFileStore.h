#pragma once

#include <QString>

class QByteArray;
class QImage;

// Writing received files: images re-encoded upright as JPEG (quality 86),
// PDFs byte for byte, each under a fresh UUID name in its session's folder.
// Thread-safe: the bridge runs it on its own thread.
namespace PhotoFileStore {

constexpr int jpegQuality = 86;

struct Stored
{
    bool ok = false;
    QString path;     // absolute path of the written file
    QString mimeType; // "image/jpeg" or "application/pdf"
    QString error;    // the system's words when the folder or the file failed
    bool refusedFormat = false; // a picture, but not in a format the program takes
};

// The folder of a capture session under MobilePhotos, made safe and created.
// Empty with `error` set when it cannot be made or lands outside MobilePhotos.
QString sessionFolder(const QString& sessionID, QString* error);
// A photo in one of the formats phones send (JPEG, PNG, WebP, HEIC), turned
// upright by its orientation tag; null for bytes that are no such picture or
// pass the decoders' size caps. `refused` tells a picture in another format
// (SVG, XBM, GIF...) from bytes that are no picture at all.
QImage decodeUpright(const QByteArray& data, bool* refused = nullptr);
// Stores one file; refused bytes (no picture, a PDF where documents are not
// allowed) give ok false with no error text.
Stored store(const QByteArray& data, const QString& folder, bool allowsDocuments);

} // namespace PhotoFileStore
