// Fuzz target: the AAC depacketiser fed a packet sequence, with the default
// AU header layout and with one taken from the input's first byte.
#include "tests/fuzz/rtp/rtp_fuzz_util.h"

static rtpfuzz::Quiet g_quiet;
static uint8_t g_u8Layout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rtpfuzz::Run(rtp_aac_unpacker, data, size);
    if (size > 0) {
        g_u8Layout = data[0];
        rtpfuzz::Run(rtp_aac_unpacker, data + 1, size - 1, [](void* h) {
            rtp_aac_unpacker_set_format(h, 1 + (g_u8Layout & 15), (g_u8Layout >> 4) & 7, (g_u8Layout >> 5) & 7);
        });
    }
    return 0;
}
