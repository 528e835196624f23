#pragma once

#include <QString>

#include <optional>

class QImage;

// Finds the QR codes in an image (a screenshot of the business system's
// mobile API access) and picks the one that is an access code.
namespace QRAccessDecoder {

// The access code text of the first QR code that reads as one (trimmed, or
// its URL-safe Base64 decoded); otherwise the first QR payload exactly as
// read, so that the sign-in flow shows it and rejects it. Absent when the
// image holds no QR code with a text payload.
std::optional<QString> decode(const QImage& image);

} // namespace QRAccessDecoder
