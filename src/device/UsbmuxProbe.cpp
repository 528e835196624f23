/*
 * Asks usbmuxd for its device list in a single request and reply over a fresh Unix socket, then
 * turns the reply's property list into items. A message in either direction is a 16-byte header,
 * whose first four bytes give the total length with the header included, followed by an XML body.
 * devices() builds the address, connects, sends listDevicesMessage(), reads the header, then reads
 * as many bytes as it announced. A failed step returns an empty list, so a caller cannot tell a
 * failure from having no devices.
 */
#include "device/UsbmuxProbe_p.h"

#include "device/DeviceAccess.h"
#include "device/PosixIo_p.h"
#include "device/Plist_p.h"

#include <QVariantList>
#include <QVariantMap>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace orbel::device;

namespace UsbmuxProbe {

namespace {

// The smallest total is the 16-byte header plus one body byte; the largest allows a body of
// 1999999 bytes.
constexpr quint32 kMinTotal = 17;
constexpr quint32 kMaxTotal = 2000015;

void putLe32(QByteArray& out, quint32 value)
{
    // Lowest byte first whatever the host's byte order: 416 (0x1A0) goes out as A0 01 00 00.
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

} // namespace

QByteArray listDevicesMessage()
{
    const QByteArray body = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>\n"
        "<key>MessageType</key><string>ListDevices</string>\n"
        "<key>ClientVersionString</key><string>orbelpos</string>\n"
        "<key>ProgName</key><string>OrbelPos</string>\n"
        "</dict></plist>");
    QByteArray message;
    // The length counts the header too, so a 400-byte body is announced as 416.
    putLe32(message, static_cast<quint32>(16 + body.size()));
    putLe32(message, 1);
    putLe32(message, 8);
    putLe32(message, 1);
    message.append(body);
    return message;
}

QList<Item> devices()
{
    const QByteArray path = DeviceAccess::usbmuxdSocketPath().toLocal8Bit();
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path that fills sun_path is refused as well, since one byte must stay free for the
    // terminating zero that the memset above left there.
    if (path.isEmpty() || path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        return {};
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));

    posix::Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        return {};
    }
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return {};
    }
    socket.setTimeouts(DeviceAccess::settings().usbmuxdTimeoutMs);

    const QByteArray message = listDevicesMessage();
    if (!posix::sendAll(socket.fd(), message)) {
        return {};
    }
    const auto header = posix::recvExact(socket.fd(), 16);
    if (!header) {
        return {};
    }
    quint32 total = 0;
    for (int i = 0; i < 4; ++i) {
        // Without the step through quint8, a byte such as 0xA0 could be sign-extended where char
        // is signed and set all the higher bits of the total.
        total |= static_cast<quint32>(static_cast<quint8>(header->at(i))) << (8 * i);
    }
    // Checked before the body is read: the lower bound keeps the unsigned total - 16 from
    // wrapping, the upper one limits how much the daemon can make us read.
    if (total < kMinTotal || total > kMaxTotal) {
        return {};
    }
    const auto body = posix::recvExact(socket.fd(), total - 16);
    if (!body) {
        return {};
    }
    const auto root = plist::parse(*body);
    if (!root || root->typeId() != QMetaType::QVariantMap) {
        return {};
    }
    const QVariant listValue = root->toMap().value(QStringLiteral("DeviceList"));
    QVariantList entries;
    if (listValue.typeId() == QMetaType::QVariantList) {
        entries = listValue.toList();
        // One entry that is not a dictionary discards the whole list, not just that entry.
        for (const QVariant& entry : std::as_const(entries)) {
            if (entry.typeId() != QMetaType::QVariantMap) {
                entries.clear();
                break;
            }
        }
    }
    QList<Item> items;
    for (const QVariant& entry : std::as_const(entries)) {
        const QVariant propsValue = entry.toMap().value(QStringLiteral("Properties"));
        // Properties of another type become an empty map, which leaves the serial empty and drops
        // the entry below.
        const QVariantMap props = propsValue.typeId() == QMetaType::QVariantMap ? propsValue.toMap() : QVariantMap();
        const QVariant serialValue = props.value(QStringLiteral("SerialNumber"));
        QString serial = serialValue.typeId() == QMetaType::QString ? serialValue.toString() : QString();
        while (!serial.isEmpty() && (serial.front() == QLatin1Char(' ') || serial.front() == QLatin1Char('\t'))) {
            serial.remove(0, 1);
        }
        while (!serial.isEmpty() && (serial.back() == QLatin1Char(' ') || serial.back() == QLatin1Char('\t'))) {
            serial.chop(1);
        }
        // Measured after trimming, so padding cannot lift a short serial over the limit.
        if (serial.size() < 8) {
            continue;
        }
        const QVariant pidValue = props.value(QStringLiteral("ProductID"));
        qint64 pid = 0;
        // A number may arrive as an integer or a double; any other type leaves 0, which gives an
        // empty model. 4776 becomes "USB 12A8", and shorter values are padded to four digits.
        if (pidValue.typeId() == QMetaType::LongLong || pidValue.typeId() == QMetaType::Int) {
            pid = pidValue.toLongLong();
        } else if (pidValue.typeId() == QMetaType::Double) {
            pid = static_cast<qint64>(pidValue.toDouble());
        }
        items.append({serial, QStringLiteral("iPhone"),
                      pid != 0 ? QString::asprintf("USB %04llX", static_cast<unsigned long long>(pid)) : QString()});
    }
    return items;
}

} // namespace UsbmuxProbe
