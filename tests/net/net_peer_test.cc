// The network services against real peers inside network namespaces made
// here: the receiver's namespace holds eth0, one end of a veth pair; the peer
// namespace holds the other end and runs Debian's udhcpd with a config
// written here. Each case makes the namespaces, udhcpd and a root folder
// (all ended by pid and removed afterwards) and runs its inner half
// (net_peer_inner) inside the receiver's namespace through "ip netns exec",
// which also mounts a /sys of that namespace, so the carrier file is eth0's.
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/net/net_test_util.h"

namespace {
// ---------------------------------------------------------------------------
// Outer half

class NetPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        std::string tag = "net-" + std::to_string(getpid());
        rx_ = tag + "-rx";
        srv_ = tag + "-srv";
        char tmpl[] = "/tmp/rx_net_peer_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ASSERT_EQ(PLAT_RunCmd({RX_SOURCE_DIR "/scripts/mkroot", root_}), 0);
        made_ = true;
        for (auto& argv : std::vector<std::vector<std::string>>{
                 {"ip", "netns", "add", rx_},
                 {"ip", "netns", "add", srv_},
                 {"ip", "-n", rx_, "link", "set", "lo", "up"},
                 {"ip", "-n", srv_, "link", "set", "lo", "up"},
                 {"ip", "-n", rx_, "link", "add", "eth0", "type", "veth", "peer", "name", "eth0s", "netns", srv_},
                 {"ip", "-n", srv_, "addr", "add", "10.77.0.1/24", "dev", "eth0s"},
                 {"ip", "-n", srv_, "link", "set", "eth0s", "up"}}) {
            ASSERT_EQ(PLAT_RunCmd(argv), 0) << PLAT_CmdLine(argv);
        }
    }
    void TearDown() override {
        if (!made_) return;
        EndPid(udhcpd_);
        EndPid(PidFromFile(root_ + "/udhcpd.pid"));  // one the inner half started
        // Whatever still runs in the namespaces, by its pid.
        for (const std::string& ns : {rx_, srv_}) {
            std::istringstream pids(Out({"ip", "netns", "pids", ns}));
            pid_t pid;
            while (pids >> pid) kill(pid, SIGKILL);
        }
        PLAT_RunCmd({"ip", "netns", "del", rx_});
        PLAT_RunCmd({"ip", "netns", "del", srv_});
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    void Udhcpd(const std::string& first, const std::string& last, const std::string& router) {
        WriteUdhcpdConf(root_, first, last, router);
        udhcpd_ = StartUdhcpd(srv_, root_);
        ASSERT_GT(udhcpd_, 0);
    }
    // Runs the inner half of this case in the receiver's namespace; its
    // output (standard output and error) in out_. True when it passed.
    bool Inner(const std::string& name) {
        setenv("RX_ROOT", root_.c_str(), 1);
        setenv("RX_NET_SRV", srv_.c_str(), 1);
        setenv("RX_NET_RX", rx_.c_str(), 1);
        PLAT_CMD_STREAM_S st;
        if (PLAT_CmdStreamOpen({"ip", "netns", "exec", rx_, RX_BINARY_DIR "/bin/net_peer_inner",
                                "--gtest_filter=NetInner." + name},
                               &st) != 0)
            return false;
        char line[1024];
        // Until the inner half has ended (a udhcpd it started may hold the
        // pipe open after it).
        uint64_t end = PLAT_NowMs() + 100000;
        while (PLAT_NowMs() < end) {
            int rc = PLAT_CmdStreamReadLine(&st, line, sizeof(line), 200);
            if (rc == 1) out_ += std::string(line) + "\n";
            if (rc < 0) break;
            if (rc == 0 && PLAT_CmdStreamExited(&st, nullptr)) {
                while (PLAT_CmdStreamReadLine(&st, line, sizeof(line), 0) == 1) out_ += std::string(line) + "\n";
                break;
            }
        }
        int rc = PLAT_CmdStreamClose(&st, 1);
        unsetenv("RX_ROOT");
        return rc == 0 && out_.find("[  PASSED  ] 1 test") != std::string::npos;
    }
    std::string rx_, srv_, root_, out_;
    pid_t udhcpd_ = -1;
    bool made_ = false;
};

TEST_F(NetPeer, StaticSetUpAndAFailedMacChange) { EXPECT_TRUE(Inner("StaticSetUp")) << out_; }

TEST_F(NetPeer, LeaseAppliedOnceThenOnlyAChangedOne) {
    Udhcpd("10.77.0.20", "10.77.0.29", "10.77.0.1");
    EXPECT_TRUE(Inner("Lease")) << out_;
}

TEST_F(NetPeer, SwitchOffEndsOnlyOurUdhcpc) {
    Udhcpd("10.77.0.20", "10.77.0.29", "10.77.0.1");
    EXPECT_TRUE(Inner("SwitchOff")) << out_;
}

TEST_F(NetPeer, GatewayOutsideTheSubnetIsRefused) {
    Udhcpd("10.77.0.20", "10.77.0.29", "10.88.0.1");
    EXPECT_TRUE(Inner("ForeignGateway")) << out_;
    EXPECT_NE(out_.find("DHCPD: Get IP NetMask GateWay Error!"), std::string::npos) << out_;
}

TEST_F(NetPeer, NetworkChangeRequestIsAppliedSavedAndHandedOn) {
    Udhcpd("10.77.0.20", "10.77.0.29", "10.77.0.1");
    EXPECT_TRUE(Inner("NetChange")) << out_;
}

}  // namespace
