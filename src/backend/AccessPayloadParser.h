#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Reads the access code or QR text that the web platform hands out for
// pairing: a JSON object with the server address, API user and password and
// a six-digit confirmation code, given as plain JSON, percent-encoded,
// Base64 or Base64url (padding optional), or embedded in a longer text.
namespace AccessPayloadParser {

struct Result
{
    QUrl baseURL;                        // normalised server origin, always present
    std::optional<QString> username;     // trimmed, never empty
    std::optional<QString> apiPassword;  // trimmed, never empty
    std::optional<QString> confirmCode;  // exactly six digits

    bool operator==(const Result& other) const = default;
};

// Absent when the text holds no payload with a usable server address.
std::optional<Result> parse(const QString& text);
// The same; when the text names a server over plain http on another
// machine (refused: the token would travel unencrypted), `plainServer`
// receives its address.
std::optional<Result> parse(const QString& text, std::optional<QUrl>* plainServer);

} // namespace AccessPayloadParser
