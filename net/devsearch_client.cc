// Discovery client: the SEARCH query to the multicast group and the check of
// the transmitter's reply, and the DATA messages (IR codes) to the group.
// Every query and data send opens, uses and closes its own socket.
#include "net/devsearch_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "base/str_util.h"
#include "net/netutil.h"
#include "platform/platform.h"

namespace {
// Finds a transmitter by multicast query and sends it data messages, with no thread and no socket
// kept between calls. Init makes a record holding the interface, group, port and identity texts,
// and deinit frees it. A query or a send first re-reads the interface address, then opens a socket
// bound to the discovery port, formats its text and sends it to the group. A query then joins the
// group and hands incoming datagrams to the reply parser until one is accepted or the deadline
// passes. Of the record, only the own address changes after init.
constexpr int32_t kStateReady = 2;
constexpr size_t kReplyMax = 511;  // a longer datagram is no reply
// Limit for the whole DATA message, header lines and payload together.
constexpr size_t kDataMax = 4096;
}  // namespace

struct DEVSEARCH_CLIENT_S {
    int32_t s32State;  // 2 ready
    char azProduct[128];
    char azType[32];
    char azEthName[32];
    char azOwnAddr[32];   // refreshed at every query and send, under mtxAddr
    char azGroup[32];
    // Serves both as the local port to bind and as the destination port at the group.
    uint32_t u32Port;
    // Guards azOwnAddr alone. The other fields are written by init before the handle is handed out
    // and only read afterwards, so they need no lock.
    std::mutex mtxAddr;
};

namespace {
// A socket closed when the record goes out of scope.
struct Sock {
    // -1 means there is nothing to close. Hand a Sock on by pointer, as OpenBound takes it: a copy
    // would close the same descriptor twice.
    int fd = -1;
    ~Sock() {
        if (fd >= 0) close(fd);
    }
};

int CheckState(const DEVSEARCH_CLIENT_S* c) {
    if (c == nullptr) return -1;
    if (c->s32State != kStateReady) {
        printf("client state(%d) err!\n", c->s32State);
        return -1;
    }
    return 0;
}

// Step 1 of a query or send: the interface address, read afresh into the
// record and into pszOwn (call-local, 32 bytes).
int RefreshAddr(DEVSEARCH_CLIENT_S* c, char* pszOwn) {
    // The one handle check for a query or send: both callers use the record's fields afterwards
    // without testing the pointer again.
    if (CheckState(c) != 0) return -1;
    char addr[32];
    if (devsearch_get_ifaddr(c->azEthName, addr) != 0) {
        printf("pEthName(%s) get ip err!\n", c->azEthName);
        return -1;
    }
    // Taken only after the address has been read, so no system call runs under the lock. The
    // caller formats its message from its own copy, which a parallel call cannot change halfway.
    std::lock_guard<std::mutex> lock(c->mtxAddr);
    rxstr::strlcpy(c->azOwnAddr, addr, sizeof(c->azOwnAddr));
    rxstr::strlcpy(pszOwn, addr, 32);
    return 0;
}

// Step 2: a UDP socket bound to any address and the discovery port.
// 0, -1, or -2 when the bind fails.
int OpenBound(Sock* s, uint32_t u32Port) {
    // Stored in the caller's Sock at once, so each failure return below leaves the closing to the
    // caller's scope.
    s->fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s->fd < 0) {
        perror("socket()");
        return -1;
    }
    int one = 1;
    // Must come before bind. It lets a query and a send overlap, each with its own socket on the
    // same port; without it the second bind would fail with -2.
    if (PLAT_SetSockOpt(s->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) < 0) {
        perror("Setting SO_REUSEADDR error");
        return -1;
    }
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons((uint16_t)u32Port);
    if (bind(s->fd, (struct sockaddr*)&a, sizeof(a)) < 0) {
        perror("bind()");
        return -2;
    }
    return 0;
}

int SendGroup(int fd, const char* pszGroup, uint32_t u32Port, const char* pData, size_t u32Len) {
    struct sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)u32Port);
    // A group text that is not a dotted IPv4 address ends here, before anything is sent.
    if (inet_pton(AF_INET, pszGroup, &to.sin_addr) != 1) return -1;
    ssize_t n = sendto(fd, pData, u32Len, 0, (struct sockaddr*)&to, sizeof(to));
    if (n < 0) {
        perror("sendto()");
        return -1;
    }
    return (int)n;
}

// atoi: leading blanks, optional sign, decimal digits (none gives 0); the
// value is held to the 32-bit range.
int64_t AtoI(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    int neg = 0;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // Once the limit is reached, further digits are skipped without growing v, so it cannot
        // overflow. "99999999999" stops at 9999999999 after ten digits and is then held to
        // 4294967295.
        if (v < (int64_t)UINT32_MAX) v = v * 10 + (*p - '0');
        ++p;
    }
    if (v > (int64_t)UINT32_MAX) v = UINT32_MAX;
    return neg ? -v : v;
}

int StreamNameOk(const char* s) {
    size_t n = strlen(s);
    // At most 31 characters, so that an accepted name fits the 32-byte Stream field with its
    // terminator.
    if (n < 1 || n > 31) return 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '~' || c == '-'))
            return 0;
    }
    return 1;
}

// Any control character, space or DEL: no text for a header line.
int HeaderTextOk(const char* s) {
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
    // count as control characters. An empty text passes.
    for (; *s; ++s)
        if ((unsigned char)*s <= ' ' || *s == 0x7f) return 0;
    return 1;
}
}  // namespace

int32_t devsearch_get_ifaddr(const char* pszEthName, char* pszAddr) {
    if (pszEthName == nullptr || pszAddr == nullptr) return -1;
    Sock s;
    // The socket is only a handle for the ioctl; no datagram is sent through it.
    s.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s.fd < 0) {
        puts("socket create failed!");
        return -1;
    }
    struct ifreq ifr;
    memset(&ifr, 0, sizeof(ifr));
    rxstr::strlcpy(ifr.ifr_name, pszEthName, sizeof(ifr.ifr_name));
    if (ioctl(s.fd, SIOCGIFADDR, &ifr) < 0) {
        puts("SIOCGIFADDR Failed!");
        return -1;
    }
    struct sockaddr_in sin;
    memcpy(&sin, &ifr.ifr_addr, sizeof(sin));
    inet_ntop(AF_INET, &sin.sin_addr, pszAddr, 32);
    return 0;
}

int32_t devsearch_get_field(const char* pszText, const char* pszName, char* pszValue, int32_t s32Size) {
    if (pszText == nullptr || pszName == nullptr || pszValue == nullptr || s32Size < 1) return -1;
    const char* p = strstr(pszText, pszName);
    if (p == nullptr) return -1;
    const char* end = strstr(p, "\r\n");
    if (end == nullptr) return -1;
    const char* v = p + strlen(pszName);
    // With "Type:TX1" and the name "Type", v moves from the colon to "TX1" and n becomes 3. When
    // CR LF follows the name directly, v stays at end and the value is empty, which still counts
    // as found.
    if (v < end) ++v;  // the separator, whatever it is
    size_t n = v < end ? (size_t)(end - v) : 0;
    if (n > (size_t)s32Size - 1) n = (size_t)s32Size - 1;
    memcpy(pszValue, v, n);
    pszValue[n] = '\0';
    return 0;
}

/*
 * Reply datagram (at most 511 bytes; lines end in CR LF, any order, other
 * lines ignored):
 *   HTTP/1.1 200 OK
 *   Product:<the client's product, exactly>
 *   Type:TX...
 *   Ip:<dotted IPv4, the datagram's source address>
 *   Stream:<1-31 of [A-Za-z0-9._~-]>
 *   Enable:<decimal>  VSyn:<decimal: bits 0-15 timing, 16-31 HDCP mode>  ASyn:<decimal>
 */
int32_t devsearch_parse_reply(const char* pData, int32_t s32Len, uint32_t u32SrcAddr, const char* pszProduct,
                              DEVSEARCH_RESPONSE_S* pstOut) {
    if (pData == nullptr || s32Len < 0 || (size_t)s32Len > kReplyMax || pszProduct == nullptr || pstOut == nullptr)
        return -1;
    // One byte more than the longest reply, for the terminator that the string searches below rely
    // on.
    char text[kReplyMax + 1];
    memcpy(text, pData, (size_t)s32Len);
    text[s32Len] = '\0';
    if (strstr(text, "HTTP/1.1 200 OK") == nullptr) return -1;

    // Filled here and copied out only after the last field has passed, so a refusal halfway leaves
    // the caller's record as it was.
    DEVSEARCH_RESPONSE_S r;
    memset(&r, 0, sizeof(r));
    if (devsearch_get_field(text, "Product", r.Product, sizeof(r.Product)) != 0 ||
        strcmp(r.Product, pszProduct) != 0)
        return -1;
    if (devsearch_get_field(text, "Type", r.Type, sizeof(r.Type)) != 0) return -1;
    if (strncmp(r.Type, "TX", 2) != 0) {
        puts("999");
        return -1;
    }
    char wide[64];  // the uncut value, for the length checks
    uint32_t u32Ip;
    // The parsed address is compared with the raw source address, so both must be in network byte
    // order. A reply naming an address other than its sender's is refused.
    if (devsearch_get_field(text, "Ip", wide, sizeof(wide)) != 0 || NET_ParseDotted(wide, &u32Ip) != 0 ||
        u32Ip != u32SrcAddr)
        return -1;
    rxstr::strlcpy(r.Ip, wide, sizeof(r.Ip));
    // Reading into the wide buffer lets a 40-character name arrive whole and be refused. Read
    // straight into the 32-byte field, it would be cut to 31 characters and pass.
    if (devsearch_get_field(text, "Stream", wide, sizeof(wide)) != 0 || !StreamNameOk(wide)) return -1;
    rxstr::strlcpy(r.Stream, wide, sizeof(r.Stream));
    char num[64];
    if (devsearch_get_field(text, "Enable", num, sizeof(num)) != 0) return -1;
    r.Enable = (int32_t)AtoI(num);
    if (devsearch_get_field(text, "VSyn", num, sizeof(num)) != 0) return -1;
    // Needs the full unsigned range, as the HDCP mode reaches up to bit 31. For example, 131088 is
    // 0x20010: timing index 16, HDCP mode 2.
    r.VSyn = (uint32_t)AtoI(num);
    if (devsearch_get_field(text, "ASyn", num, sizeof(num)) != 0) return -1;
    r.ASyn = (int32_t)AtoI(num);
    *pstOut = r;
    return 0;
}

int32_t devsearch_client_init(DEVSEARCH_CLIENT_S** ppstHandle, const char* pszEthName, const char* pszProduct,
                              const char* pszType, const char* pszGroup, uint32_t u32Port) {
    if (ppstHandle == nullptr || pszEthName == nullptr || pszProduct == nullptr || pszType == nullptr ||
        pszGroup == nullptr) {
        puts("param err!");
        return -1;
    }
    // The parentheses zero the record, so its state is not ready until the last step of init.
    DEVSEARCH_CLIENT_S* c = new (std::nothrow) DEVSEARCH_CLIENT_S();
    if (c == nullptr) {
        puts("client malloc err!");
        return -1;
    }
    // Also a test of the interface: without an IPv4 address on it, init fails.
    if (devsearch_get_ifaddr(pszEthName, c->azOwnAddr) != 0) {
        printf("pEthName(%s) get ip err!\n", pszEthName);
        delete c;
        return -1;
    }
    // The texts are copied, so the caller may release its own after init. Each is cut to its
    // field, the product to 127 characters.
    rxstr::strlcpy(c->azProduct, pszProduct, sizeof(c->azProduct));
    rxstr::strlcpy(c->azType, pszType, sizeof(c->azType));
    rxstr::strlcpy(c->azEthName, pszEthName, sizeof(c->azEthName));
    rxstr::strlcpy(c->azGroup, pszGroup, sizeof(c->azGroup));
    c->u32Port = u32Port;
    c->s32State = kStateReady;
    *ppstHandle = c;
    return 0;
}

// Frees the client record in spite of its name. No query or send may still be running on the
// handle, as both use the record until they return.
int32_t devsearch_server_deinit(DEVSEARCH_CLIENT_S* pstHandle) {
    if (CheckState(pstHandle) != 0) return -1;
    delete pstHandle;
    return 0;
}

int32_t devsearch_client_start(void) { return 0; }
int32_t devsearch_client_stop(void) { return 0; }

int32_t devsearch_client_discover(DEVSEARCH_CLIENT_S* pstHandle, DEVSEARCH_RESPONSE_S* pstResponse,
                                  int32_t s32TimeoutMs) {
    char own[32];
    if (pstResponse == nullptr || RefreshAddr(pstHandle, own) != 0) return -1;
    Sock s;
    int rc = OpenBound(&s, pstHandle->u32Port);
    if (rc != 0) return rc;

    char search[256];
    int n = snprintf(search, sizeof(search), "SEARCH * HTTP/1.1\r\nHost:%s:%u\r\nProduct:%s\r\nType:%s\r\n", own,
                     pstHandle->u32Port, pstHandle->azProduct, pstHandle->azType);
    // With the present field sizes the longest query is 227 bytes, so this check matters once a
    // field or the text grows.
    if (n < 0 || (size_t)n >= sizeof(search)) return -1;
    if (SendGroup(s.fd, pstHandle->azGroup, pstHandle->u32Port, search, (size_t)n) < 0) return -1;

    unsigned char loop = 0;
    if (PLAT_SetSockOpt(s.fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop)) < 0) {
        puts("setsockopt broadcaset error!!!");
        perror("Setting IP_MULTICAST_LOOP error:");
        return -1;
    }
    struct ip_mreq mreq;
    memset(&mreq, 0, sizeof(mreq));
    // SendGroup has already parsed this same text, so the conversion cannot fail here.
    inet_pton(AF_INET, pstHandle->azGroup, &mreq.imr_multiaddr);
    mreq.imr_interface.s_addr = htonl(INADDR_ANY);
    if (PLAT_SetSockOpt(s.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof(mreq)) < 0) {
        puts("setsockopt IP_ADD_MEMBERSHIP error!!!");
        perror("add IP_ADD_MEMBERSHIP error:");
        PLAT_SetSockOpt(s.fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &mreq, sizeof(mreq));
        return -1;
    }
    struct in_addr ifAddr;
    inet_pton(AF_INET, own, &ifAddr);
    if (PLAT_SetSockOpt(s.fd, IPPROTO_IP, IP_MULTICAST_IF, &ifAddr, sizeof(ifAddr)) < 0) {
        perror("Setting IP_MULTICAST_IF error:");
        PLAT_SetSockOpt(s.fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &mreq, sizeof(mreq));
        return -1;
    }

    // One deadline for the whole query: chatter on the group that is no reply
    // (other receivers' queries, IR data) does not prolong it.
    rc = -1;
    // A timeout of zero or less makes the deadline now: the query has gone out, but no reply is
    // read and the result is -1.
    uint64_t end = PLAT_NowMs() + (uint64_t)(s32TimeoutMs > 0 ? s32TimeoutMs : 0);
    for (;;) {
        uint64_t now = PLAT_NowMs();
        if (now >= end) break;
        struct pollfd pfd = {s.fd, POLLIN, 0};
        // Waits only for what is left: with a 500 ms timeout and a stray datagram after 200 ms,
        // the next wait is 300 ms.
        if (PLAT_PollMs(&pfd, 1, (int)(end - now)) <= 0) break;
        char buf[kReplyMax + 2];
        struct sockaddr_in from;
        socklen_t fromLen = sizeof(from);
        // MSG_TRUNC makes the result the datagram's real length even when the buffer is shorter.
        // One of 600 bytes reports 600 and is skipped below instead of being parsed as a cut text.
        ssize_t got = recvfrom(s.fd, buf, sizeof(buf), MSG_TRUNC, (struct sockaddr*)&from, &fromLen);
        if (got < 0) {
            if (errno == EINTR) continue;
            perror("devsearch_client_discover recvfrom()");
            break;
        }
        if ((size_t)got > kReplyMax) continue;  // longer than any reply
        if (devsearch_parse_reply(buf, (int32_t)got, from.sin_addr.s_addr, pstHandle->azProduct, pstResponse) == 0) {
            rc = 0;
            break;
        }
    }
    PLAT_SetSockOpt(s.fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &mreq, sizeof(mreq));
    return rc;
}

int32_t devsearch_client_senddata(DEVSEARCH_CLIENT_S* pstHandle, const char* pszHost, const void* pData,
                                  int32_t s32Len) {
    char own[32];
    // A null payload is accepted only with length 0, which sends the header lines alone.
    if (pszHost == nullptr || (pData == nullptr && s32Len > 0) || s32Len < 0) return -1;
    // The host text goes into a header line as it stands, so a CR LF inside it would start a line
    // of its own.
    if (!HeaderTextOk(pszHost)) return -1;
    if (RefreshAddr(pstHandle, own) != 0) return -1;
    Sock s;
    int rc = OpenBound(&s, pstHandle->u32Port);
    if (rc != 0) return rc;
    char msg[kDataMax];
    int n = snprintf(msg, sizeof(msg), "DATA * HTTP/1.1\r\nHost:%s\r\nProduct:%s\r\nclient:%s:%u\r\nContent-Length:%d\r\n\r\n",
                     pszHost, pstHandle->azProduct, own, pstHandle->u32Port, (int)s32Len);
    // n leaves out the terminator, which the payload overwrites, so a message may fill the buffer
    // exactly: 120 header bytes leave room for 3976 of payload.
    if (n < 0 || (size_t)n + (size_t)s32Len > sizeof(msg)) return -1;  // refused, never cut
    if (s32Len > 0) memcpy(msg + n, pData, (size_t)s32Len);
    // The count returned covers the header lines as well as the payload.
    return SendGroup(s.fd, pstHandle->azGroup, pstHandle->u32Port, msg, (size_t)n + (size_t)s32Len);
}
