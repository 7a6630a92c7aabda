// Fuzz input as a packet sequence: a 16-bit big-endian length, then that many
// bytes, repeated (the recording format of tests/peer/rtp_record.sh); a cut
// last packet is taken as it is.
#ifndef RX_TESTS_FUZZ_RTP_FUZZ_UTIL_H
#define RX_TESTS_FUZZ_RTP_FUZZ_UTIL_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rtp_unpacker.h"

namespace rtpfuzz {

// The depacketisers report bad packets on standard output; keep it quiet.
struct Quiet {
    Quiet() { (void)!freopen("/dev/null", "w", stdout); }
};

template <typename F>
void ForEachPacket(const uint8_t* data, size_t size, F f) {
    size_t i = 0;
    while (i + 2 <= size) {
        size_t n = (size_t)data[i] << 8 | data[i + 1];
        i += 2;
        if (n > size - i) n = size - i;
        f(data + i, (uint32_t)n);
        i += n;
    }
}

// Callbacks that check every delivered frame lies inside the buffer given out.
struct Sink {
    uint8_t* buf = nullptr;
    uint32_t cap = 0;
    uint64_t sum = 0;
    static void* Alloc(void* a, uint32_t size) {
        Sink* s = static_cast<Sink*>(a);
        void* p = realloc(s->buf, size);
        if (p == nullptr) return nullptr;
        s->buf = static_cast<uint8_t*>(p);
        s->cap = size;
        return p;
    }
    static void Free(void* a, void*) {
        Sink* s = static_cast<Sink*>(a);
        free(s->buf);
        s->buf = nullptr;
        s->cap = 0;
    }
    static int Packet(void* a, int32_t, const void* d, uint32_t n, uint64_t) {
        Sink* s = static_cast<Sink*>(a);
        const uint8_t* p = static_cast<const uint8_t*>(d);
        if (n > 0) s->sum += p[0] + p[n - 1];  // touch both ends
        if (s->buf != nullptr && p >= s->buf && p < s->buf + s->cap && p + n > s->buf + s->cap) abort();
        return 0;
    }
    RTP_UNPACKER_FUNC_S func = {Alloc, Free, Packet};
    ~Sink() { free(buf); }
};

inline void Run(const RTP_UNPACKER_OPS_S& ops, const uint8_t* data, size_t size, void (*setup)(void*) = nullptr) {
    Sink s;
    void* h = ops.create(&s.func, &s);
    if (h == nullptr) return;
    if (setup != nullptr) setup(h);
    ForEachPacket(data, size, [&](const uint8_t* p, uint32_t n) { ops.input(h, p, n, 0); });
    ops.destroy(h);
}

}  // namespace rtpfuzz

#endif  // RX_TESTS_FUZZ_RTP_FUZZ_UTIL_H
