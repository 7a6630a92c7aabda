// RTP header reader and the five depacketisers, at packet level.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "rtp_packet.h"
#include "platform/platform.h"
#include "rtp_unpacker.h"
#include "tests/rtp/rtp_test_util.h"

using namespace rtptest;

namespace {

// ---------------------------------------------------------------------------
// RTP header

struct HeaderCase {
    const char* name;
    Bytes packet;
    // Exact return value: 0 for accepted, -1 for refused.
    int result;
    uint32_t payloadOffset;  // when accepted
    uint32_t payloadLen;
};

TEST(RtpHeader, Table) {
    Bytes base = Rtp(7, 1000, {0xAA, 0xBB});
    // Sets the first byte freely, which holds version, padding bit, extension bit and CSRC count,
    // and puts whatever follows the fixed 12 bytes in tail.
    auto with = [&](uint8_t b0, Bytes tail) {
        Bytes p = {b0, 0x60, 0, 7, 0, 0, 3, 0xE8, 1, 2, 3, 4};
        return Cat(p, tail);
    };
    // Offsets follow from the header parts. Fifteen CSRCs take 60 bytes, so payload starts at 72:
    // a tail of 59 is too short, one of 61 leaves 1 byte. An extension is 4 bytes plus its length
    // in 32-bit words, so one word puts the payload at 12 + 4 + 4 = 20. The last padding byte
    // counts itself: of 9 0 2 one byte is left. In the last row the 3 bytes after the empty
    // extension lose 1 to padding. A packet left without payload is refused.
    const HeaderCase cases[] = {
        {"11 bytes", Bytes(base.begin(), base.begin() + 11), -1, 0, 0},
        {"12 bytes, empty payload", Bytes(base.begin(), base.begin() + 12), -1, 0, 0},
        {"13 bytes", Bytes(base.begin(), base.begin() + 13), 0, 12, 1},
        {"version 1", with(0x40, {1, 2}), -1, 0, 0},
        {"version 3", with(0xC0, {1, 2}), -1, 0, 0},
        {"CSRC count 15 in a short packet", with(0x8F, Fill(59, 1)), -1, 0, 0},
        {"CSRC count 15 with payload", with(0x8F, Fill(61, 1)), 0, 72, 1},
        {"CSRC count 2", with(0x82, Fill(10, 1)), 0, 20, 2},
        {"extension header cut", with(0x90, {0xBE, 0xDE, 0}), -1, 0, 0},
        {"extension past the end", with(0x90, {0xBE, 0xDE, 0, 2, 1, 2, 3, 4, 5}), -1, 0, 0},
        {"extension filling the packet", with(0x90, {0xBE, 0xDE, 0, 1, 1, 2, 3, 4}), -1, 0, 0},
        {"extension then payload", with(0x90, {0xBE, 0xDE, 0, 1, 1, 2, 3, 4, 9}), 0, 20, 1},
        {"padding 2 of 3", with(0xA0, {9, 0, 2}), 0, 12, 1},
        {"padding equal to the payload", with(0xA0, {9, 0, 3}), -1, 0, 0},
        {"padding above the payload", with(0xA0, {9, 0, 200}), -1, 0, 0},
        {"extension and padding", with(0xB0, {0xBE, 0xDE, 0, 0, 5, 6, 1}), 0, 16, 2},
    };
    for (const HeaderCase& c : cases) {
        RTP_PACKET_S pkt;
        int rc = rtp_packet_deserialize(&pkt, c.packet.data(), (uint32_t)c.packet.size());
        EXPECT_EQ(c.result, rc) << c.name;
        // A refused packet may leave pkt unset, so its fields are looked at just when both sides
        // say accepted.
        if (rc == 0 && c.result == 0) {
            // Compares addresses, not contents: the payload must point into the caller's packet,
            // which therefore has to outlive pkt.
            EXPECT_EQ(c.packet.data() + c.payloadOffset, pkt.pPayload) << c.name;
            EXPECT_EQ(c.payloadLen, pkt.u32PayloadLen) << c.name;
        }
    }
}

// The bytes within each multi-byte field differ, so a swapped order shows. Marker and type share
// one byte, here 0x80 | 97 = 0xE1, and must come apart again.
TEST(RtpHeader, Fields) {
    Bytes p = Rtp(0xBEEF, 0xDEADBEEF, {1}, true, 97);
    RTP_PACKET_S pkt;
    ASSERT_EQ(0, rtp_packet_deserialize(&pkt, p.data(), (uint32_t)p.size()));
    EXPECT_EQ(0xBEEF, pkt.u16Seq);
    EXPECT_EQ(0xDEADBEEFu, pkt.u32Timestamp);
    EXPECT_EQ(0x11223344u, pkt.u32Ssrc);
    EXPECT_EQ(1, pkt.bMarker);
    EXPECT_EQ(97, pkt.u8PayloadType);
}

// ---------------------------------------------------------------------------
// Depacketiser fixture

struct Unpacker {
    const RTP_UNPACKER_OPS_S& ops;
    // Must stay declared before h: members are initialised in declaration order, and create
    // already calls Alloc on this collector.
    Collector col;
    void* h;
    uint16_t seq = 100;
    explicit Unpacker(const RTP_UNPACKER_OPS_S& o) : ops(o), h(o.create(&col.func, &col)) {}
    // Runs before col is destroyed, so a Free call made by destroy still finds a living collector.
    ~Unpacker() { ops.destroy(h); }
    // Next packet in sequence.
    int In(const Bytes& payload, uint32_t ts = 9000, bool marker = false, uint8_t pt = 96) {
        // The 16-bit counter wraps from 65535 to 0 by itself, like the field it fills.
        return InSeq(seq++, payload, ts, marker, pt);
    }
    // Sends a chosen number and leaves seq alone. A test that mixes this with In has to move seq
    // itself, or the next In looks like a loss or a duplicate.
    int InSeq(uint16_t s, const Bytes& payload, uint32_t ts = 9000, bool marker = false, uint8_t pt = 96) {
        Bytes p = Rtp(s, ts, payload, marker, pt);
        return ops.input(h, p.data(), (uint32_t)p.size(), 0);
    }
};

// Returns what f printed, and also keeps expected error lines out of the test log. GoogleTest
// allows one stdout capture at a time, so calls must not be nested.
std::string Stdout(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------
// Log lines of bad and lost packets

// Count of the lines in text that equal line (with its line end).
int Lines(const std::string& text, const std::string& line) {
    int n = 0;
    // A match counts at the start of the text or right after a line end, so the same words later
    // in a longer line are not counted.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        if (at == 0 || text[at - 1] == '\n') ++n;
    return n;
}

TEST(LogLines, BadAndLostPacketsAtMostOneLineASecondWithACount) {
    // Start and end fragment of one FU-A unit (type 28 in the first byte, start and end bits in
    // the second).
    const Bytes s = {0x7C, 0x85, 1}, e = {0x7C, 0x45, 3};
    struct Case {
        const char* name;
        std::function<void(Unpacker&)> event;  // one bad or lost packet
        const char* line;                      // its line, without the count
    } cases[] = {
        {"bad packet", [](Unpacker& u) { u.ops.input(u.h, "\x80\x60\x00", 3, 0); }, "recv rtp packet err!"},
        {"loss inside a unit",
         [&](Unpacker& u) {
             // With seq at 100 this sends 100 and 102, so one packet is missing inside the unit.
             // Moving seq to 103 makes the next event follow on directly; otherwise the gap
             // between two events would count as a loss too.
             u.InSeq(u.seq, s);
             u.InSeq((uint16_t)(u.seq + 2), e);
             u.seq = (uint16_t)(u.seq + 3);
         },
         "lost 1 packets, unit dropped"},
    };
    // On the fake clock time moves just by PLAT_ClockAdvance, so the one-second limit can be hit
    // to the millisecond without sleeping.
    PLAT_ClockUseFake(nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PLAT_ClockAdvance(5000);  // past any earlier line
        Unpacker u(rtp_h264_unpacker);
        const std::string one = std::string(c.line) + "\n";
        // 40 events in one moment: one line.
        std::string out = Stdout([&] {
            for (int i = 0; i < 40; ++i) c.event(u);
        });
        // The searched line ends right after the text, so a line carrying a count would not match.
        EXPECT_EQ(Lines(out, one), 1) << out;
        EXPECT_EQ(out.find(" times)"), std::string::npos) << out;
        // 999 ms later still inside the second: nothing.
        PLAT_ClockAdvance(999);
        out = Stdout([&] { c.event(u); });
        EXPECT_EQ(out, "");
        // A second after the line: one line standing for the 39 + 1 left out and this one.
        PLAT_ClockAdvance(1);
        out = Stdout([&] { c.event(u); });
        EXPECT_EQ(out, std::string(c.line) + " (41 times)\n");
    }
    // The clock is shared with later tests. The checks above are EXPECTs, which do not leave the
    // test, so this line is reached after a failed one as well.
    PLAT_ClockUseReal();
}

// ---------------------------------------------------------------------------
// H.264

// The NAL units of a delivered picture: its type byte in front of its data,
// split at the start codes.
std::vector<Bytes> Units(const Frame& f) { return SplitAnnexB(Cat({0, 0, 0, 1, (uint8_t)f.type}, f.data)); }

// One packet of a sequence: number, timestamp, marker bit, payload.
struct Pkt {
    uint16_t seq;
    uint32_t ts;
    bool marker;
    Bytes payload;
};
// One delivered picture: its timestamp and its NAL units.
struct Pic {
    // In RTP ticks of 90 kHz; ExpectPictures converts it to the milliseconds a frame carries.
    uint32_t ts;
    std::vector<Bytes> units;
};
struct PicCase {
    const char* name;
    std::vector<Pkt> packets;
    std::vector<Pic> pictures;
};

// Runs one case on a fresh depacketiser, so no sequence state or half-built picture carries over
// from the case before. Output is swallowed because the loss cases print.
void ExpectPictures(const RTP_UNPACKER_OPS_S& ops, const PicCase& c) {
    SCOPED_TRACE(c.name);
    Unpacker u(ops);
    Stdout([&] {
        for (const Pkt& p : c.packets) u.InSeq(p.seq, p.payload, p.ts, p.marker);
    });
    // Has to be an ASSERT, since the loop below indexes frames by the expected count. It leaves
    // just this function, so the caller's next cases still run.
    ASSERT_EQ(c.pictures.size(), u.col.frames.size());
    for (size_t i = 0; i < c.pictures.size(); ++i) {
        EXPECT_EQ(c.pictures[i].units, Units(u.col.frames[i])) << "picture " << i;
        // 90 ticks make a millisecond: timestamp 3600 is 40 ms and 7200 is 80 ms.
        EXPECT_EQ(c.pictures[i].ts / 90, u.col.frames[i].ms) << "picture " << i;
    }
}

// Every NAL unit of one timestamp goes out in one picture, in order: at the
// packet with the marker bit (no wait for the next picture) or, when the
// marker is missing, at the first packet of the next timestamp. A loss costs
// only the picture it belongs to.
TEST(H264, WholePictures) {
    const uint32_t A = 3600, B = 7200, C = 10800;
    const Bytes i1 = {0x65, 1}, i2 = {0x65, 2}, i3 = {0x65, 3};
    const Bytes p1 = {0x41, 1}, p2 = {0x41, 2}, p3 = {0x41, 3}, p4 = {0x41, 4}, p5 = {0x41, 5};
    // The low five bits of the first byte are the NAL type. 0x78 is type 24, STAP-A: each unit
    // inside follows a 16-bit size, here two units of 2 bytes. 0x06 is an SEI.
    const Bytes stap = {0x78, 0, 2, 0x67, 0xA, 0, 2, 0x68, 0xB}, sei = {0x06, 5};
    // 0x7C is type 28, FU-A. The second byte has start bit 0x80, end bit 0x40 and the real type 5.
    // The unit's header is rebuilt from the top three bits of the first byte and that type, 0x60 |
    // 5 = 0x65, so the three join to 0x65 4 5 6.
    const Bytes fuS = {0x7C, 0x85, 4}, fuM = {0x7C, 0x05, 5}, fuE = {0x7C, 0x45, 6};
    // The rows fix which picture pays for a gap. If a picture is still open and the timestamp has
    // changed, as with 2 then 4 in the lost marker row, the open picture B is dropped and C is
    // kept. If the last picture was closed by its marker, as with 1 then 3 in the lost first
    // packet row, the missing packet may have been the head of the new picture, so B is dropped.
    // In the row without a marker, p3 is not expected because nothing ends its picture.
    const PicCase cases[] = {
        {"three slices, marker on the last", {{1, A, 0, i1}, {2, A, 0, i2}, {3, A, 1, i3}}, {{A, {i1, i2, i3}}}},
        {"parameter sets and SEI in front travel with the picture",
         {{1, A, 0, stap}, {2, A, 0, sei}, {3, A, 0, i1}, {4, A, 0, fuS}, {5, A, 0, fuM}, {6, A, 1, fuE}},
         {{A, {{0x67, 0xA}, {0x68, 0xB}, sei, i1, {0x65, 4, 5, 6}}}}},
        {"no marker: ends at the next timestamp", {{1, A, 0, p1}, {2, A, 0, p2}, {3, B, 0, p3}}, {{A, {p1, p2}}}},
        {"a lost slice costs its picture only",
         {{1, A, 1, p1}, {2, B, 0, p2}, {4, B, 1, p4}, {5, C, 1, p5}}, {{A, {p1}}, {C, {p5}}}},
        {"a lost marker packet: the next picture is whole",
         {{1, A, 1, p1}, {2, B, 0, p2}, {4, C, 0, p4}, {5, C, 1, p5}}, {{A, {p1}}, {C, {p4, p5}}}},
        {"a lost first packet costs its picture only",
         {{1, A, 1, p1}, {3, B, 0, p3}, {4, B, 1, p4}, {5, C, 1, p5}}, {{A, {p1}}, {C, {p5}}}},
        {"a lost fragment costs its picture only", {{1, A, 0, p1}, {2, A, 0, fuS}, {4, A, 1, fuE}, {5, B, 1, p5}},
         {{B, {p5}}}},
        {"a fragmented unit cut by the marker", {{1, A, 0, p1}, {2, A, 1, fuS}, {3, B, 1, p3}}, {{B, {p3}}}},
        {"a fragmented unit cut by the next timestamp", {{1, A, 0, fuS}, {2, B, 1, p2}}, {{B, {p2}}}},
        {"duplicate marker packet", {{1, A, 0, p1}, {2, A, 1, p2}, {2, A, 1, p2}, {3, B, 1, p3}},
         {{A, {p1, p2}}, {B, {p3}}}},
    };
    for (const PicCase& c : cases) ExpectPictures(rtp_h264_unpacker, c);
}

// A picture over the frame ceiling is dropped whole, however its slices
// come; the next picture comes out.
TEST(H264, PictureOverTheCeilingDroppedWhole) {
    Unpacker u(rtp_h264_unpacker);
    const Bytes slice = Cat({0x41}, Fill(200000, 1));
    std::string out = Stdout([&] {
        // n is the number of bytes sent before this slice, so the last round starts at or below
        // the ceiling and ends above it. The slices share one timestamp and so count as one
        // picture.
        for (size_t n = 0; n <= RTP_VIDEO_FRAME_MAX; n += slice.size()) u.In(slice, 3600);
        // The marker closes the oversized picture, and what follows starts clean at a new
        // timestamp.
        u.In(slice, 3600, true);
        u.In({0x41, 7}, 7200, true);
    });
    EXPECT_NE(std::string::npos, out.find("dropped")) << out;
    ASSERT_EQ(1u, u.col.frames.size());
    // The header byte 0x41 travels as the frame's type, so 7 is the only data byte.
    EXPECT_EQ(Bytes({7}), u.col.frames[0].data);
    EXPECT_EQ(80u, u.col.frames[0].ms);
}

// The first byte of the picture goes out as the frame type and the rest as data. A unit that is
// just a header is therefore still a frame, with empty data. Type 30 is passed on like a single
// unit rather than refused.
TEST(H264, SingleNalAndType30) {
    Unpacker u(rtp_h264_unpacker);
    ASSERT_NE(nullptr, u.h);
    EXPECT_EQ(0, u.In({0x65, 1, 2, 3}, 90 * 40, true));
    EXPECT_EQ(0, u.In({0x7E, 9}, 90 * 80, true));  // type 30
    EXPECT_EQ(0, u.In({0x0B}, 90 * 120, true));     // end of stream: header only
    ASSERT_EQ(3u, u.col.frames.size());
    EXPECT_EQ(0x65, u.col.frames[0].type);
    EXPECT_EQ(Bytes({1, 2, 3}), u.col.frames[0].data);
    EXPECT_EQ(40u, u.col.frames[0].ms);
    EXPECT_EQ(0x7E, u.col.frames[1].type);
    EXPECT_TRUE(u.col.frames[2].data.empty());
}

// One bad size spoils the whole picture: in the second row the unit 0x67 1 is sound, but the next
// claims 9 bytes with 2 left, so neither comes out. A type 28 unit may not sit inside an
// aggregate. Two leftover bytes can hold a size but no unit, and do no harm.
TEST(H264, StapABadUnits) {
    struct Case {
        const char* name;
        Bytes payload;
        size_t frames;
    } cases[] = {
        {"size 0", {0x78, 0, 0, 0x67, 1}, 0},
        {"size past the end: the picture is broken", {0x78, 0, 2, 0x67, 1, 0, 9, 0x68, 1}, 0},
        {"unit of type 28", {0x78, 0, 2, 0x7C, 1}, 0},
        {"two trailing bytes ignored", {0x78, 0, 2, 0x67, 1, 0, 5}, 1},
    };
    for (const Case& c : cases) {
        Unpacker u(rtp_h264_unpacker);
        Stdout([&] { u.In(c.payload, 9000, true); });
        EXPECT_EQ(c.frames, u.col.frames.size()) << c.name;
    }
}

TEST(H264, FuAKeepsNriAndJoinsFragments) {
    Unpacker u(rtp_h264_unpacker);
    EXPECT_EQ(0, u.In({0x5C, 0x85, 1, 2}));  // NRI 2, start, IDR
    EXPECT_EQ(0, u.In({0x5C, 0x05, 3}));
    EXPECT_EQ(0, u.In({0x5C, 0x45, 4, 5}, 9000, true));
    ASSERT_EQ(1u, u.col.frames.size());
    // NRI comes from the first byte and the type from the second: (0x5C & 0xE0) | 5 = 0x45.
    EXPECT_EQ(0x45, u.col.frames[0].type);
    EXPECT_EQ(Bytes({1, 2, 3, 4, 5}), u.col.frames[0].data);
}

// In the second byte 0xC1 is start and end together, 0x81 start, 0x01 middle and 0x41 end, all of
// type 1. Two bytes without data are a valid fragment, as the start or end bit still counts; one
// byte lacks the second header and is refused. A second start before the end spoils the picture
// even though an end arrives later.
TEST(H264, FuAShortForms) {
    struct Case {
        const char* name;
        std::vector<Bytes> packets;  // the last one carries the marker
        std::vector<Bytes> frames;
    } cases[] = {
        {"start and end in one fragment", {{0x7C, 0xC1, 7, 8}}, {{7, 8}}},
        {"1-byte payload refused", {{0x7C}}, {}},
        {"2-byte start, data later", {{0x7C, 0x81}, {0x7C, 0x41, 9}}, {{9}}},
        {"2-byte end", {{0x7C, 0x81, 9}, {0x7C, 0x41}}, {{9}}},
        {"middle without start", {{0x7C, 0x01, 9}, {0x7C, 0x41, 9}}, {}},
        {"start with type 0 refused", {{0x7C, 0x80, 9}, {0x7C, 0x40, 9}}, {}},
        {"start while gathering", {{0x7C, 0x81, 9}, {0x7C, 0x81, 9}, {0x7C, 0x41, 9}}, {}},
    };
    for (const Case& c : cases) {
        Unpacker u(rtp_h264_unpacker);
        Stdout([&] {
            for (size_t i = 0; i < c.packets.size(); ++i) u.In(c.packets[i], 9000, i + 1 == c.packets.size());
        });
        ASSERT_EQ(c.frames.size(), u.col.frames.size()) << c.name;
        for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(c.frames[i], u.col.frames[i].data) << c.name;
    }
}

// The type is the low five bits, so 0x19 is 25 and 0x1F is 31. For 0x60 those bits are 0 and the
// message shows the whole byte, 96. Input still returns 0: an unsupported type is reported and
// skipped, not treated as a failed call.
TEST(H264, NotSupportedTypesAreReported) {
    struct Case {
        uint8_t first;
        const char* text;
    } cases[] = {
        {0x19, "Not supported STAP-B(25) packet"}, {0x1A, "Not supported MTAP16(26) packet"},
        {0x1B, "Not supported MTAP24(27) packet"}, {0x1D, "Not supported FU-B(29) packet"},
        {0x1F, "Not supported nal(31) packet"},    {0x60, "Not supported nal(96) packet"},
    };
    for (const Case& c : cases) {
        Unpacker u(rtp_h264_unpacker);
        std::string out = Stdout([&] { EXPECT_EQ(0, u.In({c.first, 1, 2}, 9000, true)); });
        EXPECT_NE(std::string::npos, out.find(c.text)) << out;
        EXPECT_TRUE(u.col.frames.empty());
    }
}

// Sequence handling: duplicates and late packets are dropped, the sequence
// wraps, and a sender that restarts far behind is followed.
TEST(H264, LossReorderDuplicates) {
    const uint32_t A = 3600, B = 7200;
    // In order, s, m and e join to 0x65 1 2 3. Unit one is s and e without a middle, the form
    // picture B has in the loss rows.
    const Bytes s = {0x7C, 0x85, 1}, m = {0x7C, 0x05, 2}, e = {0x7C, 0x45, 3}, one = {0x65, 1, 3};
    // In the reordered row, 12 arriving after 10 already breaks picture A, and the late 11 cannot
    // mend it. A duplicate is skipped without harm, so the byte 2 appears once. The wrap row sends
    // m under two different numbers, hence 2 twice. In the last row the jump from 40001 to 100 is
    // taken as a new start and not as a loss, which would have cost picture B.
    const PicCase cases[] = {
        {"in order", {{10, A, 0, s}, {11, A, 0, m}, {12, A, 1, e}}, {{A, {{0x65, 1, 2, 3}}}}},
        {"reordered middle", {{10, A, 0, s}, {12, A, 0, m}, {11, A, 0, m}, {13, A, 1, e}, {14, B, 0, s}, {15, B, 1, e}},
         {{B, {one}}}},
        {"duplicate fragment", {{10, A, 0, s}, {11, A, 0, m}, {11, A, 0, m}, {12, A, 1, e}}, {{A, {{0x65, 1, 2, 3}}}}},
        {"wrap 65535 to 0 inside a unit", {{65534, A, 0, s}, {65535, A, 0, m}, {0, A, 0, m}, {1, A, 1, e}},
         {{A, {{0x65, 1, 2, 2, 3}}}}},
        {"loss across the wrap", {{65535, A, 0, s}, {1, A, 1, e}, {2, B, 0, s}, {3, B, 1, e}}, {{B, {one}}}},
        {"sender restart far behind", {{40000, A, 0, s}, {40001, A, 1, e}, {100, B, 1, {0x41, 5}}},
         {{A, {one}}, {B, {{0x41, 5}}}}},
    };
    for (const PicCase& c : cases) ExpectPictures(rtp_h264_unpacker, c);
}

TEST(H264, FrameGrowsPastFirstBuffer) {
    Unpacker u(rtp_h264_unpacker);
    // 600000 bytes in 1400-byte fragments: past the 512000-byte first buffer.
    Bytes chunk = Fill(1400, 3);
    size_t total = 0;
    u.In(Cat({0x7C, 0x85}, chunk));
    total += chunk.size();
    // Stops after 429 fragments of 1400 bytes, 600600 in total.
    while (total < 600000) {
        u.In(Cat({0x7C, 0x05}, chunk));
        total += chunk.size();
    }
    // The end fragment has no data, so total already equals the expected size; the type byte is
    // not part of data.
    u.In({0x7C, 0x45}, 9000, true);
    ASSERT_EQ(1u, u.col.frames.size());
    EXPECT_EQ(total, u.col.frames[0].data.size());
}

TEST(H264, AllocFailures) {
    {
        Collector col;
        // Refuses the very first allocation, the one made inside create, which must then return
        // null.
        col.failAllocAfter = 0;
        std::string out = Stdout([&] { EXPECT_EQ(nullptr, rtp_h264_unpacker.create(&col.func, &col)); });
        EXPECT_NE(std::string::npos, out.find("unpacker->func.alloc size(512000) err!")) << out;
    }
    {
        // Without callbacks there is nothing to allocate with, so create refuses before it gets
        // that far.
        RTP_UNPACKER_FUNC_S none = {nullptr, nullptr, nullptr};
        std::string out = Stdout([&] { EXPECT_EQ(nullptr, rtp_h264_unpacker.create(&none, nullptr)); });
        EXPECT_NE(std::string::npos, out.find("param func err!"));
    }
    // Growth fails: the picture is dropped, a later small one still comes out.
    Unpacker u(rtp_h264_unpacker);
    // create has used the one allowed call, so the first attempt to grow fails. The 601 fragments
    // of 1000 bytes go past the 512000-byte first buffer and force that attempt.
    u.col.failAllocAfter = 1;
    Stdout([&] {
        u.In(Cat({0x7C, 0x85}, Fill(1000, 1)));
        for (int i = 0; i < 600; ++i) u.In(Cat({0x7C, 0x05}, Fill(1000, 1)));
        u.In({0x7C, 0x45, 1}, 9000, true);
    });
    EXPECT_TRUE(u.col.frames.empty());
    // The refused call freed the buffer and left buf null. From here an Alloc call works again, as
    // realloc on null acts like malloc.
    u.col.failAllocAfter = UINT32_MAX;
    EXPECT_EQ(0, u.In({0x41, 7}, 12600, true));
    ASSERT_EQ(1u, u.col.frames.size());
}

// ---------------------------------------------------------------------------
// H.265

// The picture's NAL units keep both header bytes; the first goes out as the
// type with its second byte leading the data.
TEST(H265, WholePictures) {
    const uint32_t A = 3600, B = 7200;
    // AP header (type 48), then VPS (32), SPS (33) and PPS (34) units.
    const Bytes ap = {0x60, 0x01, 0, 3, 0x40, 0x01, 0xA, 0, 3, 0x42, 0x01, 0xB, 0, 3, 0x44, 0x01, 0xC};
    // FU (type 49, TID 1) of an IDR slice (19), then a single slice.
    const Bytes fuS = {0x62, 0x01, 0x93, 1, 2}, fuE = {0x62, 0x01, 0x53, 3}, idr = {0x26, 0x01, 4};
    const Bytes trail = {0x02, 0x01, 5};
    // An H.265 type sits in bits 1 to 6 of the first byte, so the fragments of type 19 rebuild to
    // 0x26 (19 << 1), with the second byte 0x01 taken over from the packet. In the loss row the
    // slice in packet 3 is complete but shares the timestamp of the broken unit, so it is dropped
    // with it.
    const PicCase cases[] = {
        {"parameter sets and two slices",
         {{1, A, 0, ap}, {2, A, 0, fuS}, {3, A, 0, fuE}, {4, A, 1, idr}},
         {{A, {{0x40, 0x01, 0xA}, {0x42, 0x01, 0xB}, {0x44, 0x01, 0xC}, {0x26, 0x01, 1, 2, 3}, idr}}}},
        {"no marker", {{1, A, 0, idr}, {2, A, 0, idr}, {3, B, 0, trail}}, {{A, {idr, idr}}}},
        {"a lost fragment costs its picture only", {{1, A, 0, fuS}, {3, A, 1, idr}, {4, B, 1, trail}}, {{B, {trail}}}},
    };
    for (const PicCase& c : cases) ExpectPictures(rtp_h265_unpacker, c);
}

TEST(H265, FuKeepsTemporalId) {
    Unpacker u(rtp_h265_unpacker);
    // Payload header: type 49, layer 0, TID 1; FU header: start, type 19 (IDR).
    EXPECT_EQ(0, u.In({0x62, 0x01, 0x93, 1, 2}));
    // Third byte: 0x13 is type 19 without start or end bit, and 0x53 below adds the end bit.
    EXPECT_EQ(0, u.In({0x62, 0x01, 0x13, 3}));
    EXPECT_EQ(0, u.In({0x62, 0x01, 0x53, 4}, 9000, true));
    ASSERT_EQ(1u, u.col.frames.size());
    // The rebuilt first header byte, 0x26. The second one, which holds the temporal ID, leads the
    // data below.
    EXPECT_EQ(19 << 1, u.col.frames[0].type);
    EXPECT_EQ(Bytes({0x01, 1, 2, 3, 4}), u.col.frames[0].data);
}

// The first row shows that a sound packet passes; the others give no frame. An aggregated unit
// needs at least its two header bytes, so size 1 is refused, and a size of 9 with one byte left
// also takes the sound unit in front of it down. Two bytes of type 49 lack the fragment header.
// 0x64 is type 50, PACI.
TEST(H265, ShortAndBadPackets) {
    struct Case {
        const char* name;
        std::vector<Bytes> packets;  // the last one carries the marker
        size_t frames;
    } cases[] = {
        {"single NAL", {{0x26, 0x01, 5}}, 1},
        {"1-byte payload", {{0x26}}, 0},
        {"AP unit size 1", {{0x60, 0x01, 0, 1, 0x40}}, 0},
        {"AP unit past the end", {{0x60, 0x01, 0, 3, 0x40, 0x01, 0xA, 0, 9, 0x42}}, 0},
        {"FU of 2 bytes", {{0x62, 0x01}}, 0},
        {"FU middle without start", {{0x62, 0x01, 0x13, 1}, {0x62, 0x01, 0x53, 1}}, 0},
        {"PACI dropped", {{0x64, 0x01, 1, 2, 3}}, 0},
    };
    for (const Case& c : cases) {
        Unpacker u(rtp_h265_unpacker);
        Stdout([&] {
            for (size_t i = 0; i < c.packets.size(); ++i) u.In(c.packets[i], 9000, i + 1 == c.packets.size());
        });
        EXPECT_EQ(c.frames, u.col.frames.size()) << c.name;
    }
}

TEST(H265, StartWhileGatheringDropsThePicture) {
    Unpacker u(rtp_h265_unpacker);
    std::string out = Stdout([&] {
        u.In({0x62, 0x01, 0x93, 1});
        u.In({0x62, 0x01, 0x81, 2});  // new start, type 1
        // Carries both the end bit and the marker, so the broken picture is closed here and cannot
        // reach into the next timestamp.
        u.In({0x62, 0x01, 0x41, 3}, 9000, true);
        // 0xC1 is start and end in one fragment: a whole unit at a new timestamp, and the one
        // frame expected.
        u.In({0x62, 0x01, 0xC1, 4}, 12600, true);
    });
    EXPECT_NE(std::string::npos, out.find("FU_A start err 2!")) << out;
    ASSERT_EQ(1u, u.col.frames.size());
    EXPECT_EQ(1 << 1, u.col.frames[0].type);
    EXPECT_EQ(Bytes({0x01, 4}), u.col.frames[0].data);
}

// ---------------------------------------------------------------------------
// AAC

Bytes AuHeaders(std::initializer_list<uint16_t> sizes) {
    // The first two bytes give the length of the AU headers in bits, 16 for each. The high byte
    // stays 0, so the list can hold up to 15 sizes.
    Bytes b = {0, (uint8_t)(16 * sizes.size())};
    for (uint16_t s : sizes) {
        // A header is a 13-bit size and three zero index bits: 300 becomes 0x09 0x60. Sizes must
        // stay below 8192.
        b.push_back((uint8_t)(s >> 5));
        b.push_back((uint8_t)(s << 3));
    }
    return b;
}

// The 13-bit ADTS frame length is spread over three bytes as 2, 8 and 3 bits, and includes the
// 7-byte header. For 307 the bytes give 0, 38 and 3, and 38 * 8 + 3 = 307.
uint32_t AdtsLength(const Bytes& f) { return (uint32_t)(f[3] & 3) << 11 | (uint32_t)f[4] << 3 | f[5] >> 5; }

TEST(Aac, OneAuPerPacket) {
    Unpacker u(rtp_aac_unpacker);
    Bytes au = Fill(300, 5);
    EXPECT_EQ(0, u.In(Cat(AuHeaders({300}), au), 48000, true, 97));
    ASSERT_EQ(1u, u.col.frames.size());
    const Bytes& f = u.col.frames[0].data;
    ASSERT_EQ(307u, f.size());
    // 0xFF 0xF1 is the ADTS sync word with no CRC to follow. 0x4C holds profile AAC LC, rate index
    // 3 (48000 Hz) and a clear top channel bit.
    EXPECT_EQ(Bytes({0xFF, 0xF1, 0x4C}), Bytes(f.begin(), f.begin() + 3));
    EXPECT_EQ(307u, AdtsLength(f));
    EXPECT_EQ(au, Bytes(f.begin() + 7, f.end()));
    EXPECT_EQ(97, u.col.frames[0].type);
    // No stream was set, so the default clock of 48000 applies: 48000 ticks are one second.
    EXPECT_EQ(1000u, u.col.frames[0].ms);
}

TEST(Aac, TwoAusPerPacket) {
    Unpacker u(rtp_aac_unpacker);
    Bytes a = Fill(200, 1), b = Fill(150, 2);
    // The headers of both AUs come first, then their data in the same order; the second AU starts
    // where the first one's size ends.
    EXPECT_EQ(0, u.In(Cat(Cat(AuHeaders({200, 150}), a), b), 0, true, 97));
    ASSERT_EQ(2u, u.col.frames.size());
    EXPECT_EQ(207u, AdtsLength(u.col.frames[0].data));
    EXPECT_EQ(a, Bytes(u.col.frames[0].data.begin() + 7, u.col.frames[0].data.end()));
    EXPECT_EQ(157u, AdtsLength(u.col.frames[1].data));
    EXPECT_EQ(b, Bytes(u.col.frames[1].data.begin() + 7, u.col.frames[1].data.end()));
}

TEST(Aac, AuSplitOverPackets) {
    Bytes au = Fill(900, 9);
    Bytes first(au.begin(), au.begin() + 500), rest(au.begin() + 500, au.end());
    {
        Unpacker u(rtp_aac_unpacker);
        // Both fragments announce the full size of 900, not their own share. That is how 500 bytes
        // are known to be a part, and 500 + 400 to be complete.
        EXPECT_EQ(0, u.In(Cat(AuHeaders({900}), first), 0, false, 97));
        EXPECT_EQ(0, u.In(Cat(AuHeaders({900}), rest), 0, true, 97));
        ASSERT_EQ(1u, u.col.frames.size());
        EXPECT_EQ(907u, AdtsLength(u.col.frames[0].data));
        EXPECT_EQ(au, Bytes(u.col.frames[0].data.begin() + 7, u.col.frames[0].data.end()));
    }
    {  // first fragment lost: the tail is dropped, the next AU comes out
        Unpacker u(rtp_aac_unpacker);
        Stdout([&] {
            u.InSeq(10, Cat(AuHeaders({300}), Fill(300, 1)), 0, true, 97);
            u.InSeq(12, Cat(AuHeaders({900}), rest), 0, true, 97);
            u.InSeq(13, Cat(AuHeaders({300}), Fill(300, 1)), 0, true, 97);
        });
        // Packets 10 and 13. Packet 12 holds 400 bytes of a 900-byte AU whose head did not arrive.
        EXPECT_EQ(2u, u.col.frames.size());
    }
    {  // a middle fragment lost: the AU is incomplete and dropped
        Unpacker u(rtp_aac_unpacker);
        Stdout([&] {
            u.InSeq(10, Cat(AuHeaders({900}), Bytes(au.begin(), au.begin() + 300)), 0, false, 97);
            // Carries bytes 600 to 899, so with the first 300 there are 600 of the announced 900.
            u.InSeq(12, Cat(AuHeaders({900}), Bytes(au.begin() + 600, au.end())), 0, true, 97);
        });
        EXPECT_TRUE(u.col.frames.empty());
    }
}

// A lost packet costs only the AU it belonged to, whatever follows it.
TEST(Aac, LossCostsOneAu) {
    Bytes au = Fill(900, 9);
    Bytes head(au.begin(), au.begin() + 500), tail(au.begin() + 500, au.end());
    struct Step {
        // One packet of a case. Each step announces 900 bytes, whichever half it carries, so head
        // and tail are told apart by state, timestamp and marker rather than by their headers.
        uint16_t seq;
        uint32_t ts;
        bool marker;
        bool head;  // first fragment, else tail
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        size_t frames;
    } cases[] = {
        // the tail of AU 1 is lost; AU 2 (new time) comes whole
        {"tail lost, next AU new time", {{10, 0, false, true}, {12, 1024, false, true}, {13, 1024, true, false}}, 1},
        // a single-packet AU is lost between two fragmented AUs
        {"whole AU lost", {{10, 0, false, true}, {11, 0, true, false}, {13, 2048, false, true}, {14, 2048, true, false}},
         2},
        // the head is lost: its tail goes, the AU behind comes out
        {"head lost", {{11, 0, true, false}, {12, 1024, false, true}, {13, 1024, true, false}}, 1},
        // a middle fragment of the same time: the AU stays dropped
        {"same time continues the lost AU", {{10, 0, false, true}, {12, 0, false, true}, {13, 0, true, false}}, 0},
    };
    for (const Case& c : cases) {
        Unpacker u(rtp_aac_unpacker);
        Stdout([&] {
            for (const Step& st : c.steps)
                u.InSeq(st.seq, Cat(AuHeaders({900}), st.head ? head : tail), st.ts, st.marker, 97);
        });
        EXPECT_EQ(c.frames, u.col.frames.size()) << c.name;
        // The AUs share the same bytes, so the head of one joined to the tail of another would
        // pass here; the frame count above is what rules that out.
        for (const auto& f : u.col.frames) EXPECT_EQ(au, Bytes(f.data.begin() + 7, f.data.end())) << c.name;
    }
}

// Times follow the stream's clock rate, also one without ADTS index; the AUs
// of one packet are 1024 samples apart; the ADTS header carries the stream's
// index (48000's for a rate without one) and channels.
TEST(Aac, StreamRateAndAdts) {
    struct Case {
        uint32_t rate, channels;
        // 0 when the rate has an ADTS index, 1 when it has none. In the second case the call still
        // takes effect: times follow the given rate while the header shows index 3.
        int rc;
        uint8_t index;
    } cases[] = {{48000, 2, 0, 3}, {44100, 1, 0, 4}, {16000, 2, 0, 8}, {12000, 2, 0, 9}, {96000, 6, 0, 0},
                 {7350, 2, 0, 12}, {90000, 2, 1, 3},  {12345, 1, 1, 3}, {50000, 2, 1, 3}};
    for (const Case& c : cases) {
        Unpacker u(rtp_aac_unpacker);
        ASSERT_EQ(c.rc, rtp_aac_unpacker_set_stream(u.h, c.rate, c.channels)) << c.rate;
        uint32_t ts = c.rate * 2;  // 2 s
        EXPECT_EQ(0, u.In(Cat(Cat(AuHeaders({10, 10}), Fill(10, 1)), Fill(10, 2)), ts, true, 97));
        ASSERT_EQ(2u, u.col.frames.size());
        EXPECT_EQ(2000u, u.col.frames[0].ms) << c.rate;
        // At 48000 the second AU is at (96000 + 1024) * 1000 / 48000 = 2021 ms, rounded down.
        EXPECT_EQ((uint64_t)(ts + 1024) * 1000 / c.rate, u.col.frames[1].ms) << c.rate;
        for (const auto& f : u.col.frames) {
            EXPECT_EQ(0xFF, f.data[0]);
            EXPECT_EQ(0xF1, f.data[1]);
            EXPECT_EQ(1, f.data[2] >> 6) << "AAC LC";
            EXPECT_EQ(c.index, (f.data[2] >> 2) & 0xF) << c.rate;
            // The three channel bits straddle two bytes: 6 is a 1 at the end of byte 2 and binary
            // 10 at the top of byte 3.
            EXPECT_EQ(c.channels, (uint32_t)((f.data[2] & 1) << 2 | f.data[3] >> 6)) << c.rate;
            EXPECT_EQ(17u, AdtsLength(f.data));
        }
    }
    Unpacker u(rtp_aac_unpacker);
    // A rate of 0 could not serve as a divisor for the times, and the channel count must be 1 to 7
    // to fit its three bits, so 0 and 8 are refused.
    EXPECT_EQ(-1, rtp_aac_unpacker_set_stream(u.h, 0, 2));
    EXPECT_EQ(-1, rtp_aac_unpacker_set_stream(u.h, 48000, 0));
    EXPECT_EQ(-1, rtp_aac_unpacker_set_stream(u.h, 48000, 8));
}

// Unlike the unsupported H.264 types, these make input return -1. The third row announces 64 bits,
// which is 8 bytes of headers, with 2 present. The last has 20 bytes of an AU of 100 with the
// marker set, whereas the first fragment in AuSplitOverPackets comes with the marker clear and is
// accepted.
TEST(Aac, BadHeaders) {
    struct Case {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"1 byte", {0}},
        {"no AU headers", {0, 0, 1, 2}},
        {"headers past the payload", {0, 64, 1, 2}},
        {"AU past the data", Cat(AuHeaders({100}), Fill(20, 1))},
    };
    for (const Case& c : cases) {
        Unpacker u(rtp_aac_unpacker);
        Stdout([&] { EXPECT_EQ(-1, u.In(c.payload, 0, true, 97)) << c.name; });
        EXPECT_TRUE(u.col.frames.empty()) << c.name;
    }
}

TEST(Aac, OtherHeaderLayout) {
    Unpacker u(rtp_aac_unpacker);
    ASSERT_EQ(0, rtp_aac_unpacker_set_format(u.h, 6, 2, 2));
    // A size field of 0 bits is refused, and the refusal must leave the format set above in force,
    // because the next packet relies on it.
    EXPECT_EQ(-1, rtp_aac_unpacker_set_format(u.h, 0, 2, 2));
    // Two 8-bit headers: sizes 3 and 2.
    EXPECT_EQ(0, u.In({0, 16, 3 << 2, 2 << 2, 1, 2, 3, 4, 5}, 0, true, 97));
    ASSERT_EQ(2u, u.col.frames.size());
    EXPECT_EQ(10u, u.col.frames[0].data.size());
    EXPECT_EQ(9u, u.col.frames[1].data.size());
}

// ---------------------------------------------------------------------------
// PCM ("WAV") and G.711

Bytes PcmHeader(uint8_t flags, uint16_t total) { return {0, flags, (uint8_t)(total >> 8), (uint8_t)total}; }

// In the 4-byte header flag 0x10 opens a frame and 0x80 closes it; both packets state the full
// length of 3000. Nothing may come out after the first 1400 bytes.
TEST(Pcm, FrameInTwoFragments) {
    Unpacker u(rtp_pcm_unpacker);
    Bytes frame = Fill(3000, 4);
    EXPECT_EQ(0, u.In(Cat(PcmHeader(0x10, 3000), Bytes(frame.begin(), frame.begin() + 1400)), 0, false, 108));
    EXPECT_TRUE(u.col.frames.empty());
    EXPECT_EQ(0, u.In(Cat(PcmHeader(0x80, 3000), Bytes(frame.begin() + 1400, frame.end())), 0, true, 108));
    ASSERT_EQ(1u, u.col.frames.size());
    EXPECT_EQ(frame, u.col.frames[0].data);
    EXPECT_EQ(108, u.col.frames[0].type);
}

// In the first row 4 + 4 bytes miss the announced 10, so the frame is dropped at its end. A second
// start abandons the frame being gathered but begins a new one, and since 0x90 also ends it, that
// one comes out. The last row is one byte short of a header.
TEST(Pcm, Errors) {
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        const char* text;
        size_t frames;
    } cases[] = {
        {"count short", {Cat(PcmHeader(0x10, 10), Fill(4, 1)), Cat(PcmHeader(0x80, 10), Fill(4, 1))}, "PCM data err!", 0},
        {"no start", {Cat(PcmHeader(0x00, 10), Fill(4, 1))}, "PCM pack err!", 0},
        {"start while gathering",
         {Cat(PcmHeader(0x10, 8), Fill(4, 1)), Cat(PcmHeader(0x90, 4), Fill(4, 2))},
         "PCM start err!",
         1},
        {"header only", {{0, 0x90, 0}}, "", 0},
    };
    for (const Case& c : cases) {
        Unpacker u(rtp_pcm_unpacker);
        std::string out = Stdout([&] {
            // The marker stays clear throughout, so the end of a frame is taken from the flags in
            // the PCM header.
            for (const Bytes& p : c.packets) u.In(p, 0, false, 108);
        });
        EXPECT_NE(std::string::npos, out.find(c.text)) << c.name << ": " << out;
        EXPECT_EQ(c.frames, u.col.frames.size()) << c.name;
    }
}

// G.711 has no header of its own: a packet is a frame, handed on at once even with the marker
// clear. Timestamp 8000 at 8000 Hz is 1000 ms, and type is the RTP payload type.
TEST(G711, PayloadHandedOnInPlace) {
    Unpacker u(rtp_g711_unpacker);
    Bytes p = Rtp(1, 8000, Fill(160, 1), false, 8);
    EXPECT_EQ(0, rtp_g711_unpacker.input(u.h, p.data(), (uint32_t)p.size(), 0));
    ASSERT_EQ(1u, u.col.frames.size());
    EXPECT_EQ(8, u.col.frames[0].type);
    EXPECT_EQ(Fill(160, 1), u.col.frames[0].data);
    EXPECT_EQ(1000u, u.col.frames[0].ms);
}

// ---------------------------------------------------------------------------
// Times: audio clocks are computed in 64 bits and every clock keeps rising
// past the 32-bit wrap of the RTP timestamp.

TEST(Times, PastThirtyTwoBits) {
    struct Case {
        const char* name;
        const RTP_UNPACKER_OPS_S* ops;
        uint8_t pt;
        Bytes payload;
        // Ticks a second. No stream is set on the depacketisers here, so for AAC and PCM this is
        // the default clock.
        uint32_t rate;
    } cases[] = {
        {"H.264", &rtp_h264_unpacker, 96, {0x41, 1}, 90000},
        {"AAC", &rtp_aac_unpacker, 97, Cat(AuHeaders({4}), Fill(4, 1)), 48000},
        {"PCM", &rtp_pcm_unpacker, 108, Cat(PcmHeader(0x90, 4), Fill(4, 1)), 48000},
        {"G.711", &rtp_g711_unpacker, 0, Fill(8, 1), 8000},
    };
    for (const Case& c : cases) {
        Unpacker u(*c.ops);
        // Steps forward by less than 0x80000000 each time, so the direction is clear even where
        // the value falls from 0xFFFFFF00 to 0x100. That fall is a wrap and must not read as a
        // jump back.
        const uint32_t ts[] = {0x10000000u, 0x80000000u, 0xFFFFFF00u, 0x00000100u, 0x70000000u};
        // The marker makes each packet a complete H.264 picture, so there is one frame for each
        // timestamp.
        for (uint32_t t : ts) u.In(c.payload, t, true, c.pt);
        const uint64_t ext[] = {0x10000000ull, 0x80000000ull, 0xFFFFFF00ull, 0x100000100ull, 0x170000000ull};
        ASSERT_EQ(5u, u.col.frames.size()) << c.name;
        // The last two times carry an extra 2^32 ticks. At 8000 Hz the fifth is 0x170000000 * 1000
        // / 8000 = 771751936 ms.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(ext[i] * 1000 / c.rate, u.col.frames[i].ms) << c.name << " " << i;
    }
}

}  // namespace
