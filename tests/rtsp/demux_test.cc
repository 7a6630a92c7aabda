// The connection reader: interleaved frames of any length and RTSP messages,
// however the reads cut them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtsp_demux.h"

namespace {

typedef std::string Bytes;

// The header is '$', the channel and the length in two bytes, high byte first: 1501 is 0x05DD, so
// 0x05 and then 0xDD. The data must be at most 65535 bytes, since a larger size would lose its
// upper bits.
Bytes Frame(uint8_t ch, const Bytes& data) {
    Bytes b = {'$', (char)ch, (char)(data.size() >> 8), (char)(data.size() & 0xFF)};
    return b + data;
}

// What came out: "F<ch>:<len>" for a frame (its bytes checked against the
// input), "R<cseq>" for a reply, "Q<method>" for a request, "E" for an error.
std::vector<std::string> Demuxed(const Bytes& stream, size_t chunk, std::vector<Bytes>* frames) {
    RTSP_DEMUX_S* d = rtsp_demux_create(-1);
    std::vector<std::string> out;
    size_t off = 0;
    // Items are drained before more bytes go in: a push happens when rtsp_demux_next returns none
    // of the four codes tested here. The loop ends when that happens with the whole stream handed
    // over, so an incomplete item at the end leaves no entry in the result.
    for (;;) {
        RTSP_DEMUX_FRAME_S f;
        int rc = rtsp_demux_next(d, &f);
        if (rc == RTSP_DEMUX_FRAME) {
            out.push_back("F" + std::to_string(f.u8Channel) + ":" + std::to_string(f.u32Len));
            // The payload is copied before the next call on d, so the check does not depend on how
            // long pData stays valid.
            frames->push_back(Bytes((const char*)f.pData, f.u32Len));
        } else if (rc == RTSP_DEMUX_REPLY) {
            const char* c = rtsp_parser_header(d->pstParser, "CSeq");
            // The body follows the CSeq after a colon, as in "R5:$ab"; "?" stands for a missing
            // CSeq.
            out.push_back(std::string("R") + (c ? c : "?") + ":" + rtsp_parser_body(d->pstParser));
        } else if (rc == RTSP_DEMUX_REQUEST) {
            out.push_back(std::string("Q") + rtsp_parser_method(d->pstParser));
        } else if (rc == RTSP_DEMUX_ERROR) {
            out.push_back("E");
        } else {
            if (off == stream.size()) break;
            size_t n = std::min(chunk, stream.size() - off);
            // The offset moves on by n whatever push returns, so a short take would lose bytes;
            // this check reports it.
            EXPECT_EQ(n, rtsp_demux_push(d, (const uint8_t*)stream.data() + off, (uint32_t)n));
            off += n;
        }
    }
    rtsp_demux_destroy(d);
    return out;
}

TEST(Demux, FramesAndMessagesWhateverTheReads) {
    const Bytes a(10, 'a'), big(1501, 'b'), huge(65535, 'h');
    // Without a Content-Length the reply must end at its blank line, or the frame glued behind it
    // would be swallowed as a body.
    const Bytes reply = "RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n";
    const Bytes replyBody = "RTSP/1.0 200 OK\r\nCSeq: 5\r\nContent-Length: 3\r\n\r\n$ab";
    const Bytes chunked = "RTSP/1.0 200 OK\r\nCSeq: 6\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n";
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<std::string> items;
    } cases[] = {
        {"glued frames of any length", Frame(0, a) + Frame(2, big) + Frame(1, huge) + Frame(3, ""),
         {"F0:10", "F2:1501", "F1:65535", "F3:0"}},
        {"reply without length behind a frame and before one", Frame(0, a) + reply + Frame(0, a),
         {"F0:10", "R4:", "F0:10"}},
        {"a body holding '$'", replyBody + Frame(1, a), {"R5:$ab", "F1:10"}},
        {"chunked reply", chunked + Frame(0, a), {"R6:x", "F0:10"}},
        {"request of the server between frames",
         Frame(0, a) + "GET_PARAMETER rtsp://h/x RTSP/1.0\r\nCSeq: 9\r\n\r\n" + Frame(0, a),
         {"F0:10", "QGET_PARAMETER", "F0:10"}},
        {"bare-LF reply and blank lines", "\r\nRTSP/1.0 200 OK\nCSeq: 7\n\n" + Frame(0, a), {"R7:", "F0:10"}},
        {"malformed reply: skipped up to the next frame", "RTSP/1.0 2x0 OK\r\n\r\n" + Frame(0, a) + reply,
         {"E", "F0:10", "R4:"}},
        {"stray bytes", Bytes("\x01\x02", 2) + Frame(0, a), {"F0:10"}},
    };
    for (const Case& c : cases) {
        // One-byte reads cut inside the headers and length fields, while 200000 exceeds the
        // longest stream (67062 bytes), so everything arrives in one push.
        for (size_t chunk : {(size_t)1, (size_t)3, (size_t)1453, (size_t)200000}) {
            std::vector<Bytes> frames;
            std::vector<std::string> got = Demuxed(c.stream, chunk, &frames);
            EXPECT_EQ(c.items, got) << c.name << ", reads of " << chunk;
            for (const Bytes& f : frames)
                EXPECT_NE(Bytes::npos, c.stream.find(f)) << c.name;  // byte-exact
        }
    }
}

}  // namespace
