// Fuzz target: the H.264 depacketiser fed a packet sequence.
#include "tests/fuzz/rtp/rtp_fuzz_util.h"

static rtpfuzz::Quiet g_quiet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rtpfuzz::Run(rtp_h264_unpacker, data, size);
    return 0;
}
