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
// Clears running and joins the thread; ends our udhcpc. Returns within 300 ms.
int32_t Dhcpclient_Stop(DHCPCLIENT_S* pstClient);
// Overwrite one address of the stored lease (network byte order).
int32_t Dhcpclient_SetIp(DHCPCLIENT_S* pstClient, uint32_t u32Addr);
int32_t Dhcpclient_SetMask(DHCPCLIENT_S* pstClient, uint32_t u32Addr);
int32_t Dhcpclient_SetGateway(DHCPCLIENT_S* pstClient, uint32_t u32Addr);

// The stored lease (the last one reported or set). 0 / -1.
int32_t Dhcpclient_GetLease(DHCPCLIENT_S* pstClient, DHCPCLIENT_LEASE_S* pstLease);

// The transmitter found by discovery, as the bound client checks it: 1 with
// its dotted address in pszIp (32 bytes) while a valid reply is held, else 0.
typedef int32_t (*DHCPCLIENT_PEER_FN)(char* pszIp, void* pUser);
int32_t Dhcpclient_AttachPeer(DHCPCLIENT_S* pstClient, DHCPCLIENT_PEER_FN pfnPeer, void* pUser);

// Client state: 1 off, 2 waiting for the link, 3 running udhcpc, 4 bound; -1
// for no client.
int32_t Dhcpclient_GetState(const DHCPCLIENT_S* pstClient);

// Readers of udhcpc's output and of the lease file (0 / -1).
// The lease duration a line of udhcpc's output gives, or -1 when it gives none.
int32_t Dhcpclient_LineLeaseSecs(const char* pszLine);
// The lease file's text (first 511 bytes) into a lease.
int32_t Dhcpclient_ParseLease(const char* pszText, DHCPCLIENT_LEASE_S* pstLease);

#endif  // RX_NET_DHCPCLIENT_H
