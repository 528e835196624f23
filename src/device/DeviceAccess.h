#pragma once

#include <QString>
#include <QStringList>

// Where the bridge looks for the device library, the usbmuxd socket and the
// tools, and how long it waits. The defaults are the production values;
// tests point them at fakes. Change them only while no phone call runs.
struct DeviceAccess {
    // Library names tried with dlopen, in order.
    QStringList libraryNames{QStringLiteral("libimobiledevice-1.0.so.6"), QStringLiteral("libimobiledevice-1.0.so")};
    // Folders searched for the tools, in order.
    QStringList toolFolders{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")};
    // A silent usbmuxd fails after this long.
    int usbmuxdTimeoutMs = 5000;
    // A silent device service fails after this long.
    int serviceTimeoutMs = 30000;
    // A tool still running after this long is killed and counts as failed.
    int toolTimeoutMs = 30000;

    static DeviceAccess& settings();
    // The usbmuxd socket: the "UNIX:" address of USBMUXD_SOCKET_ADDRESS
    // (which the device library follows too), else "/var/run/usbmuxd".
    static QString usbmuxdSocketPath();
    // Forgets the opened library, the subscription and the remembered
    // devices, so that the next call starts as in a new run (tests).
    static void resetProbeState();
};
