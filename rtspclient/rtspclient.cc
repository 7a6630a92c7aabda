// Stream client application layer: start and stop of one live stream, and
// the frames and states it hands to the application (see rtspclient.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/str_util.h"
#include "base64.h"
#include "platform/platform.h"
#include "rtp_socket.h"
#include "rtspclient/rtspclient_app.h"
#include "socket_udp.h"

// Runs one live RTSP stream from connect to release and turns what the protocol client and the
// media sink report into the application's callbacks. RTSPCLIENT_LiveStreamStart builds the
// record, connects, and hands the record as context to the client together with this handler
// table. The handlers choose ports, open sockets and create a TCP or UDP sink, which delivers
// frames and states through the sink callbacks. The record owns the transport, client, sink and
// UDP sockets, and carries the stream info from setup to play. Play does nothing until setup has
// made a sink, and Release undoes whatever part of the start was reached.
const RTSP_CLIENT_HANDLER_S rtsp_client_ops = {
    rtsp_client_tcp_transport_send, RTSPCLIENT_OnGetPort, RTSPCLIENT_OnSetup, RTSPCLIENT_OnAuth,
    RTSPCLIENT_OnTeardown,          RTSPCLIENT_OnPlay,    RTSPCLIENT_OnPause, RTSPCLIENT_OnError,
};

namespace {

const RTSP_CLIENT_SINK_CALLBACK_S kSinkCallback = {RTSPCLIENT_OnVideoFrame, RTSPCLIENT_OnAudioFrame,
                                                   RTSPCLIENT_OnSinkState};

// Audio codes: library payload code, code handed on, samples per frame.
const struct {
    uint32_t u32Payload, u32Codec, u32Samples;
} kAudio[] = {{RTSPCLIENT_PT_PCMU, RTSPCLIENT_AUDIO_PCMU, 320}, {RTSPCLIENT_PT_PCMA, RTSPCLIENT_AUDIO_PCMA, 320},
               {RTSPCLIENT_PT_G726, RTSPCLIENT_AUDIO_G726, 320},  {RTSPCLIENT_PT_AAC, RTSPCLIENT_AUDIO_AAC, 1024},
               {RTSPCLIENT_PT_WAV, RTSPCLIENT_AUDIO_PCM, 1024}};

// The position in this table is the sampling frequency index that an ADTS header carries, so the
// order must stay: 48000 is 3 and 16000 is 8.
constexpr uint32_t kAdtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};

// Gives the index into kAudio, or -1 for a payload without an entry. SetupAudio refuses such a
// stream, while RTSPCLIENT_OnAudioFrame just skips the frame.
int AudioEntry(uint32_t u32Payload) {
    for (int i = 0; i < (int)(sizeof(kAudio) / sizeof(kAudio[0])); ++i)
        if (kAudio[i].u32Payload == u32Payload) return i;
    return -1;
}

RTSP_CLIENT_APP_S* App(void* p) { return static_cast<RTSP_CLIENT_APP_S*>(p); }

// Marks the slot empty with -1, since 0 is a valid descriptor. A second call on the same slot then
// cannot close a number the system has meanwhile given to another socket.
void CloseSock(int32_t* ps32Fd) {
    if (*ps32Fd >= 0) close(*ps32Fd);
    *ps32Fd = -1;
}

// The sink goes, then every UDP socket of the record.
void DropSink(RTSP_CLIENT_APP_S* a) {
    // The sink was created with these descriptor numbers, so it must be gone before they are
    // closed and can be reused. Nulling pSink and marking the slots -1 lets teardown, error and
    // Release call this repeatedly on one record.
    if (a->pSink != nullptr) {
        a->pstSinkOps->destroy(a->pSink);
        a->pSink = nullptr;
    }
    for (int32_t& fd : a->as32Sock) CloseSock(&fd);
    for (auto& pair : a->as32PairSock) {
        CloseSock(&pair[0]);
        CloseSock(&pair[1]);
    }
}

// One parameter set of the sprop text behind a start code into its buffer:
// H.264 type 7 is the SPS, 8 the PPS; others are not kept. A set that does not
// fit its buffer is dropped.
void TakeParameterSet(RTSP_CLIENT_APP_S* a, const char* pszSet, size_t u32Len) {
    uint8_t au8Set[RTSPCLIENT_SPS_SIZE];
    if (u32Len == 0 || BASE64_DECODED_MAX((uint32_t)u32Len) > sizeof(au8Set) + 3) return;
    int32_t n = base64_decode(au8Set, sizeof(au8Set), pszSet, (uint32_t)u32Len);
    if (n <= 0) return;
    // The low five bits of the first byte are the H.264 unit type: 0x67 gives 7 and 0x68 gives 8.
    uint8_t u8Type = au8Set[0] & 0x1F;
    uint8_t* pBuf = u8Type == 7 ? a->au8Sps : u8Type == 8 ? a->au8Pps : nullptr;
    uint32_t u32Size = u8Type == 7 ? RTSPCLIENT_SPS_SIZE : RTSPCLIENT_PPS_SIZE;
    uint32_t* pu32Len = u8Type == 7 ? &a->u32SpsLen : &a->u32PpsLen;
    // For other types the size and length pointers above fall through to the PPS ones, so the
    // return must come before anything is written.
    if (pBuf == nullptr) return;
    // Four bytes go to the start code, so a set may hold at most the buffer size minus 4. When the
    // new set is dropped, an earlier one of the same type stays as it was.
    if ((uint32_t)n + 4 > u32Size) {
        printf("parameter set of type %u, %d bytes: too long, dropped\n", (unsigned)u8Type, (int)n);
        return;
    }
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    memcpy(pBuf, kStart, 4);
    memcpy(pBuf + 4, au8Set, (size_t)n);
    *pu32Len = (uint32_t)n + 4;
}

void TakeSprop(RTSP_CLIENT_APP_S* a, const char* pszSprop) {
    // Only a comma-separated list is taken; text without a comma leaves both parameter set buffers
    // untouched.
    if (pszSprop == nullptr || strchr(pszSprop, ',') == nullptr) return;
    for (const char* p = pszSprop;;) {
        // For "AAAA,BB" the first pass takes 4 characters and moves on by 5, the second takes 2
        // and stops at the terminator. An empty part has length 0 and is skipped by
        // TakeParameterSet.
        size_t n = strcspn(p, ",");
        TakeParameterSet(a, p, n);
        if (p[n] == '\0') break;
        p += n + 1;
    }
}

// Binds one UDP socket to the group's port and joins the group. The socket or -1.
int MulticastSocket(const char* pszGroup, uint32_t u32Port) {
    int fd = socket_udp_bind(nullptr, (int32_t)u32Port);
    if (fd < 0) {
        printf("socket_udp_bind err!\n");
        printf("socket_udp_multicast_create err!\n");
        return -1;
    }
    struct ip_mreq stReq;
    memset(&stReq, 0, sizeof(stReq));
    // inet_pton answers 1 only for a well-formed address and 0 for malformed text, so anything but
    // 1 counts as a failure and the join is not tried.
    int r = inet_pton(AF_INET, pszGroup, &stReq.imr_multiaddr) == 1 ? 0 : -1;
    // INADDR_ANY leaves the choice of the receiving interface to the system.
    stReq.imr_interface.s_addr = htonl(INADDR_ANY);
    if (r == 0) r = PLAT_SetSockOpt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &stReq, sizeof(stReq));
    if (r != 0) {
        printf("IP_ADD_MEMBERSHIP r=%d\n", r);
        printf("socket_multicast_join err!\n");
        close(fd);
        printf("socket_udp_multicast_create err!\n");
        return -1;
    }
    return fd;
}

int32_t SetupVideo(RTSP_CLIENT_APP_S* a, const RTSP_CLIENT_SETUP_S* s) {
    if (s->payload != RTSPCLIENT_PT_H264 && s->payload != RTSPCLIENT_PT_H265) {
        printf("onvideo payload(%d) err\n", (int)s->payload);
        return -1;
    }
    // Read for H.264 only, because TakeParameterSet finds the type in that codec's five-bit field;
    // an H.265 header keeps its type in other bits.
    if (s->payload == RTSPCLIENT_PT_H264) TakeSprop(a, s->fmtp);
    uint32_t* w = a->stInfo.au32Word;
    // Picture size and frame rate are fixed values, not read from the stream; of these words only
    // the payload comes from the setup. RTSPCLIENT_OnPlay hands them to onStreamInfo.
    w[RTSPCLIENT_INFO_VIDEO_WIDTH] = 1920;
    w[RTSPCLIENT_INFO_VIDEO_HEIGHT] = 1080;
    w[RTSPCLIENT_INFO_VIDEO_FPS] = 30;
    w[RTSPCLIENT_INFO_VIDEO_4096] = 4096;
    w[RTSPCLIENT_INFO_VIDEO_PAYLOAD] = s->payload;
    return 0;
}

int32_t SetupAudio(RTSP_CLIENT_APP_S* a, const RTSP_CLIENT_SETUP_S* s) {
    int i = AudioEntry(s->payload);
    if (i < 0) {
        printf("onaudio payload(%d) err\n", (int)s->payload);
        return -1;
    }
    uint32_t* w = a->stInfo.au32Word;
    w[RTSPCLIENT_INFO_AUDIO_RATE] = s->rate;
    w[RTSPCLIENT_INFO_AUDIO_CHANNELS] = 2;
    w[RTSPCLIENT_INFO_AUDIO_BITS] = 16;
    w[RTSPCLIENT_INFO_AUDIO_65536] = 65536;
    w[RTSPCLIENT_INFO_AUDIO_SAMPLES] = kAudio[i].u32Samples;
    w[RTSPCLIENT_INFO_AUDIO_CODEC] = kAudio[i].u32Codec;
    // Kept for RTSPCLIENT_OnAudioFrame, which writes the matching index into the header of AAC
    // frames.
    a->u32AudioRate = s->rate;
    return 0;
}

RTP_SINK_FORMAT_S Format(const RTSP_CLIENT_SETUP_S* s) {
    RTP_SINK_FORMAT_S f;
    f.u32Rate = s->rate;
    f.u32Channels = s->channels;
    f.s32SizeLength = s->aac_size_length;
    f.s32IndexLength = s->aac_index_length;
    f.s32IndexDeltaLength = s->aac_index_delta_length;
    return f;
}

// The local port a UDP socket is bound to, or 0.
uint32_t LocalPort(int32_t fd) {
    struct sockaddr_in stAddr;
    socklen_t len = sizeof(stAddr);
    // A failed query gives 0, which matches no real client port, so OpenUdp then closes the kept
    // pair and binds anew.
    if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&stAddr), &len) != 0 || stAddr.sin_family != AF_INET)
        return 0;
    return ntohs(stAddr.sin_port);
}

// The sockets of record i: the pair kept from the port choice when the
// reply names its ports (unicast), else sockets bound to the reply's client
// ports, or a socket joined to the group (multicast).
int32_t OpenUdp(RTSP_CLIENT_APP_S* a, const RTSP_CLIENT_SETUP_S* s, int32_t i, int32_t as32Fd[2]) {
    as32Fd[0] = as32Fd[1] = -1;
    if (a->u32Transport == LIVE_TRANSPORT_MULTICAST) {
        if (s->destination[0] == '\0') {
            printf("multicast ip null\n");
            return -1;
        }
        // Multicast uses a single socket on the group's first server port. The second descriptor
        // stays -1, so the sink slot gets no RTCP socket.
        as32Fd[0] = MulticastSocket(s->destination, s->server_port[0]);
        return as32Fd[0] >= 0 ? 0 : -1;
    }
    // Pair i is the one RTSPCLIENT_OnGetPort kept for media number i + 1, hence the bound of 2.
    if (i < 2 && a->as32PairSock[i][0] >= 0) {
        int32_t* pair = a->as32PairSock[i];
        if (LocalPort(pair[0]) == s->client_port[0] && LocalPort(pair[1]) == s->client_port[1]) {
            as32Fd[0] = pair[0];  // the sockets of the choice, still bound to those ports
            as32Fd[1] = pair[1];
            // Ownership passes to the caller, which stores the descriptors in as32Sock. Without
            // the -1 marks DropSink would close the same numbers twice.
            pair[0] = pair[1] = -1;
            return 0;
        }
        // Closing has to precede the new bind: when the server changed just one of the two ports,
        // the old pair would still occupy the other.
        CloseSock(&pair[0]);  // the server named other ports: they are bound below
        CloseSock(&pair[1]);
    }
    as32Fd[0] = socket_udp_bind(nullptr, (int32_t)s->client_port[0]);
    as32Fd[1] = socket_udp_bind(nullptr, (int32_t)s->client_port[1]);
    // Both sockets open or neither is kept; CloseSock skips the one that failed.
    if (as32Fd[0] < 0 || as32Fd[1] < 0) {
        printf("socket_udp_bind err!\n");
        CloseSock(&as32Fd[0]);
        CloseSock(&as32Fd[1]);
        return -1;
    }
    return 0;
}

// The header byte of a picture's first slice (H.264 types 1 to 5, H.265
// types 0 to 31), walking the start codes behind the first unit; u8Nal, the
// first unit's own, when the picture holds no slice. What stands in front of
// the first slice (parameter sets, SEI) is short, so the walk ends early.
uint8_t FirstSlice(uint32_t u32Payload, uint8_t u8Nal, const uint8_t* p, uint32_t n) {
    // H.264 has its type in the low five bits (0x65 is 5, a slice), H.265 in the six bits above
    // the lowest (0x26 is 19, a slice; 0x40 is 32, not one).
    auto slice = [u32Payload](uint8_t h) {
        return u32Payload == RTSPCLIENT_PT_H264 ? (h & 0x1F) >= 1 && (h & 0x1F) <= 5 : ((h >> 1) & 0x3F) < 32;
    };
    if (slice(u8Nal)) return u8Nal;
    // Index 5 lies just behind a four-byte start code and the first header byte. Matching 0, 0, 1
    // also finds the four-byte form through its last three bytes, and i + 3 < n keeps the header
    // read inside the data.
    for (uint32_t i = 5; i + 3 < n; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        if (slice(p[i + 3])) return p[i + 3];
        i += 3;
    }
    return u8Nal;
}

}  // namespace

uint8_t RTSPCLIENT_AdtsIndex(uint32_t u32Rate) {
    for (uint8_t i = 0; i < 13; ++i)
        if (kAdtsRates[i] == u32Rate) return i;
    // A rate outside the table is given index 3, the one for 48000.
    return 3;
}

int32_t RTSPCLIENT_OnGetPort(void* pApp, int32_t s32Media, RTSP_CLIENT_PORT_S* pstPort) {
    RTSP_CLIENT_APP_S* a = App(pApp);
    memset(pstPort, 0, sizeof(*pstPort));
    switch (a->u32Transport) {
        case LIVE_TRANSPORT_TCP:
            pstPort->kind = 2;
            // Media 1 gets interleaved channels 0 and 1, any other number gets 2 and 3, so the two
            // streams stay apart on the one connection.
            pstPort->interleaved[0] = s32Media == 1 ? 0 : 2;
            pstPort->interleaved[1] = s32Media == 1 ? 1 : 3;
            return 0;
        case LIVE_TRANSPORT_UDP:
        case LIVE_TRANSPORT_MULTICAST: {
            int32_t as32Fd[2];
            uint16_t au16Port[2];
            if (rtp_socket_create(nullptr, as32Fd, au16Port) != 0) {
                printf("rtp_socket_create err!\n");
                return -1;
            }
            // The unicast sockets stay open so that their ports remain taken until the server's
            // reply reaches OpenUdp. For multicast only the port numbers are used, as group and
            // port come from the reply, and the pair is closed at once.
            if (a->u32Transport == LIVE_TRANSPORT_UDP && s32Media >= 1 && s32Media <= 2) {
                int32_t* pair = a->as32PairSock[s32Media - 1];
                // A repeated request for the same media replaces its pair, so the earlier one is
                // closed first.
                CloseSock(&pair[0]);
                CloseSock(&pair[1]);
                pair[0] = as32Fd[0];
                pair[1] = as32Fd[1];
            } else {
                close(as32Fd[0]);
                close(as32Fd[1]);
            }
            pstPort->kind = 1;
            pstPort->multicast = a->u32Transport == LIVE_TRANSPORT_MULTICAST ? 1 : 0;
            pstPort->port[0] = au16Port[0];
            pstPort->port[1] = au16Port[1];
            return 0;
        }
        default:
            printf("Transport type(%d) err!\n", (int)a->u32Transport);
            return -1;
    }
}

int32_t RTSPCLIENT_OnSetup(void* pApp, const RTSP_CLIENT_SETUP_S* pstSetup, int32_t s32Count) {
    RTSP_CLIENT_APP_S* a = App(pApp);
    if (s32Count > 2) {
        printf("count(%d) err!\n", (int)s32Count);
        return -1;
    }
    // Indexed by u32Transport, which the check below limits to 1 to 3: entry 3, for instance,
    // expects transport 1 with multicast 1.
    static const uint32_t kKind[4] = {0, 1, 2, 1}, kMulticast[4] = {0, 0, 0, 1};
    if (a->u32Transport < 1 || a->u32Transport > 3) {
        printf("Transport type(%d) err!\n", (int)a->u32Transport);
        return -1;
    }
    RTP_UDP_SINK_PARAM_S stUdp;
    RTP_TCP_SINK_PARAM_S stTcp;
    // Zeroed slots have u8Present 0, so a medium that the reply lacks stays marked as absent.
    memset(&stUdp, 0, sizeof(stUdp));
    memset(&stTcp, 0, sizeof(stTcp));
    stUdp.s32RtspSock = stTcp.s32RtspSock = a->s32RtspSock;
    stUdp.u8Multicast = a->u32Transport == LIVE_TRANSPORT_MULTICAST ? 1 : 0;
    stTcp.pstDemux = a->pstTransport != nullptr ? a->pstTransport->pstDemux : nullptr;
    // All records are checked before the first is set up, so a mismatch in the second leaves no
    // socket opened for the first.
    for (int32_t i = 0; i < s32Count; ++i) {
        const RTSP_CLIENT_SETUP_S* s = &pstSetup[i];
        if (s->transport != kKind[a->u32Transport] || s->multicast != kMulticast[a->u32Transport]) {
            printf("multicast(%d)/transport(%d) err!\n", (int)s->multicast, (int)s->transport);
            return -1;
        }
    }
    for (int32_t i = 0; i < s32Count; ++i) {
        const RTSP_CLIENT_SETUP_S* s = &pstSetup[i];
        int bVideo = s->kind == RTSP_MEDIA_KIND_VIDEO;
        // Records that are neither video nor audio are passed over without failing the setup.
        if (!bVideo && s->kind != RTSP_MEDIA_KIND_AUDIO) continue;
        if ((bVideo ? SetupVideo(a, s) : SetupAudio(a, s)) != 0) return -1;
        if (a->u32Transport == LIVE_TRANSPORT_TCP) {
            RTP_TCP_SINK_SLOT_S* t = bVideo ? &stTcp.stVideo : &stTcp.stAudio;
            t->u8Present = 1;
            t->u32Payload = s->payload;
            t->as32Channel[0] = (int32_t)s->interleaved[0];
            t->as32Channel[1] = (int32_t)s->interleaved[1];
            t->s32RtpType = s->rtp_type;
            t->stFormat = Format(s);
            continue;
        }
        int32_t as32Fd[2];
        if (OpenUdp(a, s, i, as32Fd) != 0) return -1;
        // Video sockets take slots 0 and 1, audio 2 and 3. From here the record owns them: a later
        // failure in this function leaves them for DropSink to close.
        int32_t* pSlotFd = &a->as32Sock[bVideo ? 0 : 2];
        CloseSock(&pSlotFd[0]);
        CloseSock(&pSlotFd[1]);
        pSlotFd[0] = as32Fd[0];
        pSlotFd[1] = as32Fd[1];
        if (s->source[0] != '\0') rxstr::strlcpy(stUdp.azSource, s->source, sizeof(stUdp.azSource));
        RTP_UDP_SINK_SLOT_S* u = bVideo ? &stUdp.stVideo : &stUdp.stAudio;
        u->u8Present = 1;
        u->u32Payload = s->payload;
        u->s32RtpSock = as32Fd[0];
        u->s32RtcpSock = as32Fd[1];
        u->au32ServerPort[0] = a->u32Transport == LIVE_TRANSPORT_UDP ? s->server_port[0] : 0;
        u->au32ServerPort[1] = a->u32Transport == LIVE_TRANSPORT_UDP ? s->server_port[1] : 0;
        u->s32RtpType = s->rtp_type;
        u->stFormat = Format(s);
    }
    // A count of zero or less passes both loops untouched and is refused here, before a sink is
    // made.
    if (s32Count <= 0) {
        printf("Transport (tcp udp) err!\n");
        return -1;
    }
    const void* pParam = a->u32Transport == LIVE_TRANSPORT_TCP ? (const void*)&stTcp : (const void*)&stUdp;
    // Must be set before pSink, since every use of the sink, its destruction included, goes
    // through this table.
    a->pstSinkOps = a->u32Transport == LIVE_TRANSPORT_TCP ? &rtp_tcp_sink_ops : &rtp_udp_sink_ops;
    if (a->pSink == nullptr) {
        a->pSink = a->pstSinkOps->create(pParam, &kSinkCallback, a);
        if (a->pSink == nullptr) {
            printf("create sink err!\n");
            return -1;
        }
    }
    if (a->pstSinkOps->start(a->pSink) != 0) {
        printf("start sink err!\n");
        return -1;
    }
    return 0;
}

int32_t RTSPCLIENT_OnAuth(void* pApp, char azUser[128], char azPassword[128]) {
    RTSP_CLIENT_APP_S* a = App(pApp);
    // Without an onAuth callback the handler reports success and leaves both buffers as they came.
    if (a->stCallback.onAuth == nullptr) return 0;
    return a->stCallback.onAuth(&a->stCallback, azUser, azPassword);
}

int32_t RTSPCLIENT_OnTeardown(void* pApp) {
    DropSink(App(pApp));
    return 0;
}

int32_t RTSPCLIENT_OnPlay(void* pApp, const uint64_t*, const uint64_t*, const double*, const RTSP_RTP_INFO_S*,
                          int32_t) {
    RTSP_CLIENT_APP_S* a = App(pApp);
    if (a->pSink == nullptr) return 0;
    // The application learns the stream's format before the sink plays, and a non-zero answer from
    // it stops the play. The pointer needs no check because the start refuses a table without
    // onStreamInfo.
    if (a->stCallback.onStreamInfo(&a->stCallback, &a->stInfo) != 0) {
        printf("Function onStreamInfo err!\n");
        return -1;
    }
    if (a->pstSinkOps->play(a->pSink) != 0) {
        printf("play sink err!\n");
        return -1;
    }
    return 0;
}

int32_t RTSPCLIENT_OnPause(void* pApp) {
    RTSP_CLIENT_APP_S* a = App(pApp);
    if (a->pSink == nullptr || a->pstSinkOps->pause(a->pSink) != 0) {
        printf("pause sink err!\n");
        return -1;
    }
    return 0;
}

int32_t RTSPCLIENT_OnError(void* pApp, int32_t s32Code) {
    RTSP_CLIENT_APP_S* a = App(pApp);
    printf("code %d\n", (int)s32Code);
    if (s32Code < RTSP_CLIENT_ERR_DESCRIBE || s32Code > RTSP_CLIENT_ERR_TEARDOWN) return 0;
    // The sink and sockets go before the state is reported, so the callback already finds them
    // released. Earlier codes report the state but keep the sink.
    if (s32Code >= RTSP_CLIENT_ERR_PLAY) DropSink(a);  // PLAY, 7 and TEARDOWN
    if (a->stCallback.onState != nullptr && a->stCallback.onState(&a->stCallback, RTSPCLIENT_STATE_RTSP_ERR) != 0)
        printf("Function onState err!\n");
    return 0;
}

int RTSPCLIENT_OnVideoFrame(void* pApp, uint32_t u32Payload, uint8_t u8Nal, const void* pData, uint32_t u32Len,
                            uint64_t u64TimeMs) {
    RTSP_CLIENT_APP_S* a = App(pApp);
    RTSP_CLIENT_FRAME_S stFrame;
    memset(&stFrame, 0, sizeof(stFrame));
    stFrame.pu8Data = (uint8_t*)pData;
    stFrame.u32Len = u32Len;
    stFrame.u64TimeStamp = u64TimeMs;
    stFrame.u32Payload = u32Payload;
    // The type is judged by the picture's first slice, not by a parameter set in front of it:
    // units 0x67, 0x68, 0x65 give 0x65, hence type 5 and a key frame.
    if (u32Payload == RTSPCLIENT_PT_H264 || u32Payload == RTSPCLIENT_PT_H265)
        u8Nal = FirstSlice(u32Payload, u8Nal, (const uint8_t*)pData, u32Len);
    if (u32Payload == RTSPCLIENT_PT_H264) {
        uint32_t u32Type = u8Nal & 0x1F;
        uint32_t u32Key = (u32Type == 2 || u32Type == 5) ? 1 : 0;
        if (u32Type == 3 || u32Type == 4 || u32Type >= 9) u32Type = 9;
        stFrame.u32CodecOrKey = u32Key;
        stFrame.u32NalType = u32Type;
        // The sets kept from the setup go out once per stream, SPS then PPS, ahead of the first
        // key picture. They are copies of its frame record, so they share its time stamp, but are
        // not marked as key.
        if (u32Key && a->u32ParamPending) {
            RTSP_CLIENT_FRAME_S stSet = stFrame;
            stSet.u32CodecOrKey = 0;
            const struct {
                uint8_t* p;
                uint32_t n, type;
            } sets[2] = {{a->au8Sps, a->u32SpsLen, 7}, {a->au8Pps, a->u32PpsLen, 8}};
            for (const auto& set : sets) {
                stSet.pu8Data = set.p;
                stSet.u32Len = set.n;
                stSet.u32NalType = set.type;
                if (a->stCallback.onVideo != nullptr) a->stCallback.onVideo(&a->stCallback, &stSet);
            }
            a->u32ParamPending = 0;
        }
    } else if (u32Payload == RTSPCLIENT_PT_H265) {
        uint32_t u32Type = (u8Nal >> 1) & 0x3F;
        switch (u32Type) {
            case 1: case 2: case 19: case 32: case 33: case 34: case 39: break;
            // Types outside the list are all handed on as 40; u32CodecOrKey stays 0 for H.265.
            default: u32Type = 40; break;
        }
        stFrame.u32NalType = u32Type;
    } else {
        printf("onvideo payload(%d) err\n", (int)u32Payload);
        return -1;
    }
    if (a->stCallback.onVideo != nullptr) a->stCallback.onVideo(&a->stCallback, &stFrame);
    return 0;
}

int RTSPCLIENT_OnAudioFrame(void* pApp, uint32_t u32Payload, const void* pData, uint32_t u32Len, uint64_t u64TimeMs) {
    RTSP_CLIENT_APP_S* a = App(pApp);
    int i = AudioEntry(u32Payload);
    if (i < 0) {
        printf("onaudio payload(%d) err\n", (int)u32Payload);
        return 0;
    }
    uint8_t* p = (uint8_t*)pData;
    // The ADTS rate index sits in bits 2 to 5 of the third byte; 0xC3 keeps the other bits. At
    // 16000 the index is 8, so 0x50 becomes 0x40 | 0x20 = 0x60. Seven bytes is the shortest ADTS
    // header, and the change is made in the sink's own buffer.
    if (u32Payload == RTSPCLIENT_PT_AAC && u32Len >= 7)
        p[2] = (uint8_t)((p[2] & 0xC3) | RTSPCLIENT_AdtsIndex(a->u32AudioRate) << 2);
    RTSP_CLIENT_FRAME_S stFrame;
    memset(&stFrame, 0, sizeof(stFrame));
    stFrame.pu8Data = p;
    stFrame.u32Len = u32Len;
    stFrame.u64TimeStamp = u64TimeMs;
    stFrame.u32CodecOrKey = kAudio[i].u32Codec;
    if (a->stCallback.onAudio != nullptr) a->stCallback.onAudio(&a->stCallback, &stFrame);
    return 0;
}

int RTSPCLIENT_OnSinkState(void* pApp, int32_t s32State) {
    RTSP_CLIENT_APP_S* a = App(pApp);
    // Sink states other than error and timeout map to 0 and are not passed on. A failing onState
    // is only logged.
    int32_t s32To = s32State == RTP_SINK_STATE_ERROR     ? RTSPCLIENT_STATE_RECV_ERR
                    : s32State == RTP_SINK_STATE_TIMEOUT ? RTSPCLIENT_STATE_RECV_TIMEOUT
                                                         : 0;
    if (s32To != 0 && a->stCallback.onState != nullptr && a->stCallback.onState(&a->stCallback, s32To) != 0)
        printf("Function onState err!\n");
    return 0;
}

namespace {
// Everything the start made, in reverse.
void Release(RTSP_CLIENT_APP_S* a) {
    // The client is closed while the transport is still connected, and the sink goes before the
    // transport whose demux a TCP sink was given. The record is deleted last because client and
    // sink hold it as their context. Null checks let a start that failed halfway use the same
    // path.
    if (a->pstClient != nullptr) rtsp_client_close(a->pstClient);
    DropSink(a);
    if (a->pstTransport != nullptr) {
        rtsp_client_tcp_transport_disconnect(a->pstTransport);
        rtsp_client_tcp_transport_destroy(a->pstTransport);
    }
    if (a->pstClient != nullptr) rtsp_client_destroy(a->pstClient);
    delete a;
}
}  // namespace

int32_t RTSPCLIENT_LiveStreamStart(RTSP_CLIENT_APP_S** ppstApp, const char* pszUrl, uint32_t u32Transport,
                                   uint32_t u32Arg, const RTSP_CLIENT_CALLBACK_S* pstCallback) {
    if (ppstApp == nullptr || pszUrl == nullptr || u32Transport > 4 || pstCallback == nullptr ||
        pstCallback->onStreamInfo == nullptr) {
        printf("RTSPCLIENT_LiveStreamStart param err!\n");
        return -1;
    }
    RTSP_CLIENT_APP_S* a = new (std::nothrow) RTSP_CLIENT_APP_S();
    if (a == nullptr) {
        printf("malloc(RTSP_CLIENT_APP_S) err!\n");
        return -1;
    }
    a->s32RtspSock = -1;
    a->u32ParamPending = 1;
    a->u32Transport = u32Transport;
    a->u32Arg = u32Arg;
    // The table is copied, and callbacks receive a pointer to this copy, not to the caller's
    // table.
    a->stCallback = *pstCallback;
    a->pstSelf = a;
    // These marks must be set before the first Release: a slot left at 0 would pass the test in
    // CloseSock and close descriptor 0.
    for (int32_t& fd : a->as32Sock) fd = -1;
    for (auto& pair : a->as32PairSock) pair[0] = pair[1] = -1;
    a->pstTransport = rtsp_client_tcp_transport_create(nullptr, nullptr);
    if (a->pstTransport == nullptr) {
        printf("rtsp_client_tcp_transport_create err!\n");
        Release(a);
        return -1;
    }
    a->s32RtspSock = rtsp_client_tcp_transport_connect(a->pstTransport, pszUrl);
    if (a->s32RtspSock < 0) {
        // A URL's user part may hold a password: it never reaches the log.
        const char* pszAt = strchr(pszUrl, '@');
        const char* pszSlash = strstr(pszUrl, "://");
        const char* pszPath = pszSlash ? strchr(pszSlash + 3, '/') : nullptr;
        if (pszSlash != nullptr && pszAt != nullptr && (pszPath == nullptr || pszAt < pszPath))
            printf("connect url(%.*s***%s) err!\n", (int)(pszSlash + 3 - pszUrl), pszUrl, pszAt);
        else
            printf("connect url(%s) err!\n", pszUrl);
        Release(a);
        return -1;
    }
    a->pstClient = rtsp_client_create(&rtsp_client_ops, a->pstTransport, a);
    if (a->pstClient == nullptr) {
        printf("rtsp_client_create err!\n");
        Release(a);
        return -1;
    }
    if (rtsp_client_open(a->pstClient, pszUrl) != 0) {
        printf("rtsp_client_open err!\n");
        Release(a);
        return -1;
    }
    // Each failed step releases the whole record and leaves *ppstApp unwritten, so the caller gets
    // a handle only for a start that succeeded.
    if (rtsp_client_play(a->pstClient, nullptr, nullptr) != 0) {
        printf("rtsp_client_play err!\n");
        Release(a);
        return -1;
    }
    *ppstApp = a;
    return 0;
}

int32_t RTSPCLIENT_LiveStreamStop(RTSP_CLIENT_APP_S* a) {
    if (a == nullptr) return -1;
    // If the sink does not stop, nothing has been released and the handle stays valid for another
    // call. Once past this point the record is freed, even when closing the client fails.
    if (a->pSink != nullptr && a->pstSinkOps->stop(a->pSink) != 0) {
        printf("pause sink err!\n");
        return -1;
    }
    if (rtsp_client_close(a->pstClient) != 0) printf("rtsp_client_close err!\n");
    Release(a);
    return 0;
}
