// Interleaved frame reader (see rtp_interleave.h).
#include "rtp/source/rtp_interleave.h"

#include <cstring>

namespace {
// Splits a byte stream into interleaved frames without touching the socket itself. The caller
// alternates two calls: rtp_interleave_space names the place for the next bytes, and
// rtp_interleave_commit counts them and moves u32Mode on, collecting four header bytes before it
// chooses payload or skip. Progress lives in the record, so a frame may arrive in pieces of
// whatever size.
enum { kHeader = 0, kPayload = 1, kSkip = 2 };
}

void rtp_interleave_init(RTP_INTERLEAVE_S* pst, uint8_t* pBuf, uint32_t u32BufSize) {
    memset(pst, 0, sizeof(*pst));
    pst->pBuf = pBuf;
    pst->u32BufSize = u32BufSize;
}

uint8_t* rtp_interleave_space(RTP_INTERLEAVE_S* pst, uint32_t* pu32Max) {
    switch (pst->u32Mode) {
        case kPayload:
            *pu32Max = pst->u32Len - pst->u32Have;
            return pst->pBuf + pst->u32Have;
        case kSkip: {
            uint32_t u32Left = pst->u32Len - pst->u32Have;
            *pu32Max = u32Left < pst->u32BufSize ? u32Left : pst->u32BufSize;
            return pst->pBuf;
        }
        default:
            *pu32Max = 4 - pst->u32HeadLen;
            return pst->au8Head + pst->u32HeadLen;
    }
}

int rtp_interleave_commit(RTP_INTERLEAVE_S* pst, uint32_t u32Got) {
    if (pst->u32Mode != kHeader) {
        pst->u32Have += u32Got;
        if (pst->u32Mode == kSkip) pst->u32Skipped += u32Got;
        if (pst->u32Have < pst->u32Len) return 0;
        int bFrame = pst->u32Mode == kPayload;
        pst->u32Mode = kHeader;
        return bFrame;
    }
    pst->u32HeadLen += u32Got;
    if (pst->u32HeadLen < 4) return 0;
    if (pst->au8Head[0] != '$') {
        uint32_t u32Drop = 1;
        while (u32Drop < 4 && pst->au8Head[u32Drop] != '$') ++u32Drop;
        // Keeps what may be the start of a header: for 'O' 'K' '$' 0 two bytes are dropped and '$'
        // 0 moves to the front, leaving u32HeadLen at 2.
        memmove(pst->au8Head, pst->au8Head + u32Drop, 4 - u32Drop);
        pst->u32HeadLen = 4 - u32Drop;
        pst->u32Skipped += u32Drop;
        return 0;
    }
    pst->u32HeadLen = 0;
    pst->u8Channel = pst->au8Head[1];
    pst->u32Len = (uint32_t)pst->au8Head[2] << 8 | pst->au8Head[3];
    pst->u32Have = 0;
    if (pst->u32Len == 0) return 0;
    // A frame of exactly u32BufSize bytes still fits.
    pst->u32Mode = pst->u32Len > pst->u32BufSize ? kSkip : kPayload;
    return 0;
}
