#pragma once

#include "device/PanicLogs.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QTimer;

// Watches USB for an attached iPhone and publishes which one it is. The
// listing runs on the USB bridge's worker (it blocks), one scan at a time;
// its result is applied on the main thread. A refresh that finds the same
// phone publishes nothing. Main thread only.
class PanicUSBMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString signature READ signature NOTIFY signatureChanged)

public:
    // One look at the bridge's device list.
    struct Reading {
        bool connected = false;
        std::optional<QString> name;
        std::optional<QString> serial;
        std::optional<QString> model;
    };

    explicit PanicUSBMonitor(QObject* parent = nullptr);
    ~PanicUSBMonitor() override;

    static constexpr int kIntervalMs = 1200;

    bool connected() const { return m_connected; }
    const std::optional<QString>& deviceName() const { return m_deviceName; }
    QString modelLabel() const { return m_modelLabel; }
    const std::optional<QString>& serial() const { return m_serial; }
    // The UDID while connected, else empty; changes exactly when another
    // phone (or none) becomes the attached one.
    QString signature() const { return m_signature; }
    // The last four characters of the UDID, or "USB" when shorter.
    QString serialSuffix() const;
    // Whether the polling timer runs.
    bool isRunning() const;

    // Refreshes at once, then every 1.2 s. A running timer is stopped first,
    // so one timer polls however often start() is called.
    void start();
    void stop();

    // Turns a device listing into a reading: the first phone, if any.
    static Reading readingOf(const QList<struct ConnectedDevice>& devices);
    // Publishes a reading as a refresh does (tests drive it directly).
    void apply(const Reading& reading);

    // One panic log: file name and whole text.
    using Pulled = PanicLogs::Pulled;
    static bool isMacHostLog(QStringView text) { return PanicLogs::isMacHostLog(text); }
    static bool isIOSPanicLog(QStringView text) { return PanicLogs::isIOSPanicLog(text); }
    // The iPhone panic logs of the attached phone (its crash-report service,
    // else the crash-report tool), else of the local folder of synced logs,
    // newest name first. Runs off the main thread; never fails. `folder`
    // replaces the local folder (tests).
    static QCoro::Task<QList<Pulled>> pullLogs(QString folder = {});

Q_SIGNALS:
    // Any published field changed; signature is assigned last.
    void changed();
    void signatureChanged();

private:
    void refresh();

    bool m_connected = false;
    std::optional<QString> m_deviceName;
    QString m_modelLabel;
    std::optional<QString> m_serial;
    QString m_signature;
    QTimer* m_timer = nullptr;
    bool m_scanning = false;
};
