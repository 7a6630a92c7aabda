// Fuzz target: a byte stream from the RTSP connection through the
// interleaved frame reader, read in the chunk sizes the first byte picks;
// channel 0 frames go to the H.264 depacketiser.
#include <cstring>

#include "rtp/source/rtp_interleave.h"
#include "tests/fuzz/rtp/rtp_fuzz_util.h"

static rtpfuzz::Quiet g_quiet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint32_t u32Chunk = 1u + data[0] * 8u;
    data++;
    size--;
    uint8_t buf[1500];
    RTP_INTERLEAVE_S st;
    rtp_interleave_init(&st, buf, sizeof(buf));
    rtpfuzz::Sink s;
    void* h = rtp_h264_unpacker.create(&s.func, &s);
    size_t off = 0;
    while (off < size) {
        uint32_t u32Max;
        uint8_t* dst = rtp_interleave_space(&st, &u32Max);
        if (u32Max == 0) abort();
        size_t n = u32Max < u32Chunk ? u32Max : u32Chunk;
        if (n > size - off) n = size - off;
        memcpy(dst, data + off, n);
        off += n;
        if (rtp_interleave_commit(&st, (uint32_t)n)) {
            if (st.u32Len > sizeof(buf)) abort();
            if (st.u8Channel == 0) rtp_h264_unpacker.input(h, st.pBuf, st.u32Len, 0);
        }
    }
    rtp_h264_unpacker.destroy(h);
    return 0;
}
