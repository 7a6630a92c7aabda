// AAC depacketiser for MPEG-4 generic payloads (RFC 3640, AAC-hbr and any
// other size/index layout): several whole AUs per packet, or one AU split
// over packets. Each AU is delivered behind a 7-byte ADTS header whose frame
// length is the number of bytes delivered.
#include <cstdio>
#include <new>

#include "rtp/payload/rtp_unpacker_base.h"

namespace {
constexpr uint32_t kFirstBuffer = 2048;
constexpr uint32_t kGrowth = 2048;
constexpr uint32_t kAdts = 7;
constexpr uint32_t kAdtsMax = 8191;  // 13-bit frame length
constexpr uint32_t kMaxAu = 64;      // AU headers read from one packet

typedef struct AAC_UNPACKER_S {
    RTP_UNPACKER_BASE_S stBase;
    uint32_t u32SizeBits;   // sizeLength
    uint32_t u32IndexBits;  // indexLength (first header)
    uint32_t u32DeltaBits;  // indexDeltaLength (the others)
    uint32_t u32UnitSize;   // AU size announced for the AU being gathered
    uint32_t u32UnitTs;     // RTP timestamp of the AU being gathered (or dropped)
    uint8_t bPrevMarker;    // the last packet taken closed its AU
    uint32_t u32Rate;       // clock rate of the stream (rtpmap), Hz
    uint8_t u8FreqIndex;    // ADTS sampling-frequency index of that rate
    uint8_t u8Channels;     // ADTS channel configuration, 1..7
} AAC_UNPACKER_S;

// ADTS sampling-frequency indexes (ISO/IEC 14496-3 table 1.18).
constexpr uint32_t kFreq[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
constexpr uint32_t kSamplesPerAu = 1024;

// Bounded MSB-first bit reader over the AU header section.
typedef struct BITS_S {
    const uint8_t* p;
    uint32_t u32Bits;  // bits available
    uint32_t u32Pos;
} BITS_S;

uint32_t ReadBits(BITS_S* b, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++b->u32Pos)
        v = v << 1 | ((b->p[b->u32Pos >> 3] >> (7 - (b->u32Pos & 7))) & 1u);
    return v;
}

void* AacCreate(const RTP_UNPACKER_FUNC_S* pstFunc, void* pArg) {
    if (pstFunc == nullptr || pstFunc->alloc == nullptr || pstFunc->packet == nullptr) {
        printf("param func err!\n");
        return nullptr;
    }
    AAC_UNPACKER_S* pstAac = new (std::nothrow) AAC_UNPACKER_S;
    if (pstAac == nullptr) return nullptr;
    if (rtp_base_init(&pstAac->stBase, pstFunc, pArg, kFirstBuffer, kGrowth, RTP_AUDIO_FRAME_MAX, kAdts) != 0) {
        delete pstAac;
        return nullptr;
    }
    pstAac->u32SizeBits = 13;
    pstAac->u32IndexBits = 3;
    pstAac->u32DeltaBits = 3;
    pstAac->u32UnitSize = 0;
    pstAac->u32UnitTs = 0;
    pstAac->bPrevMarker = 1;
    pstAac->u32Rate = 48000;
    pstAac->u8FreqIndex = 3;
    pstAac->u8Channels = 2;
    return pstAac;
}

void AacDestroy(void* pUnpacker) {
    AAC_UNPACKER_S* pstAac = static_cast<AAC_UNPACKER_S*>(pUnpacker);
    if (pstAac == nullptr) return;
    rtp_base_release(&pstAac->stBase);
    delete pstAac;
}

// ADTS header of the gathered frame: MPEG-4 AAC LC with the stream's
// sampling-frequency index and channel configuration.
//
// syncword(12) id(1) layer(2) absent(1) | profile(2) freq(4) priv(1) chan(3)
// orig(1) home(1) cb(1) cs(1) length(13) fullness(11) blocks(2)
int AacDeliver(AAC_UNPACKER_S* pstAac, uint8_t u8Type, uint64_t u64Ms) {
    RTP_UNPACKER_BASE_S* pstBase = &pstAac->stBase;
    uint32_t f = pstBase->u32Len;
    if (f > kAdtsMax) {
        rtp_base_drop(pstBase, "AU too long for ADTS");
        return -1;
    }
    uint8_t* h = pstBase->pBuf;
    h[0] = 0xFF;
    h[1] = 0xF1;
    h[2] = (uint8_t)(0x40 | pstAac->u8FreqIndex << 2 | pstAac->u8Channels >> 2);
    h[3] = (uint8_t)((pstAac->u8Channels & 3) << 6 | (f >> 11));
    h[4] = (uint8_t)((f >> 3) & 0xFF);
    h[5] = (uint8_t)(((f & 7) << 5) | 0x02);
    h[6] = 0x54;
    return rtp_base_deliver(pstBase, u8Type, u64Ms);
}

// Payload:
// +---------------+---------------+----------------------+----------+
// | AU-headers-length in bits (16) | AU headers: size/index | AU data |
// +---------------+---------------+----------------------+----------+
int AacInput(void* pUnpacker, const void* pPacket, uint32_t u32Bytes, uint64_t) {
    AAC_UNPACKER_S* pstAac = static_cast<AAC_UNPACKER_S*>(pUnpacker);
    RTP_PACKET_S stPkt;
    if (pstAac == nullptr) return -1;
    RTP_UNPACKER_BASE_S* pstBase = &pstAac->stBase;
    if (rtp_base_begin(pstBase, &stPkt, pPacket, u32Bytes) != 0) return -1;
    const uint8_t* p = stPkt.pPayload;
    uint32_t n = stPkt.u32PayloadLen;
    uint64_t u64Ms = rtp_base_time_ms(pstBase, pstAac->u32Rate);
    uint8_t bPrevMarker = pstAac->bPrevMarker;
    pstAac->bPrevMarker = stPkt.bMarker;
    if (n < 2) return -1;
    uint32_t u32HeaderBits = (uint32_t)p[0] << 8 | p[1];
    uint32_t u32HeaderBytes = (u32HeaderBits + 7) / 8;
    if (u32HeaderBits == 0 || u32HeaderBytes > n - 2) {
        printf("AU headers length(%u) err!\n", (unsigned)u32HeaderBits);
        return -1;
    }
    uint32_t au32Size[kMaxAu];
    uint32_t u32Count = 0;
    BITS_S stBits = {p + 2, u32HeaderBits, 0};
    while (u32Count < kMaxAu) {
        uint32_t u32Index = u32Count == 0 ? pstAac->u32IndexBits : pstAac->u32DeltaBits;
        if (stBits.u32Bits - stBits.u32Pos < pstAac->u32SizeBits + u32Index) break;
        au32Size[u32Count++] = ReadBits(&stBits, pstAac->u32SizeBits);
        ReadBits(&stBits, u32Index);
    }
    if (u32Count == 0) return -1;
    const uint8_t* pData = p + 2 + u32HeaderBytes;
    uint32_t u32DataLen = n - 2 - u32HeaderBytes;

    if (u32Count == 1 && (!stPkt.bMarker || pstBase->bInUnit || au32Size[0] > u32DataLen)) {
        // One fragment of an AU; the marker bit ends the AU.
        if (!pstBase->bInUnit) {
            // After a drop, a packet of the same time that does not follow a
            // closed AU continues the lost AU; a new time, or the marker of
            // the packet before, starts a new one.
            if (pstBase->bSkip && !stPkt.bMarker && (stPkt.u32Timestamp != pstAac->u32UnitTs || bPrevMarker))
                pstBase->bSkip = 0;
            if (pstBase->bSkip || stPkt.bMarker) {  // the tail of an AU whose start was lost
                if (stPkt.bMarker) pstBase->bSkip = 0;
                return -1;
            }
            rtp_base_reset(pstBase, 0);
            pstBase->bInUnit = 1;
            pstAac->u32UnitSize = au32Size[0];
            pstAac->u32UnitTs = stPkt.u32Timestamp;
        } else if (au32Size[0] != pstAac->u32UnitSize) {
            rtp_base_drop(pstBase, "AU size changed inside a fragmented AU");
            return -1;
        }
        if (rtp_base_reserve(pstBase, u32DataLen) != 0) return -1;
        rtp_base_append(pstBase, pData, u32DataLen);
        if (!stPkt.bMarker) return 0;
        if (pstBase->u32Len - kAdts != pstAac->u32UnitSize) {
            rtp_base_drop(pstBase, "AU incomplete");
            return -1;
        }
        return AacDeliver(pstAac, stPkt.u8PayloadType, u64Ms);
    }
    if (pstBase->bInUnit || !stPkt.bMarker) {
        rtp_base_drop(pstBase, pstBase->bInUnit ? "AU not ended" : nullptr);
        return -1;
    }
    rtp_base_reset(pstBase, 0);
    pstAac->u32UnitTs = stPkt.u32Timestamp;
    uint32_t u32Off = 0;
    for (uint32_t i = 0; i < u32Count; ++i) {
        if (au32Size[i] > u32DataLen - u32Off) {
            printf("AU size(%u) err!\n", (unsigned)au32Size[i]);
            return -1;
        }
        if (rtp_base_reserve(pstBase, au32Size[i]) != 0) return -1;
        rtp_base_append(pstBase, pData + u32Off, au32Size[i]);
        u32Off += au32Size[i];
        // The AUs of one packet follow each other by one frame of samples.
        uint64_t u64AuMs = (pstBase->u64ExtTs + (uint64_t)i * kSamplesPerAu) * 1000 / pstAac->u32Rate;
        if (AacDeliver(pstAac, stPkt.u8PayloadType, u64AuMs) != 0) return -1;
    }
    return 0;
}
}  // namespace

int rtp_aac_unpacker_set_format(void* pUnpacker, int32_t s32SizeLength, int32_t s32IndexLength,
                                int32_t s32IndexDeltaLength) {
    AAC_UNPACKER_S* pstAac = static_cast<AAC_UNPACKER_S*>(pUnpacker);
    if (pstAac == nullptr || s32SizeLength < 1 || s32SizeLength > 16 || s32IndexLength < 0 || s32IndexLength > 8 ||
        s32IndexDeltaLength < 0 || s32IndexDeltaLength > 8)
        return -1;
    pstAac->u32SizeBits = (uint32_t)s32SizeLength;
    pstAac->u32IndexBits = (uint32_t)s32IndexLength;
    pstAac->u32DeltaBits = (uint32_t)s32IndexDeltaLength;
    return 0;
}

int rtp_aac_unpacker_set_stream(void* pUnpacker, uint32_t u32Rate, uint32_t u32Channels) {
    AAC_UNPACKER_S* pstAac = static_cast<AAC_UNPACKER_S*>(pUnpacker);
    if (pstAac == nullptr || u32Rate == 0 || u32Channels < 1 || u32Channels > 7) return -1;
    uint8_t u8Index = 0;
    while (u8Index < 13 && kFreq[u8Index] != u32Rate) ++u8Index;
    pstAac->u32Rate = u32Rate;
    pstAac->u8FreqIndex = u8Index < 13 ? u8Index : 3;
    pstAac->u8Channels = (uint8_t)u32Channels;
    return u8Index < 13 ? 0 : 1;
}

const RTP_UNPACKER_OPS_S rtp_aac_unpacker = {AacCreate, AacDestroy, AacInput};
