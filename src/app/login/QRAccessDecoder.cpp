/*
 * ZXing reads the QR codes of an image into strings. Each is trimmed and tried with
 * AccessPayloadParser, first as it stands and then decoded from Base64. The first that parses ends
 * the search, so ZXing's order decides between several valid codes.
 */
#include "QRAccessDecoder.h"

#include "backend/AccessPayloadParser.h"

#include <QByteArray>
#include <QImage>
#include <QStringDecoder>

// ZXing 1.4 gives a result's text as UTF-8 only with this switch.
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

namespace QRAccessDecoder {

namespace {

QStringList qrPayloads(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The view points into gray's pixels without copying them, so gray must outlive the read.
    // QImage pads rows to 4 bytes: a 30-pixel row takes 32, hence the explicit stride.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    QStringList out;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        const std::string text = result.text();
        if (!text.empty())
            out << QString::fromStdString(text);
    }
    return out;
}

std::optional<QString> decodeUrlSafeBase64(const QString& text)
{
    QString normalized = text;
    normalized.replace(u'-', u'+').replace(u'_', u'/');
    // Puts back dropped padding: 10 characters get two signs to reach 12.
    while (normalized.size() % 4 != 0)
        normalized.append(u'=');
    const QByteArray bytes = QByteArray::fromBase64(normalized.toLatin1());
    if (bytes.isEmpty())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    // fromBase64 skips characters outside its alphabet, so plain text can decode to junk; bad
    // UTF-8 or a missing brace rules it out before parsing.
    if (decoder.hasError() || !decoded.contains(u'{'))
        return std::nullopt;
    return decoded;
}

} // namespace

std::optional<QString> decode(const QImage& image)
{
    const QStringList candidates = qrPayloads(image);
    if (candidates.isEmpty())
        return std::nullopt;
    for (const QString& candidate : candidates) {
        const QString trimmed = candidate.trimmed();
        if (AccessPayloadParser::parse(trimmed))
            return trimmed;
        if (const std::optional<QString> decoded = decodeUrlSafeBase64(trimmed)) {
            if (AccessPayloadParser::parse(*decoded))
                return decoded;
        }
    }
    return candidates.first();
}

} // namespace QRAccessDecoder
