// Command seam: argument-vector runner (no shell) and its recording fake.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

struct CmdFake {
    std::vector<std::string> log;
    std::deque<PLAT_CMD_RESULT_S> script;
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

int SpawnWithPipe(const std::vector<std::string>& argv, int* pOutFd, pid_t* pPid) {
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

int FakeRun(const std::vector<std::string>& argv, PLAT_CMD_RESULT_S* pstResult, void*) {
    PLAT_CMD_RESULT_S r{0, ""};
    {
        std::lock_guard<std::mutex> lock(g_cmdMutex);
        g_fake.log.push_back(PLAT_CmdLine(argv));
        if (!g_fake.script.empty()) {
            r = g_fake.script.front();
            g_fake.script.pop_front();
        }
    }
    if (pstResult) *pstResult = r;
    return r.s32Status;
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
    g_fake.script.push_back(PLAT_CMD_RESULT_S{s32Status, strOut});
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
