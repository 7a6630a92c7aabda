// Host stand-in of the DHCP client (see net_fake.h).
#include <mutex>

#include "tests/support/call_log.h"
#include "net/fake/net_fake.h"

// A single static client object keeps the lease and peer hooks that the code under test attaches,
// and FAKE_DhcpRaiseLease and FAKE_DhcpAskPeer let a test fire them on its own thread. No DHCP
// work or thread runs behind it. The hooks are guarded by g_mutex and persist until FAKE_DhcpReset
// clears them.
struct DHCPCLIENT_S {
    DHCPCLIENT_LEASE_FN pfnLease;
    void* pUser;
    DHCPCLIENT_PEER_FN pfnPeer;
    void* pPeerUser;
};

namespace {
std::mutex g_mutex;
DHCPCLIENT_S g_stDhcp;
}  // namespace

void FAKE_DhcpReset(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stDhcp = DHCPCLIENT_S{};
}

DHCPCLIENT_S* Dhcpclient_Init(const char* pszEthName) {
    if (FAKE_Call("Dhcpclient_Init", "%s", pszEthName) != 0) return nullptr;
    return &g_stDhcp;
}
int32_t Dhcpclient_Deinit(DHCPCLIENT_S*) { return FAKE_Call("Dhcpclient_Deinit"); }
int32_t Dhcpclient_Switch(DHCPCLIENT_S*, int32_t s32Enable) { return FAKE_Call("Dhcpclient_Switch", "%d", s32Enable); }
int32_t Dhcpclient_Attach(DHCPCLIENT_S* pstClient, DHCPCLIENT_LEASE_FN pfnLease, void* pUser) {
    int32_t s32Ret = FAKE_Call("Dhcpclient_Attach");
    // A scripted failure leaves the earlier hook in place, so a later raise still reaches that
    // one.
    if (s32Ret == 0 && pstClient != nullptr) {
        std::lock_guard<std::mutex> lock(g_mutex);
        pstClient->pfnLease = pfnLease;
        pstClient->pUser = pUser;
    }
    return s32Ret;
}
int32_t Dhcpclient_Start(DHCPCLIENT_S*) { return FAKE_Call("Dhcpclient_Start"); }
int32_t Dhcpclient_Stop(DHCPCLIENT_S*) { return FAKE_Call("Dhcpclient_Stop"); }

int32_t FAKE_DhcpRaiseLease(int32_t s32Event, const DHCPCLIENT_LEASE_S* pstLease) {
    DHCPCLIENT_S c;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The hooks are copied under the lock and called after it is released. A callback may
        // therefore attach again or reset without deadlocking on this non-recursive mutex.
        c = g_stDhcp;
    }
    return c.pfnLease ? c.pfnLease(s32Event, pstLease, c.pUser) : 0;
}
// The three setters succeed without logging or storing the address, so tests cannot observe them
// here.
int32_t Dhcpclient_SetIp(DHCPCLIENT_S*, uint32_t) { return 0; }
int32_t Dhcpclient_SetMask(DHCPCLIENT_S*, uint32_t) { return 0; }
int32_t Dhcpclient_SetGateway(DHCPCLIENT_S*, uint32_t) { return 0; }
int32_t Dhcpclient_AttachPeer(DHCPCLIENT_S* pstClient, DHCPCLIENT_PEER_FN pfnPeer, void* pUser) {
    if (pstClient != nullptr) {
        std::lock_guard<std::mutex> lock(g_mutex);
        pstClient->pfnPeer = pfnPeer;
        pstClient->pPeerUser = pUser;
    }
    return 0;
}
int32_t FAKE_DhcpAskPeer(char* pszIp) {
    DHCPCLIENT_S c;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        c = g_stDhcp;
    }
    return c.pfnPeer ? c.pfnPeer(pszIp, c.pPeerUser) : 0;
}
// The state is fixed at 2, waiting for the link, and matches GetLease below, which has no lease to
// give and leaves the output untouched.
int32_t Dhcpclient_GetState(const DHCPCLIENT_S*) { return 2; }
int32_t Dhcpclient_GetLease(DHCPCLIENT_S*, DHCPCLIENT_LEASE_S*) { return -1; }
