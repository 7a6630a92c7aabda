// Command seam: argument-vector runner (no shell) and its recording fake.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/platform.h"

extern char** environ;

namespace {
std::mutex g_cmdMutex;
PLAT_CMD_RUN_FN g_pfRun = nullptr;
void* g_pRunUser = nullptr;

struct FakeAnswer {
    PLAT_CMD_RESULT_S r;
    int bHold;  // streamed: keep the output open until closed
};
struct CmdFake {
    std::vector<std::string> log;
    std::deque<FakeAnswer> script;
};
CmdFake g_fake;

// 1 when the command can be executed: a path as given, a name looked up on
// PATH as posix_spawnp does. Checked first because not every spawn reports a
// failed exec (under qemu-user the child just exits with 127).
bool CommandFound(const std::string& strCmd) {
    if (strCmd.empty()) return false;
    if (strCmd.find('/') != std::string::npos) return access(strCmd.c_str(), X_OK) == 0;
    const char* pszPath = getenv("PATH");
    std::string strDirs = pszPath != nullptr ? pszPath : "/bin:/usr/bin";
    for (size_t u32At = 0; u32At <= strDirs.size();) {
        size_t u32End = strDirs.find(':', u32At);
        if (u32End == std::string::npos) u32End = strDirs.size();
        std::string strDir = strDirs.substr(u32At, u32End - u32At);
        if (access(((strDir.empty() ? "." : strDir) + "/" + strCmd).c_str(), X_OK) == 0) return true;
        u32At = u32End + 1;
    }
    return false;
}

// Spawn argv; with pOutFd its standard output (and, with bMergeErr, its
// standard error) goes to a pipe whose read end is returned.
int SpawnWithPipe(const std::vector<std::string>& argv, int* pOutFd, pid_t* pPid, int bMergeErr = 0) {
    if (argv.empty()) return -1;
    if (!CommandFound(argv[0])) {
        errno = ENOENT;
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (pOutFd != nullptr) {
        if (pipe2(fds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&fa);
            return -1;
        }
        posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
        if (bMergeErr) posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
    }
    // Only standard input, output and error reach the command: descriptors
    // opened without close-on-exec (sockets, the UART, fopen'ed files) must
    // not live on in a command that may outlast the program.
    posix_spawn_file_actions_addclosefrom_np(&fa, STDERR_FILENO + 1);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (pOutFd != nullptr) close(fds[1]);
    if (rc != 0) {
        if (pOutFd != nullptr) close(fds[0]);
        errno = rc;
        return -1;
    }
    if (pOutFd != nullptr) *pOutFd = fds[0];
    *pPid = pid;
    return 0;
}

int RealRun(const std::vector<std::string>& argv, PLAT_CMD_RESULT_S* pstResult) {
    int outFd = -1;
    pid_t pid;
    if (SpawnWithPipe(argv, &outFd, &pid) != 0) {
        if (pstResult) pstResult->s32Status = -1;
        return -1;
    }
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(outFd, buf, sizeof(buf));
        if (n > 0) {
            if (out.size() < (1u << 20)) out.append(buf, (size_t)n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(outFd);
    // A child reaped elsewhere (a SIGCHLD handler waiting for every child)
    // leaves its status unknown, which is no success.
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    int rc = (waited == pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    if (pstResult) {
        pstResult->s32Status = rc;
        pstResult->strOut = out;
    }
    return rc;
}

FakeAnswer FakeTake(const std::vector<std::string>& argv) {
    FakeAnswer a{{0, ""}, 0};
    std::lock_guard<std::mutex> lock(g_cmdMutex);
    g_fake.log.push_back(PLAT_CmdLine(argv));
    if (!g_fake.script.empty()) {
        a = g_fake.script.front();
        g_fake.script.pop_front();
    }
    return a;
}

int FakeRun(const std::vector<std::string>& argv, PLAT_CMD_RESULT_S* pstResult, void*) {
    FakeAnswer a = FakeTake(argv);
    if (pstResult) *pstResult = a.r;
    return a.r.s32Status;
}

// A fake stream: the scripted output waits in a pipe of its own.
int FakeStreamOpen(const FakeAnswer& a, PLAT_CMD_STREAM_S* pstStream) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    size_t off = 0;
    while (off < a.r.strOut.size()) {
        ssize_t n = write(fds[1], a.r.strOut.data() + off, a.r.strOut.size() - off);
        if (n <= 0) break;  // more than a pipe holds is not scripted
        off += (size_t)n;
    }
    pstStream->pid = 0;
    pstStream->s32Fd = fds[0];
    pstStream->s32Status = a.r.s32Status;
    if (a.bHold) {
        pstStream->s32HoldFd = fds[1];
    } else {
        close(fds[1]);
    }
    return 0;
}

// Real monotonic milliseconds: the end of a process is waited for in real
// time whatever clock the logic runs on.
uint64_t RealMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

// waitpid without blocking (bWait 0) or until the child ended.
void StreamReap(PLAT_CMD_STREAM_S* pstStream, int bWait) {
    if (pstStream->bEnded || pstStream->pid <= 0) return;
    int status = 0;
    pid_t w;
    while ((w = waitpid(pstStream->pid, &status, bWait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (w == 0) return;
    pstStream->bEnded = 1;
    pstStream->s32Status = (w == pstStream->pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}
}  // namespace

std::string PLAT_CmdLine(const std::vector<std::string>& argv) {
    std::string line;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i) line += ' ';
        line += argv[i];
    }
    return line;
}

int PLAT_RunCmd(const std::vector<std::string>& argv, PLAT_CMD_RESULT_S* pstResult) {
    PLAT_CMD_RUN_FN pf;
    void* user;
    {
        std::lock_guard<std::mutex> lock(g_cmdMutex);
        pf = g_pfRun;
        user = g_pRunUser;
    }
    if (pf != nullptr) return pf(argv, pstResult, user);
    return RealRun(argv, pstResult);
}

pid_t PLAT_SpawnCmd(const std::vector<std::string>& argv) {
    PLAT_CMD_RUN_FN pf;
    void* user;
    {
        std::lock_guard<std::mutex> lock(g_cmdMutex);
        pf = g_pfRun;
        user = g_pRunUser;
    }
    if (pf != nullptr) return pf(argv, nullptr, user) == 0 ? 0 : -1;
    pid_t pid;
    if (SpawnWithPipe(argv, nullptr, &pid) != 0) return -1;
    return pid;
}

void PLAT_SetCmdRunner(PLAT_CMD_RUN_FN pfRun, void* pUser) {
    std::lock_guard<std::mutex> lock(g_cmdMutex);
    g_pfRun = pfRun;
    g_pRunUser = pUser;
}

void PLAT_CmdFakeInstall(void) {
    PLAT_CmdFakeClear();
    PLAT_SetCmdRunner(FakeRun, nullptr);
}

void PLAT_CmdFakeRemove(void) { PLAT_SetCmdRunner(nullptr, nullptr); }

void PLAT_CmdFakePush(int s32Status, const std::string& strOut) {
    std::lock_guard<std::mutex> lock(g_cmdMutex);
    g_fake.script.push_back(FakeAnswer{PLAT_CMD_RESULT_S{s32Status, strOut}, 0});
}

void PLAT_CmdFakePushStream(int s32Status, const std::string& strOut, int bHold) {
    std::lock_guard<std::mutex> lock(g_cmdMutex);
    g_fake.script.push_back(FakeAnswer{PLAT_CMD_RESULT_S{s32Status, strOut}, bHold});
}

// ---------------------------------------------------------------------------
// Streaming form

int PLAT_CmdStreamOpen(const std::vector<std::string>& argv, PLAT_CMD_STREAM_S* pstStream) {
    *pstStream = PLAT_CMD_STREAM_S{-1, -1, -1, -1, 0};
    PLAT_CMD_RUN_FN pf;
    void* user;
    {
        std::lock_guard<std::mutex> lock(g_cmdMutex);
        pf = g_pfRun;
        user = g_pRunUser;
    }
    if (pf == FakeRun) return FakeStreamOpen(FakeTake(argv), pstStream);
    if (pf != nullptr) {
        PLAT_CMD_RESULT_S r{0, ""};
        r.s32Status = pf(argv, &r, user);
        if (r.s32Status < 0) return -1;
        return FakeStreamOpen(FakeAnswer{r, 0}, pstStream);
    }
    int fd = -1;
    pid_t pid;
    if (SpawnWithPipe(argv, &fd, &pid, 1) != 0) return -1;
    pstStream->pid = pid;
    pstStream->s32Fd = fd;
    return 0;
}

int PLAT_CmdStreamReadLine(PLAT_CMD_STREAM_S* pstStream, char* pszLine, size_t u32Len, uint32_t u32TimeoutMs) {
    if (pstStream->s32Fd < 0 || pszLine == nullptr || u32Len == 0) return -1;
    // One byte at a time: a line never takes bytes of the next one, so no
    // buffer is kept between calls. Output of these commands is small.
    size_t used = 0;
    uint64_t end = PLAT_NowMs() + u32TimeoutMs;
    for (;;) {
        uint64_t now = PLAT_NowMs();
        int wait = used > 0 ? 1000 : (now >= end ? 0 : (int)(end - now));
        struct pollfd pfd = {pstStream->s32Fd, POLLIN, 0};
        int rc = PLAT_PollMs(&pfd, 1, wait);
        if (rc < 0) return -1;
        if (rc == 0) {
            if (used > 0) break;  // a partial line that stopped: hand it out
            return 0;
        }
        char c;
        ssize_t n = read(pstStream->s32Fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (used > 0) break;
            return -1;
        }
        if (c == '\n') break;
        if (used + 1 < u32Len) pszLine[used++] = c;
    }
    if (used > 0 && pszLine[used - 1] == '\r') --used;
    pszLine[used] = '\0';
    return 1;
}

int PLAT_CmdStreamExited(PLAT_CMD_STREAM_S* pstStream, int* ps32Status) {
    if (pstStream->pid == 0) {
        // A fake command ends with its output, unless it holds it open.
        if (pstStream->s32HoldFd >= 0) return 0;
        pstStream->bEnded = 1;
    }
    StreamReap(pstStream, 0);
    if (pstStream->bEnded && ps32Status != nullptr) *ps32Status = pstStream->s32Status;
    return pstStream->bEnded;
}

int PLAT_CmdStreamClose(PLAT_CMD_STREAM_S* pstStream, int bKill) {
    if (pstStream->s32Fd >= 0) close(pstStream->s32Fd);
    if (pstStream->s32HoldFd >= 0) close(pstStream->s32HoldFd);
    pstStream->s32Fd = -1;
    pstStream->s32HoldFd = -1;
    if (pstStream->pid > 0 && !pstStream->bEnded) {
        StreamReap(pstStream, 0);
        if (!pstStream->bEnded && bKill) {
            kill(pstStream->pid, SIGTERM);
            uint64_t end = RealMs() + 300;
            while (!pstStream->bEnded && RealMs() < end) {
                usleep(5000);
                StreamReap(pstStream, 0);
            }
            if (!pstStream->bEnded) kill(pstStream->pid, SIGKILL);
        }
        StreamReap(pstStream, 1);
    }
    int rc = pstStream->s32Status;
    pstStream->pid = -1;
    return rc;
}

std::vector<std::string> PLAT_CmdFakeLog(void) {
    std::lock_guard<std::mutex> lock(g_cmdMutex);
    return g_fake.log;
}

void PLAT_CmdFakeClear(void) {
    std::lock_guard<std::mutex> lock(g_cmdMutex);
    g_fake.log.clear();
    g_fake.script.clear();
}

// ---------------------------------------------------------------------------
// Processes that are not our children

int PLAT_ProcessIs(pid_t pid, const char* pszComm) {
    if (pid <= 0 || pszComm == nullptr) return 0;
    char path[64], stat[256];
    snprintf(path, sizeof(path), "/proc/%d/stat", (int)pid);
    FILE* f = fopen(path, "re");
    if (f == nullptr) return 0;
    size_t n = fread(stat, 1, sizeof(stat) - 1, f);
    fclose(f);
    stat[n] = '\0';
    // "pid (comm) S ...": the name runs to the last ')' (a name may hold one).
    char* open = strchr(stat, '(');
    char* close = strrchr(stat, ')');
    if (open == nullptr || close == nullptr || close < open || close[1] != ' ') return 0;
    *close = '\0';
    if (close[2] == 'Z' || close[2] == 'X') return 0;
    return strcmp(open + 1, pszComm) == 0 ? 1 : 0;
}

int PLAT_ProcessHasArgs(pid_t pid, const char* pszArg, const char* pszValue) {
    if (pid <= 0 || pszArg == nullptr || pszValue == nullptr) return 0;
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/cmdline", (int)pid);
    FILE* f = fopen(path, "re");
    if (f == nullptr) return 0;
    std::string all;
    char buf[1024];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && all.size() < (1u << 16)) all.append(buf, n);
    fclose(f);
    // NUL-separated arguments; the last one ends in NUL too.
    std::string prev;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        std::string arg = all.substr(at, end - at);
        if (prev == pszArg && arg == pszValue) return 1;
        prev = arg;
        at = end + 1;
    }
    return 0;
}

int PLAT_StopProcess(pid_t pid, const char* pszComm, uint32_t u32WaitMs) {
    if (!PLAT_ProcessIs(pid, pszComm)) return 0;
    kill(pid, SIGTERM);
    uint64_t end = RealMs() + u32WaitMs;
    while (RealMs() < end) {
        if (!PLAT_ProcessIs(pid, pszComm)) return 0;
        usleep(5000);
    }
    kill(pid, SIGKILL);
    for (int i = 0; i < 20; ++i) {
        if (!PLAT_ProcessIs(pid, pszComm)) return 0;
        usleep(5000);
    }
    return -1;
}
