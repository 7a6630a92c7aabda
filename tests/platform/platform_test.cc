#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/test_util.h"

namespace {

std::string MakeTempRoot() {
    char tmpl[] = "/tmp/rx_plat_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

TEST(PlatformPath, ResolvesAbsolutePathsUnderTheRoot) {
    std::string root = MakeTempRoot();
    setenv("RX_ROOT", (root + "//").c_str(), 1);
    PLAT_ReloadRoot();
    EXPECT_EQ(std::string(PLAT_GetRoot()), root);
    EXPECT_EQ(PLAT_PathStr("/etc/app.ini"), root + "/etc/app.ini");
    EXPECT_EQ(PLAT_PathStr("relative/x"), "relative/x");

    char small[8];
    EXPECT_EQ(PLAT_Path("/etc/app.ini", small, sizeof(small)), -1);
    EXPECT_EQ(small[0], '\0');

    ASSERT_EQ(PLAT_MakeParentDirs("/etc/deep/er/file"), 0);
    FILE* f = PLAT_Fopen("/etc/deep/er/file", "w");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
    EXPECT_EQ(rxtest::ReadFile(root + "/etc/deep/er/file"), "x");

    unsetenv("RX_ROOT");
    PLAT_ReloadRoot();
    EXPECT_EQ(PLAT_PathStr("/etc/app.ini"), "/etc/app.ini");
}

// The plain opens take a path as given, whatever the root; the fopen form's
// mode gives open's flags as fopen gives them.
TEST(PlatformOpen, PlainOpensIgnoreTheRootAndFopenModesActAsFopens) {
    std::string root = MakeTempRoot();
    std::string dir = MakeTempRoot();
    setenv("RX_ROOT", root.c_str(), 1);
    PLAT_ReloadRoot();
    const std::string path = dir + "/f";
    struct Case {
        const char* mode;
        const char* after;  // the file after writing "x" over "old" (nullptr: the open fails)
        int err;            // errno of a failing open
        bool cloexec;
    } cases[] = {
        {"w", "x", 0, false},       {"we", "x", 0, true},         {"a", "oldx", 0, false},
        {"ae", "oldx", 0, true},    {"r+", "xld", 0, false},      {"a+", "oldx", 0, false},
        {"wx", nullptr, EEXIST, false}, {"r", "old", 0, false},   {"q", nullptr, EINVAL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("old", f);
        fclose(f);
        errno = 0;
        f = PLAT_FopenPlain(path.c_str(), c.mode);
        if (!c.after) {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(errno, c.err);
            if (f) fclose(f);
            continue;
        }
        ASSERT_NE(f, nullptr) << strerror(errno);
        EXPECT_EQ((fcntl(fileno(f), F_GETFD) & FD_CLOEXEC) != 0, c.cloexec);
        if (c.mode[0] != 'r' || c.mode[1] == '+') {
            EXPECT_EQ(fputs("x", f), 1);
        }
        fclose(f);
        EXPECT_EQ(rxtest::ReadFile(path), c.after);
    }
    unlink(path.c_str());
    FILE* f = PLAT_FopenPlain(path.c_str(), "r");
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(errno, ENOENT);
    int fd = PLAT_OpenAt(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int s32File = PLAT_OpenAt(fd, "g", O_WRONLY | O_CREAT, 0600);
    EXPECT_GE(s32File, 0);
    EXPECT_EQ(access((dir + "/g").c_str(), F_OK), 0);
    close(s32File);
    close(fd);
    unsetenv("RX_ROOT");
    PLAT_ReloadRoot();
    EXPECT_EQ(system(("rm -rf '" + root + "' '" + dir + "'").c_str()), 0);
}

struct OpenSeen {
    std::vector<std::string> names;
    std::vector<int> flags;
    std::vector<uint64_t> resolve;
};

int RefuseOpen(const PLAT_OPEN_S* pstOpen, void* pUser) {
    OpenSeen* seen = static_cast<OpenSeen*>(pUser);
    seen->names.push_back(pstOpen->pszName);
    seen->flags.push_back(pstOpen->s32Flags);
    seen->resolve.push_back(pstOpen->u64Resolve);
    errno = EMFILE;
    return -1;
}

// Every form goes through the hook, which sees what was asked and whose
// error reaches the caller; without it the system's call runs.
TEST(PlatformOpen, HookSeesEveryFormAndItsErrorReachesTheCaller) {
    OpenSeen seen;
    PLAT_SetOpenHook(RefuseOpen, &seen);
    errno = 0;
    EXPECT_EQ(PLAT_OpenAt(AT_FDCWD, "/dev/null", O_RDONLY), -1);
    EXPECT_EQ(errno, EMFILE);
    errno = 0;
    EXPECT_EQ(PLAT_OpenAt2(AT_FDCWD, "/dev/null", O_RDONLY, RESOLVE_NO_SYMLINKS), -1);
    EXPECT_EQ(errno, EMFILE);
    errno = 0;
    EXPECT_EQ(PLAT_FopenPlain("/dev/null", "ae"), nullptr);
    EXPECT_EQ(errno, EMFILE);
    PLAT_SetOpenHook(nullptr, nullptr);
    EXPECT_EQ(seen.names, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_EQ(seen.flags, (std::vector<int>{O_RDONLY, O_RDONLY, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC}));
    EXPECT_EQ(seen.resolve, (std::vector<uint64_t>{0, RESOLVE_NO_SYMLINKS, 0}));

    int fd = PLAT_OpenAt(AT_FDCWD, "/dev/null", O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
    int root = PLAT_OpenAt(AT_FDCWD, "/dev", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(root, 0);
    fd = PLAT_OpenAt2(root, "null", O_RDONLY, RESOLVE_BENEATH);
    if (fd < 0 && errno == ENOSYS) {
        close(root);
        GTEST_SKIP() << "no openat2 on this kernel";
    }
    EXPECT_GE(fd, 0);
    close(fd);
    errno = 0;
    EXPECT_EQ(PLAT_OpenAt2(root, "../dev/null", O_RDONLY, RESOLVE_BENEATH), -1);
    EXPECT_EQ(errno, EXDEV);
    close(root);
}

TEST(PlatformPath, AtomicWriteReplacesWholeFileOrLeavesOldOne) {
    std::string root = MakeTempRoot();
    setenv("RX_ROOT", root.c_str(), 1);
    PLAT_ReloadRoot();
    ASSERT_EQ(mkdir((root + "/etc").c_str(), 0755), 0);
    ASSERT_EQ(PLAT_WriteFileAtomic("/etc/f", "old", 3, 0600), 0);
    ASSERT_EQ(PLAT_WriteFileAtomic("/etc/f", "newer", 5, 0600), 0);
    EXPECT_EQ(rxtest::ReadFile(root + "/etc/f"), "newer");
    struct stat st;
    ASSERT_EQ(stat((root + "/etc/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    if (geteuid() != 0) {  // root ignores folder permissions
        ASSERT_EQ(chmod((root + "/etc").c_str(), 0555), 0);
        EXPECT_EQ(PLAT_WriteFileAtomic("/etc/f", "lost", 4, 0600), -1);
        EXPECT_EQ(rxtest::ReadFile(root + "/etc/f"), "newer");
        chmod((root + "/etc").c_str(), 0755);
    }
    // A folder that does not exist fails without creating anything.
    EXPECT_EQ(PLAT_WriteFileAtomic("/nope/f", "x", 1, 0600), -1);
    unsetenv("RX_ROOT");
    PLAT_ReloadRoot();
}

// Two threads saving the same file each get a whole file of their own in
// place, and each is told the truth about its save.
TEST(PlatformPath, ConcurrentAtomicWritesOfOneFileAllSucceedWhole) {
    std::string root = MakeTempRoot();
    setenv("RX_ROOT", root.c_str(), 1);
    PLAT_ReloadRoot();
    ASSERT_EQ(mkdir((root + "/etc").c_str(), 0755), 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t, &failures] {
            std::string body(4096 * (t + 1), (char)('a' + t));
            for (int i = 0; i < 40; ++i)
                if (PLAT_WriteFileAtomic("/etc/f", body.data(), body.size(), 0600) != 0) ++failures;
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    std::string got = rxtest::ReadFile(root + "/etc/f");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got, std::string(got.size(), got[0]));
    EXPECT_EQ(got.size(), 4096u * (size_t)(got[0] - 'a' + 1));
    unsetenv("RX_ROOT");
    PLAT_ReloadRoot();
}

TEST(PlatformCmd, RealRunnerExecutesArgvWithoutShell) {
    PLAT_CMD_RESULT_S r;
    EXPECT_EQ(PLAT_RunCmd({"echo", "a;b", "$(id)", "`x`"}, &r), 0);
    EXPECT_EQ(r.strOut, "a;b $(id) `x`\n");
    EXPECT_EQ(PLAT_RunCmd({"sh", "-c", "exit 3"}, &r), 3);
    EXPECT_EQ(PLAT_RunCmd({"/nonexistent/command"}, &r), -1);
    EXPECT_EQ(PLAT_RunCmd({}, &r), -1);
}

// A command gets standard input, output and error only: a descriptor the
// program holds open (a socket, the UART) must not live on in a command that
// may outlast it.
TEST(PlatformCmd, CommandInheritsNoOtherDescriptor) {
    int fd = open("/dev/null", O_RDONLY);  // no close-on-exec, as a plain socket or fopen() has
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, 57), 57);
    close(fd);
    EXPECT_EQ(PLAT_RunCmd({"sh", "-c", "test -e /proc/self/fd/57"}), 1);
    pid_t pid = PLAT_SpawnCmd({"sh", "-c", "test -e /proc/self/fd/57"});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    close(57);
}

// When another part of the program reaps the child first (a SIGCHLD handler
// that waits for every child), its exit status is unknown: that is not a
// success.
TEST(PlatformCmd, LostExitStatusIsNotASuccess) {
    struct sigaction sa {}, old {};
    sa.sa_handler = SIG_IGN;  // the kernel reaps every child at once
    ASSERT_EQ(sigaction(SIGCHLD, &sa, &old), 0);
    int rc = PLAT_RunCmd({"sh", "-c", "exit 3"});
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_EQ(rc, -1);
}

TEST(PlatformCmd, FakeRecordsCommandLinesAndAnswersFromItsScript) {
    PLAT_CmdFakeInstall();
    PLAT_CmdFakePush(1, "first");
    PLAT_CMD_RESULT_S r;
    EXPECT_EQ(PLAT_RunCmd({"killall", "udhcpc"}, &r), 1);
    EXPECT_EQ(r.strOut, "first");
    EXPECT_EQ(PLAT_RunCmd({"ip", "route"}, &r), 0);
    EXPECT_EQ(r.strOut, "");
    EXPECT_EQ(PLAT_SpawnCmd({"udhcpc", "-i", "eth0"}), 0);
    EXPECT_EQ(PLAT_CmdFakeLog(), (std::vector<std::string>{"killall udhcpc", "ip route", "udhcpc -i eth0"}));
    PLAT_CmdFakeRemove();
    EXPECT_EQ(PLAT_RunCmd({"true"}), 0);
    EXPECT_EQ(PLAT_CmdFakeLog().size(), 3u);
}

// Reads every line of a stream until its end; "" marks a wait without data.
std::vector<std::string> ReadAll(PLAT_CMD_STREAM_S* st, uint32_t timeoutMs, size_t maxLen = 64) {
    std::vector<std::string> lines;
    std::vector<char> buf(maxLen);
    int rc;
    while ((rc = PLAT_CmdStreamReadLine(st, buf.data(), buf.size(), timeoutMs)) >= 0) {
        lines.push_back(rc == 1 ? std::string(buf.data()) : std::string());
        if (rc == 0) break;
    }
    return lines;
}

TEST(PlatformCmdStream, OutputAndErrorArriveOnOnePipeLineByLine) {
    PLAT_CMD_STREAM_S st;
    ASSERT_EQ(PLAT_CmdStreamOpen({"sh", "-c", "echo out1; echo err1 >&2; printf 'a\\r\\nlast'; exit 4"}, &st), 0);
    EXPECT_GT(st.pid, 0);
    EXPECT_EQ(ReadAll(&st, 2000), (std::vector<std::string>{"out1", "err1", "a", "last"}));
    int status = -9;
    for (int i = 0; i < 200 && !PLAT_CmdStreamExited(&st, &status); ++i) usleep(10000);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(PLAT_CmdStreamClose(&st, 1), 4);
    EXPECT_EQ(PLAT_CmdStreamOpen({"/nonexistent/command"}, &st), -1);
}

TEST(PlatformCmdStream, LongLinesAreCutAndASilentCommandTimesOutThenIsEnded) {
    PLAT_CMD_STREAM_S st;
    ASSERT_EQ(PLAT_CmdStreamOpen({"sh", "-c", "echo 0123456789abcdef; exec sleep 30"}, &st), 0);
    uint64_t t0 = PLAT_NowMs();
    EXPECT_EQ(ReadAll(&st, 100, 8), (std::vector<std::string>{"0123456", ""}));
    EXPECT_GE(PLAT_NowMs() - t0, 100u);
    EXPECT_EQ(PLAT_CmdStreamExited(&st, nullptr), 0);
    pid_t pid = st.pid;
    t0 = PLAT_NowMs();
    EXPECT_EQ(PLAT_CmdStreamClose(&st, 1), -1);  // ended by a signal
    EXPECT_LT(PLAT_NowMs() - t0, 1000u);
    EXPECT_EQ(kill(pid, 0), -1);  // reaped, gone
}

TEST(PlatformCmdStream, FakeAnswersFromItsScriptWithAPidThatIsNoProcess) {
    PLAT_CmdFakeInstall();
    PLAT_CmdFakePushStream(0, "one\ntwo\n", 0);
    PLAT_CmdFakePushStream(2, "held\n", 1);
    PLAT_CMD_STREAM_S st;
    ASSERT_EQ(PLAT_CmdStreamOpen({"udhcpc", "-T", "1"}, &st), 0);
    EXPECT_EQ(st.pid, 0);
    EXPECT_EQ(ReadAll(&st, 50), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(PLAT_CmdStreamExited(&st, nullptr), 1);
    EXPECT_EQ(PLAT_CmdStreamClose(&st, 1), 0);
    ASSERT_EQ(PLAT_CmdStreamOpen({"udhcpc"}, &st), 0);
    EXPECT_EQ(ReadAll(&st, 50), (std::vector<std::string>{"held", ""}));
    EXPECT_EQ(PLAT_CmdStreamExited(&st, nullptr), 0);
    EXPECT_EQ(PLAT_CmdStreamClose(&st, 1), 2);
    EXPECT_EQ(PLAT_CmdFakeLog(), (std::vector<std::string>{"udhcpc -T 1", "udhcpc"}));
    PLAT_CmdFakeRemove();
}

struct SleepLog {
    std::vector<uint32_t> sleeps;
};

void RecordSleep(uint32_t ms, void* user) { static_cast<SleepLog*>(user)->sleeps.push_back(ms); }

TEST(PlatformClock, FakeClockStepsOnlyWhenToldAndRecordsSleeps) {
    SleepLog log;
    PLAT_ClockUseFake(RecordSleep, &log);
    uint64_t t0 = PLAT_NowMs();
    PLAT_SleepMs(4000);
    PLAT_SleepMs(10);
    PLAT_SleepUs(1500);
    PLAT_ClockAdvance(5);
    EXPECT_EQ(PLAT_NowMs() - t0, 4000u + 10u + 2u + 5u);
    EXPECT_EQ(log.sleeps, (std::vector<uint32_t>{4000, 10, 2}));
    PLAT_ClockUseReal();
    uint64_t a = PLAT_NowMs();
    PLAT_SleepMs(20);
    EXPECT_GE(PLAT_NowMs() - a, 20u);
}

// A thread waiting through PLAT_CondWaitMs on a flag; counts how often it
// re-checks, records its result and the clock when it returned.
struct CondWaiter {
    std::mutex m;
    std::condition_variable cv;
    bool flag = false;
    std::atomic<int> checks{0};
    std::atomic<int> done{0};
    std::atomic<int> result{-1};
    std::atomic<uint64_t> endMs{0};
    std::thread th;
    void Start(uint32_t ms) {
        th = std::thread([this, ms] {
            std::unique_lock<std::mutex> lock(m);
            bool r = PLAT_CondWaitMs(cv, lock, ms, [this] {
                checks.fetch_add(1);
                return flag;
            });
            endMs.store(PLAT_NowMs());
            result.store(r ? 1 : 0);
            done.store(1);
        });
    }
    void Set() {
        std::lock_guard<std::mutex> lock(m);
        flag = true;
        cv.notify_all();
    }
    ~CondWaiter() {
        if (th.joinable()) th.join();
    }
};

TEST(PlatformWait, RealCondWaitEndsAtItsDeadlineOrWhenTheConditionHolds) {
    PLAT_ClockUseReal();
    {
        CondWaiter w;
        uint64_t t0 = PLAT_NowMs();
        w.Start(60);
        ASSERT_TRUE(rxtest::WaitFor([&] { return w.done.load() == 1; }, 5000));
        EXPECT_EQ(w.result.load(), 0);
        EXPECT_GE(w.endMs.load() - t0, 60u);
    }
    {
        CondWaiter w;
        w.Start(60000);
        ASSERT_TRUE(rxtest::WaitFor([&] { return w.checks.load() >= 1; }));
        w.Set();
        ASSERT_TRUE(rxtest::WaitFor([&] { return w.done.load() == 1; }, 5000));
        EXPECT_EQ(w.result.load(), 1);
    }
    // A condition that already holds is reported even with no time to wait.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(PLAT_CondWaitMs(cv, lock, 0, [] { return true; }));
    EXPECT_FALSE(PLAT_CondWaitMs(cv, lock, 0, [] { return false; }));
}

TEST(PlatformWait, FakeCondWaitEndsOnlyWhenTheClockPassesItsDeadline) {
    PLAT_ClockUseFake(nullptr, nullptr);
    const uint64_t t0 = PLAT_NowMs();
    CondWaiter w;
    w.Start(1000);
    ASSERT_TRUE(rxtest::WaitFor([&] { return w.checks.load() >= 1; }));
    // Half the time and a wake-up without the condition: it keeps waiting
    // (it checks twice more, so it has read the stepped clock, and stays).
    PLAT_ClockAdvance(500);
    int c = w.checks.load();
    ASSERT_TRUE(rxtest::WaitFor([&] { return w.checks.load() >= c + 2; }));
    {
        std::lock_guard<std::mutex> lock(w.m);
        w.cv.notify_all();
    }
    c = w.checks.load();
    ASSERT_TRUE(rxtest::WaitFor([&] { return w.checks.load() >= c + 2; }));
    EXPECT_EQ(w.done.load(), 0);
    // Another thread's sleep moves the clock past the deadline and wakes it.
    std::thread([] { PLAT_SleepMs(500); }).join();
    ASSERT_TRUE(rxtest::WaitFor([&] { return w.done.load() == 1; }));
    EXPECT_EQ(w.result.load(), 0);
    EXPECT_GE(w.endMs.load() - t0, 1000u);
    PLAT_ClockUseReal();
}

TEST(PlatformWait, PollEndsOnDataOrAtTheDeadlineOfEitherClock) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct pollfd p = {fds[0], POLLIN, 0};
    // Real clock: an idle pipe times out no earlier than asked.
    PLAT_ClockUseReal();
    uint64_t t0 = PLAT_NowMs();
    EXPECT_EQ(PLAT_PollMs(&p, 1, 50), 0);
    EXPECT_GE(PLAT_NowMs() - t0, 50u);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(PLAT_PollMs(&p, 1, 0), 1);
    EXPECT_TRUE(p.revents & POLLIN);
    char ch;
    ASSERT_EQ(read(fds[0], &ch, 1), 1);

    // Fake clock: the poll ends when data comes, or when the clock is stepped
    // past its deadline, not before.
    PLAT_ClockUseFake(nullptr, nullptr);
    {
        std::atomic<int> rc{-2};
        std::thread th([&] {
            struct pollfd q = {fds[0], POLLIN, 0};
            rc.store(PLAT_PollMs(&q, 1, 10000));
        });
        PLAT_ClockAdvance(9999);
        ASSERT_EQ(write(fds[1], "y", 1), 1);
        ASSERT_TRUE(rxtest::WaitFor([&] { return rc.load() != -2; }));
        th.join();
        EXPECT_EQ(rc.load(), 1);
        ASSERT_EQ(read(fds[0], &ch, 1), 1);
    }
    {
        std::atomic<int> rc{-2};
        std::atomic<uint64_t> startMs{0}, endMs{0};
        std::thread th([&] {
            struct pollfd q = {fds[0], POLLIN, 0};
            startMs.store(PLAT_NowMs());
            rc.store(PLAT_PollMs(&q, 1, 10000));
            endMs.store(PLAT_NowMs());
        });
        // Step in 100 ms pieces until it ends: at its deadline, not before.
        ASSERT_TRUE(rxtest::WaitFor([&] {
            if (rc.load() != -2) return true;
            PLAT_ClockAdvance(100);
            return false;
        }, 10000));
        th.join();
        EXPECT_EQ(rc.load(), 0);
        EXPECT_GE(endMs.load() - startMs.load(), 10000u);
    }
    PLAT_ClockUseReal();
    close(fds[0]);
    close(fds[1]);
}

struct RebootSeen {
    std::string why;
};
void RecordReboot(const char* why, void* user) { static_cast<RebootSeen*>(user)->why = why; }

TEST(PlatformReboot, HookReplacesRebootAndHostRebootOnlyEndsTheProcess) {
    RebootSeen seen;
    PLAT_SetRebootHook(RecordReboot, &seen);
    PLAT_Reboot("factory reset");
    EXPECT_EQ(seen.why, "factory reset");
    PLAT_SetRebootHook(nullptr, nullptr);
    EXPECT_EXIT(PLAT_Reboot("test"), ::testing::ExitedWithCode(PLAT_EXIT_REBOOT), "reboot requested \\(test\\)");
}

TEST(PlatformNetns, GuardRefusesInTheMachinesOwnNamespace) {
    // Point "process 1" at our own namespace: we are then in the root one.
    PLAT_SetInitNetnsPath("/proc/self/ns/net");
    EXPECT_EQ(PLAT_NetChangeAllowed(), 0);
    EXPECT_EQ(PLAT_NetGuard("route add"), -1);
    // An unreadable reference is refused too.
    PLAT_SetInitNetnsPath("/nonexistent");
    EXPECT_EQ(PLAT_NetChangeAllowed(), 0);
    // A namespace that differs (the user namespace link stands in for one).
    PLAT_SetInitNetnsPath("/proc/self/ns/uts");
    EXPECT_EQ(PLAT_NetChangeAllowed(), 1);
    EXPECT_EQ(PLAT_NetGuard("route add"), 0);
    PLAT_SetInitNetnsPath(nullptr);
}

}  // namespace
