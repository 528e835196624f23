#pragma once

#include "device/PanicIPhoneBridge.h"

#include <QList>

#include <QCoro/QCoroTask>

#include <optional>

struct ConnectedDevice;
struct DeviceExamData;

// What the counter, the repair screens and the panic analyzer use of the USB
// bridge. The blocking calls talk to the phone and must run off the main
// thread; the *Async forms run them on the bridge's own worker thread (one
// phone operation at a time) and resume on the caller's thread.
class DeviceService final {
public:
    static DeviceService& shared();

    // The connected phones, first element = the phone to show. Blocking.
    QList<ConnectedDevice> listedDevices() const;
    // The examination of the connected phone: the device library first, the
    // "ideviceinfo" tool second; nothing when both read nothing. Blocking.
    std::optional<PanicIPhoneBridge::Exam> examineConnected() const;
    // The phone's panic logs: AFC copy first, the "idevicecrashreport" tool
    // when that gives nothing or an empty list. Blocking.
    QList<PanicIPhoneBridge::CrashLog> pullCrashLogs() const;

    QCoro::Task<QList<ConnectedDevice>> listedDevicesAsync() const;
    QCoro::Task<std::optional<PanicIPhoneBridge::Exam>> examineConnectedAsync() const;
    QCoro::Task<QList<PanicIPhoneBridge::CrashLog>> pullCrashLogsAsync() const;

    // The storable form of an examination; pure, any thread. "Edad batería"
    // carries the battery age text when there is one.
    static DeviceExamData examData(const PanicIPhoneBridge::Exam& exam);

private:
    DeviceService() = default;
};
