// Host stand-ins of the discovery and HTTP clients (see net_fake.h).
#include "net/fake/net_fake.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>

#include "tests/support/call_log.h"

// Scripted replacements for the discovery and HTTP clients, which let a test choose each outcome
// and read back what was sent. Calls go to FAKE_Call, whose result decides success in most
// functions, while discovery takes its answers from a queue and then from an optional default.
// Sent payloads and POST bodies are collected as copies under one mutex, so test and worker
// threads can use them together. FAKE_DevsearchReset should run between tests, because this state
// is global.
struct DEVSEARCH_CLIENT_S {
    int32_t s32State;
};

namespace {
struct Reply {
    int32_t s32Result;
    DEVSEARCH_RESPONSE_S stReply;
};
std::mutex g_mutex;
std::deque<Reply> g_replies;
int g_bDefault = 0;
DEVSEARCH_RESPONSE_S g_stDefault;
DEVSEARCH_CLIENT_S g_stClient;
std::vector<std::vector<uint8_t>> g_sent;
std::vector<FAKE_HTTP_POST_S> g_posts;
}  // namespace

void FAKE_DevsearchPushReply(int32_t s32Result, const DEVSEARCH_RESPONSE_S* pstReply) {
    Reply r{s32Result, {}};
    // With no reply given, a result of 0 still succeeds and hands out a zeroed response.
    if (pstReply != nullptr) r.stReply = *pstReply;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_replies.push_back(r);
}

void FAKE_DevsearchSetDefaultReply(const DEVSEARCH_RESPONSE_S* pstReply) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A null reply only clears the flag; the old default stays stored but is no longer used.
    g_bDefault = pstReply != nullptr;
    if (pstReply != nullptr) g_stDefault = *pstReply;
}

void FAKE_DevsearchReset(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_replies.clear();
    g_bDefault = 0;
    g_sent.clear();
    g_posts.clear();
}

std::vector<std::vector<uint8_t>> FAKE_DevsearchSentData(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_sent;
}

std::vector<FAKE_HTTP_POST_S> FAKE_HttpPosts(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_posts;
}

int32_t devsearch_client_init(DEVSEARCH_CLIENT_S** ppstHandle, const char* pszEthName, const char* pszProduct,
                              const char* pszType, const char* pszGroup, uint32_t u32Port) {
    // The call is logged before the lock is taken, here and in the other functions, so g_mutex is
    // not held inside FAKE_Call.
    int32_t s32Ret = FAKE_Call("devsearch_client_init", "%s,%s,%s,%s,%u", pszEthName, pszProduct, pszType, pszGroup,
                               u32Port);
    if (s32Ret != 0) return -1;
    // Each successful init returns this same static object, so two handles are equal and share
    // their state. On failure *ppstHandle is left untouched.
    g_stClient.s32State = 2;
    *ppstHandle = &g_stClient;
    return 0;
}

int32_t devsearch_server_deinit(DEVSEARCH_CLIENT_S*) { return FAKE_Call("devsearch_server_deinit"); }

int32_t devsearch_client_discover(DEVSEARCH_CLIENT_S*, DEVSEARCH_RESPONSE_S* pstResponse, int32_t s32TimeoutMs) {
    // The result of FAKE_Call is dropped here: only the reply queue and the default decide what
    // discovery returns.
    FAKE_Call("devsearch_client_discover", "%d", s32TimeoutMs);
    std::lock_guard<std::mutex> lock(g_mutex);
    Reply r{-1, {}};
    if (!g_replies.empty()) {
        r = g_replies.front();
        g_replies.pop_front();
    } else if (g_bDefault) {
        r = Reply{0, g_stDefault};
    }
    // The output is written only on success, so after a failed query the caller's struct keeps its
    // earlier contents.
    if (r.s32Result == 0 && pstResponse != nullptr) *pstResponse = r.stReply;
    return r.s32Result;
}

int32_t devsearch_client_senddata(DEVSEARCH_CLIENT_S*, const char* pszHost, const void* pData, int32_t s32Len) {
    int32_t s32Ret = FAKE_Call("devsearch_client_senddata", "%s,%d", pszHost, s32Len);
    // The payload is kept even when the scripted result is a failure, so a test can still see what
    // was attempted.
    if (pData != nullptr && s32Len > 0) {
        const uint8_t* p = static_cast<const uint8_t*>(pData);
        std::lock_guard<std::mutex> lock(g_mutex);
        g_sent.emplace_back(p, p + s32Len);
    }
    // A scripted 0 is turned into the full length, as a complete send would report; other values
    // pass through.
    return s32Ret != 0 ? s32Ret : s32Len;
}

int32_t HttpClient_Connect(const char* pszIp, uint16_t u16Port) {
    if (FAKE_Call("HttpClient_Connect", "%s,%u", pszIp, (unsigned)u16Port) != 0) return -1;
    // A real descriptor lets the caller close the socket as usual without any network.
    return open("/dev/null", O_RDWR | O_CLOEXEC);
}

int32_t HttpClient_BuildPost(char* pszBuf, int32_t s32Size, const char* pszPath, const char* pszHost,
                             const void* pBody, int32_t s32BodyLen) {
    int32_t s32Ret = FAKE_Call("HttpClient_BuildPost", "%s,%s,%d", pszHost, pszPath, s32BodyLen);
    // A scripted failure or a bad length returns before the post is recorded, so g_posts holds
    // accepted requests only.
    if (s32Ret != 0 || pBody == nullptr || s32BodyLen < 1 || s32BodyLen > s32Size) return -1;
    const uint8_t* p = static_cast<const uint8_t*>(pBody);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_posts.push_back(FAKE_HTTP_POST_S{pszHost, pszPath, std::vector<uint8_t>(p, p + s32BodyLen)});
    }
    // Only the body goes into the buffer, without request line or headers, so a 20-byte body gives
    // a length of 20.
    memcpy(pszBuf, pBody, (size_t)s32BodyLen);
    return s32BodyLen;
}

int32_t HttpClient_Send(int32_t, const void*, int32_t s32Len, int32_t s32TimeoutS) {
    return FAKE_Call("HttpClient_Send", "%d,%d", s32Len, s32TimeoutS);
}

int32_t HttpClient_Recv(int32_t, void*, int32_t, int32_t) { return FAKE_Call("HttpClient_Recv"); }
