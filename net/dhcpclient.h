// The DHCP client object as the core sees it. Results 0 / -1.
#ifndef RX_NET_DHCPCLIENT_H
#define RX_NET_DHCPCLIENT_H

#include <cstdint>

// Addresses in network byte order.
typedef struct DHCPCLIENT_LEASE_S {
    uint32_t ip;
    uint32_t mask;
    uint32_t gateway;
    uint32_t dns0;
    uint32_t dns1;
} DHCPCLIENT_LEASE_S;

typedef struct DHCPCLIENT_S DHCPCLIENT_S;

// Event 1: a new lease.
typedef int32_t (*DHCPCLIENT_LEASE_FN)(int32_t s32Event, const DHCPCLIENT_LEASE_S* pstLease, void* pUser);

// New object in state 1, or NULL.
DHCPCLIENT_S* Dhcpclient_Init(const char* pszEthName);
int32_t Dhcpclient_Deinit(DHCPCLIENT_S* pstClient);
int32_t Dhcpclient_Switch(DHCPCLIENT_S* pstClient, int32_t s32Enable);
int32_t Dhcpclient_Attach(DHCPCLIENT_S* pstClient, DHCPCLIENT_LEASE_FN pfnLease, void* pUser);
int32_t Dhcpclient_Start(DHCPCLIENT_S* pstClient);
int32_t Dhcpclient_Stop(DHCPCLIENT_S* pstClient);

#endif  // RX_NET_DHCPCLIENT_H
