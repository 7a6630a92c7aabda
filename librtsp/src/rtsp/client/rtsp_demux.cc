// Buffered reader of one RTSP connection (see rtsp_demux.h).
#include "rtsp_demux.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// Pass over bytes up to the next '$' (a frame) or the end.
void SkipToFrame(RTSP_DEMUX_S* d) {
    // After a broken message there is no length to go by, so the next '$' is taken as the place to
    // resume. It may turn out to be an ordinary byte of the text.
    const uint8_t* p = (const uint8_t*)memchr(d->pBuf + d->u32Start, '$', d->u32End - d->u32Start);
    uint32_t u32To = p != nullptr ? (uint32_t)(p - d->pBuf) : d->u32End;
    d->u64Skipped += u32To - d->u32Start;
    d->u32Start = u32To;
}

// Room for a whole frame behind what is held: move the held bytes to the front.
void Compact(RTSP_DEMUX_S* d) {
    // Moving happens only when the tail can't take a header plus the largest frame, which keeps
    // copies rare. It changes addresses, so frame pointers handed out earlier end here.
    if (d->u32Start == d->u32End) {
        d->u32Start = d->u32End = 0;
    } else if (d->u32Start > 0 && RTSP_DEMUX_BUF - d->u32End < 4 + RTSP_DEMUX_FRAME_MAX) {
        memmove(d->pBuf, d->pBuf + d->u32Start, d->u32End - d->u32Start);
        d->u32End -= d->u32Start;
        d->u32Start = 0;
    }
}

}  // namespace

// The descriptor is only borrowed: rtsp_demux_destroy frees the buffer and the parser but leaves
// the socket open.
RTSP_DEMUX_S* rtsp_demux_create(int32_t s32Fd) {
    RTSP_DEMUX_S* d = (RTSP_DEMUX_S*)calloc(1, sizeof(RTSP_DEMUX_S));
    if (d == nullptr) return nullptr;
    d->s32Fd = s32Fd;
    d->pBuf = (uint8_t*)malloc(RTSP_DEMUX_BUF);
    d->pstParser = rtsp_parser_create(RTSP_PARSER_RESPONSE);
    if (d->pBuf == nullptr || d->pstParser == nullptr) {
        rtsp_demux_destroy(d);
        return nullptr;
    }
    return d;
}

void rtsp_demux_destroy(RTSP_DEMUX_S* d) {
    if (d == nullptr) return;
    rtsp_parser_destroy(d->pstParser);
    free(d->pBuf);
    free(d);
}

// Takes the next item from the buffer and never reads the socket. RTSP_DEMUX_NONE means the held
// bytes don't complete an item; call rtsp_demux_fill or rtsp_demux_push and try again.
int32_t rtsp_demux_next(RTSP_DEMUX_S* d, RTSP_DEMUX_FRAME_S* pstFrame) {
    if (d == nullptr || pstFrame == nullptr) return RTSP_DEMUX_ERROR;
    // A finished message stays readable in pstParser until this call, which is why the reset is
    // put off until now.
    if (d->bHanded) {
        rtsp_parser_reset(d->pstParser);
        d->bHanded = 0;
    }
    for (;;) {
        uint32_t u32Avail = d->u32End - d->u32Start;
        const uint8_t* p = d->pBuf + d->u32Start;
        if (d->bInMessage) {
            if (u32Avail == 0) return RTSP_DEMUX_NONE;
            // n goes in as the bytes on hand and comes back as the bytes used. What follows the
            // message stays in the buffer for the next call.
            int32_t n = (int32_t)u32Avail;
            int32_t rc = rtsp_parser_input(d->pstParser, (const char*)p, &n);
            if (rc == RTSP_PARSER_DONE || rc == RTSP_PARSER_MORE) d->u32Start += (uint32_t)n;
            if (rc == RTSP_PARSER_DONE) {
                d->bInMessage = 0;
                d->bHanded = 1;
                return d->pstParser->u32Mode == RTSP_PARSER_RESPONSE ? RTSP_DEMUX_REPLY : RTSP_DEMUX_REQUEST;
            }
            if (rc == RTSP_PARSER_MORE) return RTSP_DEMUX_NONE;
            // Leaves the message state and skips ahead before reporting the error, so a later call
            // can go on with the next frame.
            d->bInMessage = 0;
            rtsp_parser_reset(d->pstParser);
            SkipToFrame(d);
            return RTSP_DEMUX_ERROR;
        }
        if (u32Avail == 0) return RTSP_DEMUX_NONE;
        if (p[0] == '$') {
            if (u32Avail < 4) return RTSP_DEMUX_NONE;
            // The length is big-endian and excludes the 4-byte header: bytes 0x01 0x2c mean 300,
            // so 304 bytes must be held before the frame is handed out.
            uint32_t u32Len = (uint32_t)p[2] << 8 | p[3];
            if (u32Avail < 4 + u32Len) return RTSP_DEMUX_NONE;
            pstFrame->u8Channel = p[1];
            // Not a copy: the data holds until the next fill or push, since both may move the
            // buffer.
            pstFrame->pData = p + 4;
            pstFrame->u32Len = u32Len;
            d->u32Start += 4 + u32Len;
            ++d->u64Frames;
            return RTSP_DEMUX_FRAME;
        }
        if (p[0] < 'A' || p[0] > 'Z') {  // line ends between messages, or stray bytes
            ++d->u32Start;
            ++d->u64Skipped;
            continue;
        }
        // A message: a reply begins with "RTSP/", a request with a method.
        static const char kReply[] = "RTSP/";
        uint32_t u32Cmp = u32Avail < 5 ? u32Avail : 5;
        int bReply = memcmp(p, kReply, u32Cmp) == 0;
        // Too few bytes to decide: "R" or "RT" could still become "RTSP/", so wait for more. "RE"
        // already differs and is a request.
        if (bReply && u32Cmp < 5) return RTSP_DEMUX_NONE;
        d->pstParser->u32Mode = bReply ? RTSP_PARSER_RESPONSE : RTSP_PARSER_REQUEST;
        rtsp_parser_reset(d->pstParser);
        d->bInMessage = 1;
    }
}

// Returns the bytes read, 0 when nothing came, and -1 on an error, a closed connection or a full
// buffer. A negative s32WakeFd means that just the connection is polled.
int32_t rtsp_demux_fill(RTSP_DEMUX_S* d, uint32_t u32WaitMs, int32_t s32WakeFd) {
    if (d == nullptr || d->s32Fd < 0) return -1;
    Compact(d);
    uint32_t u32Room = RTSP_DEMUX_BUF - d->u32End;
    if (u32Room == 0) return -1;
    struct pollfd astFd[2] = {{d->s32Fd, POLLIN, 0}, {s32WakeFd, POLLIN, 0}};
    int rc = PLAT_PollMs(astFd, s32WakeFd >= 0 ? 2 : 1, (int)u32WaitMs);
    if (rc < 0) return -1;
    // With revents 0 on the connection only the wake descriptor fired; it isn't read here, so
    // draining it is up to the caller.
    if (rc == 0 || astFd[0].revents == 0) return 0;
    for (;;) {
        ssize_t n = recv(d->s32Fd, d->pBuf + d->u32End, u32Room, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        // A recv of 0 means the peer has closed its side, which is reported like an error.
        if (n <= 0) return -1;
        d->u32End += (uint32_t)n;
        return (int32_t)n;
    }
}

// Feeds bytes read elsewhere. It takes only what fits and returns that count, so the caller must
// offer the rest again after rtsp_demux_next has made room.
uint32_t rtsp_demux_push(RTSP_DEMUX_S* d, const uint8_t* pData, uint32_t u32Len) {
    if (d == nullptr || (pData == nullptr && u32Len > 0)) return 0;
    Compact(d);
    uint32_t u32Room = RTSP_DEMUX_BUF - d->u32End;
    uint32_t n = u32Len < u32Room ? u32Len : u32Room;
    if (n > 0) memcpy(d->pBuf + d->u32End, pData, n);
    d->u32End += n;
    return n;
}
