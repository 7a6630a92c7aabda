// The server thread as the unit runs it: start, stop and what it leaves
// behind in the process, and how it answers when opening a file fails.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "web/webd.h"

namespace {

// Runs the web server as a thread of the test process, over a scratch directory, and talks to it
// through loopback connections. Signal handlers, descriptors and the open hook belong to the whole
// process, so a test can watch the server's effect on them from its own thread. The usual order is
// to write the files, start the server, set a hook, fetch and compare answers, remove the hook and
// stop. The handler here does nothing; only its address matters, as the mark of a handler set by
// the unit.
void unit_handler(int) {}

// Runs the server thread over a scratch root with extra options.
struct ServerThread {
    std::string root;
    pthread_t th{};
    std::vector<std::string> words;
    // Points into the strings of words, so words must not change after this is filled, and a copy
    // of the struct would still point into the original.
    std::vector<char*> argv;
    WEBD_ARG_S arg{};

    explicit ServerThread(std::vector<std::string> extra = {}) {
        char tmpl[] = "/tmp/web-thread-XXXXXX";
        // mkdtemp writes the chosen name over the six X, which is why tmpl is a writable array.
        root = mkdtemp(tmpl);
        WEBD_SETTINGS_S set;
        WEBD_DefaultSettings(&set);
        set.s32HttpsPort = -1;
        WEBD_SetSettings(&set);
        // Port 0 lets the kernel pick a free one; fetch asks WEBD_GetBoundPort for it.
        words = {"webd", "-C", "/dev/null", "-p", "0", "-h", "127.0.0.1", "-d", root};
        // Has to come before the pointers are taken, since growing the vector can move the
        // strings.
        words.insert(words.end(), extra.begin(), extra.end());
        for (std::string& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        // The count leaves out the closing nullptr: with "-c" and "**.cgi" added it is 11, while
        // argv holds 12 entries.
        arg = WEBD_ARG_S{(int32_t)words.size(), argv.data()};
    }
    void start() {
        // Starts at 0, so the sem_wait below blocks until the server thread posts. Both this and
        // the run flag must be set before the thread exists.
        sem_init(&g_semWebServerStart, 0, 0);
        g_bWebServerRun = 1;
        // On failure the assertion returns from here, before a wait that no thread would end.
        ASSERT_EQ(pthread_create(&th, nullptr, WEBD_Main, &arg), 0);
        sem_wait(&g_semWebServerStart);
        sem_destroy(&g_semWebServerStart);
    }
    void stop() {
        // Cleared before the wake-up, so that the woken thread finds it 0.
        g_bWebServerRun = 0;
        WEBD_Wake();
        // After the join the thread has ended, so what the tests check next can no longer change
        // under them.
        pthread_join(th, nullptr);
    }
    // Removes the directory only. The thread uses arg and the root, so stop must have run before
    // this object goes.
    ~ServerThread() {
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
};

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD};

TEST(ServerThread, SignalHandlersOfTheUnitComeBackAfterStop) {
    struct sigaction mine, old[sizeof(kSignals) / sizeof(kSignals[0])];
    memset(&mine, 0, sizeof(mine));
    mine.sa_handler = unit_handler;
    sigemptyset(&mine.sa_mask);
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) sigaction(kSignals[i], &mine, &old[i]);
    // Twice: a second start must not take the first one's handlers for the unit's.
    for (int round = 0; round < 2; ++round) {
        ServerThread srv;
        srv.start();
        struct sigaction now;
        // With no new action given, sigaction only reads the current one.
        sigaction(SIGTERM, nullptr, &now);
        EXPECT_NE(now.sa_handler, unit_handler) << "the server installs its own while it runs";
        srv.stop();
        for (int sig : kSignals) {
            sigaction(sig, nullptr, &now);
            EXPECT_EQ(now.sa_handler, unit_handler) << "signal " << sig << " round " << round;
        }
    }
    // Gives the process back the handlers it had before the test.
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) sigaction(kSignals[i], &old[i], nullptr);
}

// The whole answer to one request, read until the server closes.
std::string fetch(const char* request) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)WEBD_GetBoundPort());
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    // If either call fails, out stays empty and the caller's comparison reports it.
    if (connect(fd, (struct sockaddr*)&sa, sizeof(sa)) == 0 && write(fd, request, strlen(request)) > 0) {
        // A server silent for 10 seconds makes read fail, which ends the loop with what has
        // arrived so far instead of hanging the test.
        struct timeval tv = {10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof(buf))) > 0) out.append(buf, (size_t)n);
    }
    close(fd);
    return out;
}

TEST(ServerThread, ChildSignalIsTheUnitsAgainAfterACgiProgramRan) {
    struct sigaction mine, old;
    memset(&mine, 0, sizeof(mine));
    mine.sa_handler = unit_handler;
    sigemptyset(&mine.sa_mask);
    sigaction(SIGCHLD, &mine, &old);
    ServerThread srv({"-c", "**.cgi"});
    std::string prog = srv.root + "/hello.cgi";
    FILE* fp = fopen(prog.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    // The doubled backslashes leave \r\n for the shell's printf to expand. The script prints no
    // status line, so the one checked below comes from the server.
    fputs("#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\nhello\\n'\n", fp);
    // Flushes the text and must precede the request: Linux refuses to execute a file that is open
    // for writing.
    fclose(fp);
    chmod(prog.c_str(), 0755);
    srv.start();
    std::string answer = fetch("GET /hello.cgi HTTP/1.0\r\n\r\n");
    // 17 is the length of the whole status line, CR LF included.
    EXPECT_EQ(answer.compare(0, 17, "HTTP/1.0 200 OK\r\n"), 0) << answer;
    EXPECT_NE(answer.find("\r\n\r\nhello\n"), std::string::npos) << answer;
    srv.stop();
    struct sigaction now;
    sigaction(SIGCHLD, nullptr, &now);
    EXPECT_EQ(now.sa_handler, unit_handler);
    sigaction(SIGCHLD, &old, nullptr);
}


// A world-readable file of the root.
void put(const std::string& root, const std::string& name, const std::string& body) {
    std::string path = root + "/" + name;
    FILE* fp = fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr) << path;
    fputs(body.c_str(), fp);
    fclose(fp);
    // The mode fopen gives depends on the umask, so it is set outright.
    chmod(path.c_str(), 0644);
}

// 1 when some descriptor of this process is open on path.
bool held_open(const std::string& path) {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return false;
    bool held = false;
    char target[4096];
    for (struct dirent* de; !held && (de = readdir(d)) != nullptr;) {
        std::string link = std::string("/proc/self/fd/") + de->d_name;
        // readlink adds no terminator, hence the comparison by length below. For "." and ".." it
        // fails, and the negative result skips them.
        ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        if (n > 0) held = path.compare(0, std::string::npos, target, (size_t)n) == 0;
    }
    closedir(d);
    return held;
}

// Fails the opens of one file, known by its last name (the kernel's confined
// open sees the whole name, the walk without it the last part), with a
// chosen errno; with a held path, only while that file is still open in the
// process, as when the descriptor table is full until one is given up.
struct OpenFault {
    std::string name;
    int err = 0;
    // Empty: the open fails each time.
    std::string held;
    // Atomic because the hook counts in the server's thread while the test reads it from its own.
    std::atomic<int> failed{0};
};

int fail_open(const PLAT_OPEN_S* open, void* user) {
    OpenFault* f = static_cast<OpenFault*>(user);
    // "errors/err404.html" is compared as "err404.html"; a name without a slash is compared whole.
    const char* slash = strrchr(open->pszName, '/');
    if (f->name == (slash ? slash + 1 : open->pszName) && (f->held.empty() || held_open(f->held))) {
        f->failed.fetch_add(1);
        // Set last, since the calls inside held_open can change errno.
        errno = f->err;
        return -1;
    }
    return PLAT_OpenSystem(open);
}

// Declare it after its OpenFault: locals are destroyed in reverse order, so the hook is gone
// before the fault it points to.
struct HookScope {
    explicit HookScope(OpenFault* f) { PLAT_SetOpenHook(fail_open, f); }
    ~HookScope() { PLAT_SetOpenHook(nullptr, nullptr); }
};

std::string body_of(const std::string& answer) {
    size_t at = answer.find("\r\n\r\n");
    // The 4 skips the blank line's CR LF CR LF. Without one the body counts as empty.
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

// The answer to a GET of path has this status and this text in its body.
void expect_answer(const std::string& path, const char* status, const char* text) {
    std::string answer = fetch(("GET " + path + " HTTP/1.0\r\n\r\n").c_str());
    // 13 is 9 characters of "HTTP/1.0 ", a three-digit status and the space after it.
    EXPECT_EQ(answer.compare(0, 13, std::string("HTTP/1.0 ") + status + " "), 0) << answer;
    EXPECT_NE(body_of(answer).find(text), std::string::npos) << answer;
}

TEST(ServerThread, OutOfDescriptorsTheFileCacheGivesUpIdleOnesAndTheOpenIsTriedAgain) {
    ServerThread srv;
    for (const char* f : {"a.txt", "b.txt", "c.txt", "d.txt"}) put(srv.root, f, std::string(f) + "\n");
    srv.start();
    const std::string a = srv.root + "/a.txt";
    for (int err : {EMFILE, ENFILE}) {
        SCOPED_TRACE(strerror(err));
        // Brings a.txt into the cache, again in the second round, as the first one made the cache
        // drop it.
        EXPECT_EQ(body_of(fetch("GET /a.txt HTTP/1.0\r\n\r\n")), "a.txt\n");
        ASSERT_TRUE(held_open(a)) << "a file served stays open in the cache";
        OpenFault fault;
        // A different file for each round: b.txt, once served, may still be cached and then need
        // no open that could fail.
        fault.name = err == EMFILE ? "b.txt" : "c.txt";
        fault.err = err;
        fault.held = a;
        HookScope hook(&fault);
        // The first open fails while a.txt is held; once the cache has closed it, the hook lets
        // the retry through and the client sees a plain 200.
        expect_answer("/" + fault.name, "200", (fault.name + "\n").c_str());
        EXPECT_GE(fault.failed.load(), 1);
        EXPECT_FALSE(held_open(a)) << "the idle entry's descriptor was given up";
    }
    // An open that fails however many are given up: every idle entry goes,
    // then the answer is 500.
    OpenFault fault;
    fault.name = "d.txt";
    fault.err = EMFILE;
    {
        HookScope hook(&fault);
        expect_answer("/d.txt", "500", "There was an unusual problem serving the requested URL '/d.txt'.");
    }
    // One failure is the first attempt, the second shows that a retry took place.
    EXPECT_GE(fault.failed.load(), 2) << "tried again after giving up the cached files";
    for (const char* f : {"b.txt", "c.txt"}) EXPECT_FALSE(held_open(srv.root + "/" + f)) << f;
    srv.stop();
}

TEST(ServerThread, AFailingOpenGivesTheAnswerOfItsError) {
    // b.txt needs a login by the rules file; a missing file has its own page.
    struct Case {
        const char* name;  // the file whose open fails ("" none)
        int err;
        const char* path;
        const char* status;
        const char* text;  // in the body
    } cases[] = {
        {"", 0, "/b.txt", "401", "Authorization required for the URL '/b.txt'"},
        {"", 0, "/nope", "404", "our own missing page"},
        {"b.txt", ENOENT, "/b.txt", "404", "our own missing page"},
        {"b.txt", EACCES, "/b.txt", "403", "The requested URL '/b.txt' resolves to a file that is not world-readable."},
        {"b.txt", EIO, "/b.txt", "500", "There was an unusual problem serving the requested URL '/b.txt'."},
        {".htpasswd", ENOENT, "/b.txt", "200", "b\n"},
        {".htpasswd", EACCES, "/b.txt", "403",
         "The requested URL '/b.txt' is protected by an authentication file, but the authentication file cannot be "
         "opened."},
        {".htpasswd", EMFILE, "/b.txt", "403", "the authentication file cannot be opened"},
        {"err404.html", EACCES, "/nope", "404", "The requested URL '/nope' was not found on this server."},
    };
    ServerThread srv;
    put(srv.root, "b.txt", "b\n");
    put(srv.root, ".htpasswd", "b.txt:1\n");
    // Must come before the put below, as fopen creates no directories.
    mkdir((srv.root + "/errors").c_str(), 0755);
    // Serves as the body of a 404. When it can't be opened itself, as in the last row, the
    // server's built-in text is expected.
    put(srv.root, "errors/err404.html", "our own missing page\n");
    srv.start();
    // The first two rows show the answers without a fault. After that, a failing open of b.txt
    // gives its own error instead of 401, and only ENOENT on .htpasswd counts as having no rules:
    // with EACCES or EMFILE the file stays refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + strerror(c.err) + " " + c.path);
        OpenFault fault;
        fault.name = c.name;
        fault.err = c.err;
        HookScope hook(&fault);
        expect_answer(c.path, c.status, c.text);
        // Shows that the answer came about with the fault hit, not by a path that never opened the
        // file.
        if (c.name[0]) {
            EXPECT_GE(fault.failed.load(), 1);
        }
    }
    srv.stop();
}


// A kernel without openat2: the confined open falls back to walking the
// name, whose every step still goes through the seam.
int no_openat2(const PLAT_OPEN_S* open, void* user) {
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
    // A nonzero u64Resolve asks for the confined open, and ENOSYS is how a kernel reports a call
    // it lacks. Plain opens carry 0 and pass.
    if (open->u64Resolve != 0) {
        errno = ENOSYS;
        return -1;
    }
    return PLAT_OpenSystem(open);
}

TEST(ServerThread, WalkingTheNameKeepsToTheRootAsTheKernelDoes) {
    ServerThread srv;
    // The root's own last name, so that the link "up" can leave the root and come back into it.
    const std::string base = srv.root.substr(srv.root.rfind('/') + 1);
    mkdir((srv.root + "/sub").c_str(), 0755);
    put(srv.root, "sub/f.txt", "f\n");
    struct Link {
        const char* name;
        std::string target;
    } links[] = {
        {"in", "sub/f.txt"},        {"dl", "sub"},          {"sub/back", "../sub/f.txt"},
        {"up", "../" + base + "/sub/f.txt"}, {"abs", srv.root + "/sub/f.txt"}, {"loop", "loop"},
    };
    // "up" and "abs" both end at a file inside the root and are still refused, because the way
    // there leaves it; "sub/back" uses ".." too but never gets above the root. "loop" points to
    // itself and has no end.
    for (const Link& l : links) ASSERT_EQ(symlink(l.target.c_str(), (srv.root + "/" + l.name).c_str()), 0) << l.name;
    struct Case {
        const char* path;
        const char* status;
        const char* text;  // in the body
    } cases[] = {
        {"/sub/f.txt", "200", "f\n"},
        {"/in", "200", "f\n"},
        {"/dl/f.txt", "200", "f\n"},
        {"/sub/back", "200", "f\n"},
        {"/up", "403", "resolves to a file outside the permitted web server directory tree"},
        {"/abs", "403", "resolves to a file outside the permitted web server directory tree"},
        {"/loop", "403", "resolves to a file outside the permitted web server directory tree"},
        {"/nope", "404", "was not found on this server"},
    };
    srv.start();
    // The same table twice, first with the system's own open, then with the confined open refused,
    // so both ways must agree on each answer.
    for (int walk = 0; walk < 2; ++walk) {
        std::atomic<int> opens{0};
        if (walk) PLAT_SetOpenHook(no_openat2, &opens);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(walk ? "walk " : "kernel ") + c.path);
            expect_answer(c.path, c.status, c.text);
        }
        // Before opens goes out of scope, as the hook holds its address.
        PLAT_SetOpenHook(nullptr, nullptr);
        if (walk) {
            // With 8 requests, one refused confined open for each would give just 8; a higher
            // count needs further opens.
            EXPECT_GT(opens.load(), (int)(sizeof(cases) / sizeof(cases[0]))) << "the walk's steps reach the seam";
        }
    }
    srv.stop();
}

}  // namespace
