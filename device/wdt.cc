// Watchdog: armed at start-up, kicked by the receiver loop, and the unit's
// way to reboot.
#include <errno.h>
#include <fcntl.h>
#include <linux/watchdog.h>

#include <atomic>
#include <cstdio>

#include "device/devctl.h"
#include "platform/platform.h"

namespace {
constexpr int32_t kStartTimeoutS = 10;
constexpr int32_t kRebootTimeoutS = 1;
// -1 when not open (descriptor 0 is a valid descriptor).
std::atomic<int32_t> g_s32WdtFd{-1};

int WdtRequest(int32_t fd, unsigned long u32Req, int32_t s32Arg) {
    int s32Value = s32Arg;
    return PLAT_Ioctl(fd, u32Req, &s32Value);
}
}  // namespace

int32_t WdtStart(void) {
    int32_t fd = g_s32WdtFd.load();
    if (fd < 0) {
        fd = PLAT_OpenDev("/dev/watchdog", O_RDWR);
        if (fd < 0) {
            puts("open /dev/watchdog err!");
            return -1;
        }
        g_s32WdtFd.store(fd);
    }
    if (WdtRequest(fd, WDIOC_SETTIMEOUT, kStartTimeoutS) < 0 ||
        WdtRequest(fd, WDIOC_SETOPTIONS, WDIOS_ENABLECARD) < 0 || WdtRequest(fd, WDIOC_KEEPALIVE, 0) < 0) {
        perror("ioctl error");
        return -1;
    }
    return 0;
}

void WdtSetTimeout(int32_t s32Seconds) {
    int32_t fd = g_s32WdtFd.load();
    if (fd < 0) return;
    if (WdtRequest(fd, WDIOC_SETTIMEOUT, s32Seconds) < 0) puts("WDIOC_SETTIMEOUT err!");
}

void WdtKeepAlive(void) {
    int32_t fd = g_s32WdtFd.load();
    if (fd >= 0) WdtRequest(fd, WDIOC_KEEPALIVE, 0);
}

void WdtReboot(void) {
    int32_t fd = g_s32WdtFd.load();
    if (fd >= 0) {
        if (WdtRequest(fd, WDIOC_SETTIMEOUT, kRebootTimeoutS) == 0) {
            // Closed without the magic close: the card stays armed and resets
            // the unit when the second has passed. Only the caller that takes
            // the descriptor closes it (a racing one finds it gone).
            if (g_s32WdtFd.compare_exchange_strong(fd, -1)) PLAT_DevClose(fd);
            return;
        }
        perror("ioctl error");
    }
    PLAT_Reboot("reboot -f");
}
