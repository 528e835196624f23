/*
 * Holds the process-wide access settings, created on first use, and works out the usbmuxd socket
 * path from the environment.
 */
#include "device/DeviceAccess.h"

DeviceAccess& DeviceAccess::settings()
{
    static DeviceAccess instance;
    return instance;
}

QString DeviceAccess::usbmuxdSocketPath()
{
    const QString address = qEnvironmentVariable("USBMUXD_SOCKET_ADDRESS");
    if (address.startsWith(QLatin1String("UNIX:"))) {
        return address.mid(5);
    }
    return QStringLiteral("/var/run/usbmuxd");
}
