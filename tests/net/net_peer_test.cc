// The network services against real peers inside network namespaces made
// here: the receiver's namespace holds eth0, one end of a veth pair; the peer
// namespace holds the other end and runs Debian's udhcpd with a config
// written here. Each case makes the namespaces, udhcpd and a root folder
// (all ended by pid and removed afterwards) and runs its inner half
// (net_peer_inner) inside the receiver's namespace through "ip netns exec",
// which also mounts a /sys of that namespace, so the carrier file is eth0's.
#include <unistd.h>

#include <cstring>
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
        if (peer_.pid > 0) PLAT_CmdStreamClose(&peer_, 1);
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
    // The transmitter peer in the peer namespace, with extra options; true
    // once it printed READY. It records into ROOT/rec and answers with
    // ROOT/reply.bin while that file exists.
    bool Peer(const std::vector<std::string>& extra) {
        std::filesystem::create_directories(root_ + "/rec");
        std::vector<std::string> argv = {"ip", "netns", "exec", srv_, "/usr/bin/python3",
                                         RX_SOURCE_DIR "/tests/peer/tx_peer.py", "--iface", "eth0s", "--record",
                                         root_ + "/rec", "--reply", root_ + "/reply.bin"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (PLAT_CmdStreamOpen(argv, &peer_) != 0) return false;
        setenv("RX_NET_PEER_PID", std::to_string(peer_.pid).c_str(), 1);
        char line[256];
        while (PLAT_CmdStreamReadLine(&peer_, line, sizeof(line), 5000) == 1)
            if (strcmp(line, "READY") == 0) return true;
        return false;
    }
    PLAT_CMD_STREAM_S peer_{-1, -1, -1, -1, 0};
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

TEST_F(NetPeer, DiscoveryDataAndUploadAgainstTheTransmitter) {
    ASSERT_TRUE(Peer({}));
    EXPECT_TRUE(Inner("Discovery")) << out_;
}

TEST_F(NetPeer, ReplyToTheGroupAmidChatter) {
    ASSERT_TRUE(Peer({"--reply-to", "group", "--delay", "1200", "--chatter", "300"}));
    EXPECT_TRUE(Inner("DiscoverOnce")) << out_;
}

TEST_F(NetPeer, ChatterDoesNotProlongTheQuery) {
    ASSERT_TRUE(Peer({"--silent", "--chatter", "300"}));
    EXPECT_TRUE(Inner("ChatterDeadline")) << out_;
}

TEST_F(NetPeer, ReceiverLoopFindsThePeerAndStartsTheStream) {
    ASSERT_TRUE(Peer({}));
    EXPECT_TRUE(Inner("Receiver")) << out_;
}
// The program itself, under a root laid out by scripts/mkroot: its lease from
// udhcpd, then discovery of the peer and the stream from GStreamer's RTSP
// server in the peer's namespace (multicast, the stored default transport).
TEST_F(NetPeer, ReceiverProgramTakesALeaseFindsThePeerAndPlays) {
    Udhcpd("10.77.0.20", "10.77.0.29", "10.77.0.1");
    ASSERT_TRUE(Peer({}));
    PLAT_CMD_STREAM_S rtsp;
    ASSERT_EQ(PLAT_CmdStreamOpen({"ip", "netns", "exec", srv_, "/usr/bin/python3",
                                  RX_SOURCE_DIR "/tests/peer/rtsp_server.py", "--address", "10.77.0.1", "--port",
                                  "554", "--path", "/live/main", "--multicast", "--mcast-iface", "eth0s", "--audio",
                                  "none"},
                                 &rtsp),
              0);
    char line[1024];
    bool ready = false;
    while (!ready && PLAT_CmdStreamReadLine(&rtsp, line, sizeof(line), 20000) == 1)
        ready = strncmp(line, "READY", 5) == 0;
    ASSERT_TRUE(ready);
    PLAT_CMD_STREAM_S rcv;
    setenv("RX_ROOT", root_.c_str(), 1);
    ASSERT_EQ(PLAT_CmdStreamOpen({"ip", "netns", "exec", rx_, RX_BINARY_DIR "/bin/receiver"}, &rcv), 0);
    unsetenv("RX_ROOT");
    std::string log;
    uint64_t end = PLAT_NowMs() + 60000;
    while (PLAT_NowMs() < end && log.find("enState 4 -> 5") == std::string::npos) {
        int rc = PLAT_CmdStreamReadLine(&rcv, line, sizeof(line), 500);
        if (rc < 0) break;
        if (rc == 1) log += std::string(line) + "\n";
    }
    PLAT_CmdStreamClose(&rcv, 1);
    PLAT_CmdStreamClose(&rtsp, 1);
    for (const char* want : {"enState 1 -> 2", "enState 2 -> 3", "enState 3 -> 4", "enState 4 -> 5",
                             "URL:[rtsp://10.77.0.1:554/live/main]"}) {
        EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
    }
    EXPECT_NE(ReadFile(root_ + "/customer/udhcp/network.conf").find("IP:10.77.0.2"), std::string::npos);
}
}  // namespace
