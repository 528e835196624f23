/*
 * Polls the device listing on a timer and publishes the first listed phone through properties and
 * two signals. A timer tick starts a coroutine that awaits the listing, reduces it to a reading
 * and hands that to apply(), which emits only when a published field differs. Pulling logs is a
 * separate static path that touches none of this state.
 */
#include "PanicUSBMonitor.h"

#include "core/ConnectedDevice.h"
#include "device/DeviceService.h"

#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

PanicUSBMonitor::PanicUSBMonitor(QObject* parent)
    : QObject(parent)
{
}

PanicUSBMonitor::~PanicUSBMonitor() = default;

QString PanicUSBMonitor::serialSuffix() const
{
    const QString s = m_serial.value_or(QString());
    // A missing serial counts as empty and gives "USB"; one ending in "-00AB12" gives "AB12".
    return s.size() < 4 ? QStringLiteral("USB") : s.right(4);
}

bool PanicUSBMonitor::isRunning() const
{
    return m_timer && m_timer->isActive();
}

void PanicUSBMonitor::start()
{
    stop();
    refresh();
    m_timer = new QTimer(this);
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &PanicUSBMonitor::refresh);
    m_timer->start();
}

void PanicUSBMonitor::stop()
{
    if (m_timer) {
        m_timer->stop();
        // Deferred deletion lets a slot run by this very timer call stop(). Clearing the pointer
        // makes a second stop() do nothing.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

PanicUSBMonitor::Reading PanicUSBMonitor::readingOf(const QList<ConnectedDevice>& devices)
{
    if (devices.isEmpty())
        return {};
    const ConnectedDevice& first = devices.first();
    return Reading{true, first.name, first.udid, first.model};
}

void PanicUSBMonitor::refresh()
{
    // A slow listing must not pile up scans behind it.
    if (m_scanning)
        return;
    m_scanning = true;
    // The monitor may be destroyed while the listing is awaited. The pointer goes in as a
    // parameter because parameters live in the coroutine's frame, whereas captures would die with
    // the temporary lambda.
    QPointer<PanicUSBMonitor> self(this);
    [](QPointer<PanicUSBMonitor> self) -> QCoro::Task<> {
        const QList<ConnectedDevice> devices = co_await DeviceService::shared().listedDevicesAsync();
        if (!self)
            co_return;
        // Cleared before apply(), so a slot that answers changed() with start() gets its immediate
        // scan.
        self->m_scanning = false;
        self->apply(readingOf(devices));
    }(self);
}

void PanicUSBMonitor::apply(const Reading& r)
{
    const bool connected = r.connected;
    // A nameless phone is published as "iPhone", so an absent name means that no phone is
    // attached.
    const std::optional<QString> name = connected ? std::optional<QString>(r.name.value_or(QStringLiteral("iPhone")))
                                                  : std::nullopt;
    const QString model = connected ? r.model.value_or(QString()) : QString();
    const std::optional<QString> serial = r.serial;
    const QString signature = connected ? r.serial.value_or(QString()) : QString();
    if (connected == m_connected && name == m_deviceName && model == m_modelLabel && serial == m_serial
        && signature == m_signature)
        return;
    // Compared before m_signature is overwritten. Both signals wait until every field is assigned,
    // so slots read one consistent phone.
    const bool signatureMoved = signature != m_signature;
    m_connected = connected;
    m_deviceName = name;
    m_modelLabel = model;
    m_serial = serial;
    m_signature = signature;
    Q_EMIT changed();
    if (signatureMoved)
        Q_EMIT signatureChanged();
}

QCoro::Task<QList<PanicUSBMonitor::Pulled>> PanicUSBMonitor::pullLogs(QString folder)
{
    const QList<PanicIPhoneBridge::CrashLog> copied = co_await DeviceService::shared().pullCrashLogsAsync();
    QList<Pulled> logs;
    logs.reserve(copied.size());
    for (const auto& log : copied)
        logs.append(Pulled{log.name, log.content});
    const QString where = folder.isEmpty() ? PanicLogs::mobileDeviceFolder() : folder;
    co_return co_await PanicLogs::finishPullAsync(std::move(logs), where);
}
