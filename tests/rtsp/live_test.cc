// Replies of a live GStreamer RTSP server (tests/peer/rtsp_server.py),
// recorded by the capture tool, parse to the expected records: the same
// checks as the committed fixtures, on a fresh capture.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "rtsp_client_auth.h"
#include "rtsp_header.h"

namespace {

// Starts the program at args[0], given as a full path since execv does no PATH search, and returns
// the child's pid, or -1 when pipe or fork fails. With outFd set, the child's standard output runs
// into a pipe whose read end the caller must close. The caller also has to wait for the pid.
pid_t Spawn(const std::vector<std::string>& args, int* outFd) {
    int fds[2] = {-1, -1};
    if (outFd != nullptr && pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        if (outFd != nullptr) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit keeps the child from running the exit handlers and
        // flushing the buffers it inherited from the test.
        _exit(127);
    }
    if (outFd != nullptr) {
        // While the parent holds a write end, read would not report end of file after the child's
        // exit.
        close(fds[1]);
        *outFd = fds[0];
    }
    return pid;
}

// The peer server, stopped by its own pid when the record goes.
struct Server {
    pid_t pid = -1;
    // Stays 0 unless the server announced itself, which is what the test checks.
    int port = 0;
    explicit Server(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"/usr/bin/python3", std::string(RX_SOURCE_DIR) + "/tests/peer/rtsp_server.py",
                                         "--port", "0", "--path", "/live/test"};
        args.insert(args.end(), extra.begin(), extra.end());
        int fd = -1;
        pid = Spawn(args, &fd);
        if (pid <= 0) return;
        std::string line;
        char ch;
        // Takes a byte at a time up to the line end, end of file or 10 seconds of silence; the
        // time limit starts anew for each byte.
        struct pollfd p = {fd, POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
        close(fd);
        // "READY 8554" gives 8554, read from offset 6; other text leaves 0.
        if (line.rfind("READY ", 0) == 0) port = atoi(line.c_str() + 6);
    }
    ~Server() {
        // kill with -1 would signal every process within reach, so a failed start must not get
        // there.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

int RunCapture(const std::string& url, const std::string& dir, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"/usr/bin/python3", std::string(kFixtureDir) + "/capture.py", url, dir};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_t pid = Spawn(args, nullptr);
    // On Linux, -1 does not count as a normal exit, so a capture that never started also returns
    // -1.
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RemoveDir(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.') unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

TEST(LiveServer, FreshCapturesParse) {
    // The server and capture arguments of a row must agree with its scenario. No shell is
    // involved, so "pa ss" stays one argument.
    const struct {
        Scenario s;
        std::vector<std::string> server, capture;
    } cases[] = {
        {{"h264_aac_udp", "H264", 96, "MPEG4-GENERIC", 97, 48000, RTSP_TRANSPORT_RTP_UDP, 0, 0},
         {"--video", "h264", "--audio", "aac"},
         {"--transport", "udp"}},
        {{"h265_pcma_tcp", "H265", 98, "PCMA", 8, 8000, RTSP_TRANSPORT_RTP_TCP, 0, 0},
         {"--video", "h265", "--audio", "pcma", "--tcp"},
         {"--transport", "tcp"}},
        {{"h264_pcmu_digest", "H264", 96, "PCMU", 0, 8000, RTSP_TRANSPORT_RTP_UDP, 0, RTSP_AUTH_DIGEST},
         {"--video", "h264", "--audio", "pcmu", "--auth", "digest", "--user", "viewer", "--password", "pa ss"},
         {"--user", "viewer", "--password", "pa ss"}},
        {{"h265_aac_basic", "H265", 98, "MPEG4-GENERIC", 97, 48000, RTSP_TRANSPORT_RTP_UDP, 0, RTSP_AUTH_BASIC},
         {"--video", "h265", "--audio", "aac", "--auth", "basic", "--user", "viewer", "--password", "x:y"},
         {"--user", "viewer", "--password", "x:y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s.dir);
        Server server(c.server);
        ASSERT_GT(server.port, 0);
        // mkdtemp writes the final name over the X's, so each pass needs a fresh writable array.
        char tmpl[] = "/tmp/rx_rtsp_live_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string dir = tmpl;
        const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port) + "/live/test";
        // A failure here does not leave the test, so the directory is still removed.
        EXPECT_EQ(RunCapture(url, dir, c.capture), 0);
        CheckCapture(dir, c.s);
        if (c.s.auth != 0) CheckAuthorization(dir, c.s, "viewer", c.s.auth == RTSP_AUTH_BASIC ? "x:y" : "pa ss");
        RemoveDir(dir);
    }
}

}  // namespace
