// Fuzz target: the IR frame scanner of the UART receive procedure. Input:
// chunks, each a length byte and that many bytes (as the UART thread hands
// them on, up to 255 here); every forwarded frame must be one whole frame.
// Then the same bytes read as a stream of frames only (totals 11..2048, data
// without a header) in reads of one size up to 128: every frame must come
// out, whole and in order.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/main_server.h"
#include "net/fake/net_fake.h"

namespace {
bool g_bReady = false;

void Setup() {
    MAIN_SERVER_ATTR_S* a = &g_stMainServerAttr;
    MAIN_Uart_DefConfig(&a->stUartAttr);
    if (MAIN_Uart_RecvStart(&a->stUartAttr) != 0) abort();
    a->enState.store(MAIN_STATE_PLAY);
    a->bDiscoverValid.store(1);
    snprintf(a->stDevsearchResponse.Ip, sizeof(a->stDevsearchResponse.Ip), "%s", "10.0.0.5");  // frames go out
    g_bReady = true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_bReady) Setup();
    FAKE_NetReset();
    size_t i = 0;
    while (i < size) {
        size_t n = data[i++];
        if (n > size - i) n = size - i;
        MAIN_Uart_RecvProc(1, data + i, (int32_t)n);
        i += n;
    }
    for (const std::vector<uint8_t>& f : FAKE_DevsearchSentData()) {
        if (f.size() < MAIN_IR_HEAD_LEN || f.size() > MAIN_IR_BUF_SIZE) abort();
        if (f[0] != 0 || f[1] != 0 || f[2] != 0xFF || f[3] != 0xFF) abort();
        if ((size_t)(f[4] | (f[5] << 8)) != f.size()) abort();
    }

    // Whatever the first pass left is pushed out by bytes that hold no header.
    const std::vector<uint8_t> filler(2 * MAIN_IR_BUF_SIZE, 0x5A);
    MAIN_Uart_RecvProc(1, filler.data(), (int32_t)filler.size());
    FAKE_NetReset();
    if (size < 3) return 0;
    const size_t u32Read = 1 + data[0] % 128;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> stream;
    for (size_t k = 1; k + 1 < size && frames.size() < 32; k += 2) {
        uint32_t u32Total = 11 + (uint32_t)(data[k] | (data[k + 1] << 8)) % (MAIN_IR_BUF_SIZE - 10);
        std::vector<uint8_t> f = {0x00, 0x00, 0xFF, 0xFF, (uint8_t)u32Total, (uint8_t)(u32Total >> 8)};
        f.resize(u32Total, 0x5A);
        stream.insert(stream.end(), f.begin(), f.end());
        frames.push_back(f);
    }
    for (size_t off = 0; off < stream.size(); off += u32Read) {
        size_t n = stream.size() - off < u32Read ? stream.size() - off : u32Read;
        MAIN_Uart_RecvProc(1, stream.data() + off, (int32_t)n);
    }
    if (FAKE_DevsearchSentData() != frames) abort();
    return 0;
}
