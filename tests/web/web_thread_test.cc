// The server thread as the unit runs it: start, stop and what it leaves
// behind in the process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "web/webd.h"

namespace {

void unit_handler(int) {}

// Runs the server thread over a scratch root with extra options.
struct ServerThread {
    std::string root;
    pthread_t th{};
    std::vector<std::string> words;
    std::vector<char*> argv;
    WEBD_ARG_S arg{};

    explicit ServerThread(std::vector<std::string> extra = {}) {
        char tmpl[] = "/tmp/web-thread-XXXXXX";
        root = mkdtemp(tmpl);
        WEBD_SETTINGS_S set;
        WEBD_DefaultSettings(&set);
        set.s32HttpsPort = -1;
        WEBD_SetSettings(&set);
        words = {"webd", "-C", "/dev/null", "-p", "0", "-h", "127.0.0.1", "-d", root};
        words.insert(words.end(), extra.begin(), extra.end());
        for (std::string& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        arg = WEBD_ARG_S{(int32_t)words.size(), argv.data()};
    }
    void start() {
        sem_init(&g_semWebServerStart, 0, 0);
        g_bWebServerRun = 1;
        ASSERT_EQ(pthread_create(&th, nullptr, WEBD_Main, &arg), 0);
        sem_wait(&g_semWebServerStart);
        sem_destroy(&g_semWebServerStart);
    }
    void stop() {
        g_bWebServerRun = 0;
        WEBD_Wake();
        pthread_join(th, nullptr);
    }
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
        sigaction(SIGTERM, nullptr, &now);
        EXPECT_NE(now.sa_handler, unit_handler) << "the server installs its own while it runs";
        srv.stop();
        for (int sig : kSignals) {
            sigaction(sig, nullptr, &now);
            EXPECT_EQ(now.sa_handler, unit_handler) << "signal " << sig << " round " << round;
        }
    }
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
    if (connect(fd, (struct sockaddr*)&sa, sizeof(sa)) == 0 && write(fd, request, strlen(request)) > 0) {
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
    fputs("#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\nhello\\n'\n", fp);
    fclose(fp);
    chmod(prog.c_str(), 0755);
    srv.start();
    std::string answer = fetch("GET /hello.cgi HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer.compare(0, 17, "HTTP/1.0 200 OK\r\n"), 0) << answer;
    EXPECT_NE(answer.find("\r\n\r\nhello\n"), std::string::npos) << answer;
    srv.stop();
    struct sigaction now;
    sigaction(SIGCHLD, nullptr, &now);
    EXPECT_EQ(now.sa_handler, unit_handler);
    sigaction(SIGCHLD, &old, nullptr);
}

}  // namespace
