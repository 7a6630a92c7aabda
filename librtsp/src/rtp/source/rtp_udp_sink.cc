// UDP receive sink: one thread waits on the RTP and RTCP sockets of the
// video and audio parts, takes RTP datagrams only from the stream's server
// (unicast: from its server_port when the Transport gave one; multicast:
// from the Transport's source or the server), drops truncated datagrams and
// reads RTCP only to drop it.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "rtp/source/rtp_sink_base.h"

namespace {
constexpr int kDrainMax = 64;  // datagrams read from one socket per wake-up
// A wake-up that found fewer datagrams than this waits kPaceMs before the
// next one, so a busy stream is read in batches and not one wake-up per
// datagram (the socket buffer holds far more than that pause brings).
constexpr int kPaceBatch = 16;
constexpr int kPaceMs = 2;
const uint32_t kUdpAudio[] = {0, 8, 23, 97, 108};

// IPv4 address (network order) and port of a sender; 0 when not IPv4.
uint32_t SenderV4(const struct sockaddr_storage* pstFrom, uint16_t* pu16Port) {
    if (pstFrom->ss_family == AF_INET) {
        const struct sockaddr_in* a = reinterpret_cast<const struct sockaddr_in*>(pstFrom);
        *pu16Port = ntohs(a->sin_port);
        return a->sin_addr.s_addr;
    }
    if (pstFrom->ss_family == AF_INET6) {
        const struct sockaddr_in6* a = reinterpret_cast<const struct sockaddr_in6*>(pstFrom);
        if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
            uint32_t u32Addr;
            memcpy(&u32Addr, a->sin6_addr.s6_addr + 12, 4);
            *pu16Port = ntohs(a->sin6_port);
            return u32Addr;
        }
    }
    return 0;
}

int SenderOk(const RTP_SINK_S* pstSink, const RTP_SINK_PART_S* pstPart, const struct sockaddr_storage* pstFrom) {
    uint16_t u16Port = 0;
    uint32_t u32Addr = SenderV4(pstFrom, &u16Port);
    if (u32Addr == 0) return 0;
    if (u32Addr != pstSink->u32ServerAddr && u32Addr != pstSink->u32SourceAddr) return 0;
    if (!pstSink->stUdp.u8Multicast && pstPart->au32ServerPort[0] != 0 && u16Port != pstPart->au32ServerPort[0])
        return 0;
    return 1;
}

// Read what is waiting on one socket: the datagrams read, or -1 after a
// receive failure.
int ReadSocket(RTP_SINK_S* pstSink, RTP_SINK_PART_S* pstPart, int fd, int bRtcp) {
    int i = 0;
    for (; i < kDrainMax; ++i) {
        struct sockaddr_storage stFrom;
        struct iovec stIov = {pstSink->pRecv, RTP_SINK_RECV_MAX};
        struct msghdr stMsg;
        memset(&stMsg, 0, sizeof(stMsg));
        stMsg.msg_name = &stFrom;
        stMsg.msg_namelen = sizeof(stFrom);
        stMsg.msg_iov = &stIov;
        stMsg.msg_iovlen = 1;
        ssize_t n = recvmsg(fd, &stMsg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return i;
            if (errno == EINTR) continue;
            printf("recvfrom err!\n");
            return -1;
        }
        if (bRtcp) continue;
        if ((stMsg.msg_flags & MSG_TRUNC) || !SenderOk(pstSink, pstPart, &stFrom)) {
            pstSink->u32Dropped.fetch_add(1);
            continue;
        }
        rtp_sink_part_input(pstPart, pstSink->pRecv, (uint32_t)n);
    }
    return i;
}

// The numeric IPv4 address of the RTSP connection's peer (network order), or 0.
uint32_t PeerV4(int fd) {
    struct sockaddr_storage stPeer;
    socklen_t len = sizeof(stPeer);
    if (fd < 0 || getpeername(fd, reinterpret_cast<struct sockaddr*>(&stPeer), &len) != 0) return 0;
    uint16_t u16Port;
    return SenderV4(&stPeer, &u16Port);
}

// Ask for a receive buffer that holds an IDR burst; beyond the system's
// limit only a privileged process gets it.
void BigReceiveBuffer(int fd) {
    int s32Want = RTP_SINK_RCVBUF;
    PLAT_SetSockOpt(fd, SOL_SOCKET, SO_RCVBUF, &s32Want, sizeof(s32Want));
    int s32Got = 0;
    socklen_t len = sizeof(s32Got);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &s32Got, &len) == 0 && s32Got >= s32Want) return;
    if (PLAT_SetSockOpt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &s32Want, sizeof(s32Want)) != 0)
        printf("receive buffer of socket %d: %d bytes (asked %d)\n", fd, s32Got / 2, s32Want);
}

int InitPart(RTP_SINK_PART_S* pstPart, const RTP_UDP_SINK_SLOT_S* pstSlot, int bVideo) {
    if (rtp_sink_part_from_slot(pstPart, pstSlot, bVideo, kUdpAudio, sizeof(kUdpAudio) / sizeof(kUdpAudio[0]),
                                pstSlot->s32RtpSock, pstSlot->s32RtcpSock) != 0)
        return -1;
    if (!pstSlot->u8Present) return 0;
    if (pstSlot->s32RtpSock < 0) {
        printf("rtp socket(%d) err!\n", (int)pstSlot->s32RtpSock);
        return -1;
    }
    pstPart->au32ServerPort[0] = pstSlot->au32ServerPort[0];
    pstPart->au32ServerPort[1] = pstSlot->au32ServerPort[1];
    BigReceiveBuffer(pstSlot->s32RtpSock);
    return 0;
}

void* UdpCreate(const void* pParam, const RTSP_CLIENT_SINK_CALLBACK_S* pstCb, void* pOwner) {
    RTP_SINK_S* pstSink = rtp_sink_new(pParam, pstCb, pOwner, RTP_SINK_UDP);
    if (pstSink == nullptr) return nullptr;
    const RTP_UDP_SINK_PARAM_S* pstParam = static_cast<const RTP_UDP_SINK_PARAM_S*>(pParam);
    pstSink->stUdp = *pstParam;
    pstSink->stUdp.azSource[sizeof(pstSink->stUdp.azSource) - 1] = '\0';
    pstSink->s32RtspSock = pstParam->s32RtspSock;
    pstSink->u32ServerAddr = PeerV4(pstParam->s32RtspSock);
    struct in_addr stSource;
    if (inet_pton(AF_INET, pstSink->stUdp.azSource, &stSource) == 1) pstSink->u32SourceAddr = stSource.s_addr;
    if (pstSink->u32ServerAddr == 0 && pstSink->u32SourceAddr == 0) {
        printf("stream server address unknown!\n");
        rtp_sink_destroy(pstSink);
        return nullptr;
    }
    if (InitPart(&pstSink->stVideo, &pstParam->stVideo, 1) != 0 ||
        InitPart(&pstSink->stAudio, &pstParam->stAudio, 0) != 0) {
        rtp_sink_destroy(pstSink);
        return nullptr;
    }
    pstSink->u8Init = 1;
    return pstSink;
}
}  // namespace

void* rtp_udp_sink_thread(void* pSink) {
    RTP_SINK_S* pstSink = static_cast<RTP_SINK_S*>(pSink);
    pthread_setname_np(pthread_self(), "rtp_udp_recv");
    struct pollfd astFd[5];  // up to four sockets, then the stop's wake-up
    RTP_SINK_PART_S* apstPart[4];
    int abRtcp[4];
    nfds_t u32Fds = 0;
    RTP_SINK_PART_S* apstParts[2] = {&pstSink->stVideo, &pstSink->stAudio};
    for (RTP_SINK_PART_S* pstPart : apstParts) {
        if (!pstPart->u8Present) continue;
        for (int k = 0; k < 2; ++k) {
            if (pstPart->as32Sock[k] < 0) continue;
            astFd[u32Fds].fd = pstPart->as32Sock[k];
            astFd[u32Fds].events = POLLIN;
            apstPart[u32Fds] = pstPart;
            abRtcp[u32Fds] = k;
            ++u32Fds;
        }
    }
    astFd[u32Fds].fd = pstSink->s32WakeFd;
    astFd[u32Fds].events = POLLIN;
    while (pstSink->s32Running.load()) {
        if (pstSink->s32State.load() != 1 || pstSink->bFailed.load()) {
            rtp_sink_idle(pstSink);
            continue;
        }
        int rc = PLAT_PollMs(astFd, u32Fds + 1, (int)RTP_SINK_UDP_TIMEOUT_MS);
        if (rc > 0 && astFd[u32Fds].revents != 0) continue;  // stopped
        if (rc < 0) {
            pstSink->bFailed.store(1);  // reported once; the stream client ends the stream
            rtp_sink_report(pstSink, RTP_SINK_STATE_ERROR);
            continue;
        }
        std::unique_lock<std::mutex> read(pstSink->mRead);
        if (pstSink->s32State.load() != 1) continue;  // paused while waiting: read nothing, time nothing
        if (rc == 0) {
            read.unlock();
            rtp_sink_report(pstSink, RTP_SINK_STATE_TIMEOUT);
            continue;
        }
        int s32Read = 0;
        for (nfds_t i = 0; i < u32Fds; ++i) {
            if (astFd[i].revents == 0) continue;
            int n = ReadSocket(pstSink, apstPart[i], astFd[i].fd, abRtcp[i]);
            if (n < 0) break;
            s32Read += n;
        }
        read.unlock();
        // The pause is real time on purpose: it paces reads and waits for no
        // event but the stop, which ends it at once.
        if (s32Read > 0 && s32Read < kPaceBatch) poll(&astFd[u32Fds], 1, kPaceMs);
    }
    return nullptr;
}

const RTP_SINK_OPS_S rtp_udp_sink_ops = {UdpCreate, rtp_sink_destroy, rtp_sink_start,
                                         rtp_sink_stop, rtp_sink_play,   rtp_sink_pause};
