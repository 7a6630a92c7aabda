// DHCP client: a thread that waits for the link, runs udhcpc with the
// product's lease script, reads the lease file the script writes, reports a
// changed lease through the callback, and while bound watches the link and
// that the transmitter stays in the leased subnet.
//
// udhcpc runs through the streaming command runner; it goes to the
// background once it holds a lease (its first process ends, the daemon keeps
// renewing). Our daemon is known by its pid file under "/var/run" and is the
// only udhcpc this client ever ends.
#include "net/dhcpclient.h"

#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "base/str_util.h"
#include "net/netutil.h"
#include "platform/platform.h"

namespace {
constexpr const char* kScript = "/customer/udhcp/default.script";
constexpr const char* kLeaseFile = "/customer/udhcp/network.conf";
constexpr uint32_t kPollMs = 100;      // wait on udhcpc's output between checks
constexpr uint32_t kStopWaitMs = 150;  // SIGTERM to SIGKILL for our udhcpc
constexpr uint32_t kDaemonWaitMs = 300;  // for udhcpc's daemon to write its pid
constexpr uint32_t kDaemonCheckMs = 5;   // between looks at the pid file without a folder watch

enum { DHCP_OFF = 1, DHCP_WAIT_LINK = 2, DHCP_RUN = 3, DHCP_BOUND = 4 };
}  // namespace

struct DHCPCLIENT_S {
    std::atomic<int32_t> s32State;  // 1 off, 2 waiting for the link, 3 running udhcpc, 4 bound
    char azEthName[32];
    std::atomic<int32_t> s32Enable;   // 1 DHCP wanted
    std::atomic<int32_t> s32Running;  // 1 while the thread should run
    pthread_t tid;
    int32_t s32LeaseSecs;             // from udhcpc's output; not read
    int64_t s64LeaseStart;            // seconds, when the last run ended with a lease; not read
    std::mutex mtxLease;              // the stored lease (thread and setters)
    DHCPCLIENT_LEASE_S stLease;
    void* pUser;
    DHCPCLIENT_LEASE_FN pfnLease;
    DHCPCLIENT_PEER_FN pfnPeer;
    void* pPeerUser;
    PLAT_CMD_STREAM_S stUdhcpc;       // our udhcpc's output (open while it may still write)
    char azPidFile[256];              // resolved "/var/run/udhcpc.<name>.pid"
};

namespace {
int Valid(const DHCPCLIENT_S* c) {
    if (c == nullptr) return 0;
    int32_t s = c->s32State.load();
    return s >= DHCP_OFF && s <= DHCP_BOUND;
}

void SetState(DHCPCLIENT_S* c, int32_t s32New) {
    static constexpr const char* kNames[] = {"", "off", "wait-link", "udhcpc", "bound"};
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == DHCP_BOUND + 1, "one name per state");
    int32_t old = c->s32State.exchange(s32New);
    if (old != s32New) LOG_DBG("dhcp %s: %s -> %s\n", c->azEthName, kNames[old], kNames[s32New]);
}

int Wanted(const DHCPCLIENT_S* c) { return c->s32Running.load() && c->s32Enable.load(); }

// A run goes on while it is wanted and no switch has moved the state away.
int RunWanted(const DHCPCLIENT_S* c) { return Wanted(c) && c->s32State.load() == DHCP_RUN; }

// Sleep in short steps while running, so a stop is seen at once.
void Nap(DHCPCLIENT_S* c, uint32_t u32Ms) {
    while (u32Ms > 0 && c->s32Running.load()) {
        uint32_t step = u32Ms > 50 ? 50 : u32Ms;
        PLAT_SleepMs(step);
        u32Ms -= step;
    }
}

pid_t PidFileValue(const char* pszPath) {
    FILE* f = fopen(pszPath, "re");
    if (f == nullptr) return 0;
    char line[32] = {0};
    char* got = fgets(line, sizeof(line), f);
    fclose(f);
    long pid = got ? strtol(line, nullptr, 10) : 0;
    return (pid > 0 && pid < (1L << 22)) ? (pid_t)pid : 0;
}

// After udhcpc went to the background: wait until its daemon has written its
// own pid, so that a stop right after finds it. The daemon is a real process
// that a stepped clock cannot hurry, so the wait is on a watch of the pid
// file's folder: a write there ends it at once, and the 300 ms of the
// platform clock end it only when that clock really passes them (a fake
// clock: when other threads step it). Without a watch it looks every 5 ms.
void AwaitDaemon(const DHCPCLIENT_S* c, pid_t parent) {
    char dir[sizeof(c->azPidFile)];
    rxstr::strlcpy(dir, c->azPidFile, sizeof(dir));
    char* slash = strrchr(dir, '/');
    if (slash != nullptr) *slash = '\0';
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && inotify_add_watch(fd, slash != nullptr ? dir : ".", IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        close(fd);
        fd = -1;
    }
    const uint64_t u64Deadline = PLAT_NowMs() + kDaemonWaitMs;
    for (;;) {
        pid_t pid = PidFileValue(c->azPidFile);
        if (pid > 0 && pid != parent && PLAT_ProcessIs(pid, "udhcpc")) break;
        uint64_t u64Now = PLAT_NowMs();
        if (u64Now >= u64Deadline) break;
        if (fd < 0) {
            PLAT_SleepMs(kDaemonCheckMs);
            continue;
        }
        struct pollfd stPoll = {fd, POLLIN, 0};
        if (PLAT_PollMs(&stPoll, 1, (int)(u64Deadline - u64Now)) > 0) {
            char events[1024];
            while (read(fd, events, sizeof(events)) > 0) {
            }
        }
    }
    if (fd >= 0) close(fd);
}

// End our udhcpc: the process we started (while it has not gone to the
// background) and the daemon named by our pid file.
void StopOurs(DHCPCLIENT_S* c) {
    if (c->stUdhcpc.s32Fd >= 0 || c->stUdhcpc.pid > 0) PLAT_CmdStreamClose(&c->stUdhcpc, 1);
    // A pid file left from an earlier run may name a pid that another udhcpc
    // holds now: only the one started with our pid file is ended.
    pid_t pid = PidFileValue(c->azPidFile);
    if (pid > 0 && !PLAT_ProcessHasArgs(pid, "-p", c->azPidFile)) pid = 0;
    if (pid > 0 && PLAT_StopProcess(pid, "udhcpc", kStopWaitMs) == 0) unlink(c->azPidFile);
}

// What our udhcpc still writes while bound, to the log.
void Drain(DHCPCLIENT_S* c) {
    char line[512];
    while (c->stUdhcpc.s32Fd >= 0) {
        int rc = PLAT_CmdStreamReadLine(&c->stUdhcpc, line, sizeof(line), 0);
        if (rc == 1) LOG_DBG("udhcpc: %s\n", line);
        if (rc == 0) return;
        if (rc < 0) PLAT_CmdStreamClose(&c->stUdhcpc, 0);
    }
}

void NoteLine(int32_t* ps32Secs, const char* pszLine) {
    int32_t s = Dhcpclient_LineLeaseSecs(pszLine);
    if (s >= 0) *ps32Secs = s;
}

// One run of udhcpc until it holds a lease (its first process ends). 0 with a
// lease duration, -1 otherwise. pStart: when the run began, on the clock of
// file times (the lease file must be younger).
int RunUdhcpc(DHCPCLIENT_S* c, struct timespec* pStart) {
    char script[256];
    if (PLAT_Path(kScript, script, sizeof(script)) != 0) return -1;
    PLAT_FileClock(pStart);
    if (PLAT_CmdStreamOpen({"udhcpc", "-T", "1", "-A", "1", "-x", "hostname:T3900_decoder", "-s", script, "-p",
                            c->azPidFile},
                           &c->stUdhcpc) != 0) {
        return -1;
    }
    int32_t s32Secs = 0;
    int bBackground = 0;
    char line[512];
    for (;;) {
        int rc = PLAT_CmdStreamReadLine(&c->stUdhcpc, line, sizeof(line), kPollMs);
        int32_t s32Carrier = 0;
        if (!RunWanted(c) || NetGetCarrier(c->azEthName, &s32Carrier) != 0 || !s32Carrier) {
            StopOurs(c);
            if (RunWanted(c) && !s32Carrier) SetState(c, DHCP_WAIT_LINK);
            return -1;
        }
        if (rc == 1) {
            LOG_DBG("udhcpc: %s\n", line);
            const char* p = line;
            while (*p == ' ' || *p == '\t') ++p;
            NoteLine(&s32Secs, p);
            continue;
        }
        if (rc < 0) break;
        if (PLAT_CmdStreamExited(&c->stUdhcpc, nullptr)) {
            // Gone to the background: take what it wrote before, keep the pipe.
            while (PLAT_CmdStreamReadLine(&c->stUdhcpc, line, sizeof(line), 0) == 1) NoteLine(&s32Secs, line);
            if (c->stUdhcpc.pid > 0) AwaitDaemon(c, c->stUdhcpc.pid);
            bBackground = 1;
            break;
        }
    }
    if (!bBackground) PLAT_CmdStreamClose(&c->stUdhcpc, 1);
    if (s32Secs <= 0) {
        c->s32LeaseSecs = 0;
        return -1;
    }
    struct timeval now;
    PLAT_TimeOfDay(&now);
    c->s32LeaseSecs = s32Secs;
    c->s64LeaseStart = now.tv_sec;
    return 0;
}

// The lease file, only when it was written after pStart.
int ReadLeaseFile(const struct timespec* pStart, DHCPCLIENT_LEASE_S* pstLease) {
    char path[256];
    if (PLAT_Path(kLeaseFile, path, sizeof(path)) != 0) return -1;
    FILE* f = fopen(path, "re");
    if (f == nullptr) return -1;
    struct stat st;
    char text[512];
    size_t n = 0;
    int fresh = fstat(fileno(f), &st) == 0 &&
                (st.st_mtim.tv_sec > pStart->tv_sec ||
                 (st.st_mtim.tv_sec == pStart->tv_sec && st.st_mtim.tv_nsec >= pStart->tv_nsec));
    if (fresh) n = fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    if (!fresh) {
        LOG_DBG("%s is older than this run\n", kLeaseFile);
        return -1;
    }
    text[n] = '\0';
    return Dhcpclient_ParseLease(text, pstLease);
}

void StepRun(DHCPCLIENT_S* c) {
    StopOurs(c);
    PLAT_SleepMs(10);
    struct timespec start;
    if (RunUdhcpc(c, &start) != 0) {
        Nap(c, 100);
        return;
    }
    DHCPCLIENT_LEASE_S stNew;
    memset(&stNew, 0, sizeof(stNew));
    if (ReadLeaseFile(&start, &stNew) != 0) {
        Nap(c, 100);
        return;
    }
    DHCPCLIENT_LEASE_S stReport;
    int bChanged;
    {
        std::lock_guard<std::mutex> lock(c->mtxLease);
        bChanged = stNew.ip != c->stLease.ip || stNew.mask != c->stLease.mask || stNew.gateway != c->stLease.gateway;
        if (bChanged) c->stLease = stNew;
        stReport = c->stLease;
    }
    if (bChanged && c->pfnLease != nullptr) c->pfnLease(1, &stReport, c->pUser);
    if (c->s32State.load() == DHCP_RUN) SetState(c, DHCP_BOUND);
    Nap(c, 50);
}

void StepBound(DHCPCLIENT_S* c) {
    Drain(c);
    int32_t s32Carrier = 0;
    if (NetGetCarrier(c->azEthName, &s32Carrier) == 0) {
        if (!s32Carrier) {
            SetState(c, DHCP_WAIT_LINK);
            return;
        }
        char azTx[32] = {0};
        uint32_t u32Tx;
        if (c->pfnPeer != nullptr && c->pfnPeer(azTx, c->pPeerUser) == 1 && NET_ParseDotted(azTx, &u32Tx) == 0) {
            DHCPCLIENT_LEASE_S l;
            {
                std::lock_guard<std::mutex> lock(c->mtxLease);
                l = c->stLease;
            }
            if (((u32Tx ^ l.ip) & l.mask) != 0) {
                printf("%x,%x\n", u32Tx & l.mask, l.ip & l.mask);
                SetState(c, DHCP_WAIT_LINK);
                return;
            }
        }
    }
    Nap(c, 200);
    Nap(c, 50);
}

void* Dhcpclient_Thread(void* pArg) {
    DHCPCLIENT_S* c = static_cast<DHCPCLIENT_S*>(pArg);
    while (c->s32Running.load()) {
        if (!c->s32Enable.load()) {
            StopOurs(c);
            Nap(c, 100);
            continue;
        }
        switch (c->s32State.load()) {
            case DHCP_WAIT_LINK: {
                int32_t s32Carrier = 0;
                if (NetGetCarrier(c->azEthName, &s32Carrier) != 0 || !s32Carrier) {
                    Nap(c, 100);
                } else {
                    SetState(c, DHCP_RUN);
                    Nap(c, 50);
                }
                break;
            }
            case DHCP_RUN:
                StepRun(c);
                break;
            case DHCP_BOUND:
                StepBound(c);
                break;
            default:
                Nap(c, 100);
                break;
        }
    }
    StopOurs(c);
    return nullptr;
}

// The dotted value that follows the first occurrence of pszName, up to white
// space; 0 / -1.
int LeaseField(const char* pszText, const char* pszName, uint32_t* pu32Addr) {
    const char* p = strstr(pszText, pszName);
    if (p == nullptr) return -1;
    p += strlen(pszName);
    char value[32];
    size_t n = 0;
    while (p[n] != '\0' && p[n] != '\r' && p[n] != '\n' && p[n] != ' ' && p[n] != '\t') {
        if (n + 1 >= sizeof(value)) return -1;
        value[n] = p[n];
        ++n;
    }
    value[n] = '\0';
    return NET_ParseDotted(value, pu32Addr);
}
}  // namespace

int32_t Dhcpclient_LineLeaseSecs(const char* pszLine) {
    if (pszLine == nullptr) return -1;
    int32_t s = -1;
    if (strstr(pszLine, "Setting IP address") != nullptr) s = 3600;
    const char* p = strstr(pszLine, "lease time");
    if (p != nullptr) {
        // The number starts 11 characters after "lease time" begins.
        const char* q = p + 10;
        if (*q != '\0') ++q;
        int64_t v = 0;
        while (*q >= '0' && *q <= '9' && v < INT32_MAX) v = v * 10 + (*q++ - '0');
        s = v > INT32_MAX ? INT32_MAX : (int32_t)v;
    }
    return s;
}

/*
 * Lease file, written by the lease script (any order, other lines ignored):
 *   true
 *   IP:a.b.c.d
 *   NETMASK:a.b.c.d
 *   GATEWAY:a.b.c.d      (missing: 0.0.0.0, which is refused)
 *   DNS0:a.b.c.d         (optional)
 *   DNS1:a.b.c.d         (optional)
 */
int32_t Dhcpclient_ParseLease(const char* pszText, DHCPCLIENT_LEASE_S* pstLease) {
    if (pszText == nullptr || pstLease == nullptr) return -1;
    char text[512];
    rxstr::strlcpy(text, pszText, sizeof(text));
    DHCPCLIENT_LEASE_S l;
    memset(&l, 0, sizeof(l));
    if (strstr(text, "true") == nullptr) return -1;
    if (LeaseField(text, "IP:", &l.ip) != 0 || LeaseField(text, "NETMASK:", &l.mask) != 0) return -1;
    if (strstr(text, "GATEWAY:") != nullptr && LeaseField(text, "GATEWAY:", &l.gateway) != 0) return -1;
    if (strstr(text, "DNS0:") != nullptr && LeaseField(text, "DNS0:", &l.dns0) != 0) return -1;
    if (strstr(text, "DNS1:") != nullptr && LeaseField(text, "DNS1:", &l.dns1) != 0) return -1;
    if (((l.ip ^ l.gateway) & l.mask) != 0 || l.gateway == 0 || l.gateway == 0xFFFFFFFFu) {
        puts("DHCPD: Get IP NetMask GateWay Error!");
        return -1;
    }
    *pstLease = l;
    return 0;
}

DHCPCLIENT_S* Dhcpclient_Init(const char* pszEthName) {
    if (NetCheckEthName(pszEthName) < 0) return nullptr;
    DHCPCLIENT_S* c = new (std::nothrow) DHCPCLIENT_S();
    if (c == nullptr) return nullptr;
    c->s32State.store(DHCP_OFF);
    rxstr::strlcpy(c->azEthName, pszEthName, sizeof(c->azEthName));
    c->stUdhcpc = PLAT_CMD_STREAM_S{-1, -1, -1, -1, 0};
    char name[64];
    snprintf(name, sizeof(name), "/var/run/udhcpc.%s.pid", c->azEthName);
    if (PLAT_Path(name, c->azPidFile, sizeof(c->azPidFile)) != 0) {
        delete c;
        return nullptr;
    }
    return c;
}

int32_t Dhcpclient_Deinit(DHCPCLIENT_S* pstClient) {
    if (!Valid(pstClient) || pstClient->s32Running.load()) return -1;
    delete pstClient;
    return 0;
}

int32_t Dhcpclient_Switch(DHCPCLIENT_S* pstClient, int32_t s32Enable) {
    if (!Valid(pstClient)) return -1;
    int32_t s32Want = s32Enable ? 1 : 0;
    if (pstClient->s32Enable.load() == s32Want) return 0;
    pstClient->s32Enable.store(s32Want);
    SetState(pstClient, s32Want ? DHCP_WAIT_LINK : DHCP_OFF);
    return 0;
}

int32_t Dhcpclient_Attach(DHCPCLIENT_S* pstClient, DHCPCLIENT_LEASE_FN pfnLease, void* pUser) {
    if (!Valid(pstClient)) return -1;
    pstClient->pfnLease = pfnLease;
    pstClient->pUser = pUser;
    return 0;
}

int32_t Dhcpclient_AttachPeer(DHCPCLIENT_S* pstClient, DHCPCLIENT_PEER_FN pfnPeer, void* pUser) {
    if (!Valid(pstClient)) return -1;
    pstClient->pfnPeer = pfnPeer;
    pstClient->pPeerUser = pUser;
    return 0;
}

int32_t Dhcpclient_Start(DHCPCLIENT_S* pstClient) {
    if (!Valid(pstClient)) return -1;
    if (pstClient->s32Running.load()) return 0;
    pstClient->s32Running.store(1);
    int s32Ret = pthread_create(&pstClient->tid, nullptr, Dhcpclient_Thread, pstClient);
    if (s32Ret != 0) {
        pstClient->s32Running.store(0);
        printf("pthread_create err! s32Ret=%#x\n", s32Ret);
        return s32Ret;
    }
    pthread_setname_np(pstClient->tid, "Dhcpclient");
    return 0;
}

int32_t Dhcpclient_Stop(DHCPCLIENT_S* pstClient) {
    if (!Valid(pstClient)) return -1;
    if (pstClient->s32Running.exchange(0)) pthread_join(pstClient->tid, nullptr);
    return 0;
}

int32_t Dhcpclient_GetState(const DHCPCLIENT_S* pstClient) {
    return Valid(pstClient) ? pstClient->s32State.load() : -1;
}

int32_t Dhcpclient_GetLease(DHCPCLIENT_S* pstClient, DHCPCLIENT_LEASE_S* pstLease) {
    if (!Valid(pstClient) || pstLease == nullptr) return -1;
    std::lock_guard<std::mutex> lock(pstClient->mtxLease);
    *pstLease = pstClient->stLease;
    return 0;
}

#define RX_DHCP_SETTER(name, field)                                  \
    int32_t name(DHCPCLIENT_S* pstClient, uint32_t u32Addr) {        \
        if (!Valid(pstClient)) return -1;                            \
        std::lock_guard<std::mutex> lock(pstClient->mtxLease);       \
        pstClient->stLease.field = u32Addr;                          \
        return 0;                                                    \
    }
RX_DHCP_SETTER(Dhcpclient_SetIp, ip)
RX_DHCP_SETTER(Dhcpclient_SetMask, mask)
RX_DHCP_SETTER(Dhcpclient_SetGateway, gateway)
#undef RX_DHCP_SETTER
