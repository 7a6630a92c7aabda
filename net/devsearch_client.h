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
// Sends one DATA message with the payload to the group; bytes sent, -1 (also
// for a message that does not fit 4096 bytes) or -2.
int32_t devsearch_client_senddata(DEVSEARCH_CLIENT_S* pstHandle, const char* pszHost, const void* pData,
                                  int32_t s32Len);

// The interface's IPv4 address as dotted text into pszAddr (32 bytes).
int32_t devsearch_get_ifaddr(const char* pszEthName, char* pszAddr);
// Field rule: the value after the first occurrence of pszName and one
// separator character, up to the CR LF that follows; cut to s32Size - 1.
int32_t devsearch_get_field(const char* pszText, const char* pszName, char* pszValue, int32_t s32Size);
// Operations of the client API that do nothing (nothing calls them).
int32_t devsearch_client_start(void);
int32_t devsearch_client_stop(void);

// The acceptance rule of a reply datagram (s32Len bytes) from u32SrcAddr
// (network byte order) for a client whose product text is pszProduct: 0 and
// the reply in pstOut when it matches, else -1 with pstOut untouched.
int32_t devsearch_parse_reply(const char* pData, int32_t s32Len, uint32_t u32SrcAddr, const char* pszProduct,
                              DEVSEARCH_RESPONSE_S* pstOut);

#endif  // RX_NET_DEVSEARCH_CLIENT_H
