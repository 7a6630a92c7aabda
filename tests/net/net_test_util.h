// Helpers of the network tests: files, commands, waits with a deadline, and
// udhcpd for the peer tests.
#ifndef RX_TESTS_NET_NET_TEST_UTIL_H
#define RX_TESTS_NET_NET_TEST_UTIL_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_util.h"

inline std::string Env(const char* name) {
    const char* v = getenv(name);
    return v ? v : "";
}

using rxtest::ReadFile;

inline std::string Out(const std::vector<std::string>& argv) {
    PLAT_CMD_RESULT_S r;
    PLAT_RunCmd(argv, &r);
    return r.strOut;
}

// s with its first occurrence of from replaced by to.
inline std::string Swap(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

using rxtest::WaitFor;

// udhcpd's config: the range, the router option and its pid and lease files
// under dir.
inline void WriteUdhcpdConf(const std::string& dir, const std::string& first, const std::string& last,
                            const std::string& router) {
    std::ofstream f(dir + "/udhcpd.conf", std::ios::trunc);
    f << "start " << first << "\nend " << last << "\ninterface eth0s\n"
      << "lease_file " << dir << "/udhcpd.leases\npidfile " << dir << "/udhcpd.pid\n"
      << "opt subnet 255.255.255.0\nopt router " << router << "\nopt lease 600\n";
    std::ofstream(dir + "/udhcpd.leases", std::ios::trunc).close();
}

inline pid_t PidFromFile(const std::string& path) {
    std::string s = ReadFile(path);
    return (pid_t)atoi(s.c_str());
}

// Start udhcpd in the peer namespace; its pid (ip netns exec becomes it).
inline pid_t StartUdhcpd(const std::string& srv, const std::string& dir) {
    unlink((dir + "/udhcpd.pid").c_str());
    pid_t pid = PLAT_SpawnCmd({"ip", "netns", "exec", srv, "udhcpd", "-f", dir + "/udhcpd.conf"});
    WaitFor([&] { return PidFromFile(dir + "/udhcpd.pid") == pid; }, 3000);
    return pid;
}

inline void EndPid(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

#endif  // RX_TESTS_NET_NET_TEST_UTIL_H
