#pragma once

#include "device/DeviceAccess.h"
#include "device/MobileDeviceProbe_p.h"
#include "support/FakeUsbmuxd.h"
#include "support/QtWait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orbel::test {

// The tests that meet a phone on USB: the program's one fake usbmuxd
// (FakeUsbmuxd::machine(), which the device library finds through
// USBMUXD_SOCKET_ADDRESS), and for each test the device settings of a fresh
// start, with the tools looked for in an empty folder of the test's own and
// a usbmuxd that must answer within a second. Header only: the programs that
// use it link the device library.
class FakePhoneFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_usbmux = &FakeUsbmuxd::machine(); }
    // The daemon stays; the suites after this one find it without a phone.
    static void TearDownTestSuite()
    {
        DeviceAccess::resetProbeState();
        s_usbmux->reset();
    }

    // In SetUp: no phone, nothing probed yet, the settings a start has.
    void resetPhones()
    {
        DeviceAccess::resetProbeState();
        DeviceAccess::settings() = DeviceAccess{};
        DeviceAccess::settings().toolFolders = {m_tools.path()};
        DeviceAccess::settings().usbmuxdTimeoutMs = 1000;
        s_usbmux->reset();
    }
    // In TearDown: the next test starts from the defaults.
    static void releasePhones()
    {
        DeviceAccess::resetProbeState();
        DeviceAccess::settings() = DeviceAccess{};
    }
    // `phone` alone on USB, and the program's probe has seen it.
    static void plugIn(const FakeUsbmuxd::Phone& phone)
    {
        s_usbmux->reset({phone});
        MobileDeviceProbe::subscribeIfNeeded();
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(MobileDeviceProbe::liveDevice() == phone.udid, 30000);
    }

    static inline FakeUsbmuxd* s_usbmux = nullptr;
    QTemporaryDir m_tools;
};

} // namespace orbel::test
