// Host stand-ins of the unit's devices, under the root prefix: serial ports
// as linked pseudo-terminal pairs, the watchdog as a file whose requests are
// recorded, MTD partitions as "/proc/mtd" text plus "/dev/mtdN" files with an
// emulated erase, and a sysfs-shaped GPIO tree. The platform seams call the
// HOST_Dev* entries; tests and tools call the rest to build and inspect them.
#ifndef RX_PLATFORM_HOST_HOST_DEV_H
#define RX_PLATFORM_HOST_HOST_DEV_H

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

// ---- seam entries (see platform.h) ----
int HOST_DevOpen(const char* pszPath, int s32Flags);
int HOST_DevIoctl(int s32Fd, unsigned long u32Req, void* pArg);
int HOST_DevClose(int s32Fd);
int HOST_TtySetAttr(int s32Fd, const struct termios* pstAttr);
ssize_t HOST_DevWrite(int s32Fd, const void* pData, size_t u32Len);

// ---- emulated device nodes ----
// Requests on a node that only a host model answers (the repeater chip's
// I2C bus): opening the path gives a descriptor of its own whose ioctl and
// write calls go to the handlers (each returns as the kernel call would,
// -1 with errno on failure).
typedef struct HOST_DEV_NODE_S {
    int (*pfnIoctl)(int s32Fd, unsigned long u32Req, void* pArg, void* pUser);
    ssize_t (*pfnWrite)(int s32Fd, const void* pData, size_t u32Len, void* pUser);
    void (*pfnClose)(int s32Fd, void* pUser);  // may be NULL
    void* pUser;
} HOST_DEV_NODE_S;
// Register the node at pszPath (a path under the root, e.g. "/dev/i2c-0");
// NULL removes it. The table is copied. 0 or -1.
int HOST_DevRegisterNode(const char* pszPath, const HOST_DEV_NODE_S* pstNode);

// ---- serial ports ----
// Make port N's pair: the unit's end "/dev/ttyS<N>" and the outside end
// "/sim/ttyS<N>" (symbolic links to the two slave terminals), with a relay
// thread copying between their masters both ways. Both ends start raw.
// Idempotent; 0, or -1 (no root, no terminals).
int HOST_TtyCreate(int32_t s32Port);
// Cut port N's unit end off (its master closed, as when the line hangs up):
// reads on the unit's end then fail or return 0 at once.
int HOST_TtyHangup(int32_t s32Port);
// The settings last asked for on the descriptor (the terminal itself keeps
// 8 data bits and no parity); 0, or -1 when none were set.
int HOST_TtyRequestedAttr(int s32Fd, struct termios* pstAttr);
// Stop every relay, close the terminals and remove the links.
void HOST_TtyDestroyAll(void);

// ---- watchdog ----
// Create the file "/dev/watchdog" under the root.
int HOST_WdtCreate(void);

// ---- MTD ----
typedef struct HOST_MTD_PART_S {
    const char* pszName;
    uint32_t u32Size;
    uint32_t u32EraseSize;
} HOST_MTD_PART_S;
// Write "/proc/mtd" listing the partitions as mtd0..mtdN-1 and create each
// "/dev/mtdN" file filled with 0xFF (erased). 0 or -1.
int HOST_MtdCreate(const HOST_MTD_PART_S* pstParts, uint32_t u32Count);
// Erase blocks done on mtdN since the last HOST_DevClear.
uint32_t HOST_MtdEraseCount(int32_t s32Mtd);

// ---- GPIO ----
// Create "/sys/class/gpio/{export,unexport}" and the pin's folder with its
// "direction" ("in") and "value" files. 0 or -1.
int HOST_GpioCreate(int32_t s32Pin, int32_t s32Value);

// ---- requests ----
// Every emulated request, in order: "WDIOC_SETTIMEOUT 10", "WDIOC_SETOPTIONS 2",
// "WDIOC_KEEPALIVE", "close watchdog", "watchdog expired",
// "MEMERASE mtd1 0x10000 0x10000"; a failed one ends in " failed". The
// newest 2^15..2^16 lines are kept.
std::vector<std::string> HOST_DevLog(void);
// Keep the log (on: the default, for tests) or none (off: the program, which
// kicks the watchdog for days and reads none of it).
void HOST_DevSetLog(int32_t bOn);
// Forget the log, the erase counts and the failures asked for (the devices
// keep their state).
void HOST_DevClear(void);
// The next u32Count requests u32Req fail with errno s32Errno.
void HOST_DevFailNext(unsigned long u32Req, uint32_t u32Count, int32_t s32Errno);

#endif  // RX_PLATFORM_HOST_HOST_DEV_H
