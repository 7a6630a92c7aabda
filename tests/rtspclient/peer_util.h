// Test helpers of the stream client's peer tests: a peer script started as
// a child process that prints "READY <port>", ended by its pid.
#ifndef RX_TESTS_RTSPCLIENT_PEER_UTIL_H
#define RX_TESTS_RTSPCLIENT_PEER_UTIL_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

struct PeerServer {
    pid_t pid = -1;
    int port = 0;
    // /usr/bin/python3 tests/peer/<script> --port 0 (when bPort) and the arguments.
    PeerServer(const char* script, const std::vector<std::string>& extra, bool bPort = true) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<std::string> args = {"/usr/bin/python3", std::string(RX_SOURCE_DIR "/tests/peer/") + script};
            if (bPort) args.insert(args.end(), {"--port", "0"});
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string line;
        char ch;
        struct pollfd p = {fds[0], POLLIN, 0};
        while (poll(&p, 1, 15000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') line += ch;
        close(fds[0]);
        if (line.rfind("READY ", 0) == 0) port = atoi(line.c_str() + 6);
    }
    ~PeerServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string Url(const char* path = "/live/test") const {
        return "rtsp://127.0.0.1:" + std::to_string(port) + path;
    }
};

#endif  // RX_TESTS_RTSPCLIENT_PEER_UTIL_H
