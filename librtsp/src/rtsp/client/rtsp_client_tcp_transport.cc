// RTSP TCP transport (see rtsp_client_tcp_transport.h).
#include "rtsp_client_tcp_transport.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/str_util.h"
#include "url.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kDefaultPort = 554;
// Shared by all transports. Each send reads it once when it sets its deadline, so a change takes
// effect with the next request and not for one already waiting.
std::atomic<uint32_t> g_u32ReplyLimitMs{RTSP_REPLY_LIMIT_MS};

// Waits until fd is writable (a connect has ended) for at most u32Ms.
int WaitWritable(int fd, uint32_t u32Ms) {
    struct pollfd stFd = {fd, POLLOUT, 0};
    return PLAT_PollMs(&stFd, 1, (int)u32Ms);
}

// One address: a connected blocking socket, or -1.
int ConnectOne(const struct addrinfo* ai) {
    // The socket is switched to non-blocking just for the connect, so that the wait can be bounded
    // by RTSP_CONNECT_TIMEOUT_MS. The limit holds per address: a host with three silent addresses
    // can take three times as long.
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return -1;
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0) {
        int s32Err = -1;
        socklen_t len = sizeof(s32Err);
        // A socket also turns writable when its connect has failed, so SO_ERROR has to be read to
        // tell the two apart; 0 means connected.
        if (errno != EINPROGRESS || WaitWritable(fd, RTSP_CONNECT_TIMEOUT_MS) <= 0 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &s32Err, &len) != 0 || s32Err != 0) {
            close(fd);
            return -1;
        }
    }
    // Back to blocking mode, since the send function writes a request with one call and treats a
    // short write as a failure. Reading isn't affected, because rtsp_demux_fill passes
    // MSG_DONTWAIT.
    if (fcntl(fd, F_SETFL, flags) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    // Small requests should leave at once instead of waiting for more data. The result is ignored
    // because the connection works without the option.
    PLAT_SetSockOpt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

// The CSeq of a request text, or -1 when it has none.
int64_t RequestCseq(const char* pszRequest, int32_t s32Len) {
    // The leading line break ties the match to the start of a header line, so "CSeq:" inside a URI
    // or another header's value isn't taken. "\r\nCSeq: 7" gives 7.
    static const char kName[] = "\r\nCSeq:";
    const char* end = pszRequest + s32Len;
    for (const char* p = pszRequest; p + sizeof(kName) - 1 <= end; ++p) {
        if (!rxstr::ieq_n(p, kName, sizeof(kName) - 1)) continue;
        RX_CURSOR_S c = {p + sizeof(kName) - 1, end};
        rx_cur_skip_blanks(&c);
        uint64_t v = 0;
        return rx_cur_u64(&c, 0xffffffffu, 10, &v) == 0 ? (int64_t)v : -1;
    }
    return -1;
}

// 1 when the reply answers the request of that CSeq (or either has none).
int ReplyMatches(const RTSP_PARSER_S* p, int64_t s64Cseq) {
    int32_t s32Got = 0;
    // Without a number on either side there is nothing to compare, and the reply is accepted so
    // that a server that omits CSeq still works.
    if (s64Cseq < 0 || rtsp_parser_header_int(p, "CSeq", &s32Got) != 0) return 1;
    return (int64_t)s32Got == s64Cseq;
}

}  // namespace

// Any output may be null, and none is written on failure. Kind is 2 for the scheme rtspu and 1 for
// everything else; a port of 0 becomes 554. The host must be shorter than RTSP_HOST_SIZE, so it is
// never cut.
int32_t rtsp_client_tcp_transport_parse_url(const char* pszUrl, uint32_t* pu32Kind, char azHost[RTSP_HOST_SIZE],
                                            uint32_t* pu32Port) {
    if (pszUrl == nullptr) return -1;
    URL_S* u = url_parse(pszUrl);
    if (u == nullptr) return -1;
    int32_t rc = -1;
    const char* host = url_gethost(u);
    const char* scheme = url_getscheme(u);
    int32_t port = url_getport(u);
    if (host != nullptr && host[0] != '\0' && strlen(host) < RTSP_HOST_SIZE && port >= 0 && port <= 65535) {
        if (pu32Kind != nullptr)
            *pu32Kind = scheme != nullptr && rxstr::ieq_len(scheme, strlen(scheme), "rtspu") ? 2 : 1;
        if (azHost != nullptr) rxstr::strlcpy(azHost, host, RTSP_HOST_SIZE);
        if (pu32Port != nullptr) *pu32Port = port == 0 ? kDefaultPort : (uint32_t)port;
        rc = 0;
    }
    // Host and scheme come from u, so they are used or copied before it is freed.
    url_free(u);
    return rc;
}

void rtsp_client_tcp_transport_set_reply_limit(uint32_t u32Ms) { g_u32ReplyLimitMs.store(u32Ms); }

uint32_t rtsp_client_tcp_transport_get_reply_limit(void) { return g_u32ReplyLimitMs.load(); }

RTSP_CLIENT_TCP_TRANSPORT_S* rtsp_client_tcp_transport_create(RTSP_TRANSPORT_FRAME_FN pfFrame, void* pArg) {
    RTSP_CLIENT_TCP_TRANSPORT_S* t = (RTSP_CLIENT_TCP_TRANSPORT_S*)calloc(1, sizeof(RTSP_CLIENT_TCP_TRANSPORT_S));
    if (t == nullptr) return nullptr;
    // calloc leaves 0 here, which is a valid descriptor; -1 marks the transport as not connected.
    t->s32Sock = -1;
    t->pfFrame = pfFrame;
    t->pFrameArg = pArg;
    return t;
}

// Returns the socket, which stays the property of the transport. A call for the same host and port
// returns the open connection. Hosts are compared as text, so two names of one server count as
// different.
int32_t rtsp_client_tcp_transport_connect(RTSP_CLIENT_TCP_TRANSPORT_S* t, const char* pszUrl) {
    char azHost[RTSP_HOST_SIZE];
    uint32_t u32Port = 0;
    if (t == nullptr || rtsp_client_tcp_transport_parse_url(pszUrl, nullptr, azHost, &u32Port) != 0) return -1;
    if (t->s32Sock >= 0) {
        if (u32Port == t->u32Port && rxstr::ieq_len(azHost, strlen(azHost), t->azHost)) return t->s32Sock;
        rtsp_client_tcp_transport_disconnect(t);  // another server: the old connection is not kept
    }
    char azPort[8];
    snprintf(azPort, sizeof(azPort), "%u", (unsigned)u32Port);
    struct addrinfo stHints;
    memset(&stHints, 0, sizeof(stHints));
    stHints.ai_family = AF_UNSPEC;
    stHints.ai_socktype = SOCK_STREAM;
    struct addrinfo* pstList = nullptr;
    if (getaddrinfo(azHost, azPort, &stHints, &pstList) != 0) return -1;
    int fd = -1;
    // Addresses are tried in the resolver's order, IPv4 and IPv6 alike, until one connects.
    for (const struct addrinfo* ai = pstList; ai != nullptr && fd < 0; ai = ai->ai_next) fd = ConnectOne(ai);
    freeaddrinfo(pstList);
    if (fd < 0) return -1;
    t->pstDemux = rtsp_demux_create(fd);
    if (t->pstDemux == nullptr) {
        // The demux doesn't own the descriptor, so it must be closed by hand here.
        close(fd);
        return -1;
    }
    // The transport's socket, host and port are set only when nothing can fail any more, so
    // s32Sock >= 0 implies a demux and a known server.
    t->s32Sock = fd;
    t->u32Port = u32Port;
    rxstr::strlcpy(t->azHost, azHost, sizeof(t->azHost));
    return fd;
}

// Sends one request and waits in the same call for its reply, handing interleaved frames to
// pfFrame meanwhile. On a match the result is that of pfReply.
int32_t rtsp_client_tcp_transport_send(void* pTransport, const char* pszUri, const char* pszRequest, int32_t s32Len,
                                       void* pContext, RTSP_CLIENT_REPLY_FN pfReply) {
    RTSP_CLIENT_TCP_TRANSPORT_S* t = static_cast<RTSP_CLIENT_TCP_TRANSPORT_S*>(pTransport);
    if (t == nullptr || pfReply == nullptr || pszRequest == nullptr || s32Len <= 0) return -1;
    char azHost[RTSP_HOST_SIZE];
    uint32_t u32Port = 0;
    // The request URI must name the connected server; a request for another host or port is not
    // sent, and pfReply gets -1 with no parser.
    if (t->s32Sock < 0 || rtsp_client_tcp_transport_parse_url(pszUri, nullptr, azHost, &u32Port) != 0 ||
        u32Port != t->u32Port || !rxstr::ieq_len(azHost, strlen(azHost), t->azHost)) {
        pfReply(pContext, -1, nullptr);
        return -1;
    }
    ssize_t n = send(t->s32Sock, pszRequest, (size_t)s32Len, MSG_NOSIGNAL);
    if (n != (ssize_t)s32Len) return -1;
    int64_t s64Cseq = RequestCseq(pszRequest, s32Len);
    uint64_t u64Deadline = PLAT_NowMs() + g_u32ReplyLimitMs.load();
    for (;;) {
        RTSP_DEMUX_FRAME_S stFrame;
        // Everything already buffered is used up before the socket is read again, because frames
        // and the reply can arrive in one read.
        int32_t rc = rtsp_demux_next(t->pstDemux, &stFrame);
        if (rc == RTSP_DEMUX_FRAME) {
            // pData points into the demux buffer, and the next fill may move those bytes, so the
            // callback has to copy what it wants to keep.
            if (t->pfFrame != nullptr) t->pfFrame(t->pFrameArg, stFrame.u8Channel, stFrame.pData, stFrame.u32Len);
            continue;
        }
        if (rc == RTSP_DEMUX_REPLY && ReplyMatches(t->pstDemux->pstParser, s64Cseq))
            return pfReply(pContext, 0, t->pstDemux->pstParser);
        if (rc == RTSP_DEMUX_REPLY || rc == RTSP_DEMUX_REQUEST) continue;  // a stale reply, a request of the server
        if (rc == RTSP_DEMUX_ERROR) break;
        uint64_t u64Now = PLAT_NowMs();
        if (u64Now >= u64Deadline) break;
        uint32_t u32Wait = (uint32_t)(u64Deadline - u64Now);
        // Two limits work together: the deadline bounds the whole wait, the silence limit each
        // single gap. A fill that brings nothing ends the wait even when the deadline is still far
        // off.
        if (u32Wait > RTSP_REPLY_SILENCE_MS) u32Wait = RTSP_REPLY_SILENCE_MS;
        if (rtsp_demux_fill(t->pstDemux, u32Wait) <= 0) break;
    }
    pfReply(pContext, -1, nullptr);
    return -1;
}

// Returns the transport to its state after create, so it can connect again, and a second call
// finds nothing left to close.
int32_t rtsp_client_tcp_transport_disconnect(RTSP_CLIENT_TCP_TRANSPORT_S* t) {
    if (t == nullptr) return 0;
    if (t->s32Sock >= 0) {
        close(t->s32Sock);
        t->s32Sock = -1;
    }
    t->azHost[0] = '\0';
    t->u32Port = 0;
    rtsp_demux_destroy(t->pstDemux);
    t->pstDemux = nullptr;
    return 0;
}

int32_t rtsp_client_tcp_transport_destroy(RTSP_CLIENT_TCP_TRANSPORT_S* t) {
    if (t == nullptr) return 0;
    rtsp_client_tcp_transport_disconnect(t);
    free(t);
    return 0;
}
