// Host stand-ins of the core glue that other work items complete: the
// network defaults and interface set-up, the network-change thread, the DHCP
// lease callback, the web data procedure, the media send threads and frame
// callbacks, the UART receive procedure, the key event procedure, the display
// rebuild and the no-signal screen. Each records its call in the shared call
// log and answers with its scripted result; none starts a thread.
#include <cstdio>
#include <cstring>

#include "tests/support/call_log.h"
#include "app/main_server.h"

int MAIN_SetNetWork_start(void) { return FAKE_Call("MAIN_SetNetWork_start"); }

// The record's fixed defaults (addresses, ports, group), enough for the
// discovery, DHCP and web glue to be started from it.
int MAIN_Netserver_DefConifg(MAIN_NETSERVER_ATTR_S* pstNetServerAttr) {
    MAIN_NET_ATTR_S* pstNet = &pstNetServerAttr->stNetAttr;
    snprintf(pstNet->azEthName, sizeof(pstNet->azEthName), "eth0");
    snprintf(pstNet->azIp, sizeof(pstNet->azIp), "192.168.10.11");
    snprintf(pstNet->azMask, sizeof(pstNet->azMask), "255.255.255.0");
    snprintf(pstNet->azGateway, sizeof(pstNet->azGateway), "192.168.10.1");
    pstNetServerAttr->stWebserverAttr.bRunning = 0;
    pstNetServerAttr->stWebserverAttr.s32Port = 80;
    snprintf(pstNetServerAttr->stWebserverAttr.azConf, sizeof(pstNetServerAttr->stWebserverAttr.azConf),
             "/customer/webd.conf");
    MAIN_DEVSEARCH_ATTR_S* pstDev = &pstNetServerAttr->stDevsearchAttr;
    pstDev->s32Port = 8002;
    snprintf(pstDev->azEthName, sizeof(pstDev->azEthName), "eth0");
    snprintf(pstDev->azGroup, sizeof(pstDev->azGroup), "239.255.255.250");
    pstNetServerAttr->stDhcpclientAttr.s32Enable = 1;
    snprintf(pstNetServerAttr->stDhcpclientAttr.azEthName, sizeof(pstNetServerAttr->stDhcpclientAttr.azEthName),
             "eth0");
    return FAKE_Call("MAIN_Netserver_DefConifg");
}

int MAIN_Net_Conifg(MAIN_NET_ATTR_S* pstNetAttr) { return FAKE_Call("MAIN_Net_Conifg", "%s", pstNetAttr->azEthName); }

int32_t MAIN_Dhcpclient_LeaseProc(int32_t s32Event, const DHCPCLIENT_LEASE_S*, void*) {
    return FAKE_Call("MAIN_Dhcpclient_LeaseProc", "%d", s32Event);
}

int32_t MAIN_Webserver_DataProc(int32_t s32Type, void*, int32_t s32Len, void*) {
    return FAKE_Call("MAIN_Webserver_DataProc", "%d,%d", s32Type, s32Len);
}

int MAIN_MediaSend_Start(MAIN_MEDIA_THREAD_S* pstMediaThread) {
    pstMediaThread->bRunning.store(1);
    return FAKE_Call("MAIN_MediaSend_Start");
}

int32_t MAIN_Rtspclient_onVideoStream(const RTSP_CLIENT_CALLBACK_S*, const RTSP_CLIENT_FRAME_S* pstFrame) {
    return FAKE_Call("MAIN_Rtspclient_onVideoStream", "%u", pstFrame->u32Len);
}

int32_t MAIN_Rtspclient_onAudioStream(const RTSP_CLIENT_CALLBACK_S*, const RTSP_CLIENT_FRAME_S* pstFrame) {
    return FAKE_Call("MAIN_Rtspclient_onAudioStream", "%u", pstFrame->u32Len);
}

int32_t MAIN_Uart_RecvProc(int32_t s32Port, const uint8_t*, int32_t s32Len) {
    return FAKE_Call("MAIN_Uart_RecvProc", "%d,%d", s32Port, s32Len);
}

int32_t MAIN_KeyScan_EventProc(int32_t s32Event) { return FAKE_Call("MAIN_KeyScan_EventProc", "%d", s32Event); }

// The rebuild ends with the pipeline running, as the real one does.
int MAIN_Media_VO_Rebuild(MAIN_MEDIA_ATTR_S* pstMediaAttr, VO_INTF_SYNC_E eIntfSync) {
    pstMediaAttr->bRunning.store(0);
    int32_t s32Ret = FAKE_Call("MAIN_Media_VO_Rebuild", "%u", eIntfSync);
    pstMediaAttr->stVoAttr.eIntfSync = eIntfSync;
    pstMediaAttr->bRunning.store(1);
    return s32Ret;
}

int MAIN_Media_ShowStream(MAIN_MEDIA_ATTR_S*) {
    g_bOsdShow.store(0);
    return FAKE_Call("MAIN_Media_ShowStream");
}

// The parts of the no-signal screen that the loop's tests see: the rebuild to
// the default timing, the no-HDCP output rule for a sink without HDCP and the
// shown flag (picture and overlay are not drawn here).
int MAIN_ShowNoSignal(MAIN_MEDIA_ATTR_S* pstMediaAttr) {
    if (g_bOsdShow.load()) return 0;
    int32_t s32Ret = FAKE_Call("MAIN_ShowNoSignal");
    if (pstMediaAttr->stVoAttr.eIntfSync != MEDIA_INTF_SYNC_DEFAULT) {
        pstMediaAttr->stVoAttr.eIntfSync = MEDIA_INTF_SYNC_DEFAULT;
        MAIN_Media_VO_Rebuild(pstMediaAttr, MEDIA_INTF_SYNC_DEFAULT);
    }
    if (g_u8SinkHdcpVersion.load() == 0) {
        MAIN_OutputHdcpNone();
        MAIN_OutputOpen();
    }
    g_bOsdShow.store(1);
    return s32Ret;
}
