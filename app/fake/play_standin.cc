// Host stand-ins of the core's play glue for the core's own tests: the media
// send threads, the frame callbacks, the display rebuild and the no-signal
// screen. Each records its call in the shared call log and answers with its
// scripted result; none starts a thread.
#include <cstdio>
#include <cstring>

#include "tests/support/call_log.h"
#include "app/main_server.h"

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
