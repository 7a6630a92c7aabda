// Host stand-ins of the discovery, DHCP and HTTP clients: every call is
// recorded in the shared call log and answered with a scripted result; the
// discovery query hands out scripted replies.
#ifndef RX_NET_FAKE_NET_FAKE_H
#define RX_NET_FAKE_NET_FAKE_H

#include <cstdint>
#include <string>
#include <vector>

#include "net/devsearch_client.h"
#include "net/dhcpclient.h"
#include "net/httpclient.h"

// Queue one answer of devsearch_client_discover: its result and, for 0, the
// reply copied out. With the queue empty the query fails (-1).
void FAKE_DevsearchPushReply(int32_t s32Result, const DEVSEARCH_RESPONSE_S* pstReply);
// The same answer for every query once the queue is empty (NULL: fail).
void FAKE_DevsearchSetDefaultReply(const DEVSEARCH_RESPONSE_S* pstReply);
// Raise the attached lease callback (0 when none attached).
int32_t FAKE_DhcpRaiseLease(int32_t s32Event, const DHCPCLIENT_LEASE_S* pstLease);
// Ask the attached peer hook for the transmitter's address, as the bound
// client does on its own thread (0 when none attached or none known).
int32_t FAKE_DhcpAskPeer(char* pszIp);
void FAKE_NetReset(void);
void FAKE_DevsearchReset(void);
void FAKE_DhcpReset(void);
// Payloads handed to devsearch_client_senddata, in order.
std::vector<std::vector<uint8_t>> FAKE_DevsearchSentData(void);
// Bodies handed to HttpClient_BuildPost (host, path and body), in order; the
// stand-in's connect gives a descriptor on /dev/null.
typedef struct FAKE_HTTP_POST_S {
    std::string strHost;
    std::string strPath;
    std::vector<uint8_t> body;
} FAKE_HTTP_POST_S;
std::vector<FAKE_HTTP_POST_S> FAKE_HttpPosts(void);

#endif  // RX_NET_FAKE_NET_FAKE_H
