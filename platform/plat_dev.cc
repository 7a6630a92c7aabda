// Device-request seam: ioctl, device close and serial-port open, with a
// replaceable request hook. The host build hands them to its emulation.
// Also the socket-option seam with its hook.
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/plat_hook.h"
#include "platform/platform.h"
#if defined(RX_PLATFORM_HOST)
#include "platform/host/host_dev.h"
#endif

namespace {
// Requests for devices and sockets leave the program here. A hook, when set, takes ioctl and
// socket-option calls ahead of either build's default; write, close, open and termios calls have
// no hook and differ only by build, going to the emulation on the host and to the system
// otherwise.
PLAT_HOOK<PLAT_IOCTL_FN> g_ioctlHook;
PLAT_HOOK<PLAT_SOCKOPT_FN> g_sockOptHook;
}  // namespace

void PLAT_SetIoctlHook(PLAT_IOCTL_FN pfHook, void* pUser) { g_ioctlHook.Set(pfHook, pUser); }

int PLAT_Ioctl(int s32Fd, unsigned long u32Req, void* pArg) {
    void* user;
    // Get copies the function and its user pointer as a pair and releases the lock before the
    // handler runs, so a handler may replace the hook itself. A call already past this point still
    // uses the old pair, so the old user data must outlive it.
    PLAT_IOCTL_FN pf = g_ioctlHook.Get(&user);
    if (pf != nullptr) return pf(s32Fd, u32Req, pArg, user);
#if defined(RX_PLATFORM_HOST)
    return HOST_DevIoctl(s32Fd, u32Req, pArg);
#else
    return ioctl(s32Fd, u32Req, pArg);
#endif
}

ssize_t PLAT_DevWrite(int s32Fd, const void* pData, size_t u32Len) {
#if defined(RX_PLATFORM_HOST)
    return HOST_DevWrite(s32Fd, pData, u32Len);
#else
    return write(s32Fd, pData, u32Len);
#endif
}

int PLAT_DevClose(int s32Fd) {
#if defined(RX_PLATFORM_HOST)
    return HOST_DevClose(s32Fd);
#else
    return close(s32Fd);
#endif
}

int PLAT_OpenDev(const char* pszPath, int s32Flags) {
#if defined(RX_PLATFORM_HOST)
    return HOST_DevOpen(pszPath, s32Flags);
#else
    return PLAT_Open(pszPath, s32Flags);
#endif
}

int PLAT_TtySetAttr(int s32Fd, const struct termios* pstAttr) {
#if defined(RX_PLATFORM_HOST)
    return HOST_TtySetAttr(s32Fd, pstAttr);
#else
    // TCSANOW applies the settings at once, without waiting for queued output to drain.
    return tcsetattr(s32Fd, TCSANOW, pstAttr);
#endif
}

void PLAT_SetSockOptHook(PLAT_SOCKOPT_FN pfHook, void* pUser) { g_sockOptHook.Set(pfHook, pUser); }

int PLAT_SetSockOpt(int s32Fd, int s32Level, int s32Name, const void* pVal, socklen_t u32Len) {
    void* user;
    PLAT_SOCKOPT_FN pf = g_sockOptHook.Get(&user);
    if (pf != nullptr) return pf(s32Fd, s32Level, s32Name, pVal, u32Len, user);
    // Both builds reach the real setsockopt.
    return setsockopt(s32Fd, s32Level, s32Name, pVal, u32Len);
}
