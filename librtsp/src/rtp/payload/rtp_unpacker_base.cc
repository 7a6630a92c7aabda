// Frame buffer, sequence check and timestamp extension shared by the
// depacketisers (see rtp_unpacker_base.h).
#include "rtp/payload/rtp_unpacker_base.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/ratelimit.h"
#include "platform/platform.h"

namespace {
// A packet this far behind the last one is taken as a restarted sender, not
// as a late packet (RFC 3550 appendix A.1 uses the same bound for dropouts).
constexpr uint32_t kMaxMisorder = 3000;

// Per-packet loss and error lines: at most one a second, with the count of
// the events it stands for when there were more.
constexpr uint32_t kLogIntervalMs = 1000;
RX_RATELIMIT_S g_stBadPacketLog;
RX_RATELIMIT_S g_stLossLog;

// The line's tail: "" for one event, " (N times)" for more.
const char* Times(uint32_t u32Count, char* pszBuf, size_t u32Len) {
    // Emptied first, so the caller can print the result for any count. The returned pointer is the
    // caller's own buffer.
    pszBuf[0] = '\0';
    if (u32Count > 1) snprintf(pszBuf, u32Len, " (%u times)", (unsigned)u32Count);
    return pszBuf;
}
}  // namespace

int rtp_base_init(RTP_UNPACKER_BASE_S* pstBase, const RTP_UNPACKER_FUNC_S* pstFunc, void* pArg, uint32_t u32First,
                  uint32_t u32Step, uint32_t u32Ceiling, uint32_t u32Reserved) {
    // Zeroing also clears bSeqValid and bTsValid, so the first packet is taken whatever its
    // sequence number and timestamp.
    memset(pstBase, 0, sizeof(*pstBase));
    pstBase->stFunc = *pstFunc;
    pstBase->pArg = pArg;
    pstBase->u32Step = u32Step;
    pstBase->u32Ceiling = u32Ceiling;
    pstBase->u32Reserved = u32Reserved;
    // Must follow the u32Reserved assignment, because the reset starts u32Len at that value.
    rtp_base_reset(pstBase, 0);
    // With no first size, alloc is not called and pBuf stays null; G.711 runs this way since it
    // passes payloads on in place.
    if (u32First == 0) return 0;
    pstBase->pBuf = static_cast<uint8_t*>(pstFunc->alloc(pArg, u32First));
    if (pstBase->pBuf == nullptr) {
        printf("unpacker->func.alloc size(%d) err!\n", (int)u32First);
        return -1;
    }
    pstBase->u32Cap = u32First;
    return 0;
}

void rtp_base_release(RTP_UNPACKER_BASE_S* pstBase) {
    // The free callback is optional (rtp_base_create does not ask for it); without one the pointer
    // is just forgotten.
    if (pstBase->pBuf != nullptr && pstBase->stFunc.free != nullptr) pstBase->stFunc.free(pstBase->pArg, pstBase->pBuf);
    pstBase->pBuf = nullptr;
    pstBase->u32Cap = 0;
}

void* rtp_base_create(const RTP_UNPACKER_FUNC_S* pstFunc, void* pArg, uint32_t u32First, uint32_t u32Step,
                      uint32_t u32Ceiling, uint32_t u32Reserved) {
    if (pstFunc == nullptr || pstFunc->alloc == nullptr || pstFunc->packet == nullptr) {
        printf("param func err!\n");
        return nullptr;
    }
    RTP_UNPACKER_BASE_S* pstBase = new (std::nothrow) RTP_UNPACKER_BASE_S;
    if (pstBase == nullptr) return nullptr;
    if (rtp_base_init(pstBase, pstFunc, pArg, u32First, u32Step, u32Ceiling, u32Reserved) != 0) {
        // Only the record is deleted: a failed init means that no buffer was obtained.
        delete pstBase;
        return nullptr;
    }
    return pstBase;
}

void rtp_base_destroy(void* pUnpacker) {
    RTP_UNPACKER_BASE_S* pstBase = static_cast<RTP_UNPACKER_BASE_S*>(pUnpacker);
    if (pstBase == nullptr) return;
    rtp_base_release(pstBase);
    delete pstBase;
}

// Works in the order header, sequence, timestamp. A refused packet returns before u16Seq and the
// timestamp state change, so the next packet is still measured against the last one taken.
int rtp_base_begin(RTP_UNPACKER_BASE_S* pstBase, RTP_PACKET_S* pstPkt, const void* pData, uint32_t u32Bytes) {
    if (rtp_packet_deserialize(pstPkt, pData, u32Bytes) != 0) {
        char azTimes[32];
        if (uint32_t n = RX_RateLimit(&g_stBadPacketLog, PLAT_NowMs(), kLogIntervalMs))
            printf("recv rtp packet err!%s\n", Times(n, azTimes, sizeof(azTimes)));
        return -1;
    }
    pstBase->bGap = 0;
    if (pstBase->bSeqValid) {
        // The 16-bit difference survives the wrap: last 65535, new 0 gives 1, the normal next
        // packet.
        uint16_t u16Diff = (uint16_t)(pstPkt->u16Seq - pstBase->u16Seq);
        if (u16Diff == 0) return -1;  // duplicate
        // The upper half of the range means the packet lies behind. Last 100, new 98 gives 65534,
        // that is 2 back: late, refused. Last 10000, new 5000 is 5000 back, past kMaxMisorder, and
        // is taken as a restart.
        if (u16Diff >= 0x8000u) {
            if (0x10000u - u16Diff <= kMaxMisorder) return -1;  // late: its place has passed
            pstBase->bGap = pstBase->bAuOpen;  // the open picture cannot be whole; the next one may be
            if (pstBase->bInUnit) rtp_base_drop(pstBase, "sequence restarted");
        } else if (u16Diff > 1) {
            // Last 100, new 104 gives a difference of 4, so 3 packets are missing.
            pstBase->u32Lost += u16Diff - 1u;
            // A jump this far is a restarted sender as well: it costs only the open picture.
            pstBase->bGap = u16Diff <= kMaxMisorder || pstBase->bAuOpen;
            if (pstBase->bInUnit || pstBase->bAuOpen) {
                char azTimes[32];
                if (uint32_t n = RX_RateLimit(&g_stLossLog, PLAT_NowMs(), kLogIntervalMs))
                    printf("lost %u packets, unit dropped%s\n", (unsigned)(u16Diff - 1),
                           Times(n, azTimes, sizeof(azTimes)));
                // For video this also empties the buffer of the picture's finished NAL units;
                // rtp_base_au_packet then sees bGap and marks the picture broken.
                if (pstBase->bInUnit) rtp_base_drop(pstBase, nullptr);
            }
        }
    }
    pstBase->bSeqValid = 1;
    pstBase->u16Seq = pstPkt->u16Seq;

    if (!pstBase->bTsValid) {
        pstBase->u64ExtTs = pstPkt->u32Timestamp;
        pstBase->bTsValid = 1;
    } else {
        // The signed 32-bit difference carries time over a wrap: from 0xFFFFFF00 to 0x00000100 is
        // +512, so u64ExtTs rises by 512. A small step back comes out negative and lowers it.
        int32_t s32Delta = (int32_t)(pstPkt->u32Timestamp - pstBase->u32LastTs);
        // A step back past zero is held at 0, as the unsigned sum would otherwise wrap to a huge
        // time. Widening before the negation keeps the smallest int32_t value from overflowing.
        if (s32Delta < 0 && (uint64_t)(-(int64_t)s32Delta) > pstBase->u64ExtTs)
            pstBase->u64ExtTs = 0;
        else
            pstBase->u64ExtTs = (uint64_t)((int64_t)pstBase->u64ExtTs + s32Delta);
    }
    pstBase->u32LastTs = pstPkt->u32Timestamp;
    return 0;
}

int rtp_base_reserve(RTP_UNPACKER_BASE_S* pstBase, uint32_t u32More) {
    // Summed in 64 bits so that a large u32More cannot wrap and slip under the ceiling.
    uint64_t u64Need = (uint64_t)pstBase->u32Len + u32More;
    if (u64Need > pstBase->u32Ceiling) {
        printf("frame of %llu bytes over %u dropped\n", (unsigned long long)u64Need, (unsigned)pstBase->u32Ceiling);
        rtp_base_drop(pstBase, nullptr);
        return -1;
    }
    if (u64Need <= pstBase->u32Cap && pstBase->pBuf != nullptr) return 0;
    // Grows in whole steps: a video buffer of 512000 that needs 600000 becomes 614400. u32Step
    // must not be 0 when growth can happen, or the loop would not end.
    uint64_t u64Cap = pstBase->u32Cap;
    while (u64Cap < u64Need) u64Cap += pstBase->u32Step;
    // The last step may overshoot; cutting back to the ceiling still leaves enough, since u64Need
    // was checked against it above.
    if (u64Cap > pstBase->u32Ceiling) u64Cap = pstBase->u32Ceiling;
    // The gathered bytes are not copied and the old block is not freed here; both are left to the
    // alloc callback.
    void* pNew = pstBase->stFunc.alloc(pstBase->pArg, (uint32_t)u64Cap);
    if (pNew == nullptr) {
        printf("unpacker->func.alloc size(%d) err!\n", (int)pstBase->u32Cap);
        // With pointer and capacity both cleared, the next reserve asks alloc again instead of
        // writing through a stale buffer.
        pstBase->pBuf = nullptr;
        pstBase->u32Cap = 0;
        rtp_base_drop(pstBase, nullptr);
        return -1;
    }
    pstBase->pBuf = static_cast<uint8_t*>(pNew);
    pstBase->u32Cap = (uint32_t)u64Cap;
    return 0;
}

void rtp_base_append(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* pData, uint32_t u32Len) {
    // Nothing to add also means that pBuf may be null here, so memcpy is not reached.
    if (u32Len == 0) return;
    memcpy(pstBase->pBuf + pstBase->u32Len, pData, u32Len);
    pstBase->u32Len += u32Len;
}

// Buffer and capacity stay for the next unit. bAuOpen and bAuBroken are left alone too, so a
// broken picture remains known as broken until it ends.
void rtp_base_reset(RTP_UNPACKER_BASE_S* pstBase, int bLost) {
    pstBase->u32Len = pstBase->u32Reserved;
    pstBase->bInUnit = 0;
    pstBase->bSkip = bLost ? 1 : 0;
    pstBase->u32AuNals = 0;
    pstBase->u32AuLen = 0;
}

void rtp_base_drop(RTP_UNPACKER_BASE_S* pstBase, const char* pszWhy) {
    // Logged before the reset, which wipes the length.
    if (pszWhy != nullptr) printf("%s: unit of %u bytes dropped\n", pszWhy, (unsigned)pstBase->u32Len);
    rtp_base_reset(pstBase, 1);
}

// The frame includes any reserved bytes at its front. The buffer is reused for the next unit once
// the callback returns, and the callback's result is not passed on.
int rtp_base_deliver(RTP_UNPACKER_BASE_S* pstBase, int32_t s32Type, uint64_t u64TimeMs) {
    pstBase->stFunc.packet(pstBase->pArg, s32Type, pstBase->pBuf,
                           pstBase->u32Len, u64TimeMs);
    rtp_base_reset(pstBase, 0);
    return 0;
}

int rtp_base_fragment(RTP_UNPACKER_BASE_S* pstBase, int bStart, const char* pszStartErr, const char* pszPackErr) {
    if (bStart) {
        if (pstBase->bInUnit) printf("%s", pszStartErr);
        // Clears bSkip as well, so a new start ends the quiet skipping. bInUnit has to be set
        // after it, because the reset clears that flag.
        rtp_base_reset(pstBase, 0);
        pstBase->bInUnit = 1;
        return 0;
    }
    if (pstBase->bInUnit) return 0;
    // bSkip is set when a unit was lost, so its remaining fragments are refused without a message
    // for each.
    if (!pstBase->bSkip) printf("%s", pszPackErr);
    return -1;
}

namespace {
const uint8_t kStartCode[4] = {0, 0, 0, 1};

// Ends the open picture: delivered when whole, else dropped. Empties the buffer.
int AuFinish(RTP_UNPACKER_BASE_S* pstBase) {
    if (!pstBase->bAuOpen) return 0;
    // A fragmented unit whose end fragment did not arrive spoils the whole picture, including the
    // units already complete.
    if (pstBase->bInUnit && !pstBase->bAuBroken) rtp_base_au_break(pstBase, "unit not ended");
    int rc = 0;
    // A picture whose packets were all of unsupported types has no NAL units and ends without a
    // callback.
    if (!pstBase->bAuBroken && pstBase->u32AuNals != 0)
        rc = pstBase->stFunc.packet(pstBase->pArg, pstBase->s32AuHead, pstBase->pBuf, pstBase->u32AuLen,
                                    pstBase->u64AuMs);
    // The reset below does not touch these two flags, so they are cleared here; otherwise the next
    // picture would inherit them.
    pstBase->bAuOpen = 0;
    pstBase->bAuBroken = 0;
    rtp_base_reset(pstBase, 0);
    return rc;
}
}  // namespace

void rtp_base_au_packet(RTP_UNPACKER_BASE_S* pstBase, const RTP_PACKET_S* pstPkt, uint64_t u64TimeMs) {
    if (pstBase->bAuOpen) {
        // Packets lost while a picture is open are counted against it; when
        // they also held its marker, the picture that begins now is whole.
        if (pstBase->bGap) pstBase->bAuBroken = 1;
        // AuFinish comes after the loss is noted, so a picture with a gap is dropped rather than
        // delivered short.
        if (pstPkt->u32Timestamp != pstBase->u32AuTs) AuFinish(pstBase);
    }
    // Still open means the same timestamp: the packet joins the picture, which keeps the time of
    // its first packet.
    if (pstBase->bAuOpen) return;
    pstBase->bAuOpen = 1;
    pstBase->u32AuTs = pstPkt->u32Timestamp;
    pstBase->u64AuMs = u64TimeMs;
    // Lost right behind a marker: they began this picture.
    pstBase->bAuBroken = pstBase->bGap && pstBase->bAuClosed;
}

int rtp_base_au_packet_end(RTP_UNPACKER_BASE_S* pstBase, const RTP_PACKET_S* pstPkt) {
    // Noted for broken pictures as well, since the next gap is assigned by it.
    pstBase->bAuClosed = pstPkt->bMarker;
    return pstPkt->bMarker ? AuFinish(pstBase) : 0;
}

// bAuOpen stays set, so rtp_base_video_input skips the picture's remaining packets until a marker
// or a new timestamp closes it. The fixed -1 lets callers return the call directly.
int rtp_base_au_break(RTP_UNPACKER_BASE_S* pstBase, const char* pszWhy) {
    if (pszWhy != nullptr) printf("%s: picture of %u bytes dropped\n", pszWhy, (unsigned)pstBase->u32Len);
    pstBase->bAuBroken = 1;
    rtp_base_reset(pstBase, 1);
    return -1;
}

int rtp_base_au_nal_begin(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* pu8Head, uint32_t u32HeadLen) {
    // H.264 units 67 42 and 68 CE give type 0x67 and the buffer 42 00 00 00 01 68 CE. For H.265
    // the first unit's second header byte leads the buffer; for H.264 the append has length 0 and
    // does nothing.
    if (pstBase->u32AuNals == 0) {
        pstBase->s32AuHead = pu8Head[0];
        if (rtp_base_au_nal_append(pstBase, pu8Head + 1, u32HeadLen - 1) != 0) return -1;
    } else if (rtp_base_au_nal_append(pstBase, kStartCode, sizeof(kStartCode)) != 0 ||
               rtp_base_au_nal_append(pstBase, pu8Head, u32HeadLen) != 0) {
        return -1;
    }
    // Set only once the header is stored; a failed append has already broken the picture and left
    // no unit open.
    pstBase->bInUnit = 1;
    return 0;
}

int rtp_base_au_nal_append(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* pData, uint32_t u32Len) {
    if (u32Len == 0) return 0;
    // The reserve has already emptied the buffer; the break adds the mark that makes the rest of
    // the picture be skipped.
    if (rtp_base_reserve(pstBase, u32Len) != 0) return rtp_base_au_break(pstBase, nullptr);
    rtp_base_append(pstBase, pData, u32Len);
    return 0;
}

void rtp_base_au_nal_end(RTP_UNPACKER_BASE_S* pstBase) {
    pstBase->bInUnit = 0;
    pstBase->u32AuNals++;
    // Moves the end of the deliverable bytes behind this unit, header and start code included.
    pstBase->u32AuLen = pstBase->u32Len;
}

int rtp_base_au_nal(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* pu8Head, uint32_t u32HeadLen, const uint8_t* pBody,
                    uint32_t u32BodyLen) {
    if (pstBase->bInUnit) return rtp_base_au_break(pstBase, "unit not ended");
    if (rtp_base_au_nal_begin(pstBase, pu8Head, u32HeadLen) != 0 ||
        rtp_base_au_nal_append(pstBase, pBody, u32BodyLen) != 0)
        return -1;
    rtp_base_au_nal_end(pstBase);
    return 0;
}

int rtp_base_video_input(void* pUnpacker, const void* pPacket, uint32_t u32Bytes,
                         int (*pfPayload)(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* p, uint32_t n)) {
    RTP_UNPACKER_BASE_S* pstBase = static_cast<RTP_UNPACKER_BASE_S*>(pUnpacker);
    RTP_PACKET_S stPkt;
    if (pstBase == nullptr || rtp_base_begin(pstBase, &stPkt, pPacket, u32Bytes) != 0) return -1;
    // Must follow rtp_base_begin, which updates the extended timestamp and bGap that are used
    // here.
    rtp_base_au_packet(pstBase, &stPkt, rtp_base_time_ms(pstBase, 90000));
    // Tested after rtp_base_au_packet, which may just have closed a broken picture and opened a
    // whole one.
    int rc = pstBase->bAuBroken ? -1 : pfPayload(pstBase, stPkt.pPayload, stPkt.u32PayloadLen);
    // Runs even when the payload was skipped or refused, because the marker must still close a
    // broken picture.
    rtp_base_au_packet_end(pstBase, &stPkt);
    return rc;
}

int rtp_base_unpack_units(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* p, uint32_t n, uint32_t u32Off,
                          uint32_t u32HeadLen, int (*pfTypeOk)(uint8_t u8Head)) {
    // u32Off must not exceed n on entry, or the unsigned difference wraps; the size check below
    // keeps that true on each pass. One or two bytes left at the end are ignored.
    while (n - u32Off > 2) {
        uint32_t u32Size = (uint32_t)p[u32Off] << 8 | p[u32Off + 1];
        u32Off += 2;
        // As u32HeadLen is at least 1, this refuses size 0 too and ensures that the type byte and
        // the whole header can be read.
        if (u32Size < u32HeadLen || u32Size > n - u32Off) {
            printf("aggregation unit size(%u) err!\n", (unsigned)u32Size);
            return rtp_base_au_break(pstBase, nullptr);
        }
        // A refused type also costs the units already taken from this packet, as the break empties
        // the buffer.
        if (pfTypeOk != nullptr && !pfTypeOk(p[u32Off])) return rtp_base_au_break(pstBase, nullptr);
        if (rtp_base_au_nal(pstBase, p + u32Off, u32HeadLen, p + u32Off + u32HeadLen, u32Size - u32HeadLen) != 0)
            return -1;
        u32Off += u32Size;
    }
    return 0;
}

void* rtp_base_create_video(const RTP_UNPACKER_FUNC_S* pstFunc, void* pArg) {
    return rtp_base_create(pstFunc, pArg, RTP_VIDEO_FIRST_BUFFER, RTP_VIDEO_GROWTH, RTP_VIDEO_FRAME_MAX, 0);
}

uint64_t rtp_base_time_ms(const RTP_UNPACKER_BASE_S* pstBase, uint32_t u32Rate) {
    // 2^64 / 1000 RTP units is beyond any stream's life, so this cannot overflow.
    return pstBase->u64ExtTs * 1000u / u32Rate;
}

// A packet that turns up late is refused by rtp_base_begin and stays counted as lost. A null
// handle gives 0.
uint32_t rtp_unpacker_lost(const void* pUnpacker) {
    return pUnpacker != nullptr ? static_cast<const RTP_UNPACKER_BASE_S*>(pUnpacker)->u32Lost : 0;
}
