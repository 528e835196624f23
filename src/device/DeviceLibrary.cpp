/*
 * Loads libimobiledevice at run time and wraps its C calls. api() fills one table of function
 * pointers on first use; each operation works on a copy of it and fails quietly when a pointer it
 * needs is null. connect builds a Link, startSession may replace its lockdown client, the two
 * service starters add connections to it, and disconnect releases it all. Separately, subscribe
 * stores a callback that onEvent feeds with arrivals and departures.
 */
#include "device/DeviceLibrary_p.h"

#include "device/DeviceAccess.h"
#include "device/Plist_p.h"

#include <QList>

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/service.h>
#include <plist/plist.h>
#include <usbmuxd.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdlib>
#include <mutex>

namespace orbel::device::library {

// Keeps the library's client type out of the header. The Link owns it and disconnect deletes it,
// so callers must not keep the pointer beyond that.
struct Connection {
    service_client_t client = nullptr;
};

// Owns all the handles opened for one phone. After stopSession lockdown is null, so operations
// that talk through it test it first.
struct Link {
    QString udid;
    idevice_t device = nullptr;
    lockdownd_client_t lockdown = nullptr;
    QList<Connection*> services;
    // Callers of startService get only the descriptor number, so the handle needed for closing is
    // kept here.
    QList<idevice_connection_t> sockets;
};

namespace {

// The symbols, resolved once per run; any may be missing.
struct Api {
    // Null when none of the library names opened; available() tests just this.
    void* handle = nullptr;
    decltype(&idevice_event_subscribe) eventSubscribe = nullptr;
    decltype(&idevice_event_unsubscribe) eventUnsubscribe = nullptr;
    decltype(&idevice_new_with_options) newDevice = nullptr;
    decltype(&idevice_free) freeDevice = nullptr;
    decltype(&idevice_connect) connectPort = nullptr;
    decltype(&idevice_disconnect) disconnectPort = nullptr;
    decltype(&idevice_connection_get_fd) connectionFd = nullptr;
    decltype(&lockdownd_client_new) lockdownNew = nullptr;
    decltype(&lockdownd_client_new_with_handshake) lockdownHandshake = nullptr;
    decltype(&lockdownd_client_free) lockdownFree = nullptr;
    decltype(&lockdownd_get_value) getValue = nullptr;
    decltype(&lockdownd_start_service) startService = nullptr;
    decltype(&lockdownd_service_descriptor_free) descriptorFree = nullptr;
    decltype(&service_client_new) serviceNew = nullptr;
    decltype(&service_client_free) serviceFree = nullptr;
    decltype(&service_send) serviceSend = nullptr;
    decltype(&service_receive_with_timeout) serviceReceive = nullptr;
    decltype(&usbmuxd_read_pair_record) readPairRecord = nullptr;
};

// Guards g_resolved and g_api. It is not recursive, so api() must not be called while it is held.
std::mutex g_apiLock;
bool g_resolved = false;
Api g_api;

template <typename T>
void resolve(void* handle, const char* name, T& target)
{
    // dlsym gives null for a symbol the library lacks, and the has... functions and the operations
    // test for that null.
    target = reinterpret_cast<T>(dlsym(handle, name));
}

// A copy, taken under the lock: a reset (a test's, between phones) clears
// the shared table while a listing on the USB thread may be calling through
// it, and the library stays loaded, so the copy's entries stay callable.
Api api()
{
    std::lock_guard<std::mutex> guard(g_apiLock);
    if (g_resolved) {
        return g_api;
    }
    // Set before loading, so a failed load is remembered too and not tried again until reset().
    g_resolved = true;
    g_api = Api{};
    for (const QString& name : DeviceAccess::settings().libraryNames) {
        // RTLD_NOW binds every symbol at once, so a library that cannot be fully linked fails here
        // and the next name is tried, instead of failing in a later call.
        g_api.handle = dlopen(name.toLocal8Bit().constData(), RTLD_NOW);
        if (g_api.handle) {
            break;
        }
    }
    if (!g_api.handle) {
        return g_api;
    }
    void* h = g_api.handle;
    resolve(h, "idevice_event_subscribe", g_api.eventSubscribe);
    resolve(h, "idevice_event_unsubscribe", g_api.eventUnsubscribe);
    resolve(h, "idevice_new_with_options", g_api.newDevice);
    resolve(h, "idevice_free", g_api.freeDevice);
    resolve(h, "idevice_connect", g_api.connectPort);
    resolve(h, "idevice_disconnect", g_api.disconnectPort);
    resolve(h, "idevice_connection_get_fd", g_api.connectionFd);
    resolve(h, "lockdownd_client_new", g_api.lockdownNew);
    resolve(h, "lockdownd_client_new_with_handshake", g_api.lockdownHandshake);
    resolve(h, "lockdownd_client_free", g_api.lockdownFree);
    resolve(h, "lockdownd_get_value", g_api.getValue);
    resolve(h, "lockdownd_start_service", g_api.startService);
    resolve(h, "lockdownd_service_descriptor_free", g_api.descriptorFree);
    resolve(h, "service_client_new", g_api.serviceNew);
    resolve(h, "service_client_free", g_api.serviceFree);
    resolve(h, "service_send", g_api.serviceSend);
    resolve(h, "service_receive_with_timeout", g_api.serviceReceive);
    // Found through the library's own dependency (libusbmuxd).
    resolve(h, "usbmuxd_read_pair_record", g_api.readPairRecord);
    return g_api;
}

// Set by subscribe and cleared by reset; while it is null, onEvent drops events.
NotifyFn g_notify = nullptr;

void onEvent(const idevice_event_t* event, void*)
{
    // Only USB connections are reported; a phone seen over the network is ignored.
    if (!event || !event->udid || event->conn_type != CONNECTION_USBMUXD || !g_notify) {
        return;
    }
    const QString udid = QString::fromUtf8(event->udid);
    switch (event->event) {
    case IDEVICE_DEVICE_ADD:
        g_notify(udid, 1);
        break;
    case IDEVICE_DEVICE_REMOVE:
        g_notify(udid, 2);
        break;
    case IDEVICE_DEVICE_PAIRED:
        g_notify(udid, 4);
        break;
    // Other event kinds are still passed on, with code 0, and the receiver decides what to do with
    // them.
    default:
        g_notify(udid, 0);
        break;
    }
}

// True only after a successful subscription, so reset cancels nothing that was never started.
bool g_subscribed = false;

} // namespace

bool available()
{
    return api().handle != nullptr;
}

void reset()
{
    // api() returns a copy, and this reference keeps it alive to the end of the function, even
    // after g_api is cleared below.
    const Api& a = api();
    if (g_subscribed && a.eventUnsubscribe) {
        a.eventUnsubscribe();
    }
    // Taken only now because api() above locks the same mutex, and holding it earlier would
    // deadlock. Unsubscribing comes before the callback and the table are cleared.
    std::lock_guard<std::mutex> guard(g_apiLock);
    g_subscribed = false;
    g_notify = nullptr;
    g_resolved = false;
    g_api = Api{};
}

bool hasSubscribe() { return api().eventSubscribe; }
// The two free functions count as part of connecting, since without them the handles could not be
// released.
bool hasConnect() { return api().newDevice && api().lockdownNew && api().freeDevice && api().lockdownFree; }
bool hasIsPaired() { return api().readPairRecord; }
// Same test as hasIsPaired, because validatePairing does no more than read the pair record.
bool hasValidatePairing() { return api().readPairRecord; }
bool hasStartSession() { return api().lockdownHandshake; }
bool hasStopSession() { return api().lockdownFree; }
bool hasDisconnect() { return api().freeDevice; }
bool hasCopyValue() { return api().getValue; }
// Here the library's service client carries the data; hasStartService covers the way that yields a
// plain socket instead.
bool hasSecureStartService()
{
    return api().startService && api().serviceNew && api().serviceFree && api().descriptorFree;
}
bool hasStartService()
{
    return api().startService && api().connectPort && api().disconnectPort && api().connectionFd && api().descriptorFree;
}
bool hasServiceConnection() { return api().serviceSend && api().serviceReceive; }

void subscribe(NotifyFn callback)
{
    const Api& a = api();
    if (!a.eventSubscribe) {
        return;
    }
    // Stored before subscribing, so that an event arriving during the call already finds its
    // receiver.
    g_notify = callback;
    g_subscribed = a.eventSubscribe(&onEvent, nullptr) == IDEVICE_E_SUCCESS;
}

int connect(const QString& udid, Link*& link)
{
    link = nullptr;
    const Api a = api();
    if (!a.newDevice || !a.lockdownNew || !a.freeDevice || !a.lockdownFree || udid.isEmpty()) {
        return -1;
    }
    idevice_t device = nullptr;
    // Looks the phone up over USB only. The temporary UTF-8 text lives until the call returns.
    if (a.newDevice(&device, udid.toUtf8().constData(), IDEVICE_LOOKUP_USBMUX) != IDEVICE_E_SUCCESS || !device) {
        return -1;
    }
    lockdownd_client_t lockdown = nullptr;
    // A plain client without a handshake, which needs no pairing. If it fails, the device handle
    // must be freed here, as no Link owns it yet.
    if (a.lockdownNew(device, &lockdown, "orbelpos") != LOCKDOWN_E_SUCCESS || !lockdown) {
        a.freeDevice(device);
        return -1;
    }
    link = new Link{udid, device, lockdown, {}, {}};
    return 0;
}

int isPaired(Link* link)
{
    const Api& a = api();
    if (!link || !a.readPairRecord) {
        return 0;
    }
    // Starts as null so that the free below does no harm when the read fails. On success the
    // buffer belongs to this function.
    char* data = nullptr;
    uint32_t size = 0;
    const int result = a.readPairRecord(link->udid.toUtf8().constData(), &data, &size);
    std::free(data);
    // Gives 1 only for a record that was read and is not empty. The phone itself is not asked.
    return result == 0 && size > 0 ? 1 : 0;
}

void validatePairing(Link* link)
{
    // The pairing is checked again by the session start; here only that a
    // pair record is there (the result is not used by the callers).
    isPaired(link);
}

void startSession(Link* link)
{
    const Api& a = api();
    if (!link || !a.lockdownHandshake) {
        return;
    }
    // The session runs on a lockdown client of its own; the plain one is
    // kept when the phone refuses the session, so values stay readable.
    lockdownd_client_t session = nullptr;
    if (a.lockdownHandshake(link->device, &session, "orbelpos") == LOCKDOWN_E_SUCCESS && session) {
        // The old client is freed only once the new one exists, so a refused session leaves the
        // Link usable.
        a.lockdownFree(link->lockdown);
        link->lockdown = session;
    }
}

void stopSession(Link* link)
{
    const Api& a = api();
    if (!link || !link->lockdown || !a.lockdownFree) {
        return;
    }
    // Freeing the client stops its session with the phone.
    a.lockdownFree(link->lockdown);
    // Keeps disconnect from freeing the client a second time, and makes getValue and the service
    // starters refuse from here on.
    link->lockdown = nullptr;
}

void disconnect(Link* link)
{
    if (!link) {
        return;
    }
    const Api& a = api();
    // Services and sockets go first, then the lockdown client, then the device handle they were
    // all opened on.
    for (Connection* connection : std::as_const(link->services)) {
        if (a.serviceFree) {
            a.serviceFree(connection->client);
        }
        delete connection;
    }
    for (idevice_connection_t socket : std::as_const(link->sockets)) {
        if (a.disconnectPort) {
            // This also ends the descriptor that startService gave out, so it must not be used
            // after disconnect.
            a.disconnectPort(socket);
        }
    }
    if (link->lockdown && a.lockdownFree) {
        a.lockdownFree(link->lockdown);
    }
    if (link->device && a.freeDevice) {
        a.freeDevice(link->device);
    }
    delete link;
}

std::optional<QVariant> getValue(Link* link, const QString& domain, const QString& key)
{
    const Api& a = api();
    if (!link || !link->lockdown || !a.getValue) {
        return std::nullopt;
    }
    plist_t node = nullptr;
    // Named variables keep the UTF-8 bytes alive while the library reads them. An empty domain is
    // passed as null, which asks for the phone's general values.
    const QByteArray d = domain.toUtf8();
    const QByteArray k = key.toUtf8();
    if (a.getValue(link->lockdown, domain.isEmpty() ? nullptr : d.constData(), k.constData(), &node) != LOCKDOWN_E_SUCCESS
        || !node) {
        if (node) {
            plist_free(node);
        }
        return std::nullopt;
    }
    // Through the XML form, so one reader turns every property list into values.
    char* xml = nullptr;
    uint32_t length = 0;
    // The value travels as the only item of an array, so a single text or number also has a
    // container around it. The array takes over the node, and freeing the array frees both.
    plist_t wrapper = plist_new_array();
    plist_array_append_item(wrapper, node);
    plist_to_xml(wrapper, &xml, &length);
    plist_free(wrapper);
    // Copies the XML, so the library's buffer can be freed before parsing.
    const QByteArray bytes(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    const auto parsed = plist::parse(bytes);
    if (!parsed || parsed->typeId() != QMetaType::QVariantList || parsed->toList().isEmpty()) {
        return std::nullopt;
    }
    return parsed->toList().first();
}

// Gives back the UDID passed to connect, without asking the phone; empty for a null link.
QString deviceIdentifier(Link* link)
{
    return link ? link->udid : QString();
}

int secureStartService(Link* link, const QString& service, Connection*& connection)
{
    connection = nullptr;
    const Api& a = api();
    if (!link || !link->lockdown || !hasSecureStartService()) {
        return -1;
    }
    lockdownd_service_descriptor_t descriptor = nullptr;
    if (a.startService(link->lockdown, service.toUtf8().constData(), &descriptor) != LOCKDOWN_E_SUCCESS || !descriptor) {
        return -1;
    }
    service_client_t client = nullptr;
    const service_error_t made = a.serviceNew(link->device, descriptor, &client);
    // Freed before the result is checked, so the failure path does not leak it.
    a.descriptorFree(descriptor);
    if (made != SERVICE_E_SUCCESS || !client) {
        return -1;
    }
    connection = new Connection{client};
    // From here the Link owns the connection and disconnect will close it.
    link->services.append(connection);
    return 0;
}

int startService(Link* link, const QString& service, int& socket)
{
    socket = 0;
    const Api& a = api();
    if (!link || !link->lockdown || !hasStartService()) {
        return -1;
    }
    lockdownd_service_descriptor_t descriptor = nullptr;
    if (a.startService(link->lockdown, service.toUtf8().constData(), &descriptor) != LOCKDOWN_E_SUCCESS || !descriptor) {
        return -1;
    }
    idevice_connection_t plain = nullptr;
    const idevice_error_t made = a.connectPort(link->device, descriptor->port, &plain);
    a.descriptorFree(descriptor);
    if (made != IDEVICE_E_SUCCESS || !plain) {
        return -1;
    }
    // Recorded before the descriptor is asked for, so that a failure below still gets the
    // connection closed at disconnect.
    link->sockets.append(plain);
    int fd = -1;
    // 0 is refused as well, because callers take 0 to mean no socket.
    if (a.connectionFd(plain, &fd) != IDEVICE_E_SUCCESS || fd <= 0) {
        return -1;
    }
    // A silent service fails instead of blocking its caller for ever.
    const int ms = DeviceAccess::settings().serviceTimeoutMs;
    // Splits milliseconds into seconds and microseconds: 30000 gives 30 and 0, 1500 gives 1 and
    // 500000.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    socket = fd;
    return 0;
}

qint64 serviceSend(Connection* connection, const char* data, qint64 size)
{
    const Api& a = api();
    // The upper limit keeps the size from being cut by the cast to uint32_t.
    if (!connection || !a.serviceSend || size < 0 || size > 0x7FFFFFFF) {
        return -1;
    }
    uint32_t sent = 0;
    if (a.serviceSend(connection->client, data, static_cast<uint32_t>(size), &sent) != SERVICE_E_SUCCESS) {
        return -1;
    }
    return sent;
}

qint64 serviceReceive(Connection* connection, char* data, qint64 size)
{
    const Api& a = api();
    if (!connection || !a.serviceReceive || size < 0 || size > 0x7FFFFFFF) {
        return -1;
    }
    uint32_t received = 0;
    const service_error_t result = a.serviceReceive(connection->client, data, static_cast<uint32_t>(size), &received,
                                                    static_cast<unsigned>(DeviceAccess::settings().serviceTimeoutMs));
    // Bytes that came in before an error are still handed over: 10 of 16 gives 10. Only an error
    // with no bytes at all gives -1.
    if (result != SERVICE_E_SUCCESS && received == 0) {
        return -1;
    }
    return received;
}

} // namespace orbel::device::library
