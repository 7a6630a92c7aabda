// Depacketising a recorded 1080p H.264 stream against a plain memcpy of the
// same packet bytes. The recording's path comes from RX_DEPAY_RECORDING
// (scripts/bench.d/depay makes it with tests/peer/rtp_record.sh --bench).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rtp_unpacker.h"

namespace {

std::vector<std::vector<uint8_t>> g_packets;
size_t g_bytes = 0;

void Load() {
    const char* path = getenv("RX_DEPAY_RECORDING");
    FILE* f = path != nullptr ? fopen(path, "rb") : nullptr;
    if (f == nullptr) {
        fprintf(stderr, "set RX_DEPAY_RECORDING to a recording\n");
        exit(2);
    }
    uint8_t h[2];
    while (fread(h, 1, 2, f) == 2) {
        std::vector<uint8_t> p((size_t)(h[0] << 8 | h[1]));
        if (fread(p.data(), 1, p.size(), f) != p.size()) break;
        g_bytes += p.size();
        g_packets.push_back(std::move(p));
    }
    fclose(f);
}

// Callbacks as the receive sink has them: one buffer that only grows, the
// start code written in front of every delivered unit.
struct Frames {
    uint8_t* buf = nullptr;
    uint32_t cap = 0;
    uint64_t delivered = 0;
    static void* Alloc(void* a, uint32_t size) {
        Frames* s = static_cast<Frames*>(a);
        if (s->cap < size + 5) {
            void* p = realloc(s->buf, size + 5);
            if (p == nullptr) return nullptr;
            s->buf = static_cast<uint8_t*>(p);
            s->cap = size + 5;
        }
        return s->buf + 5;
    }
    static void Free(void*, void*) {}
    static int Packet(void* a, int32_t type, const void*, uint32_t len, uint64_t) {
        Frames* s = static_cast<Frames*>(a);
        memcpy(s->buf, "\0\0\0\1", 4);
        s->buf[4] = (uint8_t)type;
        s->delivered += len + 5;
        benchmark::DoNotOptimize(s->buf);
        return 0;
    }
    ~Frames() { free(buf); }
};

void BM_Depay(benchmark::State& state) {
    Frames frames;
    RTP_UNPACKER_FUNC_S func = {Frames::Alloc, Frames::Free, Frames::Packet};
    for (auto _ : state) {
        void* h = rtp_h264_unpacker.create(&func, &frames);  // a fresh sequence for every pass
        for (const std::vector<uint8_t>& p : g_packets) rtp_h264_unpacker.input(h, p.data(), (uint32_t)p.size(), 0);
        rtp_h264_unpacker.destroy(h);
    }
    benchmark::DoNotOptimize(frames.delivered);
    state.SetBytesProcessed((int64_t)(state.iterations() * g_bytes));
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> dst(g_bytes);
    for (auto _ : state) {
        size_t off = 0;
        for (const std::vector<uint8_t>& p : g_packets) {
            memcpy(dst.data() + off, p.data(), p.size());
            off += p.size();
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * g_bytes));
}

BENCHMARK(BM_Depay);
BENCHMARK(BM_Memcpy);

}  // namespace

int main(int argc, char** argv) {
    Load();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
