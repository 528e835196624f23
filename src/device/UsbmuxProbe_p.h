#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The attached devices as usbmuxd lists them, asked over its Unix socket
// directly. Blocking; a silent daemon fails after the usbmuxd time limit.
namespace UsbmuxProbe {

struct Item {
    QString udid;
    QString name;  // always "iPhone"
    QString model; // "USB 12A8", or empty without a product id
};

// Empty on every failure.
QList<Item> devices();
// The exact ListDevices message written to the daemon.
QByteArray listDevicesMessage();

} // namespace UsbmuxProbe
