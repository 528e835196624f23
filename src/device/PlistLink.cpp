/*
 * Sends one dictionary to a device service and returns the dictionary that comes back. send()
 * frames the request, writes it, reads a 4-byte length and then exactly that many bytes, and
 * parses them. The same exchange runs over a library connection, through amdSend() and amdRecv(),
 * or over a socket, through the posix helpers. A failure at any step yields no reply, without
 * saying which step it was.
 */
#include "device/PlistLink_p.h"

#include "device/DeviceLibrary_p.h"
#include "device/Plist_p.h"
#include "device/PosixIo_p.h"

using namespace orbel::device;

namespace PlistLink {

namespace {

// The caller must pass at least four bytes. 00 00 01 2C gives 300.
quint32 bigEndian32(const QByteArray& bytes)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<quint8>(bytes.at(i));
    }
    return value;
}

std::optional<QByteArray> receiveExact(library::Connection* connection, qint64 size)
{
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        // One call may deliver only part of the data, so the loop goes on from what has arrived.
        // The buffer starts uninitialized and is returned only when full.
        const qint64 n = library::serviceReceive(connection, out.data() + done, size - done);
        if (n <= 0) {
            return std::nullopt;
        }
        done += n;
    }
    return out;
}

std::optional<QVariantMap> dictionary(const QByteArray& body)
{
    const auto root = plist::parse(body);
    // A well-formed property list whose root is an array or a string is refused as well.
    if (!root || root->typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return root->toMap();
}

} // namespace

QByteArray frame(const QVariantMap& request)
{
    const QByteArray body = plist::toXml(request);
    if (body.isEmpty()) {
        return {};
    }
    QByteArray out;
    const quint32 size = static_cast<quint32>(body.size());
    // Highest byte first, the order bigEndian32() reads: a body of 300 bytes is preceded by 00 00
    // 01 2C.
    out.append(static_cast<char>((size >> 24) & 0xFF));
    out.append(static_cast<char>((size >> 16) & 0xFF));
    out.append(static_cast<char>((size >> 8) & 0xFF));
    out.append(static_cast<char>(size & 0xFF));
    out.append(body);
    return out;
}

std::optional<QVariantMap> send(const QVariantMap& request, const Channel& channel)
{
    const QByteArray bytes = frame(request);
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    // The library connection wins when both members of the channel are set.
    if (channel.connection) {
        if (!amdSend(channel.connection, bytes)) {
            return std::nullopt;
        }
        const auto body = amdRecv(channel.connection);
        return body ? dictionary(*body) : std::nullopt;
    }
    if (channel.socket < 0 || !posix::sendAll(channel.socket, bytes)) {
        return std::nullopt;
    }
    const auto header = posix::recvExact(channel.socket, 4);
    if (!header) {
        return std::nullopt;
    }
    const quint32 size = bigEndian32(*header);
    // Checked before the body's buffer is allocated, since the length comes from the other side.
    // The refused body stays unread, so the channel is no longer at the start of a reply.
    if (size == 0 || size > kMaxBody) {
        return std::nullopt;
    }
    const auto body = posix::recvExact(channel.socket, size);
    return body ? dictionary(*body) : std::nullopt;
}

bool amdSend(library::Connection* connection, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = library::serviceSend(connection, bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

std::optional<QByteArray> amdRecv(library::Connection* connection)
{
    const auto header = receiveExact(connection, 4);
    if (!header) {
        return std::nullopt;
    }
    const quint32 size = bigEndian32(*header);
    if (size == 0 || size > kMaxBody) {
        return std::nullopt;
    }
    return receiveExact(connection, size);
}

} // namespace PlistLink
