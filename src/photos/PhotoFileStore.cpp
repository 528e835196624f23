/*
 * Turns the bytes of one received file into a file on disk under a fresh UUID name. The caller
 * first gets a folder from sessionFolder, which resolves links, and then passes it to store once
 * per file. PDFs are written unchanged; other bytes must decode as a photo and are encoded again
 * as JPEG, so the received picture bytes themselves are not what lands on disk. No state is kept
 * between calls: paths, types and errors travel back in Stored.
 */
#include "PhotoFileStore.h"

#include "PhotoBridgeHttp.h"
#include "sync/PhotoUploader.h"
#include "ui/ImageDecoding.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QUuid>

namespace PhotoFileStore {

namespace {

// Pictures past this many pixels are refused before decoding (a hostile file
// must not exhaust memory); a 108 MP phone photo still passes.
constexpr qint64 maxPixels = 120'000'000;

// QSaveFile writes to a temporary file and renames it on commit, so the path gets the whole
// content or nothing new. Returning before commit discards the temporary file. The size comparison
// also catches a short write.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

QString freshPath(const QString& folder, const char* extension)
{
    return folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
           + QLatin1String(extension);
}

} // namespace

QString sessionFolder(const QString& sessionID, QString* error)
{
    const QString root = PhotoUploader::photoFolder();
    const QString folder = root + QLatin1Char('/') + PhotoBridgeHttp::safeSessionFolder(sessionID);
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("No se pudo crear la carpeta %1").arg(folder);
        return {};
    }
    // A link planted in MobilePhotos must not send files elsewhere.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps siblings out: with root /a/MobilePhotos, the folder /a/MobilePhotos2/x
    // would pass a bare prefix test. A root that cannot be resolved gives an empty string, leaving
    // only the slash as prefix, which fits every absolute path; hence the first check.
    if (canonicalRoot.isEmpty() || !canonical.startsWith(canonicalRoot + QLatin1Char('/'))) {
        *error = QStringLiteral("La carpeta %1 no está dentro de MobilePhotos").arg(folder);
        return {};
    }
    return canonical;
}

QImage decodeUpright(const QByteArray& data, bool* refused)
{
    if (refused)
        *refused = false;
    if (ImageDecoding::isHeif(data))
        return ImageDecoding::decodeHeif(data); // libheif applies the rotation boxes itself
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Only photo formats: Qt's other readers are no photos, and its SVG
    // reader loads the local files a drawing names.
    const QByteArray format = reader.format();
    // No reader recognises the bytes, so they count as no picture and refused stays false.
    if (format.isEmpty())
        return {};
    if (!ImageDecoding::isPhotoFormat(format)) {
        if (refused)
            *refused = true;
        return {};
    }
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is asked for before read() decodes the picture: 12000 x 9000 is 108,000,000 and
    // passes, 12000 x 10001 is 120,012,000 and does not. The cast comes before the multiplication
    // because 50000 x 50000 would overflow an int.
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        return {};
    return reader.read();
}

Stored store(const QByteArray& data, const QString& folder, bool allowsDocuments)
{
    Stored stored;
    if (data.startsWith("%PDF")) {
        if (!allowsDocuments)
            return stored;
        const QString path = freshPath(folder, ".pdf");
        if (!writeAtomically(path, data, &stored.error))
            return stored;
        stored = {true, path, QStringLiteral("application/pdf"), {}};
        return stored;
    }
    const QImage image = decodeUpright(data, &stored.refusedFormat);
    if (image.isNull())
        return stored;
    QByteArray jpeg;
    {
        // The block ends the writer and its buffer before jpeg is used below.
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "jpeg");
        writer.setQuality(jpegQuality);
        // JPEG has no alpha: transparent areas go white, not black.
        QImage opaque = image;
        if (image.hasAlphaChannel()) {
            opaque = QImage(image.size(), QImage::Format_RGB32);
            opaque.fill(Qt::white);
            QPainter painter(&opaque);
            painter.drawImage(0, 0, image);
        }
        if (!writer.write(opaque))
            return stored;
    }
    const QString path = freshPath(folder, ".jpg");
    if (!writeAtomically(path, jpeg, &stored.error))
        return stored;
    stored = {true, path, QStringLiteral("image/jpeg"), {}};
    return stored;
}

} // namespace PhotoFileStore
