/*
 * Opens a Unix socket, accepts clients on one thread and hands each to a worker thread that runs
 * State::serve(). Tests change the phones and faults through the setters while those workers read
 * them, so that data is guarded by the lock of the shared State. attach() and detach() also push
 * notices to the subscribed sockets straight from the calling thread. Stopping follows a fixed
 * order: mark the state as stopping, shut the client sockets, wake and join the acceptor, join the
 * workers, then close the descriptors.
 */
#include "support/FakeUsbmuxd.h"
#include "support/FakeUsbmuxdState.h"
#include "support/FakeUsbmuxdWire.h"

#include <QDir>
#include <QUuid>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <list>
#include <mutex>
#include <thread>

namespace orbel::test {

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
    // The acceptor polls without a timeout, so the flag alone would not stop it. A byte in this
    // pipe does; it is never read, so the pipe stays readable.
    if (::pipe(s.wake) != 0) {
        qFatal("FakeUsbmuxd: no pipe");
    }
    // The threads hold their own reference to the state, not to this object, so the state lives as
    // long as the last of them.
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
            // The destructor sets stopping and walks clientFds under this lock. A client accepted
            // meanwhile is either in the set before that walk and gets shut down, or is closed
            // here; otherwise its worker could block in a read and the join would hang.
            if (state->stopping) {
                ::close(client);
                return;
            }
            state->clientFds.insert(client);
            state->workers.emplace_back([state, client] {
                state->serve(client);
                // Removing the number and closing it happen under one lock. Otherwise the
                // destructor could shut down a descriptor that the system had already given to
                // another file.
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
        // Shutting down, rather than closing, makes a worker's blocked read return while the
        // number stays the worker's own to close.
        for (const int fd : s.clientFds) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    [[maybe_unused]] const auto written = ::write(s.wake[1], "x", 1);
    s.acceptor.join();
    // The list is moved out and joined without the lock, because each worker takes the lock once
    // more before it ends. The acceptor has been joined by now, so the list can no longer grow.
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
        // The member is set before the constructor body runs, so the variable names a socket that
        // already listens.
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

// Sends no notices and closes no connection: a client already subscribed hears nothing of the new
// phones, and one connected to a phone keeps its own copy. The subscriber set and the connection
// count stay, since they describe live sockets.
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
    // The list and the notices change under one lock, which Listen also takes to copy the phones
    // and subscribe. A new client therefore learns of this phone once, from the copy or from the
    // notice.
    for (const int fd : m_state->listenerFds) {
        usbmux::writeAll(fd, usbmux::muxPacket(0, usbmux::attachedEntry(phone)));
    }
}

void FakeUsbmuxd::detach(const QString& udid)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    for (qsizetype i = 0; i < m_state->phones.size(); ++i) {
        if (m_state->phones.at(i).udid != udid) {
            continue;
        }
        // The notice carries only the device id, so it is read before the phone is removed. Only
        // the first phone with this udid goes; an unknown udid sends nothing.
        const quint32 id = m_state->phones.at(i).deviceId;
        m_state->phones.removeAt(i);
        for (const int fd : m_state->listenerFds) {
            usbmux::writeAll(fd, usbmux::muxPacket(0, {{QStringLiteral("MessageType"), QStringLiteral("Detached")}, {QStringLiteral("DeviceID"), qint64(id)}}));
        }
        return;
    }
}

// An empty array still counts as a reply: the client then gets no bytes and a closed connection.
// Only reset() goes back to the real list.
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

// Looked up at each open and read, so a fault also reaches a file that is already open. A second
// call for the same path replaces the first, and None lifts it.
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

// Matches whole entries, not prefixes: a lookup of DeviceName in the default domain is logged as
// "lockdown:GetValue /DeviceName".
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

// Each phone made here has deviceId 1. To attach two at once, give one another id, since Connect
// takes the first phone whose id matches.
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
    // A listing of the root shows this one only as the folder Retired; the file appears when that
    // folder is read.
    phone.files.insert(QStringLiteral("/Retired/panic-base-2024-04-01.ips"), panic);
    return phone;
}

} // namespace orbel::test
