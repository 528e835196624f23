/*
 * Encodes the text as a matrix of modules, paints each module as a square of pixels in a one-bit
 * image and saves that as PNG in memory for Base64. A standard exception on the way is logged and
 * becomes an empty result.
 */
#include "QrImage.h"

#include "PrintingLogging.h"

#include <QBuffer>
#include <QImage>
#include <QString>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

std::optional<QByteArray> qrPNGBase64(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    try {
        // Level 3 of the writer's 0-8 scale is QR's "M".
        const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                            .setEncoding(ZXing::CharacterSet::UTF8)
                                            .setEccLevel(3)
                                            .setMargin(1)
                                            .encode(text.toStdWString(), 0, 0);
        // Asked for size 0 by 0, the writer returns one cell per module: a 21-module code with its
        // margin of 1 on each side is 23 cells, hence 230 pixels.
        constexpr int scale = 10;
        QImage image(matrix.width() * scale, matrix.height() * scale, QImage::Format_Mono);
        // A mono image stores colour table indexes, so 0 means white and 1 black in the fill and
        // in setPixel.
        image.setColor(0, qRgb(255, 255, 255));
        image.setColor(1, qRgb(0, 0, 0));
        image.fill(0);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Integer division maps ten pixels to one module: x from 20 to 29 reads column 2.
                if (matrix.get(x / scale, y / scale)) {
                    image.setPixel(x, y, 1);
                }
            }
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            return std::nullopt;
        }
        return png.toBase64();
    } catch (const std::exception& error) {
        qCWarning(lcPrinting) << "QR code could not be made:" << error.what();
        return std::nullopt;
    }
}
