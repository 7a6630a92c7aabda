// The discovery client as the core sees it: the transmitter's reply record
// and the client operations (query, data send). Results 0 / -1 (-2: the
// local port cannot be bound).
#ifndef RX_NET_DEVSEARCH_CLIENT_H
#define RX_NET_DEVSEARCH_CLIENT_H

#include <cstdint>

// The transmitter's discovery reply (236 bytes).
typedef struct DEVSEARCH_RESPONSE_S {
    char Product[128];
    char Type[32];
    char Ip[32];      // transmitter address, dotted
    char Stream[32];  // last element of the stream URL
    int32_t Enable;   // non-zero: the stream is online
    uint32_t VSyn;    // bits 0-15 timing index, bits 16-31 source HDCP mode
    int32_t ASyn;     // audio sync, carried only
} DEVSEARCH_RESPONSE_S;
static_assert(sizeof(DEVSEARCH_RESPONSE_S) == 236, "discovery reply record is 236 bytes");

typedef struct DEVSEARCH_CLIENT_S DEVSEARCH_CLIENT_S;

int32_t devsearch_client_init(DEVSEARCH_CLIENT_S** ppstHandle, const char* pszEthName, const char* pszProduct,
                              const char* pszType, const char* pszGroup, uint32_t u32Port);
int32_t devsearch_server_deinit(DEVSEARCH_CLIENT_S* pstHandle);
// 0 when a matching reply was stored in pstResponse.
int32_t devsearch_client_discover(DEVSEARCH_CLIENT_S* pstHandle, DEVSEARCH_RESPONSE_S* pstResponse,
                                  int32_t s32TimeoutMs);
// Bytes sent, -1 or -2.
int32_t devsearch_client_senddata(DEVSEARCH_CLIENT_S* pstHandle, const char* pszHost, const void* pData,
                                  int32_t s32Len);

#endif  // RX_NET_DEVSEARCH_CLIENT_H
