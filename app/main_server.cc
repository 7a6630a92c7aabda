// The main record, the core's process-wide statics, the small start-up
// wrappers and the start-up sequence.
#include "app/main_server.h"

#include <errno.h>

#include <cstring>

#include "app/config.h"
#include "base/log.h"
#include "base/step.h"
#include "device/devctl.h"
#include "device/image.h"
#include "media/media.h"
#include "media/media_list.h"
#include "platform/platform.h"

MAIN_SERVER_ATTR_S g_stMainServerAttr;

std::atomic<int32_t> g_bNetReady{0};
std::mutex g_NetMutex;
std::atomic<uint32_t> g_live_transport_type{LIVE_TRANSPORT_MULTICAST};
std::atomic<uint8_t> g_u8SinkHdcpVersion{0};
std::atomic<uint8_t> g_u8OutHdcpNone{0};
std::atomic<uint8_t> g_u8OutPortState{0};
std::atomic<uint8_t> g_u8LastSrcHdcpMode{0};
std::atomic<int32_t> g_bOsdShow{0};
std::atomic<int32_t> g_bAudioPrefill{0};
std::atomic<int32_t> g_bSetNetWork{0};
std::atomic<int32_t> g_enDHCP{1};
std::atomic<int32_t> g_WebSetIP{0};
std::atomic<int32_t> g_bWebServerStart{0};
WEB_USER_S g_astWebUser[2];
char g_azImageName[32];
char g_azImageVersin[16];
uint8_t* g_apu8AudioPrefill[4];

namespace {
constexpr const char* kConfigPath = "/etc/app.ini";
constexpr const char* kFramCntPath = "/dev/fram_cnt";
constexpr uint32_t kStartPauseMs = 4000;
constexpr int32_t kRptResetGpio = 86;

std::atomic<uint32_t> g_u32LoopPasses{0};
}  // namespace

int MAIN_CONFIG_Init(void) {
    return RX_StepOut("Config_init", Config_init(kConfigPath));
}

int MAIN_CONFIG_Deinit(void) {
    return RX_StepOut("Config_deinit", Config_deinit());
}

int MAIN_Wdt_Start(void) {
    return RX_StepOut("WdtStart", WdtStart());
}

void MAIN_Wdt_KeepAlive(void) { WdtKeepAlive(); }

int MAIN_Image_Init(void) {
    if (ImageInit() != 0) {
        puts("ImageInit failed!");
        return -1;
    }
    return 0;
}

int MAIN_Image_Deinit(void) {
    if (ImageDeinit() != 0) {
        puts("ImageDeinit failed!");
        return -1;
    }
    return 0;
}

int MAIN_DevAttr_Init(char* pszModel) {
    snprintf(pszModel, sizeof(g_stMainServerAttr.azModel), "%s", "KLM-T3900");
    snprintf(g_stMainServerAttr.azType, sizeof(g_stMainServerAttr.azType), "%s", "RX");
    return 0;
}

int MAIN_Media_DefConfig(MAIN_MEDIA_ATTR_S* pstMediaAttr) {
    pstMediaAttr->s32VdecChn = 0;
    pstMediaAttr->s32StillPort = 0;
    pstMediaAttr->s32VoLayer = 0;
    pstMediaAttr->s32VoPort = 0;
    pstMediaAttr->stVdecAttr = MEDIA_VDEC_ATTR_S{1, 1920, 1080};
    pstMediaAttr->stStillAttr = MEDIA_STILL_ATTR_S{2, 1920, 1080};
    pstMediaAttr->stVoAttr = MEDIA_VO_ATTR_S{0x800080, MEDIA_INTF_SYNC_DEFAULT};
    pstMediaAttr->u32HdmiSampleRate = 48000;
    pstMediaAttr->u32HdmiBitDepth = 1;
    pstMediaAttr->s32AoDev = 2;
    pstMediaAttr->stAoAttr = MEDIA_AO_ATTR_S{48000, 48000, 1, 1, 1024};
    pstMediaAttr->bRunning.store(0);
    for (uint8_t*& pu8Buf : g_apu8AudioPrefill) pu8Buf = nullptr;
    return 0;
}

void MAIN_ServerAttrReset(void) {
    MAIN_SERVER_ATTR_S* p = &g_stMainServerAttr;
    // A second start in the same process (tests) must not leave a poll
    // thread or an open frame-count file behind.
    MAIN_RptStop(&p->stRptAttr);
    if (p->stMediaThread.pfFramCnt != nullptr) fclose(p->stMediaThread.pfFramCnt);

    p->enState.store(0);
    memset(p->azModel, 0, sizeof(p->azModel));
    memset(p->azType, 0, sizeof(p->azType));
    MAIN_Devsearchserver_ClearReply();
    p->stStreamAttr = MAIN_STREAM_ATTR_S{};
    p->bStarted = 0;

    MAIN_MEDIA_ATTR_S& m = p->stMediaAttr;
    m.s32VdecChn = m.s32StillPort = m.s32VoLayer = m.s32VoPort = 0;
    m.stVdecAttr = MEDIA_VDEC_ATTR_S{};
    m.stStillAttr = MEDIA_STILL_ATTR_S{};
    m.stVoAttr = MEDIA_VO_ATTR_S{};
    m.u32HdmiSampleRate = m.u32HdmiBitDepth = 0;
    m.s32AoDev = 0;
    m.stAoAttr = MEDIA_AO_ATTR_S{};
    m.bRunning.store(0);

    p->stNetServerAttr = MAIN_NETSERVER_ATTR_S{};
    p->stUartAttr = MAIN_UART_ATTR_S{};

    MAIN_RPT_ATTR_S& r = p->stRptAttr;
    r.pstRptHandle = nullptr;
    r.tidPoll = pthread_t{};
    r.bPollStarted = 0;
    r.bRunning.store(0);
    r.bRebuild.store(0);
    r.bService.store(0);
    r.s32ResetGpio = 0;

    MAIN_MEDIA_THREAD_S& t = p->stMediaThread;
    t.tidVideo = t.tidAudio = pthread_t{};
    t.bVideoStarted = t.bAudioStarted = 0;  // no id left for a stop to join
    t.pfFramCnt = nullptr;
    t.bRunning.store(0);

    g_bNetReady.store(1);
    g_u8SinkHdcpVersion.store(0);
    g_u8OutHdcpNone.store(0);
    g_u8OutPortState.store(0);
    g_u8LastSrcHdcpMode.store(0);
    g_bOsdShow.store(0);
}

void MAIN_SetLoopPasses(uint32_t u32Passes) { g_u32LoopPasses.store(u32Passes); }

// A fatal step: one line naming it, then the chip poll thread is stopped.
// The threads started after it (UART receive, key scan, network change, DHCP
// client, web server) run on until the process exits.
static int StartupFail(MAIN_SERVER_ATTR_S* pstAttr) {
    fflush(stdout);
    MAIN_RptStop(&pstAttr->stRptAttr);
    return -1;
}

int MAIN_Startup(void) {
    MAIN_SERVER_ATTR_S* pstAttr = &g_stMainServerAttr;
    int s32Ret;

    // 1. A fresh record; the network counts as ready.
    MAIN_ServerAttrReset();

    // 2. Frame-count file.
    pstAttr->stMediaThread.pfFramCnt = PLAT_Fopen(kFramCntPath, "wb+");
    if (pstAttr->stMediaThread.pfFramCnt == nullptr) {
        LOG_ERR("fopen /dev/fram_cnt err %s\n", strerror(errno));
    }

    // 3, 4. Configuration and watchdog: failures only print.
    MAIN_CONFIG_Init();
    MAIN_Wdt_Start();

    // 5, 6. Repeater chip and its poll thread.
    pstAttr->stRptAttr.s32ResetGpio = kRptResetGpio;
    pstAttr->stRptAttr.pstRptHandle = MAIN_RptInit(&pstAttr->stRptAttr);
    if (pstAttr->stRptAttr.pstRptHandle == nullptr) {
        puts("MAIN_RptInit failed!!! pstRptHandle is NULL");
        return StartupFail(pstAttr);
    }
    if (RX_StepOut("MAIN_RptRun", MAIN_RptRun(&pstAttr->stRptAttr)) != 0) return StartupFail(pstAttr);

    // 7. Model and device type.
    MAIN_DevAttr_Init(pstAttr->azModel);

    // 8. UART for IR data: port 1, 57600 8N1.
    pstAttr->stUartAttr.bOpen = 0;
    pstAttr->stUartAttr.s32Port = 1;
    pstAttr->stUartAttr.stAttr = UART_ATTR_S{9, 8, 0, 0};
    if (RX_StepOut("MAIN_Uart_Init", MAIN_Uart_Init(&pstAttr->stUartAttr)) != 0) return StartupFail(pstAttr);
    if (RX_StepOut("MAIN_Uart_RecvStart", MAIN_Uart_RecvStart(&pstAttr->stUartAttr)) != 0) return StartupFail(pstAttr);

    // 9, 10. Image buffer and key scan.
    if (RX_StepOut("MAIN_Image_Init", MAIN_Image_Init()) != 0) return StartupFail(pstAttr);
    if (RX_StepOut("MAIN_KeyScan_start", MAIN_KeyScan_start()) != 0) return StartupFail(pstAttr);

    // 11-13. Network-change thread, network defaults, interface set-up.
    s32Ret = MAIN_SetNetWork_start();
    if (s32Ret != 0) printf("MAIN_SetNetWork_start failed with %#x!\n", s32Ret);
    MAIN_Netserver_DefConifg(&pstAttr->stNetServerAttr);
    s32Ret = MAIN_Net_Conifg(&pstAttr->stNetServerAttr.stNetAttr);
    if (s32Ret != 0) printf("MAIN_Net_Conifg failed with %#x!\n", s32Ret);

    // 14. DHCP client, web server, discovery client.
    if (RX_StepOut("MAIN_Dhcpclient_Start", MAIN_Dhcpclient_Start(&pstAttr->stNetServerAttr.stDhcpclientAttr)) != 0)
        return StartupFail(pstAttr);
    if (RX_StepOut("MAIN_Webserver_Start", MAIN_Webserver_Start(&pstAttr->stNetServerAttr.stWebserverAttr)) != 0)
        return StartupFail(pstAttr);
    if (RX_StepOut("MAIN_Devsearchserver_Start",
                   MAIN_Devsearchserver_Start(&pstAttr->stNetServerAttr.stDevsearchAttr)) != 0)
        return StartupFail(pstAttr);

    // 15. Media pipeline after the start pause.
    WdtKeepAlive();
    PLAT_SleepMs(kStartPauseMs);
    MAIN_Media_DefConfig(&pstAttr->stMediaAttr);
    if (RX_StepOut("MAIN_Media_Start", MAIN_Media_Start(&pstAttr->stMediaAttr)) != 0) return StartupFail(pstAttr);

    // 16. Send threads (failure only prints inside).
    MAIN_MediaSend_Start(&pstAttr->stMediaThread);

    // 17. A hot-plug raised while the pipeline started is consumed here.
    if (Media_Hdmi_GetHotplug()) {
        pstAttr->enState.store(MAIN_STATE_IDLE);
        Media_Hdmi_ClearHotplug();
    }
    pstAttr->bStarted = 1;
    pstAttr->enState.store(MAIN_STATE_IDLE);
    WdtKeepAlive();
    MAIN_ShowNoSignal(&pstAttr->stMediaAttr);
    fflush(stdout);
    return 0;
}

int MAIN_Run(void) {
    if (MAIN_Startup() != 0) return -1;
    MAIN_Loop(g_u32LoopPasses.load());
    return 0;
}
