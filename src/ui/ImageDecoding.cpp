/*
 * Recognises encoded picture bytes by their content and turns them into a QImage, with a null
 * image standing for failure. Bytes go first through isHeif(): a match is decoded by libheif, the
 * rest by Qt. decode() lets Qt try whatever format it can read, while decodeServerPicture() admits
 * a short list and compares the reported size with the pixel limit. readFile() leads to the first
 * path and readPhotoFile() to the second.
 */
#include "ImageDecoding.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringDecoder>

#include <libheif/heif.h>

#include <memory>

namespace ImageDecoding {

bool looksLikeHtml(const QByteArray& body)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString head = utf8.decode(body.left(40));
    // Bytes that are not UTF-8 (a binary picture) pass.
    if (utf8.hasError())
        return false;
    const QString lower = head.toLower();
    return lower.contains(QLatin1String("<html")) || lower.contains(QLatin1String("<!doctype"));
}

bool isPhotoFormat(const QByteArray& qtFormat)
{
    const QByteArray format = qtFormat.toLower();
    return format == "jpeg" || format == "jpg" || format == "png" || format == "webp";
}

bool isServerPictureFormat(const QByteArray& qtFormat)
{
    return isPhotoFormat(qtFormat) || qtFormat.toLower() == "gif";
}

bool isHeif(const QByteArray& body)
{
    // The box type sits at bytes 4 to 7 and the major brand at 8 to 11, hence the minimum of 12
    // bytes. Only the major brand is compared, not the compatible ones listed after it.
    if (body.size() < 12 || body.mid(4, 4) != "ftyp")
        return false;
    const QByteArray brand = body.mid(8, 4);
    static const QByteArray brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif"};
    for (const QByteArray& b : brands) {
        if (brand == b)
            return true;
    }
    return false;
}

QImage decodeHeif(const QByteArray& body)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), &heif_context_free);
    if (!ctx)
        return {};
    // libheif reads straight from body's buffer here, so body must stay alive and unchanged as
    // long as ctx is in use.
    if (heif_context_read_from_memory_without_copy(ctx.get(), body.constData(), size_t(body.size()), nullptr).code
        != heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle, &heif_image_handle_release);
    // Refuse absurd sizes before decoding (a hostile file cannot exhaust memory).
    const int w = heif_image_handle_get_width(handle.get());
    const int h = heif_image_handle_get_height(handle.get());
    // Widening to 64 bits keeps the product from overflowing: 50000 by 50000 is 2500000000, past a
    // 32-bit int, and is refused.
    if (w <= 0 || h <= 0 || qint64(w) * h > maxPicturePixels)
        return {};
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, &heif_image_release);
    // Rows can take more memory than four bytes per pixel, so QImage is given the stride that
    // libheif reports.
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return {};
    const int iw = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int ih = heif_image_get_height(image.get(), heif_channel_interleaved);
    // Deep copy: the plane dies with the heif image.
    return QImage(plane, iw, ih, stride, QImage::Format_RGBA8888).copy();
}

QImage decode(const QByteArray& body)
{
    if (isHeif(body))
        return decodeHeif(body);
    return QImage::fromData(body);
}

QImage decodeServerPicture(const QByteArray& body)
{
    if (isHeif(body))
        return decodeHeif(body);
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is detected from the bytes, as the buffer carries no file name; unrecognised data
    // gives an empty format and is refused too.
    if (!isServerPictureFormat(reader.format()))
        return {};
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxPicturePixels)
        return {};
    return reader.read();
}

QImage readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return decode(f.readAll());
}

QImage readPhotoFile(const QString& path, qint64 maxBytes)
{
    // Checked before opening: a pipe or a device would block or never end.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxBytes)
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Asking for one byte more than allowed reveals a file that grew after the size check: with a
    // limit of 1000, reading 1001 bytes means it is too long.
    const QByteArray body = f.read(maxBytes + 1);
    if (body.size() > maxBytes)
        return {};
    return decodeServerPicture(body);
}

} // namespace ImageDecoding
