// Network glue of the core: the network record's defaults and the MAC rule,
// the interface set-up at start-up, the network-change thread that applies
// the control API's requests, the DHCP lease callback and the DHCP switch.
//
// Every interface change and every write or copy of the live address texts
// of MAIN_NET_ATTR_S happens under g_NetMutex.
#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/config.h"
#include "app/main_server.h"
#include "base/log.h"
#include "base/step.h"
#include "base/str_util.h"
#include "device/devctl.h"
#include "net/dhcpclient.h"
#include "net/netutil.h"
#include "platform/platform.h"

namespace {
// These ten characters cover three octets and the high digit of the fourth. MAIN_NetMacMake spells
// the same text in its format string, so the two must change together, or a MAC made here would be
// refused at the next start.
constexpr const char* kMacPrefix = "02:5e:a7:0";
constexpr uint32_t kTransportDefault = 3;

// Also tells whether g_tidSetNetWork holds a thread to join: start and stop both change it by
// exchange, so only the caller that flips it creates or joins.
std::atomic<int32_t> g_bSetNetWorkRunning{0};
pthread_t g_tidSetNetWork;

MAIN_NETSERVER_ATTR_S* NetServer(void) { return &g_stMainServerAttr.stNetServerAttr; }

// The size is fixed at 32, so a destination must hold 31 characters and the terminator; longer
// text is cut.
void Copy31(char* pszDst, const char* pszSrc) { rxstr::strlcpy(pszDst, pszSrc, 32); }
}  // namespace

// 1 when the MAC file's text (line end stripped) is kept: six lower-case hex
// pairs with colons, of the maker's prefix, not all zero.
int MAIN_NetMacKeep(const char* pszText) {
    char mac[48];
    // Works on a copy, so the caller's text keeps its line end; a null pointer counts as empty
    // text.
    rxstr::strlcpy(mac, pszText ? pszText : "", sizeof(mac));
    size_t n = strlen(mac);
    while (n > 0 && (mac[n - 1] == '\n' || mac[n - 1] == '\r')) mac[--n] = '\0';
    if (!NET_IsMacText(mac)) return 0;
    if (strncmp(mac, "00:00:00:00:00:00", 17) == 0) return 0;
    // Ten characters reach the fourth octet's high digit: "02:5e:a7:0c:12:34" is kept,
    // "02:5e:a7:1c:12:34" is not.
    return strncmp(mac, kMacPrefix, 10) == 0 ? 1 : 0;
}

// A new MAC of the maker's prefix (fourth octet 00 to 0f) into pszMac (48).
void MAIN_NetMacMake(char* pszMac) {
    struct timeval tv;
    PLAT_TimeOfDay(&tv);
    srand((unsigned)tv.tv_usec);
    uint32_t r1 = (uint32_t)rand(), r2 = (uint32_t)rand(), r3 = (uint32_t)rand(), r4 = (uint32_t)rand();
    // The casts to uint32_t make the products and the sum wrap; in plain int they could overflow,
    // which is undefined.
    uint32_t v = r1 * r2 + r3 * r4;
    LOG_TDBG("u32Vaule [0x%x]\n", v);
    // Uses the low 20 bits of v, lowest digit first: v = 0x12345 gives 5, then 0x34, then 0x12, so
    // "02:5e:a7:05:34:12".
    snprintf(pszMac, 48, "02:5e:a7:0%01x:%02x:%02x", v & 0xFu, (v >> 4) & 0xFFu, (v >> 12) & 0xFFu);
}

// Works in layers: built-in defaults go in first and stored settings replace them where they can
// be read, so a failed read still leaves a filled record. A missing MAC, user or transport type is
// also written back to the configuration.
int MAIN_Netserver_DefConifg(MAIN_NETSERVER_ATTR_S* pstNetServerAttr) {
    MAIN_NET_ATTR_S* pstNet = &pstNetServerAttr->stNetAttr;
    {
        // The block ends the lock before the rest of the function, which takes g_NetMutex again
        // for the stored addresses; the mutex is not recursive.
        std::lock_guard<std::mutex> lock(g_NetMutex);
        Copy31(pstNet->azEthName, "eth0");
        Copy31(pstNet->azIp, "192.168.10.11");
        Copy31(pstNet->azMask, "255.255.255.0");
        Copy31(pstNet->azGateway, "192.168.10.1");
        Copy31(pstNet->azDns0, "192.168.10.1");
        Copy31(pstNet->azDns1, "192.168.10.1");
    }

    // Zeroed so that strlen below finds a terminator even when the read fails without writing
    // anything.
    char mac[48] = {0};
    int bRead = Config_GetMac(mac, sizeof(mac)) == 0;
    size_t n = strlen(mac);
    while (n > 0 && (mac[n - 1] == '\n' || mac[n - 1] == '\r')) mac[--n] = '\0';
    // The new MAC is stored at once, so that the next start reads it back instead of making
    // another.
    if (!bRead || !MAIN_NetMacKeep(mac)) {
        MAIN_NetMacMake(mac);
        Config_SetMac(mac);
        LOG_TDBG("re set mac [%s]\n", mac);
    }
    LOG_TDBG("%s\n", mac);
    rxstr::strlcpy(pstNet->azMac, mac, sizeof(pstNet->azMac));

    MAIN_WEBSERVER_ATTR_S* pstWeb = &pstNetServerAttr->stWebserverAttr;
    pstWeb->bRunning = 0;
    pstWeb->s32Port = 80;
    rxstr::strlcpy(pstWeb->azConf, "/customer/webd.conf", sizeof(pstWeb->azConf));
    MAIN_RTSPCLIENT_ATTR_S* pstRtsp = &pstNetServerAttr->stRtspclientAttr;
    pstRtsp->bRunning = 0;
    pstRtsp->pstHandle = nullptr;
    MAIN_DEVSEARCH_ATTR_S* pstDev = &pstNetServerAttr->stDevsearchAttr;
    pstDev->bRunning = 0;
    pstDev->pstHandle = nullptr;
    pstDev->s32Port = 8002;
    Copy31(pstDev->azEthName, "eth0");
    Copy31(pstDev->azGroup, "239.255.255.250");
    MAIN_DHCPCLIENT_ATTR_S* pstDhcp = &pstNetServerAttr->stDhcpclientAttr;
    pstDhcp->bRunning = 0;
    pstDhcp->pstClient = nullptr;
    pstDhcp->s32Enable = 1;
    Copy31(pstDhcp->azEthName, "eth0");

    CONFIG_NETATTR_S stIni;
    memset(&stIni, 0, sizeof(stIni));
    if (Config_GetNetAttr(&stIni) == 0) {
        // Stored addresses count only with DHCP off; otherwise the defaults above stand until a
        // lease replaces them. Each text is judged alone: a good ip with a bad mask gives the
        // stored ip and 255.255.255.0.
        if (stIni.dhcp == 0) {
            // Only a target for the parser; the texts are copied, not the parsed number.
            uint32_t a;
            pstDhcp->s32Enable = 0;
            std::lock_guard<std::mutex> lock(g_NetMutex);
            // A stored text that is no address keeps the default.
            if (NET_ParseDotted(stIni.ip, &a) == 0) Copy31(pstNet->azIp, stIni.ip);
            if (NET_ParseDotted(stIni.mask, &a) == 0) Copy31(pstNet->azMask, stIni.mask);
            if (NET_ParseDotted(stIni.gateway, &a) == 0) Copy31(pstNet->azGateway, stIni.gateway);
        }
        // Outside the DHCP test, because the web port applies in both modes.
        pstWeb->s32Port = stIni.port;
    }

    for (int32_t i = 0; i < 2; ++i) {
        WEB_USER_S stUser;
        memset(&stUser, 0, sizeof(stUser));
        int s32Ret = Config_GetUser(&stUser, i);
        if (s32Ret == 0) {
            g_astWebUser[i] = stUser;
            printf("[%s]: user %d: %s\n", __FUNCTION__, i, stUser.username);
            continue;
        }
        // A result of -1 for either user resets both: if user 0 loads and user 1 returns -1, user
        // 0's loaded record is overwritten too. Other errors skip just that slot.
        if (s32Ret != -1) continue;
        for (int32_t j = 0; j < 2; ++j) {
            memset(&g_astWebUser[j], 0, sizeof(g_astWebUser[j]));
            rxstr::strlcpy(g_astWebUser[j].username, j == 0 ? "Admin" : "User", sizeof(g_astWebUser[j].username));
            rxstr::strlcpy(g_astWebUser[j].passwd, Config_DefaultPasswd(j), sizeof(g_astWebUser[j].passwd));
            printf("[%s]: default user %d: %s\n", __FUNCTION__, j, g_astWebUser[j].username);
        }
        Config_SetUser(&g_astWebUser[0], 0);
        Config_SetUser(&g_astWebUser[1], 1);
        break;
    }

    Config_GetDeviceName(g_azImageName);
    g_azImageName[sizeof(g_azImageName) - 1] = '\0';
    printf("g_azImageName=%s\n", g_azImageName);
    Config_GetVersion(g_azImageVersin, sizeof(g_azImageVersin));
    printf("g_azImageVersin=%s\n", g_azImageVersin);
    printf("sizeof(g_live_transport_type)=%d,sizeof(MI_S32)=%d\n", (int)sizeof(uint32_t), (int)sizeof(int32_t));

    uint32_t u32Type = 0;
    // A failed read and values such as 0 or 4 all lead to the default 3, which is then stored.
    if (Config_GetTransType(&u32Type) == 0 && u32Type >= 1 && u32Type <= 3) {
        g_live_transport_type.store(u32Type);
        printf("[%s]: g_live_transport_type=%d\n", __FUNCTION__, (int)u32Type);
    } else {
        u32Type = kTransportDefault;
        g_live_transport_type.store(u32Type);
        printf("[%s]: default,g_live_transport_type=%d\n", __FUNCTION__, (int)u32Type);
        Config_SetTransType(&u32Type);
    }
    return 0;
}

// Stops at the first failing step and leaves the earlier ones in force. The gateway comes after
// address and mask, since it has to be reachable through them. Takes g_NetMutex itself, so the
// caller must not hold it.
int MAIN_Net_Conifg(MAIN_NET_ATTR_S* pstNetAttr) {
    std::lock_guard<std::mutex> lock(g_NetMutex);
    if (NetSetMac(pstNetAttr->azEthName, pstNetAttr->azMac) != 0) {
        puts("set mac failed!");
        return -1;
    }
    if (NetSetLocalIp(pstNetAttr->azEthName, pstNetAttr->azIp) != 0) {
        puts("set ip failed!");
        return -1;
    }
    if (NetSetNetmask(pstNetAttr->azEthName, pstNetAttr->azMask) != 0) {
        puts("set mask failed!");
        return -1;
    }
    if (NetSetGateway(pstNetAttr->azEthName, pstNetAttr->azGateway) != 0) {
        puts("set gateway failed!");
        return -1;
    }
    NetAddMulticastRoute(pstNetAttr->azEthName);
    return 0;
}

int MAIN_Ip2Str(uint32_t u32Addr, char* pszOut) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&u32Addr);
    snprintf(pszOut, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return 0;
}

// ---------------------------------------------------------------------------
// DHCP lease callback and switch

namespace {
// 1 when the client that reported the lease has been switched off since
// (by the control API's network change or its PVT switch).
int DhcpSwitchedOff(const void* pUser) {
    // The callback's user pointer must be the DHCP record. Without a record or a client the answer
    // is 0, and the lease is applied.
    const MAIN_DHCPCLIENT_ATTR_S* pstDhcp = static_cast<const MAIN_DHCPCLIENT_ATTR_S*>(pUser);
    return pstDhcp != nullptr && pstDhcp->pstClient != nullptr && Dhcpclient_GetState(pstDhcp->pstClient) == 1;
}
}  // namespace

int32_t MAIN_Dhcpclient_LeaseProc(int32_t s32Event, const DHCPCLIENT_LEASE_S* pstLease, void* pUser) {
    if (s32Event != 1 || pstLease == nullptr) return 0;
    MAIN_NET_ATTR_S* pstNet = &NetServer()->stNetAttr;
    char ip[16], mask[16], gw[16];
    MAIN_Ip2Str(pstLease->ip, ip);
    MAIN_Ip2Str(pstLease->mask, mask);
    MAIN_Ip2Str(pstLease->gateway, gw);
    {
        // A lease equal to the live addresses ends here, before the state and the ready flag are
        // touched. The lock is dropped again so that the sleep below does not block other users of
        // the addresses.
        std::lock_guard<std::mutex> lock(g_NetMutex);
        if (strcmp(ip, pstNet->azIp) == 0 && strcmp(mask, pstNet->azMask) == 0 && strcmp(gw, pstNet->azGateway) == 0)
            return 0;
    }
    // DHCP switched off meanwhile: the static set-up the network-change
    // thread applies holds, a lease still on its way is dropped.
    if (DhcpSwitchedOff(pUser)) return 0;
    g_stMainServerAttr.enState.store(MAIN_STATE_IDLE);
    // The old value is kept for the case where the lease is dropped after the sleep.
    int32_t bWasReady = g_bNetReady.exchange(0);
    PLAT_SleepMs(500);
    {
        std::lock_guard<std::mutex> lock(g_NetMutex);
        // The client may have been switched off during the sleep, so the test is repeated with the
        // mutex held. The interface is still untouched here, so the earlier ready value can come
        // back.
        if (DhcpSwitchedOff(pUser)) {
            g_bNetReady.store(bWasReady);
            return 0;
        }
        if (NetSetLocalIp(pstNet->azEthName, ip) != 0) {
            puts("set ip failed!");
            return -1;
        }
        if (NetSetNetmask(pstNet->azEthName, mask) != 0) {
            puts("set mask failed!");
            return -1;
        }
        if (NetSetGateway(pstNet->azEthName, gw) != 0) {
            puts("set gateway failed!");
            return -1;
        }
        NetAddMulticastRoute(pstNet->azEthName);
        // The texts change only after the interface took all three values. After a failure the old
        // ones remain, so the same lease reported again is not mistaken for one already in force.
        Copy31(pstNet->azIp, ip);
        Copy31(pstNet->azMask, mask);
        Copy31(pstNet->azGateway, gw);
    }
    g_bNetReady.store(1);
    // Must stay outside the block above: drawing the box takes g_NetMutex for the address texts
    // and would deadlock if it were still held.
    if (g_bOsdShow.load() == 1) MAIN_ShowNoSignalOsd();
    return 0;
}

int MAIN_Dhcpclient_Switch(MAIN_DHCPCLIENT_ATTR_S* pstDhcpAttr, int32_t s32Enable) {
    if (!pstDhcpAttr->bRunning) return -1;
    if (RX_StepOut("Dhcpclient_Switch", Dhcpclient_Switch(pstDhcpAttr->pstClient, s32Enable)) != 0) return -1;
    // Recorded only after the client accepted the switch, so a failure leaves the old setting.
    pstDhcpAttr->s32Enable = s32Enable;
    return 0;
}

int MAIN_Dhcpclient_Stop(MAIN_DHCPCLIENT_ATTR_S* pstDhcpAttr) {
    // Stopping a client that is not running counts as success. If a step below fails, bRunning and
    // the handle stay as they are, so a later call can try again.
    if (!pstDhcpAttr->bRunning) return 0;
    if (RX_StepOut("Dhcpclient_Stop", Dhcpclient_Stop(pstDhcpAttr->pstClient)) != 0) return -1;
    if (RX_StepOut("Dhcpclient_Deinit", Dhcpclient_Deinit(pstDhcpAttr->pstClient)) != 0) return -1;
    pstDhcpAttr->pstClient = nullptr;
    pstDhcpAttr->bRunning = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Network-change thread

namespace {
// Sleep in short steps while the thread runs.
void NapRunning(uint32_t u32Ms) {
    while (u32Ms > 0 && g_bSetNetWorkRunning.load()) {
        // The last step is cut to what is left, so the unsigned count ends at 0: 50 ms runs as 20,
        // 20 and 10. A stop is noticed after about one step.
        uint32_t step = u32Ms > 20 ? 20 : u32Ms;
        PLAT_SleepMs(step);
        u32Ms -= step;
    }
}

// Hand the live addresses to the DHCP client, so a later lease is compared
// with what the interface carries.
void HandToDhcp(MAIN_NETSERVER_ATTR_S* pstNs) {
    DHCPCLIENT_S* pstClient = pstNs->stDhcpclientAttr.pstClient;
    uint32_t ip, mask, gw;
    std::lock_guard<std::mutex> lock(g_NetMutex);
    if (pstClient == nullptr) return;
    // A text that does not parse is skipped, and the client keeps its own value for that field.
    if (NET_ParseDotted(pstNs->stNetAttr.azIp, &ip) == 0) Dhcpclient_SetIp(pstClient, ip);
    if (NET_ParseDotted(pstNs->stNetAttr.azMask, &mask) == 0) Dhcpclient_SetMask(pstClient, mask);
    if (NET_ParseDotted(pstNs->stNetAttr.azGateway, &gw) == 0) Dhcpclient_SetGateway(pstClient, gw);
}

// One request; s32KnownPort is the web port known before it.
void TakeRequest(int32_t* ps32KnownPort) {
    MAIN_NETSERVER_ATTR_S* pstNs = NetServer();
    MAIN_NET_ATTR_S* pstNet = &pstNs->stNetAttr;
    int32_t s32Result = 0;  // the step whose failure keeps a stopped web server from the reboot
    if (g_enDHCP.load() == 1) {
        s32Result = MAIN_Dhcpclient_Switch(&pstNs->stDhcpclientAttr, 1);
        if (s32Result != 0) printf("MAIN_Dhcpclient_Switch failed with %#x!\n", s32Result);
    } else {
        s32Result = MAIN_Dhcpclient_Switch(&pstNs->stDhcpclientAttr, 0);
        if (s32Result != 0) printf("MAIN_Dhcpclient_Switch failed with %#x!\n", s32Result);
        // The exchange uses up the flag, so the addresses are set once per request; a request that
        // changes only the port leaves them alone. A failing step here is printed and the next one
        // still runs, unlike in MAIN_Net_Conifg.
        if (g_WebSetIP.exchange(0) == 1) {
            std::lock_guard<std::mutex> lock(g_NetMutex);
            if (NetSetLocalIp(pstNet->azEthName, pstNet->azIp) != 0) puts("set ip failed!");
            if (NetSetNetmask(pstNet->azEthName, pstNet->azMask) != 0) puts("set mask failed!");
            s32Result = NetSetGateway(pstNet->azEthName, pstNet->azGateway);
            if (s32Result != 0) puts("set gateway failed!");
        }
        {
            // Locked in its own block because HandToDhcp, called next, takes the same mutex.
            std::lock_guard<std::mutex> lock(g_NetMutex);
            NetAddMulticastRoute(pstNet->azEthName);
        }
        HandToDhcp(pstNs);
    }

    int bReboot = 0;
    MAIN_WEBSERVER_ATTR_S* pstWeb = &pstNs->stWebserverAttr;
    // A new port takes effect through a reboot. A running web server must stop first, and if that
    // fails there is no reboot; with none running, s32Result decides.
    if (pstWeb->s32Port != *ps32KnownPort) {
        PLAT_SleepMs(200);
        *ps32KnownPort = pstWeb->s32Port;
        if (pstWeb->bRunning) {
            if (MAIN_Webserver_Stop(pstWeb) != 0) {
                puts("MAIN_Webserver_Stop failed!");
            } else {
                PLAT_SleepMs(50);
                bReboot = 1;
            }
        } else if (s32Result != 0) {
            puts("MAIN_Webserver_Start failed!");
        } else {
            bReboot = 1;
        }
    }
    MAIN_CONFIG_Update();
    if (g_bOsdShow.load() == 1) MAIN_ShowNoSignalOsd();
    PLAT_SleepMs(20);
    // Comes last, so MAIN_CONFIG_Update has run before the device goes down.
    if (bReboot) {
        PLAT_SleepMs(200);
        WdtReboot();
    }
}
}  // namespace

void* SetNetWorkProc(void*) {
    pthread_setname_np(pthread_self(), "SetNetWork");
    printf("[%s]: start,1\n", "SetNetWorkProc");
    CONFIG_NETATTR_S stIni;
    memset(&stIni, 0, sizeof(stIni));
    int32_t s32KnownPort = 80;
    if (Config_GetNetAttr(&stIni) == 0) {
        g_enDHCP.store(stIni.dhcp != 0 ? 1 : 0);
        // Starts from the stored port, as the network record does, so the first request is not
        // taken for a port change; 80 is the default in both places.
        s32KnownPort = stIni.port;
    } else {
        g_enDHCP.store(1);
    }
    // Requests wait until the web server flag is 1, looked at about once a second; a stop also
    // ends the wait.
    while (g_bSetNetWorkRunning.load()) {
        printf("[%s]: g_bWebServerStart=%d\n", "SetNetWorkProc", (int)g_bWebServerStart.load());
        if (g_bWebServerStart.load() == 1) break;
        NapRunning(1000);
    }
    printf("[%s]: start,2\n", "SetNetWorkProc");
    while (g_bSetNetWorkRunning.load()) {
        // Reads and clears in one step, so a request raised while TakeRequest works is handled in
        // the next pass. Several raised in that time become one.
        if (g_bSetNetWork.exchange(0) == 0) {
            PLAT_SleepMs(20);
            continue;
        }
        TakeRequest(&s32KnownPort);
    }
    return nullptr;
}

int MAIN_SetNetWork_start(void) {
    // Set before the thread exists, because its loops end as soon as they read 0. A second start
    // finds 1 and returns success.
    if (g_bSetNetWorkRunning.exchange(1)) return 0;
    int s32Ret = pthread_create(&g_tidSetNetWork, nullptr, SetNetWorkProc, nullptr);
    if (s32Ret != 0) {
        // Cleared so that a later start can try again and stop does not join a thread that was
        // never created.
        g_bSetNetWorkRunning.store(0);
        printf("pthread_create err! s32Ret=%#x\n", s32Ret);
        printf("MAIN_SetNetWork_start failed with %#x!\n", s32Ret);
        return -1;
    }
    return 0;
}

void MAIN_SetNetWork_stop(void) {
    // The join waits for a request in progress, which may need g_NetMutex, so the caller must not
    // hold that mutex.
    if (g_bSetNetWorkRunning.exchange(0)) pthread_join(g_tidSetNetWork, nullptr);
}
