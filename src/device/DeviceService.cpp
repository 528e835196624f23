#include "device/DeviceService.h"

#include "device/MobileDeviceProbe_p.h"

#include "core/ConnectedDevice.h"
#include "core/DeviceExamData.h"

#include <QCoreApplication>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace {

// One worker for everything that talks to a phone: the bridge works on one
// device at a time and its calls block.
QThreadPool* g_usbPool = nullptr;

// A phone call still running when the program ends must finish before the
// application object and the statics go (tools are killed after 30 s).
void finishUsbWork()
{
    if (g_usbPool)
        g_usbPool->waitForDone(35000);
}

QThreadPool& usbPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("orbel-usb"));
        g_usbPool = p;
        qAddPostRoutine(&finishUsbWork);
        return p;
    }();
    return *pool;
}

} // namespace

DeviceService& DeviceService::shared()
{
    static DeviceService* instance = new DeviceService;
    return *instance;
}

QList<ConnectedDevice> DeviceService::listedDevices() const
{
    QList<ConnectedDevice> out;
    for (const auto& device : PanicIPhoneBridge::listedDevices()) {
        out.append(ConnectedDevice(device.udid, device.name, device.model));
    }
    return out;
}

std::optional<PanicIPhoneBridge::Exam> DeviceService::examineConnected() const
{
    // The probe falls back to ideviceinfo itself wherever it cannot read the
    // phone: trying the tool once more would only double a hung tool's wait.
    return MobileDeviceProbe::exam();
}

QList<PanicIPhoneBridge::CrashLog> DeviceService::pullCrashLogs() const
{
    if (auto logs = MobileDeviceProbe::copyCrashReports(); logs && !logs->isEmpty()) {
        return *logs;
    }
    return PanicIPhoneBridge::ideviceCrashReport();
}

QCoro::Task<QList<ConnectedDevice>> DeviceService::listedDevicesAsync() const
{
    const DeviceService* self = this;
    QFuture<QList<ConnectedDevice>> future = QtConcurrent::run(&usbPool(), [self] { return self->listedDevices(); });
    co_return co_await future;
}

QCoro::Task<std::optional<PanicIPhoneBridge::Exam>> DeviceService::examineConnectedAsync() const
{
    const DeviceService* self = this;
    QFuture<std::optional<PanicIPhoneBridge::Exam>> future
        = QtConcurrent::run(&usbPool(), [self] { return self->examineConnected(); });
    co_return co_await future;
}

QCoro::Task<QList<PanicIPhoneBridge::CrashLog>> DeviceService::pullCrashLogsAsync() const
{
    const DeviceService* self = this;
    QFuture<QList<PanicIPhoneBridge::CrashLog>> future = QtConcurrent::run(&usbPool(), [self] { return self->pullCrashLogs(); });
    co_return co_await future;
}

DeviceExamData DeviceService::examData(const PanicIPhoneBridge::Exam& exam)
{
    QHash<QString, QString> values;
    for (const auto& pair : exam.values) {
        values.insert(pair.first, pair.second);
    }
    const QString age = exam.batteryAgeText();
    if (!age.isEmpty()) {
        values.insert(QStringLiteral("Edad batería"), age);
    }
    auto wide = [](const std::optional<int>& v) -> std::optional<std::int64_t> {
        return v ? std::optional<std::int64_t>(*v) : std::nullopt;
    };
    return DeviceExamData(values, exam.deviceName, exam.model, exam.productType, exam.ios, exam.imei, exam.serial,
                          exam.udid, wide(exam.batteryPercent), exam.charging, wide(exam.cycles),
                          wide(exam.healthPercent), exam.colorName, exam.storageGB);
}
