// HDMI repeater glue: chip reset and device set-up, the chip poll thread and
// the application callbacks of the repeater layer's callback table.
//
// The callbacks run on the poll thread inside a pass; they only print, store
// the sink's HDCP capability, clear the poll flags, forward the sink EDID and
// open the output for a sink without HDCP while no transmitter is found.
#include <pthread.h>

#include <atomic>
#include <cstdio>

#include "base/log.h"
#include "app/main_server.h"
#include "device/devctl.h"
#include "platform/platform.h"

namespace {
constexpr uint16_t kRptInPort = 0;
constexpr uint16_t kRptOutPort = 4;
constexpr uint32_t kPollMs = 50;
// With kPollMs between re-reads, a low level is watched for 5 x 50 = 250 ms before it counts.
constexpr int kHpdReReads = 5;

// Static storage keeps the address given to Klm_CreateRptDevice valid after MAIN_RptInit returns.
RPT_FUN_HANDLER_S g_stRptFunHandler;
std::atomic<int32_t> g_s32LastTxHpd{0};  // level seen by the previous poll
std::atomic<MAIN_RPT_HPD_READ_FN> g_pfnHpdRead{nullptr};

// One read of the output hot-plug level: the byte starts at 0 for every
// read, and a failed read keeps the level given.
int32_t ReadTxHpd(RPT_DEVICE_NODE_S* pstHandle, int32_t s32Last) {
    // One load into a local, so the null test and the call use the same pointer even if
    // MAIN_RptSetHpdReader runs in between.
    MAIN_RPT_HPD_READ_FN pfnRead = g_pfnHpdRead.load();
    if (pfnRead == nullptr) pfnRead = Klm_GetDeviceOutputPortHpdStatus;
    uint8_t u8Hpd = 0;
    // Only -1 counts as a failed read; after any other return value the byte is taken as the
    // level.
    if (pfnRead(pstHandle, kRptOutPort, &u8Hpd) == -1) return s32Last;
    return u8Hpd;
}

// Shared by both stable events. Only the output event passes bWithHdcp, because there au8Status[0]
// is also the value stored as the sink's HDCP capability.
void PrintVideoInfo(const RPT_VIDEO_INFO_S* pstInfo, bool bWithHdcp) {
    printf(" input 5v %d\n", pstInfo->u8Input5v);
    printf(" signal stable %d\n", pstInfo->u8Stable);
    if (bWithHdcp) printf(" hdcp %d\n", pstInfo->au8Status[0]);
    printf(" HdmiMode %d\n", pstInfo->HdmiMode);
    printf(" DeepColor %d\n", (int)pstInfo->DeepColor);
    printf(" ColorSpace %d\n", (int)pstInfo->ColorSpace);
    printf(" TmdsFreq %d\n", (int)pstInfo->TmdsFreq);
    puts("==========================");
    printf(" timing u32FrameRate %d\n", (int)pstInfo->u32FrameRate);
    printf(" timing u32HActive %d\n", (int)pstInfo->u32HActive);
    printf(" timing u32Vactive %d\n", (int)pstInfo->u32Vactive);
    puts("==========================");
}
}  // namespace

// Needs no running poll thread: the caller stores the returned handle in the record first and then
// calls MAIN_RptRun. NULL means the device could not be created, which start-up treats as fatal.
RPT_DEVICE_NODE_S* MAIN_RptInit(MAIN_RPT_ATTR_S* pstRptAttr) {
    // A low pulse on the chip's reset line.
    pstRptAttr->s32ResetGpio = 86;
    GPIO_INIT(pstRptAttr->s32ResetGpio);
    GPIO_SET_DIR_OUT(pstRptAttr->s32ResetGpio);
    GPIO_SET_VALUE(pstRptAttr->s32ResetGpio, 0);
    PLAT_SleepMs(50);
    GPIO_SET_VALUE(pstRptAttr->s32ResetGpio, 1);

    // Cleared first, so an entry not assigned below is null. The table is complete before the
    // device that receives it is created.
    g_stRptFunHandler = RPT_FUN_HANDLER_S{};
    g_stRptFunHandler.pfnInputPortEvent = Main_Input_Port_Event;
    g_stRptFunHandler.pfnInputPortHdcpEvent = Main_Input_Port_Hdcp_Event;
    g_stRptFunHandler.pfnOutputPortEvent = Main_Output_Port_Event;
    g_stRptFunHandler.pfnOutputPortHdcpVersionEvent = Main_Output_Port_Hdcp_Version_Event;
    g_stRptFunHandler.pfnOutputPortWithHdcpEvent = Main_Output_Port_With_Hdcp_Event;
    g_stRptFunHandler.pfnOutputPortWithOutHdcpEvent = Main_Output_Port_WithOut_Hdcp_Event;
    g_stRptFunHandler.pfnOutputPortEdidEvent = Main_Output_Port_Edid_Event;
    g_stRptFunHandler.pfnOutputPortEdidErrorEvent = Main_Output_Port_Edid_Error_Event;
    g_stRptFunHandler.pfnOutputPort6GMuteEvent = Main_Output_Port_6G_Mute_Event;
    g_stRptFunHandler.pfnI2cRead = i2c_read;
    g_stRptFunHandler.pfnI2cWrite = i2c_write;
    g_stRptFunHandler.pfnReserved = nullptr;

    Klm_InitRptDevice(1);
    RPT_DEVICE_NODE_S* pstHandle = Klm_CreateRptDevice(0, &g_stRptFunHandler);
    if (pstHandle == nullptr) return nullptr;
    Klm_EnableDevicePort(pstHandle, DEVICE_PORT_TYPE_HDMI_IN, kRptInPort);
    Klm_EnableDevicePort(pstHandle, DEVICE_PORT_TYPE_HDMI_OUT, kRptOutPort);
    Klm_EnableDevice(pstHandle);
    Klm_BindDviceSrcPortToDesPort(pstHandle, kRptInPort, pstHandle, kRptOutPort, 2);
    // The input starts with this default EDID; Main_Output_Port_Edid_Event replaces it once the
    // sink's own EDID arrives.
    Klm_SetRptDeviceInputPortEdid(pstHandle, kRptInPort, g_au8RptDefaultInputEdid);
    Klm_SetRptDeviceForceVideoHdcpEncrypt(pstHandle, kRptInPort, 0);
    return pstHandle;
}

// The flags are set before the thread exists, since a thread that found bRunning at 0 would leave
// at once. bService and bRebuild start at 1 so that a sink already plugged in gets passes from the
// first round.
int MAIN_RptRun(MAIN_RPT_ATTR_S* pstRptAttr) {
    pstRptAttr->bRunning.store(1);
    pstRptAttr->bService.store(1);
    pstRptAttr->bRebuild.store(1);
    // pthread_create returns the error number itself and does not set errno, so the caller sees a
    // positive code on failure.
    int s32Ret = pthread_create(&pstRptAttr->tidPoll, nullptr, RptRunThreadBody, pstRptAttr);
    if (s32Ret != 0) {
        printf("pthread_create err! s32Ret=%#x\n", s32Ret);
        pstRptAttr->bRunning.store(0);
        return s32Ret;
    }
    pstRptAttr->bPollStarted = 1;
    return 0;
}

// May be called repeatedly or without a started thread, as bPollStarted guards the join. The
// thread tests bRunning once per round, so the join can wait for a whole round: without a sink
// about 250 + 50 + 50 = 350 ms. It must not be called from a callback, where the thread would join
// itself.
void MAIN_RptStop(MAIN_RPT_ATTR_S* pstRptAttr) {
    pstRptAttr->bRunning.store(0);
    if (pstRptAttr->bPollStarted) {
        pthread_join(pstRptAttr->tidPoll, nullptr);
        pstRptAttr->bPollStarted = 0;
    }
}

void MAIN_RptSetHpdReader(MAIN_RPT_HPD_READ_FN pfnRead) { g_pfnHpdRead.store(pfnRead); }

void* RptRunThreadBody(void* pArg) {
    MAIN_RPT_ATTR_S* pstRptAttr = static_cast<MAIN_RPT_ATTR_S*>(pArg);
    pthread_setname_np(pthread_self(), "RptRunThreadBod");  // names are cut to 15 characters
    // Starting from 0 makes a sink that is already connected look like a fresh plug.
    g_s32LastTxHpd.store(0);
    while (pstRptAttr->bRunning.load()) {
        RPT_DEVICE_NODE_S* pstHandle = pstRptAttr->pstRptHandle;
        if (pstHandle == nullptr) {
            LOG_ERR("rpt1001 is not init\n");
            PLAT_SleepMs(kPollMs);
            continue;
        }
        int32_t s32Level = ReadTxHpd(pstHandle, g_s32LastTxHpd.load());
        // A high level is accepted at once, a low one only after the re-reads, so a short drop is
        // not reported as a disconnect. The loop does not end early; the last re-read decides.
        // With a previous level of 1 and reads 0, then 0, 1, 1, 1, 1, the result is 1 and no
        // change is seen.
        if (s32Level == 0) {
            for (int i = 0; i < kHpdReReads; ++i) {
                PLAT_SleepMs(kPollMs);
                // The fallback is the newest level, not that of the previous round, so a failed
                // re-read cannot undo the low level just seen.
                s32Level = ReadTxHpd(pstHandle, s32Level);
            }
        }
        if (s32Level != g_s32LastTxHpd.load()) {
            if (s32Level == 1) {
                pstRptAttr->bService.store(1);
            } else {
                // One pass is made when the level drops. While it stays low no more follow, so
                // input events are not delivered then either.
                Klm_DeviceEnableRunning(pstHandle);
                LOG_TDBG("Detect TxA disconnect\n");
            }
            g_s32LastTxHpd.store(s32Level);
        }
        if (s32Level == 1) {
            // While a rebuild is pending, bService is raised again in each round with a sink, so
            // passes go on even after an output callback has cleared it. This ends when stable
            // input video clears bRebuild.
            if (pstRptAttr->bRebuild.load()) {
                pstRptAttr->bService.store(1);
                Klm_DeviceEnableRunning(pstHandle);
            }
            // Loaded afresh, because a callback inside the pass above may have cleared the flag.
            if (pstRptAttr->bService.load()) Klm_DeviceEnableRunning(pstHandle);
        } else {
            PLAT_SleepMs(kPollMs);
        }
        PLAT_SleepMs(kPollMs);
    }
    return nullptr;
}

int32_t Main_Input_Port_Event(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint32_t u32Code) {
    switch (u32Code) {
        case RPT_RX_EVENT_CONNECT: printf(" input %d conn \n", u16Port); break;
        case RPT_RX_EVENT_DISCONNECT: printf(" input %d dis conn \n", u16Port); break;
        case RPT_RX_EVENT_STABLE: {
            // Lets the poll thread stop forcing passes; from here bService alone decides.
            g_stMainServerAttr.stRptAttr.bRebuild.store(0);
            // Zeroed, so a field the query leaves alone prints as 0.
            RPT_VIDEO_INFO_S stInfo{};
            Klm_GetRptDeviceInputPortVideoInfo(pstHandle, u16Port, &stInfo);
            PrintVideoInfo(&stInfo, false);
            break;
        }
        default: break;
    }
    return 0;
}

int32_t Main_Input_Port_Hdcp_Event(RPT_DEVICE_NODE_S*, uint16_t u16Port, uint32_t u32Code) {
    switch (u32Code) {
        case RPT_RX_HDCP_NONE: printf(" input %d video no hdcp \n", u16Port); break;
        case RPT_RX_HDCP_1P4: printf(" input %d video hdcp 1p4 \n", u16Port); break;
        case RPT_RX_HDCP_2P2: printf(" input %d video hdcp 2p2 \n", u16Port); break;
        default: break;
    }
    return 0;
}

int32_t Main_Output_Port_Event(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint32_t u32Code) {
    switch (u32Code) {
        case RPT_TX_EVENT_CONNECT: LOG_TDBG(" output %d conn \n", u16Port); break;
        case RPT_TX_EVENT_DISCONNECT: LOG_TDBG(" output %d dis conn \n", u16Port); break;
        case RPT_TX_EVENT_STABLE: {
            LOG_TDBG(" output %d connect \n", u16Port);
            RPT_VIDEO_INFO_S stInfo{};
            Klm_GetRptDeviceOutputPortVideoInfo(pstHandle, u16Port, &stInfo);
            PrintVideoInfo(&stInfo, true);
            // The version event writes the same word, so the later of the two events wins. Unlike
            // that event, this one does not open the output.
            g_u8SinkHdcpVersion.store(stInfo.au8Status[0]);
            break;
        }
        default: break;
    }
    return 0;
}

int32_t Main_Output_Port_Hdcp_Version_Event(RPT_DEVICE_NODE_S*, uint16_t u16Port, uint32_t u32Version) {
    if (u16Port != kRptOutPort) return 0;
    // Only the low 8 bits count: 0x102 would be stored as 2.
    uint8_t u8Version = (uint8_t)u32Version;
    LOG_TDBG("u8HdcpVersion[%u]\n", u8Version);
    g_u8SinkHdcpVersion.store(u8Version);
    // States 0 (set by the record reset), 1 and 2 pass; from 3 on a transmitter is known and the
    // output is left alone here.
    if (u8Version == RPT_TX_HDCP_NONE && g_stMainServerAttr.enState.load() <= MAIN_STATE_DISCOVER) {
        LOG_TDBG("g_stMainServerAttr.enState <= MAIN_STATE_DISCOVER \n");
        // The HDCP request goes out before the open request.
        MAIN_OutputHdcpNone();
        MAIN_OutputOpen();
    }
    return 0;
}

// Passes stop after this until the output is plugged in again or a rebuild is pending.
int32_t Main_Output_Port_With_Hdcp_Event(RPT_DEVICE_NODE_S*, uint16_t) {
    g_stMainServerAttr.stRptAttr.bService.store(0);
    LOG_TDBG("hdcp stop\n");
    return 0;
}

int32_t Main_Output_Port_WithOut_Hdcp_Event(RPT_DEVICE_NODE_S*, uint16_t) {
    g_stMainServerAttr.stRptAttr.bService.store(0);
    LOG_TDBG("none hdcp stop\n");
    return 0;
}

int32_t Main_Output_Port_Edid_Event(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint8_t* pu8Edid) {
    if (u16Port == kRptOutPort) Klm_SetRptDeviceInputPortEdidDataUpdate(pstHandle, kRptInPort, pu8Edid);
    return 0;
}

// Nothing is forwarded, so the input keeps the EDID it was given last.
int32_t Main_Output_Port_Edid_Error_Event(RPT_DEVICE_NODE_S*, uint16_t u16Port) {
    printf(" edid %d error \n", u16Port);
    return 0;
}

int32_t Main_Output_Port_6G_Mute_Event(RPT_DEVICE_NODE_S*, uint16_t u16Port) {
    printf(" tx port %d handle 6G tv mute \n", u16Port);
    return 0;
}
