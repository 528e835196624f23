#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// The device library (libimobiledevice) opened with dlopen and looked up by
// symbol name, wrapped in the operations the bridge's call order is written
// against. A device is held by its UDID: every connect looks it up afresh,
// so a phone that has left simply fails to connect.
namespace orbel::device::library {

struct Link;       // one connected device (its lockdown client and services)
struct Connection; // one started service connection

// Whether the library opened (first use only; DeviceAccess::resetProbeState
// forgets it).
bool available();
void reset();

// Presence of each operation: its symbols were all found.
bool hasSubscribe();
bool hasConnect();
bool hasIsPaired();
bool hasValidatePairing();
bool hasStartSession();
bool hasStopSession();
bool hasDisconnect();
bool hasCopyValue();
bool hasSecureStartService();
bool hasStartService();
bool hasServiceConnection();

// Arrival (1 or 4), departure (2) notifications with the device's UDID.
using NotifyFn = void (*)(const QString& udid, unsigned code);
void subscribe(NotifyFn callback);

// 0 when connected; `link` is then owned by the caller until disconnect().
int connect(const QString& udid, Link*& link);
int isPaired(Link* link);
void validatePairing(Link* link);
void startSession(Link* link);
void stopSession(Link* link);
// Closes everything of the link (services, lockdown, device) and frees it.
void disconnect(Link* link);
std::optional<QVariant> getValue(Link* link, const QString& domain, const QString& key);
QString deviceIdentifier(Link* link);

// 0 with a connection (owned by the link, closed at disconnect).
int secureStartService(Link* link, const QString& service, Connection*& connection);
// 0 with a socket above 0 (owned by the link, closed at disconnect).
int startService(Link* link, const QString& service, int& socket);

// Byte counts as the library reports them; -1 on failure, 0 on a timeout.
qint64 serviceSend(Connection* connection, const char* data, qint64 size);
qint64 serviceReceive(Connection* connection, char* data, qint64 size);

} // namespace orbel::device::library
