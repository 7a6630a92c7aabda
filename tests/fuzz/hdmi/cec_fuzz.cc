// Fuzz entry for the CEC receive side: the input is cut into messages of
// 20 bytes (machine byte, send-result byte, raw length byte, 17 receive
// bytes) that the chip hands to an enabled HDMI output one pass each; the
// machine byte sets the Cec state (any value) and the ARC and system-audio
// states before the pass. Every composed message must fit its block.
#include <cstdint>
#include <cstring>

#include "hdmi/av_cec.h"
#include "hdmi/av_machines.h"
#include "hdmi/av_reg.h"
#include "hdmi/drivers/fake/fake_drv.h"
#include "hdmi/rpt_manager.h"

namespace {
constexpr size_t kChunk = 20;
const uint8_t* g_pu8Msg = nullptr;

// One device with input 0 bound to output 4, CEC on, made once.
AvPort* Output() {
    static AvPort* s_pOut = nullptr;
    if (s_pOut != nullptr) return s_pOut;
    AvPrintCapture(true);  // the CEC log stays off the terminal
    Klm_InitRptDevice(1);
    RPT_DEVICE_NODE_S* h = Klm_CreateRptDevice(0, nullptr);
    Klm_EnableDevicePort(h, 0, 0);
    Klm_EnableDevicePort(h, 5, 4);
    Klm_BindDviceSrcPortToDesPort(h, 0, h, 4, 2);
    Klm_SetRptDevicePortCECEnable(h, 4, 1);
    s_pOut = Klm_GetDevicePort(h->pstRptDeviceAttr, 4);
    FAKE_DrvHooks().CecReceive = [](AvPort* p) {
        AvCecContent* c = p->content.cec;
        memcpy(c->RxContent, g_pu8Msg + 3, sizeof(c->RxContent));
        c->RxLen = g_pu8Msg[2];
        c->RxReceived = 1;
        return 0;
    };
    FAKE_DrvHooks().CecSend = [](AvPort* p) {
        if (p->content.cec->TxLen > sizeof(p->content.cec->TxContent)) __builtin_trap();
        p->content.cec->TxSendFlag = (uint8_t)(g_pu8Msg[1] & 0x3F);
        return (g_pu8Msg[1] & 0x80) ? -1 : 0;
    };
    return s_pOut;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t u32Size) {
    AvPort* out = Output();
    AvCecContent* c = out->content.cec;
    out->content.tx->CecPhyAddr = 0x1000;
    out->content.tx->EdidState = 5;
    out->content.tx->HpdState = 1;
    for (size_t o = 0; o + kChunk <= u32Size; o += kChunk) {
        g_pu8Msg = pu8Data + o;
        *out->CecState = g_pu8Msg[0] & 0x0F;
        c->ArcState = (g_pu8Msg[0] >> 4) & 3;
        c->SysAudioState = g_pu8Msg[0] >> 6;
        uint8_t u8Old = *out->CecState;
        AvCecReceiveStep(out);
        AvCecStateMachine(out);
        AvCecPrint(out, u8Old);
        if (c->RxLen > 16) __builtin_trap();
    }
    (void)AvPrintTake();
    return 0;
}
