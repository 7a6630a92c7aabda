// UART ports: descriptor and receive-procedure tables, line settings, send,
// and the shared receive thread.
#include "device/uart.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "base/log.h"
#include "platform/platform.h"

namespace {
// A table holds one descriptor per port, and the functions that need a port open it on first use.
// UartRecvRunning starts one thread that waits in select on the open ports, reads those that are
// ready through UartRecv and passes the bytes to the procedure stored by UartRegisterRecvProc. The
// two tables are atomic because callers change them while the thread runs. The thread flag is
// plain, so starting and stopping should be left to one thread.
constexpr int32_t kRecvPriority = 88;
constexpr uint32_t kIdleSleepMs = 500;
constexpr uint32_t kFailSleepMs = 100;  // after a pass whose reads all failed

// -1 means closed. Each port is spelled out because a default 0 would be a valid descriptor.
std::atomic<int32_t> g_as32UartFd[UART_PORT_MAX] = {{-1}, {-1}, {-1}, {-1}};
std::atomic<UART_RECV_PROC_FN> g_fnUartRecvProc[UART_PORT_MAX] = {};
std::atomic<int32_t> g_bUartRunning{0};
pthread_t g_tidUart;
int32_t g_bUartThread = 0;

// UART_ATTR_S::u32BaudRate indexes this table, so the order is part of the interface: 9 selects
// B57600.
constexpr speed_t kBaud[] = {B300,   B600,    B1200,   B1800,   B2400,   B4800,   B9600,  B19200,
                             B38400, B57600,  B115200, B230400, B460800, B576000, B921600};
static_assert(sizeof(kBaud) / sizeof(kBaud[0]) == 15, "baud indexes 0..14");

bool PortValid(int32_t s32Port) {
    if (s32Port >= 0 && s32Port < UART_PORT_MAX) return true;
    printf("s32UartDev(%d) failed!\n", s32Port);
    return false;
}

// The port's descriptor, opening it when closed; -1 when that fails.
int32_t PortFd(int32_t s32Port) {
    int32_t fd = g_as32UartFd[s32Port].load();
    if (fd >= 0) return fd;
    fd = UartOpen(s32Port);
    if (fd < 0) puts("UartOpen failed!");
    return fd;
}

void* UartThread(void*) {
    prctl(PR_SET_NAME, "UartThread", 0, 0, 0);
    uint8_t au8Buf[UART_RECV_CHUNK];
    while (g_bUartRunning.load()) {
        // Rebuilt on each pass, since select overwrites the set and ports may have been opened or
        // closed meanwhile.
        fd_set set;
        FD_ZERO(&set);
        int32_t s32Max = -1;
        for (int32_t i = 0; i < UART_PORT_MAX; ++i) {
            int32_t fd = g_as32UartFd[i].load();
            // FD_SET on a descriptor of FD_SETSIZE or more would write outside the set.
            if (fd < 0 || fd >= FD_SETSIZE) continue;
            FD_SET(fd, &set);
            if (fd > s32Max) s32Max = fd;
        }
        if (s32Max < 0) {
            PLAT_SleepMs(kIdleSleepMs);
            continue;
        }
        // The limit lets the loop notice a stop request or a newly opened port on quiet lines. It
        // is set anew each pass because Linux select changes it.
        struct timeval tv = {2, 0};
        if (select(s32Max + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
        int32_t s32Ready = 0, s32Failed = 0;
        for (int32_t i = 0; i < UART_PORT_MAX; ++i) {
            int32_t fd = g_as32UartFd[i].load();
            // The descriptor is loaded again because the port may have changed during select; one
            // that was not reported ready is skipped.
            if (fd < 0 || fd >= FD_SETSIZE || !FD_ISSET(fd, &set)) continue;
            ++s32Ready;
            int32_t n = UartRecv(i, au8Buf, sizeof(au8Buf));
            if (n <= 0) {
                ++s32Failed;
                continue;
            }
            UART_RECV_PROC_FN pfn = g_fnUartRecvProc[i].load();
            // Without a procedure the bytes are read and dropped, which keeps the line from
            // staying readable.
            if (pfn != nullptr && pfn(i, au8Buf, n) != 0) puts("g_fnUartRecvProc failed!");
        }
        // A line that stays readable while its reads give nothing (hung up,
        // in error) must not keep this real-time thread spinning.
        if (s32Ready > 0 && s32Failed == s32Ready) PLAT_SleepMs(kFailSleepMs);
    }
    return nullptr;
}
}  // namespace

int32_t UartOpen(int32_t s32Port) {
    if (!PortValid(s32Port)) return -1;
    int32_t fd = g_as32UartFd[s32Port].load();
    // An open port is not opened twice; the caller gets the descriptor already in the table.
    if (fd < 0) {
        char path[32];
        snprintf(path, sizeof(path), "/dev/ttyS%d", s32Port);
        fd = PLAT_OpenDev(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            perror("open com dev");
            return -1;
        }
        g_as32UartFd[s32Port].store(fd);
    }
    puts("CommOpen Successful");
    return fd;
}

int32_t UartClose(int32_t s32Port) {
    if (!PortValid(s32Port)) return -1;
    // The exchange hands the descriptor to one caller, so two closes at once cannot both close it.
    int32_t fd = g_as32UartFd[s32Port].exchange(-1);
    if (fd >= 0) PLAT_DevClose(fd);
    return 0;
}

int32_t UartSetAttribute(int32_t s32Port, const UART_ATTR_S* pstAttr) {
    if (!PortValid(s32Port) || pstAttr == nullptr) return -1;
    int32_t fd = PortFd(s32Port);
    if (fd < 0) return -1;
    struct termios t;
    if (tcgetattr(fd, &t) != 0) {
        perror("tcgetattr");
        return -1;
    }
    cfmakeraw(&t);
    // An index outside the table is reported, but the port keeps its present rate and the other
    // settings are still applied.
    if (pstAttr->u32BaudRate < sizeof(kBaud) / sizeof(kBaud[0])) {
        cfsetispeed(&t, kBaud[pstAttr->u32BaudRate]);
        cfsetospeed(&t, kBaud[pstAttr->u32BaudRate]);
    } else {
        printf("unsupported baudrate %d\n", (int)pstAttr->u32BaudRate);
    }
    switch (pstAttr->u32Parity) {
        case 0: t.c_cflag &= ~PARENB; t.c_iflag &= ~INPCK; break;
        case 1: t.c_cflag |= PARENB | PARODD; t.c_iflag |= INPCK; break;
        case 2: t.c_cflag |= PARENB; t.c_cflag &= ~PARODD; t.c_iflag |= INPCK; break;
        default: printf("unsupported parity %d\n", (int)pstAttr->u32Parity); break;
    }
    // The size is a field of several bits, so the CS8 left by cfmakeraw must go first; ORed with
    // CS6 it would stay CS8 on Linux.
    t.c_cflag &= ~CSIZE;
    switch (pstAttr->u32DataBits) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        case 8: t.c_cflag |= CS8; break;
        default: printf("unsupported data bits %d\n", (int)pstAttr->u32DataBits); break;
    }
    switch (pstAttr->u32StopBits) {
        case 0: t.c_cflag &= ~CSTOPB; break;
        case 2: t.c_cflag |= CSTOPB; break;
        // Also reached for the value 1, which is reported and then treated as one stop bit.
        default: printf("unsupported stop bits %d\n", (int)pstAttr->u32StopBits); t.c_cflag &= ~CSTOPB; break;
    }
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE);
    // With VMIN 1 and VTIME 0 a blocking read returns as soon as one byte is there, instead of
    // waiting for a full buffer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // Drops bytes queued under the old settings before the new ones take effect.
    tcflush(fd, TCIOFLUSH);
    if (PLAT_TtySetAttr(fd, &t) != 0) {
        perror("tcsetattr");
        return -1;
    }
    return 0;
}

int32_t UartSend(int32_t s32Port, const void* pData, int32_t s32Len) {
    if (!PortValid(s32Port) || pData == nullptr || s32Len < 0) return -1;
    int32_t fd = PortFd(s32Port);
    if (fd < 0) return -1;
    ssize_t n = write(fd, pData, (size_t)s32Len);
    // A non-blocking port may take just part of the data. The rest is not retried, and a length of
    // 0 succeeds.
    if (n != s32Len) {
        tcflush(fd, TCOFLUSH);
        return -1;
    }
    return 0;
}

int32_t UartRecv(int32_t s32Port, void* pBuf, int32_t s32Size) {
    if (!PortValid(s32Port) || pBuf == nullptr || s32Size < 0) return -1;
    int32_t fd = PortFd(s32Port);
    if (fd < 0) return -1;
    return (int32_t)read(fd, pBuf, (size_t)s32Size);
}

int32_t UartRegisterRecvProc(int32_t s32Port, UART_RECV_PROC_FN pfnProc) {
    if (!PortValid(s32Port)) return -1;
    int32_t fd = PortFd(s32Port);
    if (fd < 0) return -1;
    // Clearing the flags removes O_NONBLOCK, while the access mode stays. It holds for the whole
    // descriptor, so UartSend on this port can block from here on.
    int s32Ret = fcntl(fd, F_SETFL, 0);
    if (s32Ret < 0) {
        puts("fcntl failed!");
        return -1;
    }
    printf("UartDev(%d) fcntl=%d\n", s32Port, s32Ret);
    // Stored last, so a failed call leaves the earlier procedure in place. A null pfnProc removes
    // it.
    g_fnUartRecvProc[s32Port].store(pfnProc);
    return 0;
}

int32_t UartRecvRunning(void) {
    if (g_bUartThread) return 0;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Without explicit scheduling the new thread would inherit the caller's policy and ignore the
    // two settings below.
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    struct sched_param sp = {};
    sp.sched_priority = kRecvPriority;
    pthread_attr_setschedparam(&attr, &sp);
    g_bUartRunning.store(1);
    int s32Ret = pthread_create(&g_tidUart, &attr, UartThread, nullptr);
    pthread_attr_destroy(&attr);
    // Just the missing privilege is retried with default attributes; other errors go back to the
    // caller.
    if (s32Ret == EPERM) {
        LOG_WARN("no privilege for real-time scheduling: UartThread runs at normal priority\n");
        s32Ret = pthread_create(&g_tidUart, nullptr, UartThread, nullptr);
    }
    if (s32Ret != 0) {
        g_bUartRunning.store(0);
        printf("pthread_create err! s32Ret=%#x\n", s32Ret);
        return s32Ret;
    }
    g_bUartThread = 1;
    return 0;
}

void UartRecvStop(void) {
    g_bUartRunning.store(0);
    if (g_bUartThread) {
        // Can take up to the 2 s select limit on quiet lines. Must not be called from a receive
        // procedure, which runs on the thread being joined.
        pthread_join(g_tidUart, nullptr);
        g_bUartThread = 0;
    }
}
