// Receive sinks over real sockets: the UDP sink's sender and payload type
// checks, truncated datagrams, RTCP, time-out and pause; the TCP sink's
// interleaved framing, end of stream and silence; the port pair choice.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "rtp_sink.h"
#include "rtp_socket.h"
#include "socket_udp.h"
#include "tests/rtp/rtp_test_util.h"

using namespace rtptest;

namespace {

// 0x41 is the H.264 header of a non-IDR slice (type 1); the three bytes after it are filler that
// the tests look for in the output.
const Bytes kNal = {0x41, 1, 2, 3};

// The slices of one picture come out in one buffer, each behind a start code.
TEST(UdpSink, DeliversPicturesWithStartCodes) {
    UdpRig rig;
    rig.Start();
    // Both packets carry the same timestamp, and the second sets the marker that ends the picture.
    // At 90 kHz, 90 * 500 = 45000 ticks are the 500 ms expected below.
    SendTo(rig.server, rig.ports[0], Rtp(1, 90 * 500, kNal));
    SendTo(rig.server, rig.ports[0], Rtp(2, 90 * 500, {0x41, 9}, true));
    ASSERT_TRUE(WaitFor([&] { return rig.owner.Videos() == 1; }));
    std::lock_guard<std::mutex> l(rig.owner.m);
    EXPECT_EQ(Bytes({0, 0, 0, 1, 0x41, 1, 2, 3, 0, 0, 0, 1, 0x41, 9}), rig.owner.video[0].data);
    // The type joins the payload code and the first NAL header byte: 96 << 8 | 0x41 is 24641.
    EXPECT_EQ(96 << 8 | 0x41, rig.owner.video[0].type);
    EXPECT_EQ(500u, rig.owner.video[0].ms);
}

// Every datagram that must not reach the depacketiser, then one that must.
TEST(UdpSink, RefusesForeignTruncatedAndRtcpDatagrams) {
    struct Case {
        const char* name;
        // Whether the sink is told the server's port; without it, a sender on the server's address
        // is accepted from another port.
        bool givePort;
        // The Transport header's source address; empty means that the server's own address is
        // expected.
        const char* source;
        const char* fromAddr;  // NULL: the server's socket
        bool toRtcp;
        Bytes packet;
        bool delivered;
    };
    const Case cases[] = {
        {"server, its port", true, "", nullptr, false, Rtp(1, 0, kNal, true), true},
        {"other address", true, "", "127.0.0.2", false, Rtp(1, 0, kNal, true), false},
        {"server address, other port", true, "", "127.0.0.1", false, Rtp(1, 0, kNal, true), false},
        {"server address, no server_port given", false, "", "127.0.0.1", false, Rtp(1, 0, kNal, true), true},
        {"Transport source", false, "127.0.0.3", "127.0.0.3", false, Rtp(1, 0, kNal, true), true},
        {"other payload type", true, "", nullptr, false, Rtp(1, 0, kNal, false, 97), false},
        {"truncated datagram", true, "", nullptr, false, Rtp(1, 0, Cat({0x41}, Fill(1800, 1)), true), false},
        {"RTCP socket", true, "", nullptr, true, Rtp(1, 0, kNal, true), false},
    };
    for (const Case& c : cases) {
        UdpRig rig(c.givePort, c.source);
        rig.Start();
        int from = rig.server;
        uint16_t dummy;
        if (c.fromAddr != nullptr) from = BoundUdp(c.fromAddr, &dummy);
        SendTo(from, rig.ports[c.toRtcp ? 1 : 0], c.packet);
        // A marker packet from the server proves the first one was handled.
        SendTo(rig.server, rig.ports[0], Rtp(2, 0, {0x41, 9}, true));
        // The last byte 9 identifies the second packet. It was sent after the packet under test,
        // so once it is out a refused packet can no longer turn up late on the same socket.
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> l(rig.owner.m);
            return !rig.owner.video.empty() && rig.owner.video.back().data.back() == 9;
        })) << c.name;
        // The closing packet counts as well: two pictures if the tested one was accepted, one if
        // it was dropped.
        EXPECT_EQ(c.delivered ? 2u : 1u, rig.owner.Videos()) << c.name;
        if (from != rig.server) close(from);
    }
}

TEST(UdpSink, OneSecondWithoutDatagramsIsATimeOut) {
    UdpRig rig;
    rig.Start();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return rig.owner.States() >= 1; }, 2500));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The sink was already running when t0 was taken, so its second may have begun a little
    // earlier; 900 ms leaves room for that.
    EXPECT_GE(ms, 900);
    std::lock_guard<std::mutex> l(rig.owner.m);
    EXPECT_EQ(RTP_SINK_STATE_TIMEOUT, rig.owner.states[0]);
}

TEST(UdpSink, PausedSinkReceivesNothingAndRaisesNoTimeOut) {
    UdpRig rig;
    rig.Start();
    ASSERT_EQ(0, rtp_udp_sink_ops.pause(rig.sink));
    SendTo(rig.server, rig.ports[0], Rtp(1, 0, kNal, true));
    // Longer than the one-second limit, so a sink that kept counting while paused would have
    // reported a time-out by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(0u, rig.owner.Videos());
    EXPECT_EQ(0u, rig.owner.States());
    ASSERT_EQ(0, rtp_udp_sink_ops.play(rig.sink));
    // The datagram stayed in the kernel's receive buffer during the pause, and play lets the sink
    // read it.
    EXPECT_TRUE(WaitFor([&] { return rig.owner.Videos() == 1; }));  // waited in the socket
}

TEST(UdpSink, Lifecycle) {
    UdpRig rig;
    // Created directly instead of through rig.Start(), which would leave no chance to call play
    // and pause before start.
    void* sink = rtp_udp_sink_ops.create(&rig.param, &rig.owner.cb, &rig.owner);
    ASSERT_NE(nullptr, sink);
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, rtp_udp_sink_ops.play(sink));
    EXPECT_EQ(-1, rtp_udp_sink_ops.pause(sink));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("not start!"));
    EXPECT_EQ(0, rtp_udp_sink_ops.start(sink));
    // A repeated start is accepted and returns 0, as is the repeated stop below. A stopped sink
    // can also be started again.
    EXPECT_EQ(0, rtp_udp_sink_ops.start(sink));
    EXPECT_EQ(0, rtp_udp_sink_ops.stop(sink));
    EXPECT_EQ(0, rtp_udp_sink_ops.stop(sink));
    EXPECT_EQ(0, rtp_udp_sink_ops.start(sink));
    rtp_udp_sink_ops.destroy(sink);  // stops the running thread
}

TEST(UdpSink, CreateChecks) {
    UdpRig rig;
    struct Case {
        const char* name;
        RTP_UDP_SINK_PARAM_S param;
        const char* text;
    };
    // Each variant is a copy of a valid parameter set with one thing changed, so the message found
    // points to that change.
    RTP_UDP_SINK_PARAM_S ok = rig.param;
    RTP_UDP_SINK_PARAM_S badVideo = ok, badAudio = ok, badType = ok, noServer = ok, g726 = ok;
    badVideo.stVideo.u32Payload = 97;
    badAudio.stAudio = {1, 9, rig.socks[1], -1, {0, 0}, 9, {}};
    // The payload type field of RTP has 7 bits, so 127 is the highest valid value and 128 the
    // first to be refused.
    badType.stVideo.s32RtpType = 128;
    // The RTSP connection's peer is where the server's address comes from when no Transport source
    // is given.
    noServer.s32RtspSock = -1;
    g726.stAudio = {1, 23, rig.socks[1], -1, {0, 0}, 100, {}};
    const Case cases[] = {
        {"video 97", badVideo, "Not supported video payload(97) type!"},
        {"audio 9", badAudio, "Not supported audio payload(9) type!"},
        {"RTP type 128", badType, "rtp payload type(128) err!"},
        {"no server address", noServer, "stream server address unknown!"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        // The reason for a refusal goes to standard output, so the capture has to surround the
        // call. A null result alone would not tell which check fired.
        EXPECT_EQ(nullptr, rtp_udp_sink_ops.create(&c.param, &rig.owner.cb, &rig.owner)) << c.name;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find(c.text)) << c.name << ": " << out;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, rtp_udp_sink_ops.create(nullptr, &rig.owner.cb, &rig.owner));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("prarm err!"));
    // G.726 has no depacketiser: the sink takes the stream and drops its audio.
    testing::internal::CaptureStdout();
    void* sink = rtp_udp_sink_ops.create(&g726, &rig.owner.cb, &rig.owner);
    // Ends the capture and drops its text, since the test depends only on the sink being created.
    testing::internal::GetCapturedStdout();
    ASSERT_NE(nullptr, sink);
    rtp_udp_sink_ops.destroy(sink);
}

TEST(UdpSink, AudioPartsAndBothMedia) {
    UdpRig rig;
    int32_t asock[2];
    uint16_t aport[2];
    // Audio needs a socket pair of its own, because the rig's pair serves video.
    ASSERT_EQ(0, rtp_socket_create("127.0.0.1", asock, aport));
    // Port 0 means that no server port was given, as in the audio slot, so the sender's port is
    // not compared for either medium.
    rig.param.stVideo.au32ServerPort[0] = 0;
    rig.param.stAudio = {1, 8, asock[0], asock[1], {0, 0}, 8, {}};
    rig.Start();
    SendTo(rig.server, aport[0], Rtp(1, 8000, Fill(160, 1), false, 8));
    SendTo(rig.server, rig.ports[0], Rtp(1, 0, kNal, true));
    // The two media arrive on different sockets, so no order between them is assumed.
    EXPECT_TRUE(WaitFor([&] { return rig.owner.Audios() == 1 && rig.owner.Videos() == 1; }));
    {
        std::lock_guard<std::mutex> l(rig.owner.m);
        EXPECT_EQ(8, rig.owner.audio[0].type);
        EXPECT_EQ(Fill(160, 1), rig.owner.audio[0].data);
        // G.711 runs on an 8000 Hz clock, so timestamp 8000 is 1000 ms.
        EXPECT_EQ(1000u, rig.owner.audio[0].ms);
    }
    // The audio sockets belong to the test, so the sink has to stop using them before they are
    // closed. Clearing the pointer keeps the rig's destructor from destroying the sink again.
    rtp_udp_sink_ops.destroy(rig.sink);
    rig.sink = nullptr;
    close(asock[0]);
    close(asock[1]);
}

// AAC times follow the rtpmap clock rate, also where ADTS has no index for
// it or no configuration for its channel count.
TEST(UdpSink, AacTimesFollowTheStreamRate) {
    const struct {
        uint32_t rate, channels;
        // The sampling frequency index expected in the ADTS header: 3 is 48 kHz and 4 is 44.1 kHz.
        // 90000 and 22000 have no index of their own and get 3.
        uint8_t index;
    } cases[] = {{0, 0, 3}, {44100, 2, 4}, {44100, 8, 4}, {90000, 2, 3}, {22000, 1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        UdpRig rig;
        int32_t asock[2];
        uint16_t aport[2];
        ASSERT_EQ(0, rtp_socket_create("127.0.0.1", asock, aport));
        // Switches the rig's video slot off, leaving a sink with audio alone.
        rig.param.stVideo.u8Present = 0;
        rig.param.stAudio = {1, 97, asock[0], asock[1], {0, 0}, 97, {c.rate, c.channels, 0, 0, 0}};
        testing::internal::CaptureStdout();
        rig.Start();
        testing::internal::GetCapturedStdout();
        // A rate of 0 means that none was given, and 48000 is assumed. The timestamp is three
        // seconds in the stream's own clock: at 22000 it is 66000 ticks, or 3000 ms, while a
        // conversion by the 48 kHz of the ADTS index would give 1375 ms.
        const uint32_t rate = c.rate != 0 ? c.rate : 48000;
        // The first two bytes say that 16 bits of AU headers follow. The header itself holds a
        // 13-bit size above a 3-bit index, so a size of 10 is written as 10 << 3 = 80.
        Bytes au = {0x00, 0x10, 0x00, 10 << 3};  // one AU header: 10 bytes
        Bytes data = Fill(10, 1);
        au.insert(au.end(), data.begin(), data.end());
        SendTo(rig.server, aport[0], Rtp(1, rate * 3, au, true, 97));
        EXPECT_TRUE(WaitFor([&] { return rig.owner.Audios() == 1; }));
        {
            std::lock_guard<std::mutex> l(rig.owner.m);
            // A 7-byte ADTS header in front of the 10 bytes of data.
            ASSERT_EQ(17u, rig.owner.audio[0].data.size());
            EXPECT_EQ(3000u, rig.owner.audio[0].ms);
            // In the third ADTS byte the index sits below the two profile bits and above two
            // further bits, hence the shift by 2 and the 4-bit mask.
            EXPECT_EQ(c.index, (rig.owner.audio[0].data[2] >> 2) & 0xF);
        }
        rtp_udp_sink_ops.destroy(rig.sink);
        rig.sink = nullptr;
        close(asock[0]);
        close(asock[1]);
    }
}

// Multicast on loopback: a group joined on 127.0.0.1; senders other than the
// server and the Transport's source are refused.
TEST(UdpSink, MulticastSenders) {
    RtspPair rtsp;
    Owner owner;
    const char* group = "239.255.77.77";
    uint16_t port;
    int rx = BoundUdp(nullptr, &port);
    ip_mreq mreq{};
    inet_pton(AF_INET, group, &mreq.imr_multiaddr);
    inet_pton(AF_INET, "127.0.0.1", &mreq.imr_interface);
    // The group is joined on the loopback interface, the same one the senders choose, so no real
    // network is involved.
    if (setsockopt(rx, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof(mreq)) != 0) {
        close(rx);
        GTEST_SKIP() << "no multicast on loopback";
    }
    // Each call sends from a new socket bound to the given address, so both the source address and
    // the port differ between senders. The tag becomes the last byte of the packet and tells later
    // who sent it.
    auto sendFrom = [&](const char* addr, uint8_t tag, uint16_t seq) {
        uint16_t p;
        int fd = BoundUdp(addr, &p);
        in_addr ifa{};
        inet_pton(AF_INET, addr, &ifa);
        // Selects the outgoing interface by its address; otherwise the routing table would choose
        // one, possibly outside loopback.
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &ifa, sizeof(ifa));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, group, &to.sin_addr);
        Bytes b = Rtp(seq, 0, {0x41, tag}, true);
        sendto(fd, b.data(), b.size(), 0, (sockaddr*)&to, sizeof(to));
        close(fd);
    };
    // Probe with a plain socket: only a machine that does not loop multicast
    // back on loopback skips the test.
    sendFrom("127.0.0.1", 0, 0);
    pollfd pfd = {rx, POLLIN, 0};
    if (poll(&pfd, 1, 1000) != 1) {
        close(rx);
        GTEST_SKIP() << "multicast datagrams not looped back here";
    }
    uint8_t drain[64];
    // Takes the probe out of the socket before the sink gets it. It came from the server's
    // address, so the sink would accept it and the frame count would be one too high.
    ASSERT_GT(recv(rx, drain, sizeof(drain), 0), 0);
    RTP_UDP_SINK_PARAM_S param{};
    param.s32RtspSock = rtsp.client;
    snprintf(param.azSource, sizeof(param.azSource), "127.0.0.5");
    param.u8Multicast = 1;
    // The port pair is that of the group, while the senders use ports the system gave them. The
    // server's packet getting through shows that multicast does not compare the source port.
    param.stVideo = {1, 96, rx, -1, {port, (uint32_t)port + 1}, 96, {}};
    void* sink = rtp_udp_sink_ops.create(&param, &owner.cb, &owner);
    ASSERT_NE(nullptr, sink);
    ASSERT_EQ(0, rtp_udp_sink_ops.start(sink));
    ASSERT_EQ(0, rtp_udp_sink_ops.play(sink));
    sendFrom("127.0.0.9", 1, 1);  // foreign
    sendFrom("127.0.0.5", 2, 2);  // Transport source
    sendFrom("127.0.0.1", 3, 3);  // the server, any port
    // The foreign packet was sent first, so if it were accepted it would be among the first two
    // frames and the tag checks below would fail.
    EXPECT_TRUE(WaitFor([&] { return owner.Videos() >= 2; }, 2000));
    rtp_udp_sink_ops.destroy(sink);
    close(rx);
    std::lock_guard<std::mutex> l(owner.m);
    // Counted after destroy, when the sink can add no more frames, so an extra one would show
    // here.
    ASSERT_EQ(2u, owner.video.size());
    EXPECT_EQ(2, owner.video[0].data.back());
    EXPECT_EQ(3, owner.video[1].data.back());
}

// ---------------------------------------------------------------------------
// Interleaved framing

Bytes Frame(uint8_t ch, const Bytes& data) {
    Bytes b = {'$', ch, (uint8_t)(data.size() >> 8), (uint8_t)data.size()};
    return Cat(b, data);
}

// ---------------------------------------------------------------------------
// TCP sink over a socketpair

struct TcpRig {
    // -1 marks an end that is not open, which lets a test close one itself and have the destructor
    // skip it.
    int fds[2] = {-1, -1};
    Owner owner;
    RTP_TCP_SINK_PARAM_S param{};
    void* sink = nullptr;
    TcpRig() {
        EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        param.s32RtspSock = fds[0];
        // Video has RTP on channel 0 and RTCP on 1; audio is payload 0 (PCMU) with channels 2 and
        // 3.
        param.stVideo = {1, 96, {0, 1}, 96, {}};
        param.stAudio = {1, 0, {2, 3}, 0, {}};
    }
    // Kept out of the constructor so that a test can change param first. A failed assertion leaves
    // this function but not the calling test.
    void Start() {
        sink = rtp_tcp_sink_ops.create(&param, &owner.cb, &owner);
        ASSERT_NE(nullptr, sink);
        ASSERT_EQ(0, rtp_tcp_sink_ops.start(sink));
        ASSERT_EQ(0, rtp_tcp_sink_ops.play(sink));
    }
    void Write(const Bytes& b) { ASSERT_EQ((ssize_t)b.size(), write(fds[1], b.data(), b.size())); }
    ~TcpRig() {
        // The sink goes first because it still reads from fds[0]; owner, a member, outlives it and
        // can take its last callbacks.
        if (sink) rtp_tcp_sink_ops.destroy(sink);
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
};

TEST(TcpSink, FramesByChannelWithSplitHeaders) {
    TcpRig rig;
    rig.Start();
    Bytes v = Frame(0, Rtp(1, 0, kNal, true));
    // Two bytes are '$' and the channel, so the sink has to keep a partial header until the length
    // arrives.
    rig.Write(Bytes(v.begin(), v.begin() + 2));  // header cut in two reads
    // Gives the sink time to read the first half alone; written back to back, both halves could
    // arrive in one read.
    Settle();
    rig.Write(Bytes(v.begin() + 2, v.end()));
    rig.Write(Frame(1, Rtp(1, 0, kNal, true)));                 // RTCP channel: dropped
    rig.Write(Frame(2, Rtp(1, 0, Fill(160, 1), false, 0)));     // audio
    // The sink has to skip exactly the announced length here, or it would look for the next '$' in
    // the wrong place and lose the audio or video that follows.
    rig.Write(Frame(5, Rtp(2, 0, kNal, true)));                 // unknown channel
    rig.Write(Frame(0, Cat(Rtp(2, 0, {0x41}, true), Fill(3000, 1))));  // longer than a datagram: taken
    rig.Write(Frame(0, Rtp(3, 0, {0x41, 9}, true)));
    ASSERT_TRUE(WaitFor([&] { return rig.owner.Videos() == 3 && rig.owner.Audios() == 1; }));
    // The wait ends at the expected counts, so this pause gives a wrongly accepted frame time to
    // appear before the exact check.
    Settle();
    std::lock_guard<std::mutex> l(rig.owner.m);
    ASSERT_EQ(3u, rig.owner.video.size());
    EXPECT_EQ(Bytes({0, 0, 0, 1, 0x41, 1, 2, 3}), rig.owner.video[0].data);
    // Four start code bytes, the 0x41 header and 3000 bytes of filler.
    EXPECT_EQ(3005u, rig.owner.video[1].data.size());
    EXPECT_EQ(Bytes({0, 0, 0, 1, 0x41, 9}), rig.owner.video[2].data);
    // Dropped and unknown channels are not errors, so no state may have been reported.
    EXPECT_TRUE(rig.owner.states.empty());
}

TEST(TcpSink, EndOfStreamIsOneReceiveError) {
    TcpRig rig;
    rig.Start();
    rig.Write(Frame(0, Rtp(1, 0, kNal, true)));
    ASSERT_TRUE(WaitFor([&] { return rig.owner.Videos() == 1; }));
    close(rig.fds[1]);
    // The test has closed this end, and the mark keeps the destructor from closing the same
    // descriptor number twice.
    rig.fds[1] = -1;
    ASSERT_TRUE(WaitFor([&] { return rig.owner.States() == 1; }));
    // A closed stream stays readable and keeps returning 0, so a sink that went on reading would
    // report again within this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard<std::mutex> l(rig.owner.m);
    ASSERT_EQ(1u, rig.owner.states.size());  // reported once, no spinning
    EXPECT_EQ(RTP_SINK_STATE_ERROR, rig.owner.states[0]);
}

TEST(TcpSink, TenSilentSecondsAreATimeOut) {
    // The silence is measured on the platform clock, so ten seconds can pass by advancing it. The
    // sleeps in between are real and give the sink's thread time to look at the clock.
    PLAT_ClockUseFake(nullptr, nullptr);
    TcpRig rig;
    rig.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(0u, rig.owner.States());
    // Nine seconds are still below the limit; the further 1000 ms below reach ten.
    PLAT_ClockAdvance(9000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(0u, rig.owner.States());
    PLAT_ClockAdvance(1000);
    ASSERT_TRUE(WaitFor([&] { return rig.owner.States() == 1; }, 2500));
    {
        std::lock_guard<std::mutex> l(rig.owner.m);
        EXPECT_EQ(RTP_SINK_STATE_TIMEOUT, rig.owner.states[0]);
    }
    // Data restarts the count.
    PLAT_ClockAdvance(9500);
    // Arrives 9500 ms after the time-out. With the 9000 ms below that makes 18500 ms, but only
    // 9000 since this packet, so the count of states has to stay at 1.
    rig.Write(Frame(0, Rtp(1, 0, kNal, true)));
    ASSERT_TRUE(WaitFor([&] { return rig.owner.Videos() == 1; }));
    PLAT_ClockAdvance(9000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(1u, rig.owner.States());
    // Destroyed while the fake clock is still in force, so the sink's thread does not see the time
    // jump when the real one returns.
    rtp_tcp_sink_ops.destroy(rig.sink);
    rig.sink = nullptr;
    PLAT_ClockUseReal();
}

TEST(TcpSink, RefusesPcmAudio) {
    TcpRig rig;
    rig.param.stAudio.u32Payload = 108;
    testing::internal::CaptureStdout();
    // Refused at creation, so rig.sink stays null and the destructor has just the two sockets to
    // close.
    EXPECT_EQ(nullptr, rtp_tcp_sink_ops.create(&rig.param, &rig.owner.cb, &rig.owner));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Not supported audio payload(108) type!"));
}

// ---------------------------------------------------------------------------
// Port choice

namespace {
// Refuses address reuse; every other option reaches the system.
int RefuseReuse(int fd, int level, int name, const void* val, socklen_t len, void*) {
    if (level == SOL_SOCKET && name == SO_REUSEADDR) {
        errno = EACCES;
        return -1;
    }
    return setsockopt(fd, level, name, val, len);
}
}  // namespace

TEST(PortChoice, RefusedAddressReuseFailsTheBind) {
    PLAT_SetSockOptHook(RefuseReuse, nullptr);
    testing::internal::CaptureStdout();
    // Port 0 lets the system choose, so a port already in use cannot be the cause of the failure.
    int fd = socket_udp_bind(nullptr, 0);
    std::string out = testing::internal::GetCapturedStdout();
    PLAT_SetSockOptHook(nullptr, nullptr);
    EXPECT_EQ(-1, fd);
    EXPECT_NE(std::string::npos, out.find("Reusing ADDR failed: Permission denied")) << out;
    // The same call without the hook succeeds, which ties the failure above to the refused option.
    fd = socket_udp_bind(nullptr, 0);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
}

TEST(PortChoice, EvenPairFromTheBase) {
    // An even port from the base: the sink's pair is p and p + 1 on two bound
    // sockets; the variant for a caller that binds later, p and p + 2 on one
    // unbound socket.
    for (bool bBound : {true, false}) {
        SCOPED_TRACE(bBound ? "bound" : "unbound");
        // Repeated so that the rules hold for successive pairs and not just for the first one
        // after the base.
        for (int i = 0; i < 20; ++i) {
            int32_t s[2] = {-1, -1};
            uint16_t p[2] = {0, 0};
            ASSERT_EQ(0, bBound ? rtp_socket_create(nullptr, s, p) : rtp_socket_create_unbound(s, p));
            EXPECT_EQ(0, p[0] % 2);
            EXPECT_GE(p[0], 30000);
            // The highest first port is 59998, still even and with room for p + 2.
            EXPECT_LE(p[0], 30000 + 29998);
            EXPECT_EQ(p[0] + (bBound ? 1 : 2), p[1]);
            sockaddr_in a{};
            socklen_t len = sizeof(a);
            // Asks the system for the real port: the bound variant has to own p[1], while an
            // unbound socket reports 0.
            getsockname(s[1], (sockaddr*)&a, &len);
            EXPECT_EQ(bBound ? p[1] : 0, ntohs(a.sin_port));
            if (bBound) {
                close(s[0]);
            } else {
                // Both entries hold the same descriptor here, so it is closed once, by the shared
                // close below.
                EXPECT_EQ(s[0], s[1]);
            }
            close(s[1]);
        }
    }
    // 65534 + 2 = 65536 is beyond the 16-bit port range, so the unbound variant has to fail and
    // hand out no socket.
    ASSERT_EQ(0, rtp_port_set_base(65534));  // no p + 2 fits
    int32_t s[2] = {-1, -1};
    uint16_t pp[2] = {0, 0};
    EXPECT_EQ(-1, rtp_socket_create_unbound(s, pp));
    EXPECT_EQ(-1, s[0]);
    // An odd base is refused, since the first port of a pair has to be even.
    EXPECT_EQ(-1, rtp_port_set_base(30001));
    ASSERT_EQ(0, rtp_port_set_base(40000));
    uint16_t p[2];
    rtp_port_next_pair(p);
    EXPECT_EQ(40000, p[0]);
    EXPECT_EQ(40001, p[1]);
    rtp_port_next_pair(p);
    EXPECT_EQ(40002, p[0]);
    // Each pair moves the base on by 2: 40000 and 40001, then 40002 and 40003, which leaves 40004
    // for the next.
    EXPECT_EQ(40004, rtp_port_get_base());
    // The base is shared by the whole process, so it is put back for whatever asks for ports after
    // this test.
    ASSERT_EQ(0, rtp_port_set_base(RTP_PORT_BASE_DEFAULT));
    char addr[46];
    int32_t v;
    rtp_multicast_get(addr, &v);
    EXPECT_STREQ("228.255.255.255", addr);
    EXPECT_EQ(250, v);
}

}  // namespace
