// Replays of recorded RTP into a depacketiser, the UDP sink and the TCP
// sink, shared by the replay tests.
#ifndef RX_TESTS_RTP_REPLAY_UTIL_H
#define RX_TESTS_RTP_REPLAY_UTIL_H

#include <string>
#include <vector>

#include "tests/rtp/rtp_test_util.h"

namespace rtptest {

struct Media {
    const char* recording;
    const char* clip;
    // Picks the depacketiser through OpsFor. It is kept apart from the type number inside the
    // packets, which RtpType reads from the recording.
    uint32_t payload;  // library payload code
    // Decides which slot of a sink is filled, which of the owner's lists is returned, and whether
    // ReplayDirect adds start codes.
    bool video;
};

const Media kVideo[] = {
    {"h264_default.rtp", "h264_160x120.h264", 96, true},
    {"h264_zl500.rtp", "h264_160x120.h264", 96, true},
    {"h265_default.rtp", "h265_160x120.h265", 98, true},
    {"h265_zl500.rtp", "h265_160x120.h265", 98, true},
};
const Media kAac[] = {
    {"aac_default.rtp", "aac_48k.aac", 97, false},
    {"aac_mtu200.rtp", "aac_48k.aac", 97, false},
};
const Media kPcma = {"pcma_default.rtp", "pcma_8k.alaw", 8, false};

inline std::string Fixture(const char* name) { return std::string(RX_SOURCE_DIR) + "/tests/rtp/fixtures/" + name; }

// The second RTP header byte carries the marker bit above the 7-bit payload type, so 0xE0 gives 96
// with the marker masked off. An empty recording gives 0 instead of reading past the end.
inline uint8_t RtpType(const std::vector<Bytes>& pkts) { return pkts.empty() ? 0 : pkts[0][1] & 0x7F; }

// Any code other than 96, 97 and 98 falls through to G.711, which is how the 8 of kPcma gets
// there.
inline const RTP_UNPACKER_OPS_S* OpsFor(uint32_t payload) {
    switch (payload) {
        case 96: return &rtp_h264_unpacker;
        case 98: return &rtp_h265_unpacker;
        case 97: return &rtp_aac_unpacker;
        default: return &rtp_g711_unpacker;
    }
}

// Frames as one byte stream (video: Annex B).
inline Bytes AnnexB(const std::vector<Frame>& frames) {
    Bytes out;
    for (const Frame& f : frames) out.insert(out.end(), f.data.begin(), f.data.end());
    return out;
}

// Straight into the depacketiser; video frames get their start code and
// header as the sink writes them.
inline std::vector<Frame> ReplayDirect(const Media& m, const std::vector<Bytes>& pkts) {
    Collector col;
    const RTP_UNPACKER_OPS_S* ops = OpsFor(m.payload);
    // The collector is handed over by address, so it has to outlive the handle.
    void* h = ops->create(&col.func, &col);
    for (const Bytes& p : pkts) ops->input(h, p.data(), (uint32_t)p.size(), 0);
    ops->destroy(h);
    // Five bytes go in front: the start code and the low byte of the type, which is the NAL header
    // byte. Audio data stays as delivered.
    if (m.video)
        for (Frame& f : col.frames) f.data.insert(f.data.begin(), {0, 0, 0, 1, (uint8_t)f.type});
    return col.frames;
}

// Wait until the sink has handed over as many frames as the depacketiser
// gives for the same packets (or 10 s have passed).
inline void WaitFrames(Owner& o, size_t u32Want) {
    // The result is not passed on; after a time-out the shortfall shows in the caller's
    // comparison.
    WaitFor([&] { return o.Videos() + o.Audios() >= u32Want; }, 10000);
}

inline std::vector<Frame> Taken(Owner& o, bool video) {
    // The sink's thread may still be appending, so the list is copied under the lock and the
    // caller gets its own copy.
    std::lock_guard<std::mutex> l(o.m);
    return video ? o.video : o.audio;
}

inline std::vector<Frame> ReplayUdp(const Media& m, const std::vector<Bytes>& pkts) {
    UdpRig rig;
    RTP_UDP_SINK_SLOT_S slot = {1, m.payload, rig.socks[0], rig.socks[1], {rig.serverPort, 0}, RtpType(pkts), {}};
    // Cleared first because an audio replay puts the rig's sockets in the audio slot, and a video
    // slot must not claim the same pair.
    rig.param.stVideo = RTP_UDP_SINK_SLOT_S{};
    (m.video ? rig.param.stVideo : rig.param.stAudio) = slot;
    rig.Start();
    for (size_t i = 0; i < pkts.size(); ++i) {
        SendTo(rig.server, rig.ports[0], pkts[i]);
        // UDP drops datagrams when the receive buffer is full, and one lost packet spoils the
        // comparison. A pause after packets 32, 64 and so on lets the sink catch up.
        if (i % 32 == 31) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WaitFrames(rig.owner, ReplayDirect(m, pkts).size());
    return Taken(rig.owner, m.video);
}

inline std::vector<Frame> ReplayTcp(const Media& m, const std::vector<Bytes>& pkts) {
    int fds[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    Owner owner;
    RTP_TCP_SINK_PARAM_S param{};
    param.s32RtspSock = fds[0];
    // Video uses channels 0 and 1, audio 2 and 3; the first of each pair carries RTP, the second
    // RTCP.
    RTP_TCP_SINK_SLOT_S slot = {1, m.payload, {m.video ? 0 : 2, m.video ? 1 : 3}, RtpType(pkts), {}};
    (m.video ? param.stVideo : param.stAudio) = slot;
    void* sink = rtp_tcp_sink_ops.create(&param, &owner.cb, &owner);
    EXPECT_NE(nullptr, sink);
    if (sink == nullptr) return {};
    rtp_tcp_sink_ops.start(sink);
    rtp_tcp_sink_ops.play(sink);
    std::thread writer([&] {
        for (const Bytes& p : pkts) {
            // The length is big-endian: a packet of 1400 bytes is sent as 0x05 0x78.
            uint8_t h[4] = {'$', (uint8_t)slot.as32Channel[0], (uint8_t)(p.size() >> 8), (uint8_t)p.size()};
            if (write(fds[1], h, 4) != 4 || write(fds[1], p.data(), p.size()) != (ssize_t)p.size()) break;
        }
    });
    writer.join();
    WaitFrames(owner, ReplayDirect(m, pkts).size());
    // The sink is destroyed before its socket is closed, so its thread cannot read from a closed
    // or reused descriptor.
    rtp_tcp_sink_ops.destroy(sink);
    close(fds[0]);
    close(fds[1]);
    return Taken(owner, m.video);
}

}  // namespace rtptest

#endif  // RX_TESTS_RTP_REPLAY_UTIL_H
