// Watchdog requests, GPIO over the sysfs-shaped tree, and the key scan with
// the LED on the stepped clock.
#include <fcntl.h>
#include <linux/watchdog.h>
#include <unistd.h>

#include <mutex>
#include <utility>
#include <vector>

#include "device/devctl.h"
#include "tests/device/device_fixture.h"

namespace {

using Lines = std::vector<std::string>;

TEST_F(DeviceFixture, WatchdogRequestSequenceEndsInItsExpiry) {
    ASSERT_EQ(HOST_WdtCreate(), 0);
    ASSERT_EQ(WdtStart(), 0);
    WdtKeepAlive();
    WdtSetTimeout(300);
    EXPECT_EQ(s_reboots.load(), 0);
    WdtReboot();
    EXPECT_EQ(HOST_DevLog(), (Lines{"WDIOC_SETTIMEOUT 10", "WDIOC_SETOPTIONS 2", "WDIOC_KEEPALIVE", "WDIOC_KEEPALIVE",
                                    "WDIOC_SETTIMEOUT 300", "WDIOC_SETTIMEOUT 1", "close watchdog",
                                    "watchdog expired"}));
    EXPECT_EQ(s_reboots.load(), 1);
    // Forgotten after the reboot request: kicks and time-outs do nothing.
    WdtKeepAlive();
    WdtSetTimeout(10);
    EXPECT_EQ(HOST_DevLog().size(), 8u);
}

TEST_F(DeviceFixture, WatchdogThatDidNotOpenDoesNothingAndRebootsByCommand) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(WdtStart(), -1);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "open /dev/watchdog err!\n");
    WdtKeepAlive();
    WdtSetTimeout(300);
    WdtReboot();
    EXPECT_EQ(HOST_DevLog(), Lines{});
    EXPECT_EQ(s_reboots.load(), 1);
}

TEST_F(DeviceFixture, WatchdogFailuresAreReported) {
    ASSERT_EQ(HOST_WdtCreate(), 0);
    HOST_DevFailNext(WDIOC_SETOPTIONS, 1, EIO);
    EXPECT_EQ(WdtStart(), -1);
    // The 1 s time-out cannot be set: the reboot command instead, once.
    HOST_DevFailNext(WDIOC_SETTIMEOUT, 1, EIO);
    WdtReboot();
    EXPECT_EQ(s_reboots.load(), 1);
    Lines log = HOST_DevLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1], "WDIOC_SETOPTIONS 2 failed");
    EXPECT_EQ(log.back(), "WDIOC_SETTIMEOUT 1 failed");
    // Still open and running since its opening: a second request lets it expire.
    WdtReboot();
    EXPECT_EQ(HOST_DevLog().back(), "watchdog expired");
    EXPECT_EQ(s_reboots.load(), 2);
}

// The program keeps no log: a run of days kicks the watchdog every pass.
TEST_F(DeviceFixture, WatchdogWithTheLogOffKeepsNoLinesAndStillFailsAndExpires) {
    HOST_DevSetLog(0);
    ASSERT_EQ(HOST_WdtCreate(), 0);
    HOST_DevFailNext(WDIOC_SETOPTIONS, 1, EIO);
    EXPECT_EQ(WdtStart(), -1);
    for (int i = 0; i < 1000; ++i) WdtKeepAlive();
    WdtReboot();
    EXPECT_EQ(s_reboots.load(), 1);
    EXPECT_EQ(HOST_DevLog(), Lines{});
}

// Two threads asking for a reboot at once (network change and control API):
// the second one's 1 s request is done while the first closes the
// descriptor; the number is then reused, and only the first may close it.
struct WdtRace {
    std::atomic<int> s32Arrived{0};
    std::atomic<int> bRelease{0};
    std::atomic<int> s32Fd{-1};
};

int WdtRaceIoctl(int s32Fd, unsigned long u32Req, void* pArg, void* pUser) {
    WdtRace* r = static_cast<WdtRace*>(pUser);
    int rc = HOST_DevIoctl(s32Fd, u32Req, pArg);
    if (u32Req == WDIOC_SETTIMEOUT && r->s32Arrived.fetch_add(1) == 0) {
        r->s32Fd.store(s32Fd);
        rxtest::WaitFor([&] { return r->bRelease.load() != 0; }, 5000);
    }
    return rc;
}

TEST_F(DeviceFixture, ConcurrentRebootRequestsCloseTheWatchdogOnce) {
    ASSERT_EQ(HOST_WdtCreate(), 0);
    ASSERT_EQ(WdtStart(), 0);
    WdtRace race;
    PLAT_SetIoctlHook(WdtRaceIoctl, &race);
    std::thread first([] { WdtReboot(); });
    ASSERT_TRUE(WaitFor([&] { return race.s32Arrived.load() == 1; }));
    WdtReboot();
    EXPECT_EQ(s_reboots.load(), 1);
    // The freed number now belongs to something else.
    int s32Other = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(s32Other, 0);
    ASSERT_EQ(dup2(s32Other, race.s32Fd.load()), race.s32Fd.load());
    race.bRelease.store(1);
    first.join();
    PLAT_SetIoctlHook(nullptr, nullptr);
    EXPECT_NE(fcntl(race.s32Fd.load(), F_GETFD), -1) << "a descriptor that is no longer the watchdog was closed";
    EXPECT_EQ(s_reboots.load(), 1);
    close(race.s32Fd.load());
    close(s32Other);
}

TEST_F(DeviceFixture, GpioExportOnlyWhenNotExportedAndValueFiles) {
    ASSERT_EQ(HOST_GpioCreate(25, 1), 0);
    ASSERT_EQ(GPIO_INIT(25), 0);
    EXPECT_EQ(Read("/sys/class/gpio/export"), "");
    ASSERT_EQ(GPIO_INIT(33), 0);
    EXPECT_EQ(Read("/sys/class/gpio/export"), "33");
    ASSERT_EQ(GPIO_DEINIT(25), 0);
    EXPECT_EQ(Read("/sys/class/gpio/unexport"), "25");

    EXPECT_EQ(GPIO_SET_DIR_OUT(25), 0);
    EXPECT_EQ(Read("/sys/class/gpio/gpio25/direction"), "out");
    EXPECT_EQ(GPIO_SET_VALUE(25, 0), 0);
    EXPECT_EQ(Read("/sys/class/gpio/gpio25/value"), "0");
    EXPECT_EQ(GPIO_READ_VALUE(25), 0);
    EXPECT_EQ(GPIO_get_value(40), -1);  // no such pin

    struct Case {
        const char* pszText;
        uint8_t u8Value;
    };
    const Case kCases[] = {{"0\n", 0}, {"1\n", 1}, {" 7", 7}, {"", 255}, {"x1", 255}, {"999", 255}};
    int fd = GPIO_GET_FD(25);
    ASSERT_GE(fd, 0);
    for (const Case& c : kCases) {
        std::ofstream(m_root + "/sys/class/gpio/gpio25/value", std::ios::trunc) << c.pszText;
        EXPECT_EQ(GPIO_READ_FD(fd), c.u8Value) << "'" << c.pszText << "'";
    }
    EXPECT_EQ(GPIO_WRITE_FD(fd, 1), 0);
    EXPECT_EQ(Read("/sys/class/gpio/gpio25/value").substr(0, 1), "1");
    GPIO_CLOSE_FD(fd);
    EXPECT_EQ(GPIO_GET_FD(41), -1);
}

// Key scan on the stepped clock: the button (GPIO 25, active low) is held
// for [1000, 1000 + d) ms after the thread starts.
struct KeyRun {
    uint32_t u32PressMs = 0;
    uint64_t u64Base = 0;
    std::atomic<int> bDone{0};
    std::mutex mutex;
    std::vector<std::pair<int32_t, uint64_t>> events;  // event, ms after the press began
    std::vector<std::pair<uint64_t, char>> led;        // ms after start, value written
    char cLed = '0';
    std::string strRoot;
};
KeyRun* g_pRun = nullptr;
constexpr uint64_t kPressAt = 1000;

int32_t KeyEvent(int32_t s32Event) {
    std::lock_guard<std::mutex> lock(g_pRun->mutex);
    g_pRun->events.emplace_back(s32Event, PLAT_NowMs() - g_pRun->u64Base - kPressAt);
    return 0;
}

void KeySleep(uint32_t, void* pUser) {
    KeyRun* r = static_cast<KeyRun*>(pUser);
    uint64_t t = PLAT_NowMs() - r->u64Base;  // time of the next pass
    if (t >= kPressAt + r->u32PressMs + 4000) {
        r->bDone.store(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    bool bDown = t >= kPressAt && t < kPressAt + r->u32PressMs;
    std::ofstream(r->strRoot + "/sys/class/gpio/gpio25/value", std::ios::trunc) << (bDown ? "0\n" : "1\n");
    std::ifstream led(r->strRoot + "/sys/class/gpio/gpio90/value");
    char c = '?';
    led >> c;
    std::lock_guard<std::mutex> lock(r->mutex);
    if (c != r->cLed) r->led.emplace_back(t - 100, c);  // written in the pass before this sleep
    r->cLed = c;
}

TEST_F(DeviceFixture, KeyPressesOnTheSteppedClock) {
    struct Case {
        uint32_t u32PressMs;
        std::vector<std::pair<int32_t, uint64_t>> events;
    };
    const Case kCases[] = {
        {500, {{KEY_EVENT_DOWN, 500}}},
        {1000, {{KEY_EVENT_DOWN, 1000}}},
        {1500, {{KEY_EVENT_UP, 1500}}},
        {3000, {{KEY_EVENT_UP, 3000}}},  // read pressed up to 2900 ms only
        {3500, {{KEY_EVENT_LONG, 3000}, {KEY_EVENT_UP, 3500}}},
        {10000, {{KEY_EVENT_LONG, 3000}, {KEY_EVENT_UP, 10000}}},
    };
    ASSERT_EQ(HOST_GpioCreate(25, 1), 0);
    ASSERT_EQ(HOST_GpioCreate(90, 0), 0);
    ASSERT_EQ(KeyInit(), 0);
    ASSERT_EQ(KeyAttach(KeyEvent), 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "press of " << c.u32PressMs << " ms");
        std::ofstream(m_root + "/sys/class/gpio/gpio25/value", std::ios::trunc) << "1\n";
        std::ofstream(m_root + "/sys/class/gpio/gpio90/value", std::ios::trunc) << "0\n";
        KeyRun run;
        run.u32PressMs = c.u32PressMs;
        run.strRoot = m_root;
        g_pRun = &run;
        PLAT_ClockUseFake(KeySleep, &run);
        run.u64Base = PLAT_NowMs();
        ASSERT_EQ(KeyStart(), 0);
        ASSERT_TRUE(WaitFor([&] { return run.bDone.load() != 0; }, 20000));
        KeyStop();
        PLAT_ClockUseReal();
        EXPECT_EQ(run.events, c.events);
        // The LED changes every second, first after 0.8 s, starting with 1.
        ASSERT_GE(run.led.size(), 3u);
        for (size_t i = 0; i < run.led.size(); ++i) {
            EXPECT_EQ(run.led[i].first, 800 + 1000 * i);
            EXPECT_EQ(run.led[i].second, i % 2 == 0 ? '1' : '0');
        }
        g_pRun = nullptr;
    }
}

TEST_F(DeviceFixture, KeyPinThatCannotBeOpenedRaisesNothingWhileTheLedBlinks) {
    ASSERT_EQ(HOST_GpioCreate(90, 0), 0);
    KeyRun run;
    run.u32PressMs = 0;
    run.strRoot = m_root;
    g_pRun = &run;
    ASSERT_EQ(KeyAttach(KeyEvent), 0);
    PLAT_ClockUseFake(KeySleep, &run);
    run.u64Base = PLAT_NowMs();
    ASSERT_EQ(KeyStart(), 0);
    ASSERT_TRUE(WaitFor([&] { return run.bDone.load() != 0; }, 20000));
    KeyStop();
    PLAT_ClockUseReal();
    EXPECT_TRUE(run.events.empty());
    EXPECT_GE(run.led.size(), 4u);
    g_pRun = nullptr;
}

}  // namespace
