/*
 * Fetches crash reports over a request-and-reply file protocol, with the transport supplied as two
 * functions. pull() lists two folders through readDir(), picks entries by name and loads them
 * through readFile(); both frame requests with sendPacket() and take answers with readPacket().
 * Replies are matched to requests by order alone, so the reply to each request sent has to be read
 * before the next request goes out. Failures come back as empty optionals, which pull() turns into
 * skipped entries.
 */
#include "device/AFCSession_p.h"

#include "device/DeviceText_p.h"

#include <QStringDecoder>

#include <utility>

using namespace orbel::device;

namespace {

constexpr quint64 kHeader = 40;
constexpr quint64 kOpStatus = 0x01;
constexpr quint64 kOpReadDir = 0x03;
constexpr quint64 kOpOpen = 0x0D;
constexpr quint64 kOpRead = 0x0F;
constexpr quint64 kOpClose = 0x14;

// Appends the lowest byte first, so 0x0102 is written as 02 01 and six zero bytes.
void putLe64(QByteArray& out, quint64 value)
{
    for (int i = 0; i < 8; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// The caller must make sure that 8 bytes exist from `offset` on.
quint64 le64(const QByteArray& bytes, qsizetype offset)
{
    quint64 value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | static_cast<quint8>(bytes.at(offset + i));
    }
    return value;
}

// A status packet with a non-zero code is an error answer, never data.
bool isError(const AFCSession::Packet& packet)
{
    // A status too short to hold its 8-byte code counts as an error too.
    return packet.operation == kOpStatus && (packet.body.size() < 8 || le64(packet.body, 0) != 0);
}

bool isStatus(const AFCSession::Packet& packet)
{
    return packet.operation == kOpStatus;
}

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

AFCSession::AFCSession(SendFn send, RecvFn recv)
    : m_send(std::move(send))
    , m_recv(std::move(recv))
{
}

bool AFCSession::sendPacket(quint64 operation, const QByteArray& payload)
{
    ++m_packet;
    QByteArray packet("CFA6LPAA", 8);
    // The total length comes first, then the header's own. A payload of 2 bytes gives 42 and 40.
    putLe64(packet, kHeader + static_cast<quint64>(payload.size()));
    putLe64(packet, kHeader);
    putLe64(packet, m_packet);
    putLe64(packet, operation);
    packet.append(payload);
    // A partial write counts as failure.
    return m_send(packet) == packet.size();
}

std::optional<AFCSession::Packet> AFCSession::readPacket()
{
    QByteArray header;
    // One read may bring less than asked. Asking only for what is missing keeps the loop from
    // taking bytes of the next packet.
    while (header.size() < static_cast<qsizetype>(kHeader)) {
        const QByteArray chunk = m_recv(static_cast<qint64>(kHeader) - header.size());
        if (chunk.isEmpty()) {
            return std::nullopt;
        }
        header.append(chunk);
    }
    const quint64 entire = le64(header, 8);
    // The lower bound is tested first because the unsigned subtraction would wrap for a length
    // under 40.
    if (entire < kHeader || entire - kHeader > kMaxReply) {
        return std::nullopt;
    }
    Packet packet;
    packet.operation = le64(header, 32);
    const qint64 length = static_cast<qint64>(entire - kHeader);
    packet.body.reserve(static_cast<qsizetype>(length));
    while (packet.body.size() < length) {
        const QByteArray chunk = m_recv(length - packet.body.size());
        if (chunk.isEmpty()) {
            // A cut reply is a failed reply: a shortened file is never
            // passed on as if it were whole.
            return std::nullopt;
        }
        packet.body.append(chunk);
    }
    return packet;
}

std::optional<QStringList> AFCSession::readDir(const QString& path)
{
    QByteArray payload = path.toUtf8();
    payload.append('\0');
    if (!sendPacket(kOpReadDir, payload)) {
        return std::nullopt;
    }
    const auto reply = readPacket();
    if (!reply || isError(*reply)) {
        return std::nullopt;
    }
    QStringList names;
    // Names are separated by NUL bytes, so a closing NUL leaves an empty last piece.
    for (const QByteArray& piece : reply->body.split('\0')) {
        if (piece.isEmpty()) {
            continue;
        }
        const auto name = decodeUtf8(piece);
        if (!name || name->isEmpty() || *name == QLatin1String(".") || *name == QLatin1String("..")) {
            continue;
        }
        names.append(*name);
    }
    return names;
}

std::optional<QByteArray> AFCSession::readFile(const QString& path)
{
    QByteArray open;
    putLe64(open, 1);
    open.append(path.toUtf8());
    open.append('\0');
    if (!sendPacket(kOpOpen, open)) {
        return std::nullopt;
    }
    const auto opened = readPacket();
    if (!opened || isError(*opened) || opened->body.size() < 8) {
        return std::nullopt;
    }
    // The handle is kept as raw bytes and sent back unchanged in the read and close requests.
    const QByteArray handle = opened->body.left(8);

    QByteArray bytes;
    bool failed = false;
    while (true) {
        QByteArray request = handle;
        putLe64(request, kChunk);
        if (!sendPacket(kOpRead, request)) {
            failed = true;
            break;
        }
        const auto chunk = readPacket();
        if (!chunk || isError(*chunk)) {
            failed = true;
            break;
        }
        // Error codes were ruled out above, so a status here is a success without data and ends
        // the file.
        if (isStatus(*chunk) || chunk->body.isEmpty()) {
            break;
        }
        bytes.append(chunk->body);
        // The limit for one reply also bounds the whole file, which is given up rather than
        // shortened.
        if (static_cast<quint64>(bytes.size()) > kMaxReply) {
            failed = true;
            break;
        }
        // A short chunk is the last one: 70000 bytes arrive as 65536 and 4464, with no third
        // request. A file of exactly 65536 bytes needs a second read to find its end.
        if (static_cast<quint64>(chunk->body.size()) < kChunk) {
            break;
        }
    }
    // The file is closed after a failed read as well. The answer is read and dropped, or the next
    // request would take it for its own.
    if (sendPacket(kOpClose, handle)) {
        readPacket();
    }
    if (failed) {
        return std::nullopt;
    }
    return bytes;
}

QList<PanicIPhoneBridge::CrashLog> AFCSession::pull()
{
    QList<QPair<QString, QString>> listed; // (folder, name)
    // A folder that can't be listed counts as empty, so the other one is still tried.
    for (const QString& name : readDir(QStringLiteral("/")).value_or(QStringList())) {
        listed.append({QStringLiteral("/"), name});
    }
    for (const QString& name : readDir(QStringLiteral("/Retired")).value_or(QStringList())) {
        listed.append({QStringLiteral("/Retired"), name});
    }
    QList<QPair<QString, QString>> chosen;
    for (const auto& entry : std::as_const(listed)) {
        const QString lower = entry.second.toLower();
        if (lower.contains(QLatin1String("panic")) || lower.endsWith(QLatin1String(".ips"))) {
            chosen.append(entry);
            // The limit counts chosen names, not reports read. Entries of "/" come first and may
            // fill it before "/Retired" is reached.
            if (chosen.size() == kMaxFiles) {
                break;
            }
        }
    }
    QList<PanicIPhoneBridge::CrashLog> logs;
    for (const auto& [folder, name] : std::as_const(chosen)) {
        QString path;
        // A listed name may already be a full path, which is then used without its folder.
        if (name.startsWith(QLatin1Char('/'))) {
            path = name;
        } else if (folder == QLatin1String("/")) {
            path = QLatin1Char('/') + name;
        } else {
            path = folder + QLatin1Char('/') + name;
        }
        const auto bytes = readFile(path);
        if (!bytes) {
            continue;
        }
        // Latin-1 gives every byte a character, so a report that isn't valid UTF-8 is still kept.
        QString text = decodeUtf8(*bytes).value_or(QString::fromLatin1(*bytes));
        if (text.size() <= 40) {
            continue;
        }
        // The listed name serves to open the file; the report carries the name made from it here.
        const QString reported = safeBaseName(name);
        if (reported.isEmpty()) {
            continue;
        }
        logs.append({reported, text});
    }
    return logs;
}
