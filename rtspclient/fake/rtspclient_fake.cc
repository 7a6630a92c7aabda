// Host stand-in of the stream client (see rtspclient_fake.h).
#include "rtspclient/fake/rtspclient_fake.h"

#include <mutex>

#include "tests/support/call_log.h"

// Stands in for the stream client with one shared record and a count of live streams, both guarded
// by one mutex. Start stores the caller's callbacks and raises the count, stop lowers it, and each
// asks FAKE_Call first for its scripted result. The query functions read the count, and a test
// raises a state through the stored callback.
struct RTSP_CLIENT_APP_S {
    RTSP_CLIENT_CALLBACK_S stCallback;
};

namespace {
std::mutex g_mutex;
RTSP_CLIENT_APP_S g_stApp;
int g_s32Live = 0;  // started and not stopped
}  // namespace

int32_t RTSPCLIENT_LiveStreamStart(RTSP_CLIENT_APP_S** ppstApp, const char* pszUrl, uint32_t u32Transport,
                                   uint32_t u32Arg, const RTSP_CLIENT_CALLBACK_S* pstCallback) {
    int32_t s32Ret = FAKE_Call("RTSPCLIENT_LiveStreamStart", "%s,%u,%u", pszUrl ? pszUrl : "(null)", u32Transport,
                               u32Arg);
    if (s32Ret != 0 || ppstApp == nullptr || pstCallback == nullptr) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stApp.stCallback = *pstCallback;
    ++g_s32Live;
    *ppstApp = &g_stApp;
    return 0;
}

int32_t RTSPCLIENT_LiveStreamStop(RTSP_CLIENT_APP_S*) {
    int32_t s32Ret = FAKE_Call("RTSPCLIENT_LiveStreamStop");
    if (s32Ret != 0) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_s32Live > 0) --g_s32Live;
    return 0;
}

int FAKE_RtspRunning(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_s32Live > 0;
}

int FAKE_RtspLive(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_s32Live;
}

int32_t FAKE_RtspRaiseState(int32_t s32State) {
    const RTSP_CLIENT_CALLBACK_S* pstCb;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_s32Live == 0 || g_stApp.stCallback.onState == nullptr) return 0;
        pstCb = &g_stApp.stCallback;
    }
    // Called with the mutex released: it is not recursive, so a callback that stops the stream
    // would otherwise deadlock. The pointer stays valid because g_stApp is static.
    return pstCb->onState(pstCb, s32State);
}

void FAKE_RtspReset(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stApp = RTSP_CLIENT_APP_S{};
    g_s32Live = 0;
}
