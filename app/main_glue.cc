// Core glue over the other subsystems that the start-up and the receiver loop
// call: discovery, DHCP client, web server, stream start and stop with the
// stream state callback, UART and key scan start, media pipeline start.
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "app/main_server.h"
#include "device/devctl.h"
#include "device/uart.h"
#include "media/media.h"
#include "media/media_list.h"
#include "net/devsearch_client.h"
#include "net/dhcpclient.h"
#include "rtspclient/rtspclient.h"
#include "web/webserver.h"

namespace {
constexpr int32_t kDiscoverTimeoutMs = 2000;
constexpr uint32_t kRtspStartArg = 1500;
constexpr int32_t kUartGpio = 72;

RTSP_CLIENT_CALLBACK_S g_stRtspCallback;
}  // namespace

// ---------------------------------------------------------------------------
// Discovery

int MAIN_Devsearchserver_Start(MAIN_DEVSEARCH_ATTR_S* pstDevsearchAttr) {
    DEVSEARCH_CLIENT_S* pstHandle = nullptr;
    int32_t s32Ret = devsearch_client_init(&pstHandle, pstDevsearchAttr->azEthName, g_stMainServerAttr.azModel,
                                           g_stMainServerAttr.azType, pstDevsearchAttr->azGroup,
                                           (uint32_t)pstDevsearchAttr->s32Port);
    if (s32Ret != 0) {
        printf("devsearch_client_init failed with %#x!\n", s32Ret);
        return -1;
    }
    pstDevsearchAttr->pstHandle = pstHandle;
    pstDevsearchAttr->bRunning = 1;
    return 0;
}

int MAIN_Devsearchserver_Stop(MAIN_DEVSEARCH_ATTR_S* pstDevsearchAttr) {
    if (!pstDevsearchAttr->bRunning) return 0;
    int32_t s32Ret = devsearch_server_deinit(pstDevsearchAttr->pstHandle);
    if (s32Ret != 0) {
        printf("devsearch_server_deinit failed with %#x!\n", s32Ret);
        return -1;
    }
    pstDevsearchAttr->bRunning = 0;
    pstDevsearchAttr->pstHandle = nullptr;
    return 0;
}

int MAIN_Devsearchserver_Discover(MAIN_DEVSEARCH_ATTR_S* pstDevsearchAttr, DEVSEARCH_RESPONSE_S* pstResponse) {
    return devsearch_client_discover(pstDevsearchAttr->pstHandle, pstResponse, kDiscoverTimeoutMs) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// DHCP client

namespace {
// The transmitter of the last valid discovery reply, for the bound client's
// subnet check.
int32_t MainDhcpPeer(char* pszIp, void*) {
    if (g_stMainServerAttr.bDiscoverValid.load() != 1) return 0;
    snprintf(pszIp, 32, "%s", g_stMainServerAttr.stDevsearchResponse.Ip);
    return 1;
}
}  // namespace

int MAIN_Dhcpclient_Start(MAIN_DHCPCLIENT_ATTR_S* pstDhcpAttr) {
    if (pstDhcpAttr->bRunning) return 0;
    DHCPCLIENT_S* pstClient = Dhcpclient_Init(pstDhcpAttr->azEthName);
    if (pstClient == nullptr) {
        puts("Dhcpclient_Init failed with !");
        return -1;
    }
    int32_t s32Ret = Dhcpclient_Switch(pstClient, pstDhcpAttr->s32Enable);
    if (s32Ret != 0) {
        printf("Dhcpclient_Switch failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = Dhcpclient_Attach(pstClient, MAIN_Dhcpclient_LeaseProc, pstDhcpAttr);
    if (s32Ret != 0) {
        printf("Dhcpclient_Attach failed with %#x!\n", s32Ret);
        return -1;
    }
    Dhcpclient_AttachPeer(pstClient, MainDhcpPeer, nullptr);
    s32Ret = Dhcpclient_Start(pstClient);
    if (s32Ret != 0) {
        printf("Dhcpclient_Start failed with %#x!\n", s32Ret);
        return -1;
    }
    pstDhcpAttr->pstClient = pstClient;
    pstDhcpAttr->bRunning = 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Web server

int MAIN_Webserver_Start(MAIN_WEBSERVER_ATTR_S* pstWebAttr) {
    if (pstWebAttr->bRunning) return 0;
    int32_t s32Ret = Webserver_Init();
    if (s32Ret != 0) {
        printf("Webserver_Init failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = Webserver_RegisterProc(MAIN_Webserver_DataProc);
    if (s32Ret != 0) {
        printf("Webserver_RegisterProc failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = Webserver_Start(pstWebAttr->azConf, pstWebAttr->s32Port);
    if (s32Ret != 0) {
        printf("Webserver_Start failed with %#x!\n", s32Ret);
        return -1;
    }
    pstWebAttr->bRunning = 1;
    g_bWebServerStart.store(1);
    return 0;
}

int MAIN_Webserver_Stop(MAIN_WEBSERVER_ATTR_S* pstWebAttr) {
    if (!pstWebAttr->bRunning) return 0;
    int32_t s32Ret = Webserver_stop();
    if (s32Ret != 0) {
        printf("Webserver_stop failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = Webserver_DeInit();
    if (s32Ret != 0) {
        printf("Webserver_DeInit failed with %#x!\n", s32Ret);
        return -1;
    }
    pstWebAttr->bRunning = 0;
    g_bWebServerStart.store(0);
    return 0;
}

int MAIN_CONFIG_Update(void) {
    const MAIN_NETSERVER_ATTR_S* pstNet = &g_stMainServerAttr.stNetServerAttr;
    CONFIG_NETATTR_S stAttr;
    memset(&stAttr, 0, sizeof(stAttr));
    stAttr.dhcp = pstNet->stDhcpclientAttr.s32Enable ? 1 : 0;
    stAttr.port = (uint16_t)pstNet->stWebserverAttr.s32Port;
    {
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
    g_stRtspCallback = RTSP_CLIENT_CALLBACK_S{};
    g_stRtspCallback.onStreamInfo = MAIN_Rtspclient_onStreamInfo;
    g_stRtspCallback.onAudio = MAIN_Rtspclient_onAudioStream;
    g_stRtspCallback.onVideo = MAIN_Rtspclient_onVideoStream;
    g_stRtspCallback.onState = MAIN_Rtspclient_onState;
    printf("[%s]: g_live_transport_type=%d\n", __FUNCTION__, (int)g_live_transport_type.load());

    RTSP_CLIENT_APP_S* pstHandle = nullptr;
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
    if (RTSPCLIENT_LiveStreamStop(pstRtspAttr->pstHandle) != 0) {
        puts("RTSPCLIENT_LiveStreamStop err!");
        return -1;
    }
    MAIN_ShowNoSignal(&g_stMainServerAttr.stMediaAttr);
    pstRtspAttr->bRunning = 0;
    pstRtspAttr->pstHandle = nullptr;
    return 0;
}

int32_t MAIN_Rtspclient_onStreamInfo(const RTSP_CLIENT_CALLBACK_S*, RTSP_CLIENT_STREAM_INFO_S*) { return 0; }

int32_t MAIN_Rtspclient_onState(const RTSP_CLIENT_CALLBACK_S*, int32_t s32State) {
    if (s32State != RTSPCLIENT_STATE_RECV_ERR && s32State != RTSPCLIENT_STATE_RECV_TIMEOUT) return 0;
    // Only a loop that still runs this stream (connecting or playing) goes
    // back to idle; a state the loop has moved on to since stays.
    int32_t s32Expected = MAIN_STATE_PLAY;
    if (!g_stMainServerAttr.enState.compare_exchange_strong(s32Expected, MAIN_STATE_IDLE)) {
        s32Expected = MAIN_STATE_CONNECT;
        if (!g_stMainServerAttr.enState.compare_exchange_strong(s32Expected, MAIN_STATE_IDLE)) return 0;
    }
    g_stMainServerAttr.bDiscoverValid.store(0);
    g_stMainServerAttr.stMediaAttr.bRunning.store(0);
    return 0;
}

// ---------------------------------------------------------------------------
// UART and keys

int MAIN_Uart_Init(MAIN_UART_ATTR_S* pstUartAttr) {
    if (pstUartAttr->bOpen) return 0;
    if (UartOpen(pstUartAttr->s32Port) < 0) {
        puts("UartOpen failed!");
        return -1;
    }
    if (UartSetAttribute(pstUartAttr->s32Port, &pstUartAttr->stAttr) != 0) {
        puts("UartSetAttribute failed!");
        return -1;
    }
    pstUartAttr->bOpen = 1;
    return 0;
}

int MAIN_Uart_RecvStart(MAIN_UART_ATTR_S* pstUartAttr) {
    if (UartRegisterRecvProc(pstUartAttr->s32Port, MAIN_Uart_RecvProc) != 0) {
        puts("UartRegisterRecvProc failed!");
        return -1;
    }
    if (UartRecvRunning() != 0) {
        puts("UartRecvRunning failed!");
        return -1;
    }
    GPIO_INIT(kUartGpio);
    GPIO_SET_DIR_OUT(kUartGpio);
    GPIO_SET_VALUE(kUartGpio, 1);
    return 0;
}

int MAIN_KeyScan_start(void) {
    int32_t s32Ret = KeyInit();
    if (s32Ret != 0) {
        printf("KeyInit failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = KeyAttach(MAIN_KeyScan_EventProc);
    if (s32Ret != 0) {
        printf("KeyAttach failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = KeyStart();
    if (s32Ret != 0) {
        printf("KeyStart failed with %#x!\n", s32Ret);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Media pipeline

int MAIN_Media_Start(MAIN_MEDIA_ATTR_S* pstMediaAttr) {
    MEDIA_LIST_Init();
    MEDIA_LIST_AudioInit();
    int32_t s32Ret = MI_Media_Init();
    if (s32Ret != 0) {
        printf("MI_Media_Init failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = MI_Media_vdecInit();
    if (s32Ret != 0) {
        printf("MI_Media_vdecInit failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = MI_Media_Vdec_CreateChn(pstMediaAttr->s32VdecChn, &pstMediaAttr->stVdecAttr);
    if (s32Ret != 0) {
        printf("MI_Media_Vdec_CreateChn failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = MI_Media_Vo_Start(pstMediaAttr->s32VoLayer, &pstMediaAttr->stVoAttr);
    if (s32Ret != 0) {
        printf("MI_Media_Vo_Start failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = MI_Media_VdecBindDisp(pstMediaAttr->s32VdecChn, pstMediaAttr->s32VoLayer);
    if (s32Ret != 0) {
        printf("MI_Media_VdecBindDisp failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = MI_Media_Ao_start(pstMediaAttr->s32AoDev, &pstMediaAttr->stAoAttr);
    if (s32Ret != 0) {
        printf("MI_Media_Ao_start failed with %#x!\n", s32Ret);
        return -1;
    }
    Media_Hdmi_Start(pstMediaAttr->stVoAttr.eIntfSync, pstMediaAttr->u32HdmiSampleRate,
                     (pstMediaAttr->u32HdmiBitDepth + 1) * 8);
    pstMediaAttr->bRunning.store(1);
    return 0;
}
