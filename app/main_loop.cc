// The receiver loop: the five-state machine over g_stMainServerAttr.enState
// that waits for the network, finds the transmitter, takes the stream's
// timing and HDCP mode, opens the stream, decides whether the HDMI output may
// be opened, rebuilds the display and watches for hot-plug while playing.
//
// Other threads send the loop back to IDLE by writing enState (stream loss,
// transport change, new DHCP address). Every transition the loop makes is a
// compare-and-swap from the state it handled, so such a write made while a
// pass was busy (a stream start or a rebuild takes hundreds of ms) wins.
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "app/main_server.h"
#include "device/devctl.h"
#include "media/media.h"
#include "media/media_list.h"
#include "platform/platform.h"

namespace {
constexpr uint16_t kRptInPort = 0;
constexpr uint16_t kRptOutPort = 4;
constexpr uint32_t kIdleWaitMs = 10;
constexpr uint32_t kDiscoverRetryMs = 1000;
constexpr uint32_t kOfflineWaitMs = 1000;
constexpr uint32_t kStartRetryMs = 2000;
constexpr uint32_t kPlayWaitMs = 100;

// Output HDCP version codes and input encryption requirements of the repeater.
constexpr uint32_t kOutHdcpNone = 0;
constexpr uint32_t kOutHdcp14 = 3;
constexpr uint32_t kOutHdcp22 = 5;

// Names of the states for the log, indexed by MAIN_STATE_E.
struct STATE_NAME_S {
    int32_t s32State;
    const char* pszName;
};
constexpr STATE_NAME_S kStateNames[] = {
    {0, "?"},
    {MAIN_STATE_IDLE, "IDLE"},
    {MAIN_STATE_DISCOVER, "DISCOVER"},
    {MAIN_STATE_GETATTR, "GETATTR"},
    {MAIN_STATE_CONNECT, "CONNECT"},
    {MAIN_STATE_PLAY, "PLAY"},
};
constexpr size_t kStateCount = sizeof(kStateNames) / sizeof(kStateNames[0]);
constexpr bool StateNamesInOrder() {
    for (size_t i = 0; i < kStateCount; ++i)
        if (kStateNames[i].s32State != (int32_t)i) return false;
    return true;
}
static_assert(StateNamesInOrder() && kStateCount == MAIN_STATE_PLAY + 1, "one name per state, in order");

const char* StateName(int32_t s32State) {
    return s32State > 0 && (size_t)s32State < kStateCount ? kStateNames[s32State].pszName : "?";
}

// Move from the state this pass handled to the next one; a state written by
// another thread meanwhile stays.
bool MoveState(int32_t s32From, int32_t s32To) {
    int32_t s32Expected = s32From;
    if (!g_stMainServerAttr.enState.compare_exchange_strong(s32Expected, s32To)) {
        LOG_DBG("enState %d -> %d (%s -> %s) skipped, now %d (%s)\n", s32From, s32To, StateName(s32From),
                StateName(s32To), s32Expected, StateName(s32Expected));
        return false;
    }
    if (s32From != s32To) LOG_DBG("enState %d -> %d (%s -> %s)\n", s32From, s32To, StateName(s32From), StateName(s32To));
    return true;
}

void StopStream(MAIN_RTSPCLIENT_ATTR_S* pstRtsp) {
    if (pstRtsp->bRunning && MAIN_Rtspclient_Stop(pstRtsp) != 0) puts("MAIN_Rtspclient_Stop err!");
}

// The output's HDCP version. The rpt2k1 (chip type 0) encrypts only with
// HDCP 1.4 and refuses 2.2: the output then asks for 1.4, so a protected
// source never reaches the display unencrypted.
void SetOutHdcpVersion(uint32_t u32Version) {
    RPT_DEVICE_NODE_S* pstHandle = g_stMainServerAttr.stRptAttr.pstRptHandle;
    if (Klm_SetRptDeviceOutPutPortHdcpVersion(pstHandle, kRptOutPort, u32Version) == 0) return;
    if (u32Version == kOutHdcp22 && pstHandle != nullptr && pstHandle->u32ChipType == 0) {
        LOG_WARN("output %u hdcp 2.2 refused by the chip, hdcp 1.4 instead\n", kRptOutPort);
        Klm_SetRptDeviceOutPutPortHdcpVersion(pstHandle, kRptOutPort, kOutHdcp14);
    }
}

void SetInHdcpEncrypt(uint32_t u32Hdcp) {
    Klm_SetRptDeviceForceVideoHdcpEncrypt(g_stMainServerAttr.stRptAttr.pstRptHandle, kRptInPort, u32Hdcp);
}

void StateIdle(MAIN_SERVER_ATTR_S* pstAttr) {
    StopStream(&pstAttr->stNetServerAttr.stRtspclientAttr);
    if (g_bNetReady.load() == 0) {
        PLAT_SleepMs(kIdleWaitMs);
        return;
    }
    MoveState(MAIN_STATE_IDLE, MAIN_STATE_DISCOVER);
}

void StateDiscover(MAIN_SERVER_ATTR_S* pstAttr) {
    int32_t s32State = MAIN_STATE_DISCOVER;
    if (Media_Hdmi_GetHotplug()) {
        if (MoveState(MAIN_STATE_DISCOVER, MAIN_STATE_IDLE)) s32State = MAIN_STATE_IDLE;
        if (g_u8SinkHdcpVersion.load() == 0) {
            LOG_TDBG("HDMI Hotplug, set no hdcp\n");
            MAIN_OutputHdcpNone();
            MAIN_OutputOpen();
        }
        Media_Hdmi_ClearHotplug();
    }

    // The query fills a record of its own (the client writes its fields while
    // it examines each datagram); only a matching reply is published, whole.
    MAIN_Devsearchserver_ClearReply();
    DEVSEARCH_RESPONSE_S stReply{};
    if (MAIN_Devsearchserver_Discover(&pstAttr->stNetServerAttr.stDevsearchAttr, &stReply) != 0) {
        PLAT_SleepMs(kDiscoverRetryMs);
        return;
    }
    MAIN_Devsearchserver_SetReply(&stReply);
    MoveState(s32State, MAIN_STATE_GETATTR);
}

void StateGetAttr(MAIN_SERVER_ATTR_S* pstAttr) {
    MAIN_STREAM_ATTR_S* pstStream = &pstAttr->stStreamAttr;
    if (pstAttr->bDiscoverValid.load() == 0) {
        MoveState(MAIN_STATE_GETATTR, MAIN_STATE_IDLE);
        return;
    }
    pstStream->s32Online = 0;
    if (MAIN_Devsearchserver_GetStreamAttr(pstStream) != 0) {
        MoveState(MAIN_STATE_GETATTR, MAIN_STATE_IDLE);
        return;
    }
    pstStream->enIntfSync = Media_VO_CheckIntfSync(pstStream->enIntfSync);
    if (pstStream->s32Online == 0) {
        PLAT_SleepMs(kOfflineWaitMs);
        MoveState(MAIN_STATE_GETATTR, MAIN_STATE_DISCOVER);
        return;
    }

    pstAttr->stMediaAttr.bRunning.store(0);
    MoveState(MAIN_STATE_GETATTR, MAIN_STATE_CONNECT);

    // The core set the output to no HDCP for a sink without it: give the
    // output back the version of the source applied last.
    if (g_u8OutHdcpNone.load() == 1) {
        uint8_t u8Last = g_u8LastSrcHdcpMode.load();
        if (u8Last == 1) {
            g_u8OutHdcpNone.store(0);
            SetOutHdcpVersion(kOutHdcp14);
        } else if (u8Last == 2) {
            g_u8OutHdcpNone.store(0);
            SetOutHdcpVersion(kOutHdcp22);
        }
    }
    if (pstStream->bChanged == 1) {
        switch (pstStream->u32HdcpMode) {
            case 1:
                g_u8OutHdcpNone.store(0);
                SetInHdcpEncrypt(1);
                SetOutHdcpVersion(kOutHdcp14);
                break;
            case 2:
                g_u8OutHdcpNone.store(0);
                SetInHdcpEncrypt(2);
                SetOutHdcpVersion(kOutHdcp22);
                break;
            default:
                SetInHdcpEncrypt(0);
                SetOutHdcpVersion(kOutHdcpNone);
                break;
        }
        pstStream->bChanged = 0;
        Media_Hdmi_ClearHotplug();
        g_u8LastSrcHdcpMode.store((uint8_t)pstStream->u32HdcpMode);
    }
}

// A connect that did not get its stream going: back to discovery after a pause.
void ConnectLater(MAIN_SERVER_ATTR_S* pstAttr) {
    pstAttr->bDiscoverValid.store(0);
    MoveState(MAIN_STATE_CONNECT, MAIN_STATE_DISCOVER);
    PLAT_SleepMs(kStartRetryMs);
}

void StateConnect(MAIN_SERVER_ATTR_S* pstAttr) {
    MAIN_RTSPCLIENT_ATTR_S* pstRtsp = &pstAttr->stNetServerAttr.stRtspclientAttr;
    StopStream(pstRtsp);
    if (pstRtsp->bRunning) {
        // The stream before still runs: never a second one over it (both
        // would feed the queues). The stop is tried again on the next connect.
        LOG_WARN("stream before not stopped, no new start\n");
        ConnectLater(pstAttr);
        return;
    }

    // The reply's texts are read no further than their fields; the URL is cut to its buffer.
    const DEVSEARCH_RESPONSE_S* pstReply = &pstAttr->stDevsearchResponse;
    snprintf(pstRtsp->azUrl, sizeof(pstRtsp->azUrl), "rtsp://%.*s:554/live/%.*s", (int)sizeof(pstReply->Ip),
             pstReply->Ip, (int)sizeof(pstReply->Stream), pstReply->Stream);
    LOG_TDBG("URL:[%s]\n", pstRtsp->azUrl);

    if (MAIN_Rtspclient_Start(pstRtsp) != 0) {
        ConnectLater(pstAttr);
        return;
    }

    // A protected source may reach only a sink with HDCP.
    if (g_u8SinkHdcpVersion.load() != 0 || g_u8LastSrcHdcpMode.load() == 0) {
        LOG_TDBG("=======HDCP Open\n");
        MAIN_OutputOpen();
    } else {
        LOG_TDBG("=======HDCP Close\n");
        MAIN_OutputClose();
    }

    MAIN_Media_VO_Rebuild(&pstAttr->stMediaAttr, pstAttr->stStreamAttr.enIntfSync);
    MAIN_Media_ShowStream(&pstAttr->stMediaAttr);
    MoveState(MAIN_STATE_CONNECT, MAIN_STATE_PLAY);
}

void StatePlay(void) {
    if (Media_Hdmi_GetHotplug()) {
        MoveState(MAIN_STATE_PLAY, MAIN_STATE_IDLE);
        Media_Hdmi_ClearHotplug();
    }
    PLAT_SleepMs(kPlayWaitMs);
}
}  // namespace

void MAIN_OutputOpen(void) {
    if (g_u8OutPortState.exchange(2) != 2)
        Klm_SetRptDeviceOutputPortClose(g_stMainServerAttr.stRptAttr.pstRptHandle, kRptOutPort, 0);
}

void MAIN_OutputClose(void) {
    if (g_u8OutPortState.exchange(1) != 1)
        Klm_SetRptDeviceOutputPortClose(g_stMainServerAttr.stRptAttr.pstRptHandle, kRptOutPort, 1);
}

void MAIN_OutputHdcpNone(void) {
    if (g_u8OutHdcpNone.exchange(1) != 1) SetOutHdcpVersion(kOutHdcpNone);
}

int MAIN_Devsearchserver_GetStreamAttr(MAIN_STREAM_ATTR_S* pstStreamAttr) {
    const DEVSEARCH_RESPONSE_S* pstReply = &g_stMainServerAttr.stDevsearchResponse;
    if (g_stMainServerAttr.bDiscoverValid.load() == 0) return -1;
    pstStreamAttr->bChanged = 0;
    pstStreamAttr->s32Online = pstReply->Enable;
    if (pstReply->Enable != 0) {
        uint32_t u32Mode = pstReply->VSyn >> 16;
        if (u32Mode != pstStreamAttr->u32HdcpMode) {
            pstStreamAttr->u32HdcpMode = u32Mode;
            pstStreamAttr->bChanged = 1;
        }
    }
    pstStreamAttr->enIntfSync = pstReply->VSyn & 0xFFFFu;
    pstStreamAttr->s32ASyn = pstReply->ASyn;
    return 0;
}

void MAIN_Loop(uint32_t u32Passes) {
    MAIN_SERVER_ATTR_S* pstAttr = &g_stMainServerAttr;
    LOG_PRI("receiver loop started, enState %d\n", pstAttr->enState.load());
    for (uint32_t u32Pass = 0; u32Passes == 0 || u32Pass < u32Passes; ++u32Pass) {
        WdtKeepAlive();
        int32_t s32State = pstAttr->enState.load();
        switch (s32State) {
            case MAIN_STATE_IDLE: StateIdle(pstAttr); break;
            case MAIN_STATE_DISCOVER: StateDiscover(pstAttr); break;
            case MAIN_STATE_GETATTR: StateGetAttr(pstAttr); break;
            case MAIN_STATE_CONNECT: StateConnect(pstAttr); break;
            case MAIN_STATE_PLAY: StatePlay(); break;
            default: MoveState(s32State, MAIN_STATE_IDLE); break;
        }
    }
}
