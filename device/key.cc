// Key scan thread over the push-button (GPIO 25, active low) and the status
// LED (GPIO 90), which it blinks once per second.
#include <pthread.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstdio>

#include "base/log.h"
#include "device/devctl.h"
#include "platform/platform.h"

namespace {
// One thread polls the button about every 100 ms, turns press and release times into events, and
// drives the LED from the same loop. Events reach the procedure stored by KeyAttach, which runs on
// this thread and so delays both polling and blinking while it works. KeyStart and KeyStop share a
// plain thread flag and should be called from one thread.
constexpr uint32_t kPollMs = 100;
constexpr uint32_t kLongMs = 3000;   // held this long: KEY_EVENT_LONG
constexpr uint32_t kShortMs = 1000;  // released within this: KEY_EVENT_DOWN
constexpr uint32_t kLedPasses = 9;   // the LED changes when the counter exceeds this

std::atomic<KEY_EVENT_PROC_FN> g_fnKeyEventProc{nullptr};
std::atomic<int32_t> g_bKeyRunning{0};
pthread_t g_tidKey;
int32_t g_bKeyThread = 0;

void Raise(int32_t s32Event) {
    // Loaded once, so a KeyAttach(nullptr) in between cannot turn the tested pointer into a null
    // call.
    KEY_EVENT_PROC_FN pfn = g_fnKeyEventProc.load();
    if (pfn != nullptr) pfn(s32Event);
}

void* KeyScanningProc(void*) {
    prctl(PR_SET_NAME, "KeyScan", 0, 0, 0);
    int32_t s32KeyFd = GPIO_GET_FD(KEY_GPIO);
    if (s32KeyFd < 0) LOG_ERR("GPIO_GET_FD key failed\n");
    LedInit();
    int32_t s32LedFd = GPIO_GET_FD(LED_GPIO);
    if (s32LedFd < 0) LOG_ERR("GPIO_GET_FD LED failed\n");

    bool bPressed = false, bLong = false;
    uint32_t u32Start = 0, u32Poll = 1, u32Led = 0;
    while (g_bKeyRunning.load()) {
        // Monotonic: a step of the time of day neither makes nor hides a press.
        uint32_t u32Now = (uint32_t)PLAT_NowMs();
        // Without a key descriptor the button counts as released, and the LED goes on blinking.
        bool bDown = s32KeyFd >= 0 && GPIO_READ_FD(s32KeyFd) == 0;
        if (bDown && !bPressed) {
            puts("start !!");
            u32Start = u32Now;
            bPressed = true;
        } else if (bDown) {
            // The unsigned difference survives a wrap of the 32-bit clock: 0x00000B00 - 0xFFFFFF00
            // is 0xC00, or 3072 ms. bLong limits the event to one per press.
            if (u32Now - u32Start >= kLongMs && !bLong) {
                Raise(KEY_EVENT_LONG);
                puts("KEY_EVENT_LONG");
                bLong = true;
            }
        } else if (bPressed) {
            // Exactly 1000 ms still counts as short. A long press gives KEY_EVENT_LONG while held
            // and KEY_EVENT_UP on release.
            if (u32Now - u32Start > kShortMs) {
                puts("KEY_EVENT_UP");
                Raise(KEY_EVENT_UP);
            } else {
                puts("KEY_EVENT_DOWN");
                Raise(KEY_EVENT_DOWN);
            }
            bPressed = false;
            puts("end !!");
            bLong = false;
        }
        // Counting from 0 to 10 takes ten passes, so the LED keeps each level for about a second.
        if (++u32Poll > kLedPasses) {
            u32Poll = 0;
            ++u32Led;
            if (s32LedFd >= 0) GPIO_WRITE_FD(s32LedFd, u32Led & 1u);
        }
        PLAT_SleepMs(kPollMs);
    }
    GPIO_CLOSE_FD(s32KeyFd);
    GPIO_CLOSE_FD(s32LedFd);
    return nullptr;
}
}  // namespace

void LedInit(void) {
    GPIO_INIT(LED_GPIO);
    GPIO_SET_DIR_OUT(LED_GPIO);
}

void LedSet(int32_t s32Value) { GPIO_SET_VALUE(LED_GPIO, s32Value & 0xFF); }

int32_t KeyInit(void) { return GPIO_INIT(KEY_GPIO); }

void KeyDeinit(void) { GPIO_DEINIT(KEY_GPIO); }

int32_t KeyAttach(KEY_EVENT_PROC_FN pfnProc) {
    g_fnKeyEventProc.store(pfnProc);
    return 0;
}

int32_t KeyStart(void) {
    if (g_bKeyThread) return 0;
    // Set before the thread exists, because its loop would end at once on a 0.
    g_bKeyRunning.store(1);
    int s32Ret = pthread_create(&g_tidKey, nullptr, KeyScanningProc, nullptr);
    if (s32Ret != 0) {
        g_bKeyRunning.store(0);
        printf("pthread_create err! s32Ret=%#x\n", s32Ret);
        return s32Ret;
    }
    g_bKeyThread = 1;
    return 0;
}

void KeyStop(void) {
    g_bKeyRunning.store(0);
    if (g_bKeyThread) {
        // Waits for the current pass to end, so this must not be called from the event procedure,
        // which would wait for its own thread.
        pthread_join(g_tidKey, nullptr);
        g_bKeyThread = 0;
    }
}
