// How the fake usbmuxd serves a connection: usbmuxd's own requests, then
// lockdown, the diagnostics relay, crash-report services and AFC on the
// phone's ports.
#include "support/FakeUsbmuxdState.h"
#include "support/FakeUsbmuxdWire.h"

#include <QDateTime>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace orbel::test {

namespace {

// Inverse of portForService(): 50001 gives index 1, the crash-report copy service. The subtraction
// is done in int, so a port below 50000 gives a negative index and an empty name instead of
// wrapping.
QString serviceForPort(quint16 port)
{
    static const QStringList names{QStringLiteral("com.apple.mobile.diagnostics_relay"), QStringLiteral("com.apple.crashreportcopymobile"),
                                   QStringLiteral("com.apple.crashreportmover"), QStringLiteral("com.apple.afc")};
    const int index = port - 50000;
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}

// Returns 0 for a name without a port. The upper bound must follow the list in serviceForPort(): a
// fifth name needs 50005 here or it is never found.
quint16 portForService(const QString& service)
{
    for (quint16 port = 50000; port < 50004; ++port) {
        if (serviceForPort(port) == service) {
            return port;
        }
    }
    return 0;
}

} // namespace

// Answers requests on one connection until the client hangs up, the fake stops or a branch
// returns; the worker closes the socket afterwards. Listen and Connect take the connection over
// for good. Never call record() with the lock held, as it takes the same non-recursive mutex.
void FakeUsbmuxd::State::serve(int fd)
{
    while (!stopping) {
        char header[16];
        if (!usbmux::readExact(fd, header, 16)) {
            return;
        }
        const quint32 length = usbmux::le32(header);
        const quint32 tag = usbmux::le32(header + 12);
        // The length counts the 16 header bytes, so 200 means a body of 184. A value below 16
        // would wrap to nearly 4 GiB in the unsigned subtraction below.
        if (length < 16 || length > 1024 * 1024) {
            return;
        }
        const auto body = usbmux::readBytes(fd, length - 16);
        if (!body) {
            return;
        }
        const QVariantMap message = usbmux::parseDict(*body);
        const QString type = message.value(QStringLiteral("MessageType")).toString();
        record(QStringLiteral("usbmux:") + type);
        const QVariantMap ok{{QStringLiteral("MessageType"), QStringLiteral("Result")}, {QStringLiteral("Number"), 0}};

        if (type == QLatin1String("ListDevices")) {
            std::optional<QByteArray> raw;
            bool stallNow = false;
            QVariantList list;
            {
                // One lock covers the request, the faults and the phones, so the answer fits one
                // moment. Writing waits until the lock is free again, so a slow client cannot hold
                // up the other threads.
                std::lock_guard<std::mutex> g(lock);
                lastListRequest = QByteArray(header, 16) + *body;
                raw = listReply;
                stallNow = stallList;
                for (const Phone& p : std::as_const(phones)) {
                    list.append(usbmux::attachedEntry(p));
                }
            }
            // A stall wins over a raw reply when both are set. A raw reply ends the connection,
            // while the normal list leaves it open for another request.
            if (stallNow) {
                stall(fd);
                return;
            }
            if (raw) {
                usbmux::writeAll(fd, *raw);
                return;
            }
            if (!usbmux::writeAll(fd, usbmux::muxPacket(tag, {{QStringLiteral("DeviceList"), list}}))) {
                return;
            }
        } else if (type == QLatin1String("Listen")) {
            // The answer goes out before the socket joins listenerFds, or a notice from attach()
            // could arrive ahead of it.
            if (!usbmux::writeAll(fd, usbmux::muxPacket(tag, ok))) {
                return;
            }
            QList<Phone> current;
            {
                // Copying the phones and subscribing are one step: a phone attached before it is
                // in the copy, one attached after it is told by attach(), and none falls between.
                std::lock_guard<std::mutex> g(lock);
                current = phones;
                listenerFds.insert(fd);
            }
            for (const Phone& p : current) {
                usbmux::writeAll(fd, usbmux::muxPacket(0, usbmux::attachedEntry(p)));
            }
            char byte;
            while (::recv(fd, &byte, 1, 0) > 0) {
            }
            // Unsubscribe before the worker closes the socket, so attach() and detach() never
            // write to a number that has been given out again.
            std::lock_guard<std::mutex> g(lock);
            listenerFds.erase(fd);
            return;
        } else if (type == QLatin1String("ReadPairRecord")) {
            const auto phone = phoneByUdid(message.value(QStringLiteral("PairRecordID")).toString());
            if (!phone || !phone->paired) {
                usbmux::writeAll(fd, usbmux::muxPacket(tag, {{QStringLiteral("MessageType"), QStringLiteral("Result")}, {QStringLiteral("Number"), 2}}));
                continue;
            }
            const QVariantMap record{{QStringLiteral("HostID"), QStringLiteral("FAKE-HOST-ID")},
                                     {QStringLiteral("SystemBUID"), QStringLiteral("FAKE-BUID")},
                                     {QStringLiteral("HostCertificate"), QByteArray("cert")},
                                     {QStringLiteral("HostPrivateKey"), QByteArray("key")},
                                     {QStringLiteral("RootCertificate"), QByteArray("root")},
                                     {QStringLiteral("RootPrivateKey"), QByteArray("rootkey")},
                                     {QStringLiteral("DeviceCertificate"), QByteArray("device")}};
            usbmux::writeAll(fd, usbmux::muxPacket(tag, {{QStringLiteral("PairRecordData"), usbmux::toXml(record)}}));
        } else if (type == QLatin1String("ReadBUID")) {
            usbmux::writeAll(fd, usbmux::muxPacket(tag, {{QStringLiteral("BUID"), QStringLiteral("FAKE-BUID")}}));
        } else if (type == QLatin1String("Connect")) {
            const auto phone = phoneById(static_cast<quint32>(message.value(QStringLiteral("DeviceID")).toLongLong()));
            // The client sends the port in network byte order inside an integer: on a
            // little-endian machine 50000 (0xC350) arrives as 20675 (0x50C3), and ntohs turns it
            // back.
            const quint16 port = ntohs(static_cast<quint16>(message.value(QStringLiteral("PortNumber")).toLongLong()));
            if (!phone) {
                usbmux::writeAll(fd, usbmux::muxPacket(tag, {{QStringLiteral("MessageType"), QStringLiteral("Result")}, {QStringLiteral("Number"), 3}}));
                return;
            }
            // After this answer the socket is a plain pipe to the phone's port without usbmuxd
            // headers, so the branch must return and not go round the loop. The phone is a copy,
            // so detach() or reset() does not change it under way.
            if (!usbmux::writeAll(fd, usbmux::muxPacket(tag, ok))) {
                return;
            }
            {
                // Scoped on its own, since the serving calls below lock the mutex themselves. They
                // leave by returning, so the count comes down again when they end.
                std::lock_guard<std::mutex> g(lock);
                ++deviceConnections;
            }
            if (port == usbmux::kLockdownPort) {
                serveLockdown(fd, *phone);
            } else {
                serveService(fd, *phone, serviceForPort(port));
            }
            std::lock_guard<std::mutex> g(lock);
            --deviceConnections;
            return;
        } else {
            usbmux::writeAll(fd, usbmux::muxPacket(tag, ok));
        }
    }
}

// Answers each request with a dictionary that repeats its name, until the client hangs up.
// StartService only hands out a port; the client reaches the service by a new Connect to that
// port, which ends in serveService().
void FakeUsbmuxd::State::serveLockdown(int fd, const Phone& phone)
{
    while (!stopping) {
        const auto request = usbmux::readFramed(fd);
        if (!request) {
            return;
        }
        const QString name = request->value(QStringLiteral("Request")).toString();
        QVariantMap reply{{QStringLiteral("Request"), name}};
        if (name == QLatin1String("QueryType")) {
            reply.insert(QStringLiteral("Type"), QStringLiteral("com.apple.mobile.lockdown"));
        } else if (name == QLatin1String("GetValue")) {
            const QString domain = request->value(QStringLiteral("Domain")).toString();
            const QString key = request->value(QStringLiteral("Key")).toString();
            record(QStringLiteral("lockdown:GetValue %1/%2").arg(domain, key));
            const QVariantMap values = phone.domains.value(domain);
            // No key asks for the whole domain. For com.apple.mobile.battery and
            // BatteryCurrentCapacity the sample phone answers 87; a domain it lacks gives an empty
            // map and so MissingValue, with or without a key.
            if (key.isEmpty() && !values.isEmpty()) {
                reply.insert(QStringLiteral("Value"), values);
            } else if (values.contains(key)) {
                reply.insert(QStringLiteral("Value"), values.value(key));
            } else {
                reply.insert(QStringLiteral("Error"), QStringLiteral("MissingValue"));
            }
        } else if (name == QLatin1String("StartSession")) {
            record(QStringLiteral("lockdown:StartSession"));
            reply.insert(QStringLiteral("SessionID"), QStringLiteral("FAKE-SESSION"));
            reply.insert(QStringLiteral("EnableSessionSSL"), false);
        } else if (name == QLatin1String("StopSession")) {
            record(QStringLiteral("lockdown:StopSession"));
            reply.insert(QStringLiteral("Result"), QStringLiteral("Success"));
        } else if (name == QLatin1String("StartService")) {
            const QString service = request->value(QStringLiteral("Service")).toString();
            record(QStringLiteral("service:") + service);
            const quint16 port = portForService(service);
            // The phone must offer the service and the table must have a port for it.
            // com.apple.crashreportmover has port 50002 but is not among a phone's default
            // services, so it is refused unless a test adds it.
            if (phone.services.contains(service) && port != 0) {
                reply.insert(QStringLiteral("Service"), service);
                reply.insert(QStringLiteral("Port"), qint64(port));
                reply.insert(QStringLiteral("EnableServiceSSL"), false);
            } else {
                reply.insert(QStringLiteral("Error"), QStringLiteral("InvalidService"));
            }
        } else {
            record(QStringLiteral("lockdown:") + name);
            reply.insert(QStringLiteral("Result"), QStringLiteral("Success"));
        }
        if (!usbmux::writeAll(fd, usbmux::framed(reply))) {
            return;
        }
    }
}

void FakeUsbmuxd::State::serveService(int fd, const Phone& phone, const QString& service)
{
    bool stallNow = false;
    {
        std::lock_guard<std::mutex> g(lock);
        // Read once per connection, so a later setStallService() leaves an open one alone.
        stallNow = service == stallService;
    }
    if (service == QLatin1String("com.apple.mobile.diagnostics_relay")) {
        while (!stopping) {
            const auto request = usbmux::readFramed(fd);
            if (!request) {
                return;
            }
            const QString name = request->value(QStringLiteral("Request")).toString();
            record(QStringLiteral("diag:") + name);
            // The relay stalls after its first request is read and logged, so a test can see that
            // it arrived; the other services stall before reading anything.
            if (stallNow) {
                stall(fd);
                return;
            }
            if (!phone.diagnostics.contains(name)) {
                return;
            }
            const QVariant reply = phone.diagnostics.value(name);
            const QByteArray body = usbmux::toXml(reply);
            QByteArray out;
            const quint32 n = static_cast<quint32>(body.size());
            // The length goes first as four big-endian bytes, each cast keeping the low eight
            // bits: 300 is sent as 00 00 01 2C.
            out.append(static_cast<char>(n >> 24)).append(static_cast<char>(n >> 16)).append(static_cast<char>(n >> 8)).append(static_cast<char>(n));
            if (!usbmux::writeAll(fd, out + body)) {
                return;
            }
        }
        return;
    }
    if (stallNow) {
        stall(fd);
        return;
    }
    serveAfc(fd, phone);
}

// Serves files from the phone's flat path map. The total length at offset 8 includes the 40-byte
// header, and answers repeat the packet number from offset 24. Handles belong to this connection
// and are not reused after a close.
void FakeUsbmuxd::State::serveAfc(int fd, const Phone& phone)
{
    QMap<quint64, QPair<QString, qint64>> open; // handle -> (path, offset)
    quint64 nextHandle = 7;
    while (!stopping) {
        char header[40];
        if (!usbmux::readExact(fd, header, 40)) {
            return;
        }
        const quint64 entire = usbmux::le64(header + 8);
        const quint64 number = usbmux::le64(header + 24);
        const quint64 op = usbmux::le64(header + 32);
        if (std::memcmp(header, "CFA6LPAA", 8) != 0 || entire < 40 || entire > 1024 * 1024) {
            return;
        }
        const auto payload = usbmux::readBytes(fd, static_cast<qint64>(entire - 40));
        if (!payload) {
            return;
        }
        QByteArray reply;
        if (op == 0x03) {
            QString dir = QString::fromUtf8(payload->constData());
            record(QStringLiteral("afc:readdir ") + dir);
            // Folders exist only as path prefixes. The added slash keeps /Retired from matching
            // /RetiredOld; it comes after logging, so the log shows the path as sent.
            if (!dir.endsWith(QLatin1Char('/'))) {
                dir += QLatin1Char('/');
            }
            QStringList names;
            for (auto it = phone.files.cbegin(); it != phone.files.cend(); ++it) {
                if (!it.key().startsWith(dir)) {
                    continue;
                }
                const QString rest = it.key().mid(dir.size());
                // Only the first part below the folder counts, and once: the sample phone's root
                // gives JetsamEvent-2024-05-02.txt, Retired and
                // panic-full-2024-05-03-174200.000.ips.
                const QString name = rest.section(QLatin1Char('/'), 0, 0);
                if (!name.isEmpty() && !names.contains(name)) {
                    names.append(name);
                }
            }
            // A folder without entries cannot be told from a missing one, so it is an error; the
            // root can be listed even on a phone without files.
            if (names.isEmpty() && dir != QLatin1String("/")) {
                reply = usbmux::afcPacket(number, 0x01, usbmux::status(8));
            } else {
                QByteArray body(".\0..\0", 5);
                for (const QString& name : std::as_const(names)) {
                    body += name.toUtf8();
                    body += '\0';
                }
                reply = usbmux::afcPacket(number, 0x02, body);
            }
        } else if (op == 0x0D) {
            const QString path = QString::fromUtf8(payload->constData() + 8);
            record(QStringLiteral("afc:open ") + path);
            AfcFault fault = AfcFault::None;
            {
                std::lock_guard<std::mutex> g(lock);
                fault = afcFaults.value(path, AfcFault::None);
            }
            if (!phone.files.contains(path) || fault == AfcFault::StatusOnOpen) {
                reply = usbmux::afcPacket(number, 0x01, usbmux::status(8));
            } else {
                const quint64 handle = nextHandle++;
                open.insert(handle, {path, 0});
                QByteArray body;
                usbmux::putLe64(body, handle);
                reply = usbmux::afcPacket(number, 0x0E, body);
            }
        } else if (op == 0x0F) {
            const quint64 handle = usbmux::le64(payload->constData());
            const quint64 wanted = usbmux::le64(payload->constData() + 8);
            const auto file = open.value(handle);
            record(QStringLiteral("afc:read ") + file.first);
            AfcFault fault = AfcFault::None;
            {
                std::lock_guard<std::mutex> g(lock);
                fault = afcFaults.value(file.first, AfcFault::None);
            }
            // mid() cuts at the end of the file. Reading the 200-byte Jetsam file in steps of 150
            // gives 150 bytes, then 50, then an empty answer.
            const QByteArray data = phone.files.value(file.first).mid(file.second, static_cast<qsizetype>(wanted));
            open[handle].second += data.size();
            switch (fault) {
            case AfcFault::StatusOnRead:
                reply = usbmux::afcPacket(number, 0x01, usbmux::status(1));
                break;
            case AfcFault::Truncate:
                // The header still announces the whole chunk: for 200 bytes the client is told 240
                // and gets 140.
                usbmux::writeAll(fd, usbmux::afcPacket(number, 0x02, data).left(40 + data.size() / 2));
                return;
            case AfcFault::HugeLength:
                usbmux::writeAll(fd, usbmux::afcPacket(number, 0x02, {}, 40 + 9ULL * 1024 * 1024));
                return;
            case AfcFault::Stall:
                stall(fd);
                return;
            // StatusOnOpen lands here too: set after the file was opened, it does not disturb the
            // reads.
            default:
                reply = usbmux::afcPacket(number, 0x02, data);
                break;
            }
        } else if (op == 0x14) {
            open.remove(usbmux::le64(payload->constData()));
            reply = usbmux::afcPacket(number, 0x01, usbmux::status(0));
        } else {
            reply = usbmux::afcPacket(number, 0x01, usbmux::status(2));
        }
        if (!usbmux::writeAll(fd, reply)) {
            return;
        }
    }
}

} // namespace orbel::test
