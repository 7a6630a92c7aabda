// Interface utilities: read and change one Ethernet interface's IPv4
// configuration (address, mask, default route, hardware address, carrier).
// Every function returns 0 on success and -1 on failure and prints a line on
// failure. Address texts are dotted IPv4, at most 31 characters; the text
// buffers the getters fill hold at least 32 bytes. Changes are refused in the
// machine's own network namespace on the host (PLAT_NetGuard).
#ifndef RX_NET_NETUTIL_H
#define RX_NET_NETUTIL_H

#include <cstddef>
#include <cstdint>

// 0 for "eth0" and "lo", 1 for "eth1", 2 for "eth2", else -1.
int NetCheckEthName(const char* pszEthName);

int NetGetLocalIp(const char* pszEthName, char* pszIp);
int NetSetLocalIp(const char* pszEthName, const char* pszIp);
int NetGetMac(const char* pszEthName, char* pszMac);
// pszMac must be six lower-case hex pairs separated by colons.
int NetSetMac(const char* pszEthName, const char* pszMac);
int NetGetNetmask(const char* pszEthName, char* pszMask);
int NetSetNetmask(const char* pszEthName, const char* pszMask);
// Replaces the default route (and re-adds the interface's subnet route).
int NetSetGateway(const char* pszEthName, const char* pszGateway);
// The default route's gateway from "ip route" ("0.0.0.0" when there is none).
int NetGetGateway(const char* pszEthName, char* pszGateway);
// Reads "/sys/class/net/<name>/carrier" (root prefix): 1 when it holds 1.
int NetGetCarrier(const char* pszEthName, int32_t* ps32Carrier);
// Adds the route of the multicast range 224.0.0.0/224.0.0.0 through the
// interface ("route add -net 224.0.0.0 netmask 224.0.0.0 <name>"); the
// command's result.
int NetAddMulticastRoute(const char* pszEthName);

// Strict dotted IPv4: four decimal octets 0-255 without leading zeros and
// nothing after them.
// The address in network byte order; 0 / -1.
int NET_ParseDotted(const char* pszText, uint32_t* pu32Addr);
// A MAC text of six lower-case hex pairs with colons, nothing more: 1 / 0.
int NET_IsMacText(const char* pszMac);

#endif  // RX_NET_NETUTIL_H
