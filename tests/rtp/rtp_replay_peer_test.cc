// The received streams, written as Annex B (video) or ADTS (AAC), decode to
// exactly the source clip's frames: ffmpeg's per-frame MD5s are equal.
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/rtp/rtp_replay_util.h"

using namespace rtptest;

namespace {

// The MD5 of every decoded frame of a file, in order.
std::vector<std::string> FrameMd5(const std::string& path) {
    // The exit status is only an expectation, so a failed run still returns the frames that were
    // printed, possibly none. Callers have to rule out an empty list themselves.
    PLAT_CMD_RESULT_S res;
    int rc = PLAT_RunCmd({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-f", "framemd5", "-"}, &res);
    EXPECT_EQ(0, rc) << path;
    std::vector<std::string> out;
    std::istringstream in(res.strOut);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The hash is the last comma-separated column, so timestamps, durations and sizes drop out
        // of the comparison. A line without a comma is kept whole, because npos + 1 wraps to 0.
        out.push_back(line.substr(line.rfind(',') + 1));
    }
    return out;
}

std::string WriteTemp(const Bytes& b, const char* ext) {
    // Process id plus rand() keeps the names apart between test processes and between calls in one
    // process.
    std::string path = std::string(testing::TempDir()) + "rx_replay_" + std::to_string(getpid()) + "_" +
                       std::to_string(rand()) + ext;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    return path;
}

void ExpectSameFrames(const Media& m, const std::vector<Frame>& frames, const char* ext, const char* how) {
    std::vector<std::string> want = FrameMd5(Fixture(m.clip));
    // Without this check, two ffmpeg runs that both decode nothing would compare as equal.
    ASSERT_FALSE(want.empty()) << m.clip;
    std::string path = WriteTemp(AnnexB(frames), ext);
    std::vector<std::string> got = FrameMd5(path);
    // FrameMd5 has waited for ffmpeg by now, so the file can go before the comparison, whatever
    // its outcome.
    unlink(path.c_str());
    EXPECT_EQ(want, got) << m.recording << " over " << how;
}

TEST(ReplayPeer, VideoFramesEqualTheSourceClip) {
    for (const Media& m : kVideo) {
        std::vector<Bytes> pkts = ReadRecording(Fixture(m.recording));
        // A raw elementary stream has no container, so the extension tells ffmpeg which demuxer
        // fits.
        const char* ext = m.payload == 96 ? ".h264" : ".h265";
        ExpectSameFrames(m, ReplayUdp(m, pkts), ext, "UDP");
        ExpectSameFrames(m, ReplayTcp(m, pkts), ext, "TCP");
    }
}

TEST(ReplayPeer, AacFramesEqualTheSourceClip) {
    for (const Media& m : kAac) {
        std::vector<Bytes> pkts = ReadRecording(Fixture(m.recording));
        ExpectSameFrames(m, ReplayUdp(m, pkts), ".aac", "UDP");
        ExpectSameFrames(m, ReplayTcp(m, pkts), ".aac", "TCP");
    }
}

}  // namespace
