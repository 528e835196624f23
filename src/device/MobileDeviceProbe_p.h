#pragma once

#include "device/PanicIPhoneBridge.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The door to the device library (libimobiledevice, opened at run time) and
// to the optional command-line tools. Blocking calls; the shared state (the
// live device and the UDIDs of arrival notifications) is guarded by one lock
// held only for short reads and writes, never across a library call.
namespace orbel::device::library {
struct Link;
}

namespace MobileDeviceProbe {

void subscribeIfNeeded();
// The UDID of the device of the latest notification, if any.
std::optional<QString> liveDevice();
QStringList lastUDIDs();

// One lockdown value of the default domain (or `domain`) as text: strings
// as they are, numbers as their text, Booleans as "1" or "0".
std::optional<QString> copyValue(orbel::device::library::Link* link, const QString& key, const QString& domain = {});
std::optional<PanicIPhoneBridge::Device> readIdentity(const QString& udid);

// The examination of the live device through the library; the tool
// examination when the library cannot serve.
std::optional<PanicIPhoneBridge::Exam> exam();
// The panic logs over AFC; nothing when no phone is known or the library
// path could not run (an empty list when it ran and found none).
std::optional<QList<PanicIPhoneBridge::CrashLog>> copyCrashReports();

// Tool fallbacks.
std::optional<PanicIPhoneBridge::Device> ideviceInfoFallback();
std::optional<QVariantMap> ideviceDiagnosticsCLI(const QVariantMap& request);
void applyScreenshot(PanicIPhoneBridge::Exam& exam);
bool truthy(const QVariant& value);

// Diagnostics relay reports and gestalt answers into the record's flags and
// battery readings (device connected, session started).
void applyDiagnostics(orbel::device::library::Link* link, PanicIPhoneBridge::Exam& exam);
// One request through a freshly started service; the diagnostics tool when
// no service starts.
std::optional<QVariantMap> plistService(orbel::device::library::Link* link, const QString& service,
                                        const QVariantMap& request);
void applyAutoFlags(PanicIPhoneBridge::Exam& exam);

} // namespace MobileDeviceProbe
