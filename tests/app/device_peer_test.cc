// The core's device glue against the scripted transmitter peer, in network
// namespaces made here (the receiver's holds eth0, one end of a veth pair;
// the peer's the other end): IR frames written to the UART's outside end
// reach the peer as discovery DATA messages with exactly the frames as
// payload, and the short-press EDID upload reaches the peer's port 80 with the
// golden body. The test process joins the receiver's namespace itself; the
// threads it starts afterwards (the UART thread) are in it too.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_server.h"
#include "device/devctl.h"
#include "media/fake/media_fake.h"
#include "tests/app/device_glue_util.h"
#include "tests/device/device_fixture.h"

namespace {

constexpr const char* kRxAddr = "10.79.0.2";
constexpr const char* kTxAddr = "10.79.0.1";

class DevicePeerTest : public DeviceFixture {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        DeviceFixture::SetUp();
        std::string tag = "device-" + std::to_string(getpid());
        m_rx = tag + "-rx";
        m_tx = tag + "-tx";
        m_bMade = true;
        for (const auto& argv : std::vector<std::vector<std::string>>{
                 {"ip", "netns", "add", m_rx},
                 {"ip", "netns", "add", m_tx},
                 {"ip", "-n", m_rx, "link", "set", "lo", "up"},
                 {"ip", "-n", m_tx, "link", "set", "lo", "up"},
                 {"ip", "-n", m_rx, "link", "add", "eth0", "type", "veth", "peer", "name", "eth0s", "netns", m_tx},
                 {"ip", "-n", m_rx, "addr", "add", std::string(kRxAddr) + "/24", "dev", "eth0"},
                 {"ip", "-n", m_tx, "addr", "add", std::string(kTxAddr) + "/24", "dev", "eth0s"},
                 {"ip", "-n", m_rx, "link", "set", "eth0", "up"},
                 {"ip", "-n", m_tx, "link", "set", "eth0s", "up"},
                 {"ip", "-n", m_rx, "route", "add", "224.0.0.0/4", "dev", "eth0"},
                 {"ip", "-n", m_tx, "route", "add", "224.0.0.0/4", "dev", "eth0s"}}) {
            ASSERT_EQ(PLAT_RunCmd(argv), 0) << PLAT_CmdLine(argv);
        }
        m_rec = m_root + "/peer";
        std::filesystem::create_directories(m_rec);
        ASSERT_EQ(PLAT_CmdStreamOpen({"ip", "netns", "exec", m_tx, "/usr/bin/python3",
                                      RX_SOURCE_DIR "/tests/peer/tx_peer.py", "--iface", "eth0s", "--record", m_rec,
                                      "--http-port", "80"},
                                     &m_peer),
                  0);
        char line[256];
        bool bReady = false;
        for (int i = 0; i < 50 && !bReady; ++i) {
            if (PLAT_CmdStreamReadLine(&m_peer, line, sizeof(line), 200) == 1) bReady = std::string(line) == "READY";
        }
        ASSERT_TRUE(bReady) << "the peer did not start";
        m_s32OwnNs = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        int fd = open(("/run/netns/" + m_rx).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
        close(fd);

        DeviceGlueStart(kTxAddr);
    }
    void TearDown() override {
        if (!m_bMade) return;
        MAIN_Uart_RecvStop(&g_stMainServerAttr.stUartAttr);
        MAIN_Uart_Deinit(&g_stMainServerAttr.stUartAttr);
        if (m_s32OwnNs >= 0) {
            setns(m_s32OwnNs, CLONE_NEWNET);
            close(m_s32OwnNs);
        }
        if (m_peer.pid > 0) PLAT_CmdStreamClose(&m_peer, 1);
        PLAT_RunCmd({"ip", "netns", "del", m_rx});
        PLAT_RunCmd({"ip", "netns", "del", m_tx});
        DeviceFixture::TearDown();
    }
    // The recorded files of one kind, in arrival order.
    std::vector<Bytes> Recorded(const char* pszKind) {
        std::vector<Bytes> all;
        for (int n = 1;; ++n) {
            std::string path = m_rec + "/" + pszKind + "-" + std::to_string(n) + ".bin";
            if (access(path.c_str(), F_OK) != 0) break;
            all.push_back(rxtest::ReadBytes(path));
        }
        return all;
    }
    std::string m_rx, m_tx, m_rec;
    bool m_bMade = false;
    int m_s32OwnNs = -1;
    PLAT_CMD_STREAM_S m_peer = {-1, -1, -1, -1, 0};
};

TEST_F(DevicePeerTest, IrFramesArriveAsDataMessagesAndTheEdidAsAPost) {
    // The framing table as one stream: garbage and headers whose total is
    // below 6 or above 2048 are skipped, whole frames go out in order.
    Bytes stream;
    for (uint8_t t = 0; t < 6; ++t) stream = Cat({stream, {0x00, 0x00, 0xFF, 0xFF, t, 0x00}, Bytes(6, 0x44)});
    const std::vector<Bytes> kFrames = {Frame(11, 1), Frame(12, 2), Frame(30, 3), Frame(14, 4), Frame(40, 5)};
    stream = Cat({stream, {0x00, 0x00, 0xFF, 0xFF, 0xA0, 0x0F}, Bytes(20, 0x66),  // total 4000
                  kFrames[0], Bytes(2048, 0x55), kFrames[1], kFrames[2], kFrames[3], kFrames[4]});
    int sim = open((m_root + "/sim/ttyS1").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(sim, 0);
    // The first three bytes of a header alone, then the rest.
    ASSERT_EQ(write(sim, stream.data(), 3), 3);
    ASSERT_EQ(write(sim, stream.data() + 3, stream.size() - 3), (ssize_t)(stream.size() - 3));
    close(sim);
    ASSERT_TRUE(WaitFor([&] { return Recorded("udp").size() >= kFrames.size(); }, 10000));
    std::vector<Bytes> got = Recorded("udp");
    ASSERT_EQ(got.size(), kFrames.size());
    for (size_t i = 0; i < kFrames.size(); ++i) {
        std::string head = std::string("DATA * HTTP/1.1\r\nHost:") + kTxAddr + "\r\nProduct:KLM-T3900\r\nclient:" +
                           kRxAddr + ":8002\r\nContent-Length:" + std::to_string(kFrames[i].size()) + "\r\n\r\n";
        EXPECT_EQ(got[i], Cat({Bytes(head.begin(), head.end()), kFrames[i]})) << "frame " << i;
    }

    // Short press: the display's 256-byte EDID as a 260-byte body.
    Bytes edid = GoldenEdid();
    FAKE_MediaSetEdid(edid.data(), 256, 256, 0);
    EXPECT_EQ(MAIN_KeyScan_EventProc(KEY_EVENT_DOWN), 0);
    ASSERT_TRUE(WaitFor([&] { return !Recorded("http").empty(); }, 10000));
    Bytes req = Recorded("http")[0];
    std::string text(req.begin(), req.end());
    EXPECT_EQ(text.rfind("POST /cgi-bin/edid_data?cmd=55 HTTP/1.1\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Content-Length: 260\r\n"), std::string::npos) << text;
    Bytes body = Cat({{0x00, 0x01, 0x00, 0x00}, edid});
    ASSERT_GE(req.size(), body.size());
    EXPECT_EQ(Bytes(req.end() - (long)body.size(), req.end()), body);
    size_t u32HeadEnd = text.find("\r\n\r\n");
    ASSERT_NE(u32HeadEnd, std::string::npos);
    EXPECT_EQ(req.size(), u32HeadEnd + 4 + body.size());
}

}  // namespace
