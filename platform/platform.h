// The seams between the program's logic and the machine it runs on.
//
// Paths, commands, reboot, clock and sleep, and the network-namespace guard.
// Logic never touches these machine interfaces directly; it calls the
// functions below, which tests can redirect (fake runner, stepped clock,
// reboot hook) and which keep the host safe (no real reboot, no interface
// changes in the machine's own network namespace).
#ifndef RX_PLATFORM_PLATFORM_H
#define RX_PLATFORM_PLATFORM_H

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Paths. Every absolute path the program opens (but the plain opens below) is
// resolved under the root prefix taken from the environment variable RX_ROOT
// (empty on the target).

// The root prefix without a trailing '/', "" when unset.
const char* PLAT_GetRoot(void);
// Re-read RX_ROOT (tests change it between cases).
void PLAT_ReloadRoot(void);
// Resolve an absolute path under the root into out (size len). Relative paths
// are copied unchanged. Returns 0, or -1 when the result does not fit.
int PLAT_Path(const char* pszPath, char* pszOut, size_t u32Len);
// Convenience form of PLAT_Path.
std::string PLAT_PathStr(const char* pszPath);
// fopen/open on a resolved path.
FILE* PLAT_Fopen(const char* pszPath, const char* pszMode);
int PLAT_Open(const char* pszPath, int s32Flags, mode_t mode = 0);
// access(2) on a resolved path.
int PLAT_Access(const char* pszPath, int s32Mode);
// Create the folders of a resolved path (mkdir -p of its parent), 0 or -1.
int PLAT_MakeParentDirs(const char* pszPath);

// Write a whole file safely: a temporary file in the same folder, fsync,
// rename over the old one, fsync of the folder. The path is resolved under the
// root; a symbolic link there stays a link: the file written, and the folder
// of the temporary file, are the link's target's. Returns 0, or -1 with the
// old file untouched.
int PLAT_WriteFileAtomic(const char* pszPath, const void* pData, size_t u32Len, mode_t mode);
// Remove the temporary files that PLAT_WriteFileAtomic saves of pszPath left
// behind when interrupted (a power cut): regular files named
// "<name>.tmp.<pid>" beside it (beside a link's target, as the save makes
// them). Call it before any save of the file runs.
// Returns how many were removed, or -1 when the folder cannot be read.
int PLAT_RemoveStaleTemps(const char* pszPath);

// ---------------------------------------------------------------------------
// Plain opens. A part of the program that keeps its own paths (the web server
// under its root folder's descriptor, its log and PID files) opens them as
// given, never resolved under the root prefix, through these calls, so that
// tests can make an open fail with a chosen errno.

// One open as asked: openat(2)'s folder, name, flags and mode, and openat2(2)'s
// resolve flags (0 for a plain openat).
typedef struct PLAT_OPEN_S {
    int s32Dir;           // folder descriptor, or AT_FDCWD
    const char* pszName;  // the path, relative to s32Dir
    int s32Flags;         // open(2) flags
    mode_t mode;          // permissions for O_CREAT
    uint64_t u64Resolve;  // RESOLVE_* flags of openat2(2); 0: openat(2)
} PLAT_OPEN_S;

typedef int (*PLAT_OPEN_FN)(const PLAT_OPEN_S* pstOpen, void* pUser);
// openat(dir, name, flags, mode): a descriptor, or -1 with errno.
int PLAT_OpenAt(int s32Dir, const char* pszName, int s32Flags, mode_t mode = 0);
// openat2(2) with resolve flags, of a file that exists (no mode for
// O_CREAT): a descriptor, or -1 with errno (ENOSYS on a kernel without it).
int PLAT_OpenAt2(int s32Dir, const char* pszName, int s32Flags, uint64_t u64Resolve);
// fopen(3) of a path as given, through the same seam (its mode as fopen's:
// r, w or a, then + and e). nullptr with errno.
FILE* PLAT_FopenPlain(const char* pszPath, const char* pszMode);
// Replace the open (NULL restores the system's call).
void PLAT_SetOpenHook(PLAT_OPEN_FN pfHook, void* pUser);
// The system's call for one open, for a hook that fails only some of them.
int PLAT_OpenSystem(const PLAT_OPEN_S* pstOpen);

// ---------------------------------------------------------------------------
// Commands. Every external command runs through one runner that executes an
// argument vector directly (no shell). Tests install a recording fake.

typedef struct PLAT_CMD_RESULT_S {
    int s32Status;       // exit status (0..255), or -1 when it could not run
    std::string strOut;  // what the command wrote to its standard output
} PLAT_CMD_RESULT_S;

typedef int (*PLAT_CMD_RUN_FN)(const std::vector<std::string>& argv, PLAT_CMD_RESULT_S* pstResult, void* pUser);

// Run argv[0] (looked up on PATH) with the given arguments; the standard output
// is captured into pstResult when it is not NULL. Returns the exit status, or
// -1 when the command could not be started, was killed by a signal or was
// reaped elsewhere (status unknown). The command gets no descriptor but
// standard input, output and error.
int PLAT_RunCmd(const std::vector<std::string>& argv, PLAT_CMD_RESULT_S* pstResult = nullptr);
// Start argv in the background (its own process, the same descriptors as
// PLAT_RunCmd); returns its pid or -1. The caller reaps it with waitpid.
pid_t PLAT_SpawnCmd(const std::vector<std::string>& argv);
// Replace the runner (NULL restores the real one).
void PLAT_SetCmdRunner(PLAT_CMD_RUN_FN pfRun, void* pUser);
// One command line as the shell would show it (for logs and tests).
std::string PLAT_CmdLine(const std::vector<std::string>& argv);

// Streaming form: the command runs in the background with its standard
// output and error on one pipe that the caller reads while it runs. pid is
// the command's process id, or 0 when a fake runner answered (callers check
// pid > 0 before any signal).
typedef struct PLAT_CMD_STREAM_S {
    pid_t pid;      // > 0 a real process, 0 a fake one, -1 none
    int s32Fd;      // read end of the output pipe, -1 when closed
    int s32HoldFd;  // fake only: write end kept open (a silent command)
    int s32Status;  // exit status once ended (-1 unknown)
    int bEnded;     // 1 once the command has ended and was reaped
} PLAT_CMD_STREAM_S;

// Start argv with its output on a pipe; 0, or -1 when it could not start.
int PLAT_CmdStreamOpen(const std::vector<std::string>& argv, PLAT_CMD_STREAM_S* pstStream);
// Read one line (without its line end, cut to u32Len - 1) waiting at most
// u32TimeoutMs. 1 a line, 0 nothing within the time, -1 end of output or error
// (a last line without line end is returned first).
int PLAT_CmdStreamReadLine(PLAT_CMD_STREAM_S* pstStream, char* pszLine, size_t u32Len, uint32_t u32TimeoutMs);
// 1 when the command has ended (it is then reaped; its status kept), else 0.
int PLAT_CmdStreamExited(PLAT_CMD_STREAM_S* pstStream, int* ps32Status);
// Close the pipe; when the command still runs and bKill is set, end it with
// SIGTERM (SIGKILL after 300 ms) and reap it. Returns its exit status or -1.
int PLAT_CmdStreamClose(PLAT_CMD_STREAM_S* pstStream, int bKill);

// End a process that is not our child, by its pid: only when pid > 0 and
// /proc/PID/comm names pszComm. SIGTERM, then SIGKILL when it has not gone
// within u32WaitMs. 0 when it is gone (or was never such a process), -1 when
// it is still there.
int PLAT_StopProcess(pid_t pid, const char* pszComm, uint32_t u32WaitMs);
// 1 when process pid runs (not a zombie) and its /proc/PID/comm is pszComm.
int PLAT_ProcessIs(pid_t pid, const char* pszComm);
// 1 when process pid's argument vector holds pszArg directly followed by
// pszValue (how a daemon is told from another of the same name).
int PLAT_ProcessHasArgs(pid_t pid, const char* pszArg, const char* pszValue);

// A recording fake: remembers every command line, answers with scripted
// results (in order; when the script runs out, status 0 and no output).
void PLAT_CmdFakeInstall(void);
void PLAT_CmdFakeRemove(void);
void PLAT_CmdFakePush(int s32Status, const std::string& strOut);
// A scripted answer for a streamed command: its output, then (bHold 0) end of
// output, or (bHold 1) silence until it is closed.
void PLAT_CmdFakePushStream(int s32Status, const std::string& strOut, int bHold);
std::vector<std::string> PLAT_CmdFakeLog(void);
void PLAT_CmdFakeClear(void);

// ---------------------------------------------------------------------------
// Reboot. On the host a reboot request logs and ends the process with
// PLAT_EXIT_REBOOT; the machine's reboot command never runs.

constexpr int PLAT_EXIT_REBOOT = 99;
typedef void (*PLAT_REBOOT_FN)(const char* pszWhy, void* pUser);
// Does not return unless a hook is installed (then the hook runs and it returns).
void PLAT_Reboot(const char* pszWhy);
void PLAT_SetRebootHook(PLAT_REBOOT_FN pfHook, void* pUser);

// ---------------------------------------------------------------------------
// Clock and sleep. Long waits read this clock and sleep through this function
// so that tests can step time.

// Monotonic milliseconds.
uint64_t PLAT_NowMs(void);
// Sleep ms milliseconds (in fake mode: advance the fake clock, run the hook).
void PLAT_SleepMs(uint32_t u32Ms);
void PLAT_SleepUs(uint32_t u32Us);

// Time of day (the calendar clock). With the fake clock: the fake counter
// read as milliseconds since the epoch, so a test that sets the clock gets
// the same time of day on every run.
void PLAT_TimeOfDay(struct timeval* pstTv);
// The coarse calendar clock the kernel stamps file times with, to tell a
// file written after this moment. Never stepped: it is compared with times
// the file system writes in real time.
void PLAT_FileClock(struct timespec* pstTs);

typedef void (*PLAT_SLEEP_HOOK_FN)(uint32_t u32Ms, void* pUser);
// Fake time: PLAT_NowMs returns a counter that only sleeps and
// PLAT_ClockAdvance move; every sleep calls the hook (on the sleeping thread)
// and returns at once. PLAT_ClockUseReal() restores real time.
void PLAT_ClockUseFake(PLAT_SLEEP_HOOK_FN pfHook, void* pUser);
void PLAT_ClockUseReal(void);
void PLAT_ClockAdvance(uint64_t u64Ms);

// Waits on this clock. A wait ends when its condition holds (or its
// descriptor is ready) or when the clock has passed the deadline; with the
// fake clock the deadline passes only by PLAT_ClockAdvance or another
// thread's sleep, which wake every waiter.

// poll(2) on fds for at most s32Ms of this clock (< 0: no limit). Returns the
// number of ready descriptors, 0 at the deadline, -1 on error (errno set;
// EINTR is retried).
int PLAT_PollMs(struct pollfd* pstFds, nfds_t u32Count, int s32Ms);

// Internals of PLAT_CondWaitMs: a waiter's condition variable is registered
// for the wait so that a clock step notifies it; PLAT_WaitSliceMs gives how
// long (real ms) one wait may block before the clock is read again.
void PLAT_WaitRegister(std::condition_variable* pCv);
void PLAT_WaitUnregister(std::condition_variable* pCv);
uint32_t PLAT_WaitSliceMs(uint64_t u64LeftMs);

// Wait on cv (lock held, as for std::condition_variable) until pred() holds or
// u32Ms of this clock have passed. Returns pred()'s last value.
template <class PRED>
bool PLAT_CondWaitMs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t u32Ms,
                     PRED pred) {
    const uint64_t u64Deadline = PLAT_NowMs() + u32Ms;
    struct WAKE_S {
        std::condition_variable* pCv;
        explicit WAKE_S(std::condition_variable* p) : pCv(p) { PLAT_WaitRegister(pCv); }
        ~WAKE_S() { PLAT_WaitUnregister(pCv); }
    } stWake(&cv);
    while (!pred()) {
        const uint64_t u64Now = PLAT_NowMs();
        if (u64Now >= u64Deadline) return false;
        cv.wait_for(lock, std::chrono::milliseconds(PLAT_WaitSliceMs(u64Deadline - u64Now)));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Network-namespace guard. Interface, route and lease changes are allowed on
// the target, and on the host only inside a network namespace other than the
// one of process 1.

// 1 when such changes are allowed here, else 0.
int PLAT_NetChangeAllowed(void);
// 0 when allowed; else logs "refused <what>: ..." and returns -1.
int PLAT_NetGuard(const char* pszWhat);
// Tests: pretend process 1's namespace is the one at this path.
void PLAT_SetInitNetnsPath(const char* pszPath);

// ---------------------------------------------------------------------------
// Device requests. ioctl calls on the watchdog and MTD devices, the closing
// of a device descriptor and the opening of a device go through these
// seams. The target runs the kernel's calls; the host emulates them over
// files under the root (platform/host/host_dev.h). Tests may install a hook.

typedef int (*PLAT_IOCTL_FN)(int s32Fd, unsigned long u32Req, void* pArg, void* pUser);
// ioctl(fd, req, arg): 0 or more on success, -1 with errno on failure.
int PLAT_Ioctl(int s32Fd, unsigned long u32Req, void* pArg);
// Replace the request handler (NULL restores the machine's own).
void PLAT_SetIoctlHook(PLAT_IOCTL_FN pfHook, void* pUser);
// write(fd, data, len) on a device descriptor (the I2C bus).
ssize_t PLAT_DevWrite(int s32Fd, const void* pData, size_t u32Len);
// close(fd) of a device descriptor. On the host, closing the watchdog while
// it is armed lets it expire: the reboot hook runs.
int PLAT_DevClose(int s32Fd);
// Open a device ("/dev/watchdog", "/dev/mtd%d", "/dev/ttyS%d", "/dev/i2c-%d") under the root
// with open(2) flags. The host never opens a machine device: it refuses an
// empty root, and a serial port there is one end of a linked pair of
// pseudo-terminals (made on first use) whose other end is "/sim/ttyS%d"
// under the root. A descriptor, or -1 with errno.
int PLAT_OpenDev(const char* pszPath, int s32Flags);
// tcsetattr(fd, TCSANOW, attr) on a serial port. The host also keeps what was
// asked for: its pseudo-terminals force 8 data bits and no parity.
int PLAT_TtySetAttr(int s32Fd, const struct termios* pstAttr);

// ---------------------------------------------------------------------------
// Socket options. setsockopt(2) of the stream, discovery and HTTP client
// sockets goes through this seam so that tests can make an option fail (a
// refused address reuse, a receive buffer above the system's limit).

typedef int (*PLAT_SOCKOPT_FN)(int s32Fd, int s32Level, int s32Name, const void* pVal, socklen_t u32Len,
                               void* pUser);
// setsockopt(fd, level, name, val, len): 0, or -1 with errno.
int PLAT_SetSockOpt(int s32Fd, int s32Level, int s32Name, const void* pVal, socklen_t u32Len);
// Replace the handler (NULL restores the system's call).
void PLAT_SetSockOptHook(PLAT_SOCKOPT_FN pfHook, void* pUser);

#endif  // RX_PLATFORM_PLATFORM_H
