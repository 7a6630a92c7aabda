// Interface utilities over the socket ioctls, the command runner and the
// carrier file (see netutil.h).
#include "net/netutil.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/str_util.h"
#include "platform/platform.h"

namespace {
// The interface name and the socket a request uses; the socket is closed when
// the record goes out of scope, on every path.
struct IfReq {
    // Stays -1 when the socket cannot be created; the constructor reports nothing, so each user
    // checks it before the ioctl.
    int fd = -1;
    struct ifreq ifr;
    explicit IfReq(const char* pszEthName) {
        memset(&ifr, 0, sizeof(ifr));
        rxstr::strlcpy(ifr.ifr_name, pszEthName, sizeof(ifr.ifr_name));  // 15 characters at most
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ~IfReq() {
        if (fd >= 0) close(fd);
    }
    IfReq(const IfReq&) = delete;
    IfReq& operator=(const IfReq&) = delete;
};

int CheckName(const char* pszEthName) {
    if (NetCheckEthName(pszEthName) < 0) {
        printf("pEthName(%s) failed!\n", pszEthName ? pszEthName : "(null)");
        return -1;
    }
    return 0;
}

// The address is already in network byte order and is stored unchanged. The struct is built
// separately and copied, which avoids writing a sockaddr through a pointer of another type.
void SetSin(struct sockaddr* pAddr, uint32_t u32Addr) {
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = u32Addr;
    memcpy(pAddr, &sin, sizeof(sin));
}

uint32_t GetSin(const struct sockaddr* pAddr) {
    struct sockaddr_in sin;
    memcpy(&sin, pAddr, sizeof(sin));
    return sin.sin_addr.s_addr;
}

// The buffers given to NetGetLocalIp and NetGetNetmask end up here, so they must have the 32 bytes
// claimed in this call.
void Dotted(uint32_t u32Addr, char* pszOut) {
    struct in_addr a;
    a.s_addr = u32Addr;
    inet_ntop(AF_INET, &a, pszOut, 32);
}

// The address read by one SIOCGIF* request into pszOut.
int GetAddr(const char* pszEthName, unsigned long ulReq, char* pszOut) {
    // The name is not checked here; callers run CheckName first. A result of -1 means no socket
    // and is already printed, while -2 means the request was refused and leaves the message to the
    // caller.
    IfReq r(pszEthName);
    if (r.fd < 0) {
        puts("socket create failed!");
        return -1;
    }
    if (ioctl(r.fd, ulReq, &r.ifr) < 0) return -2;
    Dotted(GetSin(ulReq == SIOCGIFNETMASK ? &r.ifr.ifr_netmask : &r.ifr.ifr_addr), pszOut);
    return 0;
}

// One route request: destination, genmask, gateway (0: none), flags.
int Route(int fd, unsigned long ulReq, const char* pszEthName, uint32_t u32Dst, uint32_t u32Mask, uint32_t u32Gw,
          unsigned short u16Flags) {
    struct rtentry rt;
    memset(&rt, 0, sizeof(rt));
    char dev[IFNAMSIZ];
    // rt_dev takes a non-const pointer, hence the copy. It only has to live until ioctl returns.
    rxstr::strlcpy(dev, pszEthName, sizeof(dev));
    SetSin(&rt.rt_dst, u32Dst);
    SetSin(&rt.rt_genmask, u32Mask);
    SetSin(&rt.rt_gateway, u32Gw);
    rt.rt_flags = u16Flags;
    rt.rt_metric = 0;
    rt.rt_dev = dev;
    return ioctl(fd, ulReq, &rt);
}
}  // namespace

int NET_ParseDotted(const char* pszText, uint32_t* pu32Addr) {
    if (pszText == nullptr) return -1;
    uint32_t au32[4];
    const char* p = pszText;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p != '.') return -1;
            ++p;
        }
        if (*p < '0' || *p > '9') return -1;
        if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') return -1;  // "010": octal to inet_addr
        uint32_t v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10u + (uint32_t)(*p - '0');
            // Checked after each digit, so v cannot overflow: "300" is refused at its third digit.
            if (++digits > 3 || v > 255u) return -1;
            ++p;
        }
        au32[i] = v;
    }
    if (*p != '\0') return -1;
    uint8_t b[4] = {(uint8_t)au32[0], (uint8_t)au32[1], (uint8_t)au32[2], (uint8_t)au32[3]};
    // The bytes are stored in the order of the text, which is network byte order on any host.
    memcpy(pu32Addr, b, 4);
    return 0;
}

// Six pairs and five colons make 17 characters, with the colons at indexes 2, 5, 8, 11 and 14.
// Only lower-case hex is accepted, the form NetGetMac prints.
int NET_IsMacText(const char* pszMac) {
    if (pszMac == nullptr || strlen(pszMac) != 17) return 0;
    for (int i = 0; i < 17; ++i) {
        char c = pszMac[i];
        if (i % 3 == 2) {
            if (c != ':') return 0;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return 0;
        }
    }
    return 1;
}

int NetCheckEthName(const char* pszEthName) {
    if (pszEthName == nullptr) {
        puts("pEthName == NULL!");
        return -1;
    }
    // The result is an index as well as a verdict: eth0 and lo give 0, eth1 gives 1, eth2 gives 2.
    // Callers must therefore test for a negative value, as CheckName does, and not for non-zero.
    if (strcmp(pszEthName, "eth0") == 0 || strcmp(pszEthName, "lo") == 0) return 0;
    if (strcmp(pszEthName, "eth1") == 0) return 1;
    if (strcmp(pszEthName, "eth2") == 0) return 2;
    printf("Not Support Device %s\n", pszEthName);
    return -1;
}

int NetGetLocalIp(const char* pszEthName, char* pszIp) {
    if (CheckName(pszEthName) != 0 || pszIp == nullptr) return -1;
    int rc = GetAddr(pszEthName, SIOCGIFADDR, pszIp);
    if (rc == -2) puts("SIOCGIFADDR Failed!");
    if (rc != 0) return -1;
    printf("local ip:%s \n", pszIp);
    return 0;
}

int NetSetLocalIp(const char* pszEthName, const char* pszIp) {
    if (CheckName(pszEthName) != 0 || pszIp == nullptr) return -1;
    uint32_t u32Addr;
    // The text is parsed before the guard and the socket, so a bad address changes nothing.
    if (NET_ParseDotted(pszIp, &u32Addr) != 0) {
        printf("ip:%s is no address\n", pszIp);
        return -1;
    }
    if (PLAT_NetGuard("interface address change") != 0) return -1;
    IfReq r(pszEthName);
    if (r.fd < 0) {
        printf("socket create failse...SetLocalIp! sock_set_ip=%d\n", r.fd);
        return -1;
    }
    SetSin(&r.ifr.ifr_addr, u32Addr);
    if (ioctl(r.fd, SIOCSIFADDR, &r.ifr) < 0) {
        perror("Not setup interface");
        return -1;
    }
    // The current flags are read first because SIOCSIFFLAGS replaces the whole set; writing only
    // the new bits would clear the others. The request fields share a union, so this overwrites
    // the address but keeps the name.
    if (ioctl(r.fd, SIOCGIFFLAGS, &r.ifr) < 0) {
        perror("SIOCGIFFLAGS");
        return -1;
    }
    r.ifr.ifr_flags |= IFF_UP | IFF_RUNNING | IFF_ALLMULTI;
    if (ioctl(r.fd, SIOCSIFFLAGS, &r.ifr) < 0) {
        perror("SIOCSIFFLAGS");
        return -1;
    }
    return 0;
}

int NetGetMac(const char* pszEthName, char* pszMac) {
    if (CheckName(pszEthName) != 0 || pszMac == nullptr) return -1;
    IfReq r(pszEthName);
    if (r.fd < 0) {
        puts("create socket falise...mac");
        return -1;
    }
    if (ioctl(r.fd, SIOCGIFHWADDR, &r.ifr) < 0) {
        puts("mac ioctl error");
        return -1;
    }
    // Unsigned bytes matter for the %02x format: a signed 0xff would be widened and printed as
    // ffffffff.
    const unsigned char* m = (const unsigned char*)r.ifr.ifr_hwaddr.sa_data;
    // The size of 18 is the 17 characters plus the NUL, so pszMac needs at least that much room.
    snprintf(pszMac, 18, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    printf("local mac:%s \n", pszMac);
    return 0;
}

// Down, new hardware address, up. The down and up results are not examined;
// a refused address change is a failure (the interface is still brought up).
int NetSetMac(const char* pszEthName, const char* pszMac) {
    if (CheckName(pszEthName) != 0) return -1;
    if (!NET_IsMacText(pszMac)) {
        printf("mac:%s is no MAC address\n", pszMac ? pszMac : "(null)");
        return -1;
    }
    if (PLAT_NetGuard("hardware address change") != 0) return -1;
    // Many drivers refuse a new hardware address while the interface is up. Only a negative
    // result, a command that could not be run, stops here; other results are ignored.
    if (PLAT_RunCmd({"ifconfig", pszEthName, "down"}) < 0) {
        puts("popen error");
        return -1;
    }
    int rcHw = PLAT_RunCmd({"ifconfig", pszEthName, "hw", "ether", pszMac});
    // Run before rcHw is looked at, so that a failed address change does not leave the interface
    // down.
    int rcUp = PLAT_RunCmd({"ifconfig", pszEthName, "up"});
    if (rcHw < 0 || rcUp < 0) {
        puts("popen error");
        return -1;
    }
    if (rcHw != 0) {
        printf("ifconfig %s hw ether %s failed with %d\n", pszEthName, pszMac, rcHw);
        return -1;
    }
    return 0;
}

int NetGetNetmask(const char* pszEthName, char* pszMask) {
    if (CheckName(pszEthName) != 0 || pszMask == nullptr) return -1;
    int rc = GetAddr(pszEthName, SIOCGIFNETMASK, pszMask);
    if (rc == -2) perror("SIOCGIFNETMASK");
    if (rc != 0) return -1;
    printf("local netmask:%s\n", pszMask);
    return 0;
}

int NetSetNetmask(const char* pszEthName, const char* pszMask) {
    if (CheckName(pszEthName) != 0 || pszMask == nullptr) return -1;
    uint32_t u32Mask;
    if (NET_ParseDotted(pszMask, &u32Mask) != 0) {
        printf("mask:%s is no address\n", pszMask);
        return -1;
    }
    if (PLAT_NetGuard("interface netmask change") != 0) return -1;
    IfReq r(pszEthName);
    if (r.fd < 0) {
        puts("Not create network socket connect");
        return -1;
    }
    // Only the mask is set here. The kernel keeps it with the interface's address, so the address
    // has to be set first.
    SetSin(&r.ifr.ifr_netmask, u32Mask);
    if (ioctl(r.fd, SIOCSIFNETMASK, &r.ifr) < 0) {
        perror("sock_netmask ioctl error");
        return -1;
    }
    return 0;
}

int NetSetGateway(const char* pszEthName, const char* pszGateway) {
    if (CheckName(pszEthName) != 0 || pszGateway == nullptr) return -1;
    uint32_t u32Gw;
    if (NET_ParseDotted(pszGateway, &u32Gw) != 0) {
        printf("gateway:%s is no address\n", pszGateway);
        return -1;
    }
    if (PLAT_NetGuard("default route change") != 0) return -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        puts("Not create network socket connect");
        return -1;
    }
    const unsigned short kGwFlags = RTF_UP | RTF_GATEWAY | RTF_MODIFIED;
    // The old default route goes first. The result is ignored because there may be none to delete.
    Route(fd, SIOCDELRT, pszEthName, 0, 0, 0, kGwFlags);
    char azIp[32], azMask[32];
    uint32_t u32Ip, u32Mask;
    // The subnet route is derived from the address and mask the interface has now, so both must be
    // set before the gateway.
    if (NetGetLocalIp(pszEthName, azIp) != 0 || NetGetNetmask(pszEthName, azMask) != 0 ||
        NET_ParseDotted(azIp, &u32Ip) != 0 || NET_ParseDotted(azMask, &u32Mask) != 0) {
        puts("Get Default Gateway Error");
        close(fd);
        return -1;
    }
    Route(fd, SIOCDELRT, pszEthName, u32Ip & u32Mask, u32Mask, 0, RTF_UP | RTF_MODIFIED);
    int rc = Route(fd, SIOCADDRT, pszEthName, u32Ip & u32Mask, u32Mask, 0, RTF_UP | RTF_MODIFIED);
    // The default route comes last because the kernel accepts a gateway only when it is already
    // reachable, which the subnet route provides.
    if (rc == 0) rc = Route(fd, SIOCADDRT, pszEthName, 0, 0, u32Gw, kGwFlags);
    close(fd);
    if (rc != 0) {
        perror("SetGateWay SIOCADDRT Failed");
        return -1;
    }
    return 0;
}

int NetGetGateway(const char*, char* pszGateway) {
    if (pszGateway == nullptr) return -1;
    PLAT_CMD_RESULT_S r;
    if (PLAT_RunCmd({"ip", "route"}, &r) < 0) {
        puts("popen error");
        return -1;
    }
    // pszGateway must hold 32 bytes, here and for the copy in the loop.
    rxstr::strlcpy(pszGateway, "0.0.0.0", 32);
    size_t pos = 0;
    while (pos < r.strOut.size()) {
        size_t end = r.strOut.find('\n', pos);
        if (end == std::string::npos) end = r.strOut.size();
        // Longer lines are cut to 511 characters, but pos still moves past the whole line, so the
        // remainder is not read as a new one.
        std::string line = r.strOut.substr(pos, end - pos > 511 ? 511 : end - pos);
        pos = end + 1;
        char word[3][32];
        if (sscanf(line.c_str(), "%31s %31s %31s", word[0], word[1], word[2]) == 3 && strcmp(word[0], "default") == 0) {
            rxstr::strlcpy(pszGateway, word[2], 32);
            break;
        }
    }
    printf("default gateway:%s\n", pszGateway);
    return 0;
}

int NetGetCarrier(const char* pszEthName, int32_t* ps32Carrier) {
    if (CheckName(pszEthName) != 0 || ps32Carrier == nullptr) return -1;
    char path[64];
    snprintf(path, sizeof(path), "/sys/class/net/%s/carrier", pszEthName);
    FILE* f = PLAT_Fopen(path, "re");
    if (f == nullptr) {
        printf("open %s error\n", path);
        return -1;
    }
    char line[32];
    char* got = fgets(line, sizeof(line), f);
    fclose(f);
    // The kernel refuses to read the carrier of an interface that is down, so the open can succeed
    // and the read fail. The output is then 0 along with -1, whereas a failed open leaves it
    // untouched.
    if (got == nullptr) {
        *ps32Carrier = 0;
        return -1;
    }
    *ps32Carrier = (strtol(line, nullptr, 10) == 1) ? 1 : 0;
    return 0;
}

int NetAddMulticastRoute(const char* pszEthName) {
    if (CheckName(pszEthName) != 0) return -1;
    if (PLAT_NetGuard("multicast route") != 0) return -1;
    return PLAT_RunCmd({"route", "add", "-net", "224.0.0.0", "netmask", "224.0.0.0", pszEthName});
}
