// Recorded RTP from GStreamer's payloaders (tests/peer/rtp_record.sh),
// replayed straight into the depacketisers, over loopback UDP into the UDP
// sink and over a socketpair (interleaved framing) into the TCP sink: every
// path gives back the source clip's NAL units, AAC frames and G.711 bytes,
// at the times of the source (the recordings come from timed MPEG-TS clips).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/rtp/rtp_replay_util.h"

using namespace rtptest;

namespace {

// The NAL units of a stream without access unit delimiters (the parser in
// front of the payloader adds them).
std::vector<Bytes> Nals(const Bytes& annexB, bool h265) {
    std::vector<Bytes> out;
    for (Bytes& n : SplitAnnexB(annexB)) {
        int type = h265 ? (n[0] >> 1) & 0x3F : n[0] & 0x1F;
        if (type != (h265 ? 35 : 9)) out.push_back(std::move(n));
    }
    return out;
}

void ExpectSameNals(const Bytes& clip, const Bytes& got, bool h265, const std::string& what) {
    std::vector<Bytes> want = Nals(clip, h265), have = Nals(got, h265);
    ASSERT_EQ(want.size(), have.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(want[i], have[i]) << what << " NAL " << i;
}

TEST(Replay, VideoOnEveryPath) {
    for (const Media& m : kVideo) {
        Bytes clip = ReadBytes(Fixture(m.clip));
        std::vector<Bytes> pkts = ReadRecording(Fixture(m.recording));
        ASSERT_FALSE(clip.empty()) << m.clip;
        ASSERT_FALSE(pkts.empty()) << m.recording;
        Bytes direct = AnnexB(ReplayDirect(m, pkts));
        ExpectSameNals(clip, direct, m.payload == 98, std::string(m.recording) + " direct");
        ExpectSameNals(clip, AnnexB(ReplayUdp(m, pkts)), m.payload == 98, std::string(m.recording) + " UDP");
        ExpectSameNals(clip, AnnexB(ReplayTcp(m, pkts)), m.payload == 98, std::string(m.recording) + " TCP");
    }
}

// The AUs of an ADTS stream, without their headers.
std::vector<Bytes> AdtsPayloads(const Bytes& s) {
    std::vector<Bytes> out;
    size_t i = 0;
    while (i + 7 <= s.size()) {
        size_t len = (size_t)(s[i + 3] & 3) << 11 | (size_t)s[i + 4] << 3 | s[i + 5] >> 5;
        size_t head = (s[i + 1] & 1) ? 7 : 9;
        if (len < head || i + len > s.size()) break;
        out.emplace_back(s.begin() + i + head, s.begin() + i + len);
        i += len;
    }
    return out;
}

TEST(Replay, AacFramesWholeAndInFragments) {
    for (const Media& m : kAac) {
        std::vector<Bytes> want = AdtsPayloads(ReadBytes(Fixture(m.clip)));
        std::vector<Bytes> pkts = ReadRecording(Fixture(m.recording));
        ASSERT_FALSE(want.empty());
        for (int path = 0; path < 3; ++path) {
            std::vector<Frame> got = path == 0 ? ReplayDirect(m, pkts) : path == 1 ? ReplayUdp(m, pkts) : ReplayTcp(m, pkts);
            std::vector<Bytes> have = AdtsPayloads(AnnexB(got));
            ASSERT_EQ(want.size(), have.size()) << m.recording << " path " << path;
            for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(want[i], have[i]) << m.recording << " AU " << i;
        }
    }
}

TEST(Replay, G711BytesUnchanged) {
    const Media& m = kPcma;
    Bytes want = ReadBytes(Fixture(m.clip));
    std::vector<Bytes> pkts = ReadRecording(Fixture(m.recording));
    EXPECT_EQ(want, AnnexB(ReplayDirect(m, pkts)));
    EXPECT_EQ(want, AnnexB(ReplayUdp(m, pkts)));
    EXPECT_EQ(want, AnnexB(ReplayTcp(m, pkts)));
}

// Times handed on: 25 pictures/s, AAC frames of 1024 samples at 48 kHz,
// G.711 at 8000 bytes/s, on every path.
TEST(Replay, TimesFollowTheSource) {
    struct Case {
        const Media* m;
        double step;  // ms between frames of distinct times (0: by the bytes of the frame before)
    } cases[] = {{&kVideo[0], 40}, {&kVideo[1], 40}, {&kVideo[2], 40}, {&kVideo[3], 40},
                 {&kAac[0], 1024 * 1000.0 / 48000}, {&kAac[1], 1024 * 1000.0 / 48000}, {&kPcma, 0}};
    for (const Case& c : cases) {
        std::vector<Bytes> pkts = ReadRecording(Fixture(c.m->recording));
        for (int path = 0; path < 3; ++path) {
            std::vector<Frame> got = path == 0   ? ReplayDirect(*c.m, pkts)
                                     : path == 1 ? ReplayUdp(*c.m, pkts)
                                                 : ReplayTcp(*c.m, pkts);
            ASSERT_GE(got.size(), 10u) << c.m->recording;
            size_t distinct = 0;
            for (size_t i = 1; i < got.size(); ++i) {
                ASSERT_GE(got[i].ms, got[i - 1].ms) << c.m->recording << " frame " << i;
                if (got[i].ms == got[i - 1].ms) continue;  // NAL units of one picture
                ++distinct;
                double want = c.step > 0 ? c.step : got[i - 1].data.size() / 8.0;
                EXPECT_NEAR(want, (double)(got[i].ms - got[i - 1].ms), 1.0)
                    << c.m->recording << " path " << path << " frame " << i;
            }
            EXPECT_GE(distinct, 10u) << c.m->recording;
        }
    }
}

}  // namespace
