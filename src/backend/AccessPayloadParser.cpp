/*
 * Turns pasted or scanned pairing text into a Result by trying one reading after another until one
 * gives an object with an accepted server address. The text is percent-decoded first where that
 * works, then read as JSON, then as Base64 with its white space removed, and last as JSON from the
 * first brace onward. Each attempt ends in parseJSONObject(), which alone decides what a valid
 * payload is and may fill plainServer even when the attempt fails.
 */
#include "AccessPayloadParser.h"

#include "core/JSONValue.h"
#include "POSConnection.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace AccessPayloadParser {
namespace {

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error. The decoding itself runs
    // when the result is turned into a QString, so hasError() has to be asked afterwards.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict percent-decoding: every "%" must start a valid escape and the bytes
// must form UTF-8, else the text is left alone. "+" stays "+".
std::optional<QString> percentDecode(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        // Two more bytes must follow the "%": "ab%4" has size 4 and i = 2, so 4 >= 4 refuses it.
        if (i + 2 >= in.size())
            return std::nullopt;
        const int hi = hexValue(in[i + 1]);
        const int lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // "%3A" gives 3 * 16 + 10 = 58, a colon. Bytes are gathered before UTF-8 decoding because
        // one character may span several escapes.
        out.append(char(hi * 16 + lo));
        i += 2;
    }
    return decodeUtf8(out);
}

std::optional<QString> firstString(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString())
            return value.toString();
    }
    return std::nullopt;
}

std::optional<QString> nonEmptyTrimmed(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<Result> parseJSONObject(const QString& text, std::optional<QUrl>* plainServer)
{
    const QString trimmed = text.trimmed();
    // The empty test must come first, as front() needs a character. An array gets past this check
    // but is refused by isObject() below.
    if (trimmed.isEmpty() || (trimmed.front() != QLatin1Char('{') && trimmed.front() != QLatin1Char('[')))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    // The order of the keys is their priority. A key whose value is not a string is passed over,
    // but an empty string still counts as found.
    const std::optional<QString> server = firstString(object, {"server", "base_url", "url", "host"});
    if (!server)
        return std::nullopt;
    const std::optional<QUrl> baseURL = POSConnection::normalizeBaseURL(*server);
    if (!baseURL) {
        // The payload is refused either way; the address is only reported so that the caller can
        // name the server.
        const QUrl named(server->trimmed());
        if (plainServer && named.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
            && !named.host().isEmpty())
            *plainServer = named;
        return std::nullopt;
    }

    Result result;
    result.baseURL = *baseURL;
    const QJsonValue username = object.value(QLatin1String("username"));
    if (username.isString())
        result.username = nonEmptyTrimmed(username.toString());
    result.apiPassword = nonEmptyTrimmed(firstString(object, {"api_password", "password", "api_key"}));

    std::optional<QString> code = firstString(object, {"confirm_code", "pairing_code", "verify_code"});
    // A numeric code is accepted under "confirm_code" only, and only when none of the three keys
    // holds a string.
    if (!code && object.value(QLatin1String("confirm_code")).isDouble())
        code = JSONValue::toString(object.value(QLatin1String("confirm_code")));
    if (code) {
        QString digits;
        for (const QChar c : *code) {
            if (c.isNumber())
                digits.append(c);
        }
        // "123-456" is kept as "123456". Another length leaves the code absent without refusing
        // the rest of the payload.
        if (digits.size() == 6)
            result.confirmCode = digits;
    }
    return result;
}

std::optional<QString> decodeBase64ToString(QString text)
{
    // The size check keeps a lone quote character from counting as both the opening and the
    // closing quote.
    if (text.size() >= 2
        && ((text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
            || (text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\''))))) {
        text = text.mid(1, text.size() - 2);
    }
    text.replace(QLatin1Char('-'), QLatin1Char('+'));
    text.replace(QLatin1Char('_'), QLatin1Char('/'));
    // Restores omitted padding: 22 characters get two "=" to reach 24.
    while (text.size() % 4 != 0)
        text.append(QLatin1Char('='));
    // Characters outside the alphabet are skipped, as the default mode does.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1());
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    // Ordinary words can also be valid Base64, so the result must be UTF-8 and contain a brace
    // before it is tried as JSON.
    const std::optional<QString> string = decodeUtf8(decoded.decoded);
    if (!string || !string->contains(QLatin1Char('{')))
        return std::nullopt;
    return string;
}

} // namespace

std::optional<Result> parse(const QString& input)
{
    return parse(input, nullptr);
}

std::optional<Result> parse(const QString& input, std::optional<QUrl>* plainServer)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;

    // A stray "%", as in "100%", makes the decoding fail, and the text goes on unchanged.
    if (text.contains(QLatin1Char('%'))) {
        const std::optional<QString> decoded = percentDecode(text);
        if (decoded && !decoded->isEmpty())
            text = decoded->trimmed();
    }

    if (auto result = parseJSONObject(text, plainServer))
        return result;

    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            compact.append(c);
    }

    if (const auto decoded = decodeBase64ToString(compact)) {
        if (auto result = parseJSONObject(*decoded, plainServer))
            return result;
    }

    // Drops whatever stands before the object, such as a label. Text after the closing brace still
    // makes the JSON reading fail.
    const qsizetype brace = compact.indexOf(QLatin1Char('{'));
    if (brace < 0)
        return std::nullopt;
    return parseJSONObject(compact.mid(brace), plainServer);
}

} // namespace AccessPayloadParser
