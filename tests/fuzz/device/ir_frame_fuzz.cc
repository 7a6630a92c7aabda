// Fuzz target: the IR frame scanner of the UART receive procedure. Input:
// chunks, each a length byte and that many bytes (as the UART thread hands
// them on, up to 255 here); every forwarded frame must be one whole frame.
#include <cstdlib>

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
    return 0;
}
