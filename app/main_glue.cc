// Core glue over the other subsystems that the start-up and the receiver loop
// call: discovery, DHCP client, web server, stream start and stop with the
// stream state callback, media pipeline start.
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/step.h"
#include "app/main_server.h"
#include "media/media.h"
#include "media/media_list.h"
#include "net/devsearch_client.h"
#include "net/dhcpclient.h"
#include "rtspclient/rtspclient.h"
#include "web/webserver.h"

namespace {
// Start and stop wrappers between the receiver loop and the subsystems: each runs its subsystem's
// steps in order, turns a failure into -1 and records handles and run flags in the attribute
// structs. The loop publishes a discovery reply here, and the DHCP peer check, IR forwarding and
// EDID upload read the transmitter's address back under g_ReplyMutex. Stream loss travels the
// other way: the state callback moves enState back to idle, and the loop does the actual stop on
// its next idle pass.
constexpr int32_t kDiscoverTimeoutMs = 2000;
constexpr uint32_t kRtspStartArg = 1500;

// Static, so the address given to the stream client stays valid after MAIN_Rtspclient_Start
// returns.
RTSP_CLIENT_CALLBACK_S g_stRtspCallback;

// Guards stDevsearchResponse and bDiscoverValid changing together against
// the readers on other threads (DHCP peer check, IR forwarding, EDID upload).
std::mutex g_ReplyMutex;
}  // namespace

// ---------------------------------------------------------------------------
// Discovery

int MAIN_Devsearchserver_Start(MAIN_DEVSEARCH_ATTR_S* pstDevsearchAttr) {
    DEVSEARCH_CLIENT_S* pstHandle = nullptr;
    if (RX_StepOut("devsearch_client_init",
                   devsearch_client_init(&pstHandle, pstDevsearchAttr->azEthName, g_stMainServerAttr.azModel,
                                         g_stMainServerAttr.azType, pstDevsearchAttr->azGroup,
                                         (uint32_t)pstDevsearchAttr->s32Port)) != 0)
        return -1;
    // Stored only after a successful init, since discovery, the IR sender and the stop all work
    // through this handle.
    pstDevsearchAttr->pstHandle = pstHandle;
    pstDevsearchAttr->bRunning = 1;
    return 0;
}

// Calling it when nothing runs is a success. If the deinit fails, flag and handle stay as they
// are, so the stop can be called again.
int MAIN_Devsearchserver_Stop(MAIN_DEVSEARCH_ATTR_S* pstDevsearchAttr) {
    if (!pstDevsearchAttr->bRunning) return 0;
    if (RX_StepOut("devsearch_server_deinit", devsearch_server_deinit(pstDevsearchAttr->pstHandle)) != 0) return -1;
    pstDevsearchAttr->bRunning = 0;
    pstDevsearchAttr->pstHandle = nullptr;
    return 0;
}

// Every failure code becomes -1; the loop then pauses and queries again. The reply goes into the
// caller's record and is not visible to other threads until MAIN_Devsearchserver_SetReply.
int MAIN_Devsearchserver_Discover(MAIN_DEVSEARCH_ATTR_S* pstDevsearchAttr, DEVSEARCH_RESPONSE_S* pstResponse) {
    return devsearch_client_discover(pstDevsearchAttr->pstHandle, pstResponse, kDiscoverTimeoutMs) == 0 ? 0 : -1;
}

// The loop calls this before each query, so a transmitter that no longer answers is not used as a
// target on the strength of its old reply.
void MAIN_Devsearchserver_ClearReply(void) {
    std::lock_guard<std::mutex> lock(g_ReplyMutex);
    g_stMainServerAttr.bDiscoverValid.store(0);
    g_stMainServerAttr.stDevsearchResponse = DEVSEARCH_RESPONSE_S{};
}

// Expects a finished record: flag and contents change under one lock, so
// MAIN_Devsearchserver_GetTxIp cannot pair the flag with a half-copied address.
void MAIN_Devsearchserver_SetReply(const DEVSEARCH_RESPONSE_S* pstReply) {
    std::lock_guard<std::mutex> lock(g_ReplyMutex);
    g_stMainServerAttr.stDevsearchResponse = *pstReply;
    g_stMainServerAttr.bDiscoverValid.store(1);
}

// pszIp must have room for the whole Ip field. It is set to an empty string when there is no valid
// reply. True only means that a reply is held: its address may still be empty, which
// TransmitterKnown checks for itself.
bool MAIN_Devsearchserver_GetTxIp(char* pszIp) {
    std::lock_guard<std::mutex> lock(g_ReplyMutex);
    const DEVSEARCH_RESPONSE_S* pstReply = &g_stMainServerAttr.stDevsearchResponse;
    pszIp[0] = '\0';
    if (g_stMainServerAttr.bDiscoverValid.load() != 1) return false;
    // The field is copied by size because the reply's text may lack a terminator; the last byte is
    // then overwritten with one, so a text that fills the field loses its last character.
    memcpy(pszIp, pstReply->Ip, sizeof(pstReply->Ip));
    pszIp[sizeof(pstReply->Ip) - 1] = '\0';
    return true;
}

// ---------------------------------------------------------------------------
// DHCP client

namespace {
// The transmitter of the last valid discovery reply, for the bound client's
// subnet check.
int32_t MainDhcpPeer(char* pszIp, void*) {
    return MAIN_Devsearchserver_GetTxIp(pszIp) ? 1 : 0;
}
}  // namespace

// The switch, lease callback and peer check are all set before the client starts, so it has them
// from its first lease on. A client that already runs is left alone.
int MAIN_Dhcpclient_Start(MAIN_DHCPCLIENT_ATTR_S* pstDhcpAttr) {
    if (pstDhcpAttr->bRunning) return 0;
    DHCPCLIENT_S* pstClient = Dhcpclient_Init(pstDhcpAttr->azEthName);
    if (pstClient == nullptr) {
        puts("Dhcpclient_Init failed with !");
        return -1;
    }
    if (RX_StepOut("Dhcpclient_Switch", Dhcpclient_Switch(pstClient, pstDhcpAttr->s32Enable)) != 0) return -1;
    if (RX_StepOut("Dhcpclient_Attach", Dhcpclient_Attach(pstClient, MAIN_Dhcpclient_LeaseProc, pstDhcpAttr)) != 0)
        return -1;
    Dhcpclient_AttachPeer(pstClient, MainDhcpPeer, nullptr);
    // Stored before the thread starts: the lease callback reads it.
    pstDhcpAttr->pstClient = pstClient;
    if (RX_StepOut("Dhcpclient_Start", Dhcpclient_Start(pstClient)) != 0) {
        // The pointer is cleared before the client is released, so the attributes do not keep a
        // dangling one.
        pstDhcpAttr->pstClient = nullptr;
        Dhcpclient_Deinit(pstClient);
        return -1;
    }
    pstDhcpAttr->bRunning = 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Web server

int32_t MAIN_Webserver_AuthCheck(const char* pszUser, const char* pszPasswd, int32_t s32Level) {
    // The user's index doubles as the rank, with lower meaning more rights. With s32Level 1,
    // indexes 0 and 1 pass and 2 is refused; a negative index, for no match, is refused at every
    // level.
    int s32Index = Config_CheckUser(pszUser, pszPasswd);
    return s32Index >= 0 && s32Index <= s32Level ? 0 : -1;
}

int MAIN_Webserver_Start(MAIN_WEBSERVER_ATTR_S* pstWebAttr) {
    if (pstWebAttr->bRunning) return 0;
    // The login check and the data handler are registered before Webserver_Start, so both are in
    // place when the server begins to run.
    Webserver_RegisterAuthCheck(MAIN_Webserver_AuthCheck);
    if (RX_StepOut("Webserver_Init", Webserver_Init()) != 0) return -1;
    if (RX_StepOut("Webserver_RegisterProc", Webserver_RegisterProc(MAIN_Webserver_DataProc)) != 0) return -1;
    if (RX_StepOut("Webserver_Start", Webserver_Start(pstWebAttr->azConf, pstWebAttr->s32Port)) != 0) return -1;
    pstWebAttr->bRunning = 1;
    g_bWebServerStart.store(1);
    return 0;
}

int MAIN_Webserver_Stop(MAIN_WEBSERVER_ATTR_S* pstWebAttr) {
    if (!pstWebAttr->bRunning) return 0;
    if (RX_StepOut("Webserver_stop", Webserver_stop()) != 0) return -1;
    if (RX_StepOut("Webserver_DeInit", Webserver_DeInit()) != 0) return -1;
    // Both flags are cleared only after stop and deinit have succeeded; after a failure the server
    // still counts as running.
    pstWebAttr->bRunning = 0;
    g_bWebServerStart.store(0);
    return 0;
}

// Builds the stored network settings from the live ones. The structure is zeroed first so that
// unset bytes have a known value, and the DHCP switch is reduced to 0 or 1.
int MAIN_CONFIG_Update(void) {
    const MAIN_NETSERVER_ATTR_S* pstNet = &g_stMainServerAttr.stNetServerAttr;
    CONFIG_NETATTR_S stAttr;
    memset(&stAttr, 0, sizeof(stAttr));
    stAttr.dhcp = pstNet->stDhcpclientAttr.s32Enable ? 1 : 0;
    stAttr.port = (uint16_t)pstNet->stWebserverAttr.s32Port;
    {
        // Address, mask and gateway are copied under one lock so they belong together. The lock
        // ends before Config_SetNetAttr, so storing them does not hold up other users of
        // g_NetMutex.
        std::lock_guard<std::mutex> lock(g_NetMutex);
        snprintf(stAttr.ip, sizeof(stAttr.ip), "%s", pstNet->stNetAttr.azIp);
        snprintf(stAttr.mask, sizeof(stAttr.mask), "%s", pstNet->stNetAttr.azMask);
        snprintf(stAttr.gateway, sizeof(stAttr.gateway), "%s", pstNet->stNetAttr.azGateway);
    }
    if (Config_SetNetAttr(&stAttr) != 0) {
        puts("MAIN_CONFIG_Update failed!");
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Stream client

int MAIN_Rtspclient_Start(MAIN_RTSPCLIENT_ATTR_S* pstRtspAttr) {
    // The table is reset on each start, so callbacks not assigned below hold their default value.
    g_stRtspCallback = RTSP_CLIENT_CALLBACK_S{};
    g_stRtspCallback.onStreamInfo = MAIN_Rtspclient_onStreamInfo;
    g_stRtspCallback.onAudio = MAIN_Rtspclient_onAudioStream;
    g_stRtspCallback.onVideo = MAIN_Rtspclient_onVideoStream;
    g_stRtspCallback.onState = MAIN_Rtspclient_onState;
    printf("[%s]: g_live_transport_type=%d\n", __FUNCTION__, (int)g_live_transport_type.load());

    RTSP_CLIENT_APP_S* pstHandle = nullptr;
    // azUrl must be filled in and the previous stream stopped beforehand, as StateConnect does.
    // After a failure handle and run flag are not touched, and the loop goes back to discovery.
    if (RTSPCLIENT_LiveStreamStart(&pstHandle, pstRtspAttr->azUrl, g_live_transport_type.load(), kRtspStartArg,
                                   &g_stRtspCallback) != 0) {
        LOG_ERR("RTSPCLIENT_LiveStreamStart err!\n");
        return -1;
    }
    pstRtspAttr->pstHandle = pstHandle;
    pstRtspAttr->bRunning = 1;
    return 0;
}

int MAIN_Rtspclient_Stop(MAIN_RTSPCLIENT_ATTR_S* pstRtspAttr) {
    if (!pstRtspAttr->bRunning) return 0;
    // bRunning must stay set when the stop fails: StateConnect reads it after the stop attempt and
    // refuses to start a second stream over the first.
    if (RTSPCLIENT_LiveStreamStop(pstRtspAttr->pstHandle) != 0) {
        puts("RTSPCLIENT_LiveStreamStop err!");
        return -1;
    }
    MAIN_ShowNoSignal(&g_stMainServerAttr.stMediaAttr);
    pstRtspAttr->bRunning = 0;
    pstRtspAttr->pstHandle = nullptr;
    return 0;
}

// The stream's own information is ignored; the display is rebuilt with the timing from the low 16
// bits of VSyn in the discovery reply.
int32_t MAIN_Rtspclient_onStreamInfo(const RTSP_CLIENT_CALLBACK_S*, RTSP_CLIENT_STREAM_INFO_S*) { return 0; }

// Reacts to receive errors and timeouts only. It does not stop the stream itself but leaves that
// to StateIdle, which runs once enState is idle.
int32_t MAIN_Rtspclient_onState(const RTSP_CLIENT_CALLBACK_S*, int32_t s32State) {
    if (s32State != RTSPCLIENT_STATE_RECV_ERR && s32State != RTSPCLIENT_STATE_RECV_TIMEOUT) return 0;
    // Only a loop that still runs this stream (connecting or playing) goes
    // back to idle; a state the loop has moved on to since stays.
    int32_t s32Expected = MAIN_STATE_PLAY;
    // A failed exchange overwrites s32Expected with the current state, so it must be set again
    // before the second try. In state 4 (connect) the first exchange fails, the second succeeds
    // and the log shows 4 -> 1; in state 3 both fail and nothing changes.
    if (!g_stMainServerAttr.enState.compare_exchange_strong(s32Expected, MAIN_STATE_IDLE)) {
        s32Expected = MAIN_STATE_CONNECT;
        if (!g_stMainServerAttr.enState.compare_exchange_strong(s32Expected, MAIN_STATE_IDLE)) return 0;
    }
    LOG_DBG("enState %d -> %d (stream state %d)\n", s32Expected, MAIN_STATE_IDLE, s32State);
    // From here on MAIN_Devsearchserver_GetTxIp reports no transmitter, so IR frames and EDID
    // uploads are dropped until a new reply is published.
    g_stMainServerAttr.bDiscoverValid.store(0);
    g_stMainServerAttr.stMediaAttr.bRunning.store(0);
    return 0;
}

// ---------------------------------------------------------------------------
// Media pipeline

int MAIN_Media_Start(MAIN_MEDIA_ATTR_S* pstMediaAttr) {
    // The media lists are set up before the decoder and outputs. Decoder channel and video layer
    // must both exist before they are bound, so the bind follows both. The first checked step that
    // fails ends the start before bRunning is set.
    MEDIA_LIST_Init();
    MEDIA_LIST_AudioInit();
    if (RX_StepOut("MI_Media_Init", MI_Media_Init()) != 0) return -1;
    if (RX_StepOut("MI_Media_vdecInit", MI_Media_vdecInit()) != 0) return -1;
    if (RX_StepOut("MI_Media_Vdec_CreateChn",
                   MI_Media_Vdec_CreateChn(pstMediaAttr->s32VdecChn, &pstMediaAttr->stVdecAttr)) != 0)
        return -1;
    if (RX_StepOut("MI_Media_Vo_Start", MI_Media_Vo_Start(pstMediaAttr->s32VoLayer, &pstMediaAttr->stVoAttr)) != 0)
        return -1;
    if (RX_StepOut("MI_Media_VdecBindDisp",
                   MI_Media_VdecBindDisp(pstMediaAttr->s32VdecChn, pstMediaAttr->s32VoLayer)) != 0)
        return -1;
    if (RX_StepOut("MI_Media_Ao_start", MI_Media_Ao_start(pstMediaAttr->s32AoDev, &pstMediaAttr->stAoAttr)) != 0)
        return -1;
    // The depth setting counts from zero in steps of 8 bits: 0 gives 8, 1 gives (1 + 1) * 8 = 16
    // and 2 gives 24.
    Media_Hdmi_Start(pstMediaAttr->stVoAttr.eIntfSync, pstMediaAttr->u32HdmiSampleRate,
                     (pstMediaAttr->u32HdmiBitDepth + 1) * 8);
    pstMediaAttr->bRunning.store(1);
    return 0;
}
