// Host stand-ins of the core's network glue, for the core's own tests: the
// network defaults, the interface set-up, the network-change thread and the
// DHCP lease callback. Each records its call in the shared call log and
// answers with its scripted result; none starts a thread or touches an
// interface.
#include <cstdio>

#include "tests/support/call_log.h"
#include "app/main_server.h"

int MAIN_SetNetWork_start(void) { return FAKE_Call("MAIN_SetNetWork_start"); }
void MAIN_SetNetWork_stop(void) {}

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
