// Reboot hook, clock and sleep, and the network-namespace guard.
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

// ---------------------------------------------------------------------------
// Reboot

namespace {
std::mutex g_sysMutex;
PLAT_REBOOT_FN g_pfReboot = nullptr;
void* g_pRebootUser = nullptr;
}  // namespace

void PLAT_SetRebootHook(PLAT_REBOOT_FN pfHook, void* pUser) {
    std::lock_guard<std::mutex> lock(g_sysMutex);
    g_pfReboot = pfHook;
    g_pRebootUser = pUser;
}

void PLAT_Reboot(const char* pszWhy) {
    PLAT_REBOOT_FN pf;
    void* user;
    {
        std::lock_guard<std::mutex> lock(g_sysMutex);
        pf = g_pfReboot;
        user = g_pRebootUser;
    }
    if (pf != nullptr) {
        pf(pszWhy ? pszWhy : "", user);
        return;
    }
#if defined(RX_PLATFORM_TARGET)
    fflush(nullptr);
    sync();
    PLAT_RunCmd({"reboot", "-f"});
    _exit(PLAT_EXIT_REBOOT);
#else
    fprintf(stderr, "reboot requested (%s): host build, ending the process with status %d\n",
            pszWhy ? pszWhy : "", PLAT_EXIT_REBOOT);
    fflush(nullptr);
    _exit(PLAT_EXIT_REBOOT);
#endif
}

// ---------------------------------------------------------------------------
// Clock and sleep

namespace {
std::atomic<int> g_clockFake{0};
std::atomic<uint64_t> g_fakeNowMs{0};
std::atomic<PLAT_SLEEP_HOOK_FN> g_pfSleepHook{nullptr};
std::atomic<void*> g_pSleepUser{nullptr};

// With the fake clock a wait blocks this long (real ms) before it reads the
// clock again; a step also notifies the registered condition variables, so
// the slice only bounds a step that came between a waiter's check and its wait.
constexpr uint32_t kFakeSliceMs = 5;
// Real waits re-read the clock at least this often (real ms).
constexpr uint32_t kRealSliceMs = 1000;

std::mutex g_waitMutex;  // leaf lock: taken with a waiter's own lock held
// Never destroyed: threads that still wait while the process exits (the kit's
// HDMI thread, say) use it after static destructors have run.
std::vector<std::condition_variable*>& g_waiters = *new std::vector<std::condition_variable*>();

// Wake every registered waiter so that it reads the clock again.
void WakeWaiters(void) {
    std::lock_guard<std::mutex> lock(g_waitMutex);
    for (std::condition_variable* pCv : g_waiters) pCv->notify_all();
}
}  // namespace

void PLAT_WaitRegister(std::condition_variable* pCv) {
    std::lock_guard<std::mutex> lock(g_waitMutex);
    g_waiters.push_back(pCv);
}

void PLAT_WaitUnregister(std::condition_variable* pCv) {
    std::lock_guard<std::mutex> lock(g_waitMutex);
    auto it = std::find(g_waiters.begin(), g_waiters.end(), pCv);
    if (it != g_waiters.end()) g_waiters.erase(it);
}

uint32_t PLAT_WaitSliceMs(uint64_t u64LeftMs) {
    if (g_clockFake.load()) return kFakeSliceMs;
    return (uint32_t)std::min<uint64_t>(u64LeftMs, kRealSliceMs);
}

int PLAT_PollMs(struct pollfd* pstFds, nfds_t u32Count, int s32Ms) {
    const uint64_t u64Deadline = s32Ms < 0 ? UINT64_MAX : PLAT_NowMs() + (uint64_t)s32Ms;
    for (;;) {
        const uint64_t u64Now = PLAT_NowMs();
        int s32Slice;
        if (u64Deadline == UINT64_MAX) {
            s32Slice = -1;
        } else {
            // One pass even at a zero limit, so ready descriptors are reported.
            s32Slice = u64Now >= u64Deadline ? 0 : (int)PLAT_WaitSliceMs(u64Deadline - u64Now);
        }
        int rc = poll(pstFds, u32Count, s32Slice);
        if (rc > 0) return rc;
        if (rc < 0 && errno != EINTR) return -1;
        if (u64Deadline != UINT64_MAX && PLAT_NowMs() >= u64Deadline) return 0;
    }
}

uint64_t PLAT_NowMs(void) {
    if (g_clockFake.load()) return g_fakeNowMs.load();
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

void PLAT_TimeOfDay(struct timeval* pstTv) {
    if (g_clockFake.load()) {
        uint64_t u64Ms = g_fakeNowMs.load();
        pstTv->tv_sec = (time_t)(u64Ms / 1000u);
        pstTv->tv_usec = (suseconds_t)(u64Ms % 1000u) * 1000;
        return;
    }
    gettimeofday(pstTv, nullptr);
}

void PLAT_FileClock(struct timespec* pstTs) { clock_gettime(CLOCK_REALTIME_COARSE, pstTs); }

void PLAT_SleepMs(uint32_t u32Ms) {
    if (g_clockFake.load()) {
        g_fakeNowMs.fetch_add(u32Ms);
        WakeWaiters();
        PLAT_SLEEP_HOOK_FN pf = g_pfSleepHook.load();
        if (pf != nullptr) pf(u32Ms, g_pSleepUser.load());
        return;
    }
    struct timespec ts;
    ts.tv_sec = u32Ms / 1000;
    ts.tv_nsec = (long)(u32Ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void PLAT_SleepUs(uint32_t u32Us) {
    if (g_clockFake.load()) {
        PLAT_SleepMs((u32Us + 999) / 1000);
        return;
    }
    struct timespec ts;
    ts.tv_sec = u32Us / 1000000;
    ts.tv_nsec = (long)(u32Us % 1000000) * 1000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void PLAT_ClockUseFake(PLAT_SLEEP_HOOK_FN pfHook, void* pUser) {
    g_pSleepUser.store(pUser);
    g_pfSleepHook.store(pfHook);
    g_clockFake.store(1);
    WakeWaiters();
}

void PLAT_ClockUseReal(void) {
    g_clockFake.store(0);
    g_pfSleepHook.store(nullptr);
    g_pSleepUser.store(nullptr);
    WakeWaiters();
}

void PLAT_ClockAdvance(uint64_t u64Ms) {
    g_fakeNowMs.fetch_add(u64Ms);
    WakeWaiters();
}

// ---------------------------------------------------------------------------
// Network-namespace guard

namespace {
char g_azInitNetns[256] = "/proc/1/ns/net";
}

void PLAT_SetInitNetnsPath(const char* pszPath) {
    std::lock_guard<std::mutex> lock(g_sysMutex);
    snprintf(g_azInitNetns, sizeof(g_azInitNetns), "%s", pszPath ? pszPath : "/proc/1/ns/net");
}

#if !defined(RX_PLATFORM_TARGET)
namespace {
// 1 when our network namespace is one of those named in /run/netns.
int InNamedNetns(void) {
    struct stat self;
    if (stat("/proc/self/ns/net", &self) != 0) return 0;
    DIR* d = opendir("/run/netns");
    if (d == nullptr) return 0;
    int found = 0;
    struct dirent* e;
    while (!found && (e = readdir(d)) != nullptr) {
        if (e->d_name[0] == '.') continue;
        char path[300];
        struct stat st;
        snprintf(path, sizeof(path), "/run/netns/%s", e->d_name);
        if (stat(path, &st) == 0 && st.st_ino == self.st_ino && st.st_dev == self.st_dev) found = 1;
    }
    closedir(d);
    return found;
}
}  // namespace
#endif

int PLAT_NetChangeAllowed(void) {
#if defined(RX_PLATFORM_TARGET)
    return 1;
#else
    char initPath[256];
    {
        std::lock_guard<std::mutex> lock(g_sysMutex);
        snprintf(initPath, sizeof(initPath), "%s", g_azInitNetns);
    }
    char self[128], init[128];
    ssize_t a = readlink("/proc/self/ns/net", self, sizeof(self) - 1);
    ssize_t b = readlink(initPath, init, sizeof(init) - 1);
    // Process 1 hidden from us (a container whose init we may not inspect):
    // only a namespace made with "ip netns add" (named in /run/netns) counts
    // as one of our own.
    if (a > 0 && b < 0 && errno == EACCES) return InNamedNetns();
    // Unknown is refused: only a namespace known to differ is safe to change.
    if (a <= 0 || b <= 0) return 0;
    self[a] = '\0';
    init[b] = '\0';
    return strcmp(self, init) != 0 ? 1 : 0;
#endif
}

int PLAT_NetGuard(const char* pszWhat) {
    if (PLAT_NetChangeAllowed()) return 0;
    fprintf(stderr, "refused %s: this process runs in the machine's own network namespace\n",
            pszWhat ? pszWhat : "network change");
    return -1;
}
