/*
 * Takes one HTTP request from raw bytes to a decision. RequestReader collects the pieces and tells
 * when the request is whole; route() then checks the target, undoes any chunked coding and picks
 * the upload form, ending with either a ready answer or the files to store. route() finds the
 * header end again by itself, so it needs only the buffer and none of the reader's state. The
 * reader and the chunk decoder share one chunk-size parser, so both see the same framing. Only
 * RequestReader keeps state between calls; the other functions work on their arguments, apart from
 * a page loaded once.
 */
#include "PhotoBridgeHttp.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <limits>

namespace PhotoBridgeHttp {

namespace {

// Four bytes long: this is the 4 added or subtracted wherever a header end is computed.
constexpr QByteArrayView blankLine("\r\n\r\n");
// A chunk-size line or a trailer section longer than this is not a phone's.
constexpr qsizetype maxChunkLine = 16 * 1024;

// Declared early because RequestReader::evaluate() follows the framing with it, while the
// definition sits beside the decoder.
std::optional<qint64> chunkSize(QByteArrayView line);

// Strict decoding: one invalid sequence gives none, not text with replacement characters.
// Stateless makes a sequence cut off at the end an error too, instead of holding it for a next
// call.
std::optional<QString> utf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result becomes a QString, so the text must be built before
    // hasError() is read.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Lines of a header block, each trimmed (so the CR of CR LF goes).
QStringList headerLines(const QString& headers)
{
    QStringList lines = headers.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = line.trimmed();
    return lines;
}

// Looks for the text anywhere in the block, in any case, with exactly one space after the colon.
// route() searches for the same text, so the two must change together.
bool isChunked(const QString& headers)
{
    return headers.toLower().contains(QLatin1String("transfer-encoding: chunked"));
}

// A hexadecimal size with an optional sign; none when anything else is there
// or the value does not fit.
std::optional<qint64> hexSize(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        // isDigit() also accepts digits of other scripts, whose code minus '0' is no digit value;
        // the test below 128 keeps those out.
        const int digit = QChar(text[i]).isDigit() && text[i].unicode() < 128 ? text[i].unicode() - '0'
                          : (text[i] >= QLatin1Char('a') && text[i] <= QLatin1Char('f')) ? text[i].unicode() - 'a' + 10
                          : (text[i] >= QLatin1Char('A') && text[i] <= QLatin1Char('F')) ? text[i].unicode() - 'A' + 10
                                                                                        : -1;
        // Checked before multiplying, so the value cannot overflow. 7fffffffffffffff still passes,
        // since the value before its last digit equals (max - 15) / 16; one more digit is refused.
        if (digit < 0 || value > (std::numeric_limits<qint64>::max() - digit) / 16)
            return std::nullopt;
        value = value * 16 + digit;
    }
    // "-0" reads as zero; any other negative size is none.
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

QByteArray jsonString(const QString& text)
{
    // ["text"] compact, without the brackets: JSON escaping done by Qt.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Format characters are included because they are invisible yet can change how a name reads, such
// as the marks that reverse text direction.
bool isControl(QChar c)
{
    const auto category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

// ---- completion ----------------------------------------------------------

Completion RequestReader::append(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        m_buffer.append(bytes);
    // Worked out anew from the remembered offsets, so an empty append simply reports the current
    // state again.
    m_state = evaluate();
    return m_state;
}

// Goes in stages: find the header end, read the headers once, then judge the body by method,
// length or chunks. The offsets index m_buffer, which may only grow between calls. takeBuffer()
// does not reset them, so a reader serves one request only.
Completion RequestReader::evaluate()
{
    if (m_headerEnd < 0) {
        const qsizetype at = m_buffer.indexOf(blankLine, m_headerScan);
        if (at < 0) {
            // The last three bytes may be the start of a blank line split between two reads. With
            // 100 bytes in, the next search starts at 97.
            m_headerScan = qMax<qsizetype>(0, m_buffer.size() - 3);
            return Completion::incomplete;
        }
        m_headerEnd = at + 4;
    }
    if (!m_headersRead) {
        m_headersRead = true;
        // Headers that are not UTF-8 become empty text, so such a request has no method, length or
        // chunks and falls through to the last return.
        const QString headers = utf8(QByteArrayView(m_buffer).first(m_headerEnd - 4)).value_or(QString());
        m_isGet = headers.startsWith(QLatin1String("GET "));
        m_length = contentLength(headers);
        m_chunked = !m_length && isChunked(headers);
        m_chunkScan = m_headerEnd;
    }
    // A GET is whole once its headers are in; no body is waited for.
    if (m_isGet)
        return Completion::complete;
    if (m_length) {
        // A length too large for 64 bits arrives as -1, so this one test covers it and a negative
        // value.
        if (*m_length < 0)
            return Completion::badLength;
        // Subtracting on the limit's side avoids an overflow that adding a huge length to the
        // header size could cause. With 200 bytes of headers the largest length accepted is
        // 67108864 - 200 = 67108664.
        if (*m_length > maxBuffer - m_headerEnd)
            return Completion::tooLarge;
        return m_buffer.size() >= m_headerEnd + *m_length ? Completion::complete : Completion::incomplete;
    }
    if (m_chunked) {
        // The chunk framing is followed as it arrives, so only a body that
        // decodes is whole: data bytes that look like the last chunk end
        // nothing. Broken framing is whole at once, to be answered as such.
        while (true) {
            const QByteArrayView rest = QByteArrayView(m_buffer).sliced(m_chunkScan);
            const qsizetype eol = rest.indexOf(QByteArrayView("\r\n"));
            // A short unfinished line may still be arriving. Past the limit the request counts as
            // whole, and the decoder then refuses the same bytes because it finds no line end
            // either.
            if (eol < 0)
                return rest.size() > maxChunkLine ? Completion::complete : Completion::incomplete;
            const auto size = chunkSize(rest.first(eol));
            if (!size)
                return Completion::complete;
            if (*size == 0) {
                // Trailers end at an empty line; the decoder ignores them.
                const QByteArrayView trailers = rest.sliced(eol + 2);
                // Without trailers the empty line is the first two bytes here, which a search for
                // the four-byte blank line would miss.
                if (trailers.startsWith("\r\n") || trailers.indexOf(blankLine) >= 0 || trailers.size() > maxChunkLine)
                    return Completion::complete;
                return Completion::incomplete;
            }
            // Tested before the addition below, so the sum cannot overflow and the size fits a
            // qsizetype.
            if (*size > maxBuffer)
                return Completion::tooLarge;
            // For "4\r\nabcd\r\n" eol is 1, so the data ends at 1 + 2 + 4 = 7 and the next size
            // line starts at 9.
            const qsizetype dataEnd = eol + 2 + qsizetype(*size);
            // The chunk's own closing CR LF must be in as well. While waiting, m_chunkScan stays
            // on this chunk, so the next call reads its size line again but not its data.
            if (rest.size() < dataEnd + 2)
                return Completion::incomplete;
            if (rest[dataEnd] != '\r' || rest[dataEnd + 1] != '\n')
                return Completion::complete;
            m_chunkScan += dataEnd + 2;
        }
    }
    // Neither length nor chunks: only the peer's close or the limit ends it.
    return Completion::incomplete;
}

// Runs a fresh reader over the whole buffer, so it follows the same rules as reading in pieces.
Completion inspect(QByteArrayView data)
{
    RequestReader reader;
    return reader.append(data);
}

// True for Completion::complete alone; a caller that must answer 411 or 413 needs inspect().
bool requestComplete(QByteArrayView data)
{
    return inspect(data) == Completion::complete;
}

qsizetype headerEnd(QByteArrayView data)
{
    const qsizetype at = data.indexOf(blankLine);
    return at < 0 ? -1 : at + 4;
}

QString headerBlock(QByteArrayView data)
{
    const qsizetype end = headerEnd(data);
    if (end < 0)
        return {};
    return utf8(data.first(end - 4)).value_or(QString());
}

// ---- headers -----------------------------------------------------------------

std::optional<qint64> contentLength(const QString& headers)
{
    // Every path out of a matching line returns, so later lines of the same name are not looked
    // at. "12" gives 12, "-5" gives -5, "12a" gives none and twenty nines give -1.
    for (const QString& line : headerLines(headers)) {
        if (!line.toLower().startsWith(QLatin1String("content-length:")))
            continue;
        const QString value = line.mid(15).trimmed();
        if (value.isEmpty())
            return std::nullopt;
        bool ok = false;
        const qint64 n = value.toLongLong(&ok, 10);
        if (ok)
            return n;
        // Digits that do not fit in 64 bits: a length no one may use.
        QString digits = value;
        if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
            digits.remove(0, 1);
        const bool allDigits = !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        return allDigits ? std::optional<qint64>(-1) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> headerValue(const QString& name, const QString& headers)
{
    // The colon is part of the prefix, so asking for "x-file" does not match "X-File-Name". The
    // value is cut from the original line, so it keeps its case.
    const QString prefix = name.toLower() + QLatin1Char(':');
    for (const QString& line : headerLines(headers)) {
        if (!line.toLower().startsWith(prefix))
            continue;
        QString rest = line.mid(prefix.size());
        qsizetype a = 0;
        qsizetype b = rest.size();
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (a < b && blank(rest[a]))
            ++a;
        while (b > a && blank(rest[b - 1]))
            --b;
        return rest.mid(a, b - a);
    }
    return std::nullopt;
}

// ---- bodies --------------------------------------------------------------------

namespace {

// The size of a chunk-size line (extensions after ";" ignored, blanks
// trimmed). Plain ASCII lines, all a phone sends, are read without a
// QString; other lines go the text way, so both agree on every input.
std::optional<qint64> chunkSize(QByteArrayView line)
{
    // The ASCII path must give what hexSize() gives, including the overflow and sign rules; a
    // change to one belongs in the other.
    const bool ascii = std::all_of(line.begin(), line.end(), [](char c) { return uchar(c) < 0x80; });
    if (!ascii) {
        const auto text = utf8(line);
        if (!text)
            return std::nullopt;
        return hexSize(text->section(QLatin1Char(';'), 0, 0).trimmed());
    }
    // "1A;name=x" is cut to "1A", which reads as 1 * 16 + 10 = 26.
    const qsizetype semicolon = line.indexOf(';');
    QByteArrayView size = semicolon < 0 ? line : line.first(semicolon);
    // The same ASCII characters that QString::trimmed() drops on the text path: space and tab
    // through CR.
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!size.isEmpty() && blank(size.front()))
        size = size.sliced(1);
    while (!size.isEmpty() && blank(size.back()))
        size.chop(1);
    if (size.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    if (size[0] == '+' || size[0] == '-')
        i = 1;
    if (i == size.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < size.size(); ++i) {
        const char c = size[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0 || value > (std::numeric_limits<qint64>::max() - digit) / 16)
            return std::nullopt;
        value = value * 16 + digit;
    }
    if (size[0] == '-' && value != 0)
        return std::nullopt;
    return value;
}

} // namespace

bool decodeChunkedInPlace(QByteArray& data, qsizetype from)
{
    if (from < 0 || from > data.size())
        return false;
    // Chunk data only ever moves towards the front, over framing already
    // read: one pass, no second buffer (a fresh 48 MiB buffer costs more in
    // page faults than the whole read).
    char* bytes = data.data();
    const qsizetype total = data.size();
    // write stays at or below read, because read also moves over the framing. With from = 100 and
    // "3\r\nabc\r\n0\r\n\r\n", the data at 103 goes to 0, write becomes 3 and read 108; the zero
    // chunk then truncates the array to 3 bytes.
    qsizetype read = from;
    qsizetype write = 0;
    while (read < total) {
        const QByteArrayView rest(bytes + read, total - read);
        const qsizetype eol = rest.indexOf(QByteArrayView("\r\n"));
        if (eol < 0)
            return false;
        const auto size = chunkSize(rest.first(eol));
        if (!size)
            return false;
        // The only successful end. Whatever follows the zero chunk, trailers included, is dropped
        // by the truncation.
        if (*size == 0) {
            data.truncate(write);
            return true;
        }
        const qsizetype dataStart = read + eol + 2;
        // Compared with what is left instead of added to dataStart, so a huge size cannot
        // overflow.
        if (*size > total - dataStart)
            return false;
        const qsizetype dataEnd = dataStart + qsizetype(*size);
        if (total - dataEnd < 2 || bytes[dataEnd] != '\r' || bytes[dataEnd + 1] != '\n')
            return false;
        // memmove, because source and target overlap once a chunk is longer than the gap between
        // them.
        std::memmove(bytes + write, bytes + dataStart, size_t(*size));
        write += qsizetype(*size);
        read = dataEnd + 2;
    }
    // The bytes ran out before a zero-size chunk, so the body was cut short; an empty body ends
    // here too.
    return false;
}

std::optional<QByteArray> decodedChunkedBody(QByteArrayView body)
{
    QByteArray data = body.toByteArray();
    if (!decodeChunkedInPlace(data, 0))
        return std::nullopt;
    return data;
}

// A part is what lies between two neighbouring delimiters, so a last part with no delimiter after
// it is left out. The boundary must not be empty: the delimiter would shrink to "--", which file
// data can contain. route() refuses that case first.
QList<QByteArray> extractFiles(QByteArrayView body, const QString& boundary)
{
    QList<QByteArray> files;
    const QByteArray delimiter = "--" + boundary.toUtf8();
    qsizetype pos = 0;
    while (true) {
        const qsizetype first = body.indexOf(delimiter, pos);
        if (first < 0)
            break;
        const qsizetype partStart = first + delimiter.size();
        const qsizetype second = body.indexOf(delimiter, partStart);
        if (second < 0)
            break;
        const QByteArrayView part = body.sliced(partStart, second - partStart);
        const qsizetype blank = part.indexOf(blankLine);
        if (blank >= 0) {
            const QString head = utf8(part.first(blank)).value_or(QString());
            if (head.contains(QLatin1String("filename="))) {
                QByteArrayView content = part.sliced(blank + 4);
                // The CR LF before a delimiter belongs to the delimiter. Only one pair goes, so a
                // file that itself ends in CR LF keeps its own.
                if (content.endsWith("\r\n"))
                    content.chop(2);
                if (!content.isEmpty())
                    files.append(content.toByteArray());
            }
        }
        // Not moved past the delimiter, because the one that closes this part also opens the next.
        pos = second;
    }
    return files;
}

// The result can be present but empty, as for boundary="", and route() treats that differently
// from none: 400 against 422. The text "boundary=" is matched in lower case only.
std::optional<QString> boundaryOf(const QString& headers)
{
    const qsizetype at = headers.lastIndexOf(QLatin1String("boundary="));
    if (at < 0)
        return std::nullopt;
    QString value = headers.mid(at + 9);
    const qsizetype stop = [&] {
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == QLatin1Char('\r') || value[i] == QLatin1Char('\n') || value[i] == QLatin1Char(';'))
                return i;
        }
        return value.size();
    }();
    value.truncate(stop);
    auto trimmable = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char(' '); };
    qsizetype a = 0;
    qsizetype b = value.size();
    while (a < b && trimmable(value[a]))
        ++a;
    while (b > a && trimmable(value[b - 1]))
        --b;
    return value.mid(a, b - a);
}

std::optional<QByteArray> jsonImageBytes(QByteArrayView body)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue image = doc.object().value(QLatin1String("image"));
    if (!image.isString())
        return std::nullopt;
    const QString text = image.toString();
    // Only what follows the first comma is decoded; the type named before it is not looked at.
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    // Characters outside the Base64 alphabet are skipped, as a lenient reader does.
    QByteArray decoded = QByteArray::fromBase64(text.mid(comma + 1).toLatin1());
    if (decoded.isEmpty())
        return std::nullopt;
    return decoded;
}

// ---- answers ---------------------------------------------------------------------

QByteArray responseMessage(int status, const QByteArray& contentType, const QByteArray& body)
{
    QByteArray message;
    // Room for the head as well, so appending a large body need not reallocate.
    message.reserve(body.size() + 160);
    message += "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error");
    message += "\r\nContent-Type: " + contentType;
    // Counts bytes, not characters, so accented UTF-8 text gets the right length. contentType goes
    // into the head as it is and must hold no line break.
    message += "\r\nContent-Length: " + QByteArray::number(body.size());
    message += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    message += body;
    return message;
}

// Only the message is escaped. For true, 2 and "ok" the result is
// {"success":true,"uploaded":2,"message":"ok"}.
QByteArray countBody(bool success, int count, const QString& message)
{
    return QByteArray("{\"success\":") + (success ? "true" : "false") + ",\"uploaded\":" + QByteArray::number(count)
           + ",\"message\":" + jsonString(message) + "}";
}

QByteArray messageBody(const QString& message)
{
    return "{\"success\":false,\"message\":" + jsonString(message) + "}";
}

Answer notFound()
{
    return {404, "text/plain", "Not found"};
}

Answer invalidUpload()
{
    return {400, "text/plain", "Invalid upload"};
}

// route() answers with this when a chunked body does not decode.
Answer incompleteUpload()
{
    return {400, "application/json", messageBody(QStringLiteral("La carga llegó incompleta"))};
}

Answer tooLarge()
{
    return {413, "application/json", messageBody(QStringLiteral("La imagen es demasiado grande"))};
}

Answer lengthUnavailable()
{
    return {411, "application/json", messageBody(QStringLiteral("Longitud de carga no disponible"))};
}

// ---- names -----------------------------------------------------------------------

QString safeFileName(const QString& name)
{
    QString base = name;
    // Both separators count, whatever system sent the name: "a/b\c.pdf" becomes "c.pdf". A name
    // ending in a separator is left empty and becomes "archivo".
    const qsizetype slash = qMax(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        base = base.mid(slash + 1);
    QString clean;
    clean.reserve(base.size());
    for (QChar c : std::as_const(base)) {
        if (!isControl(c))
            clean.append(c);
    }
    clean = clean.trimmed();
    // A stored name never starts with a dot: no hidden files, no "." or "..".
    qsizetype dots = 0;
    // Control characters are already gone, so none can shield a leading dot. Blanks are skipped
    // along with dots, so ". .x" comes out as "x".
    while (dots < clean.size() && (clean[dots] == QLatin1Char('.') || clean[dots].isSpace()))
        ++dots;
    clean.remove(0, dots);
    if (clean.isEmpty())
        return QStringLiteral("archivo");
    constexpr qsizetype limit = 200;
    if (clean.size() > limit) {
        // Keep a short extension, so the name still says what the file is.
        const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot > 0 && clean.size() - dot <= 10 ? clean.mid(dot) : QString();
        // A 300-character name ending in ".pdf" keeps 196 characters plus the extension, 200 in
        // all. If the cut would split a surrogate pair, the name ends one unit earlier rather than
        // in half a character.
        qsizetype keep = limit - ext.size();
        if (keep > 0 && clean[keep - 1].isHighSurrogate())
            --keep;
        clean = clean.left(keep) + ext;
    }
    return clean;
}

QString uploadFileName(const std::optional<QString>& header)
{
    if (!header)
        return QStringLiteral("archivo");
    // Decoding comes before safeFileName(), so an encoded separator is cut like a plain one:
    // "a%2Fb.jpg" gives "b.jpg".
    const QByteArray decoded = QByteArray::fromPercentEncoding(header->toUtf8());
    const auto text = utf8(decoded);
    if (!text)
        return QStringLiteral("archivo");
    return safeFileName(*text);
}

QString safeSessionFolder(const QString& sessionID)
{
    QString folder;
    folder.reserve(sessionID.size());
    bool onlyDots = true;
    for (QChar c : sessionID) {
        // Plain comparisons keep this to ASCII, so accented letters become "_" as well.
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')
                           || c == QLatin1Char('_') || c == QLatin1Char('-');
        folder.append(plain ? c : QLatin1Char('_'));
        if (c != QLatin1Char('.'))
            onlyDots = false;
    }
    // onlyDots survives for "." and "..", which would otherwise name the current or the parent
    // folder.
    if (folder.isEmpty() || onlyDots)
        return QStringLiteral("_");
    return folder;
}

// ---- routing ---------------------------------------------------------------------

QByteArray uploadPage(bool allowsDocuments)
{
    // Read once, on first use; C++ makes this initialisation safe between threads. If the resource
    // cannot be opened, the empty page is kept for the rest of the run.
    static const QByteArray page = [] {
        QFile file(QStringLiteral(":/photos/upload.html"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    if (!allowsDocuments)
        return page;
    QByteArray changed = page;
    // These replacements match the page's exact bytes. If its wording or attributes change,
    // replace() finds nothing and the photo wording stays without any error.
    changed.replace(QByteArray("Subir fotos"), QByteArray("Subir fotos o PDF"));
    // The literal is split before "a." because "a" is a hexadecimal digit and would be read as
    // part of the \xad escape.
    changed.replace(QByteArray("Tome fotos o selecci\xc3\xb3nelas desde la galer\xc3\xad""a."),
                    QByteArray("Seleccione fotos o documentos PDF desde este dispositivo."));
    changed.replace(QByteArray("accept=\"image/*\" capture=\"environment\""),
                    QByteArray("accept=\"image/*,.pdf,application/pdf\""));
    return changed;
}

namespace {

// Takes the second word of the line: "POST /abc HTTP/1.1" gives "/abc". The match is exact, so a
// query string makes it fail, and an empty expected path matches nothing.
bool targetIs(const QString& requestLine, const QByteArray& expectedPath)
{
    const QStringList tokens = requestLine.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString target = tokens.size() > 1 ? tokens.at(1) : QString();
    return !expectedPath.isEmpty() && target == QString::fromLatin1(expectedPath);
}

} // namespace

std::optional<bool> requestTargetIs(QByteArrayView data, const QByteArray& expectedPath)
{
    const qsizetype eol = data.indexOf('\n');
    if (eol < 0)
        return std::nullopt;
    const auto line = utf8(data.first(eol));
    // A whole line that is not UTF-8 gives false, not none, so the caller need not wait for more.
    return line && targetIs(*line, expectedPath);
}

// Takes `data` by value because the body is decoded inside it; a caller that moves its buffer in
// avoids a copy. Once `answer` is set the request is settled; otherwise `form`, `files` and
// `fileName` say what to store.
Routed route(QByteArray data, const QByteArray& expectedPath, bool allowsDocuments)
{
    Routed routed;
    const qsizetype end = headerEnd(data);
    const QString headers = end < 0 ? QString() : utf8(QByteArrayView(data).first(end - 4)).value_or(QString());

    // Unfinished or undecodable headers are empty text here, so they match no target and get the
    // 404.
    if (!targetIs(headers.section(QLatin1Char('\n'), 0, 0), expectedPath)) {
        routed.activities << QStringLiteral("Solicitud rechazada");
        routed.answer = notFound();
        return routed;
    }
    if (headers.startsWith(QLatin1String("GET "))) {
        routed.answer = Answer{200, "text/html; charset=utf-8", uploadPage(allowsDocuments)};
        return routed;
    }

    const QString lower = headers.toLower();
    if (lower.contains(QLatin1String("transfer-encoding: chunked"))) {
        // Decoded over the request's own bytes, the header block included.
        if (end < 0 || !decodeChunkedInPlace(data, end)) {
            routed.answer = incompleteUpload();
            return routed;
        }
    } else {
        if (end >= 0)
            data.remove(0, end);
        else
            data.clear();
        // Bytes past the declared length are cut, so they do not end up in a stored file.
        if (const auto length = contentLength(headers); length && *length >= 0 && *length < data.size())
            data.truncate(qsizetype(*length));
    }

    // Tested before JSON, so the upload marker header selects the raw form whatever the content
    // type says.
    if (lower.contains(QLatin1String("content-type: application/octet-stream"))
        || lower.contains(QLatin1String("x-orbelpos-upload: image"))) {
        routed.form = Routed::Form::raw;
        routed.fileName = uploadFileName(headerValue(QStringLiteral("x-file-name"), headers));
        if (data.size() <= maxRawFile)
            routed.files.append(std::move(data));
        return routed;
    }
    if (lower.contains(QLatin1String("content-type: application/json"))) {
        auto bytes = jsonImageBytes(data);
        if (!bytes) {
            routed.activities << QStringLiteral("Imagen inválida");
            routed.answer = Answer{422, "application/json", messageBody(QStringLiteral("Imagen inválida"))};
            return routed;
        }
        routed.form = Routed::Form::json;
        routed.fileName = QStringLiteral("foto.jpg");
        // The limit applies to the decoded image, not its Base64 text, which is about a third
        // longer: 18 MiB of image is some 24 MiB of text.
        if (bytes->size() <= maxJsonImage)
            routed.files.append(std::move(*bytes));
        return routed;
    }
    const auto boundary = boundaryOf(headers);
    // A POST with no boundary at all passes this test, finds no files and ends in the 422 below.
    if (!headers.startsWith(QLatin1String("POST ")) || (boundary && boundary->isEmpty())) {
        routed.activities << QStringLiteral("Formato de subida inválido");
        routed.answer = invalidUpload();
        return routed;
    }
    routed.activities << QStringLiteral("Recibiendo imágenes…");
    const QList<QByteArray> files = boundary ? extractFiles(data, *boundary) : QList<QByteArray>();
    if (files.isEmpty()) {
        routed.activities << QStringLiteral("No se encontraron imágenes");
        routed.answer = Answer{422, "application/json",
                               messageBody(QStringLiteral("No se encontraron imágenes en la solicitud"))};
        return routed;
    }
    routed.form = Routed::Form::multipart;
    routed.fileName = QStringLiteral("foto.jpg");
    // Files are judged one by one: one over the limit is left out and the others stay, so `files`
    // can hold fewer than were sent, or none.
    for (const QByteArray& file : files) {
        if (file.size() <= maxMultipartFile)
            routed.files.append(file);
    }
    return routed;
}

} // namespace PhotoBridgeHttp
