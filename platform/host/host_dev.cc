// Host stand-ins of the unit's devices (see host_dev.h).
#include "platform/host/host_dev.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/watchdog.h>
#include <sys/ioctl.h>
#include <mtd/mtd-abi.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/platform.h"

namespace {

// Guards the log and its switch, the erase counts, the failure table and the watchdog flag. Log
// and TakeFailure lock it themselves and it is not recursive, so they must be called without it
// held.
std::mutex g_mutex;
std::vector<std::string> g_log;
// Counts erase blocks, not requests, by partition number.
std::map<int32_t, uint32_t> g_eraseCount;
// An entry whose count has run down to 0 stays in the map and means the same as no entry.
struct Failure {
    uint32_t u32Count;
    int32_t s32Errno;
};
std::map<unsigned long, Failure> g_fail;
// Watchdog state: armed from its opening (as the kernel's watchdog starts on
// open) or by WDIOS_ENABLECARD, disarmed by WDIOS_DISABLECARD; it expires
// when closed armed.
int32_t g_bWdtArmed = 0;

// The newest requests are kept: a long run kicks the watchdog many times.
constexpr size_t kLogMax = 1u << 16;

bool g_bLog = true;

void Log(const std::string& strLine) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_bLog) return;
    // The older half goes in one step: at 65536 lines the first 32768 are dropped, so the cost of
    // shifting the vector is paid once per 32768 lines rather than on every request.
    if (g_log.size() >= kLogMax) g_log.erase(g_log.begin(), g_log.begin() + kLogMax / 2);
    g_log.push_back(strLine);
}

// 1 (errno set) when a failure was asked for this request.
int TakeFailure(unsigned long u32Req) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_fail.find(u32Req);
    if (it == g_fail.end() || it->second.u32Count == 0) return 0;
    // Each call that reports a failure uses up one of those asked for, so call this only when the
    // request would otherwise be carried out.
    it->second.u32Count--;
    errno = it->second.s32Errno;
    return 1;
}

// The resolved path of a device under the root, "" when it cannot be resolved.
std::string RealDevPath(const char* pszPath) {
    char buf[PATH_MAX];
    std::string p = PLAT_PathStr(pszPath);
    // realpath needs an existing file and follows links, which makes the result comparable with
    // what FdPath returns.
    if (realpath(p.c_str(), buf) == nullptr) return "";
    return buf;
}

std::string FdPath(int s32Fd) {
    char link[64], buf[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", s32Fd);
    // readlink adds no terminator, so one byte of the buffer is kept back for it.
    ssize_t n = readlink(link, buf, sizeof(buf) - 1);
    if (n <= 0) return "";
    buf[n] = '\0';
    return buf;
}

bool IsWatchdog(int s32Fd) {
    std::string strDev = RealDevPath("/dev/watchdog");
    // Both helpers return "" on failure; without the empty test, a missing watchdog file and a bad
    // descriptor would compare as equal.
    return !strDev.empty() && FdPath(s32Fd) == strDev;
}

// The N of a descriptor open on "/dev/mtdN" under the root, else -1.
int32_t MtdNumber(int s32Fd) {
    // The directory is resolved rather than the device, since the number is not known yet. With
    // the root at /tmp/r, a descriptor on /tmp/r/dev/mtd3 leaves "3" after the prefix and gives 3.
    std::string strDir = RealDevPath("/dev");
    std::string strFd = FdPath(s32Fd);
    std::string strPrefix = strDir + "/mtd";
    if (strDir.empty() || strFd.compare(0, strPrefix.size(), strPrefix) != 0) return -1;
    const char* p = strFd.c_str() + strPrefix.size();
    char* end = nullptr;
    long n = strtol(p, &end, 10);
    // Rejects a name with no digits, one with a tail such as "mtd3ro", and numbers outside 0 to
    // 99.
    if (end == p || *end != '\0' || n < 0 || n > 99) return -1;
    return (int32_t)n;
}

// Size and erase size of mtdN from "/proc/mtd" under the root.
int MtdGeometry(int32_t s32Mtd, uint32_t* pu32Size, uint32_t* pu32Erase) {
    FILE* f = PLAT_Fopen("/proc/mtd", "r");
    if (f == nullptr) return -1;
    char line[256];
    int rc = -1;
    while (fgets(line, sizeof(line), f) != nullptr) {
        int n;
        unsigned size, erase;
        // The sizes are hexadecimal without a prefix. The heading line does not match the pattern,
        // so it is passed over.
        if (sscanf(line, "mtd%d: %8x %8x", &n, &size, &erase) == 3 && n == s32Mtd) {
            *pu32Size = size;
            *pu32Erase = erase;
            rc = 0;
            break;
        }
    }
    fclose(f);
    return rc;
}

// The log line is built before the checks so that a refused request is logged too, with " failed"
// added. Requests outside the three cases return ENOTTY and leave no line.
int WdtIoctl(unsigned long u32Req, void* pArg) {
    char line[64];
    int* ps32 = static_cast<int*>(pArg);
    switch (u32Req) {
        case WDIOC_SETTIMEOUT: snprintf(line, sizeof(line), "WDIOC_SETTIMEOUT %d", ps32 ? *ps32 : -1); break;
        case WDIOC_SETOPTIONS: snprintf(line, sizeof(line), "WDIOC_SETOPTIONS %d", ps32 ? *ps32 : -1); break;
        case WDIOC_KEEPALIVE: snprintf(line, sizeof(line), "WDIOC_KEEPALIVE"); break;
        default: errno = ENOTTY; return -1;
    }
    if ((u32Req != WDIOC_KEEPALIVE && ps32 == nullptr) || TakeFailure(u32Req)) {
        int e = ps32 == nullptr ? EFAULT : errno;
        Log(std::string(line) + " failed");
        // Set again because the string and vector work inside Log may change errno.
        errno = e;
        return -1;
    }
    Log(line);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (u32Req == WDIOC_SETOPTIONS && (*ps32 & WDIOS_ENABLECARD)) g_bWdtArmed = 1;
    // Tested after the enable bit, so a request carrying both bits ends disarmed.
    if (u32Req == WDIOC_SETOPTIONS && (*ps32 & WDIOS_DISABLECARD)) g_bWdtArmed = 0;
    return 0;
}

// MEMERASE: 0xFF over whole erase blocks inside the partition.
int MtdIoctl(int s32Fd, int32_t s32Mtd, unsigned long u32Req, void* pArg) {
    if (u32Req != MEMERASE) {
        errno = ENOTTY;
        return -1;
    }
    const erase_info_user* pstErase = static_cast<const erase_info_user*>(pArg);
    char line[96];
    snprintf(line, sizeof(line), "MEMERASE mtd%d %#x %#x", s32Mtd, pstErase ? pstErase->start : 0,
             pstErase ? pstErase->length : 0);
    uint32_t u32Size = 0, u32Erase = 0;
    // The order matters: the erase size is known to be non-zero before it divides, and the sum is
    // taken in 64 bits so that a large start plus length cannot wrap below the size. With size
    // 0x40000 and erase size 0x10000, start 0x10000 and length 0x20000 pass, while start 0x8000 is
    // refused as unaligned.
    bool bOk = pstErase != nullptr && MtdGeometry(s32Mtd, &u32Size, &u32Erase) == 0 && u32Erase != 0 &&
               pstErase->length != 0 && pstErase->start % u32Erase == 0 && pstErase->length % u32Erase == 0 &&
               (uint64_t)pstErase->start + pstErase->length <= u32Size;
    int e = EINVAL;
    // Only a request that passed the checks uses up an injected failure, and it fails before
    // anything is written.
    if (bOk && TakeFailure(u32Req)) {
        bOk = false;
        e = errno;
    }
    if (bOk) {
        char block[4096];
        memset(block, 0xFF, sizeof(block));
        // Writes in 4096-byte pieces, 16 of them for a 0x10000 block. pwrite leaves the
        // descriptor's own file position alone, so the caller's next read or write continues where
        // it was.
        for (uint64_t off = 0; off < pstErase->length && bOk; off += sizeof(block)) {
            size_t n = (size_t)std::min<uint64_t>(sizeof(block), pstErase->length - off);
            // A short write counts as a failure; pieces already written stay 0xFF and the erase
            // count does not move.
            if (pwrite(s32Fd, block, n, (off_t)(pstErase->start + off)) != (ssize_t)n) {
                bOk = false;
                e = EIO;
            }
        }
    }
    if (!bOk) {
        Log(std::string(line) + " failed");
        errno = e;
        return -1;
    }
    Log(line);
    std::lock_guard<std::mutex> lock(g_mutex);
    // Length 0x20000 with erase size 0x10000 adds 2.
    g_eraseCount[s32Mtd] += pstErase->length / u32Erase;
    return 0;
}

// ---- serial ports ----

struct TtyPair {
    int s32MasterUnit = -1;   // master of the unit's end
    int s32MasterSim = -1;    // master of the outside end
    int s32SlaveUnit = -1;    // held open so the masters never see a hang-up
    int s32SlaveSim = -1;
    // Atomic because the relay thread reads it without a lock while another thread clears it to
    // stop the relay.
    std::atomic<int> bRunning{0};
    pthread_t tid;
    // Non-zero while tid names a thread that still has to be joined; pthread_t has no value of its
    // own for "none".
    int bThread = 0;
    std::string strUnitLink, strSimLink;
};
// Guards the port table and the requested settings. The relay thread never takes it, which is why
// the thread can be joined with it held.
std::mutex g_ttyMutex;
TtyPair g_tty[8];
std::map<int, struct termios> g_ttyAttr;  // settings asked for, by descriptor

int OpenPty(int* ps32Master, int* ps32Slave) {
    // The master is non-blocking so that a full terminal makes the write in Forward return EAGAIN
    // instead of stalling the relay in both directions.
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m < 0) return -1;
    // The slave can be opened only after grantpt and unlockpt have succeeded on its master.
    const char* name = (grantpt(m) == 0 && unlockpt(m) == 0) ? ptsname(m) : nullptr;
    int s = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (s < 0) {
        close(m);
        return -1;
    }
    struct termios t;
    // Raw mode turns off echo, line buffering and newline translation. With echo on, each
    // forwarded byte would come back out of the receiving master and be relayed to its sender.
    if (tcgetattr(s, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
    }
    *ps32Master = m;
    *ps32Slave = s;
    return 0;
}

std::string SlaveName(int s32Master) {
    char buf[128];
    // On failure the empty name makes the symlink call in MakeLink fail, so HOST_TtyCreate gives
    // up there.
    return ptsname_r(s32Master, buf, sizeof(buf)) == 0 ? buf : "";
}

// Copy what one master has to the other; bytes the other cannot take within
// 100 ms are dropped (a terminal nobody reads fills up).
void Forward(int s32From, int s32To) {
    char buf[4096];
    ssize_t n = read(s32From, buf, sizeof(buf));
    for (ssize_t off = 0; n > 0 && off < n;) {
        ssize_t w = write(s32To, buf + off, (size_t)(n - off));
        if (w > 0) {
            off += w;
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) break;
        struct pollfd p = {s32To, POLLOUT, 0};
        // The 100 ms wait starts afresh after each write that makes progress, so a slow reader
        // loses nothing as long as it keeps reading.
        if (poll(&p, 1, 100) <= 0) break;
    }
}

void* RelayThread(void* pArg) {
    TtyPair* t = static_cast<TtyPair*>(pArg);
    while (t->bRunning.load()) {
        struct pollfd p[2] = {{t->s32MasterUnit, POLLIN, 0}, {t->s32MasterSim, POLLIN, 0}};
        // The timeout bounds how long an idle relay takes to notice that bRunning was cleared, and
        // so how long a join waits.
        int n = poll(p, 2, 100);
        if (n <= 0) continue;
        if (p[0].revents & POLLIN) Forward(t->s32MasterUnit, t->s32MasterSim);
        if (p[1].revents & POLLIN) Forward(t->s32MasterSim, t->s32MasterUnit);
    }
    return nullptr;
}

int MakeLink(const std::string& strTarget, const char* pszLink, std::string* pstrOut) {
    std::string strLink = PLAT_PathStr(pszLink);
    if (PLAT_MakeParentDirs(pszLink) != 0) return -1;
    // A link left by an earlier run would make symlink fail with EEXIST. The output path is set
    // only on success, so ClosePair removes only links made here.
    unlink(strLink.c_str());
    if (symlink(strTarget.c_str(), strLink.c_str()) != 0) return -1;
    *pstrOut = strLink;
    return 0;
}

// Also works on a half-built pair: descriptors at -1 and empty link names are skipped. The thread
// is joined before the descriptors close, since it polls them without a lock. Afterwards the slot
// is back in its starting state.
void ClosePair(TtyPair* t) {
    if (t->bThread) {
        t->bRunning.store(0);
        pthread_join(t->tid, nullptr);
        t->bThread = 0;
    }
    for (int* fd : {&t->s32MasterUnit, &t->s32MasterSim, &t->s32SlaveUnit, &t->s32SlaveSim}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    for (std::string* s : {&t->strUnitLink, &t->strSimLink}) {
        if (!s->empty()) unlink(s->c_str());
        s->clear();
    }
}

// The N of "/dev/ttyS<N>" (0..7), else -1.
int32_t TtyNumber(const char* pszPath) {
    const char* kPrefix = "/dev/ttyS";
    if (strncmp(pszPath, kPrefix, strlen(kPrefix)) != 0) return -1;
    const char* p = pszPath + strlen(kPrefix);
    // Exactly one digit is accepted: "/dev/ttyS3" gives 3, "/dev/ttyS10" gives -1.
    if (p[0] < '0' || p[0] > '7' || p[1] != '\0') return -1;
    return p[0] - '0';
}

}  // namespace

int HOST_TtyCreate(int32_t s32Port) {
    // Without a root the links would be made in the host's own /dev.
    if (s32Port < 0 || s32Port >= 8 || PLAT_GetRoot()[0] == '\0') {
        errno = EPERM;
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_ttyMutex);
    TtyPair* t = &g_tty[s32Port];
    // HOST_DevOpen comes here on each open of a port, so a pair that is already running is kept.
    if (t->bThread) return 0;
    char unit[32], sim[32];
    snprintf(unit, sizeof(unit), "/dev/ttyS%d", s32Port);
    snprintf(sim, sizeof(sim), "/sim/ttyS%d", s32Port);
    if (OpenPty(&t->s32MasterUnit, &t->s32SlaveUnit) != 0 || OpenPty(&t->s32MasterSim, &t->s32SlaveSim) != 0 ||
        MakeLink(SlaveName(t->s32MasterUnit), unit, &t->strUnitLink) != 0 ||
        MakeLink(SlaveName(t->s32MasterSim), sim, &t->strSimLink) != 0) {
        ClosePair(t);
        return -1;
    }
    // Set before the thread starts, or the thread could read 0 and leave its loop at once.
    t->bRunning.store(1);
    if (pthread_create(&t->tid, nullptr, RelayThread, t) != 0) {
        t->bRunning.store(0);
        ClosePair(t);
        return -1;
    }
    t->bThread = 1;
    return 0;
}

int HOST_TtyHangup(int32_t s32Port) {
    if (s32Port < 0 || s32Port >= 8) return -1;
    std::lock_guard<std::mutex> lock(g_ttyMutex);
    TtyPair* t = &g_tty[s32Port];
    if (!t->bThread) return -1;
    // The relay must have ended before its master is closed; it would otherwise poll a closed,
    // possibly reused, descriptor.
    t->bRunning.store(0);
    pthread_join(t->tid, nullptr);
    t->bThread = 0;
    close(t->s32MasterUnit);
    t->s32MasterUnit = -1;
    // The unit's own end stays as the unit opened it; the relay's hold on it
    // goes so that nothing keeps the line up.
    close(t->s32SlaveUnit);
    t->s32SlaveUnit = -1;
    return 0;
}

void HOST_TtyDestroyAll(void) {
    std::lock_guard<std::mutex> lock(g_ttyMutex);
    for (TtyPair& t : g_tty) ClosePair(&t);
}

namespace {
// Emulated nodes by path, and the descriptors opened on them.
std::mutex g_nodeMutex;
// Built on first use: nodes may be registered from a static initializer.
std::map<std::string, HOST_DEV_NODE_S>& Nodes() {
    static std::map<std::string, HOST_DEV_NODE_S> s_nodes;
    return s_nodes;
}
std::map<int, HOST_DEV_NODE_S>& NodeFds() {
    static std::map<int, HOST_DEV_NODE_S> s_fds;
    return s_fds;
}

// Hands out a copy so that the node's callback runs without g_nodeMutex held and may take its own
// locks.
bool NodeOf(int s32Fd, HOST_DEV_NODE_S* pstNode) {
    std::lock_guard<std::mutex> lock(g_nodeMutex);
    auto it = NodeFds().find(s32Fd);
    if (it == NodeFds().end()) return false;
    *pstNode = it->second;
    return true;
}
}  // namespace

int HOST_DevRegisterNode(const char* pszPath, const HOST_DEV_NODE_S* pstNode) {
    if (pszPath == nullptr || pszPath[0] != '/') return -1;
    std::lock_guard<std::mutex> lock(g_nodeMutex);
    // Removing a node affects later opens only; descriptors already open keep the copy of the
    // callbacks stored when they were opened.
    if (pstNode == nullptr) Nodes().erase(pszPath);
    else Nodes()[pszPath] = *pstNode;
    return 0;
}

ssize_t HOST_DevWrite(int s32Fd, const void* pData, size_t u32Len) {
    HOST_DEV_NODE_S stNode;
    if (NodeOf(s32Fd, &stNode)) return stNode.pfnWrite(s32Fd, pData, u32Len, stNode.pUser);
    return write(s32Fd, pData, u32Len);
}

// Registered nodes are looked up first, by the exact path string, so they take precedence over a
// serial port or a file of the same name.
int HOST_DevOpen(const char* pszPath, int s32Flags) {
    if (pszPath == nullptr || PLAT_GetRoot()[0] == '\0') {
        fprintf(stderr, "refused to open %s: the host opens devices only under RX_ROOT\n", pszPath ? pszPath : "");
        errno = EPERM;
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(g_nodeMutex);
        auto it = Nodes().find(pszPath);
        if (it != Nodes().end()) {
            // The eventfd only supplies a real descriptor number that nothing else in the process
            // can be given until it is closed; I/O on it goes to the node's callbacks.
            int fd = eventfd(0, EFD_CLOEXEC);
            if (fd >= 0) NodeFds()[fd] = it->second;
            return fd;
        }
    }
    int32_t s32Port = TtyNumber(pszPath);
    if (s32Port >= 0) {
        if (HOST_TtyCreate(s32Port) != 0) return -1;
        return PLAT_Open(pszPath, s32Flags | O_NOCTTY);
    }
    int fd = PLAT_Open(pszPath, s32Flags);
    if (fd >= 0 && IsWatchdog(fd)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_bWdtArmed = 1;
    }
    return fd;
}

int HOST_TtySetAttr(int s32Fd, const struct termios* pstAttr) {
    if (pstAttr == nullptr) {
        errno = EINVAL;
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(g_ttyMutex);
        // Kept apart from the terminal because a Linux pseudo terminal forces eight data bits
        // without parity, so reading its settings back would not show what was asked for.
        g_ttyAttr[s32Fd] = *pstAttr;
    }
    return tcsetattr(s32Fd, TCSANOW, pstAttr);
}

int HOST_TtyRequestedAttr(int s32Fd, struct termios* pstAttr) {
    std::lock_guard<std::mutex> lock(g_ttyMutex);
    auto it = g_ttyAttr.find(s32Fd);
    if (it == g_ttyAttr.end()) return -1;
    *pstAttr = it->second;
    return 0;
}

// Watchdog and flash descriptors are recognised from their path on each call, so only emulated
// nodes need a table entry.
int HOST_DevIoctl(int s32Fd, unsigned long u32Req, void* pArg) {
    HOST_DEV_NODE_S stNode;
    if (NodeOf(s32Fd, &stNode)) return stNode.pfnIoctl(s32Fd, u32Req, pArg, stNode.pUser);
    if (IsWatchdog(s32Fd)) return WdtIoctl(u32Req, pArg);
    int32_t s32Mtd = MtdNumber(s32Fd);
    if (s32Mtd >= 0) return MtdIoctl(s32Fd, s32Mtd, u32Req, pArg);
    errno = ENOTTY;
    return -1;
}

int HOST_DevClose(int s32Fd) {
    HOST_DEV_NODE_S stNode;
    if (NodeOf(s32Fd, &stNode)) {
        // The callback runs while the number is still open, and the entry goes before close;
        // otherwise another thread could be given the same number and have its entry erased.
        if (stNode.pfnClose != nullptr) stNode.pfnClose(s32Fd, stNode.pUser);
        std::lock_guard<std::mutex> lock(g_nodeMutex);
        NodeFds().erase(s32Fd);
        return close(s32Fd);
    }
    {
        std::lock_guard<std::mutex> lock(g_ttyMutex);
        g_ttyAttr.erase(s32Fd);
    }
    // Has to be decided before close, when the descriptor's path can still be read.
    if (s32Fd >= 0 && IsWatchdog(s32Fd)) {
        Log("close watchdog");
        int32_t bArmed;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            bArmed = g_bWdtArmed;
            // Read and cleared under one lock, so an arming leads to one expiry. Opening arms the
            // watchdog: closing without a WDIOS_DISABLECARD request in between ends in the reboot
            // call, closing after one does not.
            g_bWdtArmed = 0;
        }
        int rc = close(s32Fd);
        if (bArmed) {
            Log("watchdog expired");
            PLAT_Reboot("watchdog expired");
        }
        return rc;
    }
    return close(s32Fd);
}

int HOST_WdtCreate(void) {
    if (PLAT_MakeParentDirs("/dev/watchdog") != 0) return -1;
    int fd = PLAT_Open("/dev/watchdog", O_RDWR | O_CREAT, 0644);
    if (fd < 0) return -1;
    close(fd);
    return 0;
}

// Makes one image file per partition, numbered by its place in the array, and the table that
// MtdGeometry reads back. Size 0x40000 with erase size 0x10000 becomes "mtd0: 00040000 00010000"
// and the quoted name.
int HOST_MtdCreate(const HOST_MTD_PART_S* pstParts, uint32_t u32Count) {
    std::string strText = "dev:    size   erasesize  name\n";
    for (uint32_t i = 0; i < u32Count; ++i) {
        char line[160], path[32];
        snprintf(line, sizeof(line), "mtd%u: %08x %08x \"%s\"\n", i, pstParts[i].u32Size, pstParts[i].u32EraseSize,
                 pstParts[i].pszName);
        strText += line;
        snprintf(path, sizeof(path), "/dev/mtd%u", i);
        if (PLAT_MakeParentDirs(path) != 0) return -1;
        int fd = PLAT_Open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return -1;
        // Erased flash reads as 0xFF. Together with O_TRUNC this replaces any older contents and
        // gives the file exactly the partition's size.
        std::vector<char> erased(pstParts[i].u32Size, (char)0xFF);
        bool bOk = write(fd, erased.data(), erased.size()) == (ssize_t)erased.size();
        close(fd);
        if (!bOk) return -1;
    }
    if (PLAT_MakeParentDirs("/proc/mtd") != 0) return -1;
    // Written last, so the new table is in place only once all its images exist.
    return PLAT_WriteFileAtomic("/proc/mtd", strText.data(), strText.size(), 0644);
}

uint32_t HOST_MtdEraseCount(int32_t s32Mtd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_eraseCount.find(s32Mtd);
    return it == g_eraseCount.end() ? 0 : it->second;
}

int HOST_GpioCreate(int32_t s32Pin, int32_t s32Value) {
    char dir[64];
    // Names a file, not a directory, because PLAT_MakeParentDirs creates what lies above the last
    // component.
    snprintf(dir, sizeof(dir), "/sys/class/gpio/gpio%d/value", s32Pin);
    if (PLAT_MakeParentDirs(dir) != 0) return -1;
    struct File {
        std::string strPath;
        std::string strText;
    };
    char base[48];
    snprintf(base, sizeof(base), "/sys/class/gpio/gpio%d/", s32Pin);
    const File files[] = {
        {"/sys/class/gpio/export", ""},
        {"/sys/class/gpio/unexport", ""},
        {std::string(base) + "direction", "in\n"},
        {std::string(base) + "value", std::to_string(s32Value) + "\n"},
    };
    for (const File& f : files) {
        // The two empty files are shared by all pins and are left alone once they exist; direction
        // and value are rewritten on each call, which resets the pin.
        if (PLAT_Access(f.strPath.c_str(), F_OK) == 0 && f.strText.empty()) continue;
        if (PLAT_WriteFileAtomic(f.strPath.c_str(), f.strText.data(), f.strText.size(), 0644) != 0) return -1;
    }
    return 0;
}

std::vector<std::string> HOST_DevLog(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_log;
}

void HOST_DevSetLog(int32_t bOn) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_bLog = bOn != 0;
    // Swapping with an empty vector releases the memory, which clear would keep.
    if (!g_bLog) std::vector<std::string>().swap(g_log);
}

// Leaves the logging switch and the watchdog's armed state as they are.
void HOST_DevClear(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.clear();
    g_eraseCount.clear();
    g_fail.clear();
}

void HOST_DevFailNext(unsigned long u32Req, uint32_t u32Count, int32_t s32Errno) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Replaces what was left of an earlier call for the same request; a count of 0 cancels it.
    g_fail[u32Req] = Failure{u32Count, s32Errno};
}
