// Fuzz entry for the EDID handling: the input (padded or cut to 256 bytes)
// is searched for its physical address and data blocks, parsed into the
// capability summary, and read as a sink EDID on an output port whose chip
// answers with it.
#include <cstdint>
#include <cstring>

#include "hdmi/av_edid.h"
#include "hdmi/av_reg.h"
#include "hdmi/drivers/fake/fake_drv.h"
#include "hdmi/rpt_manager.h"

namespace {
uint8_t g_au8Edid[AV_EDID_LEN];

// One device with one HDMI output, made once.
AvPort* Output() {
    static AvPort* s_pOut = nullptr;
    if (s_pOut == nullptr) {
        AvPrintCapture(true);  // the EDID dumps stay off the terminal
        Klm_InitRptDevice(1);
        RPT_DEVICE_NODE_S* h = Klm_CreateRptDevice(0, nullptr);
        Klm_EnableDevicePort(h, 5, 4);
        s_pOut = Klm_GetDevicePort(h->pstRptDeviceAttr, 4);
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
    (void)AvPrintTake();
    return 0;
}
