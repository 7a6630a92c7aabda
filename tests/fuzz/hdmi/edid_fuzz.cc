// Fuzz entry for the EDID handling: the input (padded or cut to 256 bytes)
// is searched for its physical address and data blocks, parsed into the
// capability summary, read as a sink EDID on an output port whose chip
// answers with it, and regenerated as the EDID of an input, whose served
// blocks must sum to 0.
#include <cstdint>
#include <cstring>

#include "hdmi/av_edid.h"
#include "hdmi/av_reg.h"
#include "hdmi/drivers/fake/fake_drv.h"
#include "hdmi/rpt_manager.h"

namespace {
uint8_t g_au8Edid[AV_EDID_LEN];
AvPort* g_pIn = nullptr;
bool g_bRegenerate = false;  // state 3 serves the application's EDID as given

uint8_t Sum(const uint8_t* b) {
    uint8_t u8Sum = 0;
    for (int i = 0; i < 128; i++) u8Sum = (uint8_t)(u8Sum + b[i]);
    return u8Sum;
}

// One device with an HDMI input and an HDMI output, made once.
AvPort* Output() {
    static AvPort* s_pOut = nullptr;
    if (s_pOut == nullptr) {
        AvPrintCapture(true);  // the EDID dumps stay off the terminal
        Klm_InitRptDevice(1);
        RPT_DEVICE_NODE_S* h = Klm_CreateRptDevice(0, nullptr);
        Klm_EnableDevicePort(h, 0, 0);
        Klm_EnableDevicePort(h, 5, 4);
        g_pIn = Klm_GetDevicePort(h->pstRptDeviceAttr, 0);
        s_pOut = Klm_GetDevicePort(h->pstRptDeviceAttr, 4);
        FAKE_DrvHooks().RxWriteEdid = [](AvPort*, uint8_t* buf, uint16_t len) {
            if (len != AV_EDID_LEN || (g_bRegenerate && (Sum(buf) != 0 || Sum(buf + 128) != 0))) __builtin_trap();
            return 0;
        };
        FAKE_DrvHooks().TxReadEdid = [](AvPort*, uint8_t* buf, uint16_t len) {
            memcpy(buf, g_au8Edid, len);
            return 0;
        };
    }
    return s_pOut;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t u32Size) {
    memset(g_au8Edid, 0, sizeof(g_au8Edid));
    memcpy(g_au8Edid, pu8Data, u32Size < AV_EDID_LEN ? u32Size : AV_EDID_LEN);
    uint8_t au8Addr[2];
    uint8_t u8Off = AvEdidFindSpa(g_au8Edid, au8Addr);
    if (u8Off != 1 && (u8Off < 132 || u8Off > 254)) __builtin_trap();
    for (uint8_t t = 0; t < 8; t++) (void)AvEdidFindBlock(g_au8Edid, t, 0);
    AvSinkCaps stCaps;
    AvEdidClearCaps(&stCaps);
    AvEdidParseCaps(&stCaps, g_au8Edid);
    AvPort* out = Output();
    out->content.tx->EdidState = 0;
    AvTxReadSinkEdid(out);
    memcpy(g_pIn->content.rx->InputEdid, g_au8Edid, AV_EDID_LEN);
    g_bRegenerate = (u32Size & 1) == 0;
    g_pIn->content.rx->EdidState = g_bRegenerate ? 0 : 3;
    AvRxGenerateEdid(g_pIn);
    (void)AvPrintTake();
    return 0;
}
