// Helpers of the RTP tests: packet builder, a frame collector behind the
// depacketiser callbacks, and the reader of recorded packet files.
#ifndef RX_TESTS_RTP_TEST_UTIL_H
#define RX_TESTS_RTP_TEST_UTIL_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtp/include/rtp_unpacker.h"

namespace rtptest {

typedef std::vector<uint8_t> Bytes;

// An RTP packet: version 2, no CSRC, no extension.
inline Bytes Rtp(uint16_t seq, uint32_t ts, const Bytes& payload, bool marker = false, uint8_t pt = 96) {
    Bytes p = {0x80, (uint8_t)((marker ? 0x80 : 0) | pt), (uint8_t)(seq >> 8), (uint8_t)seq,
               (uint8_t)(ts >> 24), (uint8_t)(ts >> 16), (uint8_t)(ts >> 8), (uint8_t)ts,
               0x11, 0x22, 0x33, 0x44};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

inline Bytes Fill(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(seed + i * 7);
    return b;
}

inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Frame {
    int32_t type;
    Bytes data;
    uint64_t ms;
};

// Depacketiser callbacks over a realloc'd buffer, recording every frame.
struct Collector {
    std::vector<Frame> frames;
    uint8_t* buf = nullptr;
    uint32_t allocs = 0;
    uint32_t failAllocAfter = UINT32_MAX;  // allocs allowed before they fail

    static void* Alloc(void* a, uint32_t size) {
        Collector* c = static_cast<Collector*>(a);
        if (c->allocs++ >= c->failAllocAfter) {
            free(c->buf);
            c->buf = nullptr;
            return nullptr;
        }
        void* p = realloc(c->buf, size);
        if (p == nullptr) return nullptr;
        c->buf = static_cast<uint8_t*>(p);
        return p;
    }
    static void Free(void* a, void* b) {
        Collector* c = static_cast<Collector*>(a);
        if (b == c->buf) {
            free(c->buf);
            c->buf = nullptr;
        }
    }
    static int Packet(void* a, int32_t type, const void* data, uint32_t len, uint64_t ms) {
        Collector* c = static_cast<Collector*>(a);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        c->frames.push_back({type, Bytes(p, p + len), ms});
        return 0;
    }
    RTP_UNPACKER_FUNC_S func = {Alloc, Free, Packet};
    ~Collector() { free(buf); }
};

// A recording: 16-bit big-endian length, then that many bytes of RTP packet,
// repeated (the framing of RFC 4571).
inline std::vector<Bytes> ReadRecording(const std::string& path) {
    std::vector<Bytes> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t h[2];
    while (fread(h, 1, 2, f) == 2) {
        Bytes p((size_t)(h[0] << 8 | h[1]));
        if (fread(p.data(), 1, p.size(), f) != p.size()) break;
        out.push_back(p);
    }
    fclose(f);
    return out;
}

inline Bytes ReadFile(const std::string& path) {
    Bytes b;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return b;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) b.insert(b.end(), chunk, chunk + n);
    fclose(f);
    return b;
}

// The NAL units of an Annex B stream, without start codes.
inline std::vector<Bytes> SplitAnnexB(const Bytes& s) {
    std::vector<Bytes> out;
    size_t i = 0, start = SIZE_MAX;
    while (i + 3 <= s.size()) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && s[end - 1] == 0) --end;  // zero_byte of a 4-byte start code
                out.emplace_back(s.begin() + start, s.begin() + end);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < s.size()) out.emplace_back(s.begin() + start, s.end());
    return out;
}

}  // namespace rtptest

#endif  // RX_TESTS_RTP_TEST_UTIL_H
