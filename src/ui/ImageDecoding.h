#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Turns fetched or local bytes into a picture: the formats Qt reads, plus
// HEIC/HEIF (phone photos) through libheif.
namespace ImageDecoding {

// True when the bytes begin like an HTML page ("<html" or "<!doctype" in
// the first 40 bytes read as UTF-8), a login or error page served as 200.
bool looksLikeHtml(const QByteArray& body);
// True for the formats Qt names "jpeg", "png" and "webp": the photos a phone
// sends besides HEIC.
bool isPhotoFormat(const QByteArray& qtFormat);
// The photo formats and "gif": what a picture from a server may be in.
bool isServerPictureFormat(const QByteArray& qtFormat);
// True for an ISO media file with a HEIF brand ("ftyp" box).
bool isHeif(const QByteArray& body);
QImage decodeHeif(const QByteArray& body);
// Any supported picture; null when the bytes are none.
QImage decode(const QByteArray& body);
// A picture from a server: HEIC or a server picture format only, null for
// anything else (Qt's SVG reader would load the local files a drawing names).
// Pictures larger than this many pixels are not decoded.
QImage decodeServerPicture(const QByteArray& body);
inline constexpr qint64 maxPicturePixels = 100'000'000;
// A file the user chose (any supported picture, read whole).
QImage readFile(const QString& path);
// A photo file of the program's own: a regular file of at most `maxBytes`,
// decoded as a server picture is (photo formats and HEIC only, pixel limit).
// Null otherwise; never opens anything but a regular file. Thread-safe.
QImage readPhotoFile(const QString& path, qint64 maxBytes);

} // namespace ImageDecoding
