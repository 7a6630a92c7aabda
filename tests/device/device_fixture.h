// Fixture of the device-service tests: a fresh RX_ROOT, the host device
// stand-ins cleared, and a reboot hook that counts instead of ending the
// process.
#ifndef RX_TESTS_DEVICE_DEVICE_FIXTURE_H
#define RX_TESTS_DEVICE_DEVICE_FIXTURE_H

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/host/host_dev.h"
#include "platform/platform.h"
#include "tests/support/test_util.h"

class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rx_device_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        setenv("RX_ROOT", m_root.c_str(), 1);
        PLAT_ReloadRoot();
        HOST_DevClear();
        s_reboots.store(0);
        PLAT_SetRebootHook([](const char*, void*) { s_reboots.fetch_add(1); }, nullptr);
    }
    void TearDown() override {
        HOST_TtyDestroyAll();
        PLAT_SetRebootHook(nullptr, nullptr);
        PLAT_ClockUseReal();
        HOST_DevSetLog(1);
        HOST_DevClear();
        std::string cmd = "rm -rf '" + m_root + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << m_root;
        unsetenv("RX_ROOT");
        PLAT_ReloadRoot();
    }

    static bool WaitFor(const std::function<bool()>& pred, int ms = 5000) { return rxtest::WaitFor(pred, ms); }
    // A file under the root, whole.
    std::string Read(const std::string& strPath) { return rxtest::ReadFile(m_root + strPath); }

    static std::atomic<int> s_reboots;
    std::string m_root;
};

inline std::atomic<int> DeviceFixture::s_reboots{0};

#endif  // RX_TESTS_DEVICE_DEVICE_FIXTURE_H
