#pragma once

#include <QByteArray>

#include <optional>

class QString;

// The QR code of a text (medium error correction, 10 pixels a module) as a
// PNG in standard Base64; nothing for an empty text or when encoding fails.
std::optional<QByteArray> qrPNGBase64(const QString& text);
