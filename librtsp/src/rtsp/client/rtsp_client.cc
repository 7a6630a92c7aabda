// RTSP client context and request sequence (see rtsp_client.h).
//
// Every request is composed here with the current CSeq and goes out through
// the send handler; a 401 reply whose challenge can be answered is sent
// again (at most RTSP_AUTH_RETRIES times), and from then on every request
// carries Authorization for its own method and URI.
#include "rtsp_client.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/str_util.h"
#include "platform/platform.h"
#include "rtsp_request.h"
#include "sdp.h"

namespace {

const char kUserAgent[] = "RTSP Lib";

int Is2xx(const RTSP_PARSER_S* p) {
    int32_t s32Code = rtsp_parser_status_code(p);
    return s32Code >= 200 && s32Code < 300;
}

// Calls the optional onerror callback and returns -1, so a handler can report and fail in one
// return statement.
int32_t Error(RTSP_CLIENT_S* c, int32_t s32Code) {
    if (c->stHandler.onerror != nullptr) c->stHandler.onerror(c->pOwner, s32Code);
    return -1;
}

// Reply of every request first: a challenge that can be answered makes the
// request go again; anything else goes to the request's own handler.
int32_t ReplyGate(void* pContext, int32_t s32Result, RTSP_PARSER_S* p) {
    RTSP_CLIENT_S* c = static_cast<RTSP_CLIENT_S*>(pContext);
    // s32Result is tested before the reply is read, so a failed exchange goes straight to pfReply.
    // When the condition holds, stAuth already has the scheme, and for Digest the realm and nonce,
    // that the next try needs.
    if (s32Result == 0 && rtsp_parser_status_code(p) == 401 && rtsp_client_www_authenticate(&c->stAuth, p) == 0) {
        // onauth may fill in the user and password in place; without the callback the stored ones
        // are used. A non-zero result declines the challenge, and the 401 goes to the request's
        // own handler.
        int32_t rc = c->stHandler.onauth != nullptr
                         ? c->stHandler.onauth(c->pOwner, c->stAuth.azUser, c->stAuth.azPassword)
                         : 0;
        c->stAuth.azUser[RTSP_AUTH_FIELD - 1] = '\0';
        c->stAuth.azPassword[RTSP_AUTH_FIELD - 1] = '\0';
        if (rc == 0) {
            // Exchange() looks at this flag after send returns; the 0 returned here does not mean
            // that the request succeeded.
            c->bChallenged = 1;
            return 0;
        }
    }
    return c->pfReply(pContext, s32Result, p);
}

// Composes "<method> <uri>" with CSeq, Authorization (after a challenge),
// the lines of pszLines, User-Agent and pszTail, sends it and runs
// pfReply on the reply. A challenge answered sends it again, up to
// RTSP_AUTH_RETRIES times; then error s32Err. The reply handler's result,
// or -1.
int32_t Exchange(RTSP_CLIENT_S* c, const char* pszMethod, const char* pszUri, const char* pszLines,
                 const char* pszTail, RTSP_CLIENT_REPLY_FN pfReply, int32_t s32Err) {
    // s32Try counts the resends, so at most RTSP_AUTH_RETRIES + 1 requests go out. With a limit of
    // 2, for example, tries 0, 1 and 2 are sent and a third answerable 401 ends in the error.
    for (int s32Try = 0;; ++s32Try) {
        char azAuth[RTSP_AUTH_VALUE_MAX + 32] = "";
        if (c->stAuth.u8Authenticate) {
            char azValue[RTSP_AUTH_VALUE_MAX];
            // Built anew on each try, because a Digest answer covers this method and URI and the
            // 401 may have brought a new nonce.
            if (rtsp_client_authorization(&c->stAuth, pszMethod, pszUri, azValue, sizeof(azValue)) != 0)
                return Error(c, s32Err);
            snprintf(azAuth, sizeof(azAuth), "Authorization: %s\r\n", azValue);
        }
        int32_t s32Len = rtsp_request_compose(c->azRequest, sizeof(c->azRequest), pszMethod, pszUri,
                                              "CSeq: %u\r\n%s%sUser-Agent: %s\r\n%s\r\n", (unsigned)c->u32CSeq,
                                              azAuth, pszLines, kUserAgent, pszTail);
        if (s32Len < 0) {
            printf("[%s] request does not fit or is refused\n", pszMethod);
            return Error(c, s32Err);
        }
        // A resend takes a new number too: if the first DESCRIBE went out as 1, its authorized
        // copy is 2. A request that could not be composed uses up none.
        ++c->u32CSeq;
        // ReplyGate() reads pfReply and sets bChallenged, so these fields must be set before the
        // call. The test after it relies on the reply having been handled by the time send
        // returns.
        c->pfReply = pfReply;
        c->s32ErrCode = s32Err;
        c->bChallenged = 0;
        int32_t rc = c->stHandler.send(c->pTransport, pszUri, c->azRequest, s32Len, c, ReplyGate);
        if (!c->bChallenged) return rc;
        if (s32Try >= RTSP_AUTH_RETRIES) {
            printf("[%s] credentials refused %d times\n", pszMethod, s32Try + 1);
            return Error(c, s32Err);
        }
    }
}

// Takes the SDP of the DESCRIBE reply: the media choice and each media's
// transport from getport.
int32_t TakeSdp(RTSP_CLIENT_S* c, const char* pszBody) {
    SDP_S* pstSdp = sdp_parse(pszBody);
    if (pstSdp == nullptr) return -1;
    int32_t rc = rtsp_client_sdp(&c->stMedia, pstSdp, c->azUri, c->azContentBase, c->azContentLocation);
    sdp_destroy(pstSdp);
    if (rc != 0) return rc;
    if (c->stMedia.media_count <= 0) {
        printf("no media to play\n");
        return -1;
    }
    for (int32_t i = 0; i < c->stMedia.media_count; ++i) {
        RTSP_CLIENT_PORT_S stPort;
        memset(&stPort, 0, sizeof(stPort));
        if (c->stHandler.getport == nullptr) return -1;
        // The callback numbers media from 1, so index 0 asks for media 1. A non-zero result ends
        // the DESCRIBE, and DescribeReply() reports it.
        rc = c->stHandler.getport(c->pOwner, i + 1, &stPort);
        if (rc != 0) return rc;
        RTSP_TRANSPORT_S* t = &c->stMedia.media[i].transport;
        memset(t, 0, sizeof(*t));
        // kind 1 is RTP over UDP and kind 2 is RTP interleaved on the RTSP connection; multicast
        // is accepted with kind 1 only. Its ports go to server_port, where TransportLine() reads
        // them for the port= field.
        if (stPort.multicast == 1 && stPort.kind == 1) {
            t->transport = RTSP_TRANSPORT_RTP_UDP;
            t->multicast = 1;
            t->server_port[0] = (uint16_t)stPort.port[0];
            t->server_port[1] = (uint16_t)stPort.port[1];
        } else if (stPort.multicast == 0 && stPort.kind == 1) {
            t->transport = RTSP_TRANSPORT_RTP_UDP;
            t->rtp.client.port[0] = (uint16_t)stPort.port[0];
            t->rtp.client.port[1] = (uint16_t)stPort.port[1];
        } else if (stPort.multicast == 0 && stPort.kind == 2) {
            t->transport = RTSP_TRANSPORT_RTP_TCP;
            t->interleaved[0] = (int32_t)stPort.interleaved[0];
            t->interleaved[1] = (int32_t)stPort.interleaved[1];
        } else {
            printf("Not supported!m\n");
            return -1;
        }
    }
    return 0;
}

int32_t DescribeReply(void* pContext, int32_t s32Result, RTSP_PARSER_S* p) {
    RTSP_CLIENT_S* c = static_cast<RTSP_CLIENT_S*>(pContext);
    if (c->status != RTSP_DESCRIBE) {
        printf("[DESCRIBE] status(%d) err!\n", (int)c->status);
        return -1;
    }
    if (s32Result != 0 || rtsp_parser_status_code(p) != 200) return Error(c, RTSP_CLIENT_ERR_DESCRIBE);
    const char* pszType = rtsp_parser_header(p, "Content-Type");
    const char* pszBase = rtsp_parser_header(p, "Content-Base");
    const char* pszLocation = rtsp_parser_header(p, "Content-Location");
    // A base that does not fit is not taken (a cut one would name another URL).
    c->azContentBase[0] = c->azContentLocation[0] = '\0';
    if (pszBase != nullptr && strlen(pszBase) < RTSP_URI_SIZE) rxstr::strlcpy(c->azContentBase, pszBase, RTSP_URI_SIZE);
    if (pszLocation != nullptr && strlen(pszLocation) < RTSP_URI_SIZE)
        rxstr::strlcpy(c->azContentLocation, pszLocation, RTSP_URI_SIZE);
    if (pszType != nullptr && !rxstr::ieq_len(pszType, strlen(pszType), "application/sdp"))
        return Error(c, RTSP_CLIENT_ERR_DESCRIBE);
    // The bases must be stored by now, since TakeSdp() hands them to rtsp_client_sdp() together
    // with the URL. Whatever fails inside is reported once, here.
    if (TakeSdp(c, rtsp_parser_body(p)) != 0) return Error(c, RTSP_CLIENT_ERR_DESCRIBE);
    return 0;
}

int32_t SetupReply(void* pContext, int32_t s32Result, RTSP_PARSER_S* p) {
    RTSP_CLIENT_S* c = static_cast<RTSP_CLIENT_S*>(pContext);
    if (c->status != RTSP_SETUP) {
        printf("[SETUP] status err!\n");
        return Error(c, RTSP_CLIENT_ERR_SETUP);
    }
    if (c->progress >= c->stMedia.media_count) {
        printf("[SETUP] progress>media_count\n");
        return Error(c, RTSP_CLIENT_ERR_SETUP);
    }
    if (s32Result != 0) return Error(c, RTSP_CLIENT_ERR_SETUP);
    if (!Is2xx(p)) {
        printf("[SETUP] reply %d\n", (int)rtsp_parser_status_code(p));
        return Error(c, RTSP_CLIENT_ERR_SETUP);
    }
    const char* pszSession = rtsp_parser_header(p, "Session");
    const char* pszTransport = rtsp_parser_header(p, "Transport");
    RTSP_TRANSPORT_S stTransport;
    if (pszSession == nullptr || pszTransport == nullptr || rtsp_header_transport(pszTransport, &stTransport) != 0)
        return Error(c, RTSP_CLIENT_ERR_SETUP);
    // The id ends at the first ';' or at the end of the value, and trailing blanks are then cut.
    // "12345678 ;timeout=60" gives n = 9, then 8.
    size_t n = strcspn(pszSession, ";");
    while (n > 0 && (pszSession[n - 1] == ' ' || pszSession[n - 1] == '\t')) --n;
    // The terminator needs a byte, so an id of exactly RTSP_SESSION_SIZE characters is refused, as
    // is an empty one.
    if (n == 0 || n >= RTSP_SESSION_SIZE) {
        printf("session length > %d\n", RTSP_SESSION_SIZE);
        return Error(c, RTSP_CLIENT_ERR_SETUP);
    }
    RTSP_MEDIA_S* m = &c->stMedia.media[c->progress];
    // The server's answer replaces the requested transport as a whole, so CallOnSetup() passes on
    // the ports and addresses from the reply.
    m->transport = stTransport;
    memcpy(m->session, pszSession, n);
    m->session[n] = '\0';
    // The first media's id becomes the client's session, which later SETUPs, the aggregate PLAY
    // and TEARDOWN send.
    if (c->progress == 0) {
        rxstr::strlcpy(c->session, m->session, sizeof(c->session));
    } else if (strcmp(c->session, m->session) != 0) {
        printf("first session %s\n", c->session);
        printf("second session %s\n", m->session);
        Error(c, RTSP_CLIENT_ERR_SETUP);  // reported; the stream goes on with the first session
    }
    return 0;
}

// The Transport line this client asks for.
int TransportLine(const RTSP_TRANSPORT_S* t, char* pszOut, size_t u32Size) {
    // Multicast is tested first because it shares RTSP_TRANSPORT_RTP_UDP with unicast; the last
    // UDP branch is thus the unicast one. Another transport gives -1 and leaves pszOut unwritten.
    if (t->transport == RTSP_TRANSPORT_RTP_UDP && t->multicast)
        snprintf(pszOut, u32Size, "Transport: RTP/AVP;multicast;port=%u-%u\r\n", t->server_port[0], t->server_port[1]);
    else if (t->transport == RTSP_TRANSPORT_RTP_TCP)
        snprintf(pszOut, u32Size, "Transport: RTP/AVP/TCP;interleaved=%d-%d\r\n", (int)t->interleaved[0],
                 (int)t->interleaved[1]);
    else if (t->transport == RTSP_TRANSPORT_RTP_UDP)
        snprintf(pszOut, u32Size, "Transport: RTP/AVP;unicast;client_port=%u-%u\r\n", t->rtp.client.port[0],
                 t->rtp.client.port[1]);
    else
        return -1;
    return 0;
}

// The payload entry of a media whose encoding is played (the last one).
const RTSP_PAYLOAD_S* PlayedPayload(const RTSP_MEDIA_S* m, uint32_t* pu32Kind, int32_t* ps32Code) {
    const RTSP_PAYLOAD_S* pstFound = nullptr;
    // The loop goes on after a match, so of two playable encodings the later one wins. The outputs
    // are written on a match alone; a null result leaves them as the caller set them.
    for (int32_t k = 0; k < m->payload_count; ++k) {
        uint32_t u32Kind = 0;
        int32_t s32Code = rtsp_client_payload_code(m->payloads[k].encoding, &u32Kind);
        if (s32Code < 0) continue;
        pstFound = &m->payloads[k];
        *pu32Kind = u32Kind;
        *ps32Code = s32Code;
    }
    return pstFound;
}

// Turns the media into setup records and gives them to onsetup in a single call. The records live
// on this stack frame, so the callback must copy what it wants to keep.
int32_t CallOnSetup(RTSP_CLIENT_S* c) {
    RTSP_CLIENT_SETUP_S astSetup[RTSP_SETUP_MAX];
    int32_t s32Count = c->stMedia.media_count < RTSP_SETUP_MAX ? c->stMedia.media_count : RTSP_SETUP_MAX;
    // A media without a playable encoding keeps zeros for kind, payload and rate, but still gets a
    // record with its transport.
    memset(astSetup, 0, sizeof(astSetup));
    for (int32_t i = 0; i < s32Count; ++i) {
        const RTSP_MEDIA_S* m = &c->stMedia.media[i];
        RTSP_CLIENT_SETUP_S* s = &astSetup[i];
        const RTSP_TRANSPORT_S* t = &m->transport;
        int32_t s32Code = -1;
        const RTSP_PAYLOAD_S* e = PlayedPayload(m, &s->kind, &s32Code);
        if (e != nullptr) {
            s->payload = (uint32_t)s32Code;
            s->rate = e->rate;
            s->rtp_type = e->payload;
            s->channels = e->channels;
            s->aac_size_length = e->aac_size_length;
            s->aac_index_length = e->aac_index_length;
            s->aac_index_delta_length = e->aac_index_delta_length;
            s->fmtp = s->kind == RTSP_MEDIA_KIND_VIDEO ? e->fmtp : nullptr;
        }
        s->transport = t->transport == RTSP_TRANSPORT_RTP_TCP ? 2 : 1;
        s->multicast = t->multicast;
        // The rtp member is read as client ports for unicast and as ttl for multicast; the fields
        // of the other case stay 0 in the record.
        if (!t->multicast) {
            s->client_port[0] = t->rtp.client.port[0];
            s->client_port[1] = t->rtp.client.port[1];
        } else {
            s->ttl = (uint32_t)t->rtp.ttl;
        }
        s->server_port[0] = t->server_port[0];
        s->server_port[1] = t->server_port[1];
        rxstr::strlcpy(s->destination, t->destination, sizeof(s->destination));
        rxstr::strlcpy(s->source, t->source, sizeof(s->source));
        s->interleaved[0] = (uint32_t)t->interleaved[0];
        s->interleaved[1] = (uint32_t)t->interleaved[1];
    }
    // onsetup is required: with no callback the setup fails just as when it returns non-zero.
    if (c->stHandler.onsetup == nullptr || c->stHandler.onsetup(c->pOwner, astSetup, s32Count) != 0)
        return Error(c, RTSP_CLIENT_ERR_SETUP);
    return 0;
}

// Collects Range, Scale and RTP-Info for onplay. A null pointer tells the callback that a value
// was missing or unusable, which a 0 could not, since 0 is a valid start time.
int32_t PlayDone(RTSP_CLIENT_S* c, RTSP_PARSER_S* p) {
    RTSP_RANGE_S stRange;
    uint64_t u64Start = 0, u64End = 0;
    const uint64_t* pu64Start = nullptr;
    const uint64_t* pu64End = nullptr;
    const char* pszRange = rtsp_parser_header(p, "Range");
    if (pszRange != nullptr && rtsp_header_range(pszRange, &stRange) == 0) {
        if (stRange.from_value == RTSP_RANGE_TIME_NORMAL) pu64Start = &(u64Start = stRange.from);
        if (stRange.to_value == RTSP_RANGE_TIME_NORMAL) pu64End = &(u64End = stRange.to);
    }
    double dScale = 0;
    const double* pdScale = nullptr;
    const char* pszScale = rtsp_parser_header(p, "Scale");
    if (pszScale != nullptr) {
        char azScale[32];
        rxstr::strlcpy(azScale, pszScale, sizeof(azScale));
        char* pEnd = nullptr;
        dScale = strtod(azScale, &pEnd);
        // strtod leaves pEnd at the start when it finds no number: "2.0" gives a scale of 2,
        // "fast" gives null.
        if (pEnd != azScale) pdScale = &dScale;
    }
    RTSP_RTP_INFO_S astInfo[RTSP_RTP_INFO_MAX];
    memset(astInfo, 0, sizeof(astInfo));
    int32_t s32Count = 0;
    const char* pszInfo = rtsp_parser_header(p, "RTP-Info");
    // Makes one entry per comma-separated part, up to RTSP_RTP_INFO_MAX: "url=a;seq=1,url=b;seq=2"
    // takes two passes and ends with s32Count = 2. Without the header the count is 0.
    for (const char* e = pszInfo; e != nullptr && s32Count < RTSP_RTP_INFO_MAX; ++s32Count) {
        // A part that does not parse still takes its place as a zeroed entry, so the ones after it
        // keep their position.
        if (rtsp_header_rtp_info(e, &astInfo[s32Count]) != 0) memset(&astInfo[s32Count], 0, sizeof(astInfo[0]));
        e = strchr(e, ',');
        if (e != nullptr) ++e;
    }
    if (c->stHandler.onplay == nullptr) return 0;
    return c->stHandler.onplay(c->pOwner, pu64Start, pu64End, pdScale, astInfo, s32Count);
}

int32_t AggregatePlayReply(void* pContext, int32_t s32Result, RTSP_PARSER_S* p) {
    RTSP_CLIENT_S* c = static_cast<RTSP_CLIENT_S*>(pContext);
    if (s32Result != 0) return Error(c, RTSP_CLIENT_ERR_PLAY);
    int32_t s32Code = rtsp_parser_status_code(p);
    // 459 is RTSP's "Aggregate Operation Not Allowed". Here it is no failure: bPerMedia tells
    // rtsp_client_play() to send a PLAY for each media, and the 0 lets it get that far. With
    // stMedia.aggregate set, it is an error like other refusals.
    if (s32Code == 459 && !c->stMedia.aggregate) {
        c->bPerMedia = 1;
        return 0;
    }
    if (!Is2xx(p)) return Error(c, RTSP_CLIENT_ERR_PLAY);
    return PlayDone(c, p);
}

int32_t MediaPlayReply(void* pContext, int32_t s32Result, RTSP_PARSER_S* p) {
    RTSP_CLIENT_S* c = static_cast<RTSP_CLIENT_S*>(pContext);
    if (s32Result != 0 || !Is2xx(p)) return Error(c, RTSP_CLIENT_ERR_PLAY);
    // Just the last media's reply leads to onplay, so the owner is told once: with three media,
    // progress 0 and 1 return here and 2 goes on.
    if (c->progress + 1 < c->stMedia.media_count) return 0;
    return PlayDone(c, p);
}

int32_t TeardownReply(void* pContext, int32_t s32Result, RTSP_PARSER_S* p) {
    RTSP_CLIENT_S* c = static_cast<RTSP_CLIENT_S*>(pContext);
    if (s32Result != 0) return Error(c, RTSP_CLIENT_ERR_TEARDOWN);
    // A refused TEARDOWN is reported through onerror but still returns 0, and onteardown is not
    // called for it.
    if (rtsp_parser_status_code(p) != 200) {
        Error(c, RTSP_CLIENT_ERR_TEARDOWN);
        return 0;
    }
    if (c->stHandler.onteardown != nullptr && c->stHandler.onteardown(c->pOwner) != 0) return -1;
    return 0;
}

// "Session: <id>\r\n" for the session, "" when it is empty.
void SessionLine(const char* pszSession, char* pszOut, size_t u32Size) {
    if (pszSession[0] == '\0')
        pszOut[0] = '\0';
    else
        snprintf(pszOut, u32Size, "Session: %s\r\n", pszSession);
}

// Aggregate PLAY and TEARDOWN go to this URI: the aggregate one when it is not empty, else the URL
// given to rtsp_client_open().
const char* ControlUri(const RTSP_CLIENT_S* c) {
    return c->stMedia.aggregate_uri[0] != '\0' ? c->stMedia.aggregate_uri : c->azUri;
}

}  // namespace

// The handler table is copied, while pTransport and pOwner are kept as bare pointers, so what they
// point to must stay valid as long as the callbacks use it.
RTSP_CLIENT_S* rtsp_client_create(const RTSP_CLIENT_HANDLER_S* pstHandler, void* pTransport, void* pOwner) {
    // send is the one callback checked here, since no request can go out without it; the others
    // are tested where they are called.
    if (pstHandler == nullptr || pstHandler->send == nullptr) return nullptr;
    RTSP_CLIENT_S* c = (RTSP_CLIENT_S*)calloc(1, sizeof(RTSP_CLIENT_S));
    if (c == nullptr) return nullptr;
    c->stHandler = *pstHandler;
    c->pTransport = pTransport;
    c->pOwner = pOwner;
    c->status = RTSP_INIT;
    c->u32CSeq = 1;
    struct timeval tv;
    PLAT_TimeOfDay(&tv);
    srand((unsigned)tv.tv_sec);
    return c;
}

// Runs DESCRIBE, one SETUP per media and then onsetup. If a later SETUP fails, the session from
// the first is kept, so rtsp_client_close() can still end it on the server.
int32_t rtsp_client_open(RTSP_CLIENT_S* c, const char* pszUrl) {
    if (c == nullptr || pszUrl == nullptr || strlen(pszUrl) >= RTSP_URI_SIZE) return -1;
    rxstr::strlcpy(c->azUri, pszUrl, sizeof(c->azUri));
    // Set before the request goes out, because DescribeReply() refuses a reply in another state.
    c->status = RTSP_DESCRIBE;
    c->progress = 0;
    if (Exchange(c, "DESCRIBE", c->azUri, "", "Accept: application/sdp\r\n", DescribeReply,
                 RTSP_CLIENT_ERR_DESCRIBE) != 0)
        return -1;
    c->status = RTSP_SETUP;
    // The loop counts in the member and not in a local, because SetupReply() uses progress to find
    // the media it fills in.
    for (c->progress = 0; c->progress < c->stMedia.media_count; ++c->progress) {
        const RTSP_MEDIA_S* m = &c->stMedia.media[c->progress];
        char azLines[RTSP_SESSION_SIZE + 160];
        char azSession[RTSP_SESSION_SIZE + 16];
        char azTransport[128];
        // The first SETUP carries no Session; the following ones name the id from the first reply,
        // which asks the server to put them into the same session.
        SessionLine(c->progress > 0 ? c->session : "", azSession, sizeof(azSession));
        if (TransportLine(&m->transport, azTransport, sizeof(azTransport)) != 0) return Error(c, RTSP_CLIENT_ERR_SETUP);
        snprintf(azLines, sizeof(azLines), "%s%s", azSession, azTransport);
        if (Exchange(c, "SETUP", m->uri, azLines, "", SetupReply, RTSP_CLIENT_ERR_SETUP) != 0) return -1;
    }
    return CallOnSetup(c);
}

int32_t rtsp_client_play(RTSP_CLIENT_S* c, const uint64_t* pu64Start, const float* pfSpeed) {
    if (c == nullptr) return -1;
    if (c->status == RTSP_PLAY) return 0;
    if (c->status != RTSP_SETUP && c->status != RTSP_PAUSE) {
        printf("ctx->status(%d) err!\n", (int)c->status);
        return -1;
    }
    c->progress = 0;
    c->status = RTSP_PLAY;
    // Cleared for this call, so that a 459 from an earlier PLAY does not start the per-media loop.
    c->bPerMedia = 0;
    // The start is in milliseconds and is written as seconds with three decimals: 12005 splits
    // into 12 and 5, and the zero padding makes it "npt=12.005-".
    if (pu64Start == nullptr)
        snprintf(c->azRange, sizeof(c->azRange), "Range: npt=0.000-\r\n");
    else
        snprintf(c->azRange, sizeof(c->azRange), "Range: npt=%llu.%03u-\r\n",
                 (unsigned long long)(*pu64Start / 1000), (unsigned)(*pu64Start % 1000));
    if (pfSpeed != nullptr)
        snprintf(c->azSpeed, sizeof(c->azSpeed), "Speed: %f\r\n", (double)*pfSpeed);
    else
        c->azSpeed[0] = '\0';
    char azLines[RTSP_SESSION_SIZE + 160];
    char azSession[RTSP_SESSION_SIZE + 16];
    SessionLine(c->session, azSession, sizeof(azSession));
    snprintf(azLines, sizeof(azLines), "%s%s%s", azSession, c->azRange, c->azSpeed);
    int32_t rc = Exchange(c, "PLAY", ControlUri(c), azLines, "", AggregatePlayReply, RTSP_CLIENT_ERR_PLAY);
    if (rc != 0 || !c->bPerMedia) return rc == 0 ? 0 : -1;
    // The server plays each media on its own.
    for (c->progress = 0; c->progress < c->stMedia.media_count; ++c->progress) {
        const RTSP_MEDIA_S* m = &c->stMedia.media[c->progress];
        // Each media goes with the id from its own SETUP reply, which may differ from c->session;
        // the Range and Speed lines are the ones built above.
        SessionLine(m->session, azSession, sizeof(azSession));
        snprintf(azLines, sizeof(azLines), "%s%s%s", azSession, c->azRange, c->azSpeed);
        if (Exchange(c, "PLAY", m->uri, azLines, "", MediaPlayReply, RTSP_CLIENT_ERR_PLAY) != 0) return -1;
    }
    return 0;
}

int32_t rtsp_client_close(RTSP_CLIENT_S* c) {
    if (c == nullptr || c->status == RTSP_TEARDWON) return 0;
    // Set before sending, so a TEARDOWN that fails is not sent again by a second close or by
    // rtsp_client_destroy().
    c->status = RTSP_TEARDWON;
    c->progress = 0;
    if (c->session[0] == '\0') return 0;  // nothing was set up on the server
    char azSession[RTSP_SESSION_SIZE + 16];
    SessionLine(c->session, azSession, sizeof(azSession));
    return Exchange(c, "TEARDOWN", ControlUri(c), azSession, "", TeardownReply, RTSP_CLIENT_ERR_TEARDOWN);
}

int32_t rtsp_client_destroy(RTSP_CLIENT_S* c) {
    if (c == nullptr) return 0;
    // This may still send a TEARDOWN, so pTransport and the callbacks have to be usable until it
    // returns. Its result is ignored and the client is freed either way.
    rtsp_client_close(c);
    memset(&c->stAuth, 0, sizeof(c->stAuth));  // the password does not stay in freed memory
    free(c);
    return 0;
}

int32_t rtsp_client_media_count(const RTSP_CLIENT_S* c) { return c != nullptr ? c->stMedia.media_count : 0; }

RTSP_MEDIA_S* rtsp_client_get_media(RTSP_CLIENT_S* c, int32_t s32Index) {
    return c != nullptr ? rtsp_client_media(&c->stMedia, s32Index) : nullptr;
}
