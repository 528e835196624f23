#include "support/FakeUsbmuxd.h"

#include <QDateTime>
#include <QDir>
#include <QUuid>

#include <plist/plist.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <list>
#include <set>
#include <thread>

namespace orbel::test {

namespace {

constexpr quint16 kLockdownPort = 62078;

// ---- property lists ----

plist_t toNode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_array_append_item(array, toNode(item));
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_dict_set_item(dict, it.key().toUtf8().constData(), toNode(it.value()));
        }
        return dict;
    }
    default:
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

QByteArray toXml(const QVariant& value)
{
    plist_t node = toNode(value);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    QByteArray out(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    plist_free(node);
    return out;
}

QVariant fromNode(plist_t node)
{
    if (!node) {
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return QVariant(v != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(static_cast<qint64>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        char* v = nullptr;
        plist_get_string_val(node, &v);
        const QString s = QString::fromUtf8(v);
        free(v);
        return s;
    }
    case PLIST_DATA: {
        char* v = nullptr;
        uint64_t n = 0;
        plist_get_data_val(node, &v, &n);
        QByteArray b(v, static_cast<qsizetype>(n));
        free(v);
        return b;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
            list.append(fromNode(plist_array_get_item(node, i)));
        }
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (true) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key) {
                break;
            }
            map.insert(QString::fromUtf8(key), fromNode(value));
            free(key);
        }
        free(it);
        return map;
    }
    default:
        return {};
    }
}

QVariantMap parseDict(const QByteArray& bytes)
{
    plist_t node = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &node);
    const QVariant value = fromNode(node);
    plist_free(node);
    return value.toMap();
}

// ---- sockets ----

bool readExact(int fd, char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, data + done, static_cast<size_t>(size - done), 0);
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

std::optional<QByteArray> readBytes(int fd, qint64 size)
{
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (!readExact(fd, out.data(), size)) {
        return std::nullopt;
    }
    return out;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

void putLe32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

void putLe64(QByteArray& out, quint64 v)
{
    for (int i = 0; i < 8; ++i) {
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

quint32 le32(const char* p)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<quint8>(p[i]);
    }
    return v;
}

quint64 le64(const char* p)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | static_cast<quint8>(p[i]);
    }
    return v;
}

QByteArray muxPacket(quint32 tag, const QVariantMap& message)
{
    const QByteArray body = toXml(message);
    QByteArray out;
    putLe32(out, static_cast<quint32>(16 + body.size()));
    putLe32(out, 1);
    putLe32(out, 8);
    putLe32(out, tag);
    return out + body;
}

QByteArray framed(const QVariantMap& message)
{
    const QByteArray body = toXml(message);
    QByteArray out;
    const quint32 n = static_cast<quint32>(body.size());
    out.append(static_cast<char>(n >> 24)).append(static_cast<char>(n >> 16)).append(static_cast<char>(n >> 8)).append(static_cast<char>(n));
    return out + body;
}

std::optional<QVariantMap> readFramed(int fd)
{
    char header[4];
    if (!readExact(fd, header, 4)) {
        return std::nullopt;
    }
    const quint32 n = (quint32(quint8(header[0])) << 24) | (quint32(quint8(header[1])) << 16)
        | (quint32(quint8(header[2])) << 8) | quint32(quint8(header[3]));
    if (n == 0 || n > 16 * 1024 * 1024) {
        return std::nullopt;
    }
    const auto body = readBytes(fd, n);
    if (!body) {
        return std::nullopt;
    }
    return parseDict(*body);
}

QByteArray afcPacket(quint64 number, quint64 op, const QByteArray& body, std::optional<quint64> announced = std::nullopt)
{
    QByteArray out("CFA6LPAA", 8);
    putLe64(out, announced.value_or(40 + static_cast<quint64>(body.size())));
    putLe64(out, 40);
    putLe64(out, number);
    putLe64(out, op);
    return out + body;
}

QByteArray status(quint64 code)
{
    QByteArray out;
    putLe64(out, code);
    return out;
}

QVariantMap attachedEntry(const FakeUsbmuxd::Phone& phone)
{
    QVariantMap props{{QStringLiteral("ConnectionType"), QStringLiteral("USB")},
                      {QStringLiteral("DeviceID"), qint64(phone.deviceId)},
                      {QStringLiteral("LocationID"), qint64(0)},
                      {QStringLiteral("SerialNumber"), phone.udid}};
    if (phone.productId != 0) {
        props.insert(QStringLiteral("ProductID"), phone.productId);
    }
    return {{QStringLiteral("DeviceID"), qint64(phone.deviceId)},
            {QStringLiteral("MessageType"), QStringLiteral("Attached")},
            {QStringLiteral("Properties"), props}};
}

} // namespace

struct FakeUsbmuxd::State {
    QString path;
    int listenFd = -1;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    mutable std::mutex lock;
    std::list<std::thread> workers;
    std::set<int> clientFds;
    std::set<int> listenerFds;
    int deviceConnections = 0;

    QList<Phone> phones;
    std::optional<QByteArray> listReply;
    bool stallList = false;
    QString stallService;
    QMap<QString, AfcFault> afcFaults;
    QStringList log;
    QByteArray lastListRequest;

    void record(const QString& entry)
    {
        std::lock_guard<std::mutex> g(lock);
        log.append(entry);
    }

    std::optional<Phone> phoneById(quint32 id)
    {
        std::lock_guard<std::mutex> g(lock);
        for (const Phone& p : std::as_const(phones)) {
            if (p.deviceId == id) {
                return p;
            }
        }
        return std::nullopt;
    }

    std::optional<Phone> phoneByUdid(const QString& udid)
    {
        std::lock_guard<std::mutex> g(lock);
        for (const Phone& p : std::as_const(phones)) {
            if (p.udid == udid) {
                return p;
            }
        }
        return std::nullopt;
    }

    // Holds back an answer until the fake stops or the client hangs up.
    void stall(int fd)
    {
        while (!stopping) {
            pollfd p{fd, POLLIN | POLLRDHUP, 0};
            if (::poll(&p, 1, 50) > 0) {
                char byte;
                if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) || ::recv(fd, &byte, 1, MSG_PEEK) <= 0) {
                    return;
                }
            }
        }
    }

    void serve(int fd);
    void serveLockdown(int fd, const Phone& phone);
    void serveService(int fd, const Phone& phone, const QString& service);
    void serveAfc(int fd, const Phone& phone);
};

namespace {

QString serviceForPort(quint16 port)
{
    static const QStringList names{QStringLiteral("com.apple.mobile.diagnostics_relay"), QStringLiteral("com.apple.crashreportcopymobile"),
                                   QStringLiteral("com.apple.crashreportmover"), QStringLiteral("com.apple.afc")};
    const int index = port - 50000;
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}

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

void FakeUsbmuxd::State::serve(int fd)
{
    while (!stopping) {
        char header[16];
        if (!readExact(fd, header, 16)) {
            return;
        }
        const quint32 length = le32(header);
        const quint32 tag = le32(header + 12);
        if (length < 16 || length > 1024 * 1024) {
            return;
        }
        const auto body = readBytes(fd, length - 16);
        if (!body) {
            return;
        }
        const QVariantMap message = parseDict(*body);
        const QString type = message.value(QStringLiteral("MessageType")).toString();
        record(QStringLiteral("usbmux:") + type);
        const QVariantMap ok{{QStringLiteral("MessageType"), QStringLiteral("Result")}, {QStringLiteral("Number"), 0}};

        if (type == QLatin1String("ListDevices")) {
            std::optional<QByteArray> raw;
            bool stallNow = false;
            QVariantList list;
            {
                std::lock_guard<std::mutex> g(lock);
                lastListRequest = QByteArray(header, 16) + *body;
                raw = listReply;
                stallNow = stallList;
                for (const Phone& p : std::as_const(phones)) {
                    list.append(attachedEntry(p));
                }
            }
            if (stallNow) {
                stall(fd);
                return;
            }
            if (raw) {
                writeAll(fd, *raw);
                return;
            }
            if (!writeAll(fd, muxPacket(tag, {{QStringLiteral("DeviceList"), list}}))) {
                return;
            }
        } else if (type == QLatin1String("Listen")) {
            if (!writeAll(fd, muxPacket(tag, ok))) {
                return;
            }
            QList<Phone> current;
            {
                std::lock_guard<std::mutex> g(lock);
                current = phones;
                listenerFds.insert(fd);
            }
            for (const Phone& p : current) {
                writeAll(fd, muxPacket(0, attachedEntry(p)));
            }
            char byte;
            while (::recv(fd, &byte, 1, 0) > 0) {
            }
            std::lock_guard<std::mutex> g(lock);
            listenerFds.erase(fd);
            return;
        } else if (type == QLatin1String("ReadPairRecord")) {
            const auto phone = phoneByUdid(message.value(QStringLiteral("PairRecordID")).toString());
            if (!phone || !phone->paired) {
                writeAll(fd, muxPacket(tag, {{QStringLiteral("MessageType"), QStringLiteral("Result")}, {QStringLiteral("Number"), 2}}));
                continue;
            }
            const QVariantMap record{{QStringLiteral("HostID"), QStringLiteral("FAKE-HOST-ID")},
                                     {QStringLiteral("SystemBUID"), QStringLiteral("FAKE-BUID")},
                                     {QStringLiteral("HostCertificate"), QByteArray("cert")},
                                     {QStringLiteral("HostPrivateKey"), QByteArray("key")},
                                     {QStringLiteral("RootCertificate"), QByteArray("root")},
                                     {QStringLiteral("RootPrivateKey"), QByteArray("rootkey")},
                                     {QStringLiteral("DeviceCertificate"), QByteArray("device")}};
            writeAll(fd, muxPacket(tag, {{QStringLiteral("PairRecordData"), toXml(record)}}));
        } else if (type == QLatin1String("ReadBUID")) {
            writeAll(fd, muxPacket(tag, {{QStringLiteral("BUID"), QStringLiteral("FAKE-BUID")}}));
        } else if (type == QLatin1String("Connect")) {
            const auto phone = phoneById(static_cast<quint32>(message.value(QStringLiteral("DeviceID")).toLongLong()));
            const quint16 port = ntohs(static_cast<quint16>(message.value(QStringLiteral("PortNumber")).toLongLong()));
            if (!phone) {
                writeAll(fd, muxPacket(tag, {{QStringLiteral("MessageType"), QStringLiteral("Result")}, {QStringLiteral("Number"), 3}}));
                return;
            }
            if (!writeAll(fd, muxPacket(tag, ok))) {
                return;
            }
            {
                std::lock_guard<std::mutex> g(lock);
                ++deviceConnections;
            }
            if (port == kLockdownPort) {
                serveLockdown(fd, *phone);
            } else {
                serveService(fd, *phone, serviceForPort(port));
            }
            std::lock_guard<std::mutex> g(lock);
            --deviceConnections;
            return;
        } else {
            writeAll(fd, muxPacket(tag, ok));
        }
    }
}

void FakeUsbmuxd::State::serveLockdown(int fd, const Phone& phone)
{
    while (!stopping) {
        const auto request = readFramed(fd);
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
        if (!writeAll(fd, framed(reply))) {
            return;
        }
    }
}

void FakeUsbmuxd::State::serveService(int fd, const Phone& phone, const QString& service)
{
    bool stallNow = false;
    {
        std::lock_guard<std::mutex> g(lock);
        stallNow = service == stallService;
    }
    if (service == QLatin1String("com.apple.mobile.diagnostics_relay")) {
        while (!stopping) {
            const auto request = readFramed(fd);
            if (!request) {
                return;
            }
            const QString name = request->value(QStringLiteral("Request")).toString();
            record(QStringLiteral("diag:") + name);
            if (stallNow) {
                stall(fd);
                return;
            }
            if (!phone.diagnostics.contains(name)) {
                return;
            }
            const QVariant reply = phone.diagnostics.value(name);
            const QByteArray body = toXml(reply);
            QByteArray out;
            const quint32 n = static_cast<quint32>(body.size());
            out.append(static_cast<char>(n >> 24)).append(static_cast<char>(n >> 16)).append(static_cast<char>(n >> 8)).append(static_cast<char>(n));
            if (!writeAll(fd, out + body)) {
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

void FakeUsbmuxd::State::serveAfc(int fd, const Phone& phone)
{
    QMap<quint64, QPair<QString, qint64>> open; // handle -> (path, offset)
    quint64 nextHandle = 7;
    while (!stopping) {
        char header[40];
        if (!readExact(fd, header, 40)) {
            return;
        }
        const quint64 entire = le64(header + 8);
        const quint64 number = le64(header + 24);
        const quint64 op = le64(header + 32);
        if (std::memcmp(header, "CFA6LPAA", 8) != 0 || entire < 40 || entire > 1024 * 1024) {
            return;
        }
        const auto payload = readBytes(fd, static_cast<qint64>(entire - 40));
        if (!payload) {
            return;
        }
        QByteArray reply;
        if (op == 0x03) {
            QString dir = QString::fromUtf8(payload->constData());
            record(QStringLiteral("afc:readdir ") + dir);
            if (!dir.endsWith(QLatin1Char('/'))) {
                dir += QLatin1Char('/');
            }
            QStringList names;
            for (auto it = phone.files.cbegin(); it != phone.files.cend(); ++it) {
                if (!it.key().startsWith(dir)) {
                    continue;
                }
                const QString rest = it.key().mid(dir.size());
                const QString name = rest.section(QLatin1Char('/'), 0, 0);
                if (!name.isEmpty() && !names.contains(name)) {
                    names.append(name);
                }
            }
            if (names.isEmpty() && dir != QLatin1String("/")) {
                reply = afcPacket(number, 0x01, status(8));
            } else {
                QByteArray body(".\0..\0", 5);
                for (const QString& name : std::as_const(names)) {
                    body += name.toUtf8();
                    body += '\0';
                }
                reply = afcPacket(number, 0x02, body);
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
                reply = afcPacket(number, 0x01, status(8));
            } else {
                const quint64 handle = nextHandle++;
                open.insert(handle, {path, 0});
                QByteArray body;
                putLe64(body, handle);
                reply = afcPacket(number, 0x0E, body);
            }
        } else if (op == 0x0F) {
            const quint64 handle = le64(payload->constData());
            const quint64 wanted = le64(payload->constData() + 8);
            const auto file = open.value(handle);
            record(QStringLiteral("afc:read ") + file.first);
            AfcFault fault = AfcFault::None;
            {
                std::lock_guard<std::mutex> g(lock);
                fault = afcFaults.value(file.first, AfcFault::None);
            }
            const QByteArray data = phone.files.value(file.first).mid(file.second, static_cast<qsizetype>(wanted));
            open[handle].second += data.size();
            switch (fault) {
            case AfcFault::StatusOnRead:
                reply = afcPacket(number, 0x01, status(1));
                break;
            case AfcFault::Truncate:
                writeAll(fd, afcPacket(number, 0x02, data).left(40 + data.size() / 2));
                return;
            case AfcFault::HugeLength:
                writeAll(fd, afcPacket(number, 0x02, {}, 40 + 9ULL * 1024 * 1024));
                return;
            case AfcFault::Stall:
                stall(fd);
                return;
            default:
                reply = afcPacket(number, 0x02, data);
                break;
            }
        } else if (op == 0x14) {
            open.remove(le64(payload->constData()));
            reply = afcPacket(number, 0x01, status(0));
        } else {
            reply = afcPacket(number, 0x01, status(2));
        }
        if (!writeAll(fd, reply)) {
            return;
        }
    }
}

FakeUsbmuxd::FakeUsbmuxd()
    : m_state(std::make_shared<State>())
{
    State& s = *m_state;
    s.path = QDir::temp().filePath(QStringLiteral("orbel-usbmuxd-%1.sock").arg(QUuid::createUuid().toString(QUuid::Id128).left(12)));
    s.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = s.path.toLocal8Bit();
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ::unlink(path.constData());
    if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s.listenFd, 64) != 0) {
        qFatal("FakeUsbmuxd: cannot listen on %s", path.constData());
    }
    if (::pipe(s.wake) != 0) {
        qFatal("FakeUsbmuxd: no pipe");
    }
    std::shared_ptr<State> state = m_state;
    s.acceptor = std::thread([state] {
        while (!state->stopping) {
            pollfd fds[2] = {{state->listenFd, POLLIN, 0}, {state->wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) <= 0) {
                continue;
            }
            if (fds[1].revents) {
                return;
            }
            const int client = ::accept4(state->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            std::lock_guard<std::mutex> g(state->lock);
            if (state->stopping) {
                ::close(client);
                return;
            }
            state->clientFds.insert(client);
            state->workers.emplace_back([state, client] {
                state->serve(client);
                std::lock_guard<std::mutex> g2(state->lock);
                state->clientFds.erase(client);
                ::shutdown(client, SHUT_RDWR);
                ::close(client);
            });
        }
    });
}

FakeUsbmuxd::~FakeUsbmuxd()
{
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.stopping = true;
        for (const int fd : s.clientFds) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    [[maybe_unused]] const auto written = ::write(s.wake[1], "x", 1);
    s.acceptor.join();
    std::list<std::thread> workers;
    {
        std::lock_guard<std::mutex> g(s.lock);
        workers.swap(s.workers);
    }
    for (std::thread& t : workers) {
        t.join();
    }
    ::close(s.listenFd);
    ::close(s.wake[0]);
    ::close(s.wake[1]);
    ::unlink(s.path.toLocal8Bit().constData());
}

FakeUsbmuxd& FakeUsbmuxd::machine()
{
    // Left running at exit (the library's event thread may still be
    // connected to it); only its socket file is removed.
    struct Machine {
        FakeUsbmuxd* daemon = new FakeUsbmuxd;
        Machine() { qputenv("USBMUXD_SOCKET_ADDRESS", daemon->address().toLocal8Bit()); }
        ~Machine() { ::unlink(daemon->socketPath().toLocal8Bit().constData()); }
    };
    static Machine machine;
    return *machine.daemon;
}

QString FakeUsbmuxd::socketPath() const
{
    return m_state->path;
}

QString FakeUsbmuxd::address() const
{
    return QStringLiteral("UNIX:") + m_state->path;
}

void FakeUsbmuxd::reset(const QList<Phone>& phones)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->phones = phones;
    m_state->listReply.reset();
    m_state->stallList = false;
    m_state->stallService.clear();
    m_state->afcFaults.clear();
    m_state->log.clear();
    m_state->lastListRequest.clear();
}

void FakeUsbmuxd::attach(const Phone& phone)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->phones.append(phone);
    for (const int fd : m_state->listenerFds) {
        writeAll(fd, muxPacket(0, attachedEntry(phone)));
    }
}

void FakeUsbmuxd::detach(const QString& udid)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    for (qsizetype i = 0; i < m_state->phones.size(); ++i) {
        if (m_state->phones.at(i).udid != udid) {
            continue;
        }
        const quint32 id = m_state->phones.at(i).deviceId;
        m_state->phones.removeAt(i);
        for (const int fd : m_state->listenerFds) {
            writeAll(fd, muxPacket(0, {{QStringLiteral("MessageType"), QStringLiteral("Detached")}, {QStringLiteral("DeviceID"), qint64(id)}}));
        }
        return;
    }
}

void FakeUsbmuxd::setListReply(const QByteArray& raw)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->listReply = raw;
}

void FakeUsbmuxd::setStallListDevices(bool stall)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->stallList = stall;
}

void FakeUsbmuxd::setStallService(const QString& service)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->stallService = service;
}

void FakeUsbmuxd::setAfcFault(const QString& path, AfcFault fault)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->afcFaults.insert(path, fault);
}

QStringList FakeUsbmuxd::log() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->log;
}

int FakeUsbmuxd::count(const QString& entry) const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return static_cast<int>(m_state->log.count(entry));
}

QByteArray FakeUsbmuxd::lastListRequest() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->lastListRequest;
}

int FakeUsbmuxd::openDeviceConnections() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->deviceConnections;
}

int FakeUsbmuxd::listeners() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return int(m_state->listenerFds.size());
}

FakeUsbmuxd::Phone FakeUsbmuxd::iphone15Pro(const QString& udid)
{
    Phone phone;
    phone.udid = udid;
    phone.domains.insert(QString(), QVariantMap{
        {QStringLiteral("DeviceName"), QStringLiteral("iPhone de Ana")},
        {QStringLiteral("ProductType"), QStringLiteral("iPhone16,1")},
        {QStringLiteral("ProductVersion"), QStringLiteral("17.5.1")},
        {QStringLiteral("BuildVersion"), QStringLiteral("21F90")},
        {QStringLiteral("InternationalMobileEquipmentIdentity"), QStringLiteral("356789012345678")},
        {QStringLiteral("SerialNumber"), QStringLiteral("F2LXK0ABCDEF")},
        {QStringLiteral("UniqueDeviceID"), udid},
        {QStringLiteral("WiFiAddress"), QStringLiteral("a4:c3:f0:11:22:33")},
        {QStringLiteral("BluetoothAddress"), QStringLiteral("a4:c3:f0:11:22:34")},
        {QStringLiteral("ActivationState"), QStringLiteral("Activated")},
        {QStringLiteral("PasswordProtected"), true},
        {QStringLiteral("DeviceClass"), QStringLiteral("iPhone")},
        {QStringLiteral("HardwareModel"), QStringLiteral("D83AP")},
        {QStringLiteral("RegionInfo"), QStringLiteral("LL/A")},
        {QStringLiteral("CPUArchitecture"), QStringLiteral("arm64e")},
        {QStringLiteral("BasebandVersion"), QStringLiteral("1.60.02")},
        {QStringLiteral("DeviceEnclosureColor"), QStringLiteral("4")},
        {QStringLiteral("ModelNumber"), QStringLiteral("MTUV3")},
    });
    phone.domains.insert(QStringLiteral("com.apple.disk_usage"),
                         QVariantMap{{QStringLiteral("TotalDiskCapacity"), qint64(256000000000LL)}});
    phone.domains.insert(QStringLiteral("com.apple.mobile.battery"),
                         QVariantMap{{QStringLiteral("BatteryCurrentCapacity"), qint64(87)},
                                     {QStringLiteral("BatteryIsCharging"), true}});
    phone.diagnostics.insert(QStringLiteral("GasGauge"),
                             QVariantMap{{QStringLiteral("Status"), QStringLiteral("Success")},
                                         {QStringLiteral("Diagnostics"),
                                          QVariantMap{{QStringLiteral("GasGauge"),
                                                       QVariantMap{{QStringLiteral("CycleCount"), qint64(212)},
                                                                   {QStringLiteral("DesignCapacity"), qint64(3274)},
                                                                   {QStringLiteral("FullChargeCapacity"), qint64(3012)},
                                                                   {QStringLiteral("Voltage"), qint64(4123)},
                                                                   {QStringLiteral("Temperature"), qint64(3050)}}}}}});
    phone.diagnostics.insert(QStringLiteral("NAND"), QVariantMap{{QStringLiteral("Status"), QStringLiteral("Success")}});
    phone.diagnostics.insert(QStringLiteral("WiFi"), QVariantMap{{QStringLiteral("Status"), QStringLiteral("Success")}});
    phone.diagnostics.insert(QStringLiteral("MobileGestalt"),
                             QVariantMap{{QStringLiteral("Status"), QStringLiteral("Success")},
                                         {QStringLiteral("Diagnostics"),
                                          QVariantMap{{QStringLiteral("MobileGestalt"),
                                                       QVariantMap{{QStringLiteral("FrontFacingCamera"), true},
                                                                   {QStringLiteral("RearFacingCamera"), true},
                                                                   {QStringLiteral("DeviceSupportsFaceID"), true},
                                                                   {QStringLiteral("WifiVendor"), QStringLiteral("Apple")}}}}}});
    const QByteArray panic = QByteArray("{\"bug_type\":\"210\",\"timestamp\":\"2024-05-03 17:42:00\"}\n") + QByteArray(400, 'p');
    phone.files.insert(QStringLiteral("/panic-full-2024-05-03-174200.000.ips"), panic);
    phone.files.insert(QStringLiteral("/JetsamEvent-2024-05-02.txt"), QByteArray(200, 'j'));
    phone.files.insert(QStringLiteral("/Retired/panic-base-2024-04-01.ips"), panic);
    return phone;
}

} // namespace orbel::test
