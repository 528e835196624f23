#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace orbel::test {

// A usbmuxd daemon with phones behind it, on a temporary Unix socket: real
// usbmuxd framing, lockdown (sessions without SSL), the diagnostics relay and
// AFC crash-report services, all with real property lists. The device
// library and the program's own usbmuxd probe both talk to it when
// USBMUXD_SOCKET_ADDRESS is its address(). Faults on demand. Thread-safe;
// every connection is served on a thread of its own.
class FakeUsbmuxd {
public:
    struct Phone {
        quint32 deviceId = 1;
        QString udid;
        qint64 productId = 0x12A8; // 0: no ProductID in the listing
        bool paired = true;
        // Lockdown values by domain ("" is the default domain).
        QMap<QString, QVariantMap> domains;
        // Diagnostics relay replies by request name ("GasGauge", "NAND",
        // "WiFi", "MobileGestalt"); a missing name closes the connection.
        QMap<QString, QVariant> diagnostics;
        // Services that start, in any order.
        QStringList services{QStringLiteral("com.apple.mobile.diagnostics_relay"),
                             QStringLiteral("com.apple.crashreportcopymobile")};
        // AFC files of the crash-report services by absolute path.
        QMap<QString, QByteArray> files;
    };

    enum class AfcFault {
        None,
        StatusOnOpen, // an error status (code 8) instead of a handle
        StatusOnRead, // an error status (code 1) instead of data
        Truncate,     // announces the whole chunk, sends half, closes
        HugeLength,   // announces 9 MiB and closes
        Stall,        // never answers
    };

    FakeUsbmuxd();
    ~FakeUsbmuxd();

    // The machine's usbmuxd for the whole test program: made on first use,
    // when USBMUXD_SOCKET_ADDRESS starts to name it, and never taken down, as
    // the system's daemon stays at its one address while the program runs;
    // tests reset() it to the phones they need, or none. Not one per suite:
    // once one was gone while the address still named it, the device
    // library's next subscription never connected (its event thread waits
    // for /var/run/usbmuxd to appear instead), and tearing that subscription
    // down shut and closed the number the library kept from its last listen
    // socket, by then another file of the program (the next fake's socket,
    // say), so that a phone's arrival went unheard.
    static FakeUsbmuxd& machine();
    FakeUsbmuxd(const FakeUsbmuxd&) = delete;
    FakeUsbmuxd& operator=(const FakeUsbmuxd&) = delete;

    QString socketPath() const;
    // "UNIX:" + socketPath(), the form USBMUXD_SOCKET_ADDRESS takes.
    QString address() const;

    // Replaces the phones, their faults and the log.
    void reset(const QList<Phone>& phones = {});
    void attach(const Phone& phone);
    void detach(const QString& udid);

    // Raw bytes sent as the whole answer to ListDevices (then closed).
    void setListReply(const QByteArray& raw);
    void setStallListDevices(bool stall);
    void setStallService(const QString& service);
    void setAfcFault(const QString& path, AfcFault fault);

    // What happened: "usbmux:ListDevices", "lockdown:GetValue domain/key",
    // "lockdown:StartSession", "lockdown:StopSession", "service:name",
    // "diag:GasGauge", "afc:open /path", ...
    QStringList log() const;
    int count(const QString& entry) const;
    // The bytes of the last ListDevices request as received.
    QByteArray lastListRequest() const;
    // Lockdown and service connections still open.
    int openDeviceConnections() const;
    // Clients subscribed to attach and detach notices.
    int listeners() const;

    static Phone iphone15Pro(const QString& udid = QStringLiteral("00008130-001A2B3C4D5E6F70"));

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace orbel::test
